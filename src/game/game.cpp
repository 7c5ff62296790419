#include "game/game.h"

#include "console/vi.h"
#include "core/io/pod.h"
#include "core/memory/debug_print.h"
#include "core/text/newmsg.h"
#include "core/system.h"
#include "core/vartable.h"
#include "platform/gcrun.h"

static CGame gTheGame;
CGame* gGame = &gTheGame;

int CGame::init()
{
    gGameBase = this;
    initFileSystem();
    registerPackageLoadHandlers();
    initMessageForCurrentLanguage();
    gPodMessageLookup = messageLookup;
    // Last of the start-up: the tweak file overrides the persistent values
    // registered so far.
    gGVars->loadIni();
    return 1;
}

// Until the renderer exists a frame is only the flip's timing (30 Hz: two
// retraces) and its reset and power check.
static void flipFrame()
{
    checkTheDamnResetButton2();
    VIWaitForRetrace();
    VIWaitForRetrace();
    VIFlush();
    idleCheck();
}

int CGame::run()
{
    while (!gQuitFlag)
        flipFrame();
    return 1;
}

void CGame::kill()
{
    gPod->kill();
}

int mainProgram(int, char**)
{
    if (gGame->init()) {
        gGame->run();
        gGame->kill();
    }
    return 0;
}
