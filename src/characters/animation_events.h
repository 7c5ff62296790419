// The sound and effect events of a skinned model's animations, played for
// the actor that owns the model: the character and the cinematic skeleton
// model share this.
#pragma once

class CActorBase;
class CDeformableModelInstance;
struct SAnimationEvent;

// What an event did.
enum EAnimationEventPlay {
    eEventPlayedNothing = 0,   // another kind, no data, an invalid sound or the draw missed
    eEventSoundAtBone,
    eEventSoundAtTag,
    eEventSoundAtBox,          // the tag was not found: the owner's box centre
    eEventSoundOnOwner,        // neither bone nor tag
    eEventEffectAtBone,
    eEventEffectAtTag,
    eEventInvalidEffect,       // neither bone nor tag: "Invalid Effect signal\n"
};

// Plays a sound (kind 1) or effect (kind 2) event of the owner's model
// when one draw of the shared generator falls below its probability. A bone
// outside the model's bones is taken as none.
EAnimationEventPlay playAnimationSoundOrEffectEvent(const SAnimationEvent* event, CDeformableModelInstance& model,
                                                   CActorBase* owner);
