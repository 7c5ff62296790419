// The coded developer screens over the menu controller: the pause menu's
// entries, play time and quit question, presses taken by one screen not
// acting on the next, the audio page's volumes, the level picker's list,
// the cheats, the debug menu over the developer-menu tree, and the tweak
// menus with their run-time overlay.
#include <string.h>

#include <string>

#include "coded_fixture.h"
#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "game/game.h"
#include "game/menu_actions.h"
#include "game/uimenus_levels.h"
#include "gamebase/devmenu.h"
#include "platform/controls.h"
#include "sound/st_sound_engine.h"
#include "ui/menu.h"
#include "ui/uimenus_cheats.h"
#include "ui/uimenus_entry.h"
#include "ui/uimenus_options.h"
#include "ui/uimenus_prompts.h"
#include "ui/uimenus_tweak.h"

namespace {

enum { kCancel = 1, kToggle = 18, kReassign = 24, kConfirm = 28, kUp = 72, kLeft = 75, kRight = 77, kDown = 80,
       kMenu = 524 };

CPauseMenu* pauseMenu()
{
    return static_cast<CPauseMenu*>(gMenuController->getScreen(eMenuPauseCoded));
}

// ---- The pause menu ---------------------------------------------------------------------------

TEST_F(CodedMenus, ThePlayTimeShowsHoursMinutesAndSeconds)
{
    // The time is cut to whole seconds, not rounded: 3725.9 is one hour (3600), two minutes (120)
    // and 5.9 seconds, shown as 05, and 59.99 stays at 59. Hours grow to two digits without a
    // leading zero below ten, and a negative time shows as zero.
    const struct {
        float seconds;
        const char* text;
    } kCases[] = { { 3725.9f, "1:02:05" }, { 59.99f, "0:00:59" }, { 36000.0f, "10:00:00" }, { 0.0f, "0:00:00" },
                   { -5.0f, "0:00:00" } };
    for (const auto& c : kCases) {
        char text[32];
        CPauseMenu::formatPlayTime(c.seconds, text, sizeof text);
        EXPECT_STREQ(c.text, text) << c.seconds;
    }
    // Clock and name are set before the menu opens, so that the opened menu's items have to show
    // them.
    gGame->levelClock = 3725.9f;
    strcpy(gGame->levelName, "Room_Sample");
    openStack({ eMenuPauseCoded });
    EXPECT_STREQ("1:02:05", pauseMenu()->playTimeItem.getText());
    EXPECT_STREQ("Room_Sample", pauseMenu()->levelNameItem.getText());
}

TEST_F(CodedMenus, ThePauseMenuOffersTheDeveloperEntriesOnlyWithTheDeveloperFlag)
{
    openStack({ eMenuPauseCoded });
    CPauseMenu* menu = pauseMenu();
    // SetUp has turned the cheat code switch on, so the menu starts with its full four rows; the
    // right-hand cells of rows 1 and 2 and the whole of row 3 belong to the developer.
    EXPECT_EQ(4, menu->table.rows);
    EXPECT_EQ(&menu->tweak, menu->table.itemAt(1, 1));
    EXPECT_EQ(&menu->cheats, menu->table.itemAt(2, 1));
    EXPECT_EQ(&menu->debug, menu->table.itemAt(3, 0));
    EXPECT_EQ(&menu->selectLevel, menu->table.itemAt(3, 1));
    menu->table.setSelection(3, 1);
    // The flag goes: the table is rebuilt at the next input, the selection kept inside it.
    gGame->setDeveloperSwitch(CGameBase::eSwitchCheatCodes, 0);
    // No key is pressed here: the call just gives the menu a chance to notice the switch, and its
    // answer stays 0.
    EXPECT_EQ(0, processMenuInput(*gMenuController));
    EXPECT_EQ(3, menu->table.rows);
    EXPECT_EQ(nullptr, menu->table.itemAt(1, 1));
    EXPECT_EQ(nullptr, menu->table.itemAt(2, 1));
    // The selection stood on row 3, which is gone; it moves to 2, the last of the three rows left.
    EXPECT_EQ(2, menu->table.selectedRow);
    EXPECT_EQ(&menu->options, menu->table.itemAt(0, 1));
}

TEST_F(CodedMenus, ThePauseMenusEntriesOpenTheirScreens)
{
    // A cell that opens a screen answers 0 and leaves that screen on top. The resume cell at 0, 0
    // answers with its own code and closes the menus, which -99 marks in the last column.
    const struct {
        int row, column;
        int answer, top;
    } kCases[] = {
        { 0, 1, 0, eMenuOptions }, { 1, 1, 0, eMenuTweak },       { 2, 1, 0, eMenuCheats },
        { 3, 0, 0, eMenuDebug },   { 3, 1, 0, eMenuSelectLevel }, { 0, 0, CMenuController::eAnswerResume, -99 },
    };
    for (const auto& c : kCases) {
        // The stack is set up afresh for each case, because the case before left another screen on
        // top or no menu at all.
        openStack({ eMenuPauseCoded });
        pauseMenu()->table.setSelection(c.row, c.column);
        EXPECT_EQ(c.answer, answerTo({ kConfirm })) << c.row << " " << c.column;
        if (c.top != -99) {
            EXPECT_EQ(c.top, topType()) << c.row << " " << c.column;
        } else {
            EXPECT_FALSE(gMenuController->isMenuActive());
        }
        gMenuController->exitMenuSystem();
        // The confirm key must not be left over for the next case, where it would act on another
        // cell.
        clearInput();
    }
    // Both keys resume straight from the pause menu, whatever cell is selected.
    for (int key : { kMenu, kCancel }) {
        openStack({ eMenuPauseCoded });
        EXPECT_EQ(CMenuController::eAnswerResume, answerTo({ key })) << key;
    }
}

TEST_F(CodedMenus, QuittingAsksFirstAndNoStaysInThePauseMenu)
{
    // The question runs its own frames inside the one call that handles the confirm key, so its
    // answer has to be queued beforehand. In the third case the first flip presses up, which
    // leaves "Cancel", and the second flip confirms the other choice.
    const struct {
        std::vector<std::vector<int>> answer;   // the prompt's keys, frame by frame
        int result;
    } kCases[] = {
        { { { kConfirm } }, 0 },                              // "Cancel" is chosen at first
        { { { kCancel } }, 0 },
        { { { kUp }, { kConfirm } }, CMenuController::eAnswerQuit },
    };
    for (const auto& c : kCases) {
        openStack({ eMenuPauseCoded });
        // A name already waiting makes both outcomes visible: staying in the menu must leave it
        // alone, while quitting must empty it and set the save game number to -1.
        strcpy(gLevelToLoad, "Next.lvl");
        pauseMenu()->table.setSelection(2, 0);
        pressAtFlips(c.answer);
        EXPECT_EQ(c.result, answerTo({ kConfirm })) << c.answer.size();
        if (c.result == 0) {
            EXPECT_EQ(eMenuPauseCoded, topType());
            EXPECT_STREQ("Next.lvl", gLevelToLoad);
        } else {
            EXPECT_STREQ("", gLevelToLoad);
            EXPECT_EQ(-1, gSaveGameId);
        }
        gMenuController->exitMenuSystem();
        clearInput();
    }
}

TEST_F(CodedMenus, RestartingQueuesTheRunningLevelAgain)
{
    // The level name carries no extension; the restart adds ".lvl" to it for the queue.
    strcpy(gGame->levelName, "Room_Sample");
    // Any checkpoint other than -1 would do: the test needs a value that the restart has to
    // overwrite.
    gCheckpointId = 3;
    openStack({ eMenuPauseCoded });
    pauseMenu()->table.setSelection(1, 0);
    EXPECT_EQ(CMenuController::eAnswerStartLevel, answerTo({ kConfirm }));
    EXPECT_STREQ("Room_Sample.lvl", gLevelToLoad);
    EXPECT_EQ(-1, gCheckpointId);
}

TEST_F(CodedMenus, APressTakenByOneScreenDoesNotActOnTheNext)
{
    // In a level from the front end, an A press that no screen took resumes.
    inTheGame = 1;
    // One button press reaches the menus twice, as a mark in the controller record and as a key
    // code in gKey. The test covers both orders: the key taken by a screen, and the mark answered
    // by the screen's base. In either case the other half of the press must not act on the screen
    // that comes to the top.
    openStack({ eMenuPauseCoded });
    pauseMenu()->table.setSelection(0, 1);
    gController[0].pressed[0] = 1;   // A: its mark and its key together
    EXPECT_EQ(0, answerTo({ kConfirm }));
    EXPECT_EQ(eMenuOptions, topType());
    // The button is still down: its mark is set, its key was taken.
    gController[0].pressed[0] = 1;
    // Without the key beside it the mark must not count as a new press, or the options would
    // resume the game in the very next frame.
    EXPECT_EQ(0, processMenuInput(*gMenuController));
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(eMenuOptions, topType());
    // The leftover mark has been used up, even though nothing acted on it.
    EXPECT_EQ(0, gController[0].pressed[0]);
    // A press whose key nobody takes still reaches the screen's base.
    openStack({ eMenuPauseCoded, eMenuVideoOptions });
    // The video options have no use for this confirm, so the mark goes on to the base, which
    // resumes because inTheGame is set.
    gController[0].pressed[0] = 1;
    EXPECT_EQ(CMenuController::eAnswerResume, answerTo({ kConfirm }));
    // The other way round: B's mark, answered by the screen's base, takes
    // its key along, so one press backs out of the cheats and no further.
    openStack({ eMenuPauseCoded, eMenuCheats });
    gController[0].pressed[1] = 1;
    EXPECT_EQ(0, answerTo({ kCancel }));
    EXPECT_EQ(eMenuPauseCoded, topType());
    // A second pass without new input: were B's key still waiting, the pause menu would take it as
    // cancel and resume.
    EXPECT_EQ(0, processMenuInput(*gMenuController));
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(eMenuPauseCoded, topType());
}

TEST_F(CodedMenus, TheRemotesOneAndTwoStandForTheKeyboardOnlyCodes)
{
    // 24 (reassign, show or hide) and 18 (toggle, tag) come from a keyboard
    // alone; the remote's "1" (button 2) and "2" (button 3) stand for them
    // on the records the menus read, and a fresh press is taken once.
    const struct {
        // A key of 0 means that the button is marked on the given record; otherwise the key code
        // itself is pressed and record and button play no part. The last two columns say which of
        // the two codes must then be found.
        int record, type, button, key;
        bool key24, key18;
    } kCases[] = {
        { 0, eControllerRemote, 2, 0, true, false },     // "1" is 24
        { 0, eControllerRemote, 3, 0, false, true },     // "2" is 18
        { 1, eControllerRemote, 2, 0, true, false },     // any record the menus read
        { 1, eControllerKeyboard, 2, 0, false, false },  // the keyboard's record is not one
        { 1, eControllerNone, 3, 0, false, false },
        { 0, eControllerRemote, 0, 24, true, false },    // the keyboard's own codes
        { 0, eControllerRemote, 0, 18, false, true },
        { 0, eControllerRemote, 1, 0, false, false },    // B stands for neither
    };
    for (const auto& c : kCases) {
        clearInput();
        // Record 1 changes its type from case to case, while record 0 stays the remote that SetUp
        // made it.
        gController[1] = SController();
        gController[1].type = c.type;
        if (c.key)
            gKey.press(c.key);
        else
            gController[c.record].pressed[c.button] = 1;
        // 18 is asked for first, so the cases for 24 also show that asking for the wrong code does
        // not use up the press. Both answers are fetched before either is checked.
        const bool took18 = takeMenuKey(kToggle);
        const bool took24 = takeMenuKey(kReassign);
        EXPECT_EQ(c.key24, took24) << c.record << " " << c.type << " " << c.button << " " << c.key;
        EXPECT_EQ(c.key18, took18) << c.record << " " << c.type << " " << c.button << " " << c.key;
        // Taken once: a second read finds nothing.
        EXPECT_FALSE(takeMenuKey(kToggle) || takeMenuKey(kReassign)) << c.button << " " << c.key;
        // B's mark and those on records that are not read are taken by neither call, so the test
        // lowers them itself.
        gController[c.record].pressed[c.button] = 0;
    }
}

// ---- The options ------------------------------------------------------------------------------

TEST_F(CodedMenus, TheAudioPageSlidesAndTogglesTheChannelVolumes)
{
    CAudioOptionsMenu* audio = static_cast<CAudioOptionsMenu*>(screen(eMenuAudioOptions));
    // The toggle tells silence from sound: exactly 0 goes to full volume, and anything above it
    // goes to 0, even a volume as low as 0.005.
    const struct {
        float volume;
        float toggled;
    } kCases[] = { { 0.0f, 1.0f }, { 0.005f, 0.0f }, { 1.0f, 0.0f }, { 0.5f, 0.0f } };
    for (const auto& c : kCases) {
        // Set before the page opens, so that the toggle starts from this volume and not from the
        // one the previous case left.
        gSound->setChannelVolume(2, c.volume);
        openStack({ eMenuPauseCoded, eMenuAudioOptions });
        audio->list.setSelectedRow(2);
        EXPECT_EQ(0, answerTo({ kToggle }));
        EXPECT_EQ(c.toggled, gSound->getChannelVolume(2)) << c.volume;
        EXPECT_EQ(c.toggled, audio->volumes[2]) << c.volume;
        gMenuController->exitMenuSystem();
    }
    // Half volume leaves room both ways. One press moves a slider by 0.01, so channel 1 goes up to
    // 0.51 and channel 0 down to 0.49.
    gSound->setChannelVolume(0, 0.5f);
    gSound->setChannelVolume(1, 0.5f);
    openStack({ eMenuPauseCoded, eMenuAudioOptions });
    audio->list.setSelectedRow(1);
    answerTo({ kRight });
    EXPECT_FLOAT_EQ(0.51f, gSound->getChannelVolume(1)) << "a slider sets its channel as it moves";
    audio->list.setSelectedRow(0);
    answerTo({ kLeft });
    EXPECT_FLOAT_EQ(0.49f, gSound->getChannelVolume(0));
    EXPECT_EQ(0, answerTo({ kCancel }));
    EXPECT_EQ(eMenuPauseCoded, topType()) << "back (9) pops the page";
    char text[32];
    audio->sliders[0].formatValue(text, sizeof text);
    // The value is written as a whole percentage, padded on the left to three places: 0.49 gives a
    // space and 49.
    EXPECT_STREQ(" 49", text);
}

TEST_F(CodedMenus, TheButtonEditorMarksSharedButtonsAndKeepsItsScreenUntilNoneIs)
{
    CButtonAssignmentMenu* editor = static_cast<CButtonAssignmentMenu*>(screen(eMenuButtonAssignment));
    const int n = editor->getListedCount();
    // With more than two controls, row 0 and the last two rows are three different controls, which
    // the checks below rely on.
    ASSERT_GT(n, 2);
    // Every listed control on a button of its own, but the last two share one;
    // both lie beyond the first 36 controls, and they count as well.
    SControlMapping* mappings = &gGame->controlInstances[0].mappings[0];
    // The list's rows and the mapping table count differently: getListedControl turns a row into
    // the control number that the table is indexed by.
    for (int i = 0; i < n; i++)
        mappings[editor->getListedControl(i)].index = i;
    const int a = editor->getListedControl(n - 2), b = editor->getListedControl(n - 1);
    ASSERT_GE(a, 36);
    // Both now sit on button n - 2, and n - 1 is used by nobody, so this is the one clash in the
    // list.
    mappings[b].index = mappings[a].index;
    // The mappings were written behind the editor's back; the refresh makes it work out the
    // clashes and the row colours again.
    editor->refreshAll();
    EXPECT_TRUE(editor->isDoubleAssigned(a));
    EXPECT_TRUE(editor->isDoubleAssigned(b));
    EXPECT_FALSE(editor->isDoubleAssigned(editor->getListedControl(0)));
    // The last row belongs to control b. The pointer is used again below, after the clash is gone.
    const CMenuItem* row = editor->list.itemAt(n - 1);
    EXPECT_EQ(CButtonAssignmentMenu::kWarningColour, row->foregroundColour);
    EXPECT_EQ(CButtonAssignmentMenu::kWarningSelectedColour, row->selectedForegroundColour);
    EXPECT_EQ(0xFFFAFAFAu, editor->list.itemAt(0)->foregroundColour);
    openStack({ eMenuPauseCoded, eMenuButtonAssignment });
    // The warning runs frames of its own, as the quit question does, so the key that closes it is
    // queued before the confirm that raises it.
    pressAtFlips({ { kConfirm } });   // closes the warning
    EXPECT_EQ(0, answerTo({ kConfirm }));
    EXPECT_EQ(eMenuButtonAssignment, topType());
    clearInput();
    // The buttons handed out above run from 0 to n - 1, so n is free and the clash is gone.
    mappings[b].index = n;
    editor->refreshAll();
    EXPECT_FALSE(editor->isDoubleAssigned(b));
    EXPECT_EQ(0xFFFAFAFAu, row->foregroundColour);
    EXPECT_EQ(0, answerTo({ kConfirm }));
    EXPECT_EQ(eMenuPauseCoded, topType());
    // The test wrote into the game's own mappings, so the defaults are put back for whatever runs
    // next.
    gGame->defaultControls();
}

TEST_F(CodedMenus, TheControlOptionsInvertTheAimingAxes)
{
    CControllerOptionsMenu* options = static_cast<CControllerOptionsMenu*>(screen(eMenuControllerOptions));
    // Both start at 0, so a 1 below can come from the page alone. Row 0 is changed with right and
    // row 1 with confirm, which covers both ways of switching a row.
    gGame->invertYAxis = gGame->invertXAxis = 0;
    openStack({ eMenuPauseCoded, eMenuControllerOptions });
    options->list.setSelectedRow(0);
    answerTo({ kRight });
    EXPECT_EQ(1, gGame->invertYAxis);
    options->list.setSelectedRow(1);
    EXPECT_EQ(0, answerTo({ kConfirm }));
    EXPECT_EQ(1, gGame->invertXAxis);
    // The page changes the game's settings; the player's control instance is checked after this
    // call, which carries them over.
    gGame->processPlayerControls();
    EXPECT_TRUE(gGame->controlInstances[0].invert[0]);
    EXPECT_TRUE(gGame->controlInstances[0].invert[1]);
    // Clearing the settings is not enough: the second call takes the inversion out of the control
    // instance as well.
    gGame->invertYAxis = gGame->invertXAxis = 0;
    gGame->processPlayerControls();
}

// ---- The level picker --------------------------------------------------------------------------

// Levels whose names start with "Pod" are in an archive.
bool archivedLevels(SFileInfo* info)
{
    // Nine characters are compared, the six of "world\" and the three of "Pod", without regard to
    // case. Returning false leaves the name to the next hook.
    if (strncasecmp(info->name, "world\\Pod", 9) != 0)
        return false;
    snprintf(info->physicalName, sizeof info->physicalName, "COMMON.POD");
    info->storedSize = info->uncompressedSize = 8;
    // The location is what tells an archived level from a loose one when the picker filters its
    // list.
    info->location = eFileInArchive;
    return true;
}

// A level picker over five loose levels and any number of archived ones. The list file is written
// by each test, because the picker reads it when it opens.
class LevelPicker : public CodedMenus {
protected:
    void SetUp() override
    {
        CodedMenus::SetUp();
        for (const char* name : { "A.lvl", "B.lvl", "C.lvl", "D.lvl", "E.lvl" })
            disc.addFile(std::string("world/") + name, "level\n");
        resetGetFileInfoHooks();
        // The archive hook goes in ahead of the local one, so a "Pod" name, for which the disc has
        // no file, is answered as archived.
        addGetFileInfoHook(archivedLevels);
        addGetFileInfoHook(getLocalFileInfo);
    }
    void TearDown() override
    {
        // The archive switches and the hooks are global, so they are reset here before the base
        // takes the rest down.
        gUsePods = false;
        gUseStagingArea = false;
        resetGetFileInfoHooks();
        CodedMenus::TearDown();
    }
    void writeList(const std::string& text) { disc.addFile("world/level_list.txt", text); }
    CSelectLevelMenu* picker() { return static_cast<CSelectLevelMenu*>(screen(eMenuSelectLevel)); }
    // The texts of the rows as the picker holds them now, so it has to be opened after the list is
    // written.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int i = 0; i < picker()->list.items.n(); i++)
            out.push_back(static_cast<CTextItem*>(picker()->list.items[i])->getText());
        return out;
    }
};

TEST_F(LevelPicker, ListsTheLevelsTheDiscHasSorted)
{
    // The two missing levels stand side by side on purpose: a removal that then stepped over the
    // next entry would leave Gone2.lvl in the list. The third case mixes blank lines, a carriage
    // return and a path that climbs out of the folder, and one clean name remains.
    const struct {
        const char* list;
        bool pods;
        std::vector<std::string> rows;
    } kCases[] = {
        { "C.lvl\nA.lvl\nB.lvl\n", false, { "A.lvl", "B.lvl", "C.lvl" } },
        { "A.lvl\nGone1.lvl\nGone2.lvl\nB.lvl\n", false, { "A.lvl", "B.lvl" } },   // both missing ones go
        { "\n\nA.lvl\r\n..\\A.lvl\n", false, { "A.lvl" } },
        { "A.lvl\nPodLevel.lvl\n", false, { "A.lvl", "PodLevel.lvl" } },
        { "A.lvl\nPodLevel.lvl\n", true, { "PodLevel.lvl" } },   // archives mounted: loose files are not listed
        { "", false, {} },
    };
    for (const auto& c : kCases) {
        // Written before the stack is opened, or the picker would show the list of the case
        // before.
        writeList(c.list);
        gUsePods = c.pods;
        openStack({ eMenuPauseCoded, eMenuSelectLevel });
        EXPECT_EQ(c.rows, rows()) << c.list;
        gMenuController->exitMenuSystem();
    }
}

TEST_F(LevelPicker, TheSelectionStaysInAShorterListAndConfirmStartsTheLevel)
{
    writeList("A.lvl\nB.lvl\nC.lvl\nD.lvl\nE.lvl\n");
    openStack({ eMenuPauseCoded, eMenuSelectLevel });
    // Row 4 is E.lvl, the last one; leaving the page stores its name, not its number.
    picker()->list.setSelectedRow(4);
    gMenuController->pop();
    EXPECT_STREQ("E.lvl", picker()->remembered);
    writeList("A.lvl\nB.lvl\nC.lvl\n");
    gMenuController->push(eMenuSelectLevel);
    // E.lvl is no longer listed and row 4 no longer exists, so the selection falls on row 2, the
    // last of the three, and confirming there queues C.lvl.
    EXPECT_EQ(2, picker()->list.getSelectedRow());
    EXPECT_EQ(CMenuController::eAnswerStartLevel, answerTo({ kConfirm }));
    EXPECT_STREQ("C.lvl", gLevelToLoad);
    EXPECT_EQ(-1, gSaveGameId);
    // An empty list starts nothing.
    writeList("");
    openStack({ eMenuPauseCoded, eMenuSelectLevel });
    // The confirm above left C.lvl here; it is emptied so that a wrongly started level would show.
    gLevelToLoad[0] = 0;
    EXPECT_EQ(0, answerTo({ kConfirm }));
    EXPECT_STREQ("", gLevelToLoad);
}

TEST_F(LevelPicker, TheListReaderSkipsNamesTooLongForTheLevelQueue)
{
    // The limit is tested from both sides: 255 characters is the longest name kept and 256 the
    // shortest one refused. The name of 600 is far beyond it and must not come through in pieces
    // either.
    const std::string fits(255, 'x'), tooLong(256, 'y'), far(600, 'z');
    // After the long names come an absolute path and one with a drive letter, both refused, and a
    // path into a subfolder, which is kept. The last line has no line end and must be read all the
    // same.
    const std::string text = "A.lvl\n\n" + fits + "\n" + tooLong + "\n" + far + "\n/abs.lvl\nc:x.lvl\nsub\\B.lvl";
    CInStreamMemory in(text.data(), (int)text.size());
    CStrList entries;
    // The reader returns the number of entries it kept, the same as the list then holds.
    EXPECT_EQ(3, readLevelList(in, entries));
    ASSERT_EQ(3, entries.n());
    EXPECT_STREQ("A.lvl", entries[0]);
    EXPECT_EQ(fits, entries[1]);
    EXPECT_STREQ("sub\\B.lvl", entries[2]);
}

// ---- Cheats --------------------------------------------------------------------------------------

TEST_F(CodedMenus, UberModeSetsAndClearsGodModeAndAmmoTogether)
{
    CCheatMenu* cheats = static_cast<CCheatMenu*>(screen(eMenuCheats));
    openStack({ eMenuPauseCoded, eMenuCheats });
    // The steps build on one another, so their order matters. Uber mode turns both switches on,
    // god mode then goes off and on again while the ammo stays, and turning uber off at the end
    // clears the two together.
    const struct {
        int row, key;
        int god, ammo;
    } kSteps[] = {
        { 0, kRight, 1, 1 },   // uber on
        { 1, kLeft, 0, 1 },    // god off by itself; the uber row's old mark plays no part
        { 1, kRight, 1, 1 },
        { 0, kLeft, 0, 0 },    // uber off clears both, whatever they were
    };
    for (const auto& s : kSteps) {
        cheats->list.setSelectedRow(s.row);
        EXPECT_EQ(0, answerTo({ s.key }));
        // The switches themselves are read, not the rows, since they are what the cheats have to
        // change.
        EXPECT_EQ(s.god, gGame->getDeveloperSwitch(CGameBase::eSwitchGodMode)) << s.row << " " << s.key;
        EXPECT_EQ(s.ammo, gGame->getDeveloperSwitch(CGameBase::eSwitchUnlimitedAmmo)) << s.row << " " << s.key;
    }
    cheats->list.setSelectedRow(7);   // "Show safe area"
    answerTo({ kConfirm });
    EXPECT_EQ(1, gGame->getDeveloperSwitch(CGameBase::eSwitchShowSafeArea));
    cheats->list.setSelectedRow(5);   // the time factor
    // One step to the right adds 0.1 to the normal factor of 1.
    answerTo({ kRight });
    EXPECT_FLOAT_EQ(1.1f, gTimeFactor->getCheatTimeFactor());
    // The switches and the time factor belong to global objects, so they are reset before the next
    // test.
    gGame->resetCheats();
}

// ---- The debug menu ------------------------------------------------------------------------------

int gReceivedWord;
// The calls are counted as well, because a received word of 0 could not be told from no call at
// all.
int gReceivedCount;
bool receiveWord(CDevMenuNode*, unsigned word)
{
    gReceivedWord = (int)word;
    gReceivedCount++;
    return true;
}

// The variables behind the test page. receiveWord does not write them, so they keep their value
// when a row is changed.
int gIntValue, gSmallRange, gBigRange;
bool buildTestPage(CDevMenuNode* page)
{
    struct {
        const char* label;
        int* value;
        int maximum;
    } kNodes[] = { { "Zero or one", &gIntValue, 1 }, { "Zero to two", &gSmallRange, 2 }, { "Big", &gBigRange, 100 } };
    // The three nodes are of the same kind and step by 1; they differ in their range alone, so
    // that is what must decide between toggle and slider.
    for (auto& n : kNodes) {
        CDevMenuNode* node = page->addChild(CDevMenuNode::eKindToggle, n.label);
        node->data = n.value;
        node->callback = (void*)&receiveWord;
        node->setIntRange(0, n.maximum, 1);
    }
    return true;
}

// The debug menu with a small page of known nodes added to the global developer-menu tree.
class DebugMenu : public CodedMenus {
protected:
    void SetUp() override
    {
        CodedMenus::SetUp();
        // The tree is shared by the tests, so it is shut down before the page is added, and again
        // at the end.
        gDevMenu->deactivate();
        gDevMenu->addPage(buildTestPage, "Test");
        gReceivedCount = 0;
    }
    void TearDown() override
    {
        // The screens close first, while the tree they show is still active.
        CodedMenus::TearDown();
        gDevMenu->deactivate();
    }
    CDebugMenu* debug() { return static_cast<CDebugMenu*>(screen(eMenuDebug)); }
    CMenuComponent* row(int i) { return static_cast<CMenuComponent*>(debug()->list.itemAt(i)); }
    // The type flags of the row's last child.
    unsigned valueWidget(int i) { return row(i)->getChild(row(i)->getChildCount() - 1)->getTypeFlags(); }
};

TEST_F(DebugMenu, AnIntOfOneStepIsAToggleAndWiderASlider)
{
    openStack({ eMenuPauseCoded, eMenuDebug });
    ASSERT_GE(debug()->list.items.n(), 2);   // "Test", then "Default"
    debug()->list.setSelectedRow(0);
    EXPECT_EQ(0, answerTo({ kConfirm }));
    // Confirming "Test" has replaced the list of pages with that page's three nodes.
    ASSERT_EQ(3, debug()->list.items.n());
    EXPECT_TRUE(valueWidget(0) & kTextToggleFlag);
    EXPECT_TRUE(valueWidget(1) & kSliderWithTextFlag);
    EXPECT_TRUE(valueWidget(2) & kSliderWithTextFlag);
    EXPECT_TRUE(row(0)->getChild(1)->getTypeFlags() & kCheckBoxFlag);
    // A change goes to the node's callback; the variable is the callback's to write.
    debug()->list.setSelectedRow(0);
    // Right switches the toggle from 0 to 1, and the callback gets the new value as its word.
    EXPECT_EQ(0, answerTo({ kRight }));
    EXPECT_EQ(1, gReceivedCount);
    EXPECT_EQ(1, gReceivedWord);
    // The toggle key marks the value for the run-time display, not the value.
    EXPECT_EQ(0, answerTo({ kToggle }));
    EXPECT_TRUE(static_cast<CCheckBox*>(row(0)->getChild(1))->isChecked());
    // The count is still 1, so marking the row has not called the node's callback a second time.
    EXPECT_EQ(1, gReceivedCount);
    EXPECT_EQ(1, gDevMenu->getRuntimeCount());
    answerTo({ kToggle });
    EXPECT_EQ(0, gDevMenu->getRuntimeCount());
}

TEST_F(DebugMenu, CancelClosesAPageAndChoosesTheRowThatOpenedIt)
{
    openStack({ eMenuPauseCoded, eMenuDebug });
    const int pages = debug()->list.items.n();
    ASSERT_GE(pages, 2);
    // The last row is used because a page opens on row 0: coming back to the last row then cannot
    // be mistaken for a plain reset.
    debug()->list.setSelectedRow(pages - 1);   // "Default"
    EXPECT_EQ(0, answerTo({ kConfirm }));
    // The top page counts as depth 1, so one opened page makes 2.
    EXPECT_EQ(2, debug()->getDepth());
    EXPECT_EQ(0, debug()->list.getSelectedRow());
    EXPECT_EQ(0, answerTo({ kCancel }));
    EXPECT_EQ(1, debug()->getDepth());
    EXPECT_EQ(pages - 1, debug()->list.getSelectedRow());
    EXPECT_EQ(eMenuDebug, topType());
    EXPECT_EQ(0, answerTo({ kCancel }));   // the top page: back (8) to the pause menu
    EXPECT_EQ(eMenuPauseCoded, topType());
}

TEST_F(DebugMenu, TheValueCallbackConvertsByTheNodesKind)
{
    CDevMenuNode* node = CDevMenuNode::create(CDevMenuNode::eKindToggle, "value");
    ASSERT_NE(nullptr, node);
    node->callback = (void*)&receiveWord;
    CTextItem item;
    // The item carries its node as user data, and that is where the static callback finds the kind
    // and the function to call.
    item.setUserData((unsigned)(uintptr_t)node);
    float half = 0.5f;
    unsigned halfBits;
    // The bits of the float are copied, not its value converted, since a number node hands its
    // callback the raw bits in the word.
    memcpy(&halfBits, &half, sizeof halfBits);
    // The word depends on the kind. A plain toggle cuts towards zero, so -2.9 becomes -2; toggle3
    // turns anything but zero into 1, so 0.25 gives 1; toggle4 is held to the unsigned range, so
    // 5e9 ends at the largest word. A submenu has no value to set: the callback is not called and
    // the answer is false.
    const struct {
        int kind;
        float value;
        u32 word;
        bool called;
    } kCases[] = {
        { CDevMenuNode::eKindToggle, -2.9f, (u32)-2, true },
        { CDevMenuNode::eKindEnum, 7.0f, 7u, true },
        { CDevMenuNode::eKindNumber, 0.5f, halfBits, true },
        { CDevMenuNode::eKindToggle3, 0.25f, 1u, true },
        { CDevMenuNode::eKindToggle4, -3.0f, 0u, true },   // no undefined cast: 0
        { CDevMenuNode::eKindToggle4, 5e9f, 0xFFFFFFFFu, true },
        { CDevMenuNode::eKindChoice, 12.0f, 12u, true },
        { CDevMenuNode::eKindSubmenu, 1.0f, 0u, false },
    };
    for (const auto& c : kCases) {
        node->kind = c.kind;
        gReceivedCount = 0;
        EXPECT_EQ(c.called, CDebugMenu::static_setValueCallback(&item, c.value)) << c.kind;
        EXPECT_EQ(c.called ? 1 : 0, gReceivedCount) << c.kind;
        // Without a call the word is still the one from an earlier case, so it is compared only
        // after a call.
        if (c.called) {
            EXPECT_EQ(c.word, (u32)gReceivedWord) << c.kind << " " << c.value;
        }
    }
    // A bit toggle hands over its whole word.
    node->kind = CDevMenuNode::eKindChoice;
    // Bit 0x4 is set at first, and confirm clears it: 5 becomes 1 and the high byte stays. The
    // result, 16777217, is one more than 2 to the power of 24 and has no exact float, so it would
    // come out wrong if it passed through the callback's float value.
    u32 word = 0x01000005u;
    CTextToggle toggle;
    toggle.setUserData((unsigned)(uintptr_t)node);
    toggle.setOnSetCallback(&CDebugMenu::static_setValueCallback);
    toggle.setDataModel(eMenuDataFlag, &word, 0x4u);
    gKey.press(kConfirm);
    EXPECT_TRUE(toggle.processInput());
    EXPECT_EQ(0x01000001u, (u32)gReceivedWord);
    // The node was created by the test outside the tree, so the test destroys it.
    CDevMenuNode::destroy(node);
}

// ---- The tweak menus -------------------------------------------------------------------------------

int gFive, gSlide, gOneStep;
float gUnit;

// The tweak menu over four variables in a category "Test", registered by address, so a change in
// the menu shows up directly in the globals above.
class TweakMenu : public CodedMenus {
protected:
    void SetUp() override
    {
        CodedMenus::SetUp();
        gFive = gSlide = gOneStep = 0;
        gUnit = 0.0f;
        // The last three numbers are minimum, maximum and step. "five" spans its range in a single
        // step of 5, while "slide" has the same range in steps of 1.
        gGVars->insertInt("Test", "five", &gFive, 0, 5, 5);
        gGVars->insertInt("Test", "slide", &gSlide, 0, 5, 1);
        gGVars->insertFloat("Test", "unit", &gUnit, 0.0f, 1.0f, 1.0f);
        gGVars->insertInt("Test", "one step", &gOneStep, 0, 1, 1);
    }
    void TearDown() override
    {
        // The table holds pointers to this test's variables, so the entries are taken out again by
        // name.
        for (const char* name : { "five", "slide", "unit", "one step" })
            gGVars->remove("Test", name);
        CodedMenus::TearDown();
    }
    CTweakMenu* tweak() { return static_cast<CTweakMenu*>(screen(eMenuTweak)); }
    int categoryRow()
    {
        for (int i = 0; i < tweak()->list.items.n(); i++) {
            const CMenuItem* row = tweak()->list.items[i];
            // The main page also has rows of other types, so the flag is checked before the cast
            // to a text item.
            if ((row->getTypeFlags() & kTextItemFlag) && !strcmp(static_cast<const CTextItem*>(row)->getText(), "Test"))
                return i;
        }
        return -1;
    }
    void openTest()
    {
        openStack({ eMenuPauseCoded, eMenuTweak });
        const int row = categoryRow();
        // The first three rows of the main page are not categories. A category that was not found
        // gives -1 and fails here too.
        ASSERT_GE(row, 3);
        tweak()->list.setSelectedRow(row);
        answerTo({ kConfirm });
        ASSERT_TRUE(tweak()->isOnCategoryPage());
    }
    // The value widget of the category page's row for the member.
    CMenuItem* valueOf(const char* name)
    {
        // Row i of the category page shows member i of the category; within a row, child 0 is the
        // tag's check box and child 2 the value.
        for (int i = 0; i < gGVars->getCategoryMemberCount("Test"); i++)
            if (!strcmp(gGVars->getCategoryMemberName("Test", i), name))
                return static_cast<CMenuComponent*>(tweak()->list.itemAt(i))->getChild(2);
        return nullptr;
    }
};

TEST_F(TweakMenu, ARangeOfOneStepIsAToggleAndWiderASlider)
{
    // A failed ASSERT in a helper returns from the helper alone; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(openTest());
    // Each toggle fits one step into its range. A range from 0 to 1 is labelled False and True,
    // the range up to 5 Off and On. The slider has no labels, so its null entries skip that check.
    const struct {
        const char* name;
        unsigned flag;
        const char* off;
        const char* on;
    } kCases[] = {
        { "five", kTextToggleFlag, "Off", "On" },
        { "unit", kTextToggleFlag, "False", "True" },
        { "one step", kTextToggleFlag, "False", "True" },
        { "slide", kSliderWithTextFlag, nullptr, nullptr },
    };
    for (const auto& c : kCases) {
        CMenuItem* value = valueOf(c.name);
        ASSERT_NE(nullptr, value) << c.name;
        EXPECT_TRUE(value->getTypeFlags() & c.flag) << c.name;
        if (c.off) {
            EXPECT_STREQ(c.off, static_cast<CTextToggle*>(value)->getText()) << c.name;
            EXPECT_STREQ(c.on, static_cast<CTextToggle*>(value)->getSecondLabel()) << c.name;
        }
    }
    // The toggle writes the variable itself: "On" is the maximum.
    CMenuItem* five = valueOf("five");
    // The row is looked up by its widget, so the test does not depend on the order in which the
    // table lists the members.
    for (int i = 0; i < tweak()->list.items.n(); i++)
        if (static_cast<CMenuComponent*>(tweak()->list.itemAt(i))->getChild(2) == five)
            tweak()->list.setSelectedRow(i);
    answerTo({ kRight });
    EXPECT_EQ(1, gFive) << "the toggle stores 1.0 for on";
}

TEST_F(TweakMenu, CancelGoesBackAPageAndTagsOnlyOnACategoryPage)
{
    openStack({ eMenuPauseCoded, eMenuTweak });
    const int row = categoryRow();
    ASSERT_GE(row, 3);
    tweak()->list.setSelectedRow(row);
    EXPECT_EQ(0, processMenuInput(*gMenuController));   // the page keeps its chosen row
    // The main page has no variables to tag: nothing is marked.
    answerTo({ kToggle });
    // The whole table is searched, not just "Test", since a wrong tag could land on any variable.
    // Empty slots give null and are passed over.
    for (int i = 0; i < CGlobalVarTable::getMaxVariableCount(); i++) {
        const CGlobalVariable* v = gGVars->getVariable(i);
        ASSERT_FALSE(v && v->runTimeDisplay) << v->name;
    }
    answerTo({ kConfirm });
    ASSERT_TRUE(tweak()->isOnCategoryPage());
    tweak()->list.setSelectedRow(1);
    answerTo({ kToggle });
    // Row 1 and member 1 are the same variable, so this is the name the tag must have landed on.
    const char* member = gGVars->getCategoryMemberName("Test", 1);
    EXPECT_EQ(1, gGVars->getRunTimeDisplay("Test", member));
    EXPECT_TRUE(static_cast<CCheckBox*>(static_cast<CMenuComponent*>(tweak()->list.itemAt(1))->getChild(0))->isChecked());
    EXPECT_EQ(0, answerTo({ kCancel }));
    // The first cancel leaves the category but not the screen; the second one, below, goes back to
    // the pause menu.
    EXPECT_FALSE(tweak()->isOnCategoryPage());
    EXPECT_EQ(row, tweak()->list.getSelectedRow()) << "the main page's row is kept";
    answerTo({ kCancel });
    EXPECT_EQ(eMenuPauseCoded, topType());
    // Takes the mark off again, so that no overlay entry is left for a later test.
    gGVars->toggleRunTimeDisplay("Test", member);
}

TEST_F(TweakMenu, OnlyASecondControllerDrivesTheRunTimeOverlay)
{
    CRuntimeTweakMenu* overlay = gMenuController->getRuntimeTweakMenu();
    // Opening makes the overlay collect the marked variables. With none marked it must stay empty,
    // ignore input and draw nothing.
    overlay->aboutToOpen();
    EXPECT_FALSE(overlay->hasTags());
    EXPECT_EQ(0, gMenuController->processInputTags());
    gMenuController->renderRuntimeMenu();
    EXPECT_TRUE(takeDrawn().empty()) << "no marked variable: nothing drawn";

    gGVars->toggleRunTimeDisplay("Test", "slide");
    openStack({ eMenuPauseCoded });
    gMenuController->exitMenuSystem();   // closing the menus builds the overlay
    ASSERT_TRUE(overlay->hasTags());
    // The player holds port 0, which makes record 0 the player's own and record 1 the second
    // controller.
    gGame->setPlayerPhysicalControllerPort(0, 0);
    gController[1].type = eControllerRemote;
    // The value is carried from case to case: the player's press leaves it at 0, two presses on
    // record 1 bring it to 1 and 2, and the player's last press leaves it at 2.
    const struct {
        int record;
        int slide;
    } kCases[] = { { 0, 0 }, { 1, 1 }, { 1, 2 }, { 0, 2 } };
    for (const auto& c : kCases) {
        gController[c.record].pressed[7] = 1;   // right
        gMenuController->processInputTags();
        EXPECT_EQ(c.slide, gSlide) << c.record;
        // Both marks are lowered so that the next case starts with a fresh press, not with one
        // still held.
        gController[0].pressed[7] = gController[1].pressed[7] = 0;
        clearInput();
    }
    // The same call that drew nothing at the start must draw now that a variable is marked.
    gMenuController->renderRuntimeMenu();
    EXPECT_FALSE(takeDrawn().empty());
    gGVars->toggleRunTimeDisplay("Test", "slide");
}

} // namespace
