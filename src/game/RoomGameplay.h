// The pose room: where the player meets the guru, views a pose, watches its
// information video and tries it with no accessory, with the remote held
// steady or standing on the balance board. One room exists for the whole
// program (gRoomGameplay); the router runs it every frame on pose-room and
// training levels (Process) and on routine levels (ProcessRoutines), and the
// level's script starts it with initializePoseRoom.
//
// RoomGameplay.cpp is the state machine, RoomGameplayFeedback.cpp the
// feedback's numbers and textures, RoomGameplayDisplay.cpp the overlay and
// RoomGameplayGlobals.cpp the script functions.
#pragma once

#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "game/BalanceBoard.h"
#include "game/RuvuTexture.h"

class CRuvuGuru;
class CStrList;

enum ERoomState {
    ROOM_STATE_NONE = 0,
    ROOM_STATE_WELCOME = 1,
    ROOM_STATE_VIEW = 2,
    ROOM_STATE_PICK_ACCESSORY = 3,
    ROOM_STATE_TRY_WIIMOTE = 4,
    ROOM_STATE_TRY_BLC_SETUP = 5,
    ROOM_STATE_TRY_BLC_LOAD_CHECK = 6,
    ROOM_STATE_TRY_BLC = 7,
    ROOM_STATE_TRY = 8,
    ROOM_STATE_BLC_OPCHECK = 9,
    ROOM_STATE_BLC_BATTERY_LOW = 10,
    ROOM_STATE_BLC_LOAD_EXCEED = 11,
    ROOM_STATE_EXIT = 12,
};

enum ERoomKey {
    ROOM_KEY_NONE = 0,
    ROOM_KEY_A = 1,
    ROOM_KEY_B = 2,
    ROOM_KEY_LEFT = 3,
    ROOM_KEY_RIGHT = 4,
    ROOM_KEY_UP = 5,
    ROOM_KEY_DOWN = 6,
};

// How the pose is tried on the board; none offers no board try.
enum ERoomFeedback {
    ROOM_FEEDBACK_NONE = 0,
    ROOM_FEEDBACK_FOOT_LEFT = 1,
    ROOM_FEEDBACK_FOOT_RIGHT = 2,
    ROOM_FEEDBACK_FOOT_BOTH = 3,
    ROOM_FEEDBACK_HAND_LEFT = 4,
    ROOM_FEEDBACK_HAND_RIGHT = 5,
    ROOM_FEEDBACK_HAND_BOTH = 6,
};

class CRoomGameplay : public IBalanceBoardListener {
public:
    enum {
        kRampImages = 32,
        kBreathPictures = 30,
        kMethods = 6,
    };
    // The icons Cache loads, in its order.
    enum EIcon {
        eIconBorder,
        eIconStepOff,
        eIconStepOn,
        eIconSwitchOn,
        eIconInformation,
        eIconSystemNotice,
        eIconBatteryLow,
        eIconBothHands,
        eIconLeftHand,
        eIconRightHand,
        eIconLeftFoot,
        eIconRightFoot,
        eIconBothFeet,
        eIconLoadExceed,
        eIconCount,
    };
    enum EBackground { eBgLeftFoot, eBgRightFoot, eBgLeftHand, eBgRightHand, eBgLungs, eBgCount };
    enum ERemotePicture { eRemoteBack, eRemoteHandMark, eRemoteHandGlow, eRemoteHandOnMark, eRemoteCount };

    struct _Icon {
        RuvuTexture* texture;
        float x, y;
        float alpha, targetAlpha;
        float scale;
        bool flag;
    };

    CRoomGameplay();

    void BLCConnected() override;
    void BLCDisconnected() override;
    void RequestWeightComplete(BLC_REQUEST, float) override {}

    // One frame of a pose or training room.
    void Process(float dt);
    // One frame of a routine level.
    void ProcessRoutines(float dt);
    // Left and right step the camera round the guru on its path.
    void CameraProcess();

    // Feedback (RoomGameplayFeedback.cpp).
    // Stores the method and loads its four ramps of 32 images.
    void SetFeedbackMethod(ERoomFeedback method);
    // Loads the room's fixed textures; true.
    bool Cache(CStrList& errors, CStrList& warnings);
    // Releases the room's textures and the run's flags.
    void Release();
    // This frame's quadrant indices and remote values.
    void ProcessFeedback(float dt);
    // The image index 0 to 31 of one quadrant for the current and the
    // recorded weight: 16 at the recorded weight, 0 with none, 31 from
    // about twice it. Recorded weights count at least 1.0 kg.
    static int quadrantIndex(const float base[4], int sensor, float current);

    // Display (RoomGameplayDisplay.cpp).
    void Render();
    void AddIcon(RuvuTexture* texture);

    ERoomFeedback feedbackMethod = ROOM_FEEDBACK_NONE;
    bool remoteFeedbackEnabled = false;
    float promptTimer = 5.0f;

    RuvuTexture backgrounds[eBgCount];
    RuvuTexture ramps[kMethods][4][kRampImages];   // by method 1 to 6 and sensor 0 to 3
    s32 quadrantIndices[4] = {};                   // in the sensor order 2, 3, 0, 1
    RuvuTexture breathIn[kBreathPictures];         // pictures 0 to 29
    RuvuTexture breathOut[kBreathPictures];        // pictures 31 to 60
    RuvuTexture icons[eIconCount];
    RuvuTexture remotePictures[eRemoteCount];
    RuvuTexture doubleFootBackground;
    float handShakeX = 0.0f, handShakeY = 0.0f;
    float steadiness = 0.0f;

    bool loadSeenDuringZeroing = false;
    Array<_Icon> iconList;
    float inhaleRate = 1.0f, exhaleRate = 1.0f, breathingPhase = 0.0f;
    RuvuTexture poseIcon, poseIconRemote, poseIconBoard;
    float frameTime = 0.0f;

private:
    void stepState(CRuvuGuru* guru, float dt);
    void stepWelcome(CRuvuGuru* guru);
    void stepPickAccessory(CRuvuGuru* guru);
    void stepBoardSetup(CRuvuGuru* guru, float dt);
    void stepBoardLoadCheck();
    void stepBoardTry(CRuvuGuru* guru, float dt);
    void stepExit(CRuvuGuru* guru);
    // The quad images of a sensor for the current method.
    RuvuTexture* rampOf(int sensor);
};

extern CRoomGameplay theRoomGameplay;
extern CRoomGameplay* gRoomGameplay;

extern ERoomState gRoomState;
extern bool gUseBalanceBoard;
extern bool gUseWiiMote;
extern bool gOneShotFlagForZero;
extern bool gOneShotFlagForLoadCheck;
extern bool gOneShotFlagForStepOn;
extern bool gOneShotFlagForWeight;
extern double gBaseWeight[4];
extern DynamicString gPoseVideoFilename;
extern float aTime;

// Starts, or starts again, the room: state 1, the method's ramps loaded.
void initializePoseRoom(ERoomFeedback feedback);
// The room's debounced key of player 0's controller: a held key repeats
// every 0.25 s; the first caller of a frame takes it.
ERoomKey getUserInputForPoseRoom();
void setPoseVideo(const char* name);
// Loads the pose's three icons (plain, "_BB", "_WR"); call it after
// initializePoseRoom and setWiiMoteFeedback.
void setPoseIcon(const char* name);
// The level's guru "RuvuGuru0", or null when it has none.
CRuvuGuru* findRoomGuru();

// The HOME-disabled notice's state (RoomGameplayDisplay.cpp).
extern int homeDisableAlpha;
extern int homeWaitForReleaseCntDwn;

// The script functions of the room.
class RoomGameplayGlobals {
public:
    static void initClass();
    static void initClass_IMPL();
};
