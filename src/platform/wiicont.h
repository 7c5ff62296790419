// The player's remote: which channel is the player's, the translation of its
// status into controller record 0, the balance board's channel, and rumble.
#pragma once

#include <atomic>

#include "console/kpad.h"
#include "console/types.h"
#include "core/memory/remheap.h"

// One rumble motor: channels 0-3 are the remotes, 4-7 the old pads 0-3.
class CForceFeedback {
public:
    // Motor values above 0 run the motor; below 0.3 they count as 0 but leave
    // a running motor on. duration is seconds until the poll switches it off.
    // A record that is not registered takes only (0, 0).
    void toggle(float left, float right, float duration);

    s32 channel;      // -1 none
    f32 timer;        // seconds
    s32 registered;
    u8 motorOn;
};

extern CForceFeedback gForceFeedback[8];
extern int currCont;                      // the player's remote channel, -1 none
extern int balanceBoardCheckCountDown;    // polls before a remote on channel 3 goes, -1 idle
extern std::atomic<bool> disableWPAD3;    // no remote may keep channel 3
extern std::atomic<bool> disableControlPolling;   // set while the HOME-button menu runs
// Whether the game uses the remote's pointer. It belongs to the HOME-button
// menu's glue, which saves and restores it around the menu.
extern std::atomic<bool> wiiUsePointer;
extern CRemoteHeap wpadHeap;              // the remote library's memory

// Records cleared, the remote library started over its own heap, then one poll.
void initControls();
// Rumble off, records cleared, the remote library stopped and its heap freed.
void killControls();
// One poll of the four remote channels and the pads into record 0. With
// force false nothing happens while the HOME-button thread is busy; nothing
// happens while disableControlPolling is set.
void pollControls(bool force);
// Adopts a channel as the player's remote (record 0).
void addController(int channel);
void removeController(int channel);
// Translates a remote status into a controller record.
void readController(int record, KPADStatus* status);
// Every button held now reads as released until it is let go: the press
// that chose in the HOME-button menu belongs to the menu, not the game.
void swallowHeldButtons();

// The remote library's allocator over wpadHeap; freeing answers 0.
void* allocForWPAD(u32 size);
u8 freeForWPAD(void* block);
