// A skeleton's named animation: its animation file (bound through the
// animation file cache), its playback defaults, its timed events (signals,
// sounds and effects), where the skeleton's named ranges lie in its frames
// and, for a composite animation, the blend node that mixes other
// animations of the same skeleton. Evaluating it writes a pose: the bound
// file's tracks are merged against the skeleton's hash-sorted bone lists in
// one pass, reversed and mirrored as the flags and the query ask.
#pragma once

#include "animation/pose.h"
#include "console/types.h"
#include "core/text/userdata.h"
#include "core/text/woxstring.h"
#include "sound/st_sound_handles.h"

class CAnimationVarContext;
class CBlendNode;
class CInStream;
class CStrList;
class CSkeleton;
class CSkeletalAnimationFile;
class CStrList;

struct SAnimationSoundEventData {
    char name[64];          // the cue
    f32 probability;        // the owner plays it when a uniform draw in [0, 1) is below
    s32 bone;               // -1: not tied to a bone
    char tagName[24];       // empty: no tag
    s32 value;              // kept from the file
    HSound sound;           // prepared by the caching calls
};

// As stored in the file (68 bytes).
struct SAnimationEffectEventData {
    char name[32];
    f32 probability;
    s32 bone;               // -1 none
    char tagName[28];
};

struct SAnimationEvent {
    enum EKind { eSignal = 0, eSound = 1, eEffect = 2 };

    s16 frame = -1;          // fired when the playing frame passes it
    s16 kind = -1;           // EKind
    CUserDataList userData;  // named values from the file
    // eSound: the SAnimationSoundEventData, eEffect: the
    // SAnimationEffectEventData (null when the file's index was outside its
    // list); any other kind: the file's integer (the signal number).
    union {
        const void* data = nullptr;
        intptr_t value;
    };
};

struct SAnimationRange {
    s32 rangeIndex = -1;     // into the skeleton's range names
    f32 start = -1.0f;
    f32 end = 1.0f;
    CUserDataList userData;
};

class CSkeletalAnimation {
public:
    enum EFlags {
        eFlagMirrored = 1,     // stored mirrored: a mirrored request mirrors it back
        eFlagReversed = 2,
        eFlagNoPreload = 4,    // bind the file only if the cache holds it already
        eFlagEaseTween = 0x10,
        eFlagFreezeFrame = 0x20,
    };
    enum EFollowOn { eHoldLastFrame = -2, eLoop = -3 };

    CSkeletalAnimation() {}
    ~CSkeletalAnimation();
    // The defaults, the strings emptied; nothing is freed.
    void reset();
    // Frees the events, ranges, integers and blend node, lets go of the
    // animation file and resets the record.
    void freeMemory();

    // Reads one animation record of a skeleton file and binds its file
    // (loading it unless flag 4 asks only for a cached one); a file that
    // cannot be cached is a warning, given once for the names in warned
    // (which collects them; may be null). False with the reason when the
    // record is cut short or a list is longer than any file holds.
    bool loadStreamBinary(CInStream& in, const CSkeleton* skeleton, String& error, CStrList* warned);
    // Loads or finds the file through the cache and binds it; false with the
    // cache's error.
    bool cacheAnimationFile(const CSkeleton* skeleton, String& error);
    // Binds the file (one reference) and takes its frame count; null is fatal.
    void setAnimationDataPtr(const CSkeleton* skeleton, CSkeletalAnimationFile* file);
    // Caches the sound events' cues and the effect events' effects; an
    // effect that cannot be cached is a warning. Always true.
    bool cacheSoundsAndEffects(String& error, CStrList& warnings) const;

    // Writes the pose at the query's frame into the query's bones.
    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const;
    // The root motion from one frame to another: 1 the position is valid, 2
    // the rotation.
    int sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation, bool mirror,
                            const CAnimationVarContext& variables, const CSkeleton* skeleton) const;
    // (frame count - 1) / frames per second; 0 for a still animation.
    float getLengthInSeconds() const;

    CSkeletalAnimationFile* animationFile = nullptr;
    u32 flags = 0;
    s32 frameCount = 0;
    s32 boneCount = 0;
    DynamicString name;
    DynamicString fileName;
    f32 framesPerSecond = 30.0f;
    f32 defaultTweenTime = 0.2f;
    f32 outTweenTime = 0.0f;
    f32 followOnStartFrame = 0.0f;
    s32 followOnAnimation = eHoldLastFrame;
    s32 followOnMirrorMode = 0;   // 0 keep, 1 toggle, 2 on, 3 off
    CUserDataList userData;
    s32 eventCount = 0;
    SAnimationEvent* events = nullptr;
    s32 soundEventCount = 0;
    SAnimationSoundEventData* soundEvents = nullptr;
    s32 effectEventCount = 0;
    SAnimationEffectEventData* effectEvents = nullptr;
    s32 integerCount = 0;
    s32* integers = nullptr;
    s32 rangeCount = 0;
    SAnimationRange* ranges = nullptr;
    CBlendNode* blendNode = nullptr;

private:
    CSkeletalAnimation(const CSkeletalAnimation&) = delete;
    CSkeletalAnimation& operator=(const CSkeletalAnimation&) = delete;
};
