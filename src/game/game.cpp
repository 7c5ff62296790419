#include "game/game.h"

#include "core/io/pod.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/newmsg.h"
#include "core/text/woxstring.h"
#include "core/system.h"
#include "core/vartable.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "platform/wiihome.h"
#include "render/resources/mini3d.h"

static CGame gTheGame;
CGame* gGame = &gTheGame;

int CGame::init()
{
    gGameBase = this;
    initFileSystem();
    registerPackageLoadHandlers();
    initMessageForCurrentLanguage();
    gPodMessageLookup = messageLookup;
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error))
        GTFO("%s", (const char*)error);
    initControls();
    cacheHomeButtonAssets();
    // Last of the start-up: the tweak file overrides the persistent values
    // registered so far.
    gGVars->loadIni();
    return 1;
}

// Until the game draws, a frame is a cleared screen and the frame flip
// (the retrace wait, the reset and power check and the display copy).
static void flipFrame()
{
    CMini3D::beginScene();
    CMini3D::clear(1 | 2);
    CMini3D::endScene();
    CMini3D::toggle();
    wiiHandleHomeButton(true);
}

// The remote's A button skips a film.
static const unsigned int kSkipFilmButton = 0;

int CGame::run()
{
    playVideo("video\\vorrel", 0, kSkipFilmButton);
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
