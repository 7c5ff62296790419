/*
 * Runs the walk through a floor's hall, where the player and the guide ride two camera paths that
 * pause for prompts and resume afterwards. Setup clears the previous level and finds the new one's
 * texts, actors and paths; CacheSounds must follow it, as it needs that text database and the
 * guide's number. Process then runs once a frame, counts the timers down and passes an open guide
 * menu to InteractGuide. A choice there sets a flag in FloorState that stays set across frames
 * until its prompt is answered. The path times outlive a level and decide where the riders start.
 */
#include "game/FloorGameplay.h"

#include <math.h>
#include <string.h>

#include "actors/paths/camera_path_actor.h"
#include "console/sc.h"
#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/FloorGameplay_internal.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGuide.h"
#include "game/RuvuPlayer.h"
#include "game/dialogue_log.h"
#include "game/game.h"
#include "game/gameview.h"
#include "gamebase/actor_group.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "ui/overlay.h"

static CFloorGameplay theFloorGameplay;
CFloorGameplay* gFloorGame = &theFloorGameplay;

namespace FloorState {
DynamicString DlgStr;
DynamicString kGuide;
HSoundInstance hSoundInstance;
CActor* NPC_A;
CActor* Guide_A;
SController* pController;
DynamicString GotoFloor, PrevFloor;
// The branch of the guide menu under way. While one of these is set the menu itself is not drawn,
// and InteractGuide runs that branch each frame.
bool door, nextfloor, prevfloor, startagain;
// Holds "none" or "None" when the player is at no door or character, so compare it without regard
// to case.
DynamicString DoorName;
// Seconds left in which the menus accept no choice.
float aTime;
int count, selection;
bool interact, go;
CStrList IntroDiags, GuideIntro, GuideLists[CFloorGameplay::kGuideCount];
Array<int> guideKeyArr, playerKeyArr;
} // namespace FloorState

using namespace FloorState;

namespace {

const float kInputLock = 0.25f;
const float kStandardFocalLength = 35.0f;
const unsigned int kSkipNone = 0;
const unsigned int kSkipAny = (unsigned int)-1;

struct SFloor {
    const char* name;
    int number;
    const char* next;
    const char* previous;
    const char* entryVideo;
};

// The level name is searched for each name in turn and the first match wins. "none" marks a
// missing neighbour and must keep this exact spelling, because the guide menu compares it with
// strcmp.
const SFloor kFloors[] = {
    { "Floor_1_Hall", 1, "Floor_2_Hall", "none", "videos\\F1_ENTER" },
    { "Floor_2_Hall", 2, "Floor_3_Hall", "Floor_1_Hall", "videos\\F2_ENTER" },
    { "Floor_3_Hall", 3, "Floor_4_Hall", "Floor_2_Hall", "videos\\F3_ENTER" },
    { "Floor_4_Hall", 4, "none", "Floor_3_Hall", "videos\\F4_ENTER" },
};

// A name does not prove an actor's class, so the type hash is checked before the cast. The result
// is null without a game base, without such an actor or for another class, and callers must allow
// for that.
template <typename T>
T* findActorOfClass(const char* name, const CEntityClassType& type)
{
    CActor* actor = gGameBase ? gGameBase->findActorByName(name) : nullptr;
    return actor && actor->isOfTypeHash(type.getNameHash()) ? static_cast<T*>(actor) : nullptr;
}

} // namespace

// ---- Shared helpers ---------------------------------------------------------------------------

const char* floorLevelName()
{
    return gGameBase ? gGameBase->levelName : "";
}

// Finds the word anywhere in the name: "Hall" fits "Floor_1_Hall". Without a game base the name is
// empty and no word is found.
bool levelNameHas(const char* word)
{
    return stristr(floorLevelName(), word) != nullptr;
}

// Leaves the press in place, so code that runs later in the frame can still see it; consumeA takes
// it away.
bool pressedA()
{
    return pController && pController->pressed[kButtonA];
}

bool pressedButton(int button)
{
    return pController && pController->pressed[button];
}

// Clears the press it reports, so that one press does not also answer a prompt handled later in
// the same frame.
bool consumeButton(int button)
{
    if (!pController || !pController->pressed[button])
        return false;
    pController->pressed[button] = 0;
    return true;
}

bool consumeA()
{
    return consumeButton(kButtonA);
}

void stopVoice(bool immediate)
{
    hSoundInstance.stop(immediate);
}

// The timers go with the voice: InteractExit accepts an answer only once voiceTimer has run out,
// and would otherwise wait for a line that was cut off.
void stopVoiceAndTimers()
{
    stopVoice(true);
    gFloorGame->voiceTimer = 0.0f;
    gFloorGame->itemVoiceTimer = 0.0f;
}

void showMessage(ERuvuMSGType type, std::initializer_list<const char*> texts, bool showA)
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->DisplayMessage(type, texts, showA);
}

void showTags(ERuvuMSGType type, std::initializer_list<const char*> tags, bool showA)
{
    // The list only points into these strings, so they have to live until DisplayMessage returns.
    // Entries without a tag stay null, and tags beyond kMaxTexts are dropped.
    DynamicString texts[CRuvuHUD::kMaxTexts];
    const char* list[CRuvuHUD::kMaxTexts] = {};
    int i = 0;
    for (const char* tag : tags) {
        if (i >= CRuvuHUD::kMaxTexts)
            break;
        texts[i] = theTextDepot.translate(tag);
        list[i] = texts[i];
        i++;
    }
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->DisplayMessage(type, list, showA);
}

void hideMessage()
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->HideMessage();
}

// Gives -1 when there is no HUD or no option to choose. The menus test for it before they consume
// A, so the press is not used up without a choice.
int selectedOption()
{
    // The HUD keeps its selection while no window is open; the floor reads
    // it only from a window with options.
    const CRuvuHUD* hud = CRuvuHUD::GetInstance();
    return hud && hud->buttonCount() > 0 ? hud->GetSelectedMSGOption() : -1;
}

void setCursorIcon(int icon)
{
    gOverlay->SetCursorIcon((COverlay::ECursorIcon)icon);
}

void enableActor(CActor* actor, bool on)
{
    if (actor && gGameBase)
        gGameBase->enableActor(actor, on);
}

// Languages other than these two play track 0.
int videoTrackForLanguage()
{
    switch (SCGetLanguage()) {
    case 3: return 1;   // French
    case 4: return 4;   // Spanish
    default: return 0;
    }
}

// ---- The object ------------------------------------------------------------------------------

CFloorGameplay::CFloorGameplay() {}

CFloorGameplay::~CFloorGameplay()
{
    guideKeyArr.freeMemory();
    playerKeyArr.freeMemory();
}

// Goes further than unloading a level: it also forgets the rooms entered, the path times and the
// guide. With guideNumber back at 0, Setup gives a hall its default guide.
void CFloorGameplay::reset()
{
    UnloadFloorGameplay();
    roomsEntered.removeAll();
    npcStopLog.removeAll();
    playerPath = guidePath = nullptr;
    player = nullptr;
    guide = nullptr;
    playerPathTime = guidePathTime = 0.0f;
    npcTalkPending = playerStopped = returnedFromRoom = false;
    itemsActive = true;
    floorNumber = guideNumber = 0;
    currentSequenceTag.empty();
    GuideIntro.removeAll();
    kGuide.empty();
    ResetProcessEnt();
}

// The new level's name must already be in gGameBase, since the text database and the floor are
// looked up by it. Actors the level lacks stay null, and the path methods check for that.
void CFloorGameplay::Setup()
{
    UnloadFloorGameplay();
    CStrList errors, warnings;
    theTextDepot.loadDatabase(floorLevelName(), errors, warnings);
    player = findActorOfClass<CRuvuPlayer>("RuvuPlayer0", CRuvuPlayer::classType);
    playerPath = findActorOfClass<CCameraPathActor>("CameraPathActor0", CCameraPathActor::classType);
    guidePath = findActorOfClass<CCameraPathActor>("Guide_Path", CCameraPathActor::classType);
    guide = findActorOfClass<CRuvuGuide>("npc_1", CRuvuGuide::classType);
    pController = gGame ? gGame->getPlayerPhysicalController(0) : nullptr;
    // A level whose name fits no entry keeps the floor number and both neighbours of the floor
    // before it.
    for (const SFloor& f : kFloors) {
        if (levelNameHas(f.name)) {
            floorNumber = f.number;
            GotoFloor = f.next;
            PrevFloor = f.previous;
            break;
        }
    }
    // A hall started on its own (the level picker, --level) has had no
    // entrance to choose a guide in: the second guide walks it, whose model
    // the guide wears without a choice, and speaks its lines.
    if (levelNameHas("Hall") && guideNumber == 0)
        setGuide(kDefaultGuide);
    if (!levelNameHas("Entrance") && gGame) {
        gGame->saveCurrentGameState();
        gGame->processSaveLoadRequests();
    }
}

// Runs at the start of both Setup and reset, so it must also work with no level loaded. The path
// times, roomsEntered and guideNumber are left alone because the next level still uses them.
void CFloorGameplay::UnloadFloorGameplay()
{
    stopVoice(true);
    // The last line's cue belongs to the level being left: holding it would
    // keep the cue cached past the level's sounds.
    voice.release();
    voiceTimer = itemVoiceTimer = 0.0f;
    dialoguesSaid.removeAll();
    sequenceLinesShown.removeAll();
    doorList.removeAll();
    guideKeyArr.freeMemory();
    playerKeyArr.freeMemory();
    atListedDoor = door = nextfloor = prevfloor = startagain = false;
    exitPromptOpen = doorPromptOpen = itemDialogueOpen = guideMenuOpen = keepInteraction = false;
    levelTextDatabase = 0;
    dialogueEntry = 0;
    // A door the player stood at belongs to the level being left: kept, it
    // would ask its question at the next hall's first item.
    DoorName = "none";
    // The level's actors go with it: none of them may be reached afterwards.
    NPC_A = nullptr;
    Guide_A = nullptr;
    player = nullptr;
    guide = nullptr;
    playerPath = guidePath = nullptr;
    if (gGameBase && gGameBase->levelName[0])
        theTextDepot.unloadDatabase(gGameBase->levelName);
    // Every other database goes; the two shared ones ("GUI" and "global",
    // loaded by the front end and the pose rooms) stay where they are.
    for (int i = theTextDepot.getDatabaseCount() - 1; i >= 0; i--) {
        const char* name = theTextDepot.databaseNameForIndex(i);
        if (__zevi_stricmp(name, "GUI") != 0 && __zevi_stricmp(name, "global") != 0) {
            // The name comes from the depot itself, so it is copied before the entry it belongs to
            // is unloaded.
            DynamicString copy(name);
            theTextDepot.unloadDatabase(copy);
        }
    }
    // A line left on screen by the level before is not this level's.
    hideMessage();
    gSound->removeUnused();
    gSoundCache->removeLRU();
    setCursorIcon(COverlay::eCursorIconPlain);
    gMainView->SetFOV(kStandardFocalLength);
}

void CFloorGameplay::CacheSounds()
{
    levelTextDatabase = theTextDepot.databaseIndexForName(floorLevelName());
    // The letter is the ending of the guide's voice cues. It does not follow the numbers in order:
    // 2 gives "C" and 4 gives "B". Any other number leaves kGuide as it was.
    switch (guideNumber) {
    case 1: kGuide = "A"; break;
    case 2: kGuide = "C"; break;
    case 3: kGuide = "D"; break;
    case 4: kGuide = "B"; break;
    default: break;
    }
    if (levelNameHas("Hall")) {
        // A hall without a text database of its own has no lines to voice.
        const int entries = levelTextDatabase >= 0 ? theTextDepot.entryCountForDatabase(levelTextDatabase) : 0;
        for (int i = 0; i < entries; i++) {
            DynamicString tag = theTextDepot.tagForEntryIndex(i, levelTextDatabase);
            if (stristr(tag, "Doom")) {
                // The guide says the question first under its own cue (the
                // highlight finds it by name and must find it loaded), then
                // asks it with yes and no under the cue of the room's name.
                HSound question;
                question.cache(FastString(tag) + kGuide, false);
                char room[256];
                // Replaces the first letter with R. For guide 1, a tag "Doom_5" has "Doom_5A"
                // cached as the question, then becomes "Room_5", joins the door list and is cached
                // as "Room_5A".
                snprintf(room, sizeof room, "R%s", (const char*)tag + 1);
                tag = room;
                // The order of the tags in the database becomes the order of the doors, and
                // GoToDoor uses the same index for the key times.
                doorList.add(tag);
            }
            HSound cue;
            // A character's cue carries no guide letter: it is the same whichever guide was
            // chosen.
            if (stristr(tag, "NPC"))
                cue.cache(tag, false);
            else
                cue.cache(FastString(tag) + kGuide, false);
        }
        // The question at the floor's exit comes from the shared texts.
        HSound exitCue;
        exitCue.cache(FastString("DRG_Goto") + kGuide, false);
        if (gGameBase)
            gGameBase->updateLevelIndicator("");
    } else if (levelNameHas("Entrance")) {
        cacheEntranceLines();
    }
    // Coming back from a room with path times kept from the walk does not play the floor's entry
    // video again.
    if (enteredAfresh(playerPathTime, guidePathTime) && gGameBase) {
        for (const SFloor& f : kFloors) {
            if (levelNameHas(f.name)) {
                gGameBase->playVideo(f.entryVideo, videoTrackForLanguage(), kSkipNone);
                break;
            }
        }
    }
}

// ---- The riders -----------------------------------------------------------------------------------

void CFloorGameplay::pauseBoth()
{
    if (playerPath)
        playerPath->pauseFollower(player);
    if (guidePath)
        guidePath->pauseFollower(guide);
}

void CFloorGameplay::resumeBoth()
{
    if (playerPath)
        playerPath->resumeFollower(player);
    if (guidePath)
        guidePath->resumeFollower(guide);
}

// The guide arrives at the next-to-last key, not at the end of the path: with keys at 0, 10, 20
// and 25 s the arrival is at 20 s.
float CFloorGameplay::guideArrivalTime() const
{
    // A path of fewer than two keys has no next-to-last key: its end is the
    // arrival.
    if (!guidePath)
        return 0.0f;
    const int keys = guidePath->getKeyCount();
    if (keys < 2)
        return guidePath->getTotalTime();
    return guidePath->getKey(keys - 2)->startTime;
}

bool CFloorGameplay::guideHasArrived() const
{
    float time;
    // The order matters: time is set only when the follower was found. Without a guide or path
    // this is false, although the arrival time is then 0.
    return getGuideFollowerTime(&time) && time >= guideArrivalTime();
}

// Answers false and leaves the value untouched when the path, the player or its follower is
// missing, so the caller must check the result or set a default first.
bool CFloorGameplay::getPlayerFollowerTime(float* seconds) const
{
    if (!playerPath || !player || !playerPath->hasFollower((CActor*)player))
        return false;
    *seconds = playerPath->getFollowerTime((CActor*)player);
    return true;
}

bool CFloorGameplay::getGuideFollowerTime(float* seconds) const
{
    if (!guidePath || !guide || !guidePath->hasFollower((CActor*)guide))
        return false;
    *seconds = guidePath->getFollowerTime((CActor*)guide);
    return true;
}

void CFloorGameplay::setPathKeys()
{
    // The riders stand at their times at once: the level's first scripts
    // and triggers see them where the story left them.
    if (playerPath) {
        playerPath->setFollowerTime(player, playerPathTime);
        playerPath->positionAttachedActors();
    }
    if (guidePath) {
        guidePath->setFollowerTime(guide, guidePathTime);
        guidePath->positionAttachedActors();
    }
}

// ---- The hall frame ---------------------------------------------------------------------------------

void CFloorGameplay::Process(float dt)
{
    // The timers are not stopped at zero; test them with <= 0, not for equality.
    voiceTimer -= dt;
    itemVoiceTimer -= dt;
    aTime -= dt;
    // Both riders are moved by one key together, so that the guide stays with the player.
    if (gKey.debounce(kKeyNextKey)) {
        if (playerPath)
            playerPath->moveFollowerToNextKey(player);
        if (guidePath)
            guidePath->moveFollowerToNextKey(guide);
    } else if (gKey.debounce(kKeyPrevKey)) {
        if (playerPath)
            playerPath->moveFollowerToPrevKey(player);
        if (guidePath)
            guidePath->moveFollowerToPrevKey(guide);
    }
    if (gKey.debounce(kKeyResetDialogues)) {
        dialoguesSaid.removeAll();
        sequenceLinesShown.removeAll();
        itemsActive = true;
        guideMenuOpen = true;
    }
    if (guideHasArrived()) {
        // The flag is set only after this test. While the menu stays open the test then fails,
        // which keeps the closing videos from starting again on every frame.
        if (!guideMenuOpen && levelNameHas("Floor_4_Hall") && gGameBase) {
            gGameBase->playVideo("videos\\F4_EXIT", videoTrackForLanguage(), kSkipNone);
            gGameBase->playVideo("videos\\Credits", 0, kSkipAny);
        }
        guideMenuOpen = true;
    }
    if (guideMenuOpen)
        InteractGuide();
    if (npcTalkPending) {
        pauseBoth();
        // Interact gets a copy because DoorName is shared, and setResumeFollower overwrites it.
        DynamicString name;
        name = DoorName;
        Interact(name);
    }
    // While the player is at a character, the group's highlights are left alone here. Otherwise
    // all of them are put out, and NPC_A ends up pointing at the group's last member.
    if (!stristr(DoorName, "npc")) {
        // A hall without the group has no character highlights to put out.
        if (CActorGroup* group = findActorGroupByName("NPC_A")) {
            for (int i = 0; i < group->n(); i++) {
                NPC_A = group->get(i);
                enableActor(NPC_A, false);
            }
        }
    }
    Guide_A = gGameBase ? gGameBase->findActorByName("GUIDE_A") : nullptr;
    enableActor(Guide_A, false);
    if (!npcTalkPending) {
        enableActor(NPC_A, false);
        setCursorIcon(COverlay::eCursorIconPlain);
    }
}

// ---- The guide menu ------------------------------------------------------------------------------------

void CFloorGameplay::InteractGuide()
{
    if (playerStopped) {
        setCursorIcon(COverlay::eCursorIconGuide);
        Guide_A = gGameBase ? gGameBase->findActorByName("GUIDE_A") : nullptr;
        enableActor(Guide_A, true);
    }
    aTime -= gGameBase ? gGameBase->frameSeconds : 0.0f;
    if (guideHasArrived())
        guideMenuOpen = true;
    // Opening the menu forgets the lines already said, so they can be spoken again, and cuts off
    // the voice. The lock is set because the menu is drawn further down in this same frame.
    if (!guideMenuOpen && playerStopped && consumeA()) {
        if (pController)
            pController->resetState();
        guideMenuOpen = true;
        dialoguesSaid.removeAll();
        sequenceLinesShown.removeAll();
        aTime = kInputLock;
        stopVoiceAndTimers();
    }
    if (guideMenuOpen && !door && !nextfloor && !startagain && !prevfloor) {
        pauseBoth();
        const bool arrived = guideHasArrived();
        const char* title = arrived && levelNameHas("Floor_4") ? "DRG_FinalDiag" : "DRG_Guide_Interact";
        float guideTime = 0.0f;
        // Continue is offered up to and including the arrival time: with an arrival at 20 s it is
        // listed at 20.0 and gone at 20.1. It is also listed when the guide has no follower time.
        const bool continueListed = !getGuideFollowerTime(&guideTime) || guideTime <= guideArrivalTime();
        const char* options[kGuideMenuOptions] = {};
        const int n = guideMenuOptions(PrevFloor, GotoFloor, continueListed, options);
        DynamicString texts[CRuvuHUD::kMaxTexts];
        const char* list[CRuvuHUD::kMaxTexts] = {};
        texts[0] = theTextDepot.translate(title);
        list[0] = texts[0];
        // The title takes entry 0, so option i is text i + 1, and the HUD's selection is used
        // directly as an option index. kMaxTexts must have room for the title and five options.
        for (int i = 0; i < n; i++) {
            texts[i + 1] = theTextDepot.translate(options[i]);
            list[i + 1] = texts[i + 1];
        }
        if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
            hud->DisplayMessage(eRuvuMSGDialogue, list, true);
        const int index = selectedOption();
        // A press during the input lock is consumed before the lock is tested, so it is thrown
        // away and does not take effect later.
        if (index != -1 && pController && consumeA() && aTime <= 0.0f) {
            door = nextfloor = prevfloor = startagain = false;
            // Continue is the one choice without a flag: it closes the menu and lets the riders go
            // on at once.
            switch (guideMenuChoice(index, PrevFloor, GotoFloor)) {
            case eChoiceDoor: door = true; break;
            case eChoiceNextFloor: nextfloor = true; break;
            case eChoicePrevFloor: prevfloor = true; break;
            case eChoiceStartAgain: startagain = true; break;
            case eChoiceContinue:
                guideMenuOpen = false;
                setResumeFollower();
                break;
            case eChoiceNone: break;
            }
            aTime = kInputLock;
        }
    }
    // The chosen branch starts in this same frame. The press has been consumed by then, so it
    // cannot also answer the window that opens here.
    if (door) {
        GoToDoor();
    } else if (nextfloor) {
        // Forgetting the question makes InteractExit speak it again. This happens only while the
        // prompt is closed, or the voice would start over on every frame.
        if (dialoguesSaid.find("DRG_Goto") >= 0 && !exitPromptOpen)
            dialoguesSaid.remove(dialoguesSaid.find("DRG_Goto"));
        exitPromptOpen = true;
        keepInteraction = true;
        // InteractExit asks its question only while the player does not count as stopped.
        playerStopped = false;
        DynamicString next;
        next = GotoFloor;
        InteractExit(next);
    } else if (prevfloor) {
        DynamicString previous;
        previous = PrevFloor;
        GotoPrevFloor(previous);
    } else if (startagain) {
        stopVoiceAndTimers();
        if (playerPath)
            playerPath->moveFollowerToKey(player, 0.0f);
        if (guidePath)
            guidePath->moveFollowerToKey(guide, 0.0f);
        // Clearing startagain makes the return to the start happen once; the riders would
        // otherwise be held at time 0.
        nextfloor = door = startagain = false;
        guideMenuOpen = false;
        dialoguesSaid.removeAll();
        sequenceLinesShown.removeAll();
        setResumeFollower();
        aTime = kInputLock;
    }
}

// The order must match guideMenuChoice, so change both together. A middle floor lists options 1,
// 2, 4, 3 and Continue, which makes five; the first floor lists 1, 2, 3 and Continue, which makes
// four.
int CFloorGameplay::guideMenuOptions(const char* prevFloor, const char* nextFloor, bool continueListed,
                                     const char* options[kGuideMenuOptions])
{
    int n = 0;
    options[n++] = "DRG_Guide_Option1";
    if (!strcmp(prevFloor, "none")) {
        options[n++] = "DRG_Guide_Option2";
    } else if (!strcmp(nextFloor, "none")) {
        options[n++] = "DRG_Guide_Option4";
    } else {
        options[n++] = "DRG_Guide_Option2";
        options[n++] = "DRG_Guide_Option4";
    }
    options[n++] = "DRG_Guide_Option3";
    if (continueListed)
        options[n++] = "DRG_Guide_Continue";
    return n;
}

CFloorGameplay::EGuideChoice CFloorGameplay::guideMenuChoice(int index, const char* prevFloor, const char* nextFloor)
{
    // On the first and the last floor one floor change is missing: the
    // options after it move up by one, so each index keeps its meaning.
    const bool firstFloor = !strcmp(prevFloor, "none");
    const bool lastFloor = !strcmp(nextFloor, "none");
    // On the top floor, whose next floor is "none", index 1 finds no next floor and means the
    // previous one; index 2 becomes 3, start again, and index 3 becomes 4, continue.
    if ((firstFloor || lastFloor) && index > 1)
        index++;
    switch (index) {
    case 0: return eChoiceDoor;
    case 1:
        if (stristr(nextFloor, "Floor"))
            return eChoiceNextFloor;
        return stristr(prevFloor, "Floor") ? eChoicePrevFloor : eChoiceNone;
    case 2: return stristr(prevFloor, "Floor") ? eChoicePrevFloor : eChoiceNone;
    case 3: return eChoiceStartAgain;
    case 4: return eChoiceContinue;
    default: return eChoiceNone;
    }
}

// Both times must be equal and at 0 or -1: 0 and 0 is a fresh entry, while 0 and -1 or 12.5 and
// 12.5 is not. Comparing floats exactly works for start values that are assigned and not computed.
bool CFloorGameplay::enteredAfresh(float playerTime, float guideTime)
{
    return playerTime == guideTime && (playerTime == 0.0f || playerTime == -1.0f);
}

// Steps through 1 to kGuideCount and wraps at both ends. Only the sign of step counts, and 0 goes
// forward. A selection of 0, nothing chosen yet, leads to the last guide backwards and the first
// one forwards.
int CFloorGameplay::nextGuideChoice(int selection, int step)
{
    if (step < 0)
        return selection <= 1 ? kGuideCount : selection - 1;
    return selection >= kGuideCount ? 1 : selection + 1;
}

int CFloorGameplay::doorMenuCount() const
{
    // Only the doors that the hall lists with their key times can be
    // reached: the door list's first entries, matched to the key arrays.
    int n = doorList.n();
    if (n > kDoorMenuEntries)
        n = kDoorMenuEntries;
    if (n > playerKeyArr.n())
        n = playerKeyArr.n();
    if (n > guideKeyArr.n())
        n = guideKeyArr.n();
    return n;
}

// Shows the reachable doors and, after them, an entry that leads back to the guide menu. With
// three doors, indexes 0 to 2 are doors and 3 goes back; with no doors, only the way back is
// listed.
void CFloorGameplay::GoToDoor()
{
    const int doors = doorMenuCount();
    DynamicString texts[CRuvuHUD::kMaxTexts];
    const char* list[CRuvuHUD::kMaxTexts] = {};
    texts[0] = theTextDepot.translate("DRG_Guide_Interact");
    list[0] = texts[0];
    for (int i = 0; i < doors; i++) {
        texts[i + 1] = theTextDepot.translate(doorList[i]);
        list[i + 1] = texts[i + 1];
    }
    texts[doors + 1] = theTextDepot.translate("DRG_Guide_Continue");
    list[doors + 1] = texts[doors + 1];
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->DisplayMessage(eRuvuMSGDoorList, list, true);
    const int index = selectedOption();
    const bool pressed = index != -1 && pController && consumeA();
    if (!pressed || aTime > 0.0f)
        return;
    if (index >= doors) {
        DoorName = "none";
        door = nextfloor = startagain = false;
        guideMenuOpen = true;
        aTime = kInputLock;
        return;
    }
    // The index is below doorMenuCount here, which is no larger than either array, so both have
    // this entry.
    const float playerTime = (float)playerKeyArr[index];
    const float guideTime = (float)guideKeyArr[index];
    guideMenuOpen = door = nextfloor = startagain = false;
    aTime = kInputLock;
    stopVoiceAndTimers();
    // This has to be tested before setResumeFollower, which sets DoorName to "None".
    if (!stristr(DoorName, "none"))
        dialoguesSaid.removeAll();
    setResumeFollower();
    returnedFromRoom = false;
    if (playerPath)
        playerPath->setFollowerTime(player, playerTime);
    if (guidePath)
        guidePath->setFollowerTime(guide, guideTime);
}

// Works in two stages over several frames: the question is spoken and shown once, with "DRG_Goto"
// in dialoguesSaid as the mark that this was done, and after that the answer is awaited.
void CFloorGameplay::InteractExit(const char* floorName)
{
    if (!exitPromptOpen && playerStopped && consumeA() && playerStopped) {
        if (dialoguesSaid.find("DRG_Goto") >= 0)
            dialoguesSaid.remove(dialoguesSaid.find("DRG_Goto"));
        exitPromptOpen = true;
        keepInteraction = true;
        playerStopped = false;
        aTime = kInputLock;
    }
    if (dialoguesSaid.find("DRG_Goto") < 0 && !playerStopped) {
        pauseBoth();
        voice.find(FastString("DRG_Goto") + kGuide);
        // The old voice is stopped first because the next line overwrites its handle, and it could
        // not be stopped through it any more.
        stopVoice(true);
        hSoundInstance = voice.start(nullptr, nullptr, 0, false, 0.0f, false);
        // If no instance could be started, the length of the cue is used, so the question still
        // waits as long as the line would have taken.
        voiceTimer = hSoundInstance ? hSoundInstance.getLengthInSeconds() : voice.getLengthInSeconds();
        dialoguesSaid.add("DRG_Goto");
        exitPromptOpen = true;
        showTags(eRuvuMSGDialogue, { "DRG_Goto", "DRG_FLOOR_YES", "DRG_FLOOR_NO" }, true);
        logDialogueLine("DRG_Goto", voice, hSoundInstance);
    }
    const int option = selectedOption();
    // No answer is accepted until the question has been spoken to its end.
    if (exitPromptOpen && voiceTimer <= 0.0f) {
        pauseBoth();
        if (pressedA()) {
            if (option == 0) {
                hideMessage();
                // With both times at 0 the next hall counts as entered afresh: the riders start at
                // the beginning and its entry video plays.
                playerPathTime = guidePathTime = 0.0f;
                guideMenuOpen = nextfloor = exitPromptOpen = keepInteraction = false;
                gGame->chainToNextLevel(FastString(floorName) + ".lvl");
            } else if (option == 1) {
                hideMessage();
                // No leads back to the guide menu. "DRG_Goto" stays marked as said until the exit
                // is chosen again, when InteractGuide removes it.
                guideMenuOpen = true;
                keepInteraction = nextfloor = door = startagain = exitPromptOpen = false;
            }
        }
    }
}

// Has no voice line, so unlike the exit's question it is shown again each frame and can be
// answered at once. Yes starts the previous floor from its beginning, not from where the player
// left it.
void CFloorGameplay::GotoPrevFloor(const char* floorName)
{
    pauseBoth();
    showTags(eRuvuMSGDialogue, { "DRG_PrevFloor", "DRG_PREVFLOOR_YES", "DRG_FLOOR_NO" }, true);
    const int option = selectedOption();
    if (!pressedA())
        return;
    if (option == 0) {
        hideMessage();
        playerPathTime = guidePathTime = 0.0f;
        guideMenuOpen = prevfloor = false;
        gGame->chainToNextLevel(FastString(floorName) + ".lvl");
    } else if (option == 1) {
        hideMessage();
        door = nextfloor = prevfloor = startagain = false;
        guideMenuOpen = true;
        aTime = kInputLock;
    }
}

void CFloorGameplay::setResumeFollower()
{
    hideMessage();
    npcTalkPending = false;
    dialogueEntry = 0;
    itemDialogueOpen = false;
    exitPromptOpen = false;
    // If the player still counts as stopped, the riders stay paused and the voice keeps playing;
    // only the prompt state is cleared. A caller that wants them to move has to clear
    // playerStopped first.
    if (!playerStopped) {
        stopVoiceAndTimers();
        itemsActive = true;
        resumeBoth();
    }
    atListedDoor = false;
    itemsActive = true;
    keepInteraction = false;
    DoorName = "None";
    setCursorIcon(COverlay::eCursorIconPlain);
}

// ---- The guide and the rooms ---------------------------------------------------------------------------

const char* CFloorGameplay::getGuide() const
{
    // The text belongs to GuideIntro and must not be kept across setGuide or reset, which empty
    // that list. The fixed model is the answer while the list is too short, as it is before a
    // guide is chosen.
    return GuideIntro.n() > kGuideModelItem ? GuideIntro[kGuideModelItem] : "guide_female_01.dfm";
}

void CFloorGameplay::setGuide(int n)
{
    // Must come first, since the chosen guide's list is copied out of GuideLists below. Guides
    // count from 1 and the lists from 0. A number out of range leaves GuideIntro empty but is
    // still stored.
    IntroDialogues();
    GuideIntro.removeAll();
    if (n >= 1 && n <= kGuideCount)
        GuideIntro.addList(GuideLists[n - 1]);
    guideNumber = n;
}

// Sets only the letter for the voice cues; a null letter clears it. CacheSounds replaces it when
// guideNumber is 1 to 4.
void CFloorGameplay::pickGuide(const char* letter)
{
    kGuide = letter ? letter : "";
}

int CFloorGameplay::RoomsVisited()
{
    // roomEntered adds a name on every visit, so the repeats are removed here: rooms A, B and A
    // count as 2. Sorting brings equal names together, and the order of the visits is lost.
    roomsEntered.sort();
    roomsEntered.removeDuplicates(true);
    return roomsEntered.n();
}

void CFloorGameplay::roomEntered(const char* levelName)
{
    roomsEntered.add(levelName);
}

bool CFloorGameplay::isRoomEntered(const char* levelName) const
{
    return roomsEntered.find(levelName) >= 0;
}
