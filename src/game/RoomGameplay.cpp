/*
 * Drives the pose room as a state machine over gRoomState. Each frame Process counts down the key
 * repeat, finds the guru, checks the board's battery and calls stepState, where the current
 * state's step shows its dialogue and chooses the next state. A view or try ends when the guru is
 * back in its wait mode, and initializePoseRoom then returns the room to the welcome. The board
 * try passes through setup twice, before and after the load check, with the one-shot flags
 * remembering how far it got. ProcessRoutines serves routine levels with a small menu of its own
 * and does not use gRoomState.
 */
#include "game/RoomGameplay.h"

#include <string.h>

#include "console/sc.h"
#include "core/memory/gtfo.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/FloorGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGame.h"
#include "game/RuvuGuru.h"
#include "game/game.h"
#include "platform/controller.h"
#include "platform/wiicont.h"
#include "ui/menu.h"

CRoomGameplay theRoomGameplay;
CRoomGameplay* gRoomGameplay = &theRoomGameplay;

// In this state stepState does nothing, so the room stays idle until initializePoseRoom sets the
// welcome.
ERoomState gRoomState = ROOM_STATE_NONE;
bool gUseBalanceBoard;
bool gUseWiiMote;
bool gOneShotFlagForZero;
bool gOneShotFlagForLoadCheck;
bool gOneShotFlagForStepOn;
bool gOneShotFlagForWeight;
// The four sensors' readings at the start of a board try, taken once by stepBoardTry and zeroed by
// initializePoseRoom.
double gBaseWeight[4];
DynamicString gPoseVideoFilename;
// Seconds until the next key is accepted. Process and ProcessRoutines count it down, and it may
// run below zero.
float aTime = 0.25f;

namespace {

// Indices into the controller's buttons (held) and pressed (latched) arrays.
enum {
    kButtonA = 0,
    kButtonB = 1,
    kButtonLeft = 6,
    kButtonRight = 7,
    kButtonUp = 8,
    kButtonDown = 9,
};

const float kKeyRepeat = 0.25f;

CRuvuHUD* hud()
{
    return CRuvuHUD::GetInstance();
}

// Shows a dialogue: the translated text id with the translated option ids
// and the A prompt. The translations live until the HUD has copied them.
void showDialogue(const char* id, std::initializer_list<const char*> optionIds = {})
{
    if (!hud())
        return;
    FastString texts[CRuvuHUD::kMaxTexts];
    const char* shown[CRuvuHUD::kMaxTexts] = {};
    texts[0] = theTextDepot.translate(id);
    shown[0] = texts[0];
    int n = 1;
    for (const char* o : optionIds) {
        // The question takes the first slot, so at most kMaxTexts - 1 options fit; further ones
        // are dropped.
        if (n >= CRuvuHUD::kMaxTexts)
            break;
        texts[n] = theTextDepot.translate(o);
        shown[n] = texts[n];
        n++;
    }
    hud()->DisplayMessage(eRuvuMSGPoseRoom, shown, true);
}

void closeDialogue()
{
    if (hud())
        hud()->HideMessage();
}

// Without a HUD this is 0, the first option.
int selection()
{
    return hud() ? hud()->GetSelectedMSGOption() : 0;
}

// The error and warning lists are dropped, so a failed load is not reported from here.
void loadDatabase(const char* name)
{
    CStrList errors, warnings;
    theTextDepot.loadDatabase(name, errors, warnings);
}

SController* playerController()
{
    return gGame ? gGame->getPlayerPhysicalController(0) : nullptr;
}

} // namespace

// The type has to be CRuvuGuru exactly: an actor of a derived class counts as missing, like no
// actor at all.
CRuvuGuru* findRoomGuru()
{
    CActor* actor = gGameBase ? gGameBase->findActorByName("RuvuGuru0") : nullptr;
    return actor && actor->getClassType() == &CRuvuGuru::classType ? static_cast<CRuvuGuru*>(actor) : nullptr;
}

// ---- The room's input -------------------------------------------------------------------------

ERoomKey getUserInputForPoseRoom()
{
    SController* c = playerController();
    if (!c || aTime > 0.0f)
        return ROOM_KEY_NONE;
    static const struct {
        int button;
        ERoomKey key;
    } kKeys[] = {
        { kButtonLeft, ROOM_KEY_LEFT }, { kButtonRight, ROOM_KEY_RIGHT }, { kButtonUp, ROOM_KEY_UP },
        { kButtonDown, ROOM_KEY_DOWN }, { kButtonA, ROOM_KEY_A },         { kButtonB, ROOM_KEY_B },
    };
    // The table's order is the priority when several keys are held: with left and A both down the
    // result is left. Taking a key starts the lock, so a second call in the same frame gets none.
    for (const auto& k : kKeys)
        if (c->buttons[k.button]) {
            aTime = kKeyRepeat;
            return k.key;
        }
    return ROOM_KEY_NONE;
}

// A choice of the room's own menus takes a press of its own: A still held
// from the guru's last line or from the menu before does not choose again
// once the key repeat has run out.
static bool pressedA()
{
    SController* c = playerController();
    if (!c || !c->pressed[kButtonA])
        return false;
    // The latch is tested first, so a button that is merely held does not use up the repeat here.
    // If the lock is still running or another key wins, the latch stays set and the press can
    // count in a later frame.
    if (getUserInputForPoseRoom() != ROOM_KEY_A)
        return false;
    c->pressed[kButtonA] = 0;
    return true;
}

// The room's camera path arrives with the camera path actors; until then
// the camera stays where the level put it, and left and right only keep
// their repeat.
void CRoomGameplay::CameraProcess()
{
    SController* c = playerController();
    if (!c || aTime > 0.0f)
        return;
    // Process calls this before the state's step, so while left or right is held the lock keeps
    // being renewed and pressedA has to wait for the release.
    if (c->buttons[kButtonLeft] || c->buttons[kButtonRight])
        aTime = kKeyRepeat;
}

// ---- Listener ---------------------------------------------------------------------------------

CRoomGameplay::CRoomGameplay()
{
    iconList.setMaxAlloc(0x7FFFFFFF);
}

// A newly connected board has to be zeroed and load-checked again, so stepBoardSetup starts over
// from its step-off prompt. Losing the board has the same effect.
void CRoomGameplay::BLCConnected()
{
    gOneShotFlagForZero = gOneShotFlagForLoadCheck = false;
}

void CRoomGameplay::BLCDisconnected()
{
    gOneShotFlagForZero = gOneShotFlagForLoadCheck = false;
}

// ---- Starting the room ------------------------------------------------------------------------

void initializePoseRoom(ERoomFeedback feedback)
{
    CRoomGameplay& room = *gRoomGameplay;
    gRoomState = ROOM_STATE_WELCOME;
    // The flags for the zero point and the load check are left out on purpose of a second try:
    // while the board keeps its zero point, stepBoardSetup can go straight to the try. stepWelcome
    // clears them once the zero point is gone.
    gOneShotFlagForWeight = gUseBalanceBoard = gOneShotFlagForStepOn = gUseWiiMote = false;
    room.SetFeedbackMethod(feedback);
    room.iconList.n(0);
    room.iconList.allocate(0);
    for (double& w : gBaseWeight)
        w = 0.0;
    room.inhaleRate = 0.15f;
    room.exhaleRate = 0.2f;
    room.breathingPhase = 0.0f;
    if (CRuvuGame* router = CRuvuGame::GetInstance())
        router->addToRoomVisitedList(gGameBase ? gGameBase->levelName : "");
    // The press that started the room is not seen again. Only the latches
    // are cleared: clearing the held state as well would make the next read
    // of a button still down count it as a new press.
    if (SController* c = playerController())
        for (int b : { kButtonA, kButtonB, kButtonLeft, kButtonRight, kButtonUp, kButtonDown })
            c->pressed[b] = 0;
    loadDatabase("RoomGameplay");
    // Takes back the 0.03 that stepBoardTry sets for the feedback.
    if (CBalanceBoard* board = CBalanceBoard::GetInstance())
        board->SetSamplingRate(2.0f);
}

void setPoseVideo(const char* name)
{
    // A null name clears the video, and the welcome then leaves out its information option.
    gPoseVideoFilename = name ? name : "";
}

// ---- The frame --------------------------------------------------------------------------------

void CRoomGameplay::Process(float dt)
{
    frameTime = dt;
    aTime -= dt;
    CameraProcess();
    CRuvuGuru* guru = findRoomGuru();
    // The steps below use the guru without testing it again, so a room without one stops here.
    // ProcessRoutines merely returns in that case.
    if (!guru) {
        gtfoSourceFile = "RoomGameplay";
        gtfoSourceLine = 609;
        reallyGTFO("RUVU: All Ruvu rooms should have a Guru!");
    }
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    // Worked out afresh each frame, so it falls back to false by itself once the room leaves these
    // states.
    disableWPAD3 = gUseBalanceBoard && (gRoomState == ROOM_STATE_TRY_BLC_SETUP || gRoomState == ROOM_STATE_TRY_BLC ||
                                        gRoomState == ROOM_STATE_BLC_OPCHECK);
    // Runs before the state's step, so an empty battery interrupts the setup, the load check or
    // the try at once. The guru is frozen, and the notice's own state takes over on the next
    // frame.
    if (feedbackMethod != ROOM_FEEDBACK_NONE && board->IsReady() &&
        (gRoomState == ROOM_STATE_TRY_BLC_SETUP || gRoomState == ROOM_STATE_TRY_BLC_LOAD_CHECK ||
         gRoomState == ROOM_STATE_TRY_BLC) &&
        gUseBalanceBoard && board->batteryLevel == 0) {
        guru->animationRunning = false;
        gRoomState = ROOM_STATE_BLC_BATTERY_LOW;
        closeDialogue();
        return;
    }
    stepState(guru, dt);
    for (int i = 0; i < iconList.n(); i++) {
        _Icon& icon = iconList[i];
        // Each frame covers the share 2 * dt of the distance left: at dt 0.25 an icon going from 0
        // to 1 reaches 0.5, then 0.75. A dt above 0.5 overshoots, as dt 1 would give 2, which is
        // why the result is clamped.
        icon.alpha += dt * 2.0f * (icon.targetAlpha - icon.alpha);
        if (icon.alpha < 0.0f)
            icon.alpha = 0.0f;
        if (icon.alpha > 1.0f)
            icon.alpha = 1.0f;
    }
}

void CRoomGameplay::stepState(CRuvuGuru* guru, float dt)
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    switch (gRoomState) {
    case ROOM_STATE_NONE:
        break;
    case ROOM_STATE_WELCOME:
        stepWelcome(guru);
        break;
    case ROOM_STATE_VIEW:
        AddIcon(&poseIcon);
        // The wait mode means the pose is over, so the room starts again with the same feedback
        // method.
        if (guru->getPoseMode() == CRuvuGuru::ePoseWait) {
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        break;
    case ROOM_STATE_PICK_ACCESSORY:
        stepPickAccessory(guru);
        break;
    case ROOM_STATE_TRY_WIIMOTE:
        if (guru->inFeedbackLoop()) {
            AddIcon(&poseIconRemote);
            // stepWelcome leaves 5.0 in the timer, so feedback begins after five seconds inside
            // the loop.
            promptTimer -= dt;
            if (promptTimer < 0.0f)
                ProcessFeedback(dt);
        } else if (guru->getPoseMode() == CRuvuGuru::ePoseWait) {
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        break;
    case ROOM_STATE_TRY_BLC_SETUP:
        stepBoardSetup(guru, dt);
        break;
    case ROOM_STATE_TRY_BLC_LOAD_CHECK:
        stepBoardLoadCheck();
        break;
    case ROOM_STATE_TRY_BLC:
        stepBoardTry(guru, dt);
        break;
    case ROOM_STATE_TRY:
        AddIcon(&poseIcon);
        promptTimer -= dt;
        if (guru->getPoseMode() == CRuvuGuru::ePoseWait) {
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        break;
    case ROOM_STATE_BLC_OPCHECK:
        AddIcon(&icons[eIconSystemNotice]);
        // The board ends the check by itself. Only then is the guru's promptFlag, switched off by
        // stepPickAccessory, set again.
        if (!board->opCheckActive) {
            guru->promptFlag = true;
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        break;
    case ROOM_STATE_BLC_BATTERY_LOW:
    case ROOM_STATE_BLC_LOAD_EXCEED: {
        // Both notices share one step: they hold the guru still until A is pressed, then abort the
        // pose, give up the board and return to the welcome.
        const bool battery = gRoomState == ROOM_STATE_BLC_BATTERY_LOW;
        showDialogue(battery ? "ROOM_DLG_BLCBATT_QUERY" : "ROOM_DLG_BLC_LOADEXCEED");
        AddIcon(&icons[battery ? eIconBatteryLow : eIconLoadExceed]);
        guru->animationRunning = false;
        if (pressedA()) {
            gUseBalanceBoard = false;
            guru->animationRunning = true;
            guru->setPoseMode("Abort");
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        break;
    }
    case ROOM_STATE_EXIT:
        stepExit(guru);
        break;
    }
}

void CRoomGameplay::stepWelcome(CRuvuGuru* guru)
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    board->StopMeasuring();
    // Without a zero point the earlier load check is worthless too, so both flags go together.
    if (!board->IsZeroPointSet())
        gOneShotFlagForZero = gOneShotFlagForLoadCheck = false;
    loadSeenDuringZeroing = false;
    guru->ResetTryPoseDuration();
    // Reloaded in every welcome frame, so the count starts only when the player moves on.
    promptTimer = 5.0f;
    AddIcon(&poseIcon);
    const bool hasVideo = !gPoseVideoFilename.isEmpty();
    if (hasVideo)
        showDialogue("ROOM_DLG_WELCOME_QUERY",
                     { "ROOM_DLG_VIEWPOSE", "ROOM_DLG_TRYPOSE", "ROOM_DLG_POSEINFO", "ROOM_DLG_GOBACK" });
    else
        showDialogue("ROOM_DLG_WELCOME_QUERY", { "ROOM_DLG_VIEWPOSE", "ROOM_DLG_TRYPOSE", "ROOM_DLG_GOBACK" });
    if (!pressedA())
        return;
    const int choice = selection();
    // The video option shifts "go back" from index 2 to 3.
    const int goBack = hasVideo ? 3 : 2;
    if (choice == 0) {
        guru->setPoseMode("View");
        gRoomState = ROOM_STATE_VIEW;
    } else if (choice == 1) {
        gRoomState = ROOM_STATE_PICK_ACCESSORY;
    } else if (hasVideo && choice == 2) {
        const int language = SCGetLanguage();
        const int track = language == 3 ? 1 : language == 4 ? 4 : 0;
        DynamicString video("videos\\");
        video += gPoseVideoFilename;
        // The state stays at the welcome, so the same menu comes back after the video.
        gGameBase->playVideo(video, track, 0);
    } else if (choice == goBack) {
        gRoomState = ROOM_STATE_EXIT;
    }
    closeDialogue();
}

// Rebuilds the options every frame from the profile and the room's settings. Their positions vary:
// the board is option 1 without the remote and 2 with it. The choice is therefore matched by its
// text and not by its index.
void CRoomGameplay::stepPickAccessory(CRuvuGuru* guru)
{
    const PlayerProfiles profile = gGame->getCurrentProfileData();
    DynamicString none(theTextDepot.translate("ROOM_DLG_ACC_NONE"));
    DynamicString remote(theTextDepot.translate("ROOM_WIIMOTE"));
    DynamicString board(theTextDepot.translate("ROOM_BLCBOARD"));
    DynamicString check("[");
    check += theTextDepot.translate("BLC_OPCHECK_NAME");
    check += "]";
    CStrList options;
    options.add(none);
    if (remoteFeedbackEnabled && profile.useRemote)
        options.add(remote);
    if (feedbackMethod != ROOM_FEEDBACK_NONE && profile.useBalanceBoard) {
        options.add(board);
        options.add(check);
    }
    AddIcon(&poseIcon);
    // With nothing but "none" to offer, the question is skipped and the try starts at once.
    if (options.n() == 1) {
        guru->setPoseMode("Try");
        gRoomState = ROOM_STATE_TRY;
        closeDialogue();
        return;
    }
    if (hud()) {
        FastString query = theTextDepot.translate("ROOM_DLG_ACC_QUERY");
        hud()->DisplayMessage(query, options, true);
    }
    if (!pressedA())
        return;
    const int choice = selection();
    const char* chosen = choice >= 0 && choice < options.n() ? options.get(choice) : "";
    if (strcasecmp(chosen, none) == 0) {
        guru->setPoseMode("Try");
        gRoomState = ROOM_STATE_TRY;
    } else if (strcasecmp(chosen, board) == 0) {
        // This flag turns on the battery check in Process. The guru waits meanwhile;
        // stepBoardSetup starts the try when the board is ready.
        gUseBalanceBoard = true;
        guru->setPoseMode("Wait");
        gRoomState = ROOM_STATE_TRY_BLC_SETUP;
    } else if (strcasecmp(chosen, remote) == 0) {
        gUseWiiMote = true;
        guru->setPoseMode("Try");
        gRoomState = ROOM_STATE_TRY_WIIMOTE;
    } else if (strcasecmp(chosen, check) == 0) {
        guru->setPoseMode("Wait");
        guru->promptFlag = false;
        gRoomState = ROOM_STATE_BLC_OPCHECK;
        CBalanceBoard::GetInstance()->PerformOperationsCheck();
    }
    closeDialogue();
}

static RuvuTexture* feedbackMethodIcon(CRoomGameplay& room)
{
    static const CRoomGameplay::EIcon kIcons[] = {
        CRoomGameplay::eIconBothFeet,  CRoomGameplay::eIconLeftFoot,  CRoomGameplay::eIconRightFoot,
        CRoomGameplay::eIconBothFeet,  CRoomGameplay::eIconLeftHand,  CRoomGameplay::eIconRightHand,
        CRoomGameplay::eIconBothHands,
    };
    // The table follows the order of ERoomFeedback, so method 4 gives the left hand. A value
    // outside 0 to 6 falls back to entry 0, both feet.
    const int m = room.feedbackMethod >= 0 && room.feedbackMethod <= 6 ? room.feedbackMethod : 0;
    return &room.icons[kIcons[m]];
}

// Each frame takes the first condition not yet met: board ready, zeroing asked for, zero point
// set, no load during zeroing, load check passed. The order matters, because losing an earlier
// condition sends the player back to its prompt.
void CRoomGameplay::stepBoardSetup(CRuvuGuru* guru, float)
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    if (!board->IsReady()) {
        AddIcon(&icons[eIconSwitchOn]);
        showDialogue("ROOM_DLG_BLC_SWITCHON");
    } else if (!gOneShotFlagForZero) {
        AddIcon(&icons[eIconStepOff]);
        showDialogue("ROOM_DLG_BLC_STEPOFF", { "ROOM_DLG_READY" });
        if (pressedA() && selection() == 0) {
            gOneShotFlagForZero = true;
            board->SetZeroPoint();
        }
    } else if (!board->IsZeroPointSet()) {
        showDialogue("BLC_OPCHECK_WAIT");
        // A load on the board while it zeroes would spoil the zero point. It is only noted here;
        // once zeroing ends, the next branch discards the result and asks the player to step off
        // again.
        if (board->IsLoadApplied())
            loadSeenDuringZeroing = true;
    } else if (loadSeenDuringZeroing) {
        board->ResetZeroPoint();
        gOneShotFlagForZero = gOneShotFlagForLoadCheck = loadSeenDuringZeroing = false;
    } else if (gOneShotFlagForLoadCheck) {
        AddIcon(feedbackMethodIcon(*this));
        guru->setPoseMode("Try");
        gRoomState = ROOM_STATE_TRY_BLC;
        closeDialogue();
    } else {
        AddIcon(&icons[eIconBothFeet]);
        showDialogue("BLC_OPCHECK_STEPON", { "ROOM_DLG_READY" });
        board->StartMeasuring();
        // The load is tested first, so pressing A with nobody on the board does not use up the
        // press.
        if (board->IsLoadApplied() && pressedA() && selection() == 0) {
            board->SetSamplingRate(2.0f);
            gRoomState = ROOM_STATE_TRY_BLC_LOAD_CHECK;
            closeDialogue();
        }
    }
}

void CRoomGameplay::stepBoardLoadCheck()
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    showDialogue("BLC_OPCHECK_WAIT");
    // Stepping off or losing the connection abandons the check, and setup prompts again. Otherwise
    // the wait goes on until the data is valid.
    if (!board->IsLoadApplied() || !board->IsConnected()) {
        gRoomState = ROOM_STATE_TRY_BLC_SETUP;
        closeDialogue();
    } else if (board->IsDataValid()) {
        // A ratio of exactly 0.5 already counts as too much. The zero point and flags are dropped,
        // so another board try begins from the step-off prompt.
        if (board->overweightRatio >= 0.5f) {
            board->ResetZeroPoint();
            gOneShotFlagForZero = gOneShotFlagForLoadCheck = loadSeenDuringZeroing = false;
            gRoomState = ROOM_STATE_BLC_LOAD_EXCEED;
        } else {
            // Back to setup with the flag set, which makes its next frame start the try.
            gOneShotFlagForLoadCheck = true;
            gRoomState = ROOM_STATE_TRY_BLC_SETUP;
        }
        closeDialogue();
    }
}

void CRoomGameplay::stepBoardTry(CRuvuGuru* guru, float dt)
{
    CBalanceBoard* board = CBalanceBoard::GetInstance();
    // Losing the board does not end the pose: the try carries on as one without an accessory.
    if (!board->IsReady()) {
        gUseBalanceBoard = false;
        gRoomState = ROOM_STATE_TRY;
        closeDialogue();
        return;
    }
    if (!board->IsZeroPointSet())
        return;
    if (!gOneShotFlagForStepOn) {
        showDialogue("ROOM_DLG_BLC_STEPON");
        // The five seconds left by stepWelcome, since neither setup nor the load check counts the
        // timer down.
        promptTimer -= dt;
        if (promptTimer < 0.0f)
            gOneShotFlagForStepOn = true;
        return;
    }
    guru->animationRunning = true;
    closeDialogue();
    AddIcon(&poseIconBoard);
    board->StartMeasuring();
    if (!guru->inFeedbackLoop()) {
        if (guru->getPoseMode() == CRuvuGuru::ePoseWait) {
            initializePoseRoom(feedbackMethod);
            closeDialogue();
        }
        return;
    }
    // Recorded once per try, at the first weight above 4.0, so that an almost empty board does not
    // become the reference. Feedback waits out the recording frame.
    if (!gOneShotFlagForWeight && board->GetWeight() > 4.0) {
        for (int i = 0; i < 4; i++)
            gBaseWeight[i] = board->GetSensor(i);
        gOneShotFlagForWeight = true;
        board->SetSamplingRate(0.03f);
    } else {
        ProcessFeedback(dt);
    }
}

void CRoomGameplay::stepExit(CRuvuGuru* guru)
{
    closeDialogue();
    guru->setPoseMode("Wait");
    CRuvuGame* router = CRuvuGame::GetInstance();
    DynamicString previous = router ? router->getPrevLvl() : DynamicString(".lvl");
    // ".lvl" stands for no previous level, and is also what a missing router gives, so the router
    // is known to exist inside this branch.
    if (strcmp(previous, ".lvl") != 0) {
        router->setPrevLvl(gGameBase->levelName);
        // Keeps the hall from starting the item or door dialogue again while the player still
        // stands at the room's door.
        gFloorGame->returnedFromRoom = true;
        gGame->chainToNextLevel(previous);
    } else {
        gMenuController->exitMenuSystem();
        gGame->leaveLevel = true;
    }
    Release();
}

// ---- Routine levels ---------------------------------------------------------------------------

void CRoomGameplay::ProcessRoutines(float dt)
{
    CameraProcess();
    aTime -= dt;
    CRuvuGuru* guru = findRoomGuru();
    // Once the routine runs there is nothing to do; until then the menu is shown again every
    // frame.
    if (!guru || guru->getPoseMode() == CRuvuGuru::ePoseRoutine)
        return;
    loadDatabase("GUI");
    loadDatabase("RoomGameplay");
    // The routine's text id is the level's name after its first "_"
    // ("Routine_Back" is "Back"); a name without one names no routine.
    const char* underscore = strchr(gGameBase->levelName, '_');
    if (!underscore) {
        gtfoSourceFile = "RoomGameplay";
        gtfoSourceLine = __LINE__;
        reallyGTFO("RUVU: Routine level '%s' has no routine name after a '_'", gGameBase->levelName);
    }
    guru->animationRunning = false;
    if (hud()) {
        FastString title = theTextDepot.translate(underscore + 1);
        FastString ready = theTextDepot.translate("ROOM_DLG_READY");
        FastString back = theTextDepot.translate("ROOM_DLG_GOBACK");
        hud()->DisplayMessage({ (const char*)title, (const char*)ready, (const char*)back }, true);
    }
    SController* c = playerController();
    // Option 0, the first after the title, starts the routine; option 1 leaves the level through
    // the menu, with no return to a previous level as in stepExit.
    if (c && c->buttons[kButtonA]) {
        if (selection() == 0) {
            guru->setPoseMode("Routine");
            closeDialogue();
        } else if (selection() == 1) {
            gMenuController->exitMenuSystem();
            gGame->leaveLevel = true;
        }
    }
}
