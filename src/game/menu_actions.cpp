// The actions the menus' buttons carry: moving between screens, the
// profiles, the volumes and controller switches, page turning, the
// on-screen keyboard and the level starts. processInput asks the top screen
// for its result and performs the action it names; its own answer tells the
// game whether to stay in the menus, start a level, resume or quit.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/menu_actions.h"

#include "game/FloorGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGame.h"
#include "game/game.h"
#include "platform/gcvideo.h"
#include "platform/gx/apidll_table.h"
#include "sound/st_sound_engine.h"
#include "ui/menu.h"

namespace {

// Cells of the screens' tables the actions read and write.
enum {
    // These are flat indices for CMenuTable::cellAt. Cell 13 serves both volume screens and cell
    // 11 both the select and the delete screen, so those layouts must agree on them.
    kVolumeCell = 13,
    kRemoteCell = 1,
    kBoardCell = 2,
    kProfileNameCell = 11,
    kTypedNameCell = 99,
    // The typed name is one byte a letter, as long as a profile's name.
    kMaxNameLength = kMaxProfileNameLetters,
};

// x is a fraction of the screen width PIXX; the height is the same for every message and set in
// showMessage.
struct SMessage {
    const char* id;
    float x;
    ETextAlignX align;
};

const SMessage kMessages[] = {
    { "MNU_TXT_CREATE_PROFILE_FIRST", 0.36f, eTextAlignX_Left },
    { "MNU_TXT_WIIMOTE_OFF_WARNING", 0.36f, eTextAlignX_Left },
    { "MNU_TXT_WIIMOTE_ON_WARNING", 0.63f, eTextAlignX_Center },
    { "MNU_TXT_BALANCEBOARD_OFF_WARNING", 0.64f, eTextAlignX_Center },
    { "MNU_TXT_BALANCEBOARD_ON_WARNING", 0.65f, eTextAlignX_Center },
    { "MNU_TXT_MAX_PROFILE_WARNING", 0.5f, eTextAlignX_Center },
    { "MNU_TXT_DUPLICATE_PROFILE_WARNING", 0.5f, eTextAlignX_Center },
    { "MNU_TXT_MAX_PROFILE_NAME_LENGTH_WARNING", 0.58f, eTextAlignX_Center },
};

// An id that is not in kMessages shows nothing, so a new warning needs an entry there first. An x
// of 0.5 puts the text at half of PIXX, and every text is at 81 % of PIXY.
void showMessage(const char* id)
{
    for (const SMessage& m : kMessages)
        if (strcmp(m.id, id) == 0) {
            gGame->displayMessage(theTextDepot.translate(id), 2.0f, 0, (int)(m.x * PIXX), (int)(0.81f * PIXY),
                                  m.align, false, 0xFFFFFFFFu, nullptr, 0.70f);
            return;
        }
}

struct SLevel {
    int id;
    const char* file;
    int q;   // gMenuToQuit; -1 kept
};

// Found by id, so the order is free, but each id must lie within 69-117, the range performAction
// sends here.
const SLevel kLevels[] = {
    { 69, "Routine_Heart_Disease.lvl", 14 }, { 70, "Routine_Headache.lvl", 14 },
    { 71, "Routine_abdominal.lvl", 14 },     { 72, "Routine_students.lvl", 14 },
    { 73, "Routine_Obesity.lvl", 14 },       { 74, "Routine_housewives.lvl", 14 },
    { 75, "Routine_Common_Cold.lvl", 14 },   { 76, "Routine_Backache.lvl", 14 },
    { 77, "Routine_arthritis.lvl", 14 },     { 78, "Room_Mountain.lvl", 3 },
    { 79, "Training_Plough.lvl", 3 },        { 80, "Room_Revolved.lvl", 3 },
    { 81, "Room_Triangle.lvl", 3 },          { 82, "***.lvl", -1 },
    { 83, "Room_Four_Limbed_Staff.lvl", 3 }, { 84, "Room_Full_Boat.lvl", 3 },
    { 85, "Room_Garland.lvl", 3 },           { 86, "Room_Tree.lvl", 3 },
    { 87, "Training_Cow_Face.lvl", 3 },      { 88, "Room_Bound_Angle.lvl", 4 },
    { 89, "Room_Camel.lvl", 4 },             { 90, "Room_Child.lvl", 4 },
    { 91, "Room_Cobra.lvl", 4 },             { 92, "Room_Crane.lvl", 4 },
    { 93, "Room_Down_Dog.lvl", 4 },          { 94, "Training_Little_Boat.lvl", 4 },
    { 95, "Room_Eagle.lvl", 4 },             { 96, "Room_Extended_Side.lvl", 4 },
    { 97, "Training_Fish.lvl", 4 },          { 98, "Training_Bow.lvl", 4 },
    { 99, "Training_Heron.lvl", 5 },         { 100, "Training_Half_Spinal.lvl", 5 },
    { 101, "Training_Bridge.lvl", 5 },       { 102, "Training_Lateral_Twist.lvl", 5 },
    { 103, "Training_Locust.lvl", 5 },       { 104, "Room_Lotus.lvl", 5 },
    { 105, "Room_Lord_Of_The_Dance.lvl", 5 }, { 106, "Room_Noble.lvl", 5 },
    { 107, "Room_Crescent_Moon.lvl", 5 },    { 108, "Room_Corpse.lvl", 4 },
    { 109, "Room_Side_Plank.lvl", 5 },       { 110, "Training_Staff.lvl", 3 },
    { 111, "Training_Sun_Salutation.lvl", 4 }, { 112, "Room_Standing_Forward.lvl", 3 },
    { 113, "Room_Hero.lvl", 5 },             { 114, "Training_Easy.lvl", -1 },
    { 115, "Training_Spread_Leg_Forward.lvl", -1 }, { 116, "Training_Reclined_Bound_Angle.lvl", 3 },
    { 117, "Training_Upward_Dog.lvl", -1 },
};

// The page groups the page-turning actions work on, from action 37 on.
const struct {
    // The range of screen types a group spans. Each group serves two action ids, the odd one for
    // the next page and the even one for the previous, so the 16 groups cover 37-68 and their
    // order is fixed by those ids.
    int first, last;
} kPageActions[] = {
    { 3, 5 },   { 18, 20 }, { 15, 17 }, { 21, 22 }, { 23, 25 }, { 26, 33 }, { 34, 35 }, { 36, 38 },
    { 39, 41 }, { 42, 43 }, { 44, 45 }, { 46, 47 }, { 48, 50 }, { 51, 53 }, { 54, 55 }, { 56, 58 },
};

// The keyboard's characters from action 120 on.
const char kKeyboardCharacters[] = "QWERTYUIOP*ASDFGHJKL_ZXCVBNM";

} // namespace

namespace {

// The widget of a cell of the top screen's table, when it is an image button.
CImageButtonItem* topCell(CMenu* menu, int cell)
{
    // The type number is what makes the cast to CDynamicMenu below valid, so other screens give
    // null. The flags check does the same for the widget, and callers must expect null from
    // either.
    if (!menu || menu->getType() < 0 || menu->getType() > kLastDynamicMenu)
        return nullptr;
    CMenuItem* item = static_cast<CDynamicMenu*>(menu)->getTable()->cellAt(cell);
    return item && item->getTypeFlags() == kImageButtonFlags ? static_cast<CImageButtonItem*>(item) : nullptr;
}

void setNumber(CImageButtonItem* cell, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    cell->setButtonText(text);
}

// Gives the label, a space and the translated ON or OFF. Actions 22 and 23 read the state back by
// looking for those same words in the button text, so both places must use the same translations.
DynamicString switchText(const char* id, bool on)
{
    DynamicString text(theTextDepot.translate(id));
    text += " ";
    text += theTextDepot.translate(on ? "ON" : "OFF");
    return text;
}

// An exact, case-sensitive match; -1 when no profile has the name.
int profileIndex(const char* name)
{
    for (int i = 0; i < gGame->getProfileCount(); i++)
        if (strcmp(gGame->getProfiles(i).name, name) == 0)
            return i;
    return -1;
}

// The name a profile screen opens with: the current profile's, else the
// first profile's, so that NEXT works at once.
const char* openingProfileName()
{
    const char* name = gGame->getSelectedProfileName();
    if (name[0] || gGame->getProfileCount() == 0)
        return name;
    // Static because the caller gets a pointer to it; the next call that comes this far overwrites
    // it.
    static char first[kProfileNameBytes];
    snprintf(first, sizeof first, "%s", gGame->getProfiles(0).name);
    return first;
}

// There is no separate flag for the question: whether the yes button is visible is the state
// itself. Code that changes that button's visibility therefore opens or closes the question.
bool deleteQuestionOpen(CMenu* menu)
{
    CImageButtonItem* yes = topCell(menu, kDeleteYesCell);
    return yes && yes->visible;
}

// Asks or closes the delete screen's question. While it is asked, yes and
// no show in place of the arrows and NEXT and are all that can be chosen,
// no first; closed, the screen is as it was, NEXT chosen.
void showDeleteQuestion(CMenu* menu, bool asking)
{
    // Actions 29 and 31 call this for whatever screen they have just opened, so a screen without
    // an image button in the yes cell is left as it is.
    if (!topCell(menu, kDeleteYesCell))
        return;
    CMenuTable* table = static_cast<CDynamicMenu*>(menu)->getTable();
    for (int i = 0; i < table->getCellCount(); i++) {
        CImageButtonItem* item = topCell(menu, i);
        if (!item)
            continue;
        // The answers are recognised by their action and the question's text by its cell. All
        // three appear and vanish together, but the text can never be chosen.
        const bool answer = item->actionId == kActionDeleteProfileYes || item->actionId == kActionDeleteProfileNo;
        if (answer || i == kDeleteQuestionCell) {
            item->visible = asking;
            item->SetSelectable(asking && answer);
            continue;
        }
        // 34 is NEXT, 35 and 36 are the arrows that step through the profiles.
        if (item->actionId == 34 || item->actionId == 35 || item->actionId == 36)
            item->visible = !asking;
        // Labels are never chosen; every other button waits for the answer.
        if (item->actionId != 16)
            item->SetSelectable(!asking);
    }
    // setSelection wants a row and a column, so the cell of no is converted. Starting on no means
    // that a hasty press does not delete anything.
    const int cell = asking ? kDeleteNoCell : -1;
    if (cell >= 0)
        table->setSelection(table->getRow(cell), table->getColumn(cell));
    else
        table->setSelection(4, 1);
    if (asking)
        if (CImageButtonItem* question = topCell(menu, kDeleteQuestionCell))
            question->setButtonText(theTextDepot.translate(gGame->getProfileCount() == 1
                                                               ? "MNU_TXT_DELETE_LAST_PROFILE_QUESTION"
                                                               : "MNU_TXT_DELETE_PROFILE_QUESTION"));
}

} // namespace

namespace {

int performAction(CMenuController& menus, int id);

// Leaves the menus for a level: the stack becomes [pause screen], the level
// to load is queued and gMenuToQuit set when q is not negative. Answers
// eAnswerStartLevel.
int levelStart(CMenuController& menus, const char* name, int q)
{
    // The menu system is left while the stack still holds the open screens. Clearing the stack
    // then drops pointers only; menus.screens still has the screens.
    menus.exitMenuSystem();
    memset(menus.stack, 0, sizeof menus.stack);
    menus.stack[0] = menus.screens[eMenuPause];
    menus.top = 0;
    if (q >= 0)
        gMenuToQuit = q;
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->SetHUD(-1);
    queueLevel(name);
    if (CRuvuGame* router = CRuvuGame::GetInstance())
        router->setPrevLvl("");
    return CMenuController::eAnswerStartLevel;
}

} // namespace

// The checks run in order of priority: a quit request, then a level from the command line, then
// the top screen's own result.
int processMenuInput(CMenuController& menus)
{
    if (gQuitFlag) {
        // Drops queued levels and the save id, as the quit actions 6 and 15 do.
        clearLevelQueue();
        gSaveGameId = -1;
        return CMenuController::eAnswerQuit;
    }
    // A level named on the command line is the level picker's choice.
    if (menus.commandLineLevel[0]) {
        // The name is queued before action 1 runs, because that action only leaves the menus.
        // Emptying commandLineLevel makes this happen once instead of on every call.
        queueLevel(menus.commandLineLevel);
        menus.commandLineLevel[0] = 0;
        return performAction(menus, 1);
    }
    CMenu* menu = menus.stack[menus.top];
    if (!menu)
        return CMenuController::eAnswerNothing;
    const int id = menu->processInput();
    if (id > 149)
        return CMenuController::eAnswerNothing;
    return performAction(menus, id);
}

namespace {

int performAction(CMenuController& menus, int id)
{
    // These describe the screen that was on top when the action came in. After a push, swap or
    // second they are out of date, so the cases below read menus.stack[menus.top] again.
    CMenu* menu = menus.stack[menus.top];
    const int type = menu ? menu->getType() : -1;
    const int next = menu ? menu->getNextMenu() : -1;
    const int profiles = gGame->getProfileCount();

    if (id >= 69 && id <= 117) {
        for (const SLevel& l : kLevels)
            if (l.id == id)
                return levelStart(menus, l.file, l.q);
        return CMenuController::eAnswerNothing;
    }
    if (id >= 37 && id <= 68) {
        // Two ids share a group: 41 and 42 both give index 2, the screens 15-17. On screen 15,
        // action 41 goes to 16, while 42 gives 14, which is held at 15. On a screen outside the
        // group the action does nothing.
        const auto& group = kPageActions[(id - 37) / 2];
        if (type >= group.first && type <= group.last) {
            int target = type + (id % 2 == 1 ? 1 : -1);
            target = target < group.first ? group.first : target > group.last ? group.last : target;
            menus.replace(target);
        }
        return CMenuController::eAnswerNothing;
    }
    if (id >= 120 && id <= 149) {
        if (type != eMenuCreateProfile)
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kTypedNameCell);
        if (!cell)
            return CMenuController::eAnswerNothing;
        const char* name = cell->getButtonText();
        const int length = (int)strlen(name);
        // Handled before the length check, so that a name of full length can still be shortened.
        // "ANNA" becomes "ANN", and an empty name stays empty.
        if (id == 148) {
            // Backspace.
            if (length > 0) {
                char shorter[kProfileNameBytes + 8];
                snprintf(shorter, sizeof shorter, "%.*s", length - 1, name);
                cell->setButtonText(shorter);
            }
            return CMenuController::eAnswerNothing;
        }
        // Stands before both the space and the letters, so neither can take the name beyond
        // kMaxNameLength.
        if (length >= kMaxNameLength) {
            showMessage("MNU_TXT_MAX_PROFILE_NAME_LENGTH_WARNING");
            return CMenuController::eAnswerNothing;
        }
        if (id == 149) {
            // A name cannot begin with a space.
            if (length > 0)
                cell->appendButtonText(" ");
            return CMenuController::eAnswerNothing;
        }
        // 148 and 149 have returned by now, so the index runs from 0 to 27, the whole table: 120
        // types Q, 131 types A and 147 types M.
        const char typed[2] = { kKeyboardCharacters[id - 120], 0 };
        cell->appendButtonText(typed);
        return CMenuController::eAnswerNothing;
    }

    switch (id) {
    // Starts whatever level is already queued, so callers queue it first. Unlike levelStart it
    // leaves gMenuToQuit as it was.
    case 1:
        menus.exitMenuSystem();
        memset(menus.stack, 0, sizeof menus.stack);
        menus.stack[0] = menus.screens[eMenuPause];
        menus.top = 0;
        if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
            hud->SetHUD(-1);
        return CMenuController::eAnswerStartLevel;
    case 2:
        menus.exitMenuSystem();
        return CMenuController::eAnswerResume;
    case 3: {
        const int port = gGame->getPlayerPhysicalControllerPort(0);
        gGame->installController(port);
        // A negative port ends the action here, so neither the cinematic is skipped nor a restart
        // answered.
        if (port < 0)
            return CMenuController::eAnswerNothing;
        gGame->skipCinematic();
        return CMenuController::eAnswerRestart;
    }
    case 4:
        gGame->saveGame(0.61f * PIXX, 0.84f * PIXY);
        return CMenuController::eAnswerNothing;
    case 5:
        gGame->loadGame(0.61f * PIXX, 0.84f * PIXY);
        return CMenuController::eAnswerNothing;
    case 6:
    case 15:
        menus.exitMenuSystem();
        clearLevelQueue();
        gSaveGameId = -1;
        if (CRuvuGame* router = CRuvuGame::GetInstance())
            router->onRuvuLevelChange();
        return CMenuController::eAnswerQuit;
    // Going back, with the special cases before the plain pop: the start screen ignores it, and an
    // open delete question must be answered before the screen itself can close.
    case 8:
        if (type == eMenuStart)
            return CMenuController::eAnswerNothing;
        // Without a profile the create screen closes only when it lies directly above the bottom
        // of the stack; deeper down, the action is ignored.
        if (type == eMenuCreateProfile && profiles == 0) {
            if (menus.top == 1 && menus.stack[1] == menus.screens[eMenuCreateProfile])
                menus.pop();
            return CMenuController::eAnswerNothing;
        }
        // B answers the delete screen's question no.
        if (type == eMenuDeleteProfile && deleteQuestionOpen(menu)) {
            showDeleteQuestion(menu, false);
            menus.playSelectSound();
            return CMenuController::eAnswerNothing;
        }
        // From the screens between eMenuTraining1 and eMenuControllers, back leads straight to the
        // main menu however deep the stack is, unless the profile screen is at index 1, where a
        // plain pop follows. Without any profile it leads to the create screen instead.
        if (!(menus.stack[1] && menus.stack[1]->getType() == eMenuProfile) && type >= eMenuTraining1 &&
            type <= eMenuControllers) {
            if (profiles > 0) {
                // Slot 1 is told that it closes before it is overwritten, and its successor that
                // it opens afterwards.
                if (menus.stack[1])
                    menus.stack[1]->aboutToClose();
                menus.top = 1;
                menus.stack[1] = menus.screens[eMenuMain];
                if (menus.stack[1])
                    menus.stack[1]->aboutToOpen();
                menus.playSelectSound();
            } else {
                menus.second(eMenuCreateProfile);
            }
            return CMenuController::eAnswerNothing;
        }
        menus.pop();
        return CMenuController::eAnswerNothing;
    // A plain pop, without the special cases of action 8.
    case 9:
        menus.pop();
        return CMenuController::eAnswerNothing;
    case 10:
        if (type != eMenuCreateProfile && profiles > 0)
            menus.push(next);
        return CMenuController::eAnswerNothing;
    // The first step from the start screen: the main menu once a profile was chosen, otherwise the
    // profile screen, or the create screen when there is no profile to choose.
    case 13:
        if (type != eMenuStart)
            return CMenuController::eAnswerNothing;
        if (!gProfileselected)
            menus.second(profiles > 0 ? eMenuProfile : eMenuCreateProfile);
        else
            menus.second(eMenuMain);
        return CMenuController::eAnswerNothing;
    // Action 1 queues nothing itself, so the level to restart has to be queued before it runs.
    case 14:
        queueLevel(gLevelToRestart);
        return performAction(menus, 1);
    // Prints a line and changes nothing else. showDeleteQuestion relies on labels carrying this
    // action when it decides what can be chosen.
    case 16:
        debugPrintf(" **** TestMenu PRESSED ****\n");
        return CMenuController::eAnswerNothing;
    case 17: {
        debugPrintf(" **** Story PRESSED ****\n");
        menus.exitMenuSystem();
        memset(menus.stack, 0, sizeof menus.stack);
        menus.stack[0] = menus.screens[eMenuPause];
        menus.top = 0;
        gMenuToQuit = eMenuMain;
        if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
            hud->SetHUD(-1);
        if (CRuvuGame* router = CRuvuGame::GetInstance())
            router->onRuvuLevelChange();
        // The floor game takes its floor, path times and guide from the profile before the level
        // is queued, so the story goes on where the profile left it.
        const PlayerProfiles profile = gGame->getCurrentProfileData();
        gFloorGame->floorNumber = profile.floor;
        gFloorGame->playerPathTime = profile.playerPathTime;
        gFloorGame->guidePathTime = profile.guidePathTime;
        gFloorGame->setGuide(profile.guide);
        // Floor 3 queues "Floor_3_Hall.lvl". Any value outside 1-4 starts at the entrance, after
        // ResetProcessEnt.
        if (profile.floor >= 1 && profile.floor <= 4) {
            queueLevelf("Floor_%d_Hall.lvl", profile.floor);
        } else {
            gFloorGame->ResetProcessEnt();
            queueLevel("Floor_1_Entrance.lvl");
        }
        return CMenuController::eAnswerStartLevel;
    }
    case 18:
    case 19:
    case 20:
    case 21: {
        // 18 and 19 are the effects, 20 and 21 the music; in each pair the odd id raises and the
        // even one lowers.
        const bool effects = id <= 19;
        if (type != (effects ? eMenuEffectsVolume : eMenuMusicVolume))
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kVolumeCell);
        if (!cell)
            return CMenuController::eAnswerNothing;
        // The button's text is the current value, so it must hold a number by the time this runs;
        // actions 25 and 26 write it when the screen opens. Steps are held within 0-100: 95 goes
        // to 100, and 100 + 5 goes back to 100.
        int value = atoi(cell->getButtonText()) + (id % 2 == 1 ? 5 : -5);
        value = value < 0 ? 0 : value > 100 ? 100 : value;
        // The sound engine takes 0.0 to 1.0, the profile the whole number: 45 is set as 0.45 and
        // stored as 45. Effects use channel 0, music channel 2.
        if (gSound)
            gSound->setChannelVolume(effects ? 0 : 2, (float)value / 100.0f);
        if (effects)
            gGame->setCurrentProfileSFXVol(value);
        else
            gGame->setCurrentProfileMusicVol(value);
        setNumber(cell, value);
        menus.playSelectSound();
        return CMenuController::eAnswerNothing;
    }
    case 22:
    case 23: {
        if (type != eMenuControllers)
            return CMenuController::eAnswerNothing;
        const bool remote = id == 22;
        CImageButtonItem* cell = topCell(menu, remote ? kRemoteCell : kBoardCell);
        if (!cell)
            return CMenuController::eAnswerNothing;
        const char* label = remote ? "MNU_BTN_WIIMOTE" : "MNU_BTN_BALANCEBOARD";
        const FastString on = theTextDepot.translate("ON"), off = theTextDepot.translate("OFF");
        // The state before the press: 0 when the text says ON, 1 when it says OFF. state == 1 is
        // therefore also the new setting, used for the text, the warning and the profile alike. At
        // -1 neither word was found and nothing is switched.
        int state = -1;
        if (strstr(cell->getButtonText(), on))
            state = 0;
        else if (strstr(cell->getButtonText(), off))
            state = 1;
        if (state >= 0) {
            cell->setButtonText(switchText(label, state == 1));
            if (remote) {
                showMessage(state == 1 ? "MNU_TXT_WIIMOTE_ON_WARNING" : "MNU_TXT_WIIMOTE_OFF_WARNING");
                gGame->setCurrentProfileWiiRemote(state == 1);
            } else {
                showMessage(state == 1 ? "MNU_TXT_BALANCEBOARD_ON_WARNING" : "MNU_TXT_BALANCEBOARD_OFF_WARNING");
                gGame->setCurrentProfileWiiBalanceboard(state == 1);
            }
        }
        menus.playSelectSound();
        return CMenuController::eAnswerNothing;
    }
    case 25:
    case 26:
    case 27: {
        if (profiles == 0) {
            showMessage("MNU_TXT_CREATE_PROFILE_FIRST");
            return CMenuController::eAnswerNothing;
        }
        // next was read from the old screen; the new one is fetched after the swap because its
        // cells are to be filled. 25 opens the effects volume, 26 the music volume and 27 the
        // controllers.
        menus.swap(next);
        CMenu* now = menus.stack[menus.top];
        if (id == 27) {
            // The switch actions work from these texts, so they are written from the profile each
            // time the screen opens.
            if (CImageButtonItem* cell = topCell(now, kRemoteCell))
                cell->setButtonText(switchText("MNU_BTN_WIIMOTE", gGame->getCurrentProfileWiiRemote() != 0));
            if (CImageButtonItem* cell = topCell(now, kBoardCell))
                cell->setButtonText(switchText("MNU_BTN_BALANCEBOARD", gGame->getCurrentProfileWiiBalanceboard() != 0));
        } else if (CImageButtonItem* cell = topCell(now, kVolumeCell)) {
            setNumber(cell, id == 25 ? gGame->getCurrentProfileSFXVol() : gGame->getCurrentProfileMusicVol());
        }
        return CMenuController::eAnswerNothing;
    }
    case 28:
        // The value 2 applies to this one playVideo call and is set to 0 once it returns.
        gTHPForceNumFramesSmooth = 2;
        gGame->playVideo("videos\\Credits", 0, 0);
        gTHPForceNumFramesSmooth = 0;
        return CMenuController::eAnswerNothing;
    case 29:
    case 31:
        if (profiles == 0) {
            showMessage("MNU_TXT_CREATE_PROFILE_FIRST");
            return CMenuController::eAnswerNothing;
        }
        menus.push(next);
        // Closes a question left over from an earlier visit before the name is filled in, so that
        // the delete screen opens with its arrows and NEXT.
        showDeleteQuestion(menus.stack[menus.top], false);
        if (CImageButtonItem* cell = topCell(menus.stack[menus.top], kProfileNameCell))
            cell->setButtonText(openingProfileName());
        return CMenuController::eAnswerNothing;
    case 30:
        menus.push(next);
        // Empties the name so that typing starts afresh, whatever an earlier visit left there.
        if (CImageButtonItem* cell = topCell(menus.stack[menus.top], kTypedNameCell))
            cell->setButtonText("");
        return CMenuController::eAnswerNothing;
    case 32: {
        if (type != eMenuSelectProfile)
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kProfileNameCell);
        if (!cell || !cell->getButtonText()[0])
            return CMenuController::eAnswerNothing;
        char name[kProfileNameBytes];
        snprintf(name, sizeof name, "%s", cell->getButtonText());
        // On -1 the select screen stays open and gProfileselected is unchanged. On success that
        // flag makes the start screen go straight to the main menu from then on.
        if (gGame->setCurrentProfileName(name) == -1)
            return CMenuController::eAnswerNothing;
        menus.second(eMenuMain);
        gProfileselected = true;
        return CMenuController::eAnswerNothing;
    }
    case 33: {
        if (type != eMenuCreateProfile)
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kTypedNameCell);
        if (!cell || !cell->getButtonText()[0])
            return CMenuController::eAnswerNothing;
        char name[kProfileNameBytes];
        snprintf(name, sizeof name, "%s", cell->getButtonText());
        // -1 and -2 show a warning and leave the screen open with the typed name in place, so it
        // can be changed and tried again. Any other result counts as created and selected.
        const int result = gGame->addProfile(name);
        if (result == -1) {
            showMessage("MNU_TXT_MAX_PROFILE_WARNING");
        } else if (result == -2) {
            showMessage("MNU_TXT_DUPLICATE_PROFILE_WARNING");
        } else {
            menus.second(eMenuMain);
            gProfileselected = true;
        }
        return CMenuController::eAnswerNothing;
    }
    case 34: {
        // NEXT asks first; yes deletes.
        if (type != eMenuDeleteProfile || deleteQuestionOpen(menu))
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kProfileNameCell);
        // The question is asked only about a name that belongs to a profile at this moment, not
        // about an empty or unknown one.
        if (!cell || !cell->getButtonText()[0] || profileIndex(cell->getButtonText()) < 0)
            return CMenuController::eAnswerNothing;
        showDeleteQuestion(menu, true);
        menus.playSelectSound();
        return CMenuController::eAnswerNothing;
    }
    case kActionDeleteProfileNo:
        if (type != eMenuDeleteProfile || !deleteQuestionOpen(menu))
            return CMenuController::eAnswerNothing;
        showDeleteQuestion(menu, false);
        menus.playSelectSound();
        return CMenuController::eAnswerNothing;
    case kActionDeleteProfileYes: {
        if (type != eMenuDeleteProfile || !deleteQuestionOpen(menu))
            return CMenuController::eAnswerNothing;
        // Closed before the deletion, so that every way out below leaves the screen without an
        // open question.
        showDeleteQuestion(menu, false);
        CImageButtonItem* cell = topCell(menu, kProfileNameCell);
        if (!cell || !cell->getButtonText()[0])
            return CMenuController::eAnswerNothing;
        char name[kProfileNameBytes];
        snprintf(name, sizeof name, "%s", cell->getButtonText());
        const int result = gGame->deleteProfile(name);
        if (result == -1 || result == -2)
            return CMenuController::eAnswerNothing;
        // After -3 the delete screen is left for the create screen with an empty name, and
        // clearing gProfileselected makes the start screen ask for a profile again.
        if (result == -3) {
            menus.second(eMenuCreateProfile);
            if (CImageButtonItem* typed = topCell(menus.stack[menus.top], kTypedNameCell))
                typed->setButtonText("");
            gProfileselected = false;
            return CMenuController::eAnswerNothing;
        }
        // The deleted name must not stay on show, so the cell takes the name of the profile that
        // is selected now.
        cell->setButtonText(gGame->getSelectedProfileName());
        menus.playSelectSound();
        return CMenuController::eAnswerNothing;
    }
    // 35 steps to the previous profile and 36 to the next. Both are ignored while the question is
    // open, so the name it asks about cannot change underneath it.
    case 35:
    case 36: {
        if ((type != eMenuSelectProfile && type != eMenuDeleteProfile) || deleteQuestionOpen(menu))
            return CMenuController::eAnswerNothing;
        CImageButtonItem* cell = topCell(menu, kProfileNameCell);
        if (!cell)
            return CMenuController::eAnswerNothing;
        // With no name on show there is no place to step from, so 35 starts at the first profile
        // and 36 at the last.
        if (!cell->getButtonText()[0]) {
            if (profiles > 0)
                cell->setButtonText(gGame->getProfiles(id == 35 ? 0 : profiles - 1).name);
            return CMenuController::eAnswerNothing;
        }
        const int index = profileIndex(cell->getButtonText());
        // The ends do not wrap: with three profiles, 36 at index 2 gives 3, which is not below 3,
        // so the name stays. A name that no longer belongs to a profile also stays.
        const int neighbour = index < 0 ? -1 : id == 35 ? index - 1 : index + 1;
        if (index >= 0 && neighbour >= 0 && neighbour < profiles)
            cell->setButtonText(gGame->getProfiles(neighbour).name);
        return CMenuController::eAnswerNothing;
    }
    default:
        // 0, 7, 11, 12, 24: nothing.
        return CMenuController::eAnswerNothing;
    }
}

} // namespace
