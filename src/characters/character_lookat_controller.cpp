/*
 * Runs a small state machine that picks one point for the head and hands it to CLookatController
 * in the owner's body frame. When the owner's lookAtTimer runs out, process tries the AI point or
 * the script's actor and otherwise rebuilds the candidate list; it then steps the state and runs
 * the base class. Between searches the states work from the last list. setState is where the
 * look-at is switched on or faded out, while updateLookatData only moves the point of one already
 * chosen. The owner pointer doubles as the switch: while it is null, process and setState return
 * at once.
 */
#include "characters/character_lookat_controller.h"

#include <math.h>
#include <stdlib.h>

#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/math/mathutil.h"
#include "gamebase/gamebase.h"
#include "world/world_hooks.h"

namespace {

const float kTweenTimes[CCharacterLookatController::eLookatStateCount] = { 1.0f, 0.75f, 0.75f, 0.5f, 0.75f, 0.75f };
const float kFadeOutTime = 1.0f;
const float kFullWeight = 1.0f;

bool isActorObject(const CCharacterLookatController::SLookatObject& o)
{
    return (o.kind == CCharacterLookatController::kKindActor || o.kind == CCharacterLookatController::kKindNewActor) &&
           o.actor.ptr();
}

} // namespace

CCharacterLookatController::SLookatObject CCharacterLookatController::freshObject()
{
    SLookatObject o;
    o.actor = HActor();
    o.point = CVector(0.0f, 0.0f, 0.0f);
    // An actor kind with an empty handle: objectPoint finds no point in it until an actor is set,
    // so a fresh record looks at nothing.
    o.kind = kKindNewActor;
    o.score = 0.0f;
    o.seenBefore = false;
    return o;
}

CCharacterLookatController::CCharacterLookatController()
{
    for (SLookatObject& o : candidates)
        o = freshObject();
    current = pending = freshObject();
}

float CCharacterLookatController::tweenTimeFor(ELookatState s)
{
    // The unsigned compare catches negative values too; a state outside the table gets the
    // fade-out time.
    return (unsigned)s < (unsigned)eLookatStateCount ? kTweenTimes[s] : kFadeOutTime;
}

void CCharacterLookatController::init(CCharacter* character)
{
    CDeformableModelInstance& instance = character->modelInstance;
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    if (!skeleton || skeleton->headBone < 0)
        return;
    // Set only after the head bone is found, since a bound owner is what lets process and setState
    // work.
    owner = character;
    CLookatController::init(instance);
}

CVector CCharacterLookatController::toOwnerBody(const CVector& p) const
{
    return owner->getDirMat().xformI2B(p - owner->getPos());
}

bool CCharacterLookatController::objectPoint(const SLookatObject& o, CVector* out) const
{
    if (isActorObject(o)) {
        *out = o.actor.ptr()->getLookAtPoint();
        return true;
    }
    if (o.kind == kKindPoint) {
        *out = o.point;
        return true;
    }
    return false;
}

// Looks through the list of the previous search, so it answers that question only until
// buildObjectList writes the new one.
bool CCharacterLookatController::isCandidate(const CActor* a) const
{
    for (int i = 0; i < candidateCount; i++)
        if (candidates[i].actor.ptr() == a)
            return true;
    return false;
}

void CCharacterLookatController::process(float dt)
{
    if (!owner)
        return;
    owner->lookAtTimer -= dt;
    timeInState += dt;
    int bestNew = -1;

    // The test is strict, yet a timer held at 0 falls below it with the next positive dt, so a
    // held target is checked every frame.
    if (owner->lookAtTimer < 0.0f) {
        // Starts at 0 because testLookatObjectHelper leaves the score alone when the point is out
        // of range.
        float score = 0.0f;
        CVector aiPoint;
        const bool fromAi = owner->aiController && owner->aiController->getWLookAtPos(aiPoint);
        CActor* target = owner->lookAtTarget.ptr();
        // An AI point shuts out the script's actor even when it scores 0; the choice then falls to
        // the candidates.
        if (fromAi)
            testLookatObjectHelper(owner, aiPoint, score);
        else if (target)
            testLookatObjectHelper(owner, target->getLookAtPoint(), score);

        if (score > 0.0f) {
            // Held: the search runs again next frame.
            owner->lookAtTimer = 0.0f;
            if (fromAi) {
                current.point = aiPoint;
                current.kind = kKindPoint;
                // The state is entered once and not again while it holds, so the tween does not
                // restart every frame; a moving point is followed through updateLookatData below.
                if (state != eLookatState_AIPoint)
                    setState(eLookatState_AIPoint);
            } else {
                current.kind = kKindNewActor;
                if (current.actor.ptr() != target || state != eLookatState_ScriptTarget) {
                    current.actor = HActor(target);
                    setState(eLookatState_ScriptTarget);
                }
            }
        } else {
            bestNew = buildObjectList();
            // Leaving a held target goes through Object first, so a newcomer found by this search
            // can take over in the switch below, within the same call.
            if ((state == eLookatState_ScriptTarget || state == eLookatState_AIPoint) && candidateCount > 0)
                setState(eLookatState_Object);
            if (candidateCount <= 0 && state != eLookatState_None)
                setState(eLookatState_None);
            owner->lookAtTimer = kSearchPeriod + kSearchJitter * randomUnit();
        }
    }

    switch (state) {
    case eLookatState_Object:
        // bestNew differs from -1 only in a frame that searched. Failing that, a long look leads
        // to a glance, and a change at the top of the list enters Object again with the new best.
        if (bestNew != -1) {
            pending = candidates[bestNew];
            setState(eLookatState_NewObject);
        } else if (timeInState > kObjectTime && candidateCount > 1) {
            setState(eLookatState_Glance);
        } else if (candidateCount > 0 && candidates[0].actor.ptr() != current.actor.ptr()) {
            setState(eLookatState_Object);
        }
        break;
    case eLookatState_Glance:
    case eLookatState_NewObject:
        if (timeInState > kGlanceTime)
            setState(eLookatState_Object);
        break;
    case eLookatState_ScriptTarget:
        // The script's actor can go between two searches; this ends the state at once instead of
        // waiting for the timer.
        if (!owner->lookAtTarget.ptr())
            setState(candidateCount > 0 ? eLookatState_Object : eLookatState_None);
        break;
    case eLookatState_None:
        if (candidateCount > 0)
            setState(eLookatState_Object);
        break;
    default:
        break;
    }

    // Worked out anew each frame, as both the target and the owner's body may have moved, and
    // before the base class uses it.
    updateLookatData(current);
    CLookatController::process(dt);
}

void CCharacterLookatController::setState(ELookatState s)
{
    if (!owner)
        return;
    state = s;
    timeInState = 0.0f;
    switch (s) {
    case eLookatState_Object:
        if (candidateCount > 0) {
            current = candidates[0];
        } else {
            current = freshObject();
            current.kind = kKindNone;
        }
        break;
    case eLookatState_Glance:
        if (candidateCount > 2)
            pending = candidates[1 + (int)(randomStep() % (u32)(candidateCount - 2))];
        else if (candidateCount > 1)
            pending = candidates[1];
        break;
    case eLookatState_None:
        current.kind = kKindNone;
        break;
    default:
        break;
    }
    CVector p;
    // Uses current as the switch above left it. With no point to look at, an actor that is gone
    // included, the look-at fades out whatever the state.
    if (objectPoint(current, &p))
        activateNewLookat(toOwnerBody(p), tweenTimeFor(s), kFullWeight);
    else
        deactivateLookat(kFadeOutTime);
}

void CCharacterLookatController::updateLookatData(const SLookatObject& object)
{
    CVector p;
    if (owner && objectPoint(object, &p))
        updateLookat(toOwnerBody(p));
}

int CCharacterLookatController::scoreSortCmpFunc(const void* a, const void* b)
{
    const float sa = static_cast<const SLookatObject*>(a)->score;
    const float sb = static_cast<const SLookatObject*>(b)->score;
    if (sa > sb)
        return -1;
    if (sa < sb)
        return 1;
    return 0;
}

int CCharacterLookatController::buildObjectList()
{
    // Gathered apart from candidates, because isCandidate still has to read the previous list
    // while this one fills.
    SLookatObject found[kMaxCandidates];
    int n = 0;
    if (gGameBase) {
        for (int i = 0; i < gGameBase->characterCount && n < kMaxCandidates; i++) {
            CCharacter* o = static_cast<CCharacter*>(gGameBase->characters[i]);
            if (o == owner || o->getDeadState() != 0 || o->isHidden())
                continue;
            CVector p = o->getLookAtPoint();
            // Only the height of the look-at point is kept; x and z come from the position, so the
            // score does not sway with the pose.
            p.x = o->getPos().x;
            p.z = o->getPos().z;
            float s = 0.0f;
            if (!testLookatObjectHelper(owner, p, s))
                continue;
            SLookatObject& r = found[n++];
            r = freshObject();
            r.actor = HActor(o);
            r.seenBefore = isCandidate(o);
            // A talking character at 0.3 scores 0.9 and comes before a silent one at 0.8.
            r.score = o->talkTime > 0.0f ? s * kTalkingWeight : s;
        }
    }
    qsort(found, (size_t)n, sizeof found[0], scoreSortCmpFunc);
    int best = -1;
    candidateCount = 0;
    // Sorted highest first, so the first score of 0 ends the list: what stands outside the cone is
    // dropped.
    for (int k = 0; k < n && found[k].score > 0.0f; k++) {
        candidates[candidateCount] = found[k];
        if (best < 0 && !found[k].seenBefore)
            best = candidateCount;
        candidateCount++;
    }
    return best;
}

bool testLookatObjectHelper(CCharacter* c, CVector p, float& score)
{
    CVector eye = c->getEyeWPos();
    eye.x = c->getPos().x;
    eye.z = c->getPos().z;
    const CVector d = p - eye;
    // Returns before score is written, so the caller has to set it beforehand.
    if (d.lengthSq() > CCharacterLookatController::kSightRangeSq)
        return false;
    CVector forward;
    if (c->gameView) {
        CVector viewPos;
        CEulerAngles angles;
        gGameViews->eye(c->gameView, &viewPos, &angles);
        forward = orient2Delta(angles);
    } else {
        forward = c->getDirMat().getBodyZAxisInInertialSpace();
    }
    const float t = CCharacterLookatController::kConeTan;
    score = 0.0f;
    const float along = forward * d;
    if (along > 0.0f) {
        // off is the distance from the line of sight, along the distance down it. A point 10 ahead
        // and 5 aside gives (1 - 5/56.7) * (1 - 5/397), about 0.90; 2 ahead and 5 aside gives
        // about 0.55. A point behind keeps 0.
        const float off = (d - forward * along).length();
        if (off < along * t)
            score = (1.0f - off / (along * t)) * (1.0f - off / (CCharacterLookatController::kSightRange * t));
    }
    // Only the level hides it: every actor is ignored.
    return !sightRayHits(eye, p, nullptr, nullptr, true);
}
