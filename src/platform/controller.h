// The controller records every part of the game reads input from. The
// platform layer fills them from the remotes and pads at every poll; the
// controls (platform/controls.h) define the records' operations and read
// them.
#pragma once

#include "console/types.h"

enum {
    kMaxControllers = 8,
    kMaxButtons = 48,
    kNumAxes = 25,
    kMaxKeys = 600,
};

// Controller types (the record's first word).
enum EControllerType {
    eControllerNone = 0,
    eControllerJustAdded = 1,
    eControllerKeyboard = 4,        // idle time follows the keyboard
    eControllerRemote = 5,
    eControllerRemoteNunchuk = 6,
};

// Which extension's data a record takes.
enum EAcceptedExtension {
    eAcceptNone = 5,
    eAcceptNunchuk = 6,
    eAcceptClassic = 7,
    eAcceptEither = 8,
};

// The analog values, in the record's order. Y values are negated (up is -1).
enum EControllerAxis {
    eAxisMainStickX, eAxisMainStickY,
    eAxisRemoteAccX, eAxisRemoteAccY, eAxisRemoteAccZ,
    eAxisNunchukAccX, eAxisNunchukAccY, eAxisNunchukAccZ,
    eAxisPointerX, eAxisPointerY, eAxisPointerDistance,
    eAxisNunchukStickX, eAxisNunchukStickY,
    eAxisNunchukAccSpeed,
    eAxisRemoteAccSpeed,
    eAxisRemoteAccChangeX, eAxisRemoteAccChangeY, eAxisRemoteAccChangeZ,
    eAxisNunchukAccChangeX, eAxisNunchukAccChangeY, eAxisNunchukAccChangeZ,
    eAxisClassicRightX, eAxisClassicRightY,
    eAxisClassicLeftX, eAxisClassicLeftY,
};

// The last four states of a button and how long each lasted (seconds); the
// current entry is at index, which steps back 3, 2, 1, 0, 3...
struct SButtonHistory {
    s32 state[4];
    f32 time[4];
    s32 index;
};

struct SController {
    s32 type;                    // EControllerType
    s32 acceptedExtension;       // EAcceptedExtension
    s32 startDelay;              // polls to skip before a new remote is read
    s32 updated;                 // 1 after every read
    s32 enable[6];
    s32 pointerValidFlags[3];
    s32 enableMore[4];
    s32 holdingMode;             // 1-5: how the direction pad maps to screen directions
    f32 axes[kNumAxes];          // EControllerAxis
    s32 digitalXEvent;           // the new digital X when it changed
    s32 digitalYEvent;
    s32 pressed[kMaxButtons];    // the new state when the state changed; readers clear it
    bool pointerOn;              // the remote's pointing is switched on
    s32 digitalX, prevDigitalX;  // -1, 0 or 1
    s32 digitalY, prevDigitalY;
    s32 buttons[kMaxButtons];    // 1 while held
    s32 prevButtons[kMaxButtons];
    SButtonHistory history[kMaxButtons];
    f32 idleTime;                // seconds since the controller was last used
    s32 pointerValid;            // the remote's pointer-valid value of the last read

    SController();   // all clear, histories at index 3
    // Stores a button's state; a change sets the button's press latch and
    // starts a new history entry.
    void setButtonState(int button, int state);
    // Axes, latches, buttons, histories, digital directions and idle time to 0.
    void resetState();
    // Switches the pointing of this record's channel (its index in
    // gController) on or off when the value changes.
    void setPointerOn(bool on);
    // The pointer in screen pixels; false unless pointing is on and the last
    // read saw the pointer.
    bool getPointerXY(float& x, float& y) const;
    // No direction, button or (for pads) stick beyond half way in use.
    bool isIdle() const;
    // For remotes: none of buttons 0 to 8 held; other types are always idle.
    bool isWiiMoteButtonsIdle() const;
};

extern SController gController[kMaxControllers];

// The frame clock the game base keeps: the frame step in 1/65536 s and the
// video frame time in seconds.
extern int deltaT;
extern f32 videoDeltaT;

// Clears every latch, and in menu-control mode every key flag.
void debounceAllControls();
// The first connected record (0 to 7) whose press latch for the button is
// set has it cleared and answers true, its number stored when controller is
// given; for button 4 (PLUS) the classic controller's PLUS (32) is tried next.
bool wasButtonPressedOnAnyController(int button, int* controller);
// Adds the video frame time to the idle timers and the current history entries.
void updateIdleControlTimers();
// In menu-control mode, turns every controller's input into menu keys (the
// framework's controls define these; the platform calls them).
void processMenuControls();
