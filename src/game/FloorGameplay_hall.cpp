// The hall's triggers: an item's commentary told by the guide, a character's
// lines, the enter-room question at a door and the room change. A dialogue
// is a run of consecutive entries of the hall's text database: the first
// line has the dialogue tag, and the follow-on lines are the entries right
// after it whose tags contain the first tag.

#include <stdio.h>
#include <string.h>

#include "actors/paths/camera_path_actor.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/FloorGameplay.h"
#include "game/FloorGameplay_internal.h"
#include "game/RuvuGame.h"
#include "game/RuvuNpc.h"
#include "game/dialogue_log.h"
#include "game/game.h"
#include "gamebase/gamebase.h"
#include "platform/controls.h"
#include "ui/overlay.h"

using namespace FloorState;

namespace {

const float kInputLock = 0.25f;
const float kLineExtraSeconds = 1.0f;

// The name with "D" in place of its first character: the dialogue tag of a
// trigger or a door.
DynamicString dialogueTagFor(const char* name)
{
    DynamicString tag;
    tag = "D";
    // A null or empty name gives the bare tag "D"; "TRG_Goto" gives "DRG_Goto", the text Interact
    // looks for.
    if (name && name[0])
        tag += name + 1;
    return tag;
}

bool hasText(const CStrList& list, const char* text)
{
    return list.find(text) >= 0;
}

// The voice of a line shown with the tag's text: stop the old one, start
// the cue.
void startVoice(const HSound& cue, const char* tag)
{
    stopVoice(true);
    hSoundInstance = cue.start(nullptr, nullptr, 0, false, 0.0f, false);
    logDialogueLine(tag, cue, hSoundInstance);
}

} // namespace

// Sorts a trigger by the words in its name and tag: the guide's goes to InteractGuide, a
// "DRG_Goto" tag to InteractExit and the rest to InteractItem. While the guide's menu is open,
// only the guide's own trigger gets through.
void CFloorGameplay::Interact(const char* triggerName)
{
    const DynamicString tag = dialogueTagFor(triggerName);
    // onHighlight shows DlgStr as it stands, so the translation has to be in place before
    // InteractItem runs.
    DlgStr = theTextDepot.translate(tag);
    if (stristr(triggerName, "Room"))
        DoorName = triggerName;
    if (stristr(triggerName, "TRG_GUIDE")) {
        InteractGuide();
        return;
    }
    if (guideMenuOpen)
        return;
    // While returnedFromRoom is set, InteractItem starts no dialogue and no door question. The
    // first trigger that is neither a door nor a pose painting lifts it.
    if (returnedFromRoom && !stristr(triggerName, "Room") && !stristr(tag, "pose_painting"))
        returnedFromRoom = false;
    if (stristr(tag, "DRG_Goto")) {
        setCursorIcon(COverlay::eCursorIconExit);
        InteractExit(tag);
    } else {
        InteractItem(tag);
    }
}

void CFloorGameplay::InteractItem(const char* tag)
{
    setCursorIcon(stristr(DoorName, "Room") ? COverlay::eCursorIconDoor : COverlay::eCursorIconItem);
    if (itemsActive && (!playerStopped || keepInteraction)) {
        for (int i = 0; i < doorList.n(); i++) {
            if (stristr(DoorName, doorList[i])) {
                atListedDoor = true;
                break;
            }
        }
        // Repeated calls walk through the stages: onHighlight tells the first line and opens the
        // dialogue, onSelect then tells the follow-on lines, and at a listed door the closed
        // dialogue gives way to the enter-room question.
        if (!itemDialogueOpen && !hasText(dialoguesSaid, tag) && !returnedFromRoom) {
            onHighlight(tag);
        } else if (itemDialogueOpen && !hasText(sequenceLinesShown, tag) && !returnedFromRoom) {
            onSelect(tag);
        } else if (atListedDoor && !itemDialogueOpen && !returnedFromRoom) {
            // A copy, because InteractDoor sets DoorName to "none" and still needs the door's name
            // afterwards for the level to load.
            DynamicString name;
            name = DoorName;
            InteractDoor(name);
        }
    }
    // A and B together forget what was said, so every dialogue can be told again.
    if (pressedButton(kButtonA) && pressedButton(kButtonB)) {
        dialoguesSaid.removeAll();
        sequenceLinesShown.removeAll();
        returnedFromRoom = false;
        keepInteraction = true;
        itemsActive = true;
    }
}

void CFloorGameplay::onHighlight(const char* firstTag)
{
    const char* suffix = stristr(firstTag, "NPC") ? "" : (const char*)kGuide;
    DynamicString tag;
    tag = firstTag;
    // Without a text database of its own the hall's tag is taken as it is.
    if (levelTextDatabase >= 0 && theTextDepot.entryCountForDatabase(levelTextDatabase) > 0) {
        dialogueEntry = theTextDepot.getTagIndex(tag, levelTextDatabase);
        tag = theTextDepot.tagForEntryIndex(dialogueEntry, levelTextDatabase);
    } else {
        dialogueEntry = 0;
    }
    if (voiceTimer > 0.0f || itemVoiceTimer > 0.0f || hasText(dialoguesSaid, tag))
        return;
    // With no cue nothing is shown or marked as said, so a later call tries again.
    if (!voice.find(FastString(tag) + suffix))
        return;
    showMessage(eRuvuMSGDialogue, { DlgStr }, true);
    // A cue of 3.5 s holds the next line back for 4.5 s.
    voiceTimer = voice.getLengthInSeconds() + kLineExtraSeconds;
    startVoice(voice, tag);
    pauseBoth();
    itemDialogueOpen = true;
    // Moves past the line just told, so that onSelect starts at the first follow-on entry.
    dialogueEntry++;
    dialoguesSaid.add(tag);
    aTime = kInputLock;
}

// Called again and again while the dialogue is open; each call either waits, skips the voice,
// tells one follow-on line or ends the dialogue. With no text database the entry count is 0, the
// sequence tag stays empty and the dialogue ends after its first line.
void CFloorGameplay::onSelect(const char* tag)
{
    const char* suffix = stristr(tag, "NPC") ? "" : (const char*)kGuide;
    const int entries = levelTextDatabase >= 0 ? theTextDepot.entryCountForDatabase(levelTextDatabase) : 0;
    if (dialogueEntry >= 0 && dialogueEntry < entries)
        currentSequenceTag = theTextDepot.tagForEntryIndex(dialogueEntry, levelTextDatabase);
    else
        currentSequenceTag.empty();
    // A only cuts the voice short; the next call finds the timers done and moves on. The aTime
    // lock keeps the press from skipping a line in its first 0.25 s.
    if (pressedA() && aTime <= 0.0f) {
        stopVoiceAndTimers();
        return;
    }
    const bool voiceDone = voiceTimer <= 0.0f && itemVoiceTimer <= 0.0f;
    if (!currentSequenceTag.isEmpty() && stristr(currentSequenceTag, tag) &&
        !hasText(sequenceLinesShown, currentSequenceTag)) {
        if (!voiceDone)
            return;
        showTags(eRuvuMSGDialogue, { currentSequenceTag }, true);
        // A line without a cue is still shown and marked, but sets no timer, so the next call goes
        // straight on.
        if (voice.find(FastString(currentSequenceTag) + suffix)) {
            startVoice(voice, currentSequenceTag);
            itemVoiceTimer = voice.getLengthInSeconds() + kLineExtraSeconds;
            dialoguesSaid.add(tag);
            aTime = kInputLock;
        }
        sequenceLinesShown.add(currentSequenceTag);
        // After the last entry the index wraps: with 10 entries, 9 is followed by 0.
        dialogueEntry = dialogueEntry + 1 < entries ? dialogueEntry + 1 : 0;
        return;
    }
    if (!voiceDone)
        return;
    // The window stays up and the riders stay paused, since the next call goes on to
    // InteractDoor's question.
    if (atListedDoor) {
        itemDialogueOpen = false;
        sequenceLinesShown.removeAll();
        dialoguesSaid.add(tag);
        return;
    }
    npcTalkPending = false;
    dialoguesSaid.add(tag);
    // In an entrance level the window and the open dialogue are left standing here.
    if (!levelNameHas("Entrance")) {
        if (!playerStopped)
            resumeBoth();
        hideMessage();
        itemDialogueOpen = false;
        sequenceLinesShown.removeAll();
    }
}

void CFloorGameplay::InteractDoor(const char* doorName)
{
    const DynamicString tag = dialogueTagFor(doorName);
    DlgStr.empty();
    HSound cue;
    // The question waits for the commentary's timers and needs a cue of its own. It is remembered
    // under the door's name, not its tag, so having told the commentary does not count as having
    // asked.
    if (voiceTimer <= 0.0f && itemVoiceTimer <= 0.0f && cue.find(FastString(doorName) + kGuide) &&
        !hasText(dialoguesSaid, doorName)) {
        if (gGame)
            gGame->saveCurrentGameState();
        startVoice(cue, tag);
        DlgStr = theTextDepot.translate(tag);
        DynamicString yes, no;
        yes = theTextDepot.translate("DRG_YES");
        no = theTextDepot.translate("DRG_NO");
        showMessage(eRuvuMSGDialogue, { DlgStr, yes, no }, true);
        dialoguesSaid.add(doorName);
        DoorName = "none";
        doorPromptOpen = true;
    }
    if (doorPromptOpen)
        pauseBoth();
    // Option 0 enters the room, 1 declines, and -1 leaves the question open.
    const int option = selectedOption();
    if (!pressedA())
        return;
    if (option == 0) {
        gKey.clear();
        hideMessage();
        roomEntered(doorName);
        // A path time is replaced only when the follower reports one; otherwise the stored time
        // stays.
        float time;
        if (getPlayerFollowerTime(&time))
            playerPathTime = time;
        if (getGuideFollowerTime(&time))
            guidePathTime = time;
        atListedDoor = false;
        // The room's exit reads this name to find the way back to the hall, so it is set before
        // the level changes.
        if (CRuvuGame* router = CRuvuGame::GetInstance())
            router->setPrevLvl(floorLevelName());
        gGame->chainToNextLevel(FastString(doorName) + ".lvl");
        doorPromptOpen = false;
    } else if (option == 1) {
        gKey.clear();
        // Clearing keepInteraction makes InteractItem ignore a stopped player again.
        doorPromptOpen = atListedDoor = keepInteraction = false;
        hideMessage();
        resumeBoth();
        DoorName = "none";
        itemDialogueOpen = false;
    }
}

// Finds the character and its path from parts of the trigger's name: "TRG_NPC1" gives the actor
// "NPC1" (from character 4) and the path "NPC_Spline_1" (from character 7). The length checks keep
// both offsets inside the name, and an actor of another type counts as missing. Returns true in
// every case.
bool CFloorGameplay::npcInteract(const char* triggerName, const char* pathName)
{
    const size_t length = strlen(triggerName);
    CActor* pathActor =
        gGameBase && length > 7 ? gGameBase->findActorByName(FastString("NPC_Spline_") + (triggerName + 7)) : nullptr;
    CCameraPathActor* path = pathActor && pathActor->isOfTypeHash(CCameraPathActor::classType.getNameHash())
                                 ? (CCameraPathActor*)pathActor
                                 : nullptr;
    if (pressedA() && playerStopped) {
        npcTalkPending = true;
        DoorName = triggerName;
        pauseBoth();
    }
    const char* npcName = length > 4 ? triggerName + 4 : "";
    CActor* actor = gGameBase ? gGameBase->findActorByName(npcName) : nullptr;
    CRuvuNpc* npc = actor && actor->isOfTypeHash(CRuvuNpc::classType.getNameHash()) ? (CRuvuNpc*)actor : nullptr;
    if (playerStopped && gGameBase) {
        NPC_A = gGameBase->findActorByName(FastString(npcName) + "_A");
        enableActor(NPC_A, true);
        setCursorIcon(COverlay::eCursorIconItem);
    }
    if (path)
        path->pauseFollower(npc);
    // Set only on a change, so a character already standing keeps its running animation.
    if (npc && npc->modelInstance.getCurrentAnimation(0) != CRuvuNpc::kAnimStanding)
        npc->modelInstance.setAnimation(CRuvuNpc::kAnimStanding, 0.0f, -1.0f, 0);
    (void)pathName;
    return true;
}

// A door goes into all three lists in one call; adding to one alone would put the names and keys
// out of step.
void CFloorGameplay::addToDoorList(const char* doorName, int playerKeyItem, int guideKeyItem)
{
    doorList.add(doorName);
    guideKeyArr.add(guideKeyItem);
    playerKeyArr.add(playerKeyItem);
}
