// The animation channels of a model instance: a channel plays one of the
// skeleton's animations on a set of bones, with its own frame, speed,
// weight and animation variables, and tweens from what it played before to
// what it plays now. A tween either poses the previous animation live or,
// when the channel was itself mid-tween at the switch, starts from a pose
// captured into one of the ten slots of the process-wide tween-pose pool.
//
// Animation index 0 means "nothing": a channel is advanced and posed only
// while its animation is above 0 or its tween still runs.
#pragma once

#include "animation/anim_vars.h"
#include "animation/pose.h"
#include "console/types.h"
#include "core/containers/woxarray.h"

// How a channel's pose meets the instance's pose.
enum EChannelType : s32 {
    eChannelType_Animation = 0,    // blended in by the channel's weight
    eChannelType_Difference = 1,   // added on: the animation relative to a reference frame
    eChannelType_HeadLook = 2,     // neck and head turned towards a point; the frame never moves
    eChannelType_EyeLook = 3,      // eyes and lids turned towards a point; the frame never moves
};

// Whether a tween starts from a captured pose.
enum EPrevTweenPoseFlag : s32 {
    ePrevTweenPoseFlag_IfTweening = 0,   // only when the channel is mid-tween itself
    ePrevTweenPoseFlag_Force = 1,
    ePrevTweenPoseFlag_Never = 2,
};

// A request to start an animation on a channel.
struct CAnimInfo {
    enum {
        kEndOwn = -1,    // the animation's own follow-on setting
        kEndHold = -2,   // hold the last frame
        kEndLoop = -3,
    };

    s32 animation = -1;
    f32 startFrame = 0.0f;
    f32 tweenTime = -1.0f;   // negative: the animation's default; 0: switch at once
    f32 spare = -1.0f;       // carried along, read by nothing
    f32 weight = 1.0f;
    s32 channel = 0;
    f32 speed = 1.0f;
    s32 endAction = kEndOwn;   // or an animation index that follows
    u32 clearedFlags = 0;      // removed from the animation's flags for this play
    s32 referenceAnimation = -1;   // difference channels: -1 the animation itself
    f32 referenceFrame = 0.0f;
    s32 mirrorMode = 0;        // 0 keep the previous mirroring, 1 toggle it, 2 mirrored, 3 not
    EPrevTweenPoseFlag prevPoseFlag = ePrevTweenPoseFlag_IfTweening;
};

// Room for one full pose: a slot of the tween-pose pool.
struct SBones {
    SPoseBone bones[200];
};

// The pool of captured tween poses, shared by every instance (main thread
// only, no lock).
enum { kTweenPoseSlots = 10 };
extern StaticHeap<SBones, kTweenPoseSlots> myTweenPoseHeap;
extern Heap<SBones>* gTweenPoseHeap;
// 1 while a tween pose is being captured: the look-at channels then give
// the instance's pose as it is.
extern s32 generatingPrevTweenPose;

class CBlendChannel {
public:
    enum {
        kNameSize = 64,
        kFlagEaseTween = 0x10,
        kFlagFreezeFrame = 0x20,
    };

    CBlendChannel();
    ~CBlendChannel();
    // Animation 0 and no tween running: neither advanced nor posed.
    bool isActive() const { return animation > 0 || tween > 0.0f; }

    // The played state (animation 0 at frame 0, the request defaults) and
    // the tween to their constructed values.
    void resetPlay();
    // The previous state to its defaults (no captured pose released).
    void resetPrevious();
    // The tween and the previous state to their defaults, a held pool slot
    // given back.
    void endTween();
    // Gives a held pool slot back.
    void releaseTweenPose();

    char name[kNameSize];
    f32 priority = 0.0f;
    s32 nextEvent = 0;
    s32 animation = 0;
    f32 frame = 0.0f;
    bool mirrored = false;
    s32 referenceAnimation = -1;
    f32 referenceFrame = 0.0f;
    f32 weight = 1.0f;
    u32 flags = 0;
    f32 speed = 1.0f;
    s32 endAction = -1;
    f32 tween = 0.0f;       // 1.0 at a tween's start, counted down to 0
    f32 tweenRate = 0.0f;   // fraction per second
    f32 prevFrame = -1.0f;
    s32 prevAnimation = -1;
    bool prevMirrored = false;
    s32 prevReferenceAnimation = -1;
    f32 prevReferenceFrame = 0.0f;
    f32 prevWeight = 1.0f;
    u32 prevFlags = 0;
    f32 prevSpeed = 1.0f;
    s32 prevEndAction = -1;
    SBones* tweenPose = nullptr;   // a pool slot, held while the tween runs
    EChannelType type = eChannelType_Animation;
    CBoneSet bones;
    CAnimationVarContext variables;
    CAnimationVarContext prevVariables;

private:
    CBlendChannel(const CBlendChannel&) = delete;
    CBlendChannel& operator=(const CBlendChannel&) = delete;
};

// The eased tween fraction: sin²(π/2 t) when the flags ask for easing, then
// snapped to 0 at or below 0.001 and to 1 above 0.999.
float tweenInterpFunctionOverride(const float& t, const int& flags);
