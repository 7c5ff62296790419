// The floor entrance: a host introduces the building, the player picks one
// of four guides with left and right, hears the chosen guide's greeting and
// question and answers: yes goes on to the first hall with that guide, no
// returns to the choice.

#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "game/FloorGameplay.h"
#include "game/FloorGameplay_internal.h"
#include "game/RuvuGuide.h"
#include "game/dialogue_log.h"
#include "game/game.h"
#include "gamebase/gamebase.h"
#include "sound/st_sound_cache.h"

using namespace FloorState;

namespace {

const float kInputLock = 0.25f;
const float kLineExtraSeconds = 1.0f;

const char* const kHostLines[] = { "DRG_NPC20", "DRG_NPC2001", "DRG_NPC2003", "DRG_NPC2004",
                                   "DRG_NPC2005", "DRG_NPC2006", "DRG_NPC2007" };

// Each guide's greeting, question, answers to yes and no, model and voice
// letter. The letter agrees with the hall's own table (CacheSounds): one
// mapping, 1 A, 2 C, 3 D, 4 B, for the entrance and the halls alike.
const char* const kGuideLists[CFloorGameplay::kGuideCount][CFloorGameplay::kGuideListItems] = {
    { "DRG_NPC19_Intro", "DRG_NPC19_Intro01", "DRG_NPC19_Intro02", "DRG_NPC19_Intro03", "guide_male_01.dfm", "A" },
    { "DRG_NPC20_Intro", "DRG_NPC20_Intro01", "DRG_NPC20_Intro02", "DRG_NPC20_Intro03", "guide_female_01.dfm", "C" },
    { "DRG_NPC21_Intro", "DRG_NPC21_Intro01", "DRG_NPC21_Intro02", "DRG_NPC21_Intro03", "guide_female_03.dfm", "D" },
    { "DRG_NPC22_Intro", "DRG_NPC22_Intro01", "DRG_NPC22_Intro02", "DRG_NPC22_Intro03", "guide_male_02.dfm", "B" },
};

// The highlight actor of each guide.
const char* const kGuideHighlights[CFloorGameplay::kGuideCount] = { "NPC19A", "NPC20A", "NPC21A", "NPC22A" };

CActor* findActor(const char* name)
{
    return gGameBase ? gGameBase->findActorByName(name) : nullptr;
}

// Plays a line: its text shown (with yes and no for a question) and, unless
// silent, its voice started for its length and one more second.
void playLine(const char* tag, bool question, bool silent)
{
    CFloorGameplay& floor = *gFloorGame;
    floor.voice.find(tag);
    if (question)
        showTags(eRuvuMSGDialogue, { tag, "DRG_YES", "DRG_NO" }, true);
    else
        showTags(eRuvuMSGDialogue, { tag }, true);
    if (!silent) {
        floor.voiceTimer = floor.voice.getLengthInSeconds() + kLineExtraSeconds;
        stopVoice(true);
        hSoundInstance = floor.voice.start(nullptr, nullptr, 0, false, 0.0f, false);
    }
    logDialogueLine(tag, floor.voice, silent ? HSoundInstance() : hSoundInstance);
    floor.dialoguesSaid.add(tag);
}

// The selected guide's highlight on, its two neighbours in the ring off.
void highlightGuide(int selected)
{
    enableActor(findActor(kGuideHighlights[selected - 1]), true);
    enableActor(findActor(kGuideHighlights[(selected + 2) % 4]), false);
    enableActor(findActor(kGuideHighlights[selected % 4]), false);
}

} // namespace

void cacheEntranceLines()
{
    // The lines are demand samples: caching the cues registers their
    // recordings, which load when a line first plays.
    for (const char* line : kHostLines) {
        HSound cue;
        cue.cache(line, false);
    }
    for (const auto& list : kGuideLists)
        for (int i = 0; i < kGuideModelItem; i++) {
            HSound cue;
            cue.cache(list[i], false);
        }
}

// Called by every choice of guide and profile, and by scripts: the lists
// are filled afresh each time, never appended to.
void CFloorGameplay::IntroDialogues()
{
    IntroDiags.removeAll();
    for (const char* line : kHostLines)
        IntroDiags.add(line);
    for (int g = 0; g < kGuideCount; g++) {
        GuideLists[g].removeAll();
        for (const char* item : kGuideLists[g])
            GuideLists[g].add(item);
    }
}

void CFloorGameplay::ResetProcessEnt()
{
    count = selection = 0;
    interact = go = false;
    voiceTimer = 0.0f;
    GuideIntro.removeAll();
    dialoguesSaid.removeAll();
}

void CFloorGameplay::ProcessEntrance(float dt)
{
    voiceTimer -= dt;
    itemVoiceTimer -= dt;
    aTime -= dt;
    IntroDiags.removeDuplicates(false);
    CActor* host = findActor("NPC20");
    CRuvuGuide* hostGuide =
        host && host->isOfTypeHash(CRuvuGuide::classType.getNameHash()) ? static_cast<CRuvuGuide*>(host) : nullptr;
    const int lastLine = IntroDiags.n() - 1;

    if (go && voiceTimer <= 0.0f) {
        dialoguesSaid.removeAll();
        interact = false;
        voiceTimer = 0.0f;
        aTime = kInputLock;
        pickGuide(GuideIntro.n() > kGuideLetterItem ? GuideIntro[kGuideLetterItem] : "");
        IntroDialogues();
        GuideIntro.removeAll();
        if (selection >= 1 && selection <= kGuideCount)
            GuideIntro.addList(GuideLists[selection - 1]);
        guideNumber = selection;
        theTextDepot.unloadDatabase(floorLevelName());
        gSoundCache->removeLRU();
        gGame->chainToNextLevel("Floor_1_Hall.lvl");
        return;
    }

    if (dialoguesSaid.find("done") < 0 && lastLine >= 0) {
        if (pressedA() && aTime <= 0.0f) {
            stopVoice(true);
            voiceTimer = 0.0f;
            aTime = kInputLock;
        }
        if (dialoguesSaid.find(IntroDiags[count]) < 0) {
            if (voiceTimer <= 0.0f) {
                playLine(IntroDiags[count], false, dialoguesSaid.find("second") >= 0);
                if (count < lastLine)
                    count++;
            }
        } else if (voiceTimer <= 0.0f && count == lastLine) {
            dialoguesSaid.add("done");
            // Directions pressed while the host spoke choose nothing.
            consumeButton(kButtonLeft);
            consumeButton(kButtonRight);
            enableActor(findActor("NPC20A"), true);
            if (hostGuide && hostGuide->modelInstance.getCurrentAnimation(0) != 4)
                hostGuide->modelInstance.setAnimation(4, 0.0f, -1.0f, 0);
            selection = 2;
        }
    }

    if (dialoguesSaid.find("done") >= 0 && !interact) {
        // Every press moves the marker, however quickly they follow one
        // another: each is taken as it is counted, so none needs the lock
        // that keeps one A from answering twice.
        if (consumeButton(kButtonLeft))
            selection = nextGuideChoice(selection, -1);
        else if (consumeButton(kButtonRight))
            selection = nextGuideChoice(selection, 1);
        if (selection >= 1 && selection <= kGuideCount) {
            highlightGuide(selection);
            GuideIntro.removeAll();
            GuideIntro.addList(GuideLists[selection - 1]);
        }
        if (pressedA() && aTime <= 0.0f) {
            count = 0;
            interact = true;
            aTime = kInputLock;
        }
    }

    if (pressedA() && aTime <= 0.0f && interact && !go) {
        if (voiceTimer > 0.0f) {
            stopVoice(false);
            voiceTimer = 0.0f;
        }
        count++;
    }

    if (interact && voiceTimer <= 0.0f && count < 2 && GuideIntro.n() > kGuideQuestionItem) {
        const char* tag = GuideIntro[count];
        const bool question = count == kGuideQuestionItem;
        if (dialoguesSaid.find(tag) < 0) {
            playLine(tag, question, false);
            aTime = kInputLock;
        } else if (question) {
            showTags(eRuvuMSGDialogue, { tag, "DRG_YES", "DRG_NO" }, true);
        } else {
            showTags(eRuvuMSGDialogue, { tag }, true);
        }
        return;
    }

    if (interact && count == 2 && voiceTimer <= 0.0f && GuideIntro.n() > kGuideNoItem) {
        const int option = selectedOption();
        if (pressedA() && aTime <= 0.0f) {
            consumeA();
            if (option == 0) {
                playLine(GuideIntro[kGuideYesItem], false, false);
                interact = false;
                go = true;
                dialoguesSaid.add("done");
            } else if (option == 1) {
                playLine(GuideIntro[kGuideNoItem], false, false);
                dialoguesSaid.removeAll();
                interact = false;
                count = lastLine;
                dialoguesSaid.add("second");
                enableActor(findActor("NPC20A"), true);
                enableActor(findActor("NPC19A"), false);
                enableActor(findActor("NPC21A"), false);
                enableActor(findActor("NPC22A"), false);
                aTime = kInputLock;
            }
        }
    }
}
