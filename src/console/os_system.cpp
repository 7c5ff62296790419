// Start-up, the report output, the fatal screen, the reset and power
// buttons, and the ways of leaving the program.

#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "console/fatal_screen.h"
#include "console/host.h"
#include "console/host_window.h"
#include "console/os.h"

static std::atomic<OSResetCallback> gResetCallback;
static std::atomic<OSPowerCallback> gPowerCallback;
static std::atomic<bool> gResetHeld;
static std::atomic<bool> gPowerPressed;
// A press not yet handed to a power callback: one made before the program
// installed its callback is kept for it.
static std::atomic<bool> gPowerPending;

void OSInit()
{
    hostInstallButtonSignals();
}

static std::atomic<bool> gReportsSilenced;

void hostSilenceReports(bool silent)
{
    gReportsSilenced = silent;
}

void OSReport(const char* format, ...)
{
    if (gReportsSilenced)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void OSFatal(GXColor foreground, GXColor background, const char* text)
{
    // The first thread here ends the program; another that fails meanwhile
    // waits rather than paint over its text. The same thread may come back
    // (a fatal error while leaving) and shows its own text.
    static pthread_mutex_t once = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    pthread_mutex_lock(&once);
    if (!text)
        text = "";
    // The screen is up before the exit hooks run, so that the last frame the
    // frame writer keeps is this one.
    fatalScreenShow(foreground, background, text);
    // A player at a window reads the screen before the window goes.
    hostWindowHoldFatalScreen();
    hostRunExitHooks();
    fprintf(stderr, "%s\n", text);
    hostExit(kHostExitFatal);
}

void OSPanic(const char* file, int line, const char* message)
{
    hostRunExitHooks();
    fprintf(stderr, "%s in \"%s\" on line %d.\n", message, file, line);
    hostExit(kHostExitFatal);
}

OSResetCallback OSSetResetCallback(OSResetCallback callback)
{
    return gResetCallback.exchange(callback);
}

// Hands a kept press to the callback installed now, once. The flag is
// raised before the callback is looked at and taken by exchange, so a press
// racing with the installation is delivered exactly once, by either side.
static void deliverPendingPower()
{
    OSPowerCallback callback = gPowerCallback.load();
    if (callback && gPowerPending.exchange(false))
        callback();
}

OSPowerCallback OSSetPowerCallback(OSPowerCallback callback)
{
    OSPowerCallback old = gPowerCallback.exchange(callback);
    deliverPendingPower();
    return old;
}

BOOL OSGetResetButtonState()
{
    return gResetHeld.load();
}

void hostSetResetButton(bool held)
{
    bool was = gResetHeld.exchange(held);
    if (held && !was) {
        if (OSResetCallback callback = gResetCallback.load())
            callback();
    }
}

void hostPressPowerButton()
{
    gPowerPressed = true;
    gPowerPending = true;
    deliverPendingPower();
}

static void onInterrupt(int)
{
    // A second Ctrl-C while the program is still shutting down ends it at once.
    if (gPowerPressed.exchange(true))
        _exit(130);
    gPowerPending = true;
    deliverPendingPower();
}

static void onQuit(int)
{
    gResetHeld = true;
    if (OSResetCallback callback = gResetCallback.load())
        callback();
}

void hostInstallButtonSignals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onQuit;
    sigaction(SIGQUIT, &action, nullptr);
}

void OSRestart(u32 resetCode)
{
    hostRunExitHooks();
    OSReport("OS: restart (reset code %u)\n", resetCode);
    hostExit(kHostExitRestart);
}

u32 OSGetResetCode()
{
    return 0;
}

void OSShutdownSystem()
{
    hostRunExitHooks();
    OSReport("OS: shut down\n");
    hostExit(kHostExitQuit);
}

void OSReturnToMenu()
{
    hostRunExitHooks();
    OSReport("OS: return to the system menu\n");
    hostExit(kHostExitMenu);
}

void OSReturnToDataManager()
{
    hostRunExitHooks();
    OSReport("OS: return to the data management screen\n");
    hostExit(kHostExitDataManager);
}
