/*
 * Polls the remotes, keeps one of them as the player in gController[0], and times the rumble
 * motors. pollControls does the work of a poll: it reads the channels, chooses or drops currCont,
 * hands that channel's status to readController, then runs the menu controls and rumble timers.
 * readController turns a status into axes, button states and press events by comparing it with the
 * previous reading. initControls must come first, since it builds the heap that the WPAD library
 * allocates from, and killControls stops the motors before it clears the records and takes that
 * heap down.
 */
#include "platform/wiicont.h"

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "console/host_input.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/controller.h"
#include "platform/gcflags.h"

// Channels 0 to 3 are remotes and 4 to 7 the GameCube pads; channel -1 marks an entry not in use.
CForceFeedback gForceFeedback[8] = {
    { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 },
    { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 }, { -1, 0.0f, 0, 0 },
};
// Channel 0 to 3 of the remote being played, or -1 for none.
int currCont = -1;
// Polls left before a remote on channel 3 is cut off while disableWPAD3 is set; -1 when no count
// runs.
int balanceBoardCheckCountDown = -1;
std::atomic<bool> disableWPAD3;
std::atomic<bool> disableControlPolling;
std::atomic<bool> wiiUsePointer{ true };
CRemoteHeap wpadHeap;

// The memory under wpadHeap, held from initControls to killControls.
static void* wpadBlock;

enum {
    kWpadHeapSize = 0x20000,
    kStartDelay = 20,          // polls before a newly added remote is read
    kChannel3Grace = 20,       // polls a remote may stay on a forbidden channel 3
};

// Held together, A, B, PLUS and MINUS reset the record instead of reading it.
static const u32 kResetChord = kRemoteA | kRemoteB | kRemotePlus | kRemoteMinus;

// ---- Rumble --------------------------------------------------------------------

static void motor(int channel, bool on)
{
    if (channel < 4)
        WPADControlMotor(channel, on ? WPAD_MOTOR_RUMBLE : WPAD_MOTOR_STOP);
    else
        PADControlMotor(channel - 4, on ? PAD_MOTOR_RUMBLE : PAD_MOTOR_STOP_HARD);
}

void CForceFeedback::toggle(float left, float right, float duration)
{
    // Without registration a stop (both strengths 0) still gets through, while a start is refused.
    if (!registered && (left != 0.0f || right != 0.0f))
        return;
    if (channel < 0 || channel > 7 || gController[0].type == eControllerNone)
        return;
    // The motor is either on or off, so a strength above 0 and below 0.3 is too weak to start it
    // and counts as 0. With left 0.2 and right 0 nothing is switched: a motor already running goes
    // on, and the timer still takes the new duration. With both exactly 0 the motor stops.
    bool weak = false;
    if (left > 0.0f && left < 0.3f) {
        left = 0.0f;
        weak = true;
    }
    if (right > 0.0f && right < 0.3f) {
        right = 0.0f;
        weak = true;
    }
    if (left > 0.0f || right > 0.0f) {
        motor(channel, true);
        motorOn = 1;
    } else if (!weak) {
        motor(channel, false);
        motorOn = 0;
    }
    timer = duration;
}

// Goes straight to the motor without toggle's checks on registration and player type, and clears
// the timer with it.
static void switchRumbleOff(int channel)
{
    CForceFeedback& f = gForceFeedback[channel];
    if (f.motorOn)
        motor(channel, false);
    f.motorOn = 0;
    f.timer = 0.0f;
}

// ---- Records ---------------------------------------------------------------------

// Clears record 0, keeping the fields the game chose.
static void clearPlayerRecord(bool keepIdleTime)
{
    // Copied out first because the assignment below resets the whole record.
    SController& r = gController[0];
    s32 holdingMode = r.holdingMode;
    s32 acceptedExtension = r.acceptedExtension;
    f32 idleTime = r.idleTime;
    r = SController();
    r.holdingMode = holdingMode;
    r.acceptedExtension = acceptedExtension;
    if (keepIdleTime)
        r.idleTime = idleTime;
}

void addController(int channel)
{
    // A new player starts with a fresh idle time, whereas removeController keeps the old one.
    clearPlayerRecord(false);
    SController& r = gController[0];
    r.type = eControllerJustAdded;
    for (s32& e : r.enable)
        e = 1;
    for (s32& e : r.enableMore)
        e = 1;
    r.updated = 1;
    if (channel >= 0 && channel < 8) {
        switchRumbleOff(channel);
        gForceFeedback[channel].channel = channel;
        gForceFeedback[channel].registered = 1;
    }
    // pollControls counts this down by one a poll and reads no status until it is 0, so 20 polls
    // pass first.
    r.startDelay = kStartDelay;
    if (channel >= 0 && channel < 4) {
        if (wiiUsePointer) {
            KPADEnableDPD(channel);
            KPADEnableAimingMode(channel);
        } else {
            KPADDisableDPD(channel);
        }
    }
}

void removeController(int channel)
{
    if (channel >= 0 && channel < 8)
        switchRumbleOff(channel);
    clearPlayerRecord(true);
    // Channels 4 to 7 are pads 0 to 3: channel 6 resets the pad at PAD_CHAN0_BIT >> 2.
    if (channel >= 4)
        PADReset(PAD_CHAN0_BIT >> (channel - 4));
    else
        KPADReset();
}

// ---- Reading a status ------------------------------------------------------------

// Buttons of the remote and of the classic controller that read as released
// until they really are (swallowHeldButtons).
static u32 gSwallowedHold;
static u32 gSwallowedClassicHold;

// All bits are marked at first; the next good status cuts them down to the buttons then held. Such
// a button reads as released until it is let go, and a press after that reads normally.
void swallowHeldButtons()
{
    gSwallowedHold = ~0u;
    gSwallowedClassicHold = ~0u;
}

// Gives exactly 0 or 1, so that results can be joined with | and compared with the previous
// reading.
static int held(u32 bits, u32 mask)
{
    return (bits & mask) != 0;
}

void readController(int record, KPADStatus* status)
{
    if (record < 0 || record >= kMaxControllers || !status)
        return;
    SController& r = gController[record];
    bool nunchuk = status->devType == WPAD_DEV_NUNCHUK &&
                   (r.acceptedExtension == eAcceptNunchuk || r.acceptedExtension == eAcceptEither);
    bool classic = status->devType == WPAD_DEV_CLASSIC &&
                   (r.acceptedExtension == eAcceptClassic || r.acceptedExtension == eAcceptEither);
    // A failed read leaves the record as it was, and the swallowed buttons too.
    if (status->wpadErr != 0)
        return;
    r.updated = 1;
    // The last reading is kept before anything is overwritten; the event passes at the end compare
    // against it.
    r.prevDigitalX = r.digitalX;
    r.prevDigitalY = r.digitalY;
    memcpy(r.prevButtons, r.buttons, sizeof r.buttons);

    // A swallowed button stays swallowed while it is held.
    gSwallowedHold &= status->hold;
    const u32 hold = status->hold & ~gSwallowedHold;
    if ((hold & kResetChord) == kResetChord) {
        r.resetState();
        return;
    }

    f32* a = r.axes;
    a[eAxisMainStickX] = 0.0f;
    a[eAxisMainStickY] = 0.0f;
    if (nunchuk) {
        const KPADNunchukStatus& n = status->nunchuk;
        // The change is the old value minus the new one, so it must be taken before the new value
        // is stored: going from 0.2 to 0.5 gives -0.3.
        a[eAxisNunchukAccChangeX] = a[eAxisNunchukAccX] - n.acc.x;
        a[eAxisNunchukAccChangeY] = a[eAxisNunchukAccY] - n.acc.y;
        a[eAxisNunchukAccChangeZ] = a[eAxisNunchukAccZ] - n.acc.z;
        a[eAxisNunchukAccX] = n.acc.x;
        a[eAxisNunchukAccY] = n.acc.y;
        a[eAxisNunchukAccZ] = n.acc.z;
        a[eAxisNunchukStickX] = n.stick.x;
        // Negated so that up is negative, as it is in digitalY.
        a[eAxisNunchukStickY] = -n.stick.y;
        a[eAxisNunchukAccSpeed] = n.accSpeed;
        a[eAxisMainStickX] = n.stick.x;
        a[eAxisMainStickY] = -n.stick.y;
    } else {
        for (int i = eAxisNunchukAccX; i <= eAxisNunchukAccZ; i++)
            a[i] = 0.0f;
        for (int i = eAxisNunchukAccChangeX; i <= eAxisNunchukAccChangeZ; i++)
            a[i] = 0.0f;
        a[eAxisNunchukStickX] = a[eAxisNunchukStickY] = a[eAxisNunchukAccSpeed] = 0.0f;
    }

    // Engine buttons 16 to 27 and 32 of the classic controller's bits.
    static const struct { int button; u32 bit; } kClassicButtons[] = {
        { 16, kClassicL }, { 17, kClassicR }, { 18, kClassicLeft }, { 19, kClassicRight },
        { 20, kClassicUp }, { 21, kClassicDown }, { 22, kClassicA }, { 23, kClassicB },
        { 24, kClassicX }, { 25, kClassicY }, { 26, kClassicZL }, { 27, kClassicZR },
    };
    // Without an accepted classic controller the mask drops to 0, so nothing stays swallowed for
    // the next one plugged in.
    gSwallowedClassicHold &= classic ? status->classic.hold : 0;
    const u32 chold = classic ? status->classic.hold & ~gSwallowedClassicHold : 0;
    if (classic) {
        const KPADClassicStatus& c = status->classic;
        a[eAxisClassicRightX] = c.rstick.x;
        a[eAxisClassicRightY] = -c.rstick.y;
        a[eAxisClassicLeftX] = c.lstick.x;
        a[eAxisClassicLeftY] = -c.lstick.y;
        a[eAxisMainStickX] = c.lstick.x;
        a[eAxisMainStickY] = -c.lstick.y;
    } else {
        a[eAxisClassicRightX] = a[eAxisClassicRightY] = 0.0f;
        a[eAxisClassicLeftX] = a[eAxisClassicLeftY] = 0.0f;
    }
    for (const auto& b : kClassicButtons)
        r.setButtonState(b.button, held(chold, b.bit));
    // Set without the press latch; the edge pass below finds the change.
    // Released with the classic controller gone, so none stays held.
    r.buttons[32] = held(chold, kClassicPlus);
    r.setButtonState(4, held(hold, kRemotePlus));
    // Both devices are joined into one value before the call; with a call for each, the second
    // device's released button would undo the first one's press.
    r.setButtonState(5, held(hold, kRemoteMinus) | held(chold, kClassicMinus));
    r.setButtonState(12, held(hold, kRemoteHome) | held(chold, kClassicHome));
    // Buttons 28 to 31 answer to either device, with the remote's A, 1, 2 and B matched to the
    // classic A, Y, X and B.
    r.buttons[28] = held(hold, kRemoteA) | held(chold, kClassicA);
    r.buttons[29] = held(hold, kRemote1) | held(chold, kClassicY);
    r.buttons[30] = held(hold, kRemote2) | held(chold, kClassicX);
    r.buttons[31] = held(hold, kRemoteB) | held(chold, kClassicB);

    a[eAxisRemoteAccChangeX] = a[eAxisRemoteAccX] - status->acc.x;
    a[eAxisRemoteAccChangeY] = a[eAxisRemoteAccY] - status->acc.y;
    a[eAxisRemoteAccChangeZ] = a[eAxisRemoteAccZ] - status->acc.z;
    a[eAxisRemoteAccX] = status->acc.x;
    a[eAxisRemoteAccY] = status->acc.y;
    a[eAxisRemoteAccZ] = status->acc.z;
    a[eAxisRemoteAccSpeed] = status->accSpeed;
    const s32 pointer = status->dpdValid != 0;
    for (s32& f : r.pointerValidFlags)
        f = pointer;
    // Zeroed while the pointer reading is not valid, so no stale position stays in the record.
    a[eAxisPointerX] = pointer ? status->pos.x : 0.0f;
    a[eAxisPointerY] = pointer ? status->pos.y : 0.0f;
    a[eAxisPointerDistance] = pointer ? status->dist : 0.0f;
    r.pointerValid = status->dpdValid;

    r.setButtonState(0, held(hold, kRemoteA));
    r.setButtonState(1, held(hold, kRemoteB));
    r.setButtonState(2, held(hold, kRemote1));
    r.setButtonState(3, held(hold, kRemote2));
    r.setButtonState(10, held(hold, kRemoteZ));
    r.setButtonState(11, held(hold, kRemoteC));

    // The direction pad as screen left, right, up and down for the way the
    // remote is held.
    static const u32 kPadByMode[5][4] = {
        { kRemoteLeft, kRemoteRight, kRemoteUp, kRemoteDown },    // 1, 5 and others
        { kRemoteUp, kRemoteDown, kRemoteRight, kRemoteLeft },    // 2
        { kRemoteRight, kRemoteLeft, kRemoteDown, kRemoteUp },    // 3
        { kRemoteDown, kRemoteUp, kRemoteLeft, kRemoteRight },    // 4
    };
    static const u32 kClassicPad[4] = { kClassicLeft, kClassicRight, kClassicUp, kClassicDown };
    // Modes 2 to 4 take rows 1 to 3 and the rest row 0: in mode 2 the remote's up key sets button
    // 6, screen left.
    const int mode = r.holdingMode >= 2 && r.holdingMode <= 4 ? r.holdingMode - 1 : 0;
    for (int i = 0; i < 4; i++)
        r.setButtonState(6 + i, held(hold, kPadByMode[mode][i]) | held(chold, kClassicPad[i]));

    // Shaking.
    r.setButtonState(13, status->acc.x * status->accValue > 0.05f);
    r.setButtonState(14, status->acc.y * status->accValue > 0.05f);
    r.setButtonState(15, status->acc.z * status->accValue > 0.05f);

    // An accepted classic controller's own pad (buttons 18 to 21) decides the digital direction
    // alone; otherwise buttons 6 to 9 do.
    const int left = classic ? 18 : 6, right = classic ? 19 : 7;
    const int up = classic ? 20 : 8, down = classic ? 21 : 9;
    // With opposite directions held together, left wins over right and, below, up over down.
    r.digitalX = r.buttons[left] ? -1 : r.buttons[right] ? 1 : 0;
    r.digitalY = r.buttons[up] ? -1 : r.buttons[down] ? 1 : 0;
    // An event is written on a change alone, and letting go writes 0.
    if (r.digitalX != r.prevDigitalX)
        r.digitalXEvent = r.digitalX;
    if (r.digitalY != r.prevDigitalY)
        r.digitalYEvent = r.digitalY;

    // A press sets the latch to 1 and a release sets it to 0. A button held since the last reading
    // is not written here, so this pass reports one press once, however long it lasts.
    bool anyHeld = false;
    for (int b = 0; b < kMaxButtons; b++) {
        if (r.buttons[b] != r.prevButtons[b])
            r.pressed[b] = r.buttons[b];
        anyHeld |= r.buttons[b] != 0;
    }
    bool anyAxis = false;
    for (f32 v : r.axes)
        anyAxis |= fabsf(v) > 0.05f;
    if (r.digitalX || r.digitalY || anyHeld || anyAxis)
        r.idleTime = 0.0f;
}

// ---- Polling -----------------------------------------------------------------------

static void disconnectChannel(int channel, u32 type)
{
    if (channel == 3)
        debugPrintf("MORVA: disconnecting Channel %d [type=%u]...\n", channel, type);
    else
        debugPrintf("MORVA: disconnecting Chan %d [type=%u]...\n", channel, type);
    WPADDisconnect(channel);
}

static void runRumbleTimers()
{
    for (int i = 0; i < 8; i++) {
        CForceFeedback& f = gForceFeedback[i];
        if (!f.registered || f.channel < 0 || f.channel > 7)
            continue;
        f.timer -= deltaT / 65535.0f;
        // The motor is stopped when the time has run out. Reloading the timer with 0.5 repeats the
        // stop from time to time while nothing new is started, rather than on every poll.
        if (f.timer < 0.0f) {
            f.toggle(0.0f, 0.0f, 0.0f);
            f.timer = 0.5f;
        }
    }
}

void pollControls(bool force)
{
    // force gets past the HOME menu's check but not past disableControlPolling.
    if ((!force && inWiiHomeButtonThreaded) || disableControlPolling)
        return;

    KPADStatus status[4];
    for (int c = 0; c < 4; c++) {
        memset(&status[c], 0, sizeof status[c]);
        // A read that yields no sample is marked as an error, because the zeroed status would
        // otherwise pass for a good one with no button held.
        if (KPADRead(c, &status[c], 1) <= 0)
            status[c].wpadErr = -3;
    }
    PADStatus pads[PAD_MAX_CONTROLLERS];
    PADRead(pads);
    updateIdleControlTimers();

    s32 currentProbe = WPAD_ERR_NO_CONTROLLER;
    u32 currentType = WPAD_DEV_NOT_FOUND;
    // The current remote is probed before the loop, so that one that has gone frees its place and
    // another channel can take it in this same poll.
    if (currCont >= 0) {
        currentProbe = WPADProbe(currCont, &currentType);
        if (currentProbe != WPAD_ERR_NONE || currentType == WPAD_DEV_NOT_FOUND) {
            removeController(currCont);
            currCont = -1;
        }
    }

    for (int c = 0; c < 4; c++) {
        s32 probe = currentProbe;
        u32 type = currentType;
        // The current channel keeps the probe result from above and is not probed twice.
        if (c != currCont)
            probe = WPADProbe(c, &type);
        const bool found = probe == WPAD_ERR_NONE;

        if (c < 3) {
            if (c != currCont && found && type != WPAD_DEV_NOT_FOUND) {
                // The first device found on channels 0 to 2 takes the free place; while there is a
                // current remote, one turning up on another channel is disconnected.
                if (currCont >= 0) {
                    disconnectChannel(c, type);
                    continue;
                }
                currCont = c;
            }
        } else if (!found) {
            balanceBoardCheckCountDown = -1;
        } else if (type == WPAD_DEV_NOT_FOUND) {
            balanceBoardCheckCountDown = -1;
        } else if (type != WPAD_DEV_BOARD) {
            // A remote on channel 3, which the board may need.
            if (disableWPAD3) {
                // The first poll that finds the remote here sets the count to 20 and still goes on
                // below. The next 20 polls count down without reading it, and the one after that
                // disconnects it.
                if (balanceBoardCheckCountDown > 0) {
                    balanceBoardCheckCountDown--;
                    continue;
                }
                if (balanceBoardCheckCountDown == 0) {
                    disconnectChannel(3, type);
                    // If this was the player's remote, the place is freed for whichever channel
                    // the next poll finds.
                    if (currCont == 3) {
                        removeController(3);
                        currCont = -1;
                    }
                    balanceBoardCheckCountDown = -1;
                    continue;
                }
                balanceBoardCheckCountDown = kChannel3Grace;
            } else if (c != currCont) {
                if (currCont >= 0) {
                    disconnectChannel(3, type);
                } else {
                    currCont = 3;
                    addController(3);
                }
            }
        }

        SController& player = gController[0];
        if (c == currCont) {
            if (type == WPAD_DEV_NUNCHUK) {
                player.type = eControllerRemoteNunchuk;
            } else {
                player.type = eControllerRemote;
                // Holding mode 5 lasts only while a nunchuk is attached; without one the record
                // falls back to mode 1.
                if (player.holdingMode == 5)
                    player.holdingMode = 1;
            }
        }
        // The probe's result replaces this one error, so a probe without error lets the status
        // through readController's check.
        if (status[c].wpadErr == WPAD_ERR_NO_CONTROLLER)
            status[c].wpadErr = (s8)probe;
        if (c == currCont) {
            if (player.startDelay > 0)
                player.startDelay--;
            else
                readController(0, &status[c]);
        }
    }
    // Once a poll, so that menu repeats and rumble durations follow the clock.
    processMenuControls();
    runRumbleTimers();
}

// ---- Start and end -----------------------------------------------------------------

void* allocForWPAD(u32 size)
{
    // The remote heap takes addresses as plain integers, hence the casts here and in freeForWPAD.
    return (void*)(uintptr_t)wpadHeap.allocMemory((int)size);
}

u8 freeForWPAD(void* block)
{
    wpadHeap.freeMemory((unsigned)(uintptr_t)block);
    return 0;
}

void initControls()
{
    for (SController& r : gController) {
        r = SController();
        // The record counts as idle from the start, until readController sees the first input.
        r.idleTime = FLT_MAX;
        r.holdingMode = 1;
        r.acceptedExtension = eAcceptNone;
    }
    currCont = -1;
    balanceBoardCheckCountDown = -1;
    // Controls set up afresh hold nothing over from a HOME menu's close.
    gSwallowedHold = gSwallowedClassicHold = 0;

    // From heap 2 first, under the heap mutex.
    wpadBlock = ourMemAlign2(64, kWpadHeapSize);
    if (!wpadBlock)
        GTFO("Can't allocate memory for the wpad, there's big trouble.");
    wpadHeap.init((unsigned)(uintptr_t)wpadBlock, kWpadHeapSize, 32, 32);

    // The allocator must be registered, over a heap that is ready, before WPADInit starts the
    // library that allocates through it.
    WPADRegisterAllocator(allocForWPAD, freeForWPAD);
    WPADInit();
    KPADInit();
    PADInit();
    for (int c = 0; c < 4; c++) {
        KPADSetAccParam(c, 0.3f, 0.85f);
        KPADSetPosParam(c, 0.05f, 1.0f);
    }
    pollControls(false);
}

void killControls()
{
    // Must come before the records and the table are cleared, because toggle does nothing without
    // a player or with channel -1.
    for (CForceFeedback& f : gForceFeedback)
        f.toggle(0.0f, 0.0f, 0.3f);
    for (SController& r : gController)
        r = SController();
    for (CForceFeedback& f : gForceFeedback)
        f = { -1, 0.0f, 0, 0 };
    currCont = -1;
    // The library gives its memory back before the heap under it goes.
    WPADShutdown();
    WPADRegisterAllocator(nullptr, nullptr);
    wpadHeap.kill();
    ourFree2(wpadBlock);
    wpadBlock = nullptr;
}
