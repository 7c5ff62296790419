// What the player does with the controllers, as records the console's
// controller libraries (WPAD, KPAD, WBC, PAD) read: four remote channels,
// the balance board (which sits on channel 3), the four old pads, the
// choice made in the HOME-button menu, and the disc drive's problems.
//
// The records change only through events (SHostInputEvent). An input script
// is a timeline of events; a window (keyboard and mouse) applies the same
// events as they happen, and hostInputFormatEvent writes an event back in the
// script's own words, so a session can be recorded and replayed.
//
// The input script, one command a line; '#' starts a comment:
//
//   @120          the lines below happen at frame 120 (frames are counted at
//                 each frame flip from the loading of the script, which the
//                 "--input" option does at start-up: the first frame is 0)
//   @+30          30 frames after the previous frame mark
//   @2.5s         at 2.5 seconds of console time after the loading
//   @+0.5s        half a second after the previous time mark
//
//   Lines before the first mark happen at once. Marks of one kind may not go
//   back in time; the lines run in file order, each waiting for its mark.
//
//   remote connect [none|nunchuk|classic]   a remote appears (with an extension)
//   remote disconnect
//   remote extension none|nunchuk|classic
//   remote press BUTTON...         held from now on (added to those held)
//   remote release BUTTON...|all
//   remote hold BUTTON...|none     exactly these are held
//     buttons: a b 1 2 plus minus home up down left right, and the
//     nunchuk's c z
//   remote pointer X Y [DIST]      pointing at the screen: X, Y from -1 to 1
//                                  (left/top to right/bottom), DIST metres
//   remote pointer off             pointing away from the screen
//   remote acc X Y Z               acceleration in g
//   remote battery N               0 (empty) to 4
//   remote stick X Y               the nunchuk's stick, -1 to 1 (up is +Y)
//   remote nunchuk-acc X Y Z
//   remote classic-press|classic-release|classic-hold BUTTON...
//     buttons: a b x y l r zl zr plus minus home up down left right
//   remote lstick X Y, remote rstick X Y   the classic controller's sticks
//
//   "remote" is channel 0; remote1, remote2 and remote3 name the others.
//
//   board connect | board disconnect       the balance board on channel 3
//   board weights TR BR TL BL      kilograms on the sensors top right,
//                                  bottom right, top left, bottom left
//   board battery N                0 (empty) to 4
//   board temperature C            degrees Celsius; 127 and -128 read as out of
//                                  the sensor's range
//
//   pad0 ... pad3: connect, disconnect, press, release, hold (buttons: a b x
//   y z l r start up down left right), stick X Y (-128 to 127)
//
//   home continue|menu|reset       the choice the HOME-button menu answers
//
//   disc nodisc|wrong|retry|fatal  the drive reports a disc problem: reads
//                                  fail and the disc-error screens come up
//   disc busy|ready                the drive is busy, or ready again
//
// Example: press A on the remote for two frames a second after start-up.
//   remote connect
//   @1s
//   remote press a
//   @+2
//   remote release a
#pragma once

#include "console/types.h"

enum EHostInputDevice {
    kHostInputRemote0 = 0,   // remotes on channels 0 to 3
    kHostInputBoard = 4,     // the balance board, on channel 3
    kHostInputPad0 = 5,      // the old pads 0 to 3
    kHostInputHome = 9,      // the HOME-button menu
    kHostInputDisc = 10,     // the disc drive
    kHostInputDeviceCount = 11,
};

enum EHostExtension {
    kHostExtensionNone = 0,
    kHostExtensionNunchuk = 1,
    kHostExtensionClassic = 2,
};

// Choices of the HOME-button menu, in the menu's own numbering.
enum EHostHomeChoice {
    kHostHomeNone = -1,
    kHostHomeContinue = 0,
    kHostHomeMenu = 1,
    kHostHomeReset = 2,
};

enum EHostInputCommand {
    kHostCmdConnect,        // bits: the extension (remotes)
    kHostCmdDisconnect,
    kHostCmdExtension,      // bits: the extension
    kHostCmdPress,          // bits: buttons
    kHostCmdRelease,
    kHostCmdHold,
    kHostCmdPointer,        // value: x, y, distance
    kHostCmdPointerOff,
    kHostCmdAcc,            // value: x, y, z
    kHostCmdBattery,        // bits: level
    kHostCmdStick,          // value: x, y
    kHostCmdNunchukAcc,     // value: x, y, z
    kHostCmdClassicPress,   // bits: classic buttons
    kHostCmdClassicRelease,
    kHostCmdClassicHold,
    kHostCmdLeftStick,      // value: x, y
    kHostCmdRightStick,
    kHostCmdWeights,        // value: four sensors
    kHostCmdTemperature,    // value[0]
    kHostCmdHomeChoice,     // bits: EHostHomeChoice
    kHostCmdDiscStatus,     // bits: the drive status (dvd.h), as s32
    kHostCmdCount,
};

struct SHostInputEvent {
    u8 device;    // EHostInputDevice
    u8 command;   // EHostInputCommand
    u32 bits;
    f32 value[4];
};

// Button bits of the remote (core and nunchuk), the classic controller and
// the old pad: the hold bits the libraries report.
enum {
    kRemoteLeft = 0x0001, kRemoteRight = 0x0002, kRemoteDown = 0x0004, kRemoteUp = 0x0008,
    kRemotePlus = 0x0010, kRemote2 = 0x0100, kRemote1 = 0x0200, kRemoteB = 0x0400,
    kRemoteA = 0x0800, kRemoteMinus = 0x1000, kRemoteZ = 0x2000, kRemoteC = 0x4000,
    kRemoteHome = 0x8000,
};
enum {
    kClassicUp = 0x0001, kClassicLeft = 0x0002, kClassicZR = 0x0004, kClassicX = 0x0008,
    kClassicA = 0x0010, kClassicY = 0x0020, kClassicB = 0x0040, kClassicZL = 0x0080,
    kClassicR = 0x0200, kClassicPlus = 0x0400, kClassicHome = 0x0800, kClassicMinus = 0x1000,
    kClassicL = 0x2000, kClassicDown = 0x4000, kClassicRight = 0x8000,
};
enum {
    kPadLeft = 0x0001, kPadRight = 0x0002, kPadDown = 0x0004, kPadUp = 0x0008,
    kPadZ = 0x0010, kPadR = 0x0020, kPadL = 0x0040, kPadA = 0x0100, kPadB = 0x0200,
    kPadX = 0x0400, kPadY = 0x0800, kPadStart = 0x1000,
};

struct SHostRemote {
    bool connected;
    u8 extension;          // EHostExtension
    u8 battery;            // 0 to 4
    u32 hold;              // remote bits
    f32 acc[3];            // g
    bool pointerOn;
    f32 pointer[2];        // -1 to 1
    f32 pointerDistance;   // metres
    f32 nunchukStick[2];
    f32 nunchukAcc[3];
    u32 classicHold;       // classic bits
    f32 classicLeft[2];
    f32 classicRight[2];
};

struct SHostBoard {
    bool connected;
    bool paired;           // set by the first connection; pairing outlives it
    u8 battery;            // 0 to 4
    f32 weights[4];        // kg: top right, bottom right, top left, bottom left
    f32 temperature;       // degrees Celsius
};

struct SHostPad {
    bool connected;
    u16 buttons;
    s8 stick[2];
};

// ---- Records -------------------------------------------------------------------
// Every library call reads under this lock; hold it while reading records.
void hostInputLock();
void hostInputUnlock();
SHostRemote& hostInputRemote(int channel);   // 0 to 3
SHostBoard& hostInputBoard();
SHostPad& hostInputPad(int pad);             // 0 to 3

// Applies one event to the records (the script, a window and tests use it).
// Connecting the board takes channel 3 from a remote there, and the reverse.
// A change of a remote's buttons that undoes one the game has not seen yet
// (a press let go before the game acted on it) waits, and the changes after
// it wait their turns: every press is seen, in order. A state is seen once
// it has been read in a frame that has ended (the game acts once a frame on
// what it read).
void hostInputApply(const SHostInputEvent& event);
// The console's libraries are about to read the remote's buttons: the
// first read in a frame after the one the state was first read in takes the
// next change waiting. Called with the lock held.
void hostInputRemoteRead(int channel);
// The last HOME-button menu choice, cleared by the call; kHostHomeNone when none.
int hostInputTakeHomeChoice();

// ---- Script --------------------------------------------------------------------
// Reads an input script; false with a message naming the line on a fault, and
// nothing of the script kept.
bool hostInputLoadScriptText(const char* text, char* error, int errorSize);
bool hostInputLoadScriptFile(const char* path, char* error, int errorSize);
// Applies the script's events that are due at the current frame and console
// time. Every library call runs it first.
void hostInputUpdate();
// True while the script has events to come.
bool hostInputScriptPending();

// Writes the event as a script line (no line feed); false when it does not fit.
bool hostInputFormatEvent(const SHostInputEvent& event, char* text, int size);
// Reads one script command line (no time mark) into an event.
bool hostInputParseEvent(const char* line, SHostInputEvent* event, char* error, int errorSize);

// Forgets the script, puts every record back to nothing connected and the
// drive back to ready.
void hostInputReset();

// The "--input FILE" option.
bool hostInputOption(const char* path);
