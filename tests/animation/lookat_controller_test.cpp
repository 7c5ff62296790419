// Head and eye look-at: the look cone, the neck and head turn, the eyes and
// their lids within the limits of "eye_moves", the channels the controller
// sets up and switches, the targets it writes and the blink timing.
#include <gtest/gtest.h>
#include <math.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "animation/animation_file.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/lookat_controller.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "support/math_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// The bones of the fixture's head, by index.
namespace face_bones {
// The order matters. build lists the bones in the same sequence, the eyes and lids come last so
// that a face without them is a plain cut at kEyeL, and the tests treat kEyeL and up as "eyes and
// lids" and kLowLidL to kUpLidR as "the lids".
enum { kRoot, kSpine, kNeck, kHead, kEyeL, kEyeR, kLowLidL, kLowLidR, kUpLidL, kUpLidR, kBones };
} // namespace face_bones
// Indices into the animation list that build makes, so both must keep the same order.
// kEyeMovesAnimation is the entry that bindEyeMoves gives its data to.
enum { kIdle, kEyeMovesAnimation, kBlink, kBlink2 };

// The instance's channels as the look-at sees them: what it added, switched,
// started and wrote.
class CRecordingChannels : public ILookatChannels {
public:
    // The record of one added channel. The first four fields are what addChannel was given; the
    // rest start at their defaults and change as the controller calls in.
    struct SChannel {
        std::string name;
        float priority;
        int bone;
        int type;
        CBoneSet bones;
        // 0 is the switched-off state and 1 the switched-on one, as the switching test reads them
        // back.
        int animation = 0;
        float tweenRate = 0.0f;
        float weight = 1.0f;
        // Animation indices in the order they were started, so a test can check the sequence as
        // well as the count.
        std::vector<int> started;
        CAnimationVarContext variables;
    };

    // The returned index is the position in the list, so a controller that starts with an empty
    // recorder gets 0, 1, 2 and 3 in the order it adds.
    int addChannel(float priority, int bone, const char* name, int type) override
    {
        // Refuses before anything is recorded, so a refused set-up leaves the list empty.
        if (full)
            return -1;
        auto c = std::make_unique<SChannel>();
        c->name = name;
        c->priority = priority;
        c->bone = bone;
        c->type = type;
        channels.push_back(std::move(c));
        return (int)channels.size() - 1;
    }
    int findChannel(const char* name) const override
    {
        // The comparison ignores case and the first match wins; -1 means there is no such channel.
        for (size_t i = 0; i < channels.size(); i++)
            if (!strcasecmp(channels[i]->name.c_str(), name))
                return (int)i;
        return -1;
    }
    void switchLookChannel(int channel, int state, float tweenRate, float weight) override
    {
        // The index is used unchecked here and in the methods below, so it has to be one that
        // addChannel returned; the -1 of a refusal or a failed search must not get this far.
        channels[channel]->animation = state;
        channels[channel]->tweenRate = tweenRate;
        channels[channel]->weight = weight;
    }
    void setChannelBones(int channel, const CBoneSet& bones) override { channels[channel]->bones = bones; }
    void startAnimation(int channel, int animation) override { channels[channel]->started.push_back(animation); }
    CAnimationVarContext* getChannelVariables(int channel) override { return &channels[channel]->variables; }
    // Keeps the pointer and not a copy, which lets a test check that the controller bound its own
    // rig. The rig therefore has to outlive any use of it through this object.
    void bindLookatRig(const SLookatRig* r) override { rig = r; }

    SChannel& operator[](int i) { return *channels[i]; }

    // Held by pointer so that a channel stays at its address when the list grows; the addresses
    // handed out by getChannelVariables point into these objects.
    std::vector<std::unique_ptr<SChannel>> channels;
    const SLookatRig* rig = nullptr;
    bool full = false;
};

// The same rotation, up to the sign of all four components.
void expectSameRotation(const CQuat& a, const CQuat& b, float tolerance = 1e-4f)
{
    // A quaternion and its negation turn the same way, hence the absolute value. For unit
    // quaternions the dot product is the cosine of half the angle between the two rotations, so
    // the default tolerance of 1e-4 lets through about 0.028 rad, or 1.6°.
    const float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    EXPECT_NEAR(fabsf(dot), 1.0f, tolerance) << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                             << b.w << ", " << b.x << ", " << b.y << ", " << b.z << ")";
}

// Where a bone faces in model space. The pose holds rotations relative to the parent, so turns of
// the bones above are part of the result: a neck at rest on a spine turned by 90° faces 90°.
CVector bodyZ(const CSkeleton& skeleton, const SPoseBone* pose, int bone)
{
    CVector z = CDeformableModelInstance::computeMatrixHelper(&skeleton, pose, bone).getZAxis_L2P();
    z.normalize();
    return z;
}

// Heading comes first here while CEulerAngles takes pitch first. Both are in radians; heading 0
// faces +Z, a positive heading turns towards +X and a positive pitch looks down.
CVector direction(float heading, float pitch)
{
    return orient2Delta(CEulerAngles(pitch, heading, 0.0f));
}

// One eye key list per frame: (pitch, heading) of both eyes.
struct SEyeFrame {
    // In radians, the same unit as the rig's eye limits they are compared with.
    float pitch, heading;
    // A negative value raises the lids.
    float lidDrop;   // the upper lids' position offset down
};

// A face: root, spine (the neck base) 1 up, neck 1 up, head 0.5 up, the eyes
// 0.1 to each side and forward of the head, and four eyelids. Animations:
// the idle 0, "eye_moves" (bound to a file of the given frames when there
// are any), "blink" and "blink2".
class Lookat : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The scratch memory is global and outlives a single test, so the first test to run
        // creates it and later ones find it in place.
        if (!gScratchMemory)
            initScratchMemory();
    }
    // Must run before the controller's init, which reads the skeleton through the instance. With
    // eyeMoves empty the animation has no key data; with withMovesAnimation false as well, no
    // animation carries the name "eye_moves" at all.
    void build(const std::vector<SEyeFrame>& eyeMoves, bool withEyes = true, bool withMovesAnimation = true)
    {
        SSkeletonSource source;
        source.bones = { { "root", -1 },
                         { "spine", face_bones::kRoot },
                         { "neck", face_bones::kSpine },
                         { "head", face_bones::kNeck },
                         { "bone_L_eye", face_bones::kHead },
                         { "bone_R_eye", face_bones::kHead },
                         { "bone_L_eye_lolid", face_bones::kHead },
                         { "bone_R_eye_lolid", face_bones::kHead },
                         { "bone_L_eye_uplid", face_bones::kHead },
                         { "bone_R_eye_uplid", face_bones::kHead } };
        // Cuts the six eye and lid bones off the end and leaves root, spine, neck and head.
        if (!withEyes)
            source.bones.resize(face_bones::kEyeL);
        source.head = face_bones::kHead;
        if (withEyes) {
            source.eyes[0] = face_bones::kEyeL;
            source.eyes[1] = face_bones::kEyeR;
        }
        // The positions here are the animation indices of the enum. The second entry keeps its
        // place under another name when "eye_moves" is not wanted, so the two blinks do not shift.
        source.animations = { fileLessAnimation("idle", 1),
                              fileLessAnimation(withMovesAnimation ? "eye_moves" : "look_around",
                                                eyeMoves.empty() ? 1 : (int)eyeMoves.size()),
                              fileLessAnimation("blink", 5), fileLessAnimation("blink2", 5) };
        loadSkeletonSource(skeleton, source, "face.skb");
        if (!eyeMoves.empty())
            bindEyeMoves(eyeMoves);
        nameTestModel(model, "face.dfm", nullptr);
        // Each origin is relative to its parent, and the tests' constants follow from the sums:
        // the neck at 1 + 1 = 2, the head at 2.5 and the left eye at (0.1, 2.6, 0.1). The upper
        // lids' 0.2 is a height within the head.
        const CVector origins[face_bones::kBones] = { CVector(0, 0, 0),          CVector(0, 1, 0),
                                          CVector(0, 1, 0),          CVector(0, 0.5f, 0),
                                          CVector(0.1f, 0.1f, 0.1f), CVector(-0.1f, 0.1f, 0.1f),
                                          CVector(0.1f, 0, 0.1f),    CVector(-0.1f, 0, 0.1f),
                                          CVector(0.1f, 0.2f, 0.1f), CVector(-0.1f, 0.2f, 0.1f) };
        // Runs to the skeleton's count and not to kBones, because a face without eyes has just
        // four bones.
        for (int i = 0; i < skeleton.getBoneCount(); i++)
            model.boneOrigins[i] = origins[i];
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        instance.setModelName("face.dfm");
        instance.setModelPtr(&model);
    }
    // "eye_moves": both eyes turned by the frame's angles, the upper lids
    // lowered by its drop.
    void bindEyeMoves(const std::vector<SEyeFrame>& frames)
    {
        SAnimationFileSource f;
        f.frameCount = (int)frames.size();
        // One list holds one kind of key, so angles about X, angles about Y and positions need a
        // list each, with one key per frame.
        SAnimationKeyList pitch{ eKeyAngleX, {} }, heading{ eKeyAngleY, {} }, lid{ eKeyPosition, {} };
        for (int i = 0; i < (int)frames.size(); i++) {
            pitch.keys.push_back({ i, { frames[i].pitch } });
            heading.keys.push_back({ i, { frames[i].heading } });
            // A drop is a distance down, so it is negated: 0.04 becomes an offset of -0.04 in y.
            lid.keys.push_back({ i, { 0, -frames[i].lidDrop, 0 } });
        }
        // When no frame turns the eyes they get no track at all, and just the lids are animated.
        const bool eyesMove = std::any_of(frames.begin(), frames.end(),
                                          [](const SEyeFrame& e) { return e.pitch != 0 || e.heading != 0; });
        if (eyesMove) {
            // Pitch and heading in one list each would overwrite each other:
            // the left eye carries the pitch, the right one the heading.
            f.tracks.push_back({ "bone_L_eye", pitch });
            f.tracks.push_back({ "bone_R_eye", heading });
        }
        // Both upper lids share one list. The lower lids get no track, which a later test relies
        // on when it expects them to stay put.
        f.tracks.push_back({ "bone_L_eye_uplid", lid });
        f.tracks.push_back({ "bone_R_eye_uplid", lid });
        // The frames pass through the binary format and its loader, so the tests read them as they
        // would a file. The bytes stay in a local that outlasts the stream reading from it.
        const std::string bytes = animationFileBytes(f);
        file = std::make_unique<CSkeletalAnimationFile>();
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        // A failed ASSERT in a helper returns from the helper alone; build would carry on with the
        // animation unbound, and the test would go on to fail elsewhere too.
        ASSERT_TRUE(file->loadStreamBinary(in, error)) << (const char*)error;
        // The skeleton's animation is handed a plain pointer; the fixture keeps the ownership, and
        // so the file must stay alive as long as the animation uses it.
        skeleton.animation(kEyeMovesAnimation)->setAnimationDataPtr(&skeleton, file.get());
    }
    void TearDown() override
    {
        // The instance is taken off the model and the animations are released while everything
        // still exists. Members are destroyed in reverse order of declaration, so the file and the
        // model would otherwise go before the skeleton that is tied to them.
        instance.setModelPtr(nullptr);
        for (int i = 0; i < skeleton.getAnimationCount(); i++)
            skeleton.animation(i)->freeMemory();
    }
    // The instance's pose.
    std::vector<SPoseBone> pose()
    {
        // The caller gets its own copy, which it can turn and hand to the look-at functions
        // without changing the instance.
        std::vector<SPoseBone> p(instance.getBoneCount());
        instance.getPose(p.data());
        return p;
    }
    // Variables holding the target in the three definitions.
    CAnimationVarContext target(const SAnimationVarDef* const defs[3], const CVector& t)
    {
        // The definitions must come in the order x, y, z, as the rig's headLookVars and
        // eyeLookVars hold them.
        CAnimationVarContext v;
        v.set(defs[0], { t.x });
        v.set(defs[1], { t.y });
        v.set(defs[2], { t.z });
        return v;
    }
    CVector channelTarget(int channel, const SAnimationVarDef* const defs[3])
    {
        // Reads back what process wrote; the values are dereferenced unchecked, so call it after
        // process has run on that channel.
        const CAnimationVarContext& v = channels[channel].variables;
        return CVector(*v.getValue(defs[0]), *v.getValue(defs[1]), *v.getValue(defs[2]));
    }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    std::unique_ptr<CSkeletalAnimationFile> file;
    CRecordingChannels channels;
    CLookatController controller;
};

// Each of the four extremes sits in a frame of its own, and every frame has a different lid
// offset, so the lid height tells which frame was picked for a look.
const std::vector<SEyeFrame> kEyeMoves = {
    { 0.0f, 0.0f, 0.0f },    // rest
    { 0.4f, 0.0f, 0.04f },   // looking down: the lids drop
    { -0.3f, 0.0f, -0.02f }, // up
    { 0.0f, 0.5f, 0.01f },   // to the right
    { 0.0f, -0.6f, 0.03f },  // to the left
};

// The forward part is raised to at least 0.1, then the sideways part is shortened to at most
// forward * tan(angle). For (3, 0, -5) forward becomes 0.1 and the 3 shrinks to 0.1 * 0.577 =
// 0.058. For (0, -20, 5) the limit is 5 * 0.577 = 2.89. (1, 0.5, 10) is 1.12 aside where 5.77 is
// allowed, so it passes unchanged.
TEST(LookCone, KeepsTheForwardPartAndShortensTheSidewaysOne)
{
    const float tan30 = tanf(30.0f * kDegree);
    const struct {
        CVector in, out;
    } cases[] = {
        { CVector(0, 0, -5), CVector(0, 0, 0.1f) },                 // straight behind: no turn
        { CVector(3, 0, -5), CVector(0.1f * tan30, 0, 0.1f) },      // behind and aside: 30° to that side
        { CVector(1, 0.5f, 10), CVector(1, 0.5f, 10) },             // inside the cone: as it is
        { CVector(0, -20, 5), CVector(0, -5 * tan30, 5) },          // outside: onto the cone
        { CVector(0, 0, 0.05f), CVector(0, 0, 0.1f) },              // too short forward
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
        expectNear(constrainLookVector(30.0f * kDegree, c.in, nullptr), c.out);
    }
    // conjugate negates w and keeps x, y and z. That is the usual conjugate with all four signs
    // flipped, hence the same inverse rotation: the product is (-1, 0, 0, 0), which the comparison
    // accepts as the identity.
    const CQuat q(0.5f, 0.5f, -0.5f, 0.5f);
    const CQuat c = conjugate(q);
    EXPECT_EQ(c.w, -0.5f);
    EXPECT_EQ(c.x, 0.5f);
    expectSameRotation(q * c, CQuat(1, 0, 0, 0));
}

TEST_F(Lookat, SetUpAddsTheChannelsVariablesAndEyeLimits)
{
    build(kEyeMoves);
    controller.init(instance, channels);
    // Both the head and the eye set-up succeeded; a skeleton without eyes ends with eHeadLookSetUp
    // alone.
    EXPECT_EQ(controller.getFlags(), 3u);
    // Listed in the order of adding, which fixes the indices that other tests use directly: 0 and
    // 2 are the look channels, 1 and 3 the animation channels laid over them.
    const struct {
        const char* name;
        float priority;
        int bone;
        int type;
    } expected[] = {
        { "HeadLook", 70.0f, face_bones::kNeck, ILookatChannels::eChannelType_HeadLook },
        { "HeadAnimation", 71.0f, face_bones::kNeck, ILookatChannels::eChannelType_Difference },
        { "EyeLook", 72.0f, face_bones::kNeck, ILookatChannels::eChannelType_EyeLook },
        { "EyeAnimation", 73.0f, face_bones::kHead, ILookatChannels::eChannelType_Difference },
    };
    // Has to stop the test on failure, since the loop below indexes the channels unchecked.
    ASSERT_EQ(channels.channels.size(), 4u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(channels[i].name, expected[i].name);
        EXPECT_EQ(channels[i].priority, expected[i].priority);
        EXPECT_EQ(channels[i].bone, expected[i].bone);
        EXPECT_EQ(channels[i].type, expected[i].type);
    }
    const SLookatRig& rig = controller.getRig();
    // The address is compared: the channels must see the controller's own rig.
    EXPECT_EQ(channels.rig, &rig);
    EXPECT_EQ(rig.headLookChannel, 0);
    EXPECT_EQ(rig.eyeLookChannel, 2);
    // The blinks drive the eyes and lids alone.
    for (int b = 0; b < face_bones::kBones; b++)
        EXPECT_EQ(channels[3].bones.isBoneInSet(b), b >= face_bones::kEyeL) << "bone " << b;

    const char* names[6] = { "lookAtPosX",    "lookAtPosY",    "lookAtPosZ",
                             "eyeLookAtPosX", "eyeLookAtPosY", "eyeLookAtPosZ" };
    EXPECT_EQ(skeleton.variableDefCount, 6);
    for (int i = 0; i < 6; i++) {
        const SAnimationVarDef* def = i < 3 ? rig.headLookVars[i] : rig.eyeLookVars[i - 3];
        // Pointer equality: the rig refers to the skeleton's own definitions and holds no copies.
        EXPECT_EQ(def, skeleton.getVariableDefByName(names[i]));
        EXPECT_EQ(def->defaultValue, 0.0f);
        EXPECT_EQ(def->minimum, -1.0e30f);
        EXPECT_EQ(def->maximum, 1.0e30f);
    }

    // The smallest and largest of both eyes over the frames, where they occur.
    const float limits[SLookatRig::eLimitCount] = { -0.6f, 4, 0.5f, 3, -0.3f, 2, 0.4f, 1 };
    // The limits come in pairs of an angle and its frame: lowest heading -0.6 in frame 4, highest
    // heading 0.5 in frame 3, lowest pitch -0.3 in frame 2, highest pitch 0.4 in frame 1. As one
    // eye carries the pitch and the other the heading, finding all four takes a search over both
    // eyes.
    for (int i = 0; i < SLookatRig::eLimitCount; i++)
        EXPECT_NEAR(rig.eyeLimits[i], limits[i], 1e-3f) << "limit " << i;

    // A second controller on the same skeleton reuses the variables.
    CRecordingChannels more;
    CLookatController again;
    again.init(instance, more);
    EXPECT_EQ(skeleton.variableDefCount, 6);
}

TEST_F(Lookat, ASkeletonGetsTheSetUpItSupports)
{
    // The head part needs no eye bones, so its two channels are still added and the eye channel
    // index stays at -1.
    build({}, false);
    controller.init(instance, channels);
    EXPECT_EQ(controller.getFlags(), (u32)CLookatController::eHeadLookSetUp) << "no eyes: the head alone";
    EXPECT_EQ(channels.channels.size(), 2u);
    EXPECT_EQ(controller.getRig().eyeLookChannel, -1);

    CRecordingChannels refusing;
    refusing.full = true;
    CLookatController refused;
    refused.init(instance, refusing);
    EXPECT_EQ(refused.getFlags(), 0u) << "no head look channel: nothing set up";
    // Without a set-up there is no channel index to use, and the recorder would index an empty
    // list, so both calls have to return without touching a channel.
    refused.updateLookat(CVector(1, 2, 3));
    refused.process(0.1f);   // writes no target and starts nothing
    EXPECT_TRUE(refusing.channels.empty());

    // This instance has no model and therefore no skeleton to look for bones in.
    CDeformableModelInstance unbound;
    CLookatController idle;
    idle.init(unbound, channels);
    // 20 s is twice the starting value of the blink timer, so a controller that counted at all
    // would show it.
    idle.process(20.0f);
    EXPECT_EQ(idle.getFlags(), 0u);
    EXPECT_EQ(idle.getBlinkTimer(), 10.0f) << "an idle controller counts nothing down";
}

TEST_F(Lookat, SwitchingTweensTheHeadAndTenTimesFasterTheEyesAndBlinks)
{
    build(kEyeMoves);
    controller.init(instance, channels);
    // Activation starts a blink, and blinks can draw random numbers; a fixed seed makes the run
    // repeatable.
    gRandomNumber = 12345;
    controller.activateNewLookat(CVector(0, 0, 10), 0.5f, 0.8f);
    EXPECT_EQ(channels[0].animation, 1);
    // The rate is the inverse of the tween time: 1 / 0.5 s = 2 per second for the head and ten
    // times that, 20, for the eyes.
    EXPECT_FLOAT_EQ(channels[0].tweenRate, 2.0f);
    EXPECT_FLOAT_EQ(channels[0].weight, 0.8f);
    EXPECT_EQ(channels[2].animation, 1);
    EXPECT_FLOAT_EQ(channels[2].tweenRate, 20.0f);
    // The weight given by the caller applies to the head alone; the eyes stay at 1.
    EXPECT_FLOAT_EQ(channels[2].weight, 1.0f);
    EXPECT_EQ(channels[3].started, std::vector<int>{ kBlink2 });
    // A new look-at starts its clock and its gaze choice from zero, so the wobble starts at the
    // same phase after each activation.
    EXPECT_EQ(controller.getLookTime(), 0.0f);
    EXPECT_EQ(controller.getGazeChoice(), 0);

    controller.deactivateLookat(0.3f);
    EXPECT_EQ(channels[0].animation, 0);
    EXPECT_FLOAT_EQ(channels[0].tweenRate, 1.0f / 0.3f);
    // Switching off sets the head's weight back to 1, whatever the activation had asked for.
    EXPECT_FLOAT_EQ(channels[0].weight, 1.0f);
    EXPECT_EQ(channels[2].animation, 0);
    EXPECT_FLOAT_EQ(channels[2].tweenRate, 10.0f / 0.3f);
    // Switching on plays "blink2" and switching off "blink", so the list now holds one of each in
    // that order.
    EXPECT_EQ(channels[3].started, (std::vector<int>{ kBlink2, kBlink }));
    EXPECT_TRUE(channels[1].started.empty()) << "the head animation channel plays only what callers start";
}

// The generator's next unit draw, worked out here from its definition.
float nextUnit(u32& state)
{
    // The product wraps at 2^32, which does no harm because 2^31 divides it and the remainder
    // stays the same. Seed 1 gives 1103527590, a draw of about 0.514.
    state = (state * 1103515245u + 12345u) % 0x80000000u;
    // The largest states round up to 2^31 as a float, so a draw can be exactly 1; the upper bounds
    // in the test below include their end for this reason.
    return (float)state / 2147483648.0f;
}

TEST_F(Lookat, BlinksComeOneToFiveSecondsApartAndSpaceOutAfterEach)
{
    build(kEyeMoves);
    controller.init(instance, channels);
    for (u32 seed : { 1u, 777u, 123456789u, 0x7FFFFFFFu }) {
        SCOPED_TRACE(seed);
        // Each seed gets a controller of its own, because a blink changes the factor and the
        // expected values below are worked out for a factor of 1.
        CLookatController fresh;
        CRecordingChannels own;
        fresh.init(instance, own);
        ASSERT_EQ(fresh.getBlinkFactor(), 1.0f);
        gRandomNumber = seed;
        u32 state = seed;
        // The declarators are evaluated from left to right, so u1 is the first draw, for the
        // timer, and u2 the second, for the factor.
        const float u1 = nextUnit(state), u2 = nextUnit(state);
        fresh.blink(true);
        EXPECT_EQ(own[3].started, std::vector<int>{ kBlink });
        // With seed 1 the first draw is 0.514, and the next blink is due after 1 + 4 * 0.514 =
        // 3.06 s.
        EXPECT_FLOAT_EQ(fresh.getBlinkTimer(), 1.0f + 4.0f * u1);
        EXPECT_GE(fresh.getBlinkTimer(), 1.0f);
        EXPECT_LE(fresh.getBlinkTimer(), 5.0f);
        EXPECT_FLOAT_EQ(fresh.getBlinkFactor(), 1.2f + 0.3f * u2);
        EXPECT_GE(fresh.getBlinkFactor(), 1.2f);
        EXPECT_LE(fresh.getBlinkFactor(), 1.5f);
        // The global state must have moved on by exactly these two draws; a third one would leave
        // it elsewhere.
        EXPECT_EQ(gRandomNumber, state) << "two draws";
    }

    // The factor relaxes by dt / 5 down to 1.0; the blink is due when the
    // timer runs out.
    gRandomNumber = 99;
    controller.blink(true);
    const float factor = controller.getBlinkFactor();
    const float timer = controller.getBlinkTimer();
    // Half a second cannot run out a timer of at least 1 s, and the 0.5 / 5 = 0.1 it takes off a
    // factor of at least 1.2 stays above the floor of 1. Both differences are therefore exact.
    controller.process(0.5f);
    EXPECT_FLOAT_EQ(controller.getBlinkFactor(), factor - 0.1f);
    EXPECT_FLOAT_EQ(controller.getBlinkTimer(), timer - 0.5f);
    EXPECT_EQ(channels[3].started.size(), 1u);
    // Half a second more than what is left, so the timer passes zero within this step and the
    // blink draws a new factor.
    controller.process(timer);
    EXPECT_EQ(channels[3].started.size(), 2u) << "the timer ran out";
    EXPECT_GE(controller.getBlinkFactor(), 1.2f);
    // However far a step overshoots, it starts one blink and does not make up for those in
    // between.
    controller.process(20.0f);
    EXPECT_EQ(channels[3].started.size(), 3u);
    // A step of no length is valid input and must leave the factor within its range.
    controller.process(0.0f);
    EXPECT_GE(controller.getBlinkFactor(), 1.0f);
    EXPECT_LE(controller.getBlinkFactor(), 2.0f);
}

TEST_F(Lookat, ProcessWritesTheWobblingHeadTargetAndTheWanderingEyeTarget)
{
    build(kEyeMoves);
    controller.init(instance, channels);
    const SLookatRig& rig = controller.getRig();
    const CVector point(3, 2, 8);
    controller.updateLookat(point);
    controller.activateNewLookat(point, 0.5f, 1.0f);
    // Seeded after the activation so that the draws inside process begin from a known state.
    gRandomNumber = 4242;
    const std::string report = captureReport([&] { controller.process(0.4f); });
    // The variables allow -1e30 to 1e30, so writing ordinary coordinates must not raise a range
    // message.
    EXPECT_EQ(report.find("out of range"), std::string::npos) << report;

    const CVector headPos(0, 2.5f, 0);
    // The target is pushed 10 further out along the line from the head, then wobbled. Here (3,
    // -0.5, 8) scaled to length 10 is (3.505, -0.584, 9.347); the look time is already 0.4, so x
    // gains 0.088 and y 0.036. Added to the point this gives about (6.593, 1.452, 17.347).
    CVector v = point - headPos;
    v.setLength(10.0f);
    v.x += 0.1f * sinf(kPiOver2 + 1.25f * 0.4f);
    v.y += 0.05f * sinf(2.0f * 0.4f);
    expectNear(channelTarget(rig.headLookChannel, rig.headLookVars), point + v);

    // Indexed by the gaze choice: up, to +X, down, to -X and straight at the target.
    const CVector offsets[5] = { CVector(0, 0.79999995f, 0), CVector(1, 0, 0), CVector(0, -2, 0), CVector(-1, 0, 0),
                                 CVector(0, 0, 0) };
    // Worked out afresh because v already carries the wobble, which the eye target does not have.
    CVector e = point - headPos;
    e.setLength(10.0f);
    // The choice is drawn at random, so the test reads it back and checks its range before it
    // serves as an index.
    const int choice = controller.getGazeChoice();
    ASSERT_GE(choice, 0);
    ASSERT_LE(choice, 4);
    expectNear(channelTarget(rig.eyeLookChannel, rig.eyeLookVars), point + e + offsets[choice]);

    // The gaze holds its choice until its timer runs out (1 to 2 s).
    const u32 before = gRandomNumber;
    // Makes 0.9 s in all, short of the shortest gaze time and of the shortest blink interval, both
    // 1 s. That is why the random state can be expected to stand still.
    controller.process(0.5f);
    EXPECT_EQ(controller.getGazeChoice(), choice);
    EXPECT_EQ(gRandomNumber, before) << "no new gaze draw within the second";
}

TEST_F(Lookat, TheNeckTakesHalfTheTurnWithinTheConeAndTheHeadTheRest)
{
    build({}, true, false);
    controller.init(instance, channels);
    const SLookatRig& rig = controller.getRig();
    const CVector neckPos(0, 2, 0), headPos(0, 2.5f, 0);
    // The cone is measured in the spine's frame. In the last case the spine faces 90° and the
    // target lies at 0°, which is 90° to one side; the cone cuts this to 30°, the neck takes half,
    // and 90 - 15 = 75°.
    const struct {
        const char* what;
        float baseHeading;   // the spine's turn, degrees
        CVector target;
        float neckHeading;   // where the neck faces then, degrees
    } cases[] = {
        { "straight behind", 0.0f, neckPos + CVector(0, 0, -10), 0.0f },
        { "behind and aside: the cone's 30°, half of it", 0.0f, neckPos + CVector(10, 0, -10), 15.0f },
        { "20° aside", 0.0f, neckPos + direction(20.0f * kDegree, 0.0f) * 10.0f, 10.0f },
        { "20° to the other side", 0.0f, neckPos + direction(-20.0f * kDegree, 0.0f) * 10.0f, -10.0f },
        { "the cone turns with the base", 90.0f, neckPos + CVector(0, 0, 10), 75.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SPoseBone> p = pose();
        const CQuat baseTurn = euler2quat_L2P(CEulerAngles(0.0f, c.baseHeading * kDegree, 0.0f));
        // The spine is the neck's parent and serves as the base; the look-at reads its turn and
        // must leave it unchanged, which is checked below.
        p[face_bones::kSpine].rotation = baseTurn;
        const CAnimationVarContext variables = target(rig.headLookVars, c.target);
        applyHeadLookAt(instance, rig, p.data(), &variables);
        expectNear(bodyZ(skeleton, p.data(), face_bones::kNeck), direction(c.neckHeading * kDegree, 0.0f));
        expectSameRotation(p[face_bones::kSpine].rotation, baseTurn);
        // A neck that faces where its base faces has no turn of its own. Of these cases it is the
        // one straight behind.
        if (c.neckHeading == c.baseHeading)
            expectSameRotation(p[face_bones::kNeck].rotation, CQuat(1, 0, 0, 0));
    }

    // Within the cone the head ends on the target, although the target lies
    // below it: the neck's yaw and the head's pitch both hold.
    for (float degrees : { 20.0f, -25.0f, 5.0f }) {
        SCOPED_TRACE(degrees);
        // The target is level with the neck and so 0.5 below the head, which asks for about 3° of
        // downward pitch on top of the heading.
        const CVector t = neckPos + direction(degrees * kDegree, 0.0f) * 10.0f;
        std::vector<SPoseBone> p = pose();
        const CAnimationVarContext variables = target(rig.headLookVars, t);
        applyHeadLookAt(instance, rig, p.data(), &variables);
        CVector toTarget = t - headPos;
        toTarget.normalize();
        expectNear(bodyZ(skeleton, p.data(), face_bones::kHead), toTarget);
    }
}

TEST_F(Lookat, HeadLookNeedsANeckBase)
{
    build({}, true, false);
    controller.init(instance, channels);
    SLookatRig rig = controller.getRig();
    const CAnimationVarContext variables = target(rig.headLookVars, CVector(5, 2, 5));
    // With the neck as the root there is no base to measure the cone in.
    skeleton.bones[face_bones::kNeck].parent = -1;
    std::vector<SPoseBone> p = pose();
    applyHeadLookAt(instance, rig, p.data(), &variables);
    // Put back at once, since the next call and TearDown work with the same skeleton.
    skeleton.bones[face_bones::kNeck].parent = face_bones::kSpine;
    for (int b : { face_bones::kNeck, face_bones::kHead })
        expectSameRotation(p[b].rotation, CQuat(1, 0, 0, 0));
    // A rig as constructed, with no controller's init behind it, must leave the pose as it was.
    SLookatRig empty;
    applyHeadLookAt(instance, empty, p.data(), &variables);
    expectSameRotation(p[face_bones::kNeck].rotation, CQuat(1, 0, 0, 0));
}

TEST_F(Lookat, WithoutEyeMovesTheEyesTurnOntoTheTargetUnlimited)
{
    build({}, true, false);
    controller.init(instance, channels);
    const SLookatRig& rig = controller.getRig();
    // Zero limits here go with having no "eye_moves" and leave the eyes free. The same zeros with
    // the animation present hold the eyes straight, as a later test checks, so the values alone do
    // not tell the two apart.
    for (float limit : rig.eyeLimits)
        EXPECT_EQ(limit, 0.0f);
    const CVector eyeL(0.1f, 2.6f, 0.1f), eyeR(-0.1f, 2.6f, 0.1f);
    // 70° and 0.5 rad lie outside every limit of kEyeMoves. At a distance of 3 the two eyes, 0.2
    // apart, need noticeably different directions, so each must be aimed from its own position.
    const CVector t = eyeL + direction(70.0f * kDegree, 0.5f) * 3.0f;
    std::vector<SPoseBone> p = pose();
    const std::vector<SPoseBone> before = p;
    const CAnimationVarContext variables = target(rig.eyeLookVars, t);
    applyEyeLookAt(instance, rig, p.data(), &variables);
    CVector toL = t - eyeL, toR = t - eyeR;
    toL.normalize();
    toR.normalize();
    expectNear(bodyZ(skeleton, p.data(), face_bones::kEyeL), toL);
    expectNear(bodyZ(skeleton, p.data(), face_bones::kEyeR), toR);
    // With no "eye_moves" there is no lid motion to borrow, so the positions must match exactly.
    for (int lid = face_bones::kLowLidL; lid <= face_bones::kUpLidR; lid++)
        expectNear(p[lid].position, before[lid].position, 0.0f);
}

TEST_F(Lookat, TheLidsFollowTheEyesShareOfTheirLimitAndTheEyesStopThere)
{
    build(kEyeMoves);
    controller.init(instance, channels);
    const SLookatRig& rig = controller.getRig();
    const CVector eyeL(0.1f, 2.6f, 0.1f);
    const float restY = 0.2f;   // the upper lid's origin
    // The lids take the offset of the limit's frame, scaled by the eye's angle over that limit.
    // Half way down is 0.2 / 0.4 = 0.5 of 0.04, so 0.02 lower; left by 0.3 of 0.6 gives half of
    // 0.03, so 0.015 lower. Beyond a limit the share stays at 1.
    const struct {
        const char* what;
        float pitch, heading;        // of the look, from the left eye
        float eyePitch, eyeHeading;  // the left eye's turn relative to the head
        float lidY;                  // the upper lid's height
    } cases[] = {
        { "straight", 0.0f, 0.0f, 0.0f, 0.0f, restY },
        { "down to the limit: the lids all the way", 0.4f, 0.0f, 0.4f, 0.0f, restY - 0.04f },
        { "half way down: the lids half way", 0.2f, 0.0f, 0.2f, 0.0f, restY - 0.02f },
        { "beyond the limit: the eye stops, the lids stay", 0.7f, 0.0f, 0.4f, 0.0f, restY - 0.04f },
        { "up to the limit", -0.3f, 0.0f, -0.3f, 0.0f, restY + 0.02f },
        { "right, beyond", 0.0f, 0.9f, 0.0f, 0.5f, restY - 0.01f },
        { "left, half way", 0.0f, -0.3f, 0.0f, -0.3f, restY - 0.015f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SPoseBone> p = pose();
        // The look is measured from the left eye, so the right eye sees the target up to 0.2 / 10
        // = 0.02 rad off.
        const CAnimationVarContext variables = target(rig.eyeLookVars, eyeL + direction(c.heading, c.pitch) * 10.0f);
        applyEyeLookAt(instance, rig, p.data(), &variables);
        // The pose rotation is relative to the head, which is the frame the limits apply in.
        const CEulerAngles a = quat2euler_L2P(p[face_bones::kEyeL].rotation);
        EXPECT_NEAR(a.pitch, c.eyePitch, 1e-3f);
        EXPECT_NEAR(a.heading, c.eyeHeading, 1e-3f);
        EXPECT_NEAR(p[face_bones::kUpLidL].position.y, c.lidY, 1e-4f);
        // The right eye's own angle would shift this lid by up to 0.02 / 0.5 * 0.01 = 0.0004 in
        // the straight case, more than the tolerance. Both lids are thus expected to follow the
        // left eye's share.
        EXPECT_NEAR(p[face_bones::kUpLidR].position.y, c.lidY, 1e-4f);
        EXPECT_EQ(p[face_bones::kLowLidL].position.y, 0.0f) << "\"eye_moves\" leaves the lower lids where they are";
    }
}

TEST_F(Lookat, EyeMovesThatNeverTurnTheEyesGiveTheLidsNoWeight)
{
    // The lids move over the frames but the eyes never do: every limit is
    // 0, and no look may divide by one.
    build({ { 0, 0, 0.0f }, { 0, 0, 0.05f }, { 0, 0, -0.05f } });
    controller.init(instance, channels);
    const SLookatRig& rig = controller.getRig();
    for (float limit : rig.eyeLimits)
        EXPECT_EQ(limit, 0.0f);
    const CVector eyeL(0.1f, 2.6f, 0.1f);
    const struct {
        float pitch, heading;
    } looks[] = { { 0.0f, 0.0f }, { 0.3f, 0.0f }, { -0.3f, 0.2f }, { 0.0f, -0.5f } };
    for (const auto& look : looks) {
        SCOPED_TRACE(testing::Message() << look.pitch << ", " << look.heading);
        std::vector<SPoseBone> p = pose();
        const std::vector<SPoseBone> before = p;
        const CVector t = eyeL + direction(look.heading, look.pitch) * 10.0f;
        const CAnimationVarContext variables = target(rig.eyeLookVars, t);
        applyEyeLookAt(instance, rig, p.data(), &variables);
        for (int lid = face_bones::kLowLidL; lid <= face_bones::kUpLidR; lid++) {
            // An exact comparison also catches a NaN from a division of zero by zero, because NaN
            // equals nothing.
            EXPECT_EQ(p[lid].position.y, before[lid].position.y) << "lid " << lid;
            expectSameRotation(p[lid].rotation, before[lid].rotation);
        }
        for (int eye : { face_bones::kEyeL, face_bones::kEyeR })
            expectSameRotation(p[eye].rotation, CQuat(1, 0, 0, 0));   // held at the limits: straight
    }
}

}   // namespace

namespace {

// The inverse of direction for the heading, in radians: 0 along +Z and positive towards +X. Any
// pitch drops out because y is not used.
float headingOf(const CVector& v)
{
    return atan2f(v.x, v.z);
}

int channelNamed(const CDeformableModelInstance& instance, const char* name)
{
    for (int c = 0; c < instance.getChannelCount(); c++)
        if (!strcasecmp(instance.channel(c).name, name))
            return c;
    return -1;
}

TEST_F(Lookat, OnAnInstanceTheHeadTurnsTowardsTheTargetAndBack)
{
    build(kEyeMoves);
    // Without a recorder the controller works on the instance's own channels, so the tween, the
    // blending and the final pose take part in this test.
    controller.init(instance);
    const SLookatRig& rig = controller.getRig();
    ASSERT_EQ(controller.getFlags(), 3u);

    // The set-up lives in the instance's own channels and look-at fields.
    const struct {
        const char* name;
        EChannelType type;
    } added[] = { { "HeadLook", eChannelType_HeadLook },
                  { "HeadAnimation", eChannelType_Difference },
                  { "EyeLook", eChannelType_EyeLook },
                  { "EyeAnimation", eChannelType_Difference } };
    for (const auto& a : added) {
        const int c = channelNamed(instance, a.name);
        ASSERT_GE(c, 1) << a.name << ": after the instance's full-model channel";
        EXPECT_EQ(instance.channel(c).type, a.type) << a.name;
    }
    EXPECT_EQ(instance.headLookChannel, channelNamed(instance, "HeadLook"));
    EXPECT_EQ(instance.eyeLookChannel, channelNamed(instance, "EyeLook"));
    EXPECT_EQ(instance.headLookChannel, rig.headLookChannel);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(instance.headLookVars[i], rig.headLookVars[i]);
        EXPECT_EQ(instance.eyeLookVars[i], rig.eyeLookVars[i]);
    }
    for (int i = 0; i < SLookatRig::eLimitCount; i++)
        EXPECT_EQ(instance.eyeLimits[i], rig.eyeLimits[i]) << "limit " << i;

    const float dt = 1.0f / 30.0f;
    auto run = [&](float seconds) {
        // Whole steps of 1/30 s: run(0.25f) takes 8 of them, or 0.267 s. The 0.001 of slack stops
        // rounding in t from adding a step when the time is a multiple of dt, as with 0.2 s and
        // its 6 steps.
        for (float t = 0.0f; t < seconds - 0.001f; t += dt) {
            // The controller writes its targets first, then the channels' time advances, then the
            // pose is built from both. In another order the pose would use the targets of the step
            // before.
            controller.process(dt);
            instance.advance(dt);
            instance.poseToAnimation();
        }
    };
    auto facing = [&](int bone) {
        // Reads the matrices of the last poseToAnimation, so a change in the controller shows
        // after the next run and not before.
        CVector z = instance.getOneMatrix(bone).getZAxis_L2P();
        z.normalize();
        return z;
    };
    const CVector headPos(0, 2.5f, 0);
    const CVector target = headPos + direction(20.0f * kDegree, 0.0f) * 10.0f;
    gRandomNumber = 2024;
    controller.updateLookat(target);
    controller.activateNewLookat(target, 0.5f, 1.0f);
    EXPECT_EQ(instance.getCurrentAnimation(channelNamed(instance, "EyeAnimation")), kBlink2);
    EXPECT_NEAR(headingOf(facing(face_bones::kHead)), 0.0f, 1e-5f) << "nothing turns before the instance is posed";

    // Half way through the eased tween the head is on its way.
    run(0.25f);
    const float halfWay = headingOf(facing(face_bones::kHead));
    // 0.267 s of a 0.5 s tween is just past the middle. The bounds are wide since the exact angle
    // depends on the easing; they just rule out both ends of the 20°.
    EXPECT_GT(halfWay, 3.0f * kDegree);
    EXPECT_LT(halfWay, 17.0f * kDegree);

    // Once it is over the neck takes half of the 20° and the head faces the
    // point the controller wrote (the target pushed out, with its wobble).
    run(0.75f);
    // About 1 s has passed, twice the tween time. The half degree leaves room for the wobble: 0.1
    // aside at a distance of 20 is about 0.3°.
    EXPECT_NEAR(headingOf(facing(face_bones::kNeck)), 10.0f * kDegree, 0.5f * kDegree);
    EXPECT_NEAR(headingOf(facing(face_bones::kHead)), 20.0f * kDegree, 0.5f * kDegree);
    const CAnimationVarContext& written = instance.channel(rig.headLookChannel).variables;
    CVector toWritten = CVector(*written.getValue(rig.headLookVars[0]), *written.getValue(rig.headLookVars[1]),
                                *written.getValue(rig.headLookVars[2])) -
                        instance.getOneMatrix(face_bones::kHead).extractTrans();
    toWritten.normalize();
    expectNear(facing(face_bones::kHead), toWritten, 1e-3f);
    // The look-at starts at the neck, so the bone below it must not turn.
    expectNear(facing(face_bones::kSpine), CVector(0, 0, 1), 1e-5f);
    // The eyes follow the wandering eye target, a few degrees about the head's.
    EXPECT_NEAR(headingOf(facing(face_bones::kEyeL)), 20.0f * kDegree, 7.0f * kDegree);
    EXPECT_GT(fabsf(headingOf(facing(face_bones::kEyeL)) - halfWay), 0.0f);

    // Switched off, the head tweens back to where the animation holds it.
    controller.deactivateLookat(0.3f);
    EXPECT_EQ(instance.getCurrentAnimation(channelNamed(instance, "EyeAnimation")), kBlink);
    run(0.15f);
    const float goingBack = headingOf(facing(face_bones::kHead));
    EXPECT_GT(goingBack, 2.0f * kDegree);
    EXPECT_LT(goingBack, 18.0f * kDegree);
    run(0.35f);
    for (int b : { face_bones::kNeck, face_bones::kHead, face_bones::kEyeL, face_bones::kEyeR })
        expectNear(facing(b), CVector(0, 0, 1), 1e-4f);
    // Once faded out the channels switch themselves off, after 0.53 s in total against a tween of
    // 0.3 s.
    EXPECT_FALSE(instance.channel(rig.headLookChannel).isActive());
    EXPECT_FALSE(instance.channel(rig.eyeLookChannel).isActive());

    // Switched off in the middle of switching on, the head starts back from
    // where it had got to (a captured pose), not from the full turn.
    controller.activateNewLookat(target, 0.5f, 1.0f);
    run(0.2f);
    const float reached = headingOf(facing(face_bones::kHead));
    // The checks that follow compare with this angle and would prove nothing if the head had not
    // left its rest position.
    ASSERT_GT(reached, 1.0f * kDegree);
    controller.deactivateLookat(0.3f);
    // A captured pose is held for the fade because the head is part way, a state that no animation
    // or target describes.
    EXPECT_NE(instance.channel(rig.headLookChannel).tweenPose, nullptr);
    run(dt);
    // One step into the fade the head is still close to the reached angle. A fade from the full
    // turn would put it near 20° instead.
    EXPECT_NEAR(headingOf(facing(face_bones::kHead)), reached, 1.0f * kDegree);
    run(0.35f);
    expectNear(facing(face_bones::kHead), CVector(0, 0, 1), 1e-4f);
    EXPECT_EQ(instance.channel(rig.headLookChannel).tweenPose, nullptr) << "the pool slot is given back";
}

}   // namespace
