// The menu controller over its real screens: the front end's stacks, the
// stack's limits, the music, the credits' markup, the actions of the
// buttons (profiles, volumes, the keyboard, level starts, the story, back),
// and the dynamic screens' input, pointer and cells.
#include <string.h>

#include <string>

#include "game/FloorGameplay.h"
#include "game/game.h"
#include "game/menu_actions.h"
#include "platform/controls.h"
#include "render/resources/font.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "support/game_state_support.h"
#include "support/input_support.h"
#include "support/material_support.h"
#include "support/sound_support.h"
#include "support/ui_fixture.h"
#include "ui/menu.h"

namespace {

// Fixture that drives the shared gMenuController through its real screens and reads the outcome
// from the stack, the widgets and the globals. SetUp builds the menus on a cleared game state with
// a remote in record 0 only; TearDown takes them down again before the base fixture goes. A test
// usually opens a stack with openStack, moves and presses with choose, which runs one pass of
// processMenuInput, and then compares stackTypes, a cell's text, message or gLevelToLoad. Because
// the controller and the globals are shared, a test must put back what it changes beyond what
// SetUp and TearDown reset.
class MenuController : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // The pictures have to be on the disc before setupMenus runs further down, since the
        // screens built there refer to them.
        addFrontEndPictures(disc);
        resetGameState();
        clearInput();
        // All records go back to their defaults first, and then only record 0 gets a type. The
        // tests therefore put their presses into record 0; a record without a controller is not
        // read.
        for (SController& c : gController)
            c = SController();
        gController[0].type = eControllerRemote;
        gQuitFlag = false;
        inTheGame = 0;
        gLevelToLoad[0] = 0;
        gMenuController->setupMenus();
        gMenuController->resetSession();
        gGame->resetMessages();
    }
    void TearDown() override
    {
        // The order is the reverse of the setup: leave the menus, kill the controller, clear its
        // session, then the globals. The base TearDown comes last because the menus were built on
        // what the base SetUp prepared.
        gMenuController->exitMenuSystem();
        gMenuController->kill();
        gMenuController->resetSession();
        resetGameState();
        gLevelToLoad[0] = 0;
        gQuitFlag = false;
        for (SController& c : gController)
            c = SController();
        UIDrawTest::TearDown();
    }

    // Replaces the whole stack and activates it. The ids run from the bottom to the top, so { 0,
    // 1, 3 } shows screen 3 and a pop leads back to screen 1.
    static void openStack(std::initializer_list<int> menus)
    {
        const std::vector<int> list(menus);
        gMenuController->setStack(list.data(), (int)list.size());
        gMenuController->activateMenuSystem();
    }
    // The cast is unchecked and the result may be null, so use this only while a dynamic screen is
    // on top. For the type alone, topType copes with no active menu by returning -99.
    static CDynamicMenu* top() { return static_cast<CDynamicMenu*>(gMenuController->getActiveMenu()); }
    static int topType() { return gMenuController->getActiveMenu() ? gMenuController->getActiveMenu()->getType() : -99; }
    // The index counts along the rows: on the delete screen, which has two columns, NEXT at row 4,
    // column 1 is cell 4 * 2 + 1 = 9. The widget must be an image button, as the cast does not
    // check it.
    static CImageButtonItem* cell(int index)
    {
        return static_cast<CImageButtonItem*>(top()->getTable()->cellAt(index));
    }
    // A on the button of the top screen's cell.
    static int choose(int row, int column)
    {
        // A acts on the selected cell, so the selection has to be moved before the press is set.
        // The result is the controller's answer, such as eAnswerStartLevel, or 0 when the press
        // was handled within the menus.
        top()->getTable()->setSelection(row, column);
        gController[0].pressed[kPadButtonA] = 1;
        return processMenuInput(*gMenuController);
    }
    // Lists the stack from the bottom up. getTop is the index of the last entry and not a count,
    // hence the <= in the loop. A null entry shows up as -99 and so fails a comparison instead of
    // crashing the test.
    static std::vector<int> stackTypes()
    {
        std::vector<int> out;
        for (int i = 0; i <= gMenuController->getTop(); i++)
            out.push_back(gMenuController->getStackEntry(i) ? gMenuController->getStackEntry(i)->getType() : -99);
        return out;
    }
    // Reads message slot 0 only. SetUp resets the messages, so an empty string means that nothing
    // has been posted there since the test began.
    static std::string message() { return gGame->getMessage(0).text; }
};

// prepStartMenu builds the stack from gMenuToQuit: the start screen, the main menu, and above them
// the screen the level was started from if it is another one. With 14 that gives { 0, 1, 14 },
// with 1 just { 0, 1 }.
TEST_F(MenuController, TheFrontEndStackFollowsWhereTheLevelWasStarted)
{
    const struct {
        int menuToQuit;
        std::vector<int> stack;
    } kCases[] = {
        { 0, { 0 } },   // the first front end
        { 14, { 0, 1, 14 } },
        { 3, { 0, 1, 3 } },
        { 5, { 0, 1, 5 } },
        { 1, { 0, 1 } },
        { 0, { 0, 1 } },
    };
    // The cases share one controller and their order matters. The value 0 comes twice: the first
    // call of the session gives the start screen alone, the last one, after other front ends,
    // gives { 0, 1 }.
    for (const auto& c : kCases) {
        gMenuToQuit = c.menuToQuit;
        gMenuController->prepStartMenu();
        EXPECT_EQ(c.stack, stackTypes()) << "gMenuToQuit " << c.menuToQuit;
    }
}

TEST_F(MenuController, APushOntoAFullStackReplacesItsLastEntry)
{
    // Twenty entries fill the stack, so the top index is 19. The last entry differs from the one
    // pushed next, which lets the type on top show that entry 19 was overwritten.
    std::vector<int> twenty(20, eMenuMain);
    twenty[19] = eMenuTraining1;
    gMenuController->setStack(twenty.data(), 20);
    gMenuController->push(eMenuRoutines);
    EXPECT_EQ(19, gMenuController->getTop());
    EXPECT_EQ(eMenuRoutines, topType());
    gMenuController->push(eMenuRoutines);
    EXPECT_EQ(19, gMenuController->getTop()) << "the screen on top is not pushed again";
    const int start[] = { eMenuStart };
    gMenuController->setStack(start, 1);
    gController[0].pressed[kPadButtonA] = 0;
    gMenuController->pop();
    EXPECT_EQ(0, gMenuController->getTop()) << "the stack keeps its bottom screen";
    EXPECT_EQ(eMenuStart, topType());
}

// Runs the controller against a sound engine with one looping cue, and counts the instances that
// play after each change of the menus' state.
TEST_F(MenuController, ActivatingTwiceStartsTheMusicOnce)
{
    CSoundRig rig(disc);
    rig.addSilentSampleFile("menu_music", 32000, true);
    SSoundDefinitionSource d;
    d.channels = { { "Effects" }, { "Dialog" }, { "Music" } };
    SSoundCueSource music = cueOf(uiMusicName, { sampleLeaf("menu_music", 0, true) });
    // The channel is an index into d.channels above, where 2 is "Music".
    music.channel = 2;
    // Up to four instances may play at once, so a second start would show as a count of 2. With a
    // limit of one, the limit itself could hide it.
    music.maxInstances = 4;
    d.cues = { music };
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(d)));
    // cache comes after the engine has started with the definition, because the cue it fetches for
    // the controller's music is found there.
    gMenuController->cache();
    ASSERT_TRUE(gMenuController->music);
    // An instance can be active without playing, so the live handles are filtered by isPlaying
    // before they are counted.
    auto playing = [&] {
        u32 handles[CSoundEngine::kMaxInstances];
        const int live = gSound->getActiveInstances(handles, CSoundEngine::kMaxInstances);
        int n = 0;
        for (int i = 0; i < live; i++)
            if (HSoundInstance(handles[i]).isPlaying())
                n++;
        return n;
    };
    gMenuController->prepStartMenu();
    gMenuController->activateMenuSystem();
    gMenuController->activateMenuSystem();
    // The engine is stepped for a frame before each count, so that the starts and stops requested
    // above have taken effect.
    rig.frame();
    EXPECT_EQ(1, playing());
    gMenuController->exitMenuSystem();
    EXPECT_FALSE(gMenuController->isMenuActive());
    // A second exit with the menus already inactive must be harmless.
    gMenuController->exitMenuSystem();
    // The same controller and the same cue are used again, but with the pause screen as the stack.
    // Activating it must leave the count at 0.
    const int pause[] = { eMenuPause };
    gMenuController->setStack(pause, 1);
    rig.frame();
    EXPECT_EQ(0, playing()) << "the music stops with the menus";
    gMenuController->activateMenuSystem();
    rig.frame();
    EXPECT_EQ(0, playing()) << "no music over the pause screen";
    gMenuController->exitMenuSystem();
    // The rig is a local and ends before TearDown runs, so the controller's handle is released
    // here, while the engine it came from is still up.
    gMenuController->music.release();
}

// creditLineText returns the text behind a two-character marker and writes the line's colour
// through its second argument. "/b" gives yellow, another letter after the slash gives grey like
// an unmarked line. A lone "/" must give an empty text and not step over the string's end.
TEST_F(MenuController, CreditLinesLoseTheirMarker)
{
    const struct {
        const char* line;
        const char* text;
        u32 colour;
    } kCases[] = {
        { "/b", "", 0xFFFFFF00u },
        { "/bThanks", "Thanks", 0xFFFFFF00u },
        { "/xNames", "Names", 0xFF808080u },
        { "Plain", "Plain", 0xFF808080u },
        { "/", "", 0xFF808080u },
        { "", "", 0xFF808080u },
    };
    for (const auto& c : kCases) {
        // Zero is none of the expected colours, so a call that leaves the colour unwritten fails.
        u32 colour = 0;
        EXPECT_STREQ(c.text, creditLineText(c.line, &colour)) << c.line;
        EXPECT_EQ(c.colour, colour) << c.line;
    }
}

// Draws one frame of credits and looks at the order of the drawn lists. The returned position is
// the one below the last line: two lines from 100 give 100 + 2 * pitch.
TEST_F(MenuController, TheCreditsDrawTheirBackgroundBeforeTheirLines)
{
    // The fixture's font stands in for the title font. It is put back before the first ASSERT
    // below, since a failing ASSERT leaves the test at once and would otherwise leave the global
    // changed.
    ITextFont* saved = gTitleFont;
    gTitleFont = font;
    // The lines are writable arrays because drawCreditsFrame takes an array of char pointers, to
    // which string literals do not convert.
    char first[] = "/bAa", second[] = "A";
    char* lines[] = { first, second };
    // Throws away what was drawn so far, so that the lists taken later hold only the credits
    // frame.
    takeDrawn();
    const int pitch = font->getCharHeight("X");
    EXPECT_EQ(100 + 2 * pitch, gMenuController->drawCreditsFrame(lines, 2, 100));
    const std::vector<SDrawnList> lists = takeDrawn();
    gTitleFont = saved;
    int background = -1, yellow = -1, grey = -1;
    // The index of a list is its place in the drawing order, and the first list of each kind is
    // kept. Black alone does not mark the background: the list must also span at least 640 units
    // in width.
    for (int i = 0; i < (int)lists.size(); i++)
        for (const SD3DTLVertex& v : lists[i].v) {
            if (v.color == 0xFF000000u && lists[i].maxX() - lists[i].minX() >= 640.0f && background < 0)
                background = i;
            if (v.color == 0xFFFFFF00u && yellow < 0)
                yellow = i;
            if (v.color == 0xFF808080u && grey < 0)
                grey = i;
        }
    // A kind that was not found stays at -1. These three checks have to come before the
    // comparisons, as a missing background would pass -1 < yellow.
    ASSERT_GE(background, 0) << "the screen is filled";
    ASSERT_GE(yellow, 0) << "the highlighted line";
    ASSERT_GE(grey, 0) << "the plain line";
    EXPECT_LT(background, yellow) << "the lines go over the background";
    EXPECT_LT(background, grey);
}

// ---- Actions ---------------------------------------------------------------------------

TEST_F(MenuController, TheQuitFlagWinsWithoutAskingTheScreen)
{
    openStack({ eMenuStart });
    // A level name is set beforehand so that its clearing can be seen. The press of A serves the
    // same end: a screen that had handled input would have consumed it.
    strcpy(gLevelToLoad, "Room_Tree.lvl");
    gQuitFlag = true;
    gController[0].pressed[kPadButtonA] = 1;
    EXPECT_EQ(CMenuController::eAnswerQuit, processMenuInput(*gMenuController));
    EXPECT_STREQ("", gLevelToLoad);
    EXPECT_EQ(1, gController[0].pressed[kPadButtonA]) << "the screen was not asked";
}

// The arrows change the shown number by 5 and keep it in the range 0 to 100. 50 goes down to 45,
// 95 up to 100, and 0 and 100 stay at their ends. Text that is no number counts as 0, so "abc"
// goes up to 5.
TEST_F(MenuController, VolumesStayWithinZeroAndAHundred)
{
    // The volume is also kept in the current profile, so one has to exist before the arrows are
    // used.
    ASSERT_GE(gGame->addProfile("ANNA"), 0);
    const struct {
        int screen;
        const char* shown;
        int row;   // 0 up, 5 down
        const char* after;
        int channel;
    } kCases[] = {
        { eMenuMusicVolume, "0", 5, "0", 2 },
        { eMenuMusicVolume, "100", 0, "100", 2 },
        { eMenuMusicVolume, "50", 5, "45", 2 },
        { eMenuEffectsVolume, "abc", 0, "5", 0 },
        { eMenuEffectsVolume, "95", 0, "100", 0 },
    };
    for (const auto& c : kCases) {
        openStack({ eMenuStart, eMenuMain, c.screen });
        // The label is the source of the value: the arrow reads the text, steps it and writes it
        // back. Setting the text is therefore enough to start a case at any volume.
        cell(13)->setButtonText(c.shown);
        EXPECT_EQ(0, choose(c.row, 1));
        EXPECT_STREQ(c.after, cell(13)->getButtonText()) << c.shown;
        // The engine works with fractions of 1, so a shown 45 must arrive as 0.45. Channel 2
        // belongs to the music screen and channel 0 to the effects screen.
        EXPECT_FLOAT_EQ(atoi(c.after) / 100.0f, gSound->getChannelVolume(c.channel)) << c.shown;
        const int kept = c.channel == 2 ? gGame->getCurrentProfileMusicVol() : gGame->getCurrentProfileSFXVol();
        EXPECT_EQ(atoi(c.after), kept) << c.shown;
        gMenuController->exitMenuSystem();
    }
    // The engine's channel volumes are not reset by TearDown's own lines, so both go back to full
    // here.
    gSound->setChannelVolume(0, 1.0f);
    gSound->setChannelVolume(2, 1.0f);
}

// Types on the create screen's keys. A space is taken only after another character, backspace on
// an empty name does nothing, and the name holds 19 characters at most.
TEST_F(MenuController, TheKeyboardTypesNineteenCharactersAndSpacesOnlyAfterOne)
{
    openStack({ eMenuStart, eMenuCreateProfile });
    CImageButtonItem* name = cell(99);
    choose(3, 5);   // space
    EXPECT_STREQ("", name->getButtonText()) << "a space into an empty name is ignored";
    choose(2, 9);   // backspace
    EXPECT_STREQ("", name->getButtonText());
    choose(1, 2);   // A
    choose(3, 1);
    choose(2, 1);   // the shift key types "_"
    EXPECT_STREQ("A _", name->getButtonText());
    choose(2, 10);  // backspace, from its second cell
    EXPECT_STREQ("A ", name->getButtonText());
    // The name already holds "A" and a space, so 17 more letters bring it to 19 exactly. No
    // message may appear yet; the next key is the one that is refused.
    for (int i = 0; i < 17; i++)
        choose(0, 1);   // Q
    EXPECT_EQ(19u, strlen(name->getButtonText()));
    EXPECT_EQ("", message());
    choose(0, 2);
    EXPECT_EQ(19u, strlen(name->getButtonText())) << "the 20th character is refused";
    // The tests look for the key of a string and not for a finished sentence, because an unknown
    // tag is shown with its key inside the text.
    EXPECT_NE(std::string::npos, message().find("MNU_TXT_MAX_PROFILE_NAME_LENGTH_WARNING"));
    // NEXT stores the name and leaves the main menu in the create screen's place, directly above
    // the start screen.
    choose(4, 3);   // NEXT
    EXPECT_EQ(1, gGame->getProfileCount());
    EXPECT_STREQ("A QQQQQQQQQQQQQQQQQ", gGame->getProfiles(0).name) << "the saved name keeps its end";
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuMain }), stackTypes());
}

// START chooses among the screens by what it finds: without a profile the create screen, with one
// that has not been selected yet the profile screen.
TEST_F(MenuController, StartLeadsToProfilesOrTheirCreationUntilOneIsChosen)
{
    openStack({ eMenuStart });
    choose(0, 0);
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuCreateProfile }), stackTypes()) << "no profile yet";
    gController[0].pressed[kPadButtonB] = 1;
    processMenuInput(*gMenuController);
    EXPECT_EQ((std::vector<int>{ eMenuStart }), stackTypes()) << "back from the create screen pops";
    // The profile now exists, but gProfileselected has not been set by choosing it, so START still
    // does not go to the main menu.
    ASSERT_GE(gGame->addProfile("BEN"), 0);
    choose(0, 0);
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuProfile }), stackTypes());
    // Select: the name shown, then NEXT.
    choose(0, 1);
    EXPECT_EQ(eMenuSelectProfile, topType());
    EXPECT_STREQ("BEN", cell(11)->getButtonText());
    // Choosing drops both the profile and the select screen: the main menu ends up directly above
    // the start screen, so that back does not return to them.
    choose(4, 1);
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuMain }), stackTypes());
    EXPECT_TRUE(gProfileselected);
}

// A current profile of -1 means none, and the select and delete screens then show the first name
// in the table. With index 1 both must show "BEN".
TEST_F(MenuController, TheProfileScreensOpenOnTheCurrentProfileElseTheFirst)
{
    // Profiles read from the save: none is current yet.
    for (const char* n : { "ANNA", "BEN" })
        ASSERT_GE(gGame->addProfile(n), 0);
    const struct {
        int current;
        int button;   // the profile screen's row: 0 select, 4 delete
        const char* shown;
    } kCases[] = {
        { -1, 0, "ANNA" }, { -1, 4, "ANNA" }, { 1, 0, "BEN" }, { 1, 4, "BEN" },
    };
    for (const auto& c : kCases) {
        gGame->currentProfile = c.current;
        // The menus are left before each new stack, so that every case enters the profile screen
        // afresh.
        gMenuController->exitMenuSystem();
        openStack({ eMenuStart, eMenuProfile });
        choose(c.button, 1);
        ASSERT_EQ(c.button == 0 ? eMenuSelectProfile : eMenuDeleteProfile, topType());
        EXPECT_STREQ(c.shown, cell(11)->getButtonText()) << "current " << c.current << ", row " << c.button;
    }
    // With one profile and none current, NEXT on the select screen chooses it
    // at once.
    ASSERT_EQ(0, gGame->deleteProfile("BEN"));
    // Set again after the deletion, so that the case starts without a current profile whatever
    // deleteProfile does to the index.
    gGame->currentProfile = -1;
    gMenuController->exitMenuSystem();
    openStack({ eMenuStart, eMenuProfile });
    choose(0, 1);
    choose(4, 1);
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuMain }), stackTypes());
    EXPECT_STREQ("ANNA", gGame->getSelectedProfileName());
}

// Walks through the question on the delete screen. While it is open, NEXT is hidden and the tabs
// cannot be selected; a deletion needs a deliberate move to yes.
TEST_F(MenuController, DeletingAsksFirstAndNoIsTheDefault)
{
    for (const char* n : { "ANNA", "BEN", "CLEO" })
        ASSERT_GE(gGame->addProfile(n), 0);
    gProfileselected = true;
    openStack({ eMenuStart, eMenuProfile });
    choose(4, 1);   // delete profile: CLEO, the current one, shown
    ASSERT_EQ(eMenuDeleteProfile, topType());
    // The steps run on one screen and each starts from the state the last one left, so they cannot
    // be reordered. Opening the question selects no, which is why a second A right after NEXT
    // deletes nothing. After yes the selection is back on NEXT, so that the last A asks about
    // "BEN".
    const struct {
        const char* what;
        int row, column;     // the cell chosen with A; -1 B, -2 A on the chosen cell
        int profiles;        // then
        bool asking;         // the question open then
        const char* shown;   // cell 11 then
    } kSteps[] = {
        { "NEXT asks", 4, 1, 3, true, "CLEO" },
        { "a second A answers no", -2, -2, 3, false, "CLEO" },
        { "NEXT asks again", 4, 1, 3, true, "CLEO" },
        { "B answers no", -1, -1, 3, false, "CLEO" },
        { "NEXT asks again", 4, 1, 3, true, "CLEO" },
        { "the hidden arrows do nothing", 0, 1, 3, true, "CLEO" },
        { "yes deletes", 7, 0, 2, false, "BEN" },
        { "A on NEXT asks about the next", -2, -2, 2, true, "BEN" },
    };
    // The default selection is checked only on the step that opens the question. The step with the
    // hidden arrows moves the selection itself while the question stays open, so there the check
    // would fail.
    bool wasAsking = false;
    for (const auto& step : kSteps) {
        if (step.row == -1) {
            gController[0].pressed[kPadButtonB] = 1;
            processMenuInput(*gMenuController);
        } else if (step.row == -2) {
            // A on whatever is chosen.
            gController[0].pressed[kPadButtonA] = 1;
            processMenuInput(*gMenuController);
        } else {
            choose(step.row, step.column);
        }
        EXPECT_EQ(eMenuDeleteProfile, topType()) << step.what;
        EXPECT_EQ(step.profiles, gGame->getProfileCount()) << step.what;
        EXPECT_EQ(step.asking, cell(kDeleteYesCell)->visible && cell(kDeleteNoCell)->IsSelectable()) << step.what;
        EXPECT_EQ(!step.asking, cell(9)->visible) << step.what << ": NEXT (cell 9) shown when not asking";
        EXPECT_EQ(!step.asking, cell(0)->IsSelectable()) << step.what << ": the tabs wait for the answer";
        EXPECT_STREQ(step.shown, cell(11)->getButtonText()) << step.what;
        if (step.asking && !wasAsking) {
            EXPECT_EQ(top()->getTable()->itemAt(7, 1), top()->getTable()->getSelectedItem()) << step.what << ": no first";
        }
        wasAsking = step.asking;
        if (step.asking) {
            // Only the key is searched for, since the caption carries other text around it.
            EXPECT_NE(std::string::npos, std::string(cell(kDeleteQuestionCell)->getButtonText()).find("MNU_TXT_DELETE_PROFILE_QUESTION"))
                << step.what;
        }
    }
}

TEST_F(MenuController, DeletingTheLastProfileSaysSoThenOpensTheCreateScreenEmptied)
{
    ASSERT_GE(gGame->addProfile("ANNA"), 0);
    gProfileselected = true;
    // The delete screen is put on the stack directly and not reached by the profile screen's
    // button, so the name to delete is written into its label by hand.
    openStack({ eMenuStart, eMenuProfile, eMenuDeleteProfile });
    cell(11)->setButtonText("ANNA");
    CDynamicMenu* create = static_cast<CDynamicMenu*>(gMenuController->getScreen(eMenuCreateProfile));
    // Leaves an old name in the create screen while it is not showing. Without it, the check for
    // an empty name below would pass even if nothing had emptied the field.
    static_cast<CImageButtonItem*>(create->getTable()->cellAt(99))->setButtonText("OLD");
    choose(4, 1);   // NEXT asks
    EXPECT_EQ(1, gGame->getProfileCount());
    EXPECT_NE(std::string::npos,
              std::string(cell(kDeleteQuestionCell)->getButtonText()).find("MNU_TXT_DELETE_LAST_PROFILE_QUESTION"));
    choose(7, 0);   // yes
    EXPECT_EQ(0, gGame->getProfileCount());
    // The profile and delete screens have nothing left to offer, so both are gone from the stack
    // and the create screen lies directly above the start screen.
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuCreateProfile }), stackTypes());
    EXPECT_STREQ("", cell(99)->getButtonText());
    EXPECT_FALSE(gProfileselected);
    gMenuController->exitMenuSystem();
    openStack({ eMenuStart });
    choose(0, 0);
    EXPECT_EQ(eMenuCreateProfile, topType()) << "START opens the create screen again";
}

// The arrows look up the shown name in the profile table and step to its neighbour. An empty label
// goes to the first name on up and to the last on down. The ends do not wrap, and a name that is
// not in the table stays as it is.
TEST_F(MenuController, ProfileNamesScrollThroughTheTable)
{
    for (const char* n : { "ANNA", "BEN", "CLEO" })
        ASSERT_GE(gGame->addProfile(n), 0);
    openStack({ eMenuStart, eMenuProfile, eMenuSelectProfile });
    const struct {
        const char* shown;
        int row;   // 0 up (35), 3 down (36)
        const char* after;
    } kCases[] = {
        { "", 0, "ANNA" }, { "", 3, "CLEO" }, { "BEN", 0, "ANNA" }, { "BEN", 3, "CLEO" },
        { "ANNA", 0, "ANNA" }, { "CLEO", 3, "CLEO" }, { "NOBODY", 3, "NOBODY" },
    };
    for (const auto& c : kCases) {
        cell(11)->setButtonText(c.shown);
        choose(c.row, 1);
        EXPECT_STREQ(c.after, cell(11)->getButtonText()) << c.shown << " row " << c.row;
    }
}

// Without a profile OPTIONS stays on the main menu and posts a message. With one, the option
// screens fill their widgets from the profile's settings.
TEST_F(MenuController, OptionTabsNeedAProfileAndShowItsSettings)
{
    openStack({ eMenuStart, eMenuMain });
    choose(2, 1);   // OPTIONS: the music tab
    EXPECT_EQ(eMenuMain, topType());
    EXPECT_NE(std::string::npos, message().find("MNU_TXT_CREATE_PROFILE_FIRST"));
    ASSERT_GE(gGame->addProfile("ANNA"), 0);
    // Both settings are given chosen values before the screen opens, so that the captions below
    // must come from the profile.
    gGame->setCurrentProfileMusicVol(35);
    gGame->setCurrentProfileWiiRemote(false);
    choose(2, 1);
    EXPECT_EQ(eMenuMusicVolume, topType());
    EXPECT_STREQ("35", cell(13)->getButtonText());
    choose(4, 0);   // the controllers tab
    EXPECT_EQ(eMenuControllers, topType());
    const std::string remote = cell(1)->getButtonText();
    EXPECT_NE(std::string::npos, remote.find("'OFF'")) << remote;
    // The switch changes the profile's setting and its own caption together, so both are checked.
    choose(0, 1);   // the remote's switch
    EXPECT_NE(std::string::npos, std::string(cell(1)->getButtonText()).find("'ON'"));
    EXPECT_EQ(1, gGame->getCurrentProfileWiiRemote());
    gController[0].pressed[kPadButtonB] = 1;
    // One press of B leads to the main menu although two option screens were opened: moving
    // between the tabs does not pile them up.
    processMenuInput(*gMenuController);
    EXPECT_EQ((std::vector<int>{ eMenuStart, eMenuMain }), stackTypes()) << "back from an option screen";
}

// A level button leaves three things behind: the file name in gLevelToLoad, the screen it was on
// in gMenuToQuit, and a stack holding only the pause screen, with the menus inactive.
// prepStartMenu later turns a gMenuToQuit of 3 into { 0, 1, 3 }, which brings the player back to
// the same page.
TEST_F(MenuController, LevelStartsLeaveThePauseScreenAndTheLevelToLoad)
{
    const struct {
        std::vector<int> stack;
        int row, column;
        const char* level;
        int menuToQuit;
    } kCases[] = {
        { { 0, 1, 3 }, 2, 4, "Room_Tree.lvl", 3 },
        { { 0, 1, 4 }, 1, 3, "Room_Child.lvl", 4 },
        { { 0, 1, 14 }, 1, 5, "Routine_Heart_Disease.lvl", 14 },
    };
    for (const auto& c : kCases) {
        // Zero is none of the expected values, so the number found afterwards was written by the
        // button.
        gMenuToQuit = 0;
        gMenuController->setStack(c.stack.data(), (int)c.stack.size());
        gMenuController->activateMenuSystem();
        EXPECT_EQ(CMenuController::eAnswerStartLevel, choose(c.row, c.column)) << c.level;
        EXPECT_STREQ(c.level, gLevelToLoad);
        EXPECT_EQ(c.menuToQuit, gMenuToQuit) << c.level;
        EXPECT_EQ((std::vector<int>{ eMenuPause }), stackTypes()) << c.level;
        EXPECT_FALSE(gMenuController->isMenuActive());
    }
}

// The story picks its level from the floor kept in the profile: -1 leads to the entrance of floor
// 1, while 1 and 3 lead to the halls of those floors. The floor is also handed to gFloorGame, the
// -1 included.
TEST_F(MenuController, TheStoryStartsTheProfilesFloor)
{
    ASSERT_GE(gGame->addProfile("ANNA"), 0);
    const struct {
        int floor;
        const char* level;
    } kCases[] = { { -1, "Floor_1_Entrance.lvl" }, { 1, "Floor_1_Hall.lvl" }, { 3, "Floor_3_Hall.lvl" } };
    for (const auto& c : kCases) {
        // The profile data is changed in a local copy, so it has to be written back before the
        // story button can see the new floor.
        PlayerProfiles p = gGame->getCurrentProfileData();
        p.floor = c.floor;
        gGame->setCurrentProfileData(p);
        openStack({ eMenuStart, eMenuMain });
        EXPECT_EQ(CMenuController::eAnswerStartLevel, choose(0, 1)) << c.floor;
        EXPECT_STREQ(c.level, gLevelToLoad);
        EXPECT_EQ(eMenuMain, gMenuToQuit);
        EXPECT_EQ(c.floor, gFloorGame->floorNumber);
    }
}

// Turning a page replaces the screen on top instead of pushing another, so the top index is still
// 2 after going forward and back.
TEST_F(MenuController, PagesTurnWithTheArrowsAndPopStopsAtTheBottom)
{
    openStack({ eMenuStart, eMenuMain, eMenuTraining1 });
    choose(1, 6);   // the next-page arrow
    EXPECT_EQ(eMenuTraining2, topType());
    choose(2, 0);   // the previous-page arrow, from its second cell
    EXPECT_EQ(eMenuTraining1, topType());
    EXPECT_EQ(2, gMenuController->getTop());
}

// The widget of an action no screen carries: its id on the selected cell.
TEST_F(MenuController, IdsNoButtonCarriesStillAct)
{
    const struct {
        int id;
        std::vector<int> stack;
        int answer;
        const char* level;   // null: not looked at
        std::vector<int> after;
    } kCases[] = {
        { 82, { 0, 1 }, CMenuController::eAnswerStartLevel, "***.lvl", { 10 } },
        { 9, { 0 }, 0, nullptr, { 0 } },            // a pop at the bottom does nothing
        { 9, { 0, 1, 3 }, 0, nullptr, { 0, 1 } },
        { 118, { 0, 1 }, 0, nullptr, { 0, 1 } },
        { 2, { 10 }, CMenuController::eAnswerResume, nullptr, { 10 } },
    };
    for (const auto& c : kCases) {
        gMenuController->exitMenuSystem();
        gMenuController->setStack(c.stack.data(), (int)c.stack.size());
        gMenuController->activateMenuSystem();
        // The widget is kept by pointer because the action may change the top screen. Looking up
        // cell 0 again afterwards could put the saved id into a widget of another screen.
        CMenuItem* item = top()->getTable()->cellAt(0);
        ASSERT_NE(nullptr, item);
        // The widget belongs to a screen of the shared controller, so the borrowed id must be
        // taken off again before the next case.
        const int saved = item->actionId;
        item->actionId = c.id;
        EXPECT_EQ(c.answer, choose(0, 0)) << c.id;
        item->actionId = saved;
        if (c.level) {
            EXPECT_STREQ(c.level, gLevelToLoad) << c.id;
        }
        EXPECT_EQ(c.after, stackTypes()) << c.id;
        gMenuController->exitMenuSystem();
    }
}

// ---- The screens -----------------------------------------------------------------------

TEST_F(MenuController, BackIsIgnoredOnTheStartAndPauseScreensAndLosesToNothing)
{
    // With A and B both pressed, the main menu and the training page answer 8 for back, and the
    // pause screen answers 0. The start screen alone answers with the action id of its selected
    // item, which means that A was acted on. B's flag must be down after all four.
    const struct {
        int screen;
        int answer;
    } kCases[] = { { eMenuStart, 0 }, { eMenuPause, 0 }, { eMenuMain, 8 }, { eMenuTraining1, 8 } };
    for (const auto& c : kCases) {
        CDynamicMenu* menu = static_cast<CDynamicMenu*>(gMenuController->getScreen(c.screen));
        gController[0].pressed[kPadButtonA] = 1;
        gController[0].pressed[kPadButtonB] = 1;
        EXPECT_EQ(c.screen == eMenuStart ? menu->getTable()->getSelectedItem()->actionId : c.answer,
                  menu->processInput())
            << "screen " << c.screen << ": B wins over A, except where B is not read";
        EXPECT_EQ(0, gController[0].pressed[kPadButtonB]) << "B is taken wherever it is read";
        // When B has won, A may still be set, so it is cleared by hand and does not leak into the
        // checks that follow.
        gController[0].pressed[kPadButtonA] = 0;
    }
    // The smallest concrete CMenu: it supplies init alone, so processInput is the base class's
    // own. That one answers by the menu's type and by inTheGame, not by a table of widgets.
    class CPlainMenu : public CMenu {
    public:
        void init() override {}
    } plain;
    plain.type = eMenuPause;
    gController[0].pressed[kPadButtonB] = 1;
    EXPECT_EQ(2, plain.processInput()) << "a plain pause menu resumes on B";
    plain.type = eMenuMain;
    gController[0].pressed[kPadButtonA] = 1;
    EXPECT_EQ(0, plain.processInput());
    inTheGame = 1;
    gController[0].pressed[kPadButtonA] = 1;
    EXPECT_EQ(2, plain.processInput()) << "A in a level resumes";
    inTheGame = 0;
}

// Uses a menu of its own, so the moved widgets do not disturb the controller's screens. The bounds
// are set after layout, because layout places the widgets too.
TEST_F(MenuController, ThePointerSelectsTheLaterOfTwoButtonsUnderIt)
{
    CDynamicMenu menu("", eMenuMain);
    menu.init();
    menu.layout();
    CMenuTable* table = menu.getTable();
    CImageButtonItem* first = static_cast<CImageButtonItem*>(table->itemAt(1, 0));
    CImageButtonItem* second = static_cast<CImageButtonItem*>(table->itemAt(1, 2));
    second->setBounds(first->x, first->y, first->w, first->h);
    // The pointer defaults to (10, 8) without a remote pointing.
    first->setBounds(0, 0, 30, 30);
    // The two squares overlap from 5 to 30 on both axes, so the pointer at (10, 8) is inside both.
    second->setBounds(5, 5, 30, 30);
    // The selection starts on a cell other than the two, so ending at (1, 2) must be the pointer's
    // doing.
    table->setSelection(2, 2);
    menu.processInput();
    EXPECT_EQ(1, table->selectedRow);
    EXPECT_EQ(2, table->selectedColumn) << "the last cell in order under the pointer";
}

// A widget that counts its deletions.
int gDeleted;
// The count is taken in the destructor, which overrides a virtual one, so it also sees deletions
// made through a base class pointer.
class CCountedButton : public CImageButtonItem {
public:
    ~CCountedButton() override { gDeleted++; }
};

// A widget that spans several cells is stored in each of them as the same pointer, and the menu
// owns it. Deleting cell by cell would free the shared button three times; the expected count is
// one for each of the two widgets.
TEST_F(MenuController, AWidgetInThreeCellsIsDeletedOnce)
{
    gDeleted = 0;
    {
        // The menu lives in an inner block so that its destructor has run before the count is
        // read.
        CDynamicMenu menu("", eMenuAboutRuvu);
        menu.init();
        CMenuTable* table = menu.getTable();
        table->setTableSize(2, 2);
        CCountedButton* shared = new CCountedButton;
        CCountedButton* single = new CCountedButton;
        table->addItem(shared, 0, 0);
        table->addItem(shared, 0, 1);
        table->addItem(shared, 1, 1);
        table->addItem(single, 1, 0);
    }
    EXPECT_EQ(2, gDeleted);
}

// The actions reach widgets by fixed cell numbers, so a changed layout would break them without a
// compile error. This test ties those numbers to the kind of widget found there.
TEST_F(MenuController, TheCellsTheActionsUseHoldTheirWidgets)
{
    const struct {
        int screen, cell;
        const char* caption;   // null: a button, not a label
    } kCases[] = {
        { eMenuTraining1, 21, "" }, { eMenuTraining3, 21, "" }, { eMenuRoutines, 6, "" },
        { eMenuMusicVolume, 13, "100" }, { eMenuEffectsVolume, 13, "100" }, { eMenuControllers, 1, nullptr },
        { eMenuControllers, 2, nullptr }, { eMenuSelectProfile, 11, "" }, { eMenuDeleteProfile, 11, "" },
        { eMenuCreateProfile, 99, "" },
    };
    for (const auto& c : kCases) {
        CDynamicMenu* menu = static_cast<CDynamicMenu*>(gMenuController->getScreen(c.screen));
        CMenuItem* item = menu->getTable()->cellAt(c.cell);
        ASSERT_NE(nullptr, item) << c.screen << " " << c.cell;
        // The flags are asserted before the caption is read, because the cast to an image button
        // below relies on them.
        ASSERT_EQ(kImageButtonFlags, item->getTypeFlags());
        EXPECT_EQ(c.caption == nullptr, item->IsSelectable()) << c.screen << " " << c.cell;
        if (c.caption) {
            EXPECT_STREQ(c.caption, static_cast<CImageButtonItem*>(item)->getButtonText());
        }
    }
    std::vector<int> about = { eMenuAboutRuvu };
    for (int page = eMenuFirstAboutPage; page <= eMenuLastAboutPage; page++)
        about.push_back(page);
    for (int screen : about) {
        CDynamicMenu* menu = static_cast<CDynamicMenu*>(gMenuController->getScreen(screen));
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(0, menu->getTable()->getCellCount()) << screen;
        EXPECT_TRUE(menu->backgroundName.isEmpty());
    }
    EXPECT_STREQ("data\\ui\\eMenu_RuvuMenuScreenAboutChakrasP8.xml",
                 static_cast<CDynamicMenu*>(gMenuController->getScreen(33))->getLayoutFile());
    // Walks all ids from the first coded screen to the end. 69 to 71 have no screen; the others
    // report their own id as type, except those from eMenuDialog on, which report -1.
    for (int screen = eMenuFirstCoded; screen < kMenuCount; screen++) {
        const CMenu* coded = gMenuController->getScreen(screen);
        if (screen >= 69 && screen <= 71) {
            EXPECT_EQ(nullptr, coded) << screen;
        } else {
            ASSERT_NE(nullptr, coded) << screen;
            // The prompts are types of their own: they are no screen of the stack.
            EXPECT_EQ(screen >= eMenuDialog ? -1 : screen, coded->getType()) << screen;
        }
    }
    // This test opens no stack, so entry 0 is what SetUp left there: the coded pause screen.
    EXPECT_EQ(gMenuController->getScreen(eMenuPauseCoded), gMenuController->getStackEntry(0));
}

// The caption is made from the picture's file name without folder and extension, used as the key
// of a string. These keys are unknown here, so the caption shows the tag itself, which reveals the
// key that was looked up.
TEST_F(MenuController, HighlightingAPoseCaptionsItByItsPictureName)
{
    openStack({ eMenuStart, eMenuMain, eMenuTraining1 });
    CMenuTable* table = top()->getTable();
    const struct {
        int row, column;
        const char* caption;
    } kCases[] = {
        { 2, 4, "[[Unknown tag 'treepose']]" },
        { 1, 6, "[[Unknown tag 'MNU_TXT_NEXT_PAGE']]" },
        { 1, 1, "[[Unknown tag 'mountain']]" },
    };
    for (const auto& c : kCases) {
        // The change is reported directly, without moving the selection, so only the captioning is
        // tested.
        gMenuController->processSelectionChange(table->itemAt(c.row, c.column));
        EXPECT_STREQ(c.caption, cell(21)->getButtonText());
    }
    // A picture name shorter than its extension gives an empty caption.
    CImageButtonItem odd;
    odd.setImageTexture("ui\\Interface\\TraningMode\\.tg", "", false, 3, 1);
    gMenuController->processSelectionChange(&odd);
    EXPECT_STREQ("", cell(21)->getButtonText());
}

} // namespace
