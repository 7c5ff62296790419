// Head and eye look-at and blinking. Two channels of kind head look and eye
// look pose the instance's pose turned towards a target point, which lives
// in three animation variables of each channel; two difference channels play
// head and eye animations on top (the blinks among them). CLookatController
// adds these channels to an instance, switches the look-at on and off with an
// eased tween, feeds the targets every frame and times the blinks.
//
// Seam: the channels belong to the instance. The controller reaches them
// only through ILookatChannels (CInstanceLookatChannels over a real
// instance); the posing of a head or eye look channel calls applyHeadLookAt
// or applyEyeLookAt with the channel's variables and the rig that init
// bound to the instance.
#pragma once

#include "animation/blend_channel.h"
#include "console/types.h"
#include "core/math/quat.h"
#include "core/math/vector.h"

class CAnimationVarContext;
class CBoneSet;
class CDeformableModelInstance;
class CSkeleton;
class CXForm;
struct SAnimationVarDef;
struct SPoseBone;

// What an instance knows of its look-at once a controller set it up.
struct SLookatRig {
    // The eye limits, as pitch and yaw of an eye relative to the head
    // (quat2euler_L2P's first and second angles) and the "eye_moves" frames
    // where they occur. All 0 until set up, and 0 where "eye_moves" does not
    // move the eyes that way.
    enum {
        eMinYaw, eMinYawFrame, eMaxYaw, eMaxYawFrame,
        eMinPitch, eMinPitchFrame, eMaxPitch, eMaxPitchFrame,
        eLimitCount
    };

    const SAnimationVarDef* headLookVars[3] = {};   // "lookAtPosX", "lookAtPosY", "lookAtPosZ"
    const SAnimationVarDef* eyeLookVars[3] = {};    // "eyeLookAtPosX", ...Y, ...Z
    s32 headLookChannel = -1;
    s32 eyeLookChannel = -1;
    f32 eyeLimits[eLimitCount] = {};
};

// The channel operations the look-at needs of an instance.
class ILookatChannels {
public:
    // The channel kinds the look-at adds.
    enum {
        eChannelType_Difference = ::eChannelType_Difference,
        eChannelType_HeadLook = ::eChannelType_HeadLook,
        eChannelType_EyeLook = ::eChannelType_EyeLook,
    };

    virtual ~ILookatChannels() {}
    // Adds a channel (priority, bone and its subtree, name, kind); its slot,
    // or -1 when no slot is left or a second head or eye look is refused.
    virtual int addChannel(float priority, int bone, const char* name, int type) = 0;
    // The slot of the channel in use of that name, ignoring case; -1 none.
    virtual int findChannel(const char* name) const = 0;
    // Switches a look channel: captures its pose when it is tweening, the
    // current state (variables too) becomes the previous one, then tween 1.0
    // at tweenRate per second, eased (flag 0x10), animation = state (1 on,
    // 0 off) and the weight.
    virtual void switchLookChannel(int channel, int state, float tweenRate, float weight) = 0;
    // Narrows the bones the channel drives.
    virtual void setChannelBones(int channel, const CBoneSet& bones) = 0;
    // Starts the animation on the channel at frame 0 without a tween.
    virtual void startAnimation(int channel, int animation) = 0;
    // The variables the channel's posing reads.
    virtual CAnimationVarContext* getChannelVariables(int channel) = 0;
    // Where the posing of the look channels finds the rig, once it is set up
    // (the instance may keep a copy).
    virtual void bindLookatRig(const SLookatRig* rig) = 0;
};

// The look-at's channel operations on an instance's own channels.
class CInstanceLookatChannels : public ILookatChannels {
public:
    CDeformableModelInstance* instance = nullptr;   // not owned

    int addChannel(float priority, int bone, const char* name, int type) override;
    int findChannel(const char* name) const override;
    void switchLookChannel(int channel, int state, float tweenRate, float weight) override;
    void setChannelBones(int channel, const CBoneSet& bones) override;
    void startAnimation(int channel, int animation) override;
    CAnimationVarContext* getChannelVariables(int channel) override;
    // Copies the rig into the instance's look-at fields, where the posing
    // of its look channels reads it.
    void bindLookatRig(const SLookatRig* rig) override;
};

class CLookatController {
public:
    enum {
        eHeadLookSetUp = 1,
        eEyeLookSetUp = 2,
    };

    CLookatController() {}

    // Adds the channels and variables the skeleton supports: head look and
    // head animation for a head with a neck, eye look and eye animation when
    // both eyes and the four eyelids exist, and the eye limits from
    // "eye_moves". A full variable list is fatal. Also makes the instance's
    // look channels pose with applyHeadLookAt and applyEyeLookAt.
    void init(CDeformableModelInstance& instance);
    // The same through other channel operations than the instance's own.
    void init(CDeformableModelInstance& instance, ILookatChannels& channels);
    // Every frame before the instance is posed: timers, a due blink, targets.
    void process(float dt);
    // Fades the look-at to the state (1 on, 0 off) over tweenTime seconds;
    // switching off blinks with "blink", on with "blink2".
    void pushAnimationState(int state, float tweenTime, float weight);
    // The point is not used: the targets come from updateLookat.
    void activateNewLookat(const CVector& point, float tweenTime, float weight);
    void deactivateLookat(float tweenTime);
    // Both targets (model space) move at once.
    void updateLookat(const CVector& point);
    // Writes this frame's head and eye targets into the look channels.
    void applyToModelInstance();
    // Starts "blink" (first) or "blink2" on "EyeAnimation" and draws the
    // time to the next blink.
    void blink(bool first);

    u32 getFlags() const { return flags; }
    const SLookatRig& getRig() const { return rig; }
    float getBlinkTimer() const { return blinkTimer; }
    float getBlinkFactor() const { return blinkFactor; }
    int getGazeChoice() const { return gazeChoice; }
    float getLookTime() const { return lookTime; }

private:
    // The channels, variables and eye limits the skeleton supports.
    void setUpChannels(CSkeleton* skeleton, int head, int neck);
    // The target into the three variables of the channel.
    void setTarget(int channel, const SAnimationVarDef* const* defs, const CVector& p);

    u32 flags = 0;
    f32 blinkTimer = 10.0f;    // seconds until the next blink
    f32 blinkFactor = 1.0f;    // scales the time between blinks; 1.0 to 2.0
    CVector eyeTarget{ 0.0f, 0.0f, 0.0f };
    f32 gazeTimer = 0.0f;      // seconds until the eyes pick a new offset
    s32 gazeChoice = 0;        // 0 to 4
    CVector headTarget{ 0.0f, 0.0f, 0.0f };
    f32 lookTime = 0.0f;       // seconds since the look-at was activated
    CDeformableModelInstance* instance = nullptr;   // not owned
    ILookatChannels* channels = nullptr;            // the instance's
    CInstanceLookatChannels ownChannels;            // what init(instance) uses
    SLookatRig rig;
};

// The look cone: v in a frame facing +z, its forward part raised to at least
// 0.1 and its sideways part shortened to tan(halfAngle) × forward. The
// transform is not used.
CVector constrainLookVector(float halfAngle, CVector v, CXForm* unused);
// w negated: the inverse rotation with the opposite sign.
CQuat conjugate(const CQuat& q);

// Turns the neck (half way) and the head of the pose towards the head target
// of the variables. Nothing without a head, a neck and the neck's parent.
void applyHeadLookAt(const CDeformableModelInstance& instance, const SLookatRig& rig, SPoseBone* pose,
                     const CAnimationVarContext* variables);
// Turns the eyes of the pose towards the eye target within the eye limits
// and moves the lids with them. Nothing without a head with a parent and
// both eyes.
void applyEyeLookAt(const CDeformableModelInstance& instance, const SLookatRig& rig, SPoseBone* pose,
                    const CAnimationVarContext* variables);
