// Program entry, the reset and power buttons, and the thread table.
#pragma once

#include <atomic>

#include "console/dvd.h"
#include "console/types.h"

enum { kMaxThreads = 8 };

extern std::atomic<bool> shouldPowerOff;             // set by the power callback
extern std::atomic<bool> gDisableTheDamnResetButton; // while set, the reset button is ignored
extern u32 gResetCode;
extern std::atomic<bool> mainProgramStarted;
extern int gLargestAvailableMemoryBlockAtProgramStartup;
extern int gLargestAvailableMemoryBlockAtProgramStartupMem2;
extern std::atomic<bool> dvdCheckDisk;
extern std::atomic<bool> dvdCheckDiskFlag;

// The program the platform starts: the game's mainProgram (game/game.h).
typedef int (*ProgramFunction)(int argc, char** argv);

// The start-up sequence: memory figures, the OS, disc and video, the random
// seed, the button callbacks, then the program. Answers 0.
int platformMain(ProgramFunction program);

void resetButtonPressedCallback();
void powerButtonPressedCallback();
// Restarts when the reset button is held (and allowed), shuts down when the
// power button was pressed; returns only when neither applies.
void checkTheDamnResetButton2();
void checkTheDamnResetButton();   // kept for its callers; does nothing
[[noreturn]] void gameCubeReset();
[[noreturn]] void wiiPowerOff();
void DVDCheckDiskAsyncCallback(s32 result, DVDCommandBlock* block);

// The run's number of the picture being made: the pictures copied out for
// display so far, plus one (a picture written with --png-every carries it).
int runFrameNumber();

// Refuses what the program was started with, as a bad command line is
// refused: the reason on the error output, and the usage status.
[[noreturn]] void refuseProgramArguments(const char* reason);

