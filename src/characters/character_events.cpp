// What a character does with its animations' events: the signals it acts
// on (footsteps, physics modes, camera shake), sounds and effects played at
// a bone or tag, and its footsteps by the ground under it.
#include "characters/character.h"
#include "characters/animation_events.h"

#include <math.h>
#include <string.h>

#include "actorbase/physics_owner.h"
#include "animation/animation_hooks.h"
#include "animation/skeletal_animation.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "gamebase/gamebase.h"
#include "physics/world/soft_body.h"
#include "render/render_hooks.h"
#include "world/world_hooks.h"

namespace {

// Measured from pos to the floor, up or down, not from the foot bone.
const float kFootOnFloor = 0.25f;
// The square of 50, compared with a squared length to save the root.
const float kFootstepRangeSq = 2500.0f;
const float kDefaultShake = 0.1f;
const float kDefaultShakeTime = 1.0f;
// An upper bound on bone indices that holds whatever the model's own bone count.
const int kMaxBoneIndex = 200;

enum {
    kSignalLeftFoot = 1,
    kSignalRightFoot = 7,
    kSignalLeftFootOnly = 31,
    kSignalRightFootOnly = 37,
    kSignalLocked = 250,
    kSignalSimulated = 251,
    kSignalFree = 252,
    kSignalCameraShake = 903,
};

// The ground types: 1 makes no sound, 0 (unknown) sounds as 2.
const int kSilentGround = 1;
const int kUnknownGround = 0;
const int kUnknownGroundSoundsAs = 2;

// Bone and tag positions come in the model's body space; they are turned by the owner's matrix
// first and then moved to its position.
CVector bodyToWorld(const CActorBase* owner, const CVector& body)
{
    return owner->getPos() + owner->getDirMat().xformB2I(body);
}

} // namespace

// Works for any CActorBase, not just characters. The place is chosen by falling back: for a sound
// a valid bone, then a named tag, then the owner itself. The return value tells the caller which
// was used, or that nothing was played.
EAnimationEventPlay playAnimationSoundOrEffectEvent(const SAnimationEvent* event, CDeformableModelInstance& model,
                                                   CActorBase* owner)
{
    if (!event || !event->data)
        return eEventPlayedNothing;
    if (event->kind == SAnimationEvent::eSound) {
        const SAnimationSoundEventData* sound = (const SAnimationSoundEventData*)event->data;
        if (!sound->sound)
            return eEventPlayedNothing;
        // Written as a negated less-than so that a probability that is not a number plays nothing.
        if (!(randomUnit() < sound->probability))
            return eEventPlayedNothing;
        if (sound->bone >= 0 && sound->bone < model.getBoneCount()) {
            sound->sound.start(bodyToWorld(owner, model.getBoneOrgInBodySpace(sound->bone)), owner, nullptr, 0, 0.0f,
                               false);
            return eEventSoundAtBone;
        }
        if (sound->tagName[0]) {
            // The name field has a fixed size and may be filled to its last character with no
            // terminator. The copy is one longer and always ends in a zero.
            char tag[sizeof sound->tagName + 1];
            memcpy(tag, sound->tagName, sizeof sound->tagName);
            tag[sizeof sound->tagName] = 0;
            CXForm tagToBody;
            if (model.getTagToBodyMatrix(tag, &tagToBody, nullptr, 0)) {
                sound->sound.start(bodyToWorld(owner, tagToBody.extractTrans()), owner, nullptr, 0, 0.0f, false);
                return eEventSoundAtTag;
            }
            // The event names a tag this model does not have: the sound still plays, from the
            // centre of the owner's bounds.
            sound->sound.start(owner->getWorldBoundsCentre(), owner, nullptr, 0, 0.0f, false);
            return eEventSoundAtBox;
        }
        sound->sound.start(owner, nullptr, 0, false, 0.0f, false);
        return eEventSoundOnOwner;
    }
    if (event->kind == SAnimationEvent::eEffect) {
        const SAnimationEffectEventData* effect = (const SAnimationEffectEventData*)event->data;
        // The chance is drawn before the bone and tag are checked, so a faulty event prints its
        // message only on the occasions when it would have played.
        if (!(randomUnit() < effect->probability))
            return eEventPlayedNothing;
        char name[sizeof effect->name + 1];
        memcpy(name, effect->name, sizeof effect->name);
        name[sizeof effect->name] = 0;
        // Settled before startEffect(), so that no effect is started with nothing to attach it to.
        const bool atBone = effect->bone >= 0 && effect->bone < model.getBoneCount();
        if (!atBone && !effect->tagName[0]) {
            debugPrintf("Invalid Effect signal\n");
            return eEventInvalidEffect;
        }
        const int handle = gFx->startEffect(name, 0, true);
        if (atBone) {
            gDeformableModelFx->attachEffectToDeformableModelBone(handle, &model, &owner->getPos(),
                                                                  &owner->getDirMat(), effect->bone);
            return eEventEffectAtBone;
        }
        char tag[sizeof effect->tagName + 1];
        memcpy(tag, effect->tagName, sizeof effect->tagName);
        tag[sizeof effect->tagName] = 0;
        gDeformableModelFx->attachEffectToDeformableModelTag(handle, &model, &owner->getPos(), &owner->getDirMat(),
                                                             tag);
        return eEventEffectAtTag;
    }
    return eEventPlayedNothing;
}

// Signals change the character's own state; the other kinds go to the shared player, whose result
// is not needed here.
void CCharacter::animationEventHandler(const SAnimationEvent* event)
{
    if (!event)
        return;
    if (event->kind == SAnimationEvent::eSignal)
        processAnimationSignal(event);
    else
        playAnimationSoundOrEffectEvent(event, modelInstance, this);
}

void CCharacter::processAnimationSignal(const SAnimationEvent* event)
{
    if (!event || event->kind != SAnimationEvent::eSignal)
        return;
    switch ((int)event->value) {
    case kSignalLeftFoot:
    case kSignalRightFoot:
        handleFootSteps((int)event->value, getLeftFootBone(), getLeftToeBone(), getRightFootBone(),
                        getRightToeBone());
        break;
    case kSignalLocked:
        // The mode matters to collisionDetection(): with a body, locked is the one mode in which
        // the character is swept by its own capsule or cylinder. In the others its displacement is
        // handed to updateBodyForDisp().
        setPhysicsMode(ePhysicsModeLocked);
        break;
    case kSignalSimulated:
        setPhysicsMode(ePhysicsModeSimulated);
        break;
    case kSignalFree:
        setPhysicsMode(ePhysicsModeFree);
        break;
    case kSignalCameraShake: {
        // The defaults are set before the lookups, for events that do not carry these values.
        float strength = kDefaultShake;
        float duration = kDefaultShakeTime;
        event->userData.getFloat("strength", &strength);
        event->userData.getFloat("duration", &duration);
        // Strength is held between 0 and 1, so 2.5 shakes as 1. The duration is passed on
        // unclamped.
        strength = limit(0.0f, strength, 1.0f);
        for (int view = 0; view < gGameViews->count(); view++)
            gGameViews->shake(view, strength, duration, 0.0f, duration);
        break;
    }
    default:
        break;
    }
}

// The signal picks the foot; the toe bones are accepted but not used. Returns true only when
// playFootstep() got as far as starting a sound.
bool CCharacter::handleFootSteps(int signal, int leftFootBone, int, int rightFootBone, int)
{
    int bone;
    if (signal == kSignalLeftFoot || signal == kSignalLeftFootOnly)
        bone = leftFootBone;
    else if (signal == kSignalRightFoot || signal == kSignalRightFootOnly)
        bone = rightFootBone;
    else
        return false;
    // Too far from the floor, there is no step: 0.2 above it sounds, 0.3 does not. The negated
    // test also rejects a height that is not a number.
    if (!(fabsf(pos.y - getFloorHeight()) < kFootOnFloor))
        return false;
    return playFootstep(signal, bone);
}

// An index outside the skeleton gives the character's own position.
CVector CCharacter::boneWorldPosition(int bone)
{
    if (bone < 0 || bone >= modelInstance.getBoneCount())
        return pos;
    return pos + dirMat.xformB2I(modelInstance.getBoneOrgInBodySpace(bone));
}

bool CCharacter::playFootstep(int, int bone)
{
    // A bone past the skeleton's would be read beyond the pose: the
    // message, and the root instead.
    if (bone < 0 || bone >= kMaxBoneIndex || bone >= modelInstance.getBoneCount()) {
        debugPrintf("CCharacter::playFootstep - Bad bone index %d\n", bone);
        bone = 0;
    }
    const CVector at = boneWorldPosition(bone);
    // A bone this far from the character gives no sound. An offset of (30, 0, 40) is exactly 2500
    // and still passes; anything beyond is dropped.
    if ((at - pos).lengthSq() > kFootstepRangeSq)
        return false;
    int ground = getGroundTypeForFootstepSfx();
    // Silence is tested before the unknown type is replaced, so unknown ground is always heard.
    if (ground == kSilentGround)
        return false;
    if (ground == kUnknownGround)
        ground = kUnknownGroundSoundsAs;
    startFootstepSound(ground, at);
    return true;
}

void CCharacter::startFootstepSound(int groundType, const CVector& at)
{
    // Guards the index into footstepCues, as the ground type comes from elsewhere and may lie
    // outside the table.
    if (groundType >= 0 && groundType < kGroundTypeCount)
        footstepCues[groundType].start(at, this, nullptr, 0, 0.0f, false);
}

void CCharacter::endCinematControl()
{
    // A character the cinematic left dead falls limp from where it ended.
    if (getDeadState() != 0 && isEnabled() && softBody) {
        CVector impulse(0.0f, 0.0f, 0.0f), hitPoint(0.0f, 0.0f, 0.0f);
        softBody->startSBS(ActorAsOwner(this), &modelInstance, &pos, &dirMat, &impulse, &hitPoint, 0);
    }
    CActorBase::endCinematControl();
}

// The box and the cloth are updated after the base class has done its part, and whether or not the
// cinematic was applied. Without a game base the cloth is given a time step of zero.
void CCharacter::onCinematApplied(bool applied)
{
    CActorBase::onCinematApplied(applied);
    setBoundingBoxFromCapsule();
    processClothSim(gGameBase ? gGameBase->frameSeconds : 0.0f);
}
