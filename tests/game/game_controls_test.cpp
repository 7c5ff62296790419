// The game's logical controls, its message slots, and the keys that are no
// player controls: pause, cinematic skip, the game menu and the cheat keys.

#include <string.h>

#include <string>
#include <vector>

#include "actorbase/actor_base.h"
#include "core/text/text_font.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "game/FloorGameplay.h"
#include "game/game.h"
#include "game/menu_actions.h"
#include "platform/gx/apidll_table.h"
#include "platform/wiihome.h"
#include "render/resources/mini3d.h"
#include "support/test_support.h"
#include "ui/menu.h"
#include "ui/overlay.h"

namespace {

// The level's one hero, controlled by local player 0.
class CPlayerHero : public CActor {
public:
    // The answer 0 ties this hero to player 0, whose controller port SetUp sets to 0, so input
    // placed in gController[0] reaches it.
    int getLocalPlayerIndex() const override { return 0; }
};
// One object serves all the tests of the fixture and keeps its position between them, so a test
// that checks movement has to warp it to a known place first.
CPlayerHero gPlayerHero;

// The tests drive global objects, so SetUp puts the shared state back to a known start before each
// one. Developer switches, the window and gLevelToLoad are not among it: a test that depends on
// one of these sets it itself.
class GameControls : public testing::Test {
protected:
    void SetUp() override
    {
        gGame->defaultControls();
        // Clearing the whole array also drops a second controller that an earlier test connected,
        // which the cheat key test counts on. It has to come before the type is set below, since
        // it wipes that too.
        for (SController& c : gController)
            c = SController();
        memset(keyset, 0, sizeof keyset);
        gController[0].type = eControllerRemote;
        gGame->setPlayerPhysicalControllerPort(0, 0);
        // The list holds one hero followed by a null entry, and the count agrees with it.
        gHeroList[0] = &gPlayerHero;
        gHeroList[1] = nullptr;
        gHeroCount = 1;
        gGame->levelName[0] = 0;
        gGame->letterboxMode = 0;
        // A quarter of a second is exact in binary, so frame times add up without rounding: four
        // frames make exactly 1.0.
        gGame->frameSeconds = 0.25f;
        gDisablePause = false;
        gMenuController->exitMenuSystem();
        gTimeFactor->setCheatTimeFactor(1.0f);
        gGame->resetMessages();
        videoDeltaT = 1.0f / 30.0f;
    }
    void TearDown() override
    {
        // The hero is taken out again so that code run after this fixture does not find it in the
        // global list.
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        gMenuController->exitMenuSystem();
        gTimeFactor->setCheatTimeFactor(1.0f);
        gGame->levelName[0] = 0;
        gGame->letterboxMode = 0;
    }
};

TEST_F(GameControls, TheDefaultTableAndItsLookups)
{
    // The expected control index, and the axis and button it maps to for player 0; -1 stands for
    // no such control or no mapping.
    struct Case { const char* tag; int control; int axis; int button; };
    const Case cases[] = {
        { "OkButtonName", 28, -1, 28 },
        { "@@OkButtonName@@", 28, -1, 28 },
        { "okbuttonNAME", 28, -1, 28 },
        { "TurnAxisName", 16, 8, -1 },
        { "AimHAxisName", 21, 11, -1 },
        { "FireWeaponButtonName", 0, -1, 1 },
        { "StrafeButtonName", 3, -1, -1 },   // no default mapping
        { "EvadeLeftButtonName", 41, -1, 6 },
        { "@@NoSuchTag@@", -1, -1, -1 },
        { "", -1, -1, -1 },
    };
    // A tag is found with or without its @@ marks and in any letter case. An unknown or empty tag
    // gives -1 from each lookup instead of failing, and so does player 4, who does not exist. None
    // of these tags has a key by default.
    for (const Case& c : cases) {
        EXPECT_EQ(c.control, gGame->findLogicalControlByTag(c.tag)) << c.tag;
        EXPECT_EQ(c.axis, gGame->getAxisMappingForLogicalControl(c.tag, 0)) << c.tag;
        EXPECT_EQ(c.button, gGame->getButtonMappingForLogicalControl(c.tag, 0)) << c.tag;
        EXPECT_EQ(-1, gGame->getKeyMappingForLogicalControl(c.tag, 0)) << c.tag;
        EXPECT_EQ(-1, gGame->getButtonMappingForLogicalControl(c.tag, 4)) << c.tag;
    }
    // The indices run from 0 to 41, so EvadeLeftButtonName above, at 41, is the last control.
    EXPECT_EQ(42, gGame->getLogicalControlCount());
    EXPECT_STREQ("Axis Aim P", gGame->getLogicalControlDisplayName(eControlCameraAimModeP));
    EXPECT_EQ(nullptr, gGame->getLogicalControlParserTag(eControlWiiMoteAccel));
    // Player 3 is the last valid one; reading its table shows that the defaults do not stop at
    // player 0.
    const SControlInstance& in = *(SControlInstance*)gGame->getControlInstance(3);
    ASSERT_EQ(42, in.mappings.n());
    EXPECT_EQ(0, in.mappings[eControlCameraAimModeP].invert);
    EXPECT_EQ(1, in.mappings[eControlCameraAimModeH].invert);
    EXPECT_EQ(15, in.mappings[eControlWiiMoteAccelX].index);
}

TEST_F(GameControls, PlayersOutsideZeroToThreeHaveNoController)
{
    // The setter ignores player 4, so the port reads -1 both before and after the call, and
    // nothing is written past the table.
    EXPECT_EQ(-1, gGame->getPlayerPhysicalControllerPort(4));
    gGame->setPlayerPhysicalControllerPort(4, 2);
    EXPECT_EQ(-1, gGame->getPlayerPhysicalControllerPort(4));
    EXPECT_EQ(nullptr, gGame->getPlayerPhysicalController(4));
    EXPECT_EQ(nullptr, gGame->getPlayerPhysicalController(-1));
    // The port is an index into gController and is not limited to the four player numbers: player
    // 2 may sit on port 5.
    gGame->setPlayerPhysicalControllerPort(2, 5);
    EXPECT_EQ(&gController[5], gGame->getPlayerPhysicalController(2));
    // Port -1 means no controller. The lookup must turn it into null and not into an address
    // before the array.
    gGame->setPlayerPhysicalControllerPort(2, -1);
    EXPECT_EQ(nullptr, gGame->getPlayerPhysicalController(2));
    EXPECT_EQ(nullptr, gGame->getControlInstance(4));
}

TEST_F(GameControls, ThePointerShowsOnlyWhileBothMarksAreSeen)
{
    SController& c = gController[0];
    // 1.7 lies outside the pointer's range and comes out as 1.0 below, while -0.25 lies inside and
    // passes through unchanged.
    c.axes[8] = 1.7f;     // turn, the pointer's x
    c.axes[9] = -0.25f;   // camera pitch, its y
    struct Case { s32 valid; bool shown; };
    // Only the value 2 shows the pointer; 1 is as good as none. Starting with 2 means that the
    // next case has to hide a pointer already shown.
    for (const Case& k : { Case{ 2, true }, Case{ 1, false }, Case{ 0, false } }) {
        c.pointerValid = k.valid;
        gGame->processPointer();
        EXPECT_EQ(k.shown, gOverlay->isPointerShown()) << k.valid;
    }
    c.pointerValid = 2;
    gGame->processPointer();
    EXPECT_FLOAT_EQ(1.0f, gOverlay->getPointerX());
    EXPECT_FLOAT_EQ(-0.25f, gOverlay->getPointerY());
    // The overlay is global and the fixture does not reset it, so the pointer is hidden again
    // here.
    gOverlay->showPointer(false);
}

TEST_F(GameControls, MenusTakeThePlayersPressesAndHeldButtonsStayUnlessToldOtherwise)
{
    SController& c = gController[0];
    // The same button is both newly pressed and held, so that the two states can be told apart
    // afterwards.
    c.pressed[0] = 1;
    c.buttons[0] = 1;
    gMenuController->activateMenuSystem();
    gGame->processPlayerControls();
    EXPECT_EQ(0, c.pressed[0]);
    EXPECT_EQ(1, c.buttons[0]);
    // With false the held state is cleared as well, which processPlayerControls left alone above.
    gGame->debounceControls(false);
    EXPECT_EQ(0, c.buttons[0]);
}

// ---- Messages ----------------------------------------------------------------------

TEST_F(GameControls, MessageSlotsAndTheirAutomaticTime)
{
    // A duration of -1 asks for a time worked out from the text: forty characters give 3 seconds.
    // The null font falls back to gMediumFont.
    std::string forty(40, 'x');
    gGame->displayMessage(forty.c_str(), -1.0f, 2, -1, -1, eTextAlignX_Left, false, 0xFF00FF00, nullptr, 1.0f);
    EXPECT_FLOAT_EQ(3.0f, gGame->getMessage(2).timeLeft);
    EXPECT_EQ(gMediumFont, gGame->getMessage(2).font);
    EXPECT_TRUE(gGame->isMessageDisplayed());

    // Slot 7 lies past the table. The message is reported but not lost: it goes to slot 0 with its
    // own position.
    std::string scripted = captureReport([] {
        gGame->displayMessage("redirected", 5.0f, 7, 10, 20, eTextAlignX_Right, true, 0xFFFFFFFF, nullptr, 2.0f);
    });
    EXPECT_NE(std::string::npos, scripted.find("invalid slot"));
    EXPECT_STREQ("redirected", gGame->getMessage(0).text);
    EXPECT_EQ(20.0f, gGame->getMessage(0).y);

    // A negative slot is refused, not written before the table.
    SMessageSlot before = gGame->getMessage(0);
    captureReport([] { gGame->displayMessage("nowhere", 5.0f, -1, 0, 0, eTextAlignX_Left, false, 0, nullptr, 1.0f); });
    // Slot 0 is the one to compare, because that is where a slot number that is too high ends up.
    // A negative one must not be redirected there.
    EXPECT_EQ(0, memcmp(&before, &gGame->getMessage(0), sizeof before));

    // The text is cut to 255 characters and still ends in a zero, so strlen stays within the slot.
    std::string long300(300, 'y');
    gGame->displayMessage(long300.c_str(), 1.0f, 5, 0, 0, eTextAlignX_Left, false, 0, nullptr, 1.0f);
    EXPECT_EQ(255u, strlen(gGame->getMessage(5).text));

    // An empty text switches the slot off: slot 2 had 3 seconds left, and the 1 second asked for
    // here is not given.
    gGame->displayMessage("", 1.0f, 2, 0, 0, eTextAlignX_Left, false, 0, nullptr, 1.0f);
    EXPECT_EQ(0.0f, gGame->getMessage(2).timeLeft);

    // Two steps of 0.75 take 1.5 seconds off. Slot 0 goes from 5.0 to 3.5; slot 5 goes from 1.0 to
    // 0.25 and then stops at 0 instead of turning negative.
    videoDeltaT = 0.75f;
    gGame->processMessages();
    gGame->processMessages();
    EXPECT_EQ(3.5f, gGame->getMessage(0).timeLeft);
    EXPECT_EQ(0.0f, gGame->getMessage(5).timeLeft);
}

// Player 0's controller gone for 20 frames brings the message to slot 0,
// shown again each frame while it stays away; a controller back, or none
// to begin with, starts the count again or counts as gone.
TEST_F(GameControls, AControllerGoneForTwentyFramesIsToldInTheMiddleOfTheScreen)
{
    gGame->resetMessages();
    // The count starts at its end, so a missing controller would be told at once. With the remote
    // present, the call sets it back to 20 and shows nothing.
    gContDiscMessageDisplayFrameDelay = 0;
    gGame->checkControllerDisconnected();
    EXPECT_EQ(20, gContDiscMessageDisplayFrameDelay);
    EXPECT_EQ(0.0f, gGame->getMessage(0).timeLeft);

    // Two ways to be gone: a port whose controller has type none, and a player without a port even
    // though gController[0] still holds a remote.
    struct { int port; int type; } gone[] = { { 0, eControllerNone }, { -1, eControllerRemote } };
    for (const auto& g : gone) {
        gController[0].type = g.type;
        gGame->setPlayerPhysicalControllerPort(0, g.port);
        gGame->resetMessages();
        gContDiscMessageDisplayFrameDelay = 20;
        // Twenty calls use up the count from 20 to 0 without a message; the twenty-first, after
        // the loop, is the first to show it.
        for (int frame = 0; frame < 20; frame++)
            gGame->checkControllerDisconnected();
        EXPECT_EQ(0.0f, gGame->getMessage(0).timeLeft) << g.port;
        gGame->checkControllerDisconnected();
        const SMessageSlot& m = gGame->getMessage(0);
        // Half a second outlasts a frame, so the message stays up while it is renewed and runs out
        // soon after the renewing stops.
        EXPECT_EQ(0.5f, m.timeLeft) << g.port;
        EXPECT_EQ(320.0f, m.x);
        EXPECT_EQ(240.0f, m.y);
        EXPECT_EQ(eTextAlignX_Center, m.align);
        EXPECT_TRUE(m.boxed);
        EXPECT_EQ(0xFFFFFFFFu, m.colour);
        EXPECT_FLOAT_EQ(0.7f, m.scale);
        EXPECT_NE(0u, strlen(m.text));
    }

    gController[0].type = eControllerRemote;
    gGame->setPlayerPhysicalControllerPort(0, 0);
    // A single call with the controller back restores the full count, so a later loss waits the
    // whole 20 frames again.
    gGame->checkControllerDisconnected();
    EXPECT_EQ(20, gContDiscMessageDisplayFrameDelay);
}

// A font that keeps what it draws.
class CRecordingFont : public ITextFont {
public:
    // Eight pixels a character times the scale, so that the expected positions can be worked out
    // by hand.
    float getTextWidth(const char* text) const override { return 8.0f * scale * (float)strlen(text); }
    int getNominalHeight() const override { return 16; }
    float getScale() const override { return scale; }
    void setScale(float s) override { scale = s; }
    EFontShadowType getShadowType() const override { return eFontShadowNone; }
    void setShadowType(EFontShadowType) override {}
    void drawText(int x, int y, u32 colour, u32, const char* text) const override
    {
        // The scale is stored with each text because renderMessages puts the font's own scale back
        // afterwards. drawText is const, which is why the list is mutable.
        drawn.push_back({ x, y, colour, scale, text });
    }
    struct SDrawn { int x, y; u32 colour; float scale; std::string text; };
    float scale = 1.0f;
    mutable std::vector<SDrawn> drawn;
};

// Put in place of gTextPolyDrawer, it keeps the polygons that would be drawn, here the box behind
// a boxed message.
class CPolyRecorder : public ITextPolyDrawer {
public:
    void drawPoly(const STextPoly& poly) override { polys.push_back(poly); }
    std::vector<STextPoly> polys;
};

TEST_F(GameControls, MessagesArePlacedOverTheSafeAreaAndFadeInTheirLastSecond)
{
    // The window size fixes the safe area that the expected positions below are worked out from.
    CMini3D::setWindow(0, 0, 640, 480);
    CRecordingFont font;
    CPolyRecorder polys;
    // The recorder is a local object, so the global pointer has to go back to the saved drawer
    // before the test ends.
    ITextPolyDrawer* savedDrawer = gTextPolyDrawer;
    gTextPolyDrawer = &polys;
    // Centred whatever the alignment, at 3/4 of the safe area's height.
    gGame->displayMessage("Hi", 0.5f, 0, -1, -1, eTextAlignX_Right, true, 0xFF102030, &font, 2.0f);
    gGame->renderMessages();
    ASSERT_EQ(1u, font.drawn.size());
    // The safe area is 608 by 403 in a 640 by 480 window: left is 16, and top is 77 / 2, rounded
    // down to 38.
    const int left = (640 - 608) / 2, top = (480 - 403) / 2;
    // "Hi" is 32 pixels wide at scale 2: centred on the safe area's middle.
    EXPECT_EQ(left + 608 / 2 - 16, font.drawn[0].x);
    EXPECT_EQ(2.0f, font.drawn[0].scale);
    EXPECT_EQ(1.0f, font.scale) << "the font's own scale comes back";
    // 0.5 of 255 is 127.5, cut to 0x7F. The fade changes the alpha byte and leaves the colour
    // 102030 as it was.
    EXPECT_EQ(0x7F102030u, font.drawn[0].colour) << "half a second left: half opacity";
    ASSERT_EQ(1u, polys.polys.size());
    EXPECT_EQ(0x88u << 24, polys.polys[0].colour) << "black, the text's alpha, at most 0x88";

    // Emptied so that the count of 1 below covers the second message alone.
    font.drawn.clear();
    // A given position is scaled from 640 by 480 to the safe area: x 320 becomes 304 and y 240
    // becomes 201, each then moved by the area's corner. With 4 seconds left there is no fade.
    gGame->displayMessage("Hi", 4.0f, 0, 320, 240, eTextAlignX_Left, false, 0xFFFFFFFF, &font, 1.0f);
    gGame->renderMessages();
    ASSERT_EQ(1u, font.drawn.size());
    EXPECT_EQ(left + 304, font.drawn[0].x);
    // The checks leave open where the text sits vertically on its position, within the font's
    // height of 16.
    EXPECT_GE(font.drawn[0].y, top + 201 - 16);
    EXPECT_LE(font.drawn[0].y, top + 201);
    gTextPolyDrawer = savedDrawer;
    gGame->resetMessages();
}

TEST_F(GameControls, FontsScaleToTheSmallerRatioOfTheScreen)
{
    struct Case { int width, height; float scale; };
    // The figures fit a base of 640 by 360. 1280x720 gives 2 both ways; 640x448 gives 1 and 1.24,
    // so the width decides; 640x288 gives 1 and 0.8, so the height does.
    const Case cases[] = { { 640, 480, 1.0f }, { 640, 448, 1.0f }, { 1280, 720, 2.0f }, { 640, 288, 0.8f } };
    int savedX = PIXX, savedY = PIXY;
    for (const Case& c : cases) {
        PIXX = c.width;
        PIXY = c.height;
        gGame->scaleFontsToScreenResolution();
        EXPECT_FLOAT_EQ(c.scale, gFontScale) << c.width << "x" << c.height;
    }
    PIXX = savedX;
    PIXY = savedY;
}

// ---- Pause, skip, menus and cheats ------------------------------------------------------

TEST_F(GameControls, PauseOpensTheMenuOnlyInALevelAndNotWhileDisabled)
{
    struct Case { const char* level; bool disabled; bool opens; };
    const Case cases[] = {
        { "", false, false },
        { "Room_Tree", true, false },
        { "Room_Tree", false, true },
    };
    for (const Case& c : cases) {
        // The menu is closed before each case, so that an open one can only come from this case's
        // press.
        gMenuController->exitMenuSystem();
        strcpy(gGame->levelName, c.level);
        gDisablePause = c.disabled;
        gController[0].pressed[4] = 1;
        gGame->processKeys();
        EXPECT_EQ(c.opens, gMenuController->isMenuActive()) << c.level << c.disabled;
        // The press is used up even where pausing is refused, so it cannot open the menu later.
        EXPECT_EQ(0, gController[0].pressed[4]);
    }
    // Escape pauses too.
    gMenuController->exitMenuSystem();
    // The level name and the enabled pause carry over from the last case, which leaves the key as
    // the only difference.
    gKey.press(1);
    gGame->processKeys();
    EXPECT_TRUE(gMenuController->isMenuActive());
}

TEST_F(GameControls, PauseInACinematicSkipsItOnlyAfterASecond)
{
    strcpy(gGame->levelName, "Room_Tree");
    gGame->letterboxMode = 1;
    gGame->frameSeconds = 0.25f;
    std::vector<int> skippedAt;
    // The press is set again each frame because processKeys takes it. After frame 3 the time is
    // exactly 1.0, which is not yet enough; frame 4 brings it to 1.25.
    for (int frame = 0; frame < 6; frame++) {
        gController[0].pressed[4] = 1;
        gGame->processKeys();
        EXPECT_FALSE(gMenuController->isMenuActive()) << frame;
        // The letterbox going off is the sign of the skip. If it never does, the vector stays
        // empty and the final comparison fails.
        if (gGame->letterboxMode == 0) {
            skippedAt.push_back(frame);
            break;
        }
    }
    // 0.25 s frames: over 1 s on the fifth.
    EXPECT_EQ(std::vector<int>{ 4 }, skippedAt);
}

// The pause screen's RESUME closes the menus; the press that opened them is
// not a new pause.
TEST_F(GameControls, ResumingFromThePauseScreenGoesOnWithoutANewPause)
{
    gMenuController->setupMenus();
    strcpy(gGame->levelName, "Floor_2_Hall");
    const int pause[] = { eMenuPause };
    // The pause screen is the stack's one entry, so resuming leaves no other menu to fall back to.
    gMenuController->setStack(pause, 1);
    gMenuController->activateMenuSystem();
    gController[0].pressed[0] = 1;   // A on RESUME, the screen's first selection
    gController[0].pressed[4] = 1;
    EXPECT_TRUE(gGame->processGameMenu());
    EXPECT_EQ(0, gController[0].pressed[4]) << "the press that resumed is not a new pause";
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_TRUE(gGame->processGameMenu()) << "no menu: the loop goes on";
    gMenuController->kill();
}

// A level named on the command line is started by the first front end, the
// menus leaving the pause screen on the stack for it.
TEST_F(GameControls, TheCommandLineLevelStartsAtTheFirstFrontEnd)
{
    gMenuController->setupMenus();
    gMenuController->resetSession();
    gMenuController->setCommandLineLevel("Room_Tree.lvl");
    // Emptied so that the name found below must have been put there by the menus.
    gLevelToLoad[0] = 0;
    gMenuController->prepStartMenu();
    // No button is pressed in this test, so the answer to start a level comes from the command
    // line name alone.
    EXPECT_EQ(CMenuController::eAnswerStartLevel, processMenuInput(*gMenuController));
    EXPECT_STREQ("Room_Tree.lvl", gLevelToLoad);
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ(0, gMenuController->getTop());
    ASSERT_NE(nullptr, gMenuController->getActiveMenu());
    EXPECT_EQ(eMenuPause, gMenuController->getActiveMenu()->getType());
    // The next front end shows the main menu and chooses nothing by itself.
    gLevelToLoad[0] = 0;
    // The name is used once: the second front end leaves gLevelToLoad empty and waits for the
    // player.
    gMenuController->prepStartMenu();
    EXPECT_EQ(CMenuController::eAnswerNothing, processMenuInput(*gMenuController));
    EXPECT_EQ(eMenuMain, gMenuController->getActiveMenu()->getType());
    gMenuController->resetSession();
    gMenuController->kill();
}

TEST_F(GameControls, CheatKeysStepTheTimeFactorWithinItsBounds)
{
    gGame->setDeveloperSwitch(CGameBase::eSwitchCheatCodes, 1);
    // Only player 0's remote: nothing.
    gKey.press(0x48);
    // The switch is on and the key is down, yet with a single controller connected the factor
    // stays at 1.
    gGame->processCheatCodes(1.0f / 30);
    EXPECT_FLOAT_EQ(1.0f, gTimeFactor->getCheatTimeFactor());

    gController[1].type = eControllerRemote;   // a second controller
    // More presses than are needed, so the factor runs into its upper bound and has to stay at 4.
    for (int i = 0; i < 40; i++) {
        gKey.press(0x48);
        gGame->processCheatCodes(1.0f / 30);
    }
    EXPECT_FLOAT_EQ(4.0f, gTimeFactor->getCheatTimeFactor());
    // The current factor is also told to the player, with two decimals, in message slot 0.
    EXPECT_NE(nullptr, strstr(gGame->getMessage(0).text, "4.00"));
    // The same from the other side: fifty presses lead from 4 down to the lower bound and not
    // below 0.1, so time does not stop or run backwards.
    for (int i = 0; i < 50; i++) {
        gKey.press(0x50);
        gGame->processCheatCodes(1.0f / 30);
    }
    EXPECT_FLOAT_EQ(0.1f, gTimeFactor->getCheatTimeFactor());
    // This resets what the cheats changed but not the permission to use them, as the switch
    // checked last shows.
    gGame->resetCheats();
    EXPECT_FLOAT_EQ(1.0f, gTimeFactor->getCheatTimeFactor());
    EXPECT_EQ(1, gGame->getDeveloperSwitch(CGameBase::eSwitchCheatCodes));
}

TEST_F(GameControls, SlewMovesInTheViewsFrame)
{
    SController c;
    c.type = eControllerRemote;
    // The buttons go through player 0's mapping table, so the numbers in the cases hold for the
    // default controls.
    SControlInstance& in = *(SControlInstance*)gGame->getControlInstance(0);
    struct Case { int button; float heading; float x, y, z; };
    // Pi / 2 in radians, a quarter of a full circle.
    const float kHalfTurn = 1.5707964f;
    const Case cases[] = {
        { 7, 0.0f, 1, 0, 0 },          // right
        { 6, kHalfTurn, 0, 0, 1 },     // left, turned a quarter: along +z
        { 8, 0.0f, 0, 1, 0 },          // up
    };
    for (const Case& k : cases) {
        // Each case starts from an untouched copy, so the directions do not add up.
        SController r = c;
        r.buttons[k.button] = 1;
        // One frame of 1/30 second moves 1 unit, which makes the normal speed 30 units a second.
        CVector move = computeSlewMove(in, r, CEulerAngles(0.0f, k.heading, 0.0f), 1.0f / 30.0f);
        EXPECT_NEAR(k.x, move.x, 1e-5) << k.button;
        EXPECT_NEAR(k.y, move.y, 1e-5) << k.button;
        EXPECT_NEAR(k.z, move.z, 1e-5) << k.button;
    }
    SController fast = c;
    // Holding button 1 as well makes the move ten times as long: 10 units in the same frame.
    fast.buttons[7] = fast.buttons[1] = 1;
    EXPECT_NEAR(10.0f, computeSlewMove(in, fast, CEulerAngles(0, 0, 0), 1.0f / 30.0f).x, 1e-4);
}

TEST_F(GameControls, SlewFliesTheHeroOnlyWhileSwitchedOn)
{
    // With the view unturned, right is +x. The orientation is global, so it has to be set here.
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    // Slewing goes by the unscaled frame time: 1/30 second gives the 1 unit expected below.
    gGame->unscaledFrameTime = 1.0f / 30.0f;
    gController[0].buttons[7] = 1;
    gPlayerHero.warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    // The button is already held, so the switch alone decides whether the hero moves.
    gGame->setDeveloperSwitch(CGameBase::eSwitchSlew, 0);
    gGame->processSlewControls();
    EXPECT_EQ(CVector(0, 0, 0), gPlayerHero.getPos());
    gGame->setDeveloperSwitch(CGameBase::eSwitchSlew, 1);
    gGame->processSlewControls();
    EXPECT_NEAR(1.0f, gPlayerHero.getPos().x, 1e-5);
    // A press of the start button is taken and nothing moves that frame.
    gController[0].pressed[4] = 1;
    // Button 7 is still held, so without the start press the hero would go on to x = 2.
    gGame->processSlewControls();
    EXPECT_NEAR(1.0f, gPlayerHero.getPos().x, 1e-5);
    EXPECT_EQ(0, gController[0].pressed[4]);
    // The fixture does not reset developer switches; left on, this one would let later tests move
    // the hero.
    gGame->setDeveloperSwitch(CGameBase::eSwitchSlew, 0);
}

TEST_F(GameControls, TheMemoryReportsHeading)
{
    std::string stars(52, '*');
    for (bool detailed : { true, false }) {
        CCaptureOutStream out;
        gGame->getMemoryUsageReport(out, detailed);
        std::string expected = stars + "\n\n" + (detailed ? " Memory usage detail\n" : " Memory usage summary\n") + "\n" +
                               stars + "\n";
        // Found at 0 means that the heading comes first in the report; what follows it is not
        // checked.
        EXPECT_EQ(0u, out.text.find(expected)) << out.text;
    }
}

TEST_F(GameControls, TheDeveloperSwitchesAreRegisteredInOrder)
{
    // The switches are registered by this call, so it has to come before the lookups.
    gGame->initDebugInfo();
    struct Case { const char* category; const char* name; };
    const Case cases[] = {
        { "Rendering", "Limit FPS" }, { "Rendering", "Render diffuse maps" },
        { "Rendering", "Render post process fx" }, { "Profile", "Frame rate spike mode" },
        { "Profile", "Render performance meters" },
    };
    for (const Case& c : cases)
        EXPECT_NE(nullptr, gGVars->findMember(c.category, c.name)) << c.name;
    // Positions count from 0 within a category, so Profile has its own numbering apart from
    // Rendering.
    EXPECT_STREQ("Limit FPS", gGVars->getCategoryMemberName("Rendering", 0));
    EXPECT_STREQ("Render performance meters", gGVars->getCategoryMemberName("Profile", 1));
}

} // namespace
