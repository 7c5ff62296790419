/*
 * Builds skeletons and animation files as bytes in memory, loads them with the engine's loaders
 * and checks the poses, rates and root motion that come out. The walker figure's tracks follow
 * simple arithmetic, so a wrong frame or a wrong bone shows in the number. The AnimationPose
 * fixture binds files to animations, fills the output with a mark and then asks for a pose; a bone
 * that keeps the mark was not written. BlendNodes adds blended animations on top. The later tests
 * cover refusals at load time, arithmetic on bare poses and animation variables.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/animation_file.h"
#include "animation/blend_node.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "support/math_support.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// The bones of walkerFigure(), by index.
namespace walker_bones {
// The order must match the bone list in walkerFigure(), since the tests index poses with these
// names. kBones is the count and sizes the fixture's output pose.
enum { kRoot, kSpine, kArmL, kArmR, kHead, kLeg, kFoot, kBones };
} // namespace walker_bones

// An animation that expects a file. The frame count given here holds only until a file is bound:
// one made with 1 frame reports 11 after a walkFile(11, ...) is attached.
SSkeletonSource::SAnimation bound(const char* name, int frames, unsigned flags = 0)
{
    SSkeletonSource::SAnimation a = fileLessAnimation(name, frames);
    a.flags |= flags;
    return a;
}

// An animation computed from others in the same skeleton, named by their index in slots. In these
// tests kind 1 tweens, 2 and 3 add a difference, and 4 picks a frame. variable is an index into
// the skeleton's variables, so the default of 0 means "Speed".
SSkeletonSource::SAnimation blended(const char* name, int kind, std::vector<int> slots, int variable = 0)
{
    SSkeletonSource::SAnimation a = fileLessAnimation(name, 1);
    a.blended = true;
    a.blend.kind = kind;
    for (size_t i = 0; i < slots.size(); i++)
        a.blend.animations[i] = slots[i];
    a.blend.variable = variable;
    return a;
}

// The bones, and a variable "Speed" from 0 to 2.
SSkeletonSource walkerFigure()
{
    SSkeletonSource s;
    // The second value is the parent's index. The arms also name each other as mirror bones, 2 and
    // 3; the other bones give none and read their own track when mirrored.
    s.bones = { { "root", -1 }, { "spine", 0 },    { "arm_L", 1, 3 }, { "arm_R", 1, 2 },
                { "head", 1 },  { "leg", 0 },      { "foot", 5 } };
    s.variables = { { "Speed", 0.0f, 0.0f, 2.0f } };
    return s;
}

// Over frames frames: the root walks from (0, 0, z0) one along z a frame,
// the left arm turns 5 degrees a frame about y, the right one 2 degrees
// about x, the spine grows from 1 to 2 and the leg turns by legDegrees
// throughout.
std::string walkFile(int frames, float z0, float legDegrees = 0.0f)
{
    // Keys are numbered from zero, so 11 frames end at key 10. That makes the root advance exactly
    // one unit per frame, from z0 to z0 + 10.
    const int last = frames - 1;
    SAnimationFileSource f;
    f.frameCount = frames;
    // The head and the foot get no track, which lets the tests see what an unanimated bone
    // receives. The leg has a single key, so its turn is the same at each frame.
    f.tracks = {
        { "root", { eKeyPosition, { { 0, { 0, 0, z0 } }, { last, { 0, 0, z0 + last } } } } },
        { "arm_L", { eKeyAngleY, { { 0, { 0 } }, { last, { 5 * last * kDegree } } } } },
        { "arm_R", { eKeyAngleX, { { 0, { 0 } }, { last, { 2 * last * kDegree } } } } },
        { "spine", { eKeyScale, { { 0, { 1, 1, 1 } }, { last, { 2, 2, 2 } } } } },
        { "leg", { eKeyAngleZ, { { 0, { legDegrees * kDegree } } } } },
    };
    return animationFileBytes(f);
}

// Holds one skeleton, the files bound to it and an output pose sized for the walker figure. The
// skeleton refers to the files by plain pointer, so they must outlive the binding; TearDown()
// breaks it before the members are destroyed.
class AnimationPose : public testing::Test {
protected:
    void SetUp() override
    {
        // Scratch memory is global and shared by the tests in the process, so it is set up by
        // whichever test needs it first.
        if (!gScratchMemory)
            initScratchMemory();
    }
    // Loads the skeleton and binds file i of files to the animation of the
    // same index (an empty file leaves it unbound).
    void build(const SSkeletonSource& source, const std::vector<std::string>& files)
    {
        loadSkeletonSource(skeleton, source, "figure.skb");
        for (size_t i = 0; i < files.size(); i++) {
            // Blended animations have no file of their own. An empty string holds their place so
            // that later files keep the same index as their animations.
            if (files[i].empty())
                continue;
            auto file = std::make_unique<CSkeletalAnimationFile>();
            CInStreamMemory in(files[i].data(), (int)files[i].size());
            DynamicString error;
            ASSERT_TRUE(file->loadStreamBinary(in, error)) << (const char*)error;
            // The skeleton gets a borrowed pointer. Moving the unique_ptr into owned afterwards
            // doesn't move the file itself, and neither does a later growth of the vector, so the
            // pointer stays valid.
            skeleton.animation((int)i)->setAnimationDataPtr(&skeleton, file.get());
            owned.push_back(std::move(file));
        }
    }
    void TearDown() override
    {
        // The records let go of the files before the files go.
        for (int i = 0; i < skeleton.getAnimationCount(); i++)
            skeleton.animation(i)->freeMemory();
    }
    // The pose filled with a mark that no evaluation writes, then the query.
    void pose(int animation, float frame, bool mirror = false, const CBoneSet* bones = nullptr,
              const CAnimationVarContext* variables = nullptr)
    {
        // A rotation of (9, 9, 9, 9) is no unit quaternion and none of the test tracks reaches it,
        // so a bone that still shows it was skipped.
        for (SPoseBone& b : out) {
            b.rotation = CQuat(9, 9, 9, 9);
            b.scale = b.position = CVector(9, 9, 9);
        }
        SGetPoseInfo info;
        info.animation = animation;
        info.frame = frame;
        info.mirror = mirror;
        info.boneSet = bones;
        // The query writes through this pointer and indexes it by bone, so out must have room for
        // the whole skeleton even when a bone set limits the work.
        info.pose = out;
        info.variables = variables;
        skeleton.getPoseFrame(info);
    }
    // Looks at one part of the rotation and one of the position; pose() marks both before each
    // query.
    bool untouched(int bone) const { return out[bone].rotation.w == 9 && out[bone].position.x == 9; }

    CSkeleton skeleton;
    // Members are destroyed in reverse order, so these files go before the skeleton does. That is
    // why TearDown() has to release them from the animations first.
    std::vector<std::unique_ptr<CSkeletalAnimationFile>> owned;
    SPoseBone out[walker_bones::kBones];
};

// Compares part by part and so tells q from -q, although both are the same turn. Several tests
// depend on this to show that a rotation comes back negated.
void expectQuat(const CQuat& q, const CQuat& e, const std::string& what, float tolerance = 1e-3f)
{
    EXPECT_NEAR(q.w, e.w, tolerance) << what;
    EXPECT_NEAR(q.x, e.x, tolerance) << what;
    EXPECT_NEAR(q.y, e.y, tolerance) << what;
    EXPECT_NEAR(q.z, e.z, tolerance) << what;
}

CQuat about(const CVector& axis, float degrees)
{
    return quatRotAxis(degrees * kDegree, axis);
}

// With 11 frames, frame 25 is held at 10 and frame -5 at 0. A reversed animation plays 10 minus
// the frame, so 3 gives 7; the clamp applies there too, since -2 becomes 0 and gives 10.
TEST_F(AnimationPose, FramesAreClampedAndReversedAnimationsRunBackwards)
{
    SSkeletonSource s = walkerFigure();
    s.animations = { bound("walk", 1), bound("back", 1, CSkeletalAnimation::eFlagReversed) };
    build(s, { walkFile(11, 0), walkFile(11, 0) });
    EXPECT_EQ(skeleton.animation(0)->frameCount, 11) << "the file's frame count";
    const struct {
        int animation;
        float frame, z;
    } kCases[] = { { 0, -5, 0 }, { 0, 3.5f, 3.5f }, { 0, 10, 10 }, { 0, 25, 10 },
                   { 1, 0, 10 }, { 1, 3, 7 },       { 1, -2, 10 } };
    for (const auto& c : kCases) {
        pose(c.animation, c.frame);
        EXPECT_NEAR(out[walker_bones::kRoot].position.z, c.z, 1e-4f) << c.animation << " at " << c.frame;
    }
    pose(0, 10);
    // Five degrees a frame for ten frames make 50. The spine's scale reaches 2 at the same key.
    expectQuat(out[walker_bones::kArmL].rotation, about(CVector(0, 1, 0), 50), "the left arm's own track");
    EXPECT_NEAR(out[walker_bones::kSpine].scale.y, 2.0f, 1e-5f);
    expectQuat(out[walker_bones::kHead].rotation, CQuat(1, 0, 0, 0), "no track: no turn");
    EXPECT_EQ(out[walker_bones::kHead].scale, CVector(1, 1, 1));
    EXPECT_EQ(out[walker_bones::kHead].position, CVector(0, 0, 0));
}

// Mirrored, a bone reads its mirror bone's track and the rotation's w and
// x and the position's x change sign; an animation stored mirrored that is
// asked for mirrored plays plain.
TEST_F(AnimationPose, MirroringReadsTheMirrorBonesTracks)
{
    SSkeletonSource s = walkerFigure();
    s.animations = { bound("walk", 1), bound("stored", 1, CSkeletalAnimation::eFlagMirrored) };
    build(s, { walkFile(11, 0), walkFile(11, 0) });
    const CQuat plainLeft = about(CVector(0, 1, 0), 50);
    const CQuat right = about(CVector(1, 0, 0), 20);
    // The left arm reads the right arm's track, 20 degrees about x at frame 10, and then has w and
    // x negated.
    const CQuat mirroredLeft(-right.w, -right.x, right.y, right.z);
    const struct {
        int animation;
        bool mirror;
        CQuat left;
        float rootX;
    } kCases[] = { { 0, false, plainLeft, 0 }, { 0, true, mirroredLeft, -0.0f }, { 1, false, mirroredLeft, -0.0f },
                   { 1, true, plainLeft, 0 } };
    for (const auto& c : kCases) {
        pose(c.animation, 10, c.mirror);
        expectQuat(out[walker_bones::kArmL].rotation, c.left,
                   std::to_string(c.animation) + (c.mirror ? " mirrored" : ""));
        // The root's x is zero, and 0.0f == -0.0f holds, so only the sign bit can show that
        // mirroring touched it.
        EXPECT_EQ(std::signbit(out[walker_bones::kRoot].position.x), std::signbit(c.rootX));
        // The expected left arm doubles as the marker for a plain row. The root has no rotation
        // key, so its identity shows the negation directly: w is 1 when plain and -1 when
        // mirrored.
        EXPECT_EQ(out[walker_bones::kRoot].rotation.w, c.left.w == plainLeft.w ? 1.0f : -1.0f) << "identity negated";
    }
}

// A bone's track axis matrix turns the vector part of its rotation keys.
TEST_F(AnimationPose, TheTrackAxisMatrixTurnsTheRotationsAxis)
{
    SSkeletonSource s = walkerFigure();
    // Three rows of three: the first row picks y for the new x and the second picks x for the new
    // y. A turn of 50 degrees about y therefore comes out about x.
    const float swapXY[9] = { 0, 1, 0, 1, 0, 0, 0, 0, 1 };
    memcpy(s.bones[walker_bones::kArmL].trackAxis, swapXY, sizeof swapXY);
    s.animations = { bound("walk", 1) };
    build(s, { walkFile(11, 0) });
    pose(0, 10);
    expectQuat(out[walker_bones::kArmL].rotation, about(CVector(1, 0, 0), 50), "y keys turn about x");
}

// memcpy reads the bits without breaking the aliasing rules, which a pointer cast to an integer
// type would do.
u32 floatBits(float f)
{
    u32 b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Stricter than a float comparison: 0 and -0 count as different, and so does a difference in the
// last bit. This holds a batched calculation to exactly the result of the single one.
void expectSameBits(const CQuat& got, const CQuat& want, const std::string& what)
{
    const float g[4] = { got.w, got.x, got.y, got.z }, w[4] = { want.w, want.x, want.y, want.z };
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(floatBits(g[k]), floatBits(w[k])) << what << " part " << k;
}

// Takes its numbers from fRand, so setting gRandomNumber beforehand makes the sequence of turns
// repeatable.
CQuat randomTurn()
{
    CVector axis(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
    axis.normalize();
    return quatRotAxis(fRand(-kPi, kPi), axis);
}

// Posing slerps the rotations of all bones together: each bone still gets
// the bits of its own track at the frame, turned into its axes and mirrored,
// for compressed and plain quaternion keys, between keys, on them and past
// the last, mirrored or not, for all bones and for a set.
TEST_F(AnimationPose, SlerpedTogetherEachBoneKeepsItsTracksBits)
{
    SSkeletonSource s = walkerFigure();
    const float swapXY[9] = { 0, 1, 0, 1, 0, 0, 0, 0, 1 };
    memcpy(s.bones[walker_bones::kArmL].trackAxis, swapXY, sizeof swapXY);
    s.animations = { bound("turns", 1) };
    gRandomNumber = 11;
    SAnimationFileSource f;
    f.frameCount = 31;
    const char* names[] = { "root", "spine", "arm_L", "arm_R", "head", "leg", "foot" };
    // The head uses the plain quaternion key type and the other bones the compressed one, so both
    // kinds meet in the same batch. The leg's single key puts a bone without interpolation among
    // them.
    for (int b = 0; b < walker_bones::kBones; b++) {
        SAnimationFileSource::STrack track{ names[b], { b == walker_bones::kHead ? eKeyQuat : eKeyQuat3, {} } };
        for (int frame : { 0, 7, 15, 30 }) {
            if (b == walker_bones::kLeg && frame > 0)
                break;   // one key: no slerp
            const CQuat q = randomTurn();
            track.list.keys.push_back({ frame, { q.w, q.x, q.y, q.z } });
        }
        f.tracks.push_back(track);
    }
    build(s, { animationFileBytes(f) });
    const CSkeletalAnimationFile& file = *owned[0];
    CBoneSet some;
    // The set holds the spine and the bones below it, which are both arms and the head. The root,
    // the leg and the foot stay outside.
    some.reset(&skeleton, walker_bones::kSpine);
    // 0, 7 and 30 fall on keys, 3.5, 11.25 and 29.9 between them, and 40 lies past the last one.
    for (float frame : { 0.0f, 3.5f, 7.0f, 11.25f, 29.9f, 30.0f, 40.0f }) {
        for (bool mirror : { false, true }) {
            for (const CBoneSet* set : { (const CBoneSet*)nullptr, (const CBoneSet*)&some }) {
                pose(0, frame, mirror, set);
                // A matchup pairs the bone to write with the hash of the track to read and the
                // axis matrix to apply. The mirrored list is separate because there a bone may
                // read its mirror bone's track.
                const SBoneMatchup* list = mirror ? skeleton.mirroredMatchups : skeleton.plainMatchups;
                for (int i = 0; i < walker_bones::kBones; i++) {
                    const SBoneMatchup& m = list[i];
                    const std::string what = std::to_string(frame) + (mirror ? " mirrored" : "") +
                                             (set ? " set" : "") + " bone " + std::to_string(m.bone);
                    if (set && !set->isBoneInSet(m.bone)) {
                        EXPECT_TRUE(untouched(m.bone)) << what;
                        continue;
                    }
                    const SKeyFrameList* track = nullptr;
                    // Tracks are matched by name hash and not by position, so the order of the
                    // tracks in the file doesn't need to follow the bones.
                    for (int t = 0; t < file.trackCount; t++)
                        if (file.tracks[t].nameHash == m.nameHash)
                            track = &file.tracks[t];
                    ASSERT_NE(track, nullptr) << what;
                    // track->quat() is asked for a single bone, which gives the reference for the
                    // batch. The file has 31 frames, so the clamp the pose query makes is repeated
                    // here: 40 is read as 30.
                    const CQuat q = track->quat(frame < 30.0f ? frame : 30.0f);
                    const float* a = m.trackAxis;
                    // Each sum runs from left to right as written. Floating-point addition is not
                    // associative, so regrouping the terms could change the last bit and fail the
                    // comparison.
                    CQuat want(q.w, a[0] * q.x + a[1] * q.y + a[2] * q.z, a[3] * q.x + a[4] * q.y + a[5] * q.z,
                               a[6] * q.x + a[7] * q.y + a[8] * q.z);
                    if (mirror) {
                        // The signs change after the axis matrix has been applied. Changing x
                        // first would give another result for a matrix that mixes x with the other
                        // axes, such as the arm's.
                        want.w = -want.w;
                        want.x = -want.x;
                    }
                    expectSameBits(out[m.bone].rotation, want, what);
                }
            }
        }
    }
}

TEST_F(AnimationPose, ABoneSetLeavesTheOtherBonesAlone)
{
    SSkeletonSource s = walkerFigure();
    s.animations = { bound("walk", 1) };
    build(s, { walkFile(11, 0, 30) });
    CBoneSet bones;
    // Both ends of the range belong to the set: the right arm, the head and the leg. The head has
    // no track but is written all the same.
    bones.addRange(3, 5);
    pose(0, 4, false, &bones);
    for (int b = 0; b < walker_bones::kBones; b++)
        EXPECT_EQ(untouched(b), b < 3 || b > 5) << b;
    expectQuat(out[walker_bones::kLeg].rotation, about(CVector(0, 0, 1), 30), "the leg");
    CBoneSet all;
    // A start bone of -1 selects the whole skeleton, and the result must cover the same bones as
    // passing no set.
    all.reset(&skeleton, -1);
    pose(0, 4, false, &all);
    for (int b = 0; b < walker_bones::kBones; b++)
        EXPECT_FALSE(untouched(b)) << "all bones as a set: " << b;
}

// A missing file is no failure for the caller: the bones asked for get the home pose and a warning
// is reported. The bone set still holds, so only the leg and the foot below it are written.
TEST_F(AnimationPose, AnAnimationWithoutItsFileWarnsAndPosesHome)
{
    SSkeletonSource s = walkerFigure();
    s.animations = { bound("lost", 20) };
    build(s, {});
    CBoneSet bones;
    bones.reset(&skeleton, walker_bones::kLeg);
    const std::string report = captureReport([&] { pose(0, 4, false, &bones); });
    EXPECT_NE(report.find("**WARNING** Tried to use animation 'lost', but it was not loaded\n"), std::string::npos);
    for (int b = 0; b < walker_bones::kBones; b++)
        EXPECT_EQ(untouched(b), b != walker_bones::kLeg && b != walker_bones::kFoot) << b;
    expectQuat(out[walker_bones::kFoot].rotation, CQuat(1, 0, 0, 0), "home");
    EXPECT_EQ(out[walker_bones::kFoot].scale, CVector(1, 1, 1));
    CVector p;
    CQuat q;
    CAnimationVarContext none;
    // Root motion takes another path, with a warning of its own. It returns 0, which stands for no
    // movement and no turn.
    const std::string motion = captureReport(
        [&] { EXPECT_EQ(skeleton.animation(0)->sumCanceledMovement(0, 10, &p, &q, false, none, &skeleton), 0); });
    EXPECT_NE(motion.find("**WARNING** Tried to use animation lost, but  was not cached\n"), std::string::npos);
}

// Sound and effect events point at their data; an index outside its list
// gives none; other kinds keep the number.
TEST_F(AnimationPose, EventsPointAtTheirDataOnlyWithinTheirLists)
{
    SSkeletonSource s = walkerFigure();
    SSkeletonSource::SAnimation a = bound("talk", 30);
    a.sounds = { { 4, "HELLO" } };
    a.effects = { { 12345, "dust" } };
    a.signals = { { 2, 903 } };
    s.animations = { a };
    // The bytes are changed before loading, because the source can only describe an event that
    // matches its data.
    std::string bytes = skeletonFileBytes(s);
    // The effect event's record: frame 12345, kind 2, index 0; index 7 now.
    const char kEffect[] = { 0x39, 0x30, 2, 0, 0, 0, 0, 0 };
    // The length is passed along because the record contains zero bytes; a plain C string would
    // end after the third byte.
    const size_t at = bytes.find(std::string(kEffect, sizeof kEffect));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4] = 7;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString error;
    ASSERT_TRUE(skeleton.loadStreamBinary(in, "figure.skb", error)) << (const char*)error;
    const CSkeletalAnimation* talk = skeleton.animation(0);
    // The events come out by frame, 2, 4 and 12345, and not in the order in which the source's
    // lists were filled above.
    ASSERT_EQ(talk->eventCount, 3);
    EXPECT_EQ(talk->events[0].kind, SAnimationEvent::eSignal);
    EXPECT_EQ(talk->events[0].value, 903);
    EXPECT_EQ(talk->events[1].data, &talk->soundEvents[0]);
    EXPECT_EQ(talk->events[2].kind, SAnimationEvent::eEffect);
    EXPECT_EQ(talk->events[2].data, nullptr) << "index 7 of one effect";
    CStrList warnings;
    // An effect that can't be cached adds a warning, but the skeleton as a whole still counts as
    // cached.
    EXPECT_TRUE(skeleton.cache(error, warnings));
    EXPECT_EQ(warnings.n(), 1) << "the effect cannot be cached";
}

// ---- Blend nodes ----------------------------------------------------------------------------

enum { kA, kB, kC, kTween, kThree, kSingle, kAdd, kAdd2, kFrame, kTwin, kAddTwins };

// a: 11 frames at 30 a second, the root at z = frame; b: 21 frames at 15,
// z = 100 + frame; c: 11 frames, z = 50 + frame; twin: a's first frame.
class BlendNodes : public AnimationPose {
protected:
    void SetUp() override
    {
        // The base class sets up scratch memory, which has to exist before a blend can be
        // evaluated.
        AnimationPose::SetUp();
        SSkeletonSource s = walkerFigure();
        s.animations = { bound("a", 1), bound("b", 1), bound("c", 1), blended("tween", 1, { kA, kB }),
                         blended("three", 1, { kA, kB, kC }), blended("single", 1, { kA }),
                         blended("add", 2, { kA, kB }), blended("add2", 3, { kA, kB, kC }),
                         blended("frame", 4, { kB }), bound("twin", 1), blended("addTwins", 2, { kA, kTwin }) };
        s.animations[kB].framesPerSecond = 15.0f;
        // Six empty strings stand for the animations from kTween to kFrame, so that the last file
        // lands on kTwin. The twin equals a except for a leg turned by 10 degrees.
        build(s, { walkFile(11, 0), walkFile(21, 100), walkFile(11, 50), "", "", "", "", "", "", walkFile(11, 0, 10) });
        // Points into the loaded skeleton, so it can only be fetched after build().
        speed = skeleton.getVariableDefByName("Speed");
    }
    // Stores the value in the fixture's one context and returns that context. A second call
    // changes what an earlier returned pointer shows.
    const CAnimationVarContext* at(float value)
    {
        variables.set(speed, { value });
        return &variables;
    }
    const SAnimationVarDef* speed = nullptr;
    CAnimationVarContext variables;
};

TEST_F(BlendNodes, TweenComponentsSpreadTheAnimationsOverZeroToOne)
{
    const CBlendNode* three = skeleton.animation(kThree)->blendNode;
    // Three animations sit at 0, 0.5 and 1. The value 0.25 is halfway from a to b and 0.75 halfway
    // from b to c. At exactly 0.5 the first pair is kept with fraction 1, and values outside the
    // range are held at its ends.
    const struct {
        float value;
        int first, second;
        float fraction;
    } kCases[] = { { 0.25f, kA, kB, 0.5f }, { 0.0f, kA, kB, 0.0f }, { 0.5f, kA, kB, 1.0f },
                   { 0.75f, kB, kC, 0.5f }, { 1.0f, kB, kC, 1.0f }, { 7.0f, kB, kC, 1.0f },
                   { -1.0f, kA, kB, 0.0f } };
    for (const auto& c : kCases) {
        int first, second;
        float fraction;
        ASSERT_TRUE(three->getTweenComponents(first, second, fraction, c.value)) << c.value;
        EXPECT_EQ(first, c.first) << c.value;
        EXPECT_EQ(second, c.second) << c.value;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.value;
    }
    int first, second;
    float fraction;
    // One animation makes no pair, so the call returns false and marks the first index with -1.
    EXPECT_FALSE(skeleton.animation(kSingle)->blendNode->getTweenComponents(first, second, fraction, 0.5f));
    EXPECT_EQ(first, -1);
}

// A tween plays A in its own frames and B at the same relative place; near
// either end it evaluates that animation alone.
TEST_F(BlendNodes, TweenNodesBlendByTheirVariable)
{
    // At frame 5 of a, z is 5. The same relative place in b is frame 10, where z is 110. Speed 0.5
    // is a quarter of the range: 5 + 0.25 * 105 = 31.25. Speed 0.01 would blend to about 5.5, so
    // getting exactly 5 shows that b was left out.
    const struct {
        float speed;   // 0 to 2: normalised half of it
        float z;
    } kCases[] = { { 0.01f, 5 }, { 1.99f, 110 }, { 1.0f, 57.5f }, { 0.5f, 31.25f } };
    for (const auto& c : kCases) {
        pose(kTween, 5, false, nullptr, at(c.speed));
        EXPECT_NEAR(out[walker_bones::kRoot].position.z, c.z, 1e-3f) << c.speed;
    }
    pose(kTween, 5);
    EXPECT_NEAR(out[walker_bones::kRoot].position.z, 5, 1e-4f) << "no variables: slot 0";
    pose(kSingle, 5, false, nullptr, at(1.0f));
    for (int b = 0; b < walker_bones::kBones; b++)
        EXPECT_TRUE(untouched(b)) << "one animation writes nothing: " << b;
    // The rate is answered even though the node can't write a pose.
    EXPECT_EQ(skeleton.animation(kSingle)->blendNode->getFPS(variables, &skeleton), 30.0f);
}

TEST_F(BlendNodes, AdditiveNodesAddTheChangeBetweenFirstFrames)
{
    // The first frames of b and a differ by 100 in z, so a at frame 4 becomes 4 + 100. Speed is at
    // its minimum here and does not scale the change down.
    pose(kAdd, 4, false, nullptr, at(0.0f));
    EXPECT_NEAR(out[walker_bones::kRoot].position.z, 104, 1e-3f) << "a at 4, plus b's first frame less a's";
    // The three-slot kind takes the change from its first two animations and applies it to the
    // third: c at frame 4 is 54, plus 100.
    pose(kAdd2, 4, false, nullptr, at(0.0f));
    EXPECT_NEAR(out[walker_bones::kRoot].position.z, 154, 1e-3f) << "c at 4, plus the same change";
    // Identical first frames: the base comes back, each rotation negated.
    pose(kA, 4);
    SPoseBone a[walker_bones::kBones];
    // Keeps a's pose, because the next query marks and overwrites out.
    memcpy(a, out, sizeof a);
    pose(kAddTwins, 4, false, nullptr, at(0.0f));
    for (int b = 0; b < walker_bones::kBones; b++) {
        if (b == walker_bones::kLeg)
            continue;   // the twin's leg turns
        EXPECT_NEAR(out[b].position.z, a[b].position.z, 1e-4f) << b;
        expectQuat(out[b].rotation, CQuat(-a[b].rotation.w, -a[b].rotation.x, -a[b].rotation.y, -a[b].rotation.z),
                   "negated " + std::to_string(b));
    }
    // a leaves the leg unturned and the twin turns it by 10 degrees, so the difference is that
    // turn. The factor of -1 is the same negation that the other bones show.
    expectQuat(out[walker_bones::kLeg].rotation, CQuat(-1, 0, 0, 0) * about(CVector(0, 0, 1), 10),
               "the twin's turn added");
}

// The variable chooses the frame and the frame of the query is ignored. Speed 1 of 2 is half of
// the range 0 to 20, which is frame 10 and z = 110; speed 2 gives frame 20.
TEST_F(BlendNodes, FrameNodesPlayTheFrameTheirVariableGives)
{
    pose(kFrame, 0, false, nullptr, at(1.0f));
    EXPECT_NEAR(out[walker_bones::kRoot].position.z, 110, 1e-3f) << "half of b's 21 frames";
    pose(kFrame, 7, false, nullptr, at(2.0f));
    EXPECT_NEAR(out[walker_bones::kRoot].position.z, 120, 1e-3f);
}

// A tween mixes the rates and also corrects for clips of different length. The additive nodes run
// at the rate of the animation they add to, and the frame node reports b's 15.
TEST_F(BlendNodes, RatesFollowTheBlend)
{
    const struct {
        int animation;
        float speed, fps;
    } kCases[] = {
        // f = 30 + 0.5 (15 - 30) = 22.5; B's frames run twice A's: 22.5 + 0.5 (22.5 / 2 - 22.5).
        { kTween, 1.0f, 16.875f },
        { kTween, 0.0f, 30.0f },
        { kAdd, 1.0f, 30.0f },
        { kAdd2, 1.0f, 30.0f },
        { kFrame, 1.0f, 15.0f },
    };
    for (const auto& c : kCases) {
        // Called only to store the speed in variables, which the rate function reads below.
        at(c.speed);
        EXPECT_NEAR(getAnimationFPS(skeleton.animation(c.animation), variables, &skeleton), c.fps, 1e-4f)
            << c.animation;
    }
}

// ---- Root motion of animations and blends ----------------------------------------------------

std::string movingFile(float distance, float degrees)
{
    SAnimationFileSource f;
    f.frameCount = 11;
    if (distance != 0.0f)
        f.rootPosition = { { 0, { 0, 0, 0 } }, { 10, { distance, 0, 0 } } };
    if (degrees != 0.0f)
        f.rootRotation = { { 0, { 0, 0, 0 } }, { 10, { degrees * kDegree, 0, 0 } } };
    return animationFileBytes(f);
}

TEST_F(AnimationPose, RootMotionIsMirroredReversedAndBlended)
{
    SSkeletonSource s = walkerFigure();
    s.animations = { bound("east", 1),
                     bound("north", 1),
                     bound("back", 1, CSkeletalAnimation::eFlagReversed),
                     bound("turn", 1),
                     blended("mix", 1, { 0, 1 }),
                     blended("mixTurn", 1, { 0, 3 }) };
    // movingFile() can only move along x. The second animation is left unbound here and gets a
    // file that moves along z in the block below.
    build(s, { movingFile(4, 0), "", movingFile(4, 0), movingFile(0, 90) });
    {
        SAnimationFileSource f;
        f.frameCount = 11;
        f.rootPosition = { { 0, { 0, 0, 0 } }, { 10, { 0, 0, 2 } } };
        auto file = std::make_unique<CSkeletalAnimationFile>();
        const std::string bytes = animationFileBytes(f);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        ASSERT_TRUE(file->loadStreamBinary(in, error));
        skeleton.animation(1)->setAnimationDataPtr(&skeleton, file.get());
        owned.push_back(std::move(file));
    }
    CAnimationVarContext variables;
    // 1 on a scale from 0 to 2 weighs both halves of each blend equally.
    variables.set(&skeleton.variableDefs[0], { 1.0f });
    // Direction and length are blended apart. Between 4 along x and 2 along z the result has
    // length 3 at 45 degrees, about 2.12 on each axis; a plain average would give (2, 0, 1). In
    // the last row the position is still blended to 2, although the result is 0.
    const struct {
        int animation;
        bool mirror;
        int result;
        CVector position;
    } kCases[] = {
        { 0, false, 1, CVector(4, 0, 0) },
        { 0, true, 1, CVector(-4, 0, 0) },
        { 2, false, 1, CVector(-4, 0, 0) },   // reversed: from the end back to the start
        // Halfway between 4 along x and 2 along z: the direction half way
        // round, the length half way between.
        { 4, false, 1, CVector(3 * sqrtf(0.5f), 0, 3 * sqrtf(0.5f)) },
        // One moves, one turns: the results agree on neither bit.
        { 5, false, 0, CVector(2, 0, 0) },
    };
    for (const auto& c : kCases) {
        CVector p;
        CQuat q;
        EXPECT_EQ(skeleton.animation(c.animation)->sumCanceledMovement(0, 10, &p, &q, c.mirror, variables, &skeleton),
                  c.result)
            << c.animation;
        EXPECT_NEAR(p.x, c.position.x, 1e-3f) << c.animation;
        EXPECT_NEAR(p.z, c.position.z, 1e-3f) << c.animation;
    }
}

// At the ends of the range the inputs must come back exactly, so those two checks use equality and
// not a tolerance.
TEST(SlerpVector, TurnsTheShortWayWithoutFlipping)
{
    const CVector x(1, 0, 0), z(0, 0, 1);
    const CVector half = slerpVector(x, z, 0.5f);
    EXPECT_NEAR(half.x, sqrtf(0.5f), 1e-5f);
    EXPECT_NEAR(half.z, sqrtf(0.5f), 1e-5f);
    EXPECT_EQ(slerpVector(x, z, 0.0f), x);
    EXPECT_EQ(slerpVector(x, z, 1.0f), z);
    // Vectors more than 90 degrees apart: the way between them, not round
    // the other side as a quaternion slerp would go.
    const float halfway = 0.5f * atan2f(0.8f, -0.6f);
    // The two vectors are about 126.9 degrees apart, so half the way is 63.4 degrees, with x near
    // 0.447 and y near 0.894.
    const CVector away = slerpVector(x, CVector(-0.6f, 0.8f, 0), 0.5f);
    EXPECT_NEAR(away.x, cosf(halfway), 1e-5f);
    EXPECT_NEAR(away.y, sinf(halfway), 1e-5f);
}

// ---- Load-time refusals ----------------------------------------------------------------------

TEST(BlendNodeLoad, NodesThatCannotBeEvaluatedAreRefused)
{
    // Puts the animations into the walker figure, which has a single variable. Index 1 is thus
    // already out of range in the rows below.
    auto source = [](std::vector<SSkeletonSource::SAnimation> animations) {
        SSkeletonSource s = walkerFigure();
        s.animations = animations;
        return s;
    };
    // Two rows have bad animation indices, two have bad variable indices and two contain loops. In
    // the last one d names itself and b only leads there through c, but the message names b, the
    // first node in the list that reaches the loop. A frame node with variable -1 is refused,
    // while a tween node with -1 is accepted further down.
    const struct {
        SSkeletonSource source;
        const char* message;
    } kCases[] = {
        { source({ bound("a", 1), blended("b", 1, { 0, 5 }) }), "the blend node of 'b' names animation 5 of 2" },
        { source({ bound("a", 1), blended("b", 1, { -2 }) }), "the blend node of 'b' names animation -2 of 2" },
        { source({ bound("a", 1), blended("b", 4, { 0 }, -1) }), "the blend node of 'b' reads variable -1 of 1" },
        { source({ bound("a", 1), blended("b", 1, { 0 }, 1) }), "the blend node of 'b' reads variable 1 of 1" },
        { source({ blended("a", 1, { 1, 0 }), blended("b", 2, { 0, 1 }) }),
          "the blend node of 'a' leads back to itself" },
        { source({ bound("a", 1), blended("b", 1, { 0, 2 }), blended("c", 1, { 0, 3 }), blended("d", 1, { 3, 0 }) }),
          "the blend node of 'b' leads back to itself" },
    };
    for (const auto& c : kCases) {
        CSkeleton s;
        const std::string bytes = skeletonFileBytes(c.source);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        EXPECT_FALSE(s.loadStreamBinary(in, "test.skb", error)) << c.message;
        // Searches for the text inside the error, so anything the loader puts around it doesn't
        // matter.
        EXPECT_NE(nullptr, strstr((const char*)error, c.message)) << (const char*)error;
        // A refused file must leave no animations behind, or a later query could evaluate the bad
        // node.
        EXPECT_EQ(0, s.getAnimationCount()) << c.message;
    }
    // A tween node with no variable is kept: it plays nothing.
    CSkeleton s;
    loadSkeletonSource(s, source({ bound("a", 1), blended("b", 1, { 0 }, -1) }));
    EXPECT_EQ(s.animation(1)->blendNode->variable, -1);
}

// Blend trees nest as deep as the file says: only a cycle is refused. Each
// level's temporary pose goes to the heap once the scratch stack runs
// short (40 levels of 200 bones would need five times the stack).
TEST(BlendNodeLoad, TreesNestAsDeepAsTheFileSays)
{
    // This test doesn't use the fixture, so it has to provide the scratch memory itself.
    if (!gScratchMemory)
        initScratchMemory();
    const struct {
        int bones, depth;
    } kCases[] = { { 7, 6 }, { 200, 40 } };
    for (const auto& c : kCases) {
        SSkeletonSource s;
        std::vector<std::string> names;
        for (int b = 0; b < c.bones; b++)
            names.push_back("bone" + std::to_string(b));
        s.bones = boneChain(names);
        s.variables = { { "Speed", 0.0f, 0.0f, 2.0f } };
        // "t0" tweens between "t1" and the bottom animation, and so on down;
        // the last level between the bottom animation and itself.
        s.animations.push_back(bound("bottom", 1));
        for (int level = 0; level < c.depth; level++) {
            // Animation 0 is the bottom one and level n sits at index n + 1, so the level below it
            // is at n + 2. With a depth of 6, t0 names animation 2 and t5 names animation 0.
            const int below = level + 1 < c.depth ? level + 2 : 0;
            s.animations.push_back(blended(("t" + std::to_string(level)).c_str(), 1, { below, 0 }));
        }
        CSkeleton skeleton;
        // Captured to keep reports about the missing file out of the test's output; the text isn't
        // examined.
        captureReport([&] { loadSkeletonSource(skeleton, s); });
        ASSERT_EQ(c.depth + 1, skeleton.getAnimationCount());
        std::vector<SPoseBone> out(c.bones);
        for (SPoseBone& b : out)
            b.position = CVector(9, 9, 9);
        const SAnimationVarDef* speed = skeleton.getVariableDefByName("Speed");
        CAnimationVarContext variables;
        // Halfway between the slots, so that no level takes the shortcut of evaluating one
        // animation alone.
        variables.set(speed, { 1.0f });
        SGetPoseInfo info;
        // Index 1 is t0, the top of the tree.
        info.animation = 1;
        info.frame = 0.0f;
        info.pose = out.data();
        info.variables = &variables;
        // Taken right before the query. The same amount must be free afterwards, whether a level
        // used the scratch stack or the heap.
        const int free = scratchMemoryFree();
        captureReport([&] { skeleton.getPoseFrame(info); });
        EXPECT_EQ(free, scratchMemoryFree()) << "every level gave its pose back";
        // The bottom animation has no file: the home pose, at every level.
        for (int b = 0; b < c.bones; b += c.bones - 1)
            EXPECT_EQ(kHomePoseBonePos, out[b].position) << c.depth << " deep, bone " << b;
    }
}

// ---- Pose arithmetic -------------------------------------------------------------------------

TEST(PoseArithmetic, DifferencesApplyByTheirWeight)
{
    SPoseBone base, other, difference, out;
    base.rotation = about(CVector(0, 1, 0), 20);
    base.position = CVector(1, 2, 3);
    base.scale = CVector(1, 2, 3);
    other.rotation = about(CVector(0, 1, 0), 60);
    other.position = CVector(2, 2, 5);
    other.scale = CVector(4, 2, 6);
    // The functions take pointers to arrays of bones. Single structs serve as arrays of one here,
    // so the set must name no bone but 0.
    CBoneSet one;
    one.addBone(0);
    // Positions are subtracted and scales divided: 4/1, 2/2 and 6/3 give (4, 1, 2). An unchanged
    // scale is therefore 1, not 0.
    computePoseDifference(&difference, &base, &other, &one);
    EXPECT_EQ(difference.position, CVector(1, 0, 2));
    EXPECT_EQ(difference.scale, CVector(4, 1, 2));
    applyDifferenceToPose(&out, &base, &difference, 1.0f, &one);
    EXPECT_EQ(out.position, other.position);
    expectQuat(out.rotation, CQuat(-other.rotation.w, -other.rotation.x, -other.rotation.y, -other.rotation.z),
               "the whole turn (negated)");
    // At half weight half the move is added, 1 + 0.5 and 3 + 1, while a scale enters as a power:
    // the square root of 4 is 2.
    applyDifferenceToPose(&out, &base, &difference, 0.5f, &one);
    EXPECT_EQ(out.position, CVector(1.5f, 2, 4));
    EXPECT_NEAR(out.scale.x, 2.0f, 1e-5f) << "a scale of 4 at half weight doubles";
    EXPECT_EQ(out.scale.y, 2.0f) << "a scale of exactly 1 copies the base";
    // The difference is the 40-degree turn, negated; half of it is 20
    // degrees the short way, so the base turns on to 40.
    const CQuat forty = about(CVector(0, 1, 0), 40);
    // The dot product of two unit quaternions is 1 or -1 when they are the same turn. Taking its
    // absolute value accepts either sign.
    const float along = out.rotation.w * forty.w + out.rotation.x * forty.x + out.rotation.y * forty.y +
                        out.rotation.z * forty.z;
    EXPECT_NEAR(fabsf(along), 1.0f, 1e-4f);
    SPoseBone tweened = base;
    // Blends in place, so it starts from a copy of base. Scale is linear here, 1 + 0.25 * 3 =
    // 1.75, unlike the powers that a difference uses.
    tweenPoses(&tweened, &other, 0.25f, &one);
    EXPECT_EQ(tweened.position, CVector(1.25f, 2, 3.5f));
    EXPECT_EQ(tweened.scale, CVector(1.75f, 2, 3.75f));
    expectQuat(tweened.rotation, about(CVector(0, 1, 0), 30), "a quarter of the way");
}

// Tweening slerps the rotations of a set's bones together: each keeps the
// bits of its own slerp, in runs longer and shorter than a vector, and the
// bones outside the set stay as they were.
TEST(PoseArithmetic, TweenedTogetherEachBoneKeepsItsSlerpsBits)
{
    gRandomNumber = 23;
    enum { kBones = 80 };
    SPoseBone from[kBones], to[kBones], tweened[kBones];
    for (int b = 0; b < kBones; b++) {
        from[b].rotation = randomTurn();
        to[b].rotation = randomTurn();
        from[b].position = to[b].position = from[b].scale = to[b].scale = CVector(1, 2, 3);
    }
    CBoneSet set;
    // Runs of 5, 1 and 64 bones with gaps between them. A batch that wrote past the end of a run
    // would change a bone in a gap.
    set.addRange(1, 5);
    set.addRange(9, 9);
    set.addRange(12, 75);
    for (float t : { 0.3f, 0.5f, 0.97f }) {
        // tweenPoses() overwrites its first argument, so each t needs a fresh copy of the starting
        // pose.
        memcpy(tweened, from, sizeof from);
        tweenPoses(tweened, to, t, &set);
        for (int b = 0; b < kBones; b++) {
            // Outside the set the expected value is the unblended rotation, compared bit by bit as
            // well.
            const CQuat want = set.isBoneInSet(b) ? slerp(from[b].rotation, to[b].rotation, t) : from[b].rotation;
            expectSameBits(tweened[b].rotation, want, "t " + std::to_string(t) + " bone " + std::to_string(b));
        }
    }
}

// ---- Animation variables ---------------------------------------------------------------------

TEST(AnimationVariables, ContextsClampChainAndHoldAtMost32)
{
    // Two definitions more than a context can hold, so the limit can be reached with distinct
    // variables.
    SAnimationVarDef defs[34];
    for (int i = 0; i < 34; i++) {
        snprintf(defs[i].name, sizeof defs[i].name, "v%d", i);
        defs[i].defaultValue = 0.25f;
        defs[i].minimum = 0.0f;
        defs[i].maximum = 1.0f;
    }
    CAnimationVarContext parent, child;
    // A lookup goes from the child to its parent and then to the definition's default. Setting a
    // value in the child hides the parent's without changing it.
    child.parent = &parent;
    EXPECT_EQ(*child.getValue(&defs[0]), 0.25f) << "the default";
    parent.set(&defs[0], { 0.5f });
    EXPECT_EQ(*child.getValue(&defs[0]), 0.5f) << "the parent's";
    child.set(&defs[0], { 0.75f });
    // Setting the same variable again replaces its entry, which the count of 1 confirms. Otherwise
    // repeated updates would use up the limited room.
    child.set(&defs[0], { 0.8f });
    EXPECT_EQ(child.entryCount, 1);
    EXPECT_EQ(*child.getValue(&defs[0]), 0.8f);
    EXPECT_EQ(*parent.getValue(&defs[0]), 0.5f);
    // A value outside the range is stored at the nearest bound, 1 for 5 and 0 for -2, and
    // reported.
    const std::string above = captureReport([&] { child.set(&defs[1], { 5.0f }); });
    EXPECT_EQ(*child.getValue(&defs[1]), 1.0f);
    EXPECT_NE(above.find("WARNING! set animation variable out of range - Value 5.000 greater than max 1.000\n"),
              std::string::npos);
    const std::string below = captureReport([&] { child.set(&defs[1], { -2.0f }); });
    EXPECT_EQ(*child.getValue(&defs[1]), 0.0f);
    EXPECT_NE(below.find("Value -2.000 less than min 0.000\n"), std::string::npos);
    defs[2].minimum = 2.0f;
    defs[2].maximum = 4.0f;
    child.set(&defs[2], { 3.0f });
    // The place within the range: (3 - 2) / (4 - 2) = 0.5.
    EXPECT_EQ(child.getNormalizedValue(&defs[2]), 0.5f);
    // Variables 0 to 2 are already stored, and these 29 bring the context to 32.
    for (int i = 3; i < 32; i++)
        child.set(&defs[i], { 0.5f });
    EXPECT_EQ(child.entryCount, 32);
    const std::string full = captureReport([&] { child.set(&defs[33], { 0.5f }); });
    EXPECT_EQ(child.entryCount, 32) << "a 33rd entry is refused";
    EXPECT_NE(full.find("refused"), std::string::npos);
    // The refused variable has no entry in the child or the parent, so the lookup ends at the
    // default.
    EXPECT_EQ(*child.getValue(&defs[33]), 0.25f);
}

} // namespace
