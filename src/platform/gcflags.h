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

// Parks the HOME-button thread: gives it its turn when one is due (below),
// clears the enable flag and waits until it is idle.
void waitForHomeButtonThreadIdle();

// The HOME-button thread's pause between two looks at the button. On the
// real clock it sleeps 5 ms. On a virtual clock (a reproducible run) the
// thread does not run on the host's time, which would let the host's
// scheduling decide where its polls fall among the main thread's: it waits
// for a turn, which the main thread gives it, at most one per 5 ms of the
// console's time, where it takes the screen back (above, and at the start
// of a scene) while the thread is enabled, and waits out. The thread is busy
// (inWiiHomeButtonThreaded) when this returns on a virtual clock.
void waitForHomeButtonThreadTurn();
void giveHomeButtonThreadItsTurn();
// Whether the thread is there to take turns: set once it is started, cleared
// when it is parked for good.
void setHomeButtonThreadTakesTurns(bool takes);
