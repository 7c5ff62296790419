// The host side of the console layer: command-line options, the program's
// output directory, exit statuses, and the buttons a host user can press.
// Only the console and platform layers include this header.
#pragma once

#include "console/types.h"

// How the process ends. The console never ends a program; off it, each way
// of leaving gets its own status.
enum EHostExitStatus {
    kHostExitQuit        = 0,  // the program returned, or the power button shut it down
    kHostExitFatal       = 1,  // the fatal screen
    kHostExitUsage       = 2,  // a bad command line
    kHostExitRestart     = 3,  // the reset button or a restart
    kHostExitMenu        = 4,  // return to the system menu
    kHostExitDataManager = 5,  // return to the data management screen
};

enum EHostClock {
    kHostClockVirtual = 0,  // advanced by the frame flip alone: runs are reproducible
    kHostClockReal    = 1,  // the monotonic clock
};

struct SHostOptions {
    char discRoot[1024];    // the directory that stands for the disc
    char outputDir[1024];   // everything the program writes goes here
    int  frameLimit;        // frames to run before the power button is pressed; 0 runs for ever
    int  clock;             // EHostClock
    int  language;          // console language code (SC)
    int  soundMode;         // 0 mono, 1 stereo, 2 surround
    int  progressive;       // 0 interlaced, 1 progressive scan
};

// Reads the command line into the options. Answers false when the program
// must end at once (help shown, or a bad option) with *exitStatus set.
bool hostParseOptions(int argc, char** argv, int* exitStatus);
void hostPrintUsage();
SHostOptions& hostOptions();

// Builds the host path of a file in the output directory. The name may use
// either slash and may name subdirectories, but never leaves the directory:
// an absolute name, a ".." part or an empty name is refused (false).
bool hostOutputPath(const char* name, char* path, int pathSize);
// The name check of hostOutputPath alone, for options read before the
// output directory is known.
bool hostOutputNameAllowed(const char* name);

// Creates every directory path names before one of its slashes (the path
// itself too when it ends with one); existing ones are fine. The path is
// changed while this works and given back as it was.
bool hostMakeParentDirectories(char* path);

// Ends the process with a status: runs the exit hooks (newest first), flushes
// the standard streams and leaves without running static destructors, which
// other threads may still be using.
[[noreturn]] void hostExit(int status);
void hostAddExitHook(void (*hook)());
void hostRunExitHooks();   // once; hostExit calls it
// A failure met while the program ends (an exit hook's frame that could not
// be written) turns an exit that would have been clean into this status.
void hostSetFailureStatus(int status);

// Buttons of the console box. The power button is Ctrl-C (SIGINT; a second
// Ctrl-C ends the process at once) and the reset button Ctrl-\ (SIGQUIT,
// held until the program restarts). Tests press them directly.
void hostInstallButtonSignals();
void hostPressPowerButton();
void hostSetResetButton(bool held);

// Counts a finished frame; at the frame limit the power button is pressed.
void hostCountFrame();
int  hostFrameCount();

// True on the program's first thread.
bool hostOnMainThread();

// Advances the virtual clock (frame flip and main-thread sleeps).
void hostAdvanceClock(s64 ticks);
