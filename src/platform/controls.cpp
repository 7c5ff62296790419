/*
 * Turns polled controller records into logical controls and menu keys. setButtonState stores a
 * button, latches a change and opens a history entry; a SControlInstance then finds a button or
 * axis through its mappings and reads the held state, the change since the previous read, or the
 * latch. In menu-control mode processMenuControls writes changed directions and buttons into
 * keyset, where CKey reads and clears them. It must run after new states are stored and before
 * prevButtons catches up. Latches and key flags are shared, so whoever debounces first takes the
 * event.
 */
#include "platform/controls.h"

#include <string.h>

#include "console/kpad.h"
#include "core/core_hooks.h"
#include "core/memory/profile.h"
#include "platform/gx/apidll_table.h"
#include "platform/system.h"

SController gController[kMaxControllers];

f32 gKeyboardIdleTimer;
f32 gMouseIdleTimer;
f32 gControllerChangedTimer;

// 65536 / 30 is 2184.53, cut to a whole number.
int deltaT = 2184;             // 1/30 s
f32 videoDeltaT = 1.0f / 30.0f;

u8 keyset[kMaxKeys];
int gLastControllerToPushMenuControls = -1;

static ProfileTag gTagAll("controls_processMenuControls");
static ProfileTag gTagOne("controls_processMenuControls_index_dt");

static int menuControlMode;
// The directions last passed on as keys; setting them to 0 makes a held direction count as new.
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
    memset((void*)this, 0, sizeof *this);
    // Must follow the memset, which would wipe the index. From 3, the first change fills entry 2.
    for (SButtonHistory& h : history)
        h.index = 3;
}

// The comparison is with prevButtons, not the value just overwritten, so prevButtons has to be
// advanced between polls; otherwise each further call with the changed state would open another
// history entry. A release stores 0 in the latch.
void SController::setButtonState(int button, int state)
{
    if (button < 0 || button >= kMaxButtons)
        return;
    buttons[button] = state;
    if (state == prevButtons[button])
        return;
    pressed[button] = state;
    SButtonHistory& h = history[button];
    // Stepping backwards puts the previous state at (index + 1) % 4; the fourth change after a
    // given one overwrites its entry.
    h.index = h.index == 0 ? 3 : h.index - 1;
    h.state[h.index] = state;
    h.time[h.index] = 0.0f;
}

// Type, pointer switch and enable flags stay, so a connected record remains connected. As
// prevButtons is cleared too, a button still held counts as a new press at the next poll.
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
    digitalX = prevDigitalX = digitalY = prevDigitalY = 0;
    digitalXEvent = digitalYEvent = 0;
    idleTime = 0.0f;
}

void SController::setPointerOn(bool on)
{
    if (on == pointerOn)
        return;
    pointerOn = on;
    // The channel is the record's position in gController, so this works on the array's own
    // records, not on copies.
    s32 channel = (s32)(this - gController);
    if (channel < 0 || channel >= kMaxControllers)
        return;
    if (on)
        KPADEnableDPD(channel);
    else
        KPADDisableDPD(channel);
}

bool SController::getPointerXY(float& x, float& y) const
{
    if (!pointerOn || !pointerValidFlags[0] || !pointerValidFlags[1])
        return false;
    // Maps an axis from -1..1 to 0..PIXX: -1 gives 0, 0 the middle, 1 the full width. On a false
    // answer x and y are left untouched.
    x = PIXX * 0.5f * (1.0f + axes[eAxisPointerX]);
    y = PIXY * 0.5f * (1.0f + axes[eAxisPointerY]);
    return true;
}

bool SController::isIdle() const
{
    if (type == eControllerNone || type == eControllerKeyboard)
        return true;
    if (digitalX || digitalY)
        return false;
    for (s32 b : buttons)
        if (b)
            return false;
    // A remote's axes move with the hand holding it: only buttons count.
    if (type == eControllerRemote || type == eControllerRemoteNunchuk)
        return true;
    for (f32 a : axes)
        if (a > 0.5f || a < -0.5f)
            return false;
    return true;
}

bool SController::isWiiMoteButtonsIdle() const
{
    if (type < 5 || type > 7)
        return true;
    for (int b = 0; b <= 8; b++)
        if (buttons[b])
            return false;
    return true;
}

// ---- Logical controls ---------------------------------------------------------------

SControlInstance::SControlInstance()
{
    mappings.setMaxAlloc(0x7FFFFFFF);
    invert[0] = invert[1] = false;
    controller = 0;
}

const SController* SControlInstance::record() const
{
    return controller >= 0 && controller < kMaxControllers ? &gController[controller] : nullptr;
}

// A non-null answer also proves the controller number is in range, so the queries below use
// record() and gController[controller] without testing again.
const SControlMapping* SControlInstance::mapping(int control) const
{
    if (!record() || control < 0 || control >= mappings.n())
        return nullptr;
    return &mappings[control];
}

// The button a mapping names, or -1 when it names none.
static int buttonOf(const SControlMapping* m)
{
    return m && m->index >= 0 && m->index < kMaxButtons ? m->index : -1;
}

float SControlInstance::getControlState(int control) const
{
    const SControlMapping* m = mapping(control);
    if (!m)
        return 0.0f;
    const SController& c = *record();
    if (m->kind == eMappingAxis) {
        if (m->index < 0 || m->index >= kNumAxes)
            return 0.0f;
        float v = c.axes[m->index];
        // The test keeps -1, or any other number, from indexing the two invert flags.
        if ((m->invert == 0 || m->invert == 1) && invert[m->invert])
            v = -v;
        return v;
    }
    if (m->kind == eMappingButton) {
        int b = buttonOf(m);
        return b >= 0 && c.buttons[b] ? 1.0f : 0.0f;
    }
    return 0.0f;
}

bool SControlInstance::isPressed(int control) const
{
    int b = buttonOf(mapping(control));
    return b >= 0 && record()->buttons[b] != 0;
}

// Stays true until the states move on, however often it is asked; debounce answers once per latch.
bool SControlInstance::justPressed(int control) const
{
    int b = buttonOf(mapping(control));
    return b >= 0 && record()->buttons[b] && !record()->prevButtons[b];
}

bool SControlInstance::justReleased(int control) const
{
    int b = buttonOf(mapping(control));
    return b >= 0 && !record()->buttons[b] && record()->prevButtons[b];
}

bool SControlInstance::debounce(int control)
{
    int b = buttonOf(mapping(control));
    if (b < 0)
        return false;
    s32& latch = gController[controller].pressed[b];
    bool was = latch != 0;
    latch = 0;
    return was;
}

void SControlInstance::debounceAll()
{
    if (record())
        memset(gController[controller].pressed, 0, sizeof gController[controller].pressed);
}

// Example with a zone of 0.2: 0.1 gives 0, 0.6 gives 0.4 / 0.8 = 0.5, and -1 gives -0.8 / 0.8 =
// -1. The first test also keeps the division from reaching zero.
float applyNullzone(float value, float zone)
{
    if (zone >= 1.0f)
        return 0.0f;
    if (zone <= 0.0f)
        return value;
    float v = value > 0.0f ? (value - zone > 0.0f ? value - zone : 0.0f) : (value + zone < 0.0f ? value + zone : 0.0f);
    return v / (1.0f - zone);
}

// ---- Keys -----------------------------------------------------------------------------

CKey gKey;
int keyScanMask = 127;
bool overrideExtendedKeysSetting;
char keyBufferArray[kKeyBufferSize];
int keyBufferHead, keyBufferTail;

static bool validKey(int key)
{
    return key >= 0 && key < kMaxKeys;
}

bool CKey::pressed(int key) const
{
    return validKey(key) && keyset[key];
}

bool CKey::debounce(int key)
{
    if (!validKey(key))
        return false;
    bool was = keyset[key] != 0;
    keyset[key] = 0;
    return was;
}

void CKey::press(int key)
{
    if (validKey(key))
        keyset[key] = 1;
}

void CKey::clear()
{
    unbufferKeyboard();
}

void CKey::allowExtendedKeys(int on)
{
    // The override is read at this moment; changing it later has no effect until the next call.
    keyScanMask = on || overrideExtendedKeysSetting ? 511 : 127;
}

bool bufferKey(char c)
{
    // One slot stays empty, since head equal to tail means an empty buffer: 20 slots hold 19
    // characters. A character that finds it full is dropped.
    int next = (keyBufferTail + 1) % kKeyBufferSize;
    if (next == keyBufferHead)
        return false;
    keyBufferArray[keyBufferTail] = c;
    keyBufferTail = next;
    return true;
}

void unbufferKeyboard()
{
    keyBufferHead = keyBufferTail = 0;
}

bool keyPending()
{
    return keyBufferHead != keyBufferTail;
}

int getKey()
{
    while (!keyPending() && !gameQuitRequested())
        idleCheck();
    // Tests the buffer rather than the quit request, so characters already typed are still handed
    // out while quitting.
    if (!keyPending())
        return 0;
    char c = keyBufferArray[keyBufferHead];
    keyBufferHead = (keyBufferHead + 1) % kKeyBufferSize;
    // Without the cast, characters above 127 could come out negative where char is signed.
    return (unsigned char)c;
}

// ---- Free functions -----------------------------------------------------------------

void resetIdleControlTimers()
{
    gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 0.0f;
    for (SController& c : gController)
        c.idleTime = 0.0f;
}

// This platform has no mouse: the keys, the key buffer and the controllers
// are all the input there is to clear.
void clearInput()
{
    memset(keyset, 0, sizeof keyset);
    unbufferKeyboard();
    // buttons and prevButtons stay, so a button held in both sets no latch until it is released
    // and pressed again.
    for (SController& c : gController) {
        memset(c.pressed, 0, sizeof c.pressed);
        c.digitalX = c.prevDigitalX = c.digitalY = c.prevDigitalY = 0;
        c.digitalXEvent = c.digitalYEvent = 0;
    }
}

// The lowest-numbered record wins and the others keep their latches for later calls. The button is
// not range-checked here; callers must do it.
static bool takeLatch(int button, int* controller)
{
    for (int i = 0; i < kMaxControllers; i++) {
        SController& c = gController[i];
        if (c.type != eControllerNone && c.pressed[button]) {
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
    // Advanced before the loop, so keyboard records copy a value that includes this frame.
    gKeyboardIdleTimer += dt;
    gMouseIdleTimer += dt;
    gControllerChangedTimer += dt;
    for (SController& c : gController) {
        if (c.type == eControllerNone)
            continue;
        if (c.type == eControllerKeyboard)
            c.idleTime = gKeyboardIdleTimer;
        else
            c.idleTime += dt;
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
    // Setting the same mode again must not disturb a running repeat.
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
    keyset[key] = down;
    return down;
}

// The controller number must be 0 to 7; it is not checked.
bool processMenuControls(int controller, f32 dt)
{
    const SController& c = gController[controller];
    if (c.type == eControllerNone || c.type == eControllerKeyboard)
        return false;
    // Entered after the early return, so that each enter meets its exit.
    PROFILE_ENTER(gTagOne);
    // A held direction passes on at once, after 0.35 s and then every 0.1 s.
    if (c.digitalX || c.digitalY) {
        // With dt at 1/30 s the 11th held call brings 0.35 below 0. Forgetting the direction makes
        // the comparisons below differ, which sets the key again even if a reader has cleared it.
        menuRepeatTimer[controller] -= dt;
        if (menuRepeatTimer[controller] <= 0.0f) {
            menuX[controller] = menuY[controller] = 0;
            menuRepeatTimer[controller] = 0.1f;
        }
    } else {
        menuRepeatTimer[controller] = 0.35f;
    }
    bool set = false;
    if (c.digitalX != menuX[controller]) {
        menuX[controller] = c.digitalX;
        // Both calls must run, as |= ensures: one sets the new direction's key while the other
        // clears the opposite one. A return to centre clears both.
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
    // Acts on changes alone, so a key that a reader has debounced does not come back while the
    // button is held.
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
    // When several controllers set a key in one frame the highest number is kept; when none does,
    // the earlier value stays.
    for (int i = 0; i < kMaxControllers; i++)
        if (processMenuControls(i, videoDeltaT))
            gLastControllerToPushMenuControls = i;
    PROFILE_EXIT(gTagAll);
}
