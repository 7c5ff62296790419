// The balance board reader: the one board, always on controller channel 3.
// It follows the board's connection through the remote library's connect
// and extension callbacks, reads the four corner sensors once a frame while
// it measures, averages them over a sampling window, asks for the corrected
// weight at the end of each window, takes the board's zero point on request
// and reports the battery. The board's operations check (a guided test of
// the four sensors) runs inside the same per-frame step.
//
// Weights are kilograms as WBCRead and WBCGetTGCWeight give them; times are
// seconds of frame time.
#pragma once

#include "console/types.h"
#include "render/resources/texture_struct.h"

class CStrList;

enum BLC_STATE : u32 {
    BLC_NONE = 0,               // no board on channel 3
    BLC_INITIALIZING = 1,       // connected and calibrated; waiting for the extension report
    BLC_READY = 2,
    BLC_MEASURING = 3,          // frames read and averaged every frame
    BLC_UPDATING_TEMP = 4,      // never entered; treated as busy
    BLC_UPDATING_ZERO = 5,      // the zero point is being taken
};

enum BLC_REQUEST {
    BLC_REQUEST_WEIGHT = 0,
};

// What GetSensor answers from the averages a0 to a3 of the last window.
enum SENSOR_INDEX {
    SENSOR_TOP_RIGHT = 0,
    SENSOR_BOTTOM_RIGHT = 1,
    SENSOR_TOP_LEFT = 2,
    SENSOR_BOTTOM_LEFT = 3,
    SENSOR_LEFT = 4,            // a2 + a3
    SENSOR_RIGHT = 5,           // a0 + a1
    SENSOR_TOP = 6,             // a0 + a2
    SENSOR_BOTTOM = 7,          // a1 + a3
    SENSOR_ALL = 8,
};

// Told when the board connects and goes; RequestWeightComplete is never called.
class IBalanceBoardListener {
public:
    virtual void BLCConnected() = 0;
    virtual void BLCDisconnected() = 0;
    virtual void RequestWeightComplete(BLC_REQUEST request, float weight) = 0;
};

class CBalanceBoard {
public:
    enum { kChannel = 3 };
    static constexpr u32 kBatteryUnknown = 0xDEADBEEF;

    // The one reader, made on first use.
    static CBalanceBoard* Create();
    static CBalanceBoard* GetInstance();
    // Unregisters the connect callback and frees the reader.
    static void Release();

    // Registers the connect callback for channel 3; true.
    bool Initialize();
    void Shutdown();
    bool Cache(CStrList& errors, CStrList& warnings) { return true; }
    void SetListener(IBalanceBoardListener* l) { listener = l; }

    // Once a frame: battery, presence, reading and the zero point's steps.
    void Process(float dt);

    // Window length in seconds (0.1 for 0 or less), and the window reset.
    void SetSamplingRate(float seconds);
    void StartMeasuring();
    void StopMeasuring();
    // Starts taking the zero point; only from BLC_READY. About 4 s later
    // IsZeroPointSet answers true and the state is BLC_READY again.
    void SetZeroPoint();
    bool IsZeroPointSet() const;
    void ResetZeroPoint();

    double GetSensor(int index) const;
    // The corrected weight of the last completed window.
    double GetWeight() const { return weight; }

    bool IsReady() const { return state >= BLC_READY && state <= BLC_UPDATING_ZERO; }
    bool IsConnected() const;
    // The raw readings of the last frame read add up to something.
    bool IsLoadApplied() const;
    // The last read of this frame completed a window.
    bool IsDataValid() const;

    // The operations check (BalanceBoardCheck.cpp).
    void PerformOperationsCheck();
    void ResetOperationsCheck();
    void ProcessOpCheck(float dt, bool dataValid);

    // Callbacks handed to the remote library.
    static void wiiConnectCallback(s32 channel, s32 result);
    static void wiiExtensionCallback(s32 channel, s32 type);
    static void ZeroSetStart(s32 channel, s32 result);
    static void ZeroSetStart2(s32 channel, s32 result);

    u32 state = BLC_NONE;
    IBalanceBoardListener* listener = nullptr;
    float window = 0.1f;
    float sampleCounter = 0.1f;
    u32 numFrames = 0;
    u32 numOverWeight = 0;
    float overweightRatio = 0.0f;
    double previousTotal = 0.0;
    double raw[4] = {};
    double sums[4] = {};
    double averages[4] = {};
    double weight = 0.0;
    u32 batteryLevel = kBatteryUnknown;
    bool opCheckActive = false;
    u32 opCheckStep = 0;
    float stepOnTimer = 10.0f;
    u32 failedAttempts = 0;
    float checkSavedWindow = 0.1f;
    float zeroSavedWindow = 0.1f;
    float afterZeroTimer = 0.0f;
    float zeroingCountdown = 0.0f;
    float zeroSettleTimer = 0.0f;   // seconds the board still settles before its zero point is taken
    float checkWaitTimer = 6.0f;

private:
    CBalanceBoard() {}

    // Reads one frame; true only when it completed a window.
    bool ReadBoard(float dt, bool zeroing);
    void resetWindow(float seconds);
    void stepZeroPoint(float dt);
    // The end of an operations check measurement, with the step to go to.
    void endCheckMeasurement(u32 step);
    void showCheckText(const char* id, bool withTryLater);

    static CBalanceBoard* m_pInstance;
};

// The zero point's steps and the last read's result, shared with the room.
extern bool gSettingZeroPoint;
extern bool readyToSetZeroPoint;
extern bool gWaitingAfterZero;
extern bool gZeroPointSet;
extern double gZeroPointValues[4];
extern bool gDataValid;
// The board took the HOME button away while it zeroes.
extern bool gDisabledHome;
// The HOME-disabled notice is wanted or showing (drawn by the pose room).
extern bool gDisplayHomeDisabled;

// The notice picture "nohome.tga", cached when the zeroing starts.
extern textureStruct noHomeiconTexture;

// True when WPADProbe finds the board on channel 3 and one is paired.
bool isBalanceBoardPresent();
// Gives the HOME button back when the board had taken it.
void giveHomeButtonBack();
