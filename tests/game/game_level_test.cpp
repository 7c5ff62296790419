// The front end's strap screen rules and the pictures it and the load
// screen draw from the disc, and the level queue: levels chained
// from a running level and left, a level without a hero, and a clean unload.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actorbase/actor_base.h"
#include "console/gx_state.h"
#include "console/sc.h"
#include "core/memory/woxiheap.h"
#include "core/text/strlist.h"
#include "core/text/text_font.h"
#include "discbuild/dromel_build.h"
#include "framework/dromel.h"
#include "game/game.h"
#include "platform/gcflags.h"
#include "platform/gcrun.h"
#include "platform/system.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "render/scene/editor_tools.h"
#include "support/child_check_support.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/pod_support.h"
#include "world/portal_set_writer.h"

namespace {

TEST(StrapScreen, EndsOnThePlayersRemoteAfterTheMinimumAndAlwaysAfterTheMaximum)
{
    struct SCase {
        float shown;
        bool remoteUsed;
        bool ends;
    } const kCases[] = {
        { 0.5f, true, false },    // a press before 1.5 s does nothing
        { 1.49f, true, false },
        { 1.5f, true, true },
        { 1.5f, false, false },
        { 20.4f, false, false },
        { 20.5f, false, true },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(strapScreenEnds(c.shown, c.remoteUsed), c.ends) << c.shown << " " << c.remoteUsed;
}

TEST(StrapScreen, ThePictureFollowsTheConsoleLanguage)
{
    struct SCase {
        int language;
        const char* picture;
    } const kCases[] = {
        { 0, "ui\\Interface\\StrapRemind\\strapA_jp.tga" },
        { 1, "ui\\Interface\\StrapRemind\\strapA_English.tga" },
        { 2, "ui\\Interface\\StrapRemind\\strapA_German.tga" },
        { 3, "ui\\Interface\\StrapRemind\\strapA_French.tga" },
        { 6, "ui\\Interface\\StrapRemind\\strapA_Dutch.tga" },
        { 9, "ui\\Interface\\StrapRemind\\strapA_Korean.tga" },
        { 42, "ui\\Interface\\StrapRemind\\strapA_English.tga" },
    };
    for (const SCase& c : kCases)
        EXPECT_STREQ(strapPictureForLanguage(c.language), c.picture) << c.language;
}

// The colour of the latest picture shown at the point, as 0xRRGGBB.
u32 shownColour(float fx, float fy)
{
    const SGXPicture pic = gxDisplayPicture(nullptr);
    if (!pic.rgba)
        return 0xFFFFFFFFu;
    const u8* p = pic.rgba + ((int)(fy * pic.height) * pic.width + (int)(fx * pic.width)) * 4;
    return (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
}

bool near(u32 a, u32 b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d < -8 || d > 8)
            return false;
    }
    return true;
}

// A game that draws the strap reminder and the load screen from the
// pictures of the disc (addFrontEndPictures), as the front end and the
// steps of a load draw them.
class CPictureGame : public CGame {
public:
    int run() override
    {
        strapPicture.setName(strapPictureForLanguage(1));
        CMini3D::cacheTextureUngracefully(&strapPicture);
        fadeColour = fadeTarget = 0;
        fadeTimeLeft = 0.0f;
        drawStrapFrame();
        check(near(shownColour(0.5f, 0.5f), kStrapPictureColour & 0xFFFFFF), "the strap picture fills the screen");
        CMini3D::removeTextureFromCache(&strapPicture);

        CStrList errors, warnings;
        check(cacheLoadScreenTextures(errors, warnings), "the load screen's pictures are on the disc");
        check(drawThreadedLoadScreen(), "the load screen draws once its pictures are cached");
        check(near(shownColour(0.02f, 0.02f), 0x204060), "the background is around the picture");
        check(!near(shownColour(0.3f, 0.4f), 0x204060), "the picture is over the background");
        check(near(shownColour(0.134f, 0.181f), 0x204060), "the card's clear corner shows the background");

        // Loads cache the pictures again at every step: records already
        // cached stay bound as they are, never looked up afresh.
        const STextureEntry* background = getTextureCacheSlot(loadScreenBackground.slot);
        const int bindings = background ? background->useCount : -1;
        for (int i = 0; i < 3; i++)
            updateLevelIndicator("");
        check(background && background->useCount == bindings, "the cached records are left bound");

        // A reset of the texture cache leaves the records stale: nothing is
        // drawn until a level's load caches them again.
        CMini3D::resetTextureCache();
        check(!drawThreadedLoadScreen(), "nothing is drawn from pictures no longer cached");
        check(!static_cast<CBitFont*>(gRuvuFont)->isCached(), "the reset let go of the game font");
        updateLevelIndicator("");
        check(drawThreadedLoadScreen(), "a load caches the pictures again");
        check(static_cast<CBitFont*>(gRuvuFont)->isCached(), "and the game font");

        // While the load screen is on, the steps of a load draw it once the
        // load has lasted a quarter of a second (a quick load shows none,
        // rather than a flash of one frame), then only once time has passed.
        const u32 copies = gxDisplayPicture(nullptr).copyNumber;
        enableWiiThreadedLoadScreen();
        updateLevelIndicator("");
        sleepThread(0.2);
        updateLevelIndicator("");
        check(gxDisplayPicture(nullptr).copyNumber == copies, "a quick load shows no load screen");
        sleepThread(0.1);
        updateLevelIndicator("");
        check(gxDisplayPicture(nullptr).copyNumber == copies + 1, "a load step draws the load screen");
        updateLevelIndicator("");
        check(gxDisplayPicture(nullptr).copyNumber == copies + 1, "and not again within the same moment");
        sleepThread(0.06);
        updateLevelIndicator("");
        check(gxDisplayPicture(nullptr).copyNumber == copies + 2, "and again after a moment");
        wiiHBMThreadloadingScreen = false;
        _exit(gProblems);
    }
};

TEST(FrontEndPictures, TheStrapReminderAndTheLoadScreenDrawTheDiscsPictures)
{
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    EXPECT_EXIT(
        {
            static CPictureGame game;
            gGame = &game;
            platformMain(mainProgram);
            _exit(100);
        },
        testing::ExitedWithCode(0), "");
}

// A level of one hero actor; with no hero when asked.
std::string levelText(bool withHero)
{
    std::string text = "version = 19\nset-filename = Hall\n<actor-version-list>\n\tCWayPoint = 1\n</actor-version-list>\n"
                       "<actor-list>\n\tStart = CWayPoint\n</actor-list>\n<actors>\n\t<Start>\n\t\tpos = 0, 0, 0\n"
                       "\t</Start>\n</actors>\n";
    if (withHero)
        text += "<list-of-heros>\n\thero_0 = Start\n</list-of-heros>\n";
    return text;
}

// The levels' set "Hall": a set of no rooms.
std::string emptySetFile()
{
    std::vector<u8> bytes;
    DynamicString error;
    EXPECT_TRUE(writeSetFile(SSetFileSource(), bytes, error)) << (const char*)error;
    return std::string(bytes.begin(), bytes.end());
}

// A program whose main thread counts frames into the named global.
std::string program(const char* name, const char* source)
{
    std::string text, error;
    EXPECT_TRUE(assembleDromel(source, name, text, error)) << error;
    return text;
}

const char kGlobalSource[] = "func \"void __global_init()\"\n  RET\n";

std::string levelProgram(const char* name)
{
    char source[512];
    snprintf(source, sizeof source,
             "var frames 4 \"int g%sFrames\"\n"
             "func \"void __%s_init()\"\n  RET\n"
             "func \"void main()\"\nloop:\n  ADDI [frames], [frames], one\n"
             "  CALL native(\"void idle()\"), zero, -1\n  JMP loop\n",
             name, name);
    return program(name, source);
}

int scriptFrames(const char* name)
{
    char declaration[64];
    snprintf(declaration, sizeof declaration, "int g%sFrames", name);
    const DromelExport* e = DromelVirtualMachine::findExport(declaration);
    return e ? *(int*)(uintptr_t)(u32)e->value : -1;
}

// A game whose front end is a script of its own: it runs level A, which
// chains to B after three frames, which leaves after three more.
class CChainingGame : public CGame {
public:
    int run() override
    {
        runSequence();   // the first run fills the caches that stay for good
        const int blocks1 = gOurHeap.usedBlocks, blocks2 = gOurMem2Heap.usedBlocks;
        runSequence();
        check(levelsSeen == "A B A B ", "A chains to B, and B is left, each time");
        check(framesInA == 3 && framesInB == 3, "each level ran three frames");
        check(fadeAlphas.size() >= 4 && fadeAlphas[0] == 255 && fadeAlphas[1] < 255 && fadeAlphas[2] < fadeAlphas[1] &&
                  fadeAlphas[3] < fadeAlphas[2] && fadeAlphas[3] > 0,
              "each level comes into sight from black, over more than its first frames");
        check((fadeColour & 0xFFFFFF) == 0, "the fade is black");
        check(getFirstActor() == nullptr && gHeroCount == 0, "no actor is left");
        check(DromelVirtualMachine::getProgramCount() == 1, "only the native program is left");
        check(gOurHeap.usedBlocks == blocks1 && gOurMem2Heap.usedBlocks == blocks2, "the heaps' block counts return");
        // Byte counts are not compared: an aligned block's padding goes to
        // the block before it, so the bytes in use depend on where blocks
        // land, and that depends on when the loading thread allocated.
        check(heapCheck(&gOurHeap) && heapCheck(&gOurMem2Heap), "the heaps are sound");
        _exit(gProblems);
    }
    void processKeys() override
    {
        if (strcmp(levelName, currentLevel) != 0) {
            strcpy(currentLevel, levelName);
            levelsSeen += levelName;
            levelsSeen += " ";
            frames = 0;
        }
        frames++;
        if (strcmp(levelName, "A") == 0 && fadeAlphas.size() < 4)
            fadeAlphas.push_back((int)(fadeColour >> 24));
        if (frames == 4 && strcmp(levelName, "A") == 0) {
            framesInA = scriptFrames("A");
            chainToNextLevel("B.lvl");
        }
        if (frames == 4 && strcmp(levelName, "B") == 0) {
            framesInB = scriptFrames("B");
            leaveLevel = true;
        }
    }
    void runSequence()
    {
        currentLevel[0] = 0;
        strcpy(gLevelToLoad, "A.lvl");
        loadStateAndRun();
        unloadEverything();
    }

    std::string levelsSeen;
    std::vector<int> fadeAlphas;   // level A's first frames, as they begin
    char currentLevel[64] = {};
    int frames = 0;
    int framesInA = 0;
    int framesInB = 0;
};

TEST(LevelQueue, ChainingAndLeavingEndTheLoopAndUnloadEverything)
{
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    disc.addFile("world/A.lvl", levelText(true));
    disc.addFile("sets/Hall.bst", emptySetFile());
    disc.addFile("world/B.lvl", levelText(true));
    disc.addFile("world/global.dromel", program("global", kGlobalSource));
    disc.addFile("world/A.dromel", levelProgram("A"));
    disc.addFile("world/B.dromel", levelProgram("B"));
    EXPECT_EXIT(
        {
            static CChainingGame game;
            gGame = &game;
            platformMain(mainProgram);
            _exit(100);
        },
        testing::ExitedWithCode(0), "");
}

// A font that counts the debug texts drawn with it.
class CCountingFont : public ITextFont {
public:
    float getTextWidth(const char* text) const override { return 8.0f * (float)strlen(text); }
    int getNominalHeight() const override { return 8; }
    float getScale() const override { return 1.0f; }
    void setScale(float) override {}
    EFontShadowType getShadowType() const override { return eFontShadowNone; }
    void setShadowType(EFontShadowType) override {}
    void drawText(int, int, u32, u32, const char* text) const override
    {
        if (strcmp(text, "probe") == 0)
            drawn++;
        else if (strcmp(text, "stale") == 0)
            staleDrawn++;
    }
    mutable int drawn = 0;
    mutable int staleDrawn = 0;
};

// A game that watches four frames of level A: the player's controls and the
// pointer are read every frame, and a debug text queued for two frames in
// the first is aged before the script tick and drawn in the first two. One
// queued before the level is not carried into it.
class CFrameWatchGame : public CGame {
public:
    int run() override
    {
        gEdFont = &font;
        gEd->queueText2D("stale", 10, 10, 0xFFFFFFFF, 100, "stale");
        strcpy(gLevelToLoad, "A.lvl");
        loadStateAndRun();
        const std::string expected = "frame 1: controls 0 pointer 1 drawn 1\n"
                                     "frame 2: controls 1 pointer 1 drawn 2\n"
                                     "frame 3: controls 0 pointer 0 drawn 2\n"
                                     "frame 4: controls 0 pointer 0 drawn 2\n";
        if (log != expected)
            fprintf(stderr, "the frames went\n%s", log.c_str());
        if (font.staleDrawn)
            fprintf(stderr, "a text queued before the level was drawn in it\n");
        _exit(log == expected && !font.staleDrawn ? 0 : 1);
    }
    void processKeys() override
    {
        if (frame > 0)
            noteFrame();
        if (++frame > 4)
            leaveLevel = true;
    }
    void processPlayerControls() override
    {
        CGame::processPlayerControls();
        controlsQueue = gEd->getQueuedRenderCallCount();
        if (frame == 1)
            gEd->queueText2D("probe", 10, 10, 0xFFFFFFFF, 2, "probe");
    }
    void processPointer() override
    {
        CGame::processPointer();
        pointerQueue = gEd->getQueuedRenderCallCount();
    }
    // The previous frame, once it has been drawn.
    void noteFrame()
    {
        char line[96];
        snprintf(line, sizeof line, "frame %d: controls %d pointer %d drawn %d\n", frame, controlsQueue, pointerQueue,
                 font.drawn);
        log += line;
        controlsQueue = pointerQueue = -1;
    }

    CCountingFont font;
    std::string log;
    int frame = 0;
    int controlsQueue = -1;
    int pointerQueue = -1;
};

TEST(LevelFrame, ReadsTheControlsAndAgesAndDrawsTheDebugPrimitivesEveryFrame)
{
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    disc.addFile("world/A.lvl", levelText(true));
    disc.addFile("sets/Hall.bst", emptySetFile());
    disc.addFile("world/global.dromel", program("global", kGlobalSource));
    disc.addFile("world/A.dromel", levelProgram("A"));
    EXPECT_EXIT(
        {
            static CFrameWatchGame game;
            gGame = &game;
            platformMain(mainProgram);
            _exit(100);
        },
        testing::ExitedWithCode(0), "");
}

class CHeroLessGame : public CGame {
public:
    int run() override
    {
        strcpy(gLevelToLoad, "Empty.lvl");
        loadStateAndRun();
        _exit(100);
    }
};

TEST(LevelQueue, ALevelWithoutAHeroCannotStart)
{
    CScopedDiscRoot disc;
    addStartupArchives(disc);
    disc.addFile("world/Empty.lvl", levelText(false));
    disc.addFile("sets/Hall.bst", emptySetFile());
    disc.addFile("world/global.dromel", program("global", kGlobalSource));
    disc.addFile("world/Empty.dromel", levelProgram("Empty"));
    addOverlayModels(disc);
    EXPECT_EXIT(
        {
            static CHeroLessGame game;
            gGame = &game;
            platformMain(mainProgram);
        },
        testing::ExitedWithCode(1), "Can't start game loop.  No heroes in level.");
}

} // namespace
