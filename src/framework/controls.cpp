/*
 * Records button changes per controller and turns controller directions and buttons into menu key
 * flags. setButtonState compares each new state with the previous frame's, sets a latch and adds
 * to a short history; the latch stays until it is taken, cleared or overwritten by a later change.
 * Menu processing reads the same controller records and writes the shared keyset, but only while a
 * menu control mode is set.
 */
#include "framework/controls.h"

#include <string.h>

#include "core/memory/profile.h"

SController gController[kMaxControllers];

f32 gKeyboardIdleTimer;
f32 gMouseIdleTimer;
f32 gControllerChangedTimer;

int deltaT = 2184;             // 1/30 s
f32 videoDeltaT = 1.0f / 30.0f;

u8 keyset[kMaxKeys];
int gLastControllerToPushMenuControls = -1;

static ProfileTag gTagAll("controls_processMenuControls");
static ProfileTag gTagOne("controls_processMenuControls_index_dt");

static int menuControlMode;
static s32 menuX[kMaxControllers];
static s32 menuY[kMaxControllers];
static f32 menuRepeatTimer[kMaxControllers];

// Menu key codes.
enum {
    kKeyEscape = 1,
    kKeyEnter = 28,
    kKeyUp = 72,
    kKeyLeft = 75,
    kKeyRight = 77,
    kKeyDown = 80,
    kKeyMenu = 524,
};

// ---- SController -----------------------------------------------------------------

SController::SController()
{
    // Clearing the whole object comes first, since it would wipe the history indices set after it.
    memset((void*)this, 0, sizeof *this);
    for (SButtonHistory& h : history)
        h.index = 3;
}

// Stores the state and, when it differs from prevButtons, latches it and starts a history entry.
// The history is a ring of 4 filled downwards: from index 3, a press goes to 2, the release to 1,
// and after 0 comes 3 again. A repeated call before prevButtons catches up would add another
// entry.
void SController::setButtonState(int button, int state)
{
    if (button < 0 || button >= kMaxButtons)
        return;
    buttons[button] = state;
    if (state == prevButtons[button])
        return;
    // A release stores 0 here, so it also clears a press that nobody has taken yet.
    pressed[button] = state;
    SButtonHistory& h = history[button];
    h.index = h.index == 0 ? 3 : h.index - 1;
    h.state[h.index] = state;
    h.time[h.index] = 0.0f;
}

void SController::resetState()
{
    memset(axes, 0, sizeof axes);
    memset(pressed, 0, sizeof pressed);
    memset(buttons, 0, sizeof buttons);
    memset(prevButtons, 0, sizeof prevButtons);
    for (SButtonHistory& h : history) {
        memset(&h, 0, sizeof h);
        h.index = 3;
    }
    // The controller's type is left alone, so a connected controller stays connected.
    digitalX = prevDigitalX = digitalY = prevDigitalY = 0;
    digitalXEvent = digitalYEvent = 0;
    idleTime = 0.0f;
}

// ---- Free functions -----------------------------------------------------------------

static bool takeLatch(int button, int* controller)
{
    for (int i = 0; i < kMaxControllers; i++) {
        SController& c = gController[i];
        if (c.type != eControllerNone && c.pressed[button]) {
            // Taking the latch clears it, so one press is reported once.
            c.pressed[button] = 0;
            if (controller)
                *controller = i;
            return true;
        }
    }
    return false;
}

bool wasButtonPressedOnAnyController(int button, int* controller)
{
    if (button < 0 || button >= kMaxButtons)
        return false;
    if (takeLatch(button, controller))
        return true;
    // The classic controller's PLUS stands in for the remote's.
    return button == 4 && takeLatch(32, nullptr);
}

void debounceAllControls()
{
    for (SController& c : gController)
        memset(c.pressed, 0, sizeof c.pressed);
    if (menuControlMode)
        memset(keyset, 0, sizeof keyset);
}

void updateIdleControlTimers()
{
    f32 dt = videoDeltaT;
    gKeyboardIdleTimer += dt;
    gMouseIdleTimer += dt;
    gControllerChangedTimer += dt;
    for (SController& c : gController) {
        if (c.type == eControllerNone)
            continue;
        // Keyboard records share the global keyboard timer, already advanced above; adding dt here
        // would count the frame twice.
        if (c.type == eControllerKeyboard)
            c.idleTime = gKeyboardIdleTimer;
        else
            c.idleTime += dt;
        // Only the newest entry ages, so an older entry keeps the time its state lasted.
        for (SButtonHistory& h : c.history)
            h.time[h.index] += dt;
    }
}

int getMenuControlMode()
{
    return menuControlMode;
}

void setMenuControlMode(int mode)
{
    if (mode == menuControlMode)
        return;
    menuControlMode = mode;
    memset(menuX, 0, sizeof menuX);
    memset(menuY, 0, sizeof menuY);
    memset(menuRepeatTimer, 0, sizeof menuRepeatTimer);
}

// Sets or clears a key; true when it set one.
static bool passKey(int key, bool down)
{
    // Clearing a key is not reported, so a release does not count as pushing a menu control.
    keyset[key] = down;
    return down;
}

bool processMenuControls(int controller, f32 dt)
{
    const SController& c = gController[controller];
    if (c.type == eControllerNone || c.type == eControllerKeyboard)
        return false;
    PROFILE_ENTER(gTagOne);
    // A held direction passes on at once, after 0.35 s and then every 0.1 s.
    if (c.digitalX || c.digitalY) {
        menuRepeatTimer[controller] -= dt;
        if (menuRepeatTimer[controller] <= 0.0f) {
            // Forgetting the direction passed on makes the comparisons below see a change and send
            // it again. At 1/30 s a frame, a direction held from rest is sent in frame 1 and again
            // in frame 11, when 0.35 s has run out.
            menuX[controller] = menuY[controller] = 0;
            menuRepeatTimer[controller] = 0.1f;
        }
    } else {
        menuRepeatTimer[controller] = 0.35f;
    }
    bool set = false;
    if (c.digitalX != menuX[controller]) {
        menuX[controller] = c.digitalX;
        // Both keys are written on each change: going from left to right clears one and sets the
        // other, and centring clears both. With |= both calls run even when set is already true.
        set |= passKey(kKeyLeft, c.digitalX < 0);
        set |= passKey(kKeyRight, c.digitalX > 0);
    }
    if (c.digitalY != menuY[controller]) {
        menuY[controller] = c.digitalY;
        set |= passKey(kKeyUp, c.digitalY < 0);
        set |= passKey(kKeyDown, c.digitalY > 0);
    }
    static const struct { int button, key; } kButtonKeys[] = {
        { 4, kKeyMenu }, { 28, kKeyEnter }, { 31, kKeyEscape },
    };
    // Buttons pass on only their changes and do not repeat while held.
    for (const auto& b : kButtonKeys)
        if (c.buttons[b.button] != c.prevButtons[b.button])
            set |= passKey(b.key, c.buttons[b.button] != 0);
    PROFILE_EXIT(gTagOne);
    return set;
}

void processMenuControls()
{
    if (!menuControlMode)
        return;
    PROFILE_ENTER(gTagAll);
    // When several controllers set a key in one frame, the highest-numbered one is remembered.
    for (int i = 0; i < kMaxControllers; i++)
        if (processMenuControls(i, videoDeltaT))
            gLastControllerToPushMenuControls = i;
    PROFILE_EXIT(gTagAll);
}
