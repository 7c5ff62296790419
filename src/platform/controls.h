// The controls: idle timers and the menu-control mode that turns directions
// and buttons into menu keys, over the controller records of
// platform/controller.h.
#pragma once

#include "core/containers/woxarray.h"
#include "platform/controller.h"

// Idle timers, seconds.
extern f32 gKeyboardIdleTimer;
extern f32 gMouseIdleTimer;
extern f32 gControllerChangedTimer;

// Key flags of the menus, indexed by key code (scan codes; 524 opens and
// leaves menus).
extern u8 keyset[kMaxKeys];
extern int gLastControllerToPushMenuControls;   // -1 none
int  getMenuControlMode();
void setMenuControlMode(int mode);   // a change forgets the directions passed on

// ---- Logical controls ---------------------------------------------------------------

enum EControlMappingKind {
    eMappingNone = 0,
    eMappingButton = 1,
    eMappingAxis = 2,
    eMappingKey = 3,
};

// One logical control of a player: a button or axis number of its controller.
struct SControlMapping {
    s32 index;    // button, axis or key code; -1 none
    s32 kind;     // EControlMappingKind
    s32 invert;   // -1 none, else the instance's invert flag (0 or 1) that negates an axis
};

// The logical controls of one player over one controller record. Every
// query answers 0 (false) when the instance has no controller or the control
// number is not a mapping's.
struct SControlInstance {
    Array<SControlMapping> mappings;
    bool invert[2];
    s32 controller;   // the record of gController read; none when negative

    SControlInstance();

    // An axis' value (negated by its invert flag), or 1.0 / 0.0 for a
    // button held or not.
    float getControlState(int control) const;
    bool isPressed(int control) const;
    bool justPressed(int control) const;    // held now, not in the previous read
    bool justReleased(int control) const;
    // Answers the button's press latch and clears it.
    bool debounce(int control);
    // Clears every latch of its controller.
    void debounceAll();

private:
    const SController* record() const;
    const SControlMapping* mapping(int control) const;
};

// Dead-zone scaling: values within the zone become 0 and the rest is
// stretched back to the full range; a zone of 1 or more answers 0, one of 0
// or less the value.
float applyNullzone(float value, float zone);

// ---- Keys -----------------------------------------------------------------------------

// Key flags by scan code (1 escape, 28 enter, 72 up, 75 left, 77 right, 80
// down; 524 opens and leaves menus).
class CKey {
public:
    bool pressed(int key) const;
    bool debounce(int key);        // answers the flag and clears it
    void press(int key);
    void clear();                  // empties the key buffer
    // Scan keys up to 511 when on (or when overrideExtendedKeysSetting is),
    // else up to 127.
    void allowExtendedKeys(int on);
};
extern CKey gKey;
extern int keyScanMask;
extern bool overrideExtendedKeysSetting;

enum { kKeyBufferSize = 20 };
extern char keyBufferArray[kKeyBufferSize];
extern int keyBufferHead, keyBufferTail;

// Puts a typed character into the key buffer; false when it is full.
bool bufferKey(char c);
void unbufferKeyboard();
bool keyPending();
// Waits until a character is typed or the program is to quit; answers it,
// or 0 when quitting with none waiting.
int getKey();

// The three idle timers and every controller's idle time to 0.
void resetIdleControlTimers();
// Key flags, the key buffer, and every controller's latches and digital
// directions cleared.
void clearInput();

// The first connected record (0 to 7) whose latch for the button is set has
// it cleared and answers true, its number stored when controller is given;
// for button 4 (PLUS) the classic controller's PLUS (32) is tried next.
bool wasButtonPressedOnAnyController(int button, int* controller);
// The menu keys of one controller; true when it set a key.
bool processMenuControls(int controller, f32 dt);
