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
    char level[256];        // a level the program is asked to load at start; empty for none
    int  collision;         // how the game views draw the level's collision triangles; 0 not at all
    int  effectsList;       // 1: the game views list the running effects over the picture
    int  physicsDebug;      // 1: the game views draw the physics worlds' geoms
    int  verbose;           // 1: the routine lines a run can do without are printed too
};

// Reads the command line into the options. Answers false when the program
// must end at once (help shown, or a bad option) with *exitStatus set.
bool hostParseOptions(int argc, char** argv, int* exitStatus);
void hostPrintUsage();
SHostOptions& hostOptions();

// Checks, before the console starts, the directories the options name: the
// output directory and the console memory's when --nand names it are made
// when missing
// and must take a file (a probe file is written and removed), and the disc
// directory must exist and hold something.
// False after printing why (the system's reason where it gave one); the
// program then ends with kHostExitUsage.
bool hostCheckDirectories();
// With --window, there must be a display to show the window on (a driver
// that shows nothing counts only when asked for by name: host_window.h).
// False after printing why; the program then ends with kHostExitUsage.
bool hostCheckWindow();

// Builds the host path of a file in the output directory. The name may use
// either slash and may name subdirectories, but never leaves the directory:
// an absolute name, a ".." part or an empty name is refused (false).
bool hostOutputPath(const char* name, char* path, int pathSize);
// The same, with the reason of a failure in reason: the name refused, the
// path too long, or the system's reason a directory on the way could not be
// made.
bool hostOutputPathWithReason(const char* name, char* path, int pathSize, char* reason, int reasonSize);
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

// While set, the console's report output (OSReport) writes nothing: the fuzz
// targets run millions of inputs whose refusals would each print a line.
void hostSilenceReports(bool silent);

// Buttons of the console box. The power button is Ctrl-C (SIGINT; a second
// Ctrl-C ends the process at once) and the reset button Ctrl-\ (SIGQUIT,
// held until the program restarts). Tests press them directly.
void hostInstallButtonSignals();
void hostPressPowerButton();
void hostSetResetButton(bool held);

// Counts a frame: the display copy calls it for each picture it copies out,
// whichever clock runs, so the count is the run's frame number (1 for the
// first picture). At the frame limit the power button is pressed: the
// program shuts down at its next check, before another picture is made.
void hostCountFrame();
int  hostFrameCount();

// True on the program's first thread.
bool hostOnMainThread();

// The CPUs this process may run on: those of its affinity mask (as taskset
// or a container sets it), at least 1. Each call asks the system: callers
// keep the answer.
int hostUsableCpus();

// A wait of about ticks for another thread of the program to get on (a
// poll loop's pause): a sleep on the real clock; on the virtual clock a
// short real one that does not move the console's time, whichever thread
// calls it, so the run does not depend on the host's scheduling.
void hostWaitForThread(s64 ticks);
// Advances the virtual clock (frame flip and main-thread sleeps).
void hostAdvanceClock(s64 ticks);
// Runs the interrupts' work due by the time now (console/os.h): every alarm
// whose time has come, in time order, and the sound and the remotes'
// speakers played up to each alarm and then up to now. The clock calls it as
// it moves; it runs on the calling thread with interrupts disabled.
void hostRunInterrupts(s64 now);
