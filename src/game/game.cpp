#include "game/game.h"

#include "core/io/pod.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/newmsg.h"
#include "core/text/text_font.h"
#include "core/text/woxstring.h"
#include "core/system.h"
#include "core/text/tagged_text.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "framework/actor_base.h"
#include "framework/dromel.h"
#include "platform/gcrun.h"
#include "platform/romfont_text.h"
#include "platform/textpoly_draw.h"
#include "platform/wiicont.h"
#include "platform/wiihome.h"
#include "render/resources/mini3d.h"

static CGame gTheGame;
CGame* gGame = &gTheGame;

int CGame::init()
{
    gGameBase = this;
    initLowLevelSystems();
    DynamicString error;
    if (!CMini3D::setAcceleration(error))
        GTFO("%s", (const char*)error);
    cacheHomeButtonAssets();
    initFileSystem();
    initMessageForCurrentLanguage();
    gPodMessageLookup = messageLookup;
    registerPackageLoadHandlers();
    // Laid-out text draws with the ROM font and the back end's polygons
    // until the renderer's own fonts exist.
    gTitleFont = &gROMTitleFont;
    gTextPolyDrawer = &gGXTextPolyDrawer;
    // The script machine and the script classes that exist so far.
    DromelVirtualMachine::init();
    DromelGlobals::initClass();
    TimefactGlobals::initClass();
    TaggedTextGlobals::initClass();
    CActorBase::initClass_IMPL();
    // Last of the start-up: the tweak file overrides the persistent values
    // registered so far.
    gGVars->loadIni();
    return 1;
}

// Until levels load, the sample disc's programs run over the front end:
// "global", then the sample level's, whose setupLevel runs to its end and
// whose main runs as a thread, a slice every frame.
static void startSampleScripts()
{
    DynamicString error;
    const char* const kPrograms[][2] = { { "global", "" }, { "sample", "global" } };
    for (const auto& p : kPrograms) {
        DromelProgram* program = DromelVirtualMachine::createProgram(p[0], p[1], error);
        if (!program || !program->load(error)) {
            debugPrintf("Can't start the script program %s: %s\n", p[0], (const char*)error);
            return;
        }
    }
    DromelProgram* level = DromelVirtualMachine::getProgram(2);
    int setup = DromelVirtualMachine::createThread("void setupLevel()", 0, level, error);
    if (setup >= 0 && DromelVirtualMachine::processThreadSynchronously(setup, error) != eProcessTickCompleted)
        DromelVirtualMachine::killThread(setup);
    if (DromelVirtualMachine::createThread("void main()", 0, level, error) < 0)
        debugPrintf("Can't start the sample level's main: %s\n", (const char*)error);
}

static void runScriptTick(float dt)
{
    DromelVirtualMachine::beginTick(dt);
    DynamicString error;
    if (DromelVirtualMachine::processTick(error) < 0)
        DromelVirtualMachine::killThread(DromelVirtualMachine::getCurrentThreadIndex());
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
    startSampleScripts();
    u32 last = getTime();
    while (!gQuitFlag) {
        // The frame's time, 1179648 clock units a second, at most 1/16 s.
        u32 now = getTime();
        float dt = (float)(now - last) / 1179648.0f;
        last = now;
        runScriptTick(dt < 0.0625f ? dt : 0.0625f);
        flipFrame();
    }
    return 1;
}

void CGame::kill()
{
    DromelVirtualMachine::kill();
    gPod->kill();
    killLowLevelSystems();
}

int mainProgram(int, char**)
{
    if (gGame->init()) {
        gGame->run();
        gGame->kill();
    }
    return 0;
}
