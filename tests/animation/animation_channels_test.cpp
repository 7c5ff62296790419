// Animation channels of a model instance: adding channels, starting
// animations with tweens and captured poses, advancing time with events,
// end actions and root motion, posing from the channels, and tag transforms.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/animation_file.h"
#include "animation/blend_channel.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/math/quat.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "support/math_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// The values are indices into the bones that SetUp lists, so both orders have to match. The head
// and the arm are both children of the spine.
enum { kRoot, kSpine, kHead, kArm };

// The animations of the fixture's skeleton.
enum {
    kBind,        // file-less, one frame
    kLoop,        // 31 frames, loops; the root walks one unit along z a frame
    kEvented,     // 31 frames, loops; signals at frames 0, 10 and 30
    kPose,        // 30 frames, holds; spine turned 90 degrees about y; tags
    kNext,        // 11 frames, holds; spine turned 30 degrees; tags
    kHandsOver,   // 11 frames; follows on with kNext from its frame 2
    kFive,        // 30 frames
    kBadFollow,   // 11 frames; its follow-on names no animation
    kSeven,       // 30 frames
    kFrozen,      // 31 frames, flag 0x20; a signal at frame 12
    kDefaultTween,   // 30 frames, default tween 0.2 s
    kSilent,      // a tween node without a variable: writes nothing
    kAnimations
};

// A single key at frame 0 holds the spine at one angle for the whole animation, so the measured
// yaw tells which animation was posed and at what weight, whatever its frame.
std::string spineFile(int frames, float degrees, const std::vector<SAnimationFileSource::STag>& tags = {})
{
    SAnimationFileSource f;
    f.frameCount = frames;
    f.tracks = { { "spine", { eKeyAngleY, { { 0, { degrees * kDegree } } } } } };
    f.tags = tags;
    return animationFileBytes(f);
}

// Two keys make the root's z equal to the frame number, so root motion in units reads directly as
// frames played. With one frame both keys would fall on frame 0, so frames must be at least 2.
std::string rootWalkFile(int frames)
{
    SAnimationFileSource f;
    f.frameCount = frames;
    f.rootPosition = { { 0, { 0, 0, 0 } }, { frames - 1, { 0, 0, (float)(frames - 1) } } };
    return animationFileBytes(f);
}

// A tag free in body space at (0, 0, z).
SAnimationFileSource::STag freeTag(const char* name, float z)
{
    SAnimationFileSource::STag t;
    t.name = name;
    t.position = { { 0, { 0, 0, z } } };
    return t;
}

// A followOn of -2 holds the last frame, -3 loops, and a value from 0 up is the index of the
// animation to start next.
SSkeletonSource::SAnimation animation(const char* name, int frames, int followOn)
{
    SSkeletonSource::SAnimation a = fileLessAnimation(name, frames);
    a.followOn = followOn;
    return a;
}

// Records the events it is handed with the channel's frame at the time.
class CRecordingPoser : public IDeformableModelPoser {
public:
    // Passes the event on to the base class after recording it, so the default handling still
    // takes place.
    void animationEventHandler(const SAnimationEvent* event) override
    {
        frames.push_back(event->frame);
        IDeformableModelPoser::animationEventHandler(event);
    }
    std::vector<int> frames;
};

class AnimationChannels : public testing::Test {
protected:
    // Builds from the bottom up: skeleton, animation files, model, then the instance. Binding the
    // instance poses it from its channels, so the skeleton and the bone origins have to be in
    // place before that last step.
    void SetUp() override
    {
        // The scratch memory is global and outlasts a single test, so only the first fixture to
        // run sets it up.
        if (!gScratchMemory)
            initScratchMemory();
        SSkeletonSource source;
        // Each pair is a bone's name and the index of its parent, -1 for none.
        source.bones = { { "root", -1 }, { "spine", 0 }, { "head", 1 }, { "arm", 1 } };
        source.rangeNames = { "reach" };
        source.animations.resize(kAnimations);
        source.animations[kBind] = animation("bind", 1, -2);
        source.animations[kLoop] = animation("loop", 31, -3);
        source.animations[kEvented] = animation("evented", 31, -3);
        // Each signal is a frame followed by the value its event carries; the value is 100 plus
        // the frame, so the two can't be mistaken for each other.
        source.animations[kEvented].signals = { { 0, 100 }, { 10, 110 }, { 30, 130 } };
        source.animations[kPose] = animation("pose", 30, -2);
        // The range refers to rangeNames by index, here 0 for reach, and runs from frame 5 to
        // frame 10.
        source.animations[kPose].ranges = { { 0, 5.0f, 10.0f } };
        source.animations[kNext] = animation("next", 11, -2);
        source.animations[kHandsOver] = animation("handsOver", 11, kNext);
        // The start frame of 2 and the out tween of 0 make the hand-over exact: kNext begins at
        // frame 2 with nothing blended in.
        source.animations[kHandsOver].followOnStart = 2.0f;
        source.animations[kHandsOver].outTween = 0.0f;
        source.animations[kFive] = animation("five", 30, -2);
        // Index 99 lies beyond kAnimations, so the skeleton loads with a follow-on that can't be
        // resolved when the animation ends.
        source.animations[kBadFollow] = animation("badFollow", 11, 99);
        source.animations[kSeven] = animation("seven", 30, -2);
        source.animations[kFrozen] = animation("frozen", 31, -3);
        source.animations[kFrozen].flags = CBlendChannel::kFlagFreezeFrame;
        source.animations[kFrozen].signals = { { 12, 1 } };
        source.animations[kDefaultTween] = animation("defaultTween", 30, -2);
        source.animations[kDefaultTween].tween = 0.2f;
        source.animations[kSilent] = animation("silent", 1, -2);
        source.animations[kSilent].blended = true;
        source.animations[kSilent].blend.kind = 1;
        source.animations[kSilent].blend.animations[0] = kNext;
        source.animations[kSilent].blend.animations[1] = kPose;
        source.animations[kSilent].blend.variable = -1;
        // Runs after all the entries are filled in, so it has the last word on the default tweens:
        // 0.2 s for defaultTween and 0 for the others. A test that wants a tween elsewhere has to
        // ask for its time.
        for (auto& a : source.animations)
            a.tween = a.name == "defaultTween" ? 0.2f : 0.0f;
        // The file-less bind pose has no file to cache: a warning.
        captureReport([&] { loadSkeletonSource(skeleton, source, "figure.skb"); });
        // The grip tag exists in both pose and next, at z 2 and 4, while onlyPrev and onlyCur
        // exist in one each. The tag tests tween between these two animations and need all three
        // situations.
        const auto grip = [](float z) { return freeTag("grip", z); };
        bindFile(kLoop, rootWalkFile(31));
        bindFile(kEvented, spineFile(31, 0));
        bindFile(kPose, spineFile(30, 90, { grip(2.0f), freeTag("onlyPrev", 6.0f) }));
        bindFile(kNext, spineFile(11, 30, { grip(4.0f), freeTag("onlyCur", 8.0f) }));
        // The angle is ten times the index, so each of these files turns the spine differently,
        // such as 60 degrees for kFive and 80 for kSeven. The frame count comes from the skeleton
        // so that file and animation agree.
        for (int a : { kHandsOver, kFive, kBadFollow, kSeven, kFrozen, kDefaultTween })
            bindFile(a, spineFile(skeleton.animation(a)->frameCount, 10.0f * a));
        nameTestModel(model, "figure.dfm", nullptr);
        // The origins are relative to the parent bone: the head ends up at y 2 in body space, 1
        // from the spine and 1 of its own. A result of 3 or 4 would mean that an origin was added
        // twice.
        model.boneOrigins[kSpine] = CVector(0, 1, 0);
        model.boneOrigins[kHead] = CVector(0, 1, 0);
        model.boneOrigins[kArm] = CVector(1, 0, 0);
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        instance.setModelName("figure.dfm");
        instance.setModelPtr(&model);
    }
    // Lets go of the model and of the animations' data while the files still exist. The member
    // files is declared last and is therefore destroyed first, before the skeleton that was given
    // pointers to its contents.
    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        for (int i = 0; i < skeleton.getAnimationCount(); i++)
            skeleton.animation(i)->freeMemory();
    }
    // Sends the bytes through the real loader and keeps ownership in files, while the skeleton
    // gets a plain pointer. Moving the unique_ptr leaves the file at its address, so that pointer
    // stays good. A failed ASSERT leaves only this function, not SetUp.
    void bindFile(int a, const std::string& bytes)
    {
        auto file = std::make_unique<CSkeletalAnimationFile>();
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        ASSERT_TRUE(file->loadStreamBinary(in, error)) << (const char*)error;
        skeleton.animation(a)->setAnimationDataPtr(&skeleton, file.get());
        files.push_back(std::move(file));
    }
    // The pose array needs one entry for each bone of the skeleton, so the 4 has to grow with the
    // fixture's bones.
    CQuat spine() const
    {
        SPoseBone pose[4];
        instance.getPose(pose);
        return pose[kSpine].rotation;
    }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    std::vector<std::unique_ptr<CSkeletalAnimationFile>> files;
};

// The angle of a rotation about y, in degrees (-180 to 180; q and -q are
// the same turn).
float yawDegrees(const CQuat& q)
{
    // Doubling the result of atan2f gives up to 360 degrees either way, so it is folded back. For
    // a turn of 30 degrees stored as -q, atan2f gives -165, doubled -330, and adding 360 returns
    // 30. Only w and y are read, so the rotation must be about y alone.
    const float d = 2.0f * atan2f(q.y, q.w) / kDegree;
    return d > 180.0f ? d - 360.0f : d < -180.0f ? d + 360.0f : d;
}

// Counts the slots in use by walking the heap's list and subtracts them from the capacity. The
// pool is shared by all instances, so tests compare the count before and after a step.
int freePoolSlots()
{
    int used = 0;
    for (SBones* b = gTweenPoseHeap->getFirst(); b; b = gTweenPoseHeap->getNext(b))
        used++;
    return kTweenPoseSlots - used;
}

TEST_F(AnimationChannels, AFreshBindingHasOneIdleFullModelChannel)
{
    EXPECT_EQ(instance.getChannelCount(), 1);
    const CBlendChannel& c = instance.channel(0);
    EXPECT_STREQ(c.name, "Full Model");
    EXPECT_FALSE(c.isActive());
    EXPECT_EQ(c.type, eChannelType_Animation);
    EXPECT_TRUE(c.bones.isAllBones());
    EXPECT_EQ(c.variables.parent, &instance.getAnimationVariables());
    EXPECT_EQ(instance.getPoser(), gDefaultDeformableModelPoser);
}

TEST_F(AnimationChannels, ChannelsAreOrderedByPriorityAndLimited)
{
    // The return value is the slot, handed out in order of creation and unaffected by priority.
    // Only getChannelOrder reflects the priorities.
    EXPECT_EQ(instance.addChannel(70.0f, -1, "late", eChannelType_Animation), 1);
    EXPECT_EQ(instance.addChannel(50.0f, kHead, "middle", eChannelType_Animation), 2);
    EXPECT_EQ(instance.addChannel(50.0f, kArm, "middle2", eChannelType_Animation), 3);
    // Slot 1 was added first but has priority 70, so it moves behind slots 2 and 3 at 50. Those
    // two tie and keep the order in which they were added.
    const int order[] = { 0, 2, 3, 1 };
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(instance.getChannelOrder(i), order[i]) << "place " << i;
    EXPECT_FALSE(instance.channel(2).bones.isBoneInSet(kArm)) << "the head's subtree only";
    EXPECT_TRUE(instance.channel(2).bones.isBoneInSet(kHead));

    EXPECT_EQ(instance.addChannel(72.0f, 2, "HeadLook", eChannelType_HeadLook), 4);
    // Each look-at type may occur once in an instance. The refused request takes no slot, as the
    // next channel still gets index 5.
    EXPECT_EQ(instance.addChannel(72.0f, 2, "another", eChannelType_HeadLook), -1) << "a second head look-at";
    EXPECT_EQ(instance.addChannel(73.0f, 2, "EyeLook", eChannelType_EyeLook), 5);
    EXPECT_EQ(instance.addChannel(73.0f, 2, "eyes", eChannelType_EyeLook), -1);
    // Slots 0 to 5 are taken, so three more reach the limit of nine and the tenth request gets -1.
    for (int i = 6; i < 9; i++)
        EXPECT_EQ(instance.addChannel(1.0f, -1, "more", eChannelType_Animation), i);
    EXPECT_EQ(instance.addChannel(1.0f, -1, "tenth", eChannelType_Animation), -1);
    EXPECT_EQ(instance.getChannelCount(), 9);
}

TEST_F(AnimationChannels, StartsTweenAndCaptureOnlyMidTween)
{
    instance.setAnimation(kFive, 0.0f, 0.0f, 0);
    // The tween value starts at 1 and falls to 0 at a rate of 1 / time, so 0.5 s gives 2 per
    // second. Since kFive was playing alone, it can be posed live as the previous animation and no
    // captured pose is needed.
    instance.setAnimation(kSeven, 0.0f, 0.5f, 0);
    const CBlendChannel& c = instance.channel(0);
    EXPECT_EQ(c.animation, kSeven);
    EXPECT_EQ(c.prevAnimation, kFive);
    EXPECT_FLOAT_EQ(c.tween, 1.0f);
    EXPECT_FLOAT_EQ(c.tweenRate, 2.0f);
    EXPECT_EQ(c.tweenPose, nullptr) << "the channel was not tweening";

    const int free = freePoolSlots();
    // No time has passed, so the channel still stands at the start of the last tween. That counts
    // as mid-tween: what is on show is a mix of two animations, which one previous animation can't
    // express, so the pose is stored in a pool slot.
    instance.setAnimation(kFive, 0.0f, 0.3f, 0);
    EXPECT_NE(c.tweenPose, nullptr) << "a second tween mid-tween starts from the blended pose";
    EXPECT_EQ(freePoolSlots(), free - 1);
    instance.setAnimation(kSeven, 0.0f, 0.0f, 0);
    EXPECT_EQ(c.tweenPose, nullptr);
    EXPECT_EQ(freePoolSlots(), free) << "a switch without tween gives the slot back";
    EXPECT_EQ(c.prevAnimation, -1);

    // A negative tween time asks for the animation's own default, and 1 / 0.2 s gives the rate of
    // 5.
    instance.setAnimation(kDefaultTween, 0.0f, -1.0f, 0);
    EXPECT_FLOAT_EQ(c.tweenRate, 5.0f) << "the animation's default tween of 0.2 s";
}

TEST_F(AnimationChannels, StartFramesMirroringAndEndActionsResolve)
{
    const CBlendChannel& c = instance.channel(0);
    instance.setAnimation(kFive, 0.0f, 0.0f, 0);
    // The animation has 30 frames, so 40 is out of range. The request is reported and still
    // carried out, starting from frame 0. The report names both the animation asked for and the
    // one that was playing.
    const std::string report = captureReport([&] { instance.setAnimation(kSeven, 40.0f, 0.0f, 0); });
    EXPECT_NE(report.find("Bad frame number 40.000000, set for animation seven in model figure.dfm\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Current Animation 'five'\n"), std::string::npos) << report;
    EXPECT_EQ(c.frame, 0.0f);
    instance.setAnimation(kSeven, 29.0f, 0.0f, 0);
    EXPECT_EQ(c.frame, 29.0f) << "the last frame is a good start";

    CAnimInfo info;
    info.animation = kFive;
    info.tweenTime = 0.0f;
    // Mirror mode 1 flips the mirroring of the animation being tweened out of. The first request
    // has no tween and counts as flipping from unmirrored; the second leaves the mirrored kFive
    // and so flips back.
    info.mirrorMode = 1;
    instance.setAnimation(info);
    EXPECT_TRUE(c.mirrored) << "toggled from no tween";
    info.animation = kSeven;
    info.tweenTime = 0.5f;
    instance.setAnimation(info);
    EXPECT_TRUE(c.prevMirrored);
    EXPECT_FALSE(c.mirrored) << "toggled from the mirrored animation it tweens out of";

    EXPECT_EQ(c.endAction, -2) << "the animation's own follow-on";
    info.endAction = CAnimInfo::kEndLoop;
    // The skeleton sets the freeze flag on kFrozen itself, so seeing it absent afterwards proves
    // that the request's cleared flags are applied after the animation's own.
    info.clearedFlags = CBlendChannel::kFlagFreezeFrame;
    info.animation = kFrozen;
    instance.setAnimation(info);
    EXPECT_EQ(c.endAction, -3);
    EXPECT_EQ(c.flags & CBlendChannel::kFlagFreezeFrame, 0u) << "the request's cleared flags";

    // The events lie at frames 0, 10 and 30. Starting at 5 skips the one at 0, so index 1, the
    // event at frame 10, is next.
    instance.setAnimation(kEvented, 5.0f, 0.0f, 0);
    EXPECT_EQ(c.nextEvent, 1) << "the first event not before the start frame";
}

TEST_F(AnimationChannels, BadIndicesAreRefused)
{
    instance.setAnimation(kFive, 3.0f, 0.0f, 0);
    // The value kAnimations is the first index past the end, which an off-by-one check would let
    // through.
    for (int a : { -1, (int)kAnimations, 1000 }) {
        const std::string report = captureReport([&] { instance.setAnimation(a, 0.0f, 0.0f, 0); });
        EXPECT_NE(report.find("setAnimation refused for model figure.dfm"), std::string::npos) << report;
    }
    // Channel 9 is the first index past the limit of nine. The checks below show that neither kind
    // of refused request disturbed kFive at frame 3.
    for (int channel : { -1, 9, 100 })
        captureReport([&] { instance.setAnimation(kSeven, 0.0f, 0.0f, channel); });
    EXPECT_EQ(instance.getCurrentAnimation(0), kFive);
    EXPECT_EQ(instance.getCurrentFrame(0), 3.0f);
    EXPECT_EQ(instance.getCurrentAnimation(9), -1);
}

TEST_F(AnimationChannels, AFullPoolDeniesAForcedCapture)
{
    // The first start has no tween, so the channel is not mid-tween and the second start would not
    // capture a pose by itself. The Force flag makes it ask for a slot all the same.
    auto forcedTween = [](CDeformableModelInstance& i, int channel) {
        i.setAnimation(kFive, 0.0f, 0.0f, channel);
        CAnimInfo info;
        info.animation = kSeven;
        info.tweenTime = 0.5f;
        info.channel = channel;
        info.prevPoseFlag = ePrevTweenPoseFlag_Force;
        i.setAnimation(info);
    };
    const int free = freePoolSlots();
    // The pool is global, so a slot held over from an earlier test would spoil the counts below.
    ASSERT_EQ(free, kTweenPoseSlots) << "no other instance holds a slot";
    CDeformableModelInstance second;
    second.setModelName("second.dfm");
    second.setModelPtr(&model);
    for (int i = 1; i < 9; i++)
        instance.addChannel(1.0f, -1, "more", eChannelType_Animation);
    // Nine captures here and one in the second instance have to use up the pool, so the test
    // depends on kTweenPoseSlots being no more than ten.
    for (int i = 0; i < 9; i++)
        forcedTween(instance, i);
    forcedTween(second, 0);
    EXPECT_EQ(freePoolSlots(), 0);
    second.addChannel(1.0f, -1, "more", eChannelType_Animation);
    const std::string report = captureReport([&] { forcedTween(second, 1); });
    // The whole report is compared, so the denial must be the only message. The tween itself still
    // goes ahead without the captured pose.
    EXPECT_EQ(report, "ePrevTweenPoseFlag_Force request denied for 'second.dfm': gTweenPoseHeap is full\n");
    EXPECT_EQ(second.channel(1).tweenPose, nullptr);
    EXPECT_EQ(second.channel(1).prevAnimation, kFive) << "the tween runs from the animation posed live";
    second.setModelPtr(nullptr);
    instance.clearChannels(true);
    EXPECT_EQ(freePoolSlots(), kTweenPoseSlots - 1) << "cleared channels give their slots back";
}

TEST_F(AnimationChannels, ClearingAndRanges)
{
    instance.addChannel(1.0f, kHead, "head", eChannelType_Animation);
    instance.setAnimation(kFive, 0.0f, 0.0f, 0);
    // Frame 7 lies inside the reach range of 5 to 10, and only channel 1 plays the animation that
    // has it.
    instance.setAnimation(kPose, 7.0f, 0.0f, 1);
    // Channel -1 searches all the channels, whereas a channel index limits the question to that
    // one. The range can be given by name or by index.
    EXPECT_NE(instance.isInRange("reach", -1), nullptr);
    EXPECT_NE(instance.isInRange(0, 1), nullptr);
    EXPECT_EQ(instance.isInRange(0, 0), nullptr) << "channel 0 plays no such range";
    EXPECT_EQ(instance.isInRange("nowhere", -1), nullptr);
    // This form is given the animation and the frame instead of reading a channel: channel 1
    // stands at frame 7, inside the range, yet 10.5 is answered as outside. The first frame of the
    // range, 5, counts as inside.
    EXPECT_EQ(instance.isInRange(kPose, 10.5f, 0), nullptr);
    EXPECT_NE(instance.isInRange(kPose, 5.0f, 0), nullptr);
    instance.clearChannels(false);
    EXPECT_EQ(instance.getCurrentAnimation(0), kFive) << "slot 0 plays on";
    EXPECT_FALSE(instance.channel(1).isActive());
    EXPECT_EQ(instance.getChannelCount(), 2) << "cleared channels stay in use";
}

// The time dt is in seconds and animations play 30 frames a second, so the frames moved are dt *
// 30 * speed. An endAction of -1 leaves the choice to the animation, and -2 holds the last frame.
struct SAdvanceCase {
    const char* what;
    int animation;
    float startFrame;
    int endAction;
    float dt;
    float speed;
    float frame;                 // afterwards
    std::vector<int> events;     // the frames of the events fired, in order
};

TEST_F(AnimationChannels, AdvanceMovesFramesAndFiresEvents)
{
    // A loop of 31 frames spans 30 steps, with the wrap from frame 30 going straight to 0. From
    // 20, one second plays 10 frames to the end and 20 more from the start, ending at 20. From 28,
    // four frames reach 30, fire its event, wrap, fire the event at 0 and stop at 2.
    const SAdvanceCase cases[] = {
        { "wraps after a third of a second, ends at 20", kLoop, 20, -1, 1.0f, 1.0f, 20.0f, {} },
        { "stops at the event, fires, goes on", kEvented, 8, -1, 4.0f / 30, 1.0f, 12.0f, { 10 } },
        { "an event at the current frame fires at once", kEvented, 10, -1, 0.5f / 30, 1.0f, 10.5f, { 10 } },
        { "the last frame's event fires before the wrap", kEvented, 28, -1, 4.0f / 30, 1.0f, 2.0f, { 30, 0 } },
        { "holding at the end moves nothing", kPose, 29, -2, 1.0f, 1.0f, 29.0f, {} },
        { "speed 0 does nothing", kEvented, 10, -1, 1.0f, 0.0f, 10.0f, {} },
        { "dt 0 does nothing", kEvented, 10, -1, 0.0f, 1.0f, 10.0f, {} },
        { "double speed", kEvented, 1, -1, 2.0f / 30, 2.0f, 5.0f, {} },
        { "holds the last frame when told", kEvented, 25, -2, 1.0f, 1.0f, 30.0f, { 30 } },
    };
    for (const SAdvanceCase& c : cases) {
        // A new poser for each case starts with an empty list. It lives only for this pass of the
        // loop, so the instance has to be taken off it before the pass ends; setting null brings
        // back the default poser.
        CRecordingPoser poser;
        instance.setPoser(&poser);
        CAnimInfo info;
        info.animation = c.animation;
        info.startFrame = c.startFrame;
        info.tweenTime = 0.0f;
        info.endAction = c.endAction;
        info.speed = c.speed;
        // Starting without a tween replaces the animation of the case before, so the cases don't
        // depend on their order.
        instance.setAnimation(info);
        instance.advance(c.dt);
        EXPECT_NEAR(instance.getCurrentFrame(0), c.frame, 1e-3f) << c.what;
        EXPECT_EQ(poser.frames, c.events) << c.what;
        instance.setPoser(nullptr);
    }
    EXPECT_EQ(instance.getPoser(), gDefaultDeformableModelPoser);
}

TEST_F(AnimationChannels, TheDefaultPoserKeepsTheLastEvent)
{
    // This poser is global and outlives the fixture, so its event pointer is cleared before the
    // test and again after it. Otherwise a pointer left behind would reach later tests.
    theDefaultDeformableModelPoser.lastEvent = nullptr;
    instance.setAnimation(kEvented, 8.0f, 0.0f, 0);
    // Three frames from 8 lead to 11, which passes the event at 10 and no other.
    instance.advance(3.0f / 30);
    ASSERT_NE(theDefaultDeformableModelPoser.lastEvent, nullptr);
    EXPECT_EQ(theDefaultDeformableModelPoser.lastEvent->frame, 10);
    EXPECT_EQ(theDefaultDeformableModelPoser.lastEvent->value, 110);
    theDefaultDeformableModelPoser.lastEvent = nullptr;
}

TEST_F(AnimationChannels, AFrozenChannelKeepsItsFrameWhileItsTweenRuns)
{
    CRecordingPoser poser;
    instance.setPoser(&poser);
    instance.setAnimation(kFive, 0.0f, 0.0f, 0);
    instance.setAnimation(kFrozen, 12.0f, 1.0f, 0);
    // A tween of 1 s falls by the time passed, so 0.25 s leaves 0.75. The same time moves kFive,
    // which is not frozen, by 0.25 * 30 = 7.5 frames.
    instance.advance(0.25f);
    const CBlendChannel& c = instance.channel(0);
    EXPECT_EQ(c.frame, 12.0f);
    EXPECT_TRUE(poser.frames.empty()) << "the event at its frame does not fire";
    EXPECT_NEAR(c.tween, 0.75f, 1e-4f);
    EXPECT_NEAR(c.prevFrame, 7.5f, 1e-3f) << "the animation tweened out of moves on";
    instance.advance(0.5f);
    EXPECT_EQ(c.frame, 12.0f);
    EXPECT_NEAR(c.tween, 0.25f, 1e-4f);
    // Only 0.25 of the tween is left, so this step overshoots. The tween stops at exactly 0
    // instead of going negative, and the previous animation is dropped.
    instance.advance(0.5f);
    EXPECT_EQ(c.tween, 0.0f);
    EXPECT_EQ(c.prevAnimation, -1) << "the tween has ended";
    instance.setPoser(nullptr);
}

TEST_F(AnimationChannels, FollowOnsStartOrHold)
{
    instance.setAnimation(kHandsOver, 8.0f, 0.0f, 0);
    // The animation ends at frame 10, so two of the three frames finish it. The one left over is
    // played by kNext from frame 2, which gives 3.
    instance.advance(3.0f / 30);
    EXPECT_EQ(instance.getCurrentAnimation(0), kNext);
    EXPECT_NEAR(instance.getCurrentFrame(0), 3.0f, 1e-3f) << "from its follow-on frame 2, with the time left";

    // A follow-on that is no animation of the skeleton holds the last frame.
    instance.setAnimation(kBadFollow, 8.0f, 0.0f, 0);
    // The index is stored as it stands when the animation starts; it only matters once the end is
    // reached.
    EXPECT_EQ(instance.channel(0).endAction, 99);
    instance.advance(1.0f);
    EXPECT_EQ(instance.getCurrentAnimation(0), kBadFollow);
    EXPECT_EQ(instance.getCurrentFrame(0), 10.0f);
}

TEST_F(AnimationChannels, RootMotionComesFromSlotZeroOnly)
{
    instance.setAnimation(kLoop, 0.0f, 0.0f, 0);
    instance.advance(10.0f / 30);
    EXPECT_NEAR(instance.rootTranslation.z, 10.0f, 1e-3f);

    instance.zeroRootMotion();
    // The second channel plays the same walk, so if its motion counted too, the sum after five
    // frames would be 10 instead of 5.
    instance.addChannel(1.0f, -1, "second", eChannelType_Animation);
    instance.setAnimation(kLoop, 0.0f, 0.0f, 1);
    instance.advance(5.0f / 30);
    EXPECT_NEAR(instance.rootTranslation.z, 5.0f, 1e-3f) << "the second channel adds nothing";
    EXPECT_NEAR(instance.getCurrentFrame(1), 5.0f, 1e-3f);

    // Across the loop: to the end, then from the start again.
    instance.zeroRootMotion();
    // Playing 30 frames from frame 5 covers 25 to the end and 5 after the wrap, and finishes at
    // frame 5 again. Taking the difference of the two root positions would give 0, so the motion
    // has to be summed in pieces around the wrap.
    instance.advance(30.0f / 30);
    EXPECT_NEAR(instance.rootTranslation.z, 30.0f, 1e-3f);
}

TEST_F(AnimationChannels, PosingBlendsTheTween)
{
    instance.setAnimation(kEvented, 0.0f, 0.0f, 0);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 0.0f, 0.1f);
    instance.setAnimation(kPose, 0.0f, 1.0f, 0);
    instance.advance(0.5f);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 45.0f, 0.2f) << "half-way from 0 to 90 degrees";
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(kHead).y, 2.0f, 1e-4f) << "the model's bone origins";

    // A tween mid-tween starts from the captured half-way pose.
    instance.setAnimation(kNext, 0.0f, 1.0f, 0);
    ASSERT_NE(instance.channel(0).tweenPose, nullptr);
    // At the very start of the tween only the outgoing side shows. The captured pose gives 45
    // degrees, while kPose posed live would give 90.
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 45.0f, 0.2f) << "the captured pose at the tween's start";
    // Half-way between the captured 45 degrees and the 30 of kNext lies 37.5.
    instance.advance(0.5f);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 37.5f, 0.2f);
    instance.advance(1.0f);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 30.0f, 0.1f);
    EXPECT_EQ(instance.channel(0).tweenPose, nullptr) << "the ended tween gave its slot back";

    // Fading to animation 0 leaves the bones to the home pose.
    instance.setAnimation(kBind, 0.0f, 0.5f, 0);
    // Half of the 0.5 s tween has passed, so half of the 30 degrees remain. When the tween ends, a
    // channel on animation 0 becomes idle.
    instance.advance(0.25f);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 15.0f, 0.2f);
    instance.advance(0.5f);
    EXPECT_FALSE(instance.channel(0).isActive());
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 0.0f, 0.01f);
}

TEST_F(AnimationChannels, TheEasedTweenAndTheWeightThresholds)
{
    // The flag 0x10 eases the value along (1 - cos(pi * t)) / 2, which gives 0.1464 for 0.25.
    // Values under 0.001 then snap to 0 and those over 0.999 to 1. The snap comes after the
    // easing: 0.02 is well above the threshold but eases to about 0.00099 and becomes 0.
    struct {
        float t;
        int flags;
        float eased;
    } cases[] = { { 0.5f, 0, 0.5f }, { 0.5f, 0x10, 0.5f }, { 0.25f, 0x10, 0.14644662f }, { 0.0005f, 0, 0.0f },
                  { 0.9995f, 0, 1.0f }, { 0.02f, 0x10, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR(tweenInterpFunctionOverride(c.t, c.flags), c.eased, 1e-6f) << c.t << " flags " << c.flags;

    instance.setAnimation(kNext, 0.0f, 0.0f, 0);
    const int slot = instance.addChannel(1.0f, -1, "over", eChannelType_Animation);
    CAnimInfo info;
    info.animation = kPose;
    info.tweenTime = 0.0f;
    info.channel = slot;
    // Channel 0 turns the spine 30 degrees and this channel 90. A weight that snaps to 0 leaves
    // the 30, one that snaps to 1 replaces it, and 0.5 lands half-way at 60.
    for (float weight : { 0.0005f, 0.9995f, 0.5f }) {
        info.weight = weight;
        instance.setAnimation(info);
        instance.poseToAnimation();
        const float expected = weight < 0.001f ? 30.0f : weight > 0.999f ? 90.0f : 60.0f;
        EXPECT_NEAR(yawDegrees(spine()), expected, 0.2f) << "weight " << weight;
    }

    // An idle channel's pose is 0 and leaves the array as it was.
    instance.clearChannels(false);
    SPoseBone marked[4];
    // A position that no pose here would produce shows whether the call wrote to the array.
    for (SPoseBone& b : marked)
        b.position = CVector(9, 9, 9);
    EXPECT_EQ(instance.getPoser()->getModelChannelPose(instance, marked, slot), 0.0f);
    EXPECT_EQ(marked[kSpine].position.x, 9.0f);
}

// A channel whose animation writes nothing poses the home pose at its
// weight, as an animation without a file does, whatever an earlier user
// left on the scratch stack; the model's bone origins count once.
TEST_F(AnimationChannels, AChannelWhoseBlendNodeWritesNothingPosesTheHomePose)
{
    // Takes the home pose as the reference before any animation is played.
    instance.poseToHome(nullptr);
    SPoseBone before[4];
    instance.getPose(before);
    // Channel 0 turns the spine 30 degrees below the silent channel. Finding the home pose at the
    // end therefore means that the silent channel covered it, not that nothing was posed.
    instance.setAnimation(kNext, 0.0f, 0.0f, 0);
    const int slot = instance.addChannel(1.0f, -1, "silent", eChannelType_Animation);
    CAnimInfo info;
    info.animation = kSilent;
    info.tweenTime = 0.0f;
    info.channel = slot;
    instance.setAnimation(info);
    // Bytes an earlier user left where the channel's pose will be taken.
    const int bytes = 64 * (int)sizeof(SPoseBone);
    // Popping gives the memory back without wiping it, so the next user gets these bytes.
    // Rotation, scale and position are all far from the home pose, so any bone read without being
    // written first would stand out. The pop has to name the same size as the push.
    SPoseBone* left = (SPoseBone*)pushScratchMemory(bytes);
    for (int i = 0; i < 64; i++) {
        left[i].rotation = CQuat(0.5f, 0.5f, 0.5f, 0.5f);
        left[i].scale = CVector(3, 3, 3);
        left[i].position = CVector(100, 100, 100);
    }
    popScratchMemory(bytes);
    instance.poseToAnimation();
    SPoseBone after[4];
    instance.getPose(after);
    for (int b = 0; b < 4; b++) {
        EXPECT_EQ(before[b].position, after[b].position) << "bone " << b;
        EXPECT_EQ(before[b].scale, after[b].scale) << "bone " << b;
        // The absolute dot product of two unit quaternions is 1 when they are the same turn,
        // whichever sign each has.
        EXPECT_NEAR(fabsf(before[b].rotation.w * after[b].rotation.w + before[b].rotation.x * after[b].rotation.x +
                          before[b].rotation.y * after[b].rotation.y + before[b].rotation.z * after[b].rotation.z),
                    1.0f, 1e-5f)
            << "bone " << b;
    }
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(kHead).y, 2.0f, 1e-4f) << "the bone origins counted once";
}

TEST_F(AnimationChannels, ADifferenceChannelAddsOnTop)
{
    instance.setAnimation(kNext, 0.0f, 0.0f, 0);
    // The channel adds the turn from the reference animation to its own, 90 - 0 degrees, to the 30
    // already posed. An ordinary channel at full weight would replace them and give 90.
    const int slot = instance.addChannel(2.0f, kSpine, "difference", eChannelType_Difference);
    CAnimInfo info;
    info.animation = kPose;
    info.tweenTime = 0.0f;
    info.channel = slot;
    info.referenceAnimation = kEvented;   // spine at 0 degrees
    instance.setAnimation(info);
    instance.poseToAnimation();
    EXPECT_NEAR(yawDegrees(spine()), 120.0f, 0.2f) << "30 degrees played plus the 90 of the difference";
}

TEST_F(AnimationChannels, BindingRestoresASavedAnimation)
{
    // The saved name is looked up when the model is bound, so it has to be set first. Binding the
    // same model again is enough to run the lookup.
    instance.setSavedAnimationName("pose");
    instance.setModelPtr(&model);
    EXPECT_EQ(instance.getCurrentAnimation(0), kPose);
    EXPECT_NEAR(yawDegrees(spine()), 90.0f, 0.1f) << "posed from its channels when bound";

    instance.setSavedAnimationName("gone");
    // A name the skeleton doesn't know leaves channel 0 on animation 0 after the warning.
    const std::string report = captureReport([&] { instance.setModelPtr(&model); });
    EXPECT_EQ(report, "**WARNING** Model instance saved in animation gone, which does not exist anymore.\n");
    EXPECT_EQ(instance.getCurrentAnimation(0), 0);
}

class TagChannels : public AnimationChannels {
protected:
    // Channel 0 tweens from pose to next with the eased tween at 0.25.
    void midTween()
    {
        instance.setAnimation(kPose, 0.0f, 0.0f, 0);
        instance.setAnimation(kNext, 0.0f, 1.0f, 0);
        // Writes the tween directly instead of advancing time, so both animations stay at frame 0.
        // The outgoing pose then weighs 0.25 and next 0.75.
        instance.channel(0).tween = 0.25f;
    }
};

TEST_F(TagChannels, MidTweenTagsBlendOrFallBack)
{
    CXForm out;
    float validity = -1.0f;
    instance.setAnimation(kNext, 0.0f, 0.0f, 0);
    ASSERT_TRUE(instance.getTagToBodyMatrix("grip", &out, &validity, 0));
    EXPECT_NEAR(out.extractTrans().z, 4.0f, 1e-4f);
    EXPECT_EQ(validity, 1.0f);

    midTween();
    // A tag in both animations is blended, 0.25 * 2 + 0.75 * 4 = 3.5, with full validity. A tag in
    // only one keeps its position unscaled, and the validity carries that animation's share of the
    // tween.
    struct {
        const char* tag;
        float z;
        float validity;
    } cases[] = { { "grip", 3.5f, 1.0f }, { "onlyPrev", 6.0f, 0.25f }, { "onlyCur", 8.0f, 0.75f } };
    for (const auto& c : cases) {
        validity = -1.0f;
        ASSERT_TRUE(instance.getTagToBodyMatrix(c.tag, &out, &validity, 0)) << c.tag;
        EXPECT_NEAR(out.extractTrans().z, c.z, 1e-4f) << c.tag;
        EXPECT_NEAR(validity, c.validity, 1e-6f) << c.tag;
    }
    // Starting from -1 shows that the validity is set to 0 even when the call fails.
    validity = -1.0f;
    EXPECT_FALSE(instance.getTagToBodyMatrix("nowhere", &out, &validity, 0));
    EXPECT_EQ(validity, 0.0f);
}

TEST_F(TagChannels, ModelTagsAndBadIndices)
{
    model.tagCount = 1;
    model.tags = new CDeformableModel::STag[1]();
    snprintf(model.tags[0].name, sizeof model.tags[0].name, "%s", "hand");
    model.tags[0].bone = kArm;
    // The tag is created zeroed, and a zeroed matrix is no identity, so the rotation part has to
    // be set before the translation.
    model.tags[0].tagToBone.identity();
    model.tags[0].tagToBone.setTrans(CVector(0.5f, 0, 0));
    instance.setAnimation(kNext, 0.0f, 0.0f, 0);
    // A model tag hangs on a bone, so its place depends on the current pose and the instance has
    // to be posed first.
    instance.poseToAnimation();
    CXForm out;
    float validity = 0.0f;
    ASSERT_TRUE(instance.getTagToBodyMatrix("hand", &out, &validity, 0));
    EXPECT_EQ(validity, 1.0f);
    // The engine multiplies a point from the left, so this carries the tag's offset on the arm
    // into body space.
    const CVector expected = CVector(0.5f, 0, 0) * instance.getOneMatrix(kArm);
    EXPECT_NEAR(out.extractTrans().x, expected.x, 1e-4f);
    EXPECT_NEAR(out.extractTrans().z, expected.z, 1e-4f);

    const std::string report =
        captureReport([&] { EXPECT_FALSE(instance.getTagToBodyMatrixForAnimation("grip", &out, -1, 0.0f, false)); });
    EXPECT_EQ(report, "**ERROR** Tried to access tag 'grip' through invalid animation index -1\n");
}

} // namespace
