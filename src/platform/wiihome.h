// The glue around the console's HOME-button menu: its files loaded once at
// start-up, and the menu run over the game when HOME is pressed. While it
// runs the game's sound, pointer and renderer state are put aside; the
// player goes back to the game, resets, or returns to the system menu.
#pragma once

#include <atomic>

#include "console/hbm.h"
#include "console/kpad.h"
#include "console/types.h"

extern bool keepHomeButtonCached;               // the files are loaded: the menu may open
extern int wiiHomeWaitForReleaseCntDwn;         // HOME is ignored until this reaches 0
extern int gContDiscMessageDisplayFrameDelay;   // frames the game waits before its own messages
extern HBMDataInfo hbmDataInfo;
extern void* sbuf;                              // the menu's sound work buffer
extern void* sdatabuf;                          // its sound data
extern void* STATIC_HBM_MEM;                    // its work memory
extern KPADStatus sKpads[4][16];
// The sound device's own audio callback, which the menu's sound needs while
// it runs (null until the sound device registers one).
extern void (*defaultAISoundCallback)();
// The game's HOME-button thread, parked when a fatal error takes the screen.
extern void* wiiHomeButtonThread;

enum {
    kHomeButtonSoundBufferSize = 100096,
    kHomeButtonMemorySize = 0x80000,
    kHomeButtonReleaseFrames = 3,
};

// Loads the menu's files and buffers (the game's init calls it once).
void cacheHomeButtonAssets();
// Opens and runs the menu when HOME was pressed. flip is set on the main
// thread's loops (the renderer's pending frame is finished first). True when
// the menu ran and the game goes on; a reset or the system menu does not return.
bool wiiHandleHomeButton(bool flip);
// A whole disc file in a new 64-byte aligned block of the engine heaps; null
// when the file cannot be opened.
void* wiiHomeButtonReadDvdFile(const char* path);
void wiiHomeButtonInitInfo(HBMDataInfo* info);
// The GX state the menu draws with.
void wiiHomeButtonInitGX();
