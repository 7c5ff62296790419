// Flags that the main thread and the HOME-button thread hand over through.
// Atomic, so that the hand-over is not a data race.
#pragma once

#include <atomic>

extern std::atomic<bool> enableWiiHomeButtonThreaded;  // the HOME-button thread may act
extern std::atomic<bool> inWiiHomeButtonThreaded;      // the HOME-button thread is busy
extern std::atomic<bool> wiiHBMThreadloadingScreen;    // it draws the load screen
extern std::atomic<bool> inHomeMenu;
extern std::atomic<bool> inDiscError;
extern std::atomic<bool> inFatalError;                 // set by showFatalScreen

// Parks the HOME-button thread: clears the enable flag and waits until it is idle.
void waitForHomeButtonThreadIdle();
