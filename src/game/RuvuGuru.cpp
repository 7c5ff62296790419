/*
 * Plays an instructor model through numbered animation states, speaks the lines that its
 * animations' sound events carry, and exposes its controls to scripts. Each frame, process reads
 * the A button outside routine levels and then playAnim advances the model, hands any event to the
 * handler for the current mode, and lets that mode choose the next state. A line spoken in View
 * clears animationRunning, and a later A press sets it again. Mode, state number, wait time and
 * the list of spoken lines are globals, so a change made through one guru holds for all, and setup
 * resets most of them.
 */
#include "game/RuvuGuru.h"
#include "characters/skeleton_model_actor.h"

#include <stdio.h>
#include <string.h>

#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/skeleton.h"
#include "actorbase/actor_base_globals.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/text/strutil.h"
#include "core/text/text_depot.h"
#include "framework/dromel.h"
#include "game/hud/RuvuHUD.h"
#include "game/dialogue_log.h"
#include "game/game.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "sound/st_sound_handles.h"

int CRuvuGuru::fileVersion = CRuvuGuru::kFileVersion;
CEntityClassType CRuvuGuru::classType("CRuvuGuru", &CRuvuGuru::CreateFunc, &CRuvuGuru::fileVersion,
                                      CRuvuGuru::kFileVersion, &CActor::classType, sizeof(CRuvuGuru));

// View holds only until the first setup, which puts the mode to Wait.
int poseMode = CRuvuGuru::ePoseView;
bool inTryPose;
bool routine;
int m_currState;
int m_totalStates;
float m_waitDuration;
DynamicString kPoseName;
CStrList SaidIt;
static CStrList wrngs, err;

static ProfileTag gTagGuruProcess("CRuvuGuru_process");
static ProfileTag gTagGuruRender("CRuvuGuru_render");

namespace {

enum { kButtonA = 0 };

bool levelIsRoutine()
{
    return gGameBase && stristr(gGameBase->levelName, "Routine") != nullptr;
}

// A line of text in the HUD's window, without the A prompt.
void showLine(const char* text)
{
    if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
        hud->DisplayMessage({ text }, false);
}

} // namespace

// ---- Construction and set-up ------------------------------------------------------------------

CRuvuGuru::CRuvuGuru() : eventToRaiseAtSignal("void changeAni()", 0)
{
    modelInstance.setModelName(CSkeletonModelActor::kUnnamedModel);
    // The room's instructor runs wherever the level's rooms place it (a set
    // without rooms too): the pose room waits on its modes every frame.
    flags |= kActorFlag_AlwaysProcess;
}

CRuvuGuru::~CRuvuGuru()
{
    // Gurus point at each other through the raw syncMaster and syncSlave, so the pairs must end
    // before this object goes.
    endAllSyncPairs(this);
}

int CRuvuGuru::getMemorySizeInBytes()
{
    // The model is held by value, so the two model terms cancel and the result is
    // sizeof(CRuvuGuru); memory the model holds elsewhere is not counted.
    return (int)sizeof(CRuvuGuru) - (int)sizeof(CDeformableModelInstance) + (int)sizeof(modelInstance);
}

void CRuvuGuru::setPos(const CVector* p, const CMatrix* mat)
{
    CActorBase::setPos(p, mat);
}

void CRuvuGuru::onCinematApplied(bool applied)
{
    CActorBase::onCinematApplied(applied);
    // While a cinematic controls the guru, process returns early and playAnim does not refresh the
    // box, so it is taken here.
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

float CRuvuGuru::currentAnimationLength() const
{
    const CSkeletalAnimation* a = modelInstance.getCurrentAnimationPtr(0);
    // With no animation the length is 0, which the state steps read as an animation that has
    // already ended.
    return a ? a->getLengthInSeconds() : 0.0f;
}

// An animation that already plays keeps its frame, but its time left is set back to the full
// length. Use restartAnimation where it must begin again at frame 0.
void CRuvuGuru::startAnimation(int n)
{
    if (modelInstance.getCurrentAnimation(0) != n)
        modelInstance.setAnimation(n, 0.0f, -1.0f, 0);
    animTimeLeft = currentAnimationLength();
}

void CRuvuGuru::restartAnimation(int n, float blend)
{
    modelInstance.setAnimation(n, 0.0f, blend, 0);
    animTimeLeft = currentAnimationLength();
}

// Goes through animInfo because the end mode is set there; the animation number is read back from
// the model, so the call acts on whatever plays at that moment.
void CRuvuGuru::reapply(int endMode)
{
    animInfo.animation = modelInstance.getCurrentAnimation(0);
    animInfo.endAction = endMode;
    modelInstance.setAnimation(animInfo);
}

bool CRuvuGuru::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings, true))
        return false;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    // States are numbered like the animations from 0, so this is the highest usable number: 8
    // animations give 7. Without a skeleton it is -1, which the View steps treat as having nothing
    // to show.
    m_totalStates = (skeleton ? skeleton->getAnimationCount() : 0) - 1;
    for (int i = 0; i < modelInstance.getPartCount(); i++)
        if (strncmp(modelInstance.getPartName(i), "c_", 2) == 0)
            modelInstance.setPartStatus(i, false);
    setBoundingBox(modelInstance.getGoodBoundingBox());
    if (useCollision)
        flags |= kActorFlag_Collides;
    if (!eventToRaiseAtSignal.setup(error))
        return false;
    // The level's hold time is the base a new try starts from until a script
    // sets another; otherwise the first welcome would reset it to nothing.
    tryPoseDurationBase = TryPoseDuration;
    poseMode = ePoseWait;
    restartAnimation(1, 0.0f);
    // In a routine level the guru stays frozen until setPoseMode("Routine") sets this; elsewhere
    // the rest plays from the start.
    animationRunning = !levelIsRoutine();
    m_currState = 1;
    animTimeLeft = currentAnimationLength();
    modelInstance.poseToAnimation();
    theTextDepot.loadDatabase(gGameBase->levelName, err, wrngs);
    SaidIt.removeAll();
    return true;
}

void CRuvuGuru::addToDisplayList(CDisplayList& list)
{
    instance(list);
    // The frame is stamped only when the model really went into the list.
    if (addDfmInstanceToDisplayListNoTrivialReject(list, &modelInstance, nullptr, this))
        lastVisibleFrame = (s32)gFrameNumber;
    list.instanceRestore();
}

// ---- Pose modes -------------------------------------------------------------------------------

void CRuvuGuru::setPoseMode(const char* mode)
{
    // The tests run in order and a refused request matches none of the later ones: "Try" during
    // View changes nothing. Starting a try or a view restarts animation 1 but leaves m_currState
    // alone, so both count on the state having come back to 1, as it does at the end of a view or
    // a try and on Abort.
    if (stristr(mode, "Try") && poseMode != ePoseView) {
        poseMode = ePoseTry;
        restartAnimation(1, -1.0f);
    } else if (stristr(mode, "View") && poseMode != ePoseTry) {
        poseMode = ePoseView;
        restartAnimation(1, -1.0f);
    } else if (stristr(mode, "Wait")) {
        // Changes the mode only; the animation and the state number go on as they are.
        poseMode = ePoseWait;
    } else if (stristr(mode, "Routine")) {
        routine = true;
        animationRunning = true;
        poseMode = ePoseRoutine;
    } else if (stristr(mode, "Abort")) {
        // Unlike Wait, this also drops a running hold, the routine and the wait for a spoken line,
        // and cuts to the rest without a blend time.
        poseMode = ePoseWait;
        m_currState = 1;
        m_waitDuration = 0.0f;
        inTryPose = routine = false;
        restartAnimation(1, 0.0f);
    }
}

int CRuvuGuru::getPoseMode() const
{
    return poseMode;
}

bool CRuvuGuru::inFeedbackLoop() const
{
    return inTryPose;
}

// A finished hold leaves TryPoseDuration below zero, so it has to be filled from the base before
// another try, or that hold would end on its first frame.
void CRuvuGuru::ResetTryPoseDuration()
{
    inTryPose = routine = false;
    TryPoseDuration = tryPoseDurationBase;
}

// Moves the base too, so later resets and the second side of a pose use the new time. Called
// during a hold, it also ends that hold, as inTryPose is cleared.
void CRuvuGuru::setTryPoseDuration(float seconds)
{
    inTryPose = routine = false;
    TryPoseDuration = tryPoseDurationBase = seconds;
}

void CRuvuGuru::setAnimationByName(const char* animationName)
{
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    const int n = skeleton ? skeleton->findAnimationByName(animationName, nullptr) : -1;
    if (n < 0) {
        debugPrintf("CRuvuGuru %s does not have animation %s\n", modelInstance.getModelName(), animationName);
        return;
    }
    // animTimeLeft and m_currState are not touched, so the time left still belongs to the
    // animation that played before.
    modelInstance.setAnimation(n, 0.0f, -1.0f, 0);
}

// ---- The frame --------------------------------------------------------------------------------

void CRuvuGuru::process(float dt)
{
    if (flags & kActorFlag_CinematControl)
        return;
    PROFILE_ENTER(gTagGuruProcess);
    // In a routine level A is not read and m_waitDuration does not count down.
    if (!levelIsRoutine())
        waitForInput(dt);
    playAnim(dt);
    PROFILE_EXIT(gTagGuruProcess);
}

void CRuvuGuru::waitForInput(float dt)
{
    m_waitDuration -= dt;
    CActor* hero = gHeroList[0];
    // A room whose hero no player steers (the pose rooms have none) is
    // answered by the first player; else a spoken line would wait forever.
    const int heroPlayer = hero ? hero->getLocalPlayerIndex() : -1;
    const int player = heroPlayer >= 0 ? heroPlayer : 0;
    CRuvuHUD* hud = CRuvuHUD::GetInstance();
    // The prompt appears only once the line's time is over: a cue of 3 s keeps it away for 3 s
    // after the guru stopped.
    if (m_waitDuration <= 0.0f && !animationRunning && hud)
        hud->DisplayAButton(true);
    SController* c = gGame ? gGame->getPlayerPhysicalController(player) : nullptr;
    // Takes a fresh press only, after the line has run out. During a try A is ignored here, since
    // the hold time moves a try along.
    if (c && c->pressed[kButtonA] && c->buttons[kButtonA] && m_waitDuration <= 0.0f && poseMode != ePoseTry) {
        // A press that answers a line the guru stopped on is taken here:
        // the menu that follows the last line waits for a press of its own.
        if (!animationRunning)
            c->pressed[kButtonA] = 0;
        animationRunning = true;
        if (hud)
            hud->DisplayAButton(false);
    }
}

void CRuvuGuru::handleAdvanceEvent()
{
    const SAnimationEvent* event = theDefaultDeformableModelPoser.lastEvent;
    // The routine flag is tested first because a routine ends in View mode; its events must still
    // go to the handler that does not stop the animation. In Wait the event is dropped.
    if (poseMode == ePoseTry || routine)
        TryPoseAnimEventHandler(event);
    else if (poseMode == ePoseView)
        animationEventHandler(event);
    theDefaultDeformableModelPoser.lastEvent = nullptr;
}

void CRuvuGuru::playAnim(float dt)
{
    // While frozen, the time left does not count either, so the states go on from where they
    // stopped once A is pressed.
    if (!animationRunning)
        return;
    modelInstance.zeroRootMotion();
    // A follower takes its frame from the master instead of advancing, and no sound events are
    // handled for it, so it speaks no lines.
    if (syncMaster) {
        syncWithMaster(dt);
    } else {
        // The poser is one object shared by the models it advances; clearing it first keeps an
        // event left by another model from being taken as this guru's.
        theDefaultDeformableModelPoser.lastEvent = nullptr;
        modelInstance.advance(dt);
        handleAdvanceEvent();
    }
    animTimeLeft -= dt;

    if (!routine && !levelIsRoutine()) {
        // Emptying the list here lets the lines be spoken again in the next view or try.
        if (poseMode == ePoseWait)
            SaidIt.removeAll();
        else if (poseMode == ePoseView)
            ViewPoseAnimControl();
        else if (poseMode == ePoseTry)
            TryPoseAnimControl(dt);
    }
    if (routine) {
        // A routine ends in two steps: when its animation runs out the guru goes to the rest and
        // the mode to View, and when the rest has run out too, the animation stops and the flag
        // falls. Using View as the second step keeps the first from repeating.
        if (animTimeLeft <= 0.0f && poseMode == ePoseRoutine) {
            startAnimation(1);
            reapply(CAnimInfo::kEndHold);
            poseMode = ePoseView;
        } else if (animTimeLeft <= 0.0f && poseMode == ePoseView) {
            animationRunning = routine = false;
            kPoseName = "";
        }
        // The timer restarts at 0 when a name event arrives. The name is shown again on each frame
        // for 10 s, then cleared and the message hidden.
        poseNameTimer += dt;
        if (poseNameTimer < 10.0f) {
            if (!kPoseName.isEmpty())
                showLine(theTextDepot.translate(kPoseName));
        } else {
            kPoseName = "";
            if (CRuvuHUD* hud = CRuvuHUD::GetInstance())
                hud->HideMessage();
        }
    }
    // The pose comes first, since the bounding box and the attached actors are placed from it.
    modelInstance.poseToAnimation();
    setBoundingBox(modelInstance.getGoodBoundingBox());
    positionAttachedActors();
}

// Steps through the states in order and then returns to the rest: with m_totalStates 7 it plays 2
// to 7, then 1. The 0.05 s margin moves on just before the animation runs out.
void CRuvuGuru::ViewPoseAnimControl()
{
    if (animTimeLeft < 0.05f && m_currState != m_totalStates && m_totalStates > 0) {
        m_currState++;
        startAnimation(m_currState);
        reapply(CAnimInfo::kEndHold);
    } else if (animTimeLeft < 0.05f && (m_currState == m_totalStates || m_totalStates <= 0)) {
        m_currState = 1;
        startAnimation(1);
        reapply(CAnimInfo::kEndLoop);
        viewFinished = true;
    }
    // The mode stays View until the last spoken line has had its time, even though the animations
    // are through.
    if (viewFinished && m_waitDuration <= 0.0f) {
        poseMode = ePoseWait;
        viewFinished = false;
    }
}

// A pose with 7 states runs 1, 2, 3, 4, 5, 6, 7 and back to 1; one with 4 states goes from 4
// straight back to 1. States 3 and 6 are the holds, which leave only when inTryPose has fallen.
void CRuvuGuru::TryPoseAnimControl(float dt)
{
    if (animTimeLeft < 0.1f) {
        switch (m_currState) {
        case 1:
            startAnimation(2);
            reapply(CAnimInfo::kEndHold);
            m_currState = 2;
            break;
        case 2:
            reapply(CAnimInfo::kEndLoop);
            startAnimation(3);
            inTryPose = true;
            m_currState = 3;
            break;
        case 3:
            // Needs both the hold time and the animation to be over. With an animation of 4 s, a
            // hold of 10 s leaves after about 10 s, and a hold of 2 s after about 3.9 s. Nothing
            // resets animTimeLeft meanwhile, so it stays below the limit.
            if (!inTryPose) {
                reapply(CAnimInfo::kEndHold);
                startAnimation(4);
                m_currState = 4;
            }
            break;
        case 4:
            // More than 4 states means there is a second side. The first hold has used up
            // TryPoseDuration, so it is filled again for state 6.
            if (m_totalStates > 4) {
                inTryPose = routine = false;
                TryPoseDuration = tryPoseDurationBase;
                reapply(CAnimInfo::kEndHold);
                startAnimation(5);
                m_currState = 5;
            } else {
                reapply(CAnimInfo::kEndHold);
                startAnimation(1);
                // Wait does not touch the animation, so the rest just started keeps playing.
                setPoseMode("Wait");
                m_currState = 1;
            }
            break;
        case 5:
            reapply(CAnimInfo::kEndLoop);
            startAnimation(6);
            inTryPose = true;
            m_currState = 6;
            break;
        case 6:
            if (!inTryPose) {
                reapply(CAnimInfo::kEndHold);
                startAnimation(7);
                m_currState = 7;
            }
            break;
        case 7:
            reapply(CAnimInfo::kEndHold);
            startAnimation(1);
            setPoseMode("Wait");
            m_currState = 1;
            break;
        }
    }
    // Runs after the steps, so the hold's first frame already counts. A duration of 0 drops below
    // zero at once, and the hold ends on the frame it began.
    if (inTryPose) {
        TryPoseDuration -= dt;
        if (TryPoseDuration < 0.0f)
            inTryPose = false;
    }
}

// ---- Lines ------------------------------------------------------------------------------------

static const SAnimationSoundEventData* soundEventData(const SAnimationEvent* event)
{
    // The data may be read as sound data only for an event of kind eSound; other events end here
    // as null.
    if (!event || event->kind != SAnimationEvent::eSound || !event->data)
        return nullptr;
    return (const SAnimationSoundEventData*)event->data;
}

// The text id of a sound event's line: its cue's name, which the guru also
// remembers having said.
static const char* dialogTag(const SAnimationSoundEventData* data)
{
    return data->name;
}

// Prepares the cues of the playing animation's sound events.
static void cacheCurrentSounds(const CDeformableModelInstance& model)
{
    if (const CSkeletalAnimation* a = model.getCurrentAnimationPtr(0)) {
        DynamicString why;
        a->cacheSoundsAndEffects(why, wrngs);
    }
}

void CRuvuGuru::animationEventHandler(const SAnimationEvent* event)
{
    const SAnimationSoundEventData* data = soundEventData(event);
    if (!data)
        return;
    // The sounds are prepared before the cue is tested below, so that the test sees it after
    // caching.
    cacheCurrentSounds(modelInstance);
    const HSound& cue = data->sound;
    const char* tag = dialogTag(data);
    // Tags containing "try" are left to the try handler. A cue that is not valid is neither
    // remembered nor waited for, so the animation runs on without stopping.
    if (SaidIt.find(tag) < 0 && cue && !stristr(tag, "try")) {
        const HSoundInstance voice = cue.start(this, nullptr, 0, false, 0.0f, false);
        SaidIt.add(tag);
        m_waitDuration = cue.getLengthInSeconds();
        showLine(theTextDepot.translate(tag));
        logDialogueLine(tag, cue, voice);
        // Freezes the guru from the next frame; waitForInput starts it again on A, once the cue's
        // length has passed.
        animationRunning = false;
    }
    theDefaultDeformableModelPoser.lastEvent = nullptr;
}

// Speaks during a try or a routine without freezing the animation, so the movement and the hold
// time go on beneath the voice. No text is shown for these lines.
void CRuvuGuru::TryPoseAnimEventHandler(const SAnimationEvent* event)
{
    const SAnimationSoundEventData* data = soundEventData(event);
    if (!data)
        return;
    cacheCurrentSounds(modelInstance);
    // Drops the first five characters: "Name_Tree" gives "Tree". The length test keeps the offset
    // inside the string; a name of exactly five characters gives an empty one, which is not shown.
    if (stristr(data->name, "Name") && strlen(data->name) >= 5) {
        kPoseName = data->name + 5;
        poseNameTimer = 0.0f;
    }
    const HSound& cue = data->sound;
    const char* tag = dialogTag(data);
    if (cue && stristr(tag, "try") && SaidIt.find(tag) < 0) {
        cue.start(this, nullptr, 0, false, 0.0f, false);
        m_waitDuration = cue.getLengthInSeconds();
        SaidIt.add(tag);
    }
    theDefaultDeformableModelPoser.lastEvent = nullptr;
}

// ---- Following another guru -------------------------------------------------------------------

bool CRuvuGuru::syncWith(CRuvuGuru* other, const char* animationName)
{
    return beginSyncPair(this, other, animationName);
}

void CRuvuGuru::syncWithMaster(float)
{
    followSyncMaster(this);
}

void CRuvuGuru::stopSync()
{
    endSyncPair(this);
}

// ---- Script class -----------------------------------------------------------------------------

namespace {

CRuvuGuru* scriptGuru(const CScriptArgs& args, int slot, const char* function)
{
    CActorBase* actor = scriptActorObject(args, slot, "CRuvuGuru", function);
    if (!actor)
        return nullptr;
    // An exact match of the class, so an object of a derived class is refused as well; the cast
    // below relies on it.
    if (actor->getClassType() != &CRuvuGuru::classType) {
        scriptRaise("CRuvuGuru", function, "called on an invalid object");
        return nullptr;
    }
    return static_cast<CRuvuGuru*>(actor);
}

const char* scriptText(const CScriptArgs& args, int slot, const char* function)
{
    return scriptStringArgument(args, slot, "CRuvuGuru", function);
}

void CRuvuGuru_setAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    CRuvuGuru* g = scriptGuru(args, 0, "setAnimation");
    // The text is read only when the object is good, so one bad call does not raise two errors.
    const char* name = g ? scriptText(args, 1, "setAnimation") : nullptr;
    if (name)
        g->setAnimationByName(name);
}

void CRuvuGuru_setPoseMode_proxy(void* block)
{
    CScriptArgs args(block);
    CRuvuGuru* g = scriptGuru(args, 0, "setPoseMode");
    const char* mode = g ? scriptText(args, 1, "setPoseMode") : nullptr;
    if (mode)
        g->setPoseMode(mode);
}

void CRuvuGuru_getPoseMode_proxy(void* block)
{
    CScriptArgs args(block);
    // A function with a result keeps it in slot 0, which moves the object to slot 1 and the
    // arguments after it; void functions have the object in slot 0.
    if (CRuvuGuru* g = scriptGuru(args, 1, "getPoseMode"))
        args.setInt(0, g->getPoseMode());
}

void CRuvuGuru_setTryPoseDuration_proxy(void* block)
{
    CScriptArgs args(block);
    if (CRuvuGuru* g = scriptGuru(args, 0, "setTryPoseDuration"))
        g->setTryPoseDuration(args.getFloat(1));
}

void CRuvuGuru_inFeedbackLoop_proxy(void* block)
{
    CScriptArgs args(block);
    if (CRuvuGuru* g = scriptGuru(args, 1, "inFeedbackLoop"))
        args.setBool(0, g->inFeedbackLoop());
}

void CRuvuGuru_syncWith_proxy(void* block)
{
    CScriptArgs args(block);
    CRuvuGuru* g = scriptGuru(args, 1, "syncWith");
    if (!g)
        return;
    CRuvuGuru* other = nullptr;
    // A null handle is passed on as nullptr for syncWith to answer, while an object of another
    // class raises an error and ends the call without a result.
    if (args.getWord(2) != 0 && !(other = scriptGuru(args, 2, "syncWith")))
        return;
    const char* name = scriptText(args, 3, "syncWith");
    if (name)
        args.setBool(0, g->syncWith(other, name));
}

void CRuvuGuru_stopSync_proxy(void* block)
{
    CScriptArgs args(block);
    if (CRuvuGuru* g = scriptGuru(args, 0, "stopSync"))
        g->stopSync();
}

void CRuvuGuru_resumeAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    if (CRuvuGuru* g = scriptGuru(args, 0, "resumeAnimation"))
        g->resumeRequested = true;
}

// Each declaration must agree with the slots and types its proxy reads, since the proxies take
// their arguments by position.
const struct {
    const char* declaration;
    ScriptNativeFunction proxy;
} kGuruFunctions[] = {
    { "void setAnimation(string animationName)", CRuvuGuru_setAnimation_proxy },
    { "void setPoseMode(string pose)", CRuvuGuru_setPoseMode_proxy },
    { "int getPoseMode()", CRuvuGuru_getPoseMode_proxy },
    { "void setTryPoseDuration(float poseDuration)", CRuvuGuru_setTryPoseDuration_proxy },
    { "bool inFeedbackLoop()", CRuvuGuru_inFeedbackLoop_proxy },
    { "bool syncWith(@CRuvuGuru withWhom, string animationName)", CRuvuGuru_syncWith_proxy },
    { "void stopSync()", CRuvuGuru_stopSync_proxy },
    { "void resumeAnimation()", CRuvuGuru_resumeAnimation_proxy },
};

} // namespace

#define OFFSET(member) ENTITY_MEMBER_OFFSET(CRuvuGuru, member)

void CRuvuGuru::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // Properties are reached by offset and size, so the type and the size given here must change
    // together with the member: 4 for s32 and float, 1 for bool.
    classType.add(CEntityProperty::eCDeformableModelInstance, "Model file", "modelInstance", OFFSET(modelInstance),
                  true, sizeof(CDeformableModelInstance));
    classType.add(CEntityProperty::eInt, "Collides ?", "useCollision", OFFSET(useCollision), true, 4);
    classType.add(CEntityProperty::eFloat, "Duration to hold pose?", "TryPoseDuration", OFFSET(TryPoseDuration),
                  true, 4);
    classType.add(CEntityProperty::eCEventCommand, "Event to raise at end of animation signal",
                  "eventToRaiseAtSignal", OFFSET(eventToRaiseAtSignal), true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eBool, "Cast shadows", "castShadows", OFFSET(castShadows), true, 1);

    // The class is exported first, as the functions below are attached to it by name.
    DromelVirtualMachine::exportClass("CRuvuGuru", "CActor", -1);
    for (const auto& f : kGuruFunctions)
        DromelVirtualMachine::exportNativeFunction("CRuvuGuru", f.declaration, f.proxy);
}
