// Bone chains and cloth: the step of one simulated bone (gravity, damping,
// the body's movement, the anchor, collide shapes, Verlet), the cloth's
// clamped and sub-stepped steps, sleep and forces, its set-up refusals, the
// simulation text files by version, their cache, and a swinging strip.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "animation/bonesim.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/pose.h"
#include "animation/skeleton.h"
#include "core/io/package.h"
#include "core/io/package_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/woxstring.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/math_support.h"
#include "support/skeletal_sim_support.h"
#include "support/skeleton_support.h"

namespace {

// A chain hanging from "anchor" at the body origin: bones "b1" ... "bN",
// each 1 below its parent, the last one's child the end "tip".
struct SStrip {
    // The model is given the skeleton's address and the instance the model's, so the three live
    // together. Members are destroyed in reverse order of declaration: the instance first, the
    // skeleton last.
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;

    explicit SStrip(int bones)
    {
        // The anchor takes index 0, so the number in a bone's name is also its skeleton index.
        // SStrip(3) has five bones: anchor 0, b1 to b3 at 1 to 3, and tip 4.
        std::vector<std::string> names = { "anchor" };
        for (int i = 1; i <= bones; i++)
            names.push_back("b" + std::to_string(i));
        names.push_back("tip");
        SSkeletonSource source;
        source.bones = boneChain(names);
        loadSkeletonSource(skeleton, source, "strip.skb");
        nameTestModel(model, "strip.dfm", nullptr);
        const int count = (int)names.size();
        for (int b = 0; b < count; b++) {
            // Origins are relative to the parent, so the offsets add up along the chain: b1 lies
            // at (0, -1, 0) in body space, b3 at (0, -3, 0). The expected positions in the tests
            // below rest on this.
            model.boneOrigins[b] = b == 0 ? CVector(0, 0, 0) : CVector(0, -1, 0);
            // The tip gets -1 for no child. The fatal case of a collide bone without a child uses
            // exactly this bone.
            model.childBones[b] = b + 1 < count ? b + 1 : -1;
        }
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
        instance.setModelName("strip.dfm");
        instance.setModelPtr(&model);
    }
    // The destructor body runs before any member is destroyed, so the instance lets go of the
    // model while both still exist.
    ~SStrip() { instance.setModelPtr(nullptr); }
};

// A bone of the strip with its tip at the next bone's origin.
SBoneSim hangingBone(CDeformableModelInstance& instance, int bone, const CVector& restOffset)
{
    // The order matters: reset gives the defaults, the rest offset replaces one of them, and setup
    // then derives the parent index, the rest length and the starting tip from it. Settings that a
    // test changes afterwards, such as gravity, act from the first step on.
    SBoneSim b;
    b.reset();
    b.restOffset = restOffset;
    b.setup(&instance, bone);
    return b;
}

// Apart from the time step and the movement, the arguments are zero, null or a zero vector, so
// what a test observes comes from the bone's own settings. A null movement stands for no movement
// at all.
void step(SBoneSim& b, CDeformableModelInstance& instance, float dt, CVector* movement = nullptr)
{
    CVector unused(0, 0, 0);
    b.process(dt, &instance, movement, 0, nullptr, &unused, nullptr, nullptr, 0);
}

TEST(BoneSim, ADefaultBoneHangsAlongGravityAndItsVelocityTakesTheDampingOncePerStep)
{
    SStrip strip(1);
    // Pointing sideways, it swings down to hang 1 below its origin.
    SBoneSim b = hangingBone(strip.instance, 1, CVector(1, 0, 0));
    // Bone 1 is b1, whose parent is the anchor at index 0. Its tip starts at its origin plus the
    // rest offset: (0, -1, 0) + (1, 0, 0) = (1, -1, 0).
    EXPECT_EQ(b.parentBoneIndex, 0);
    EXPECT_FLOAT_EQ(b.restLength, 1.0f);
    expectNear(b.position, CVector(1, -1, 0));
    // Twenty seconds of steps let the damping use up the swing. The end position has a loose
    // tolerance for what swing is left, while the length below has a tight one, because the tip is
    // put back at the rest length in each step, however fast it still moves.
    for (int i = 0; i < 600; i++)
        step(b, strip.instance, 1.0f / 30.0f);
    expectNear(b.position, CVector(0, -2, 0), 2e-3f);
    EXPECT_NEAR((b.position - strip.instance.getBoneOrgInBodySpace(1)).length(), 1.0f, 1e-5f);
    // The write-back turns the bone so that its rest tip lies on the tip.
    expectNear(b.restOffset * strip.instance.getOneMatrix(1), b.position, 2e-3f);

    // A step of no time moves nothing: only the damping acts, by 0.98.
    b.velocity = CVector(0.5f, 0, 0.25f);
    // Comparing with the velocity just before each step shows that the factor acts exactly once
    // per call: x goes from 0.5 to 0.49, then 0.4802, then 0.470596.
    for (int i = 1; i <= 3; i++) {
        const CVector before = b.velocity;
        step(b, strip.instance, 0.0f);
        EXPECT_FLOAT_EQ(b.velocity.x, before.x * 0.98f) << "step " << i;
        EXPECT_FLOAT_EQ(b.velocity.z, before.z * 0.98f) << "step " << i;
    }
}

TEST(BoneSim, TheBodysMovementPullsTheTipByInertiaOverTheStepSquared)
{
    struct SCase {
        const char* what;
        // When false, a null pointer is passed instead of the vector. The first two rows expect
        // the same result, so a null movement and a zero one must be equivalent.
        bool given;
        CVector movement;
        float velocityZ;   // -d × inertia / dt² × dt
    };
    // Worked through for the forward row: 0.01 × 0.5 / 0.01 × 0.1 = 0.05, and the sign turns
    // because the tip lags behind the body, so the velocity is -0.05. Over the step of 0.1 the tip
    // then moves by -0.005.
    const SCase cases[] = {
        { "none", false, CVector(0, 0, 0), 0.0f },
        { "zero", true, CVector(0, 0, 0), 0.0f },
        { "forward", true, CVector(0, 0, 0.01f), -0.01f * 0.5f / (0.1f * 0.1f) * 0.1f },
        { "back", true, CVector(0, 0, -0.02f), 0.02f * 0.5f / (0.1f * 0.1f) * 0.1f },
    };
    for (const SCase& c : cases) {
        // Each case needs a new strip, since a step writes the turned bone back into the
        // instance's pose and the next case would start from there.
        SStrip strip(1);
        SBoneSim b = hangingBone(strip.instance, 1, CVector(0, -1, 0));
        // Without gravity, and with the tip hanging straight down, the inertia is the one thing
        // that can move the tip along z.
        b.gravity = 0.0f;
        b.inertia = 0.5f;
        CVector movement = c.movement;
        step(b, strip.instance, 0.1f, c.given ? &movement : nullptr);
        EXPECT_NEAR(b.velocity.z, c.velocityZ, 2e-3f) << c.what;
        EXPECT_NEAR(b.position.z, c.velocityZ * 0.1f, 2e-4f) << c.what;
    }
}

TEST(BoneSim, ABoneWithoutParentMovesWithItsTipAndKeepsNoTurn)
{
    SStrip strip(1);
    SBoneSim b = hangingBone(strip.instance, 0, CVector(0, 0, 1));
    EXPECT_EQ(b.parentBoneIndex, -1);
    // The rest offset given was (0, 0, 1). Setup replaces it with zero for a bone without a
    // parent, because such a bone has no direction to turn toward its tip.
    expectNear(b.restOffset, CVector(0, 0, 0));
    b.position = CVector(0.5f, 0.25f, 0);
    b.gravity = 0.0f;
    step(b, strip.instance, 1.0f / 30.0f);
    // The anchor holds the tip at the rest length from the origin, and the
    // write-back brings the bone's origin to the tip.
    expectNear(strip.instance.getBoneOrgInBodySpace(0), b.position);
    // A quaternion w of 1 is the identity, so the step has moved the root bone without turning it.
    const CQuat q = strip.instance.getBoneOrientInParentBoneSpace(0);
    EXPECT_FLOAT_EQ(q.w, 1.0f);
}

TEST(BoneSim, AVerletBoneThatNothingMovesGainsNoSpeedBetweenSteps)
{
    // The two bones need a strip each, because each step writes its result into the pose of the
    // instance it is given.
    SStrip euler(1), verlet(1);
    SBoneSim e = hangingBone(euler.instance, 1, CVector(1, 0, 0));
    SBoneSim v = hangingBone(verlet.instance, 1, CVector(1, 0, 0));
    v.useVerlet = 1;
    float dropsEuler[2], dropsVerlet[2];
    for (int i = 0; i < 2; i++) {
        const float ye = e.position.y, yv = v.position.y;
        step(e, euler.instance, 1.0f / 30.0f);
        step(v, verlet.instance, 1.0f / 30.0f);
        dropsEuler[i] = ye - e.position.y;
        dropsVerlet[i] = yv - v.position.y;
        // The comparison is exact on purpose. Verlet takes its speed from the difference between
        // the position and the previous position, so equal values leave nothing to carry into the
        // next step.
        EXPECT_EQ(v.previousPosition.x, v.position.x);
        EXPECT_EQ(v.previousPosition.y, v.position.y);
    }
    // Euler accelerates; Verlet starts each step from rest.
    EXPECT_GT(dropsEuler[1], dropsEuler[0] * 1.5f);
    EXPECT_GT(dropsVerlet[0], 0.0f);
    // Gravity acts afresh from rest in each Verlet step, so the second drop is about as large as
    // the first. The 1 percent allows for rounding and the slightly changed angle.
    EXPECT_LT(dropsVerlet[1], dropsVerlet[0] * 1.01f);
}

TEST(BoneSim, APointInsideACollideShapeGoesToItsScaledSurface)
{
    // The shape is a tube with an elliptical cross-section from z = 0 to z = length, closed by
    // half ellipsoids that reach capRadius beyond either end. Here it spans z from -4 to 7.
    SCollideBone shape = {};
    shape.radiusX = 1.0f;
    shape.radiusY = 2.0f;
    shape.capRadius = 4.0f;
    shape.length = 3.0f;
    // With an identity matrix and the centre at zero, body and shape coordinates are the same, so
    // the table can be read directly in the shape's frame.
    shape.bodyToShape.identity();
    shape.centre = CVector(0, 0, 0);
    struct SCase {
        const char* what;
        CVector point;
        float radius;
        bool hit;
        CVector result;
    };
    // The push takes the direction from the axis and scales it by the radii. For (0.3, 0.4) the
    // direction is (0.6, 0.8), and times the radii 1 and 2 that gives (0.6, 1.6), with z kept. A
    // point on the axis has no direction and stays put, yet counts as a hit. The extra radius is
    // added to the shape's own: 1 + 0.5 = 1.5. The cap corner is outside since 0.9² + (3.9 / 4)²
    // is above 1.
    const SCase cases[] = {
        { "body", CVector(0.3f, 0.4f, 1.0f), 0.0f, true, CVector(0.6f, 1.6f, 1.0f) },
        { "body at z = 0", CVector(0.3f, 0.4f, 0.0f), 0.0f, true, CVector(0.6f, 1.6f, 0.0f) },
        { "body at z = length", CVector(0.0f, 0.5f, 3.0f), 0.0f, true, CVector(0, 2, 3) },
        { "on the axis", CVector(0, 0, 2), 0.0f, true, CVector(0, 0, 2) },
        { "outside the body", CVector(1.1f, 0, 1), 0.0f, false, CVector(1.1f, 0, 1) },
        { "extra radius", CVector(1.1f, 0, 1), 0.5f, true, CVector(1.5f, 0, 1) },
        { "lower cap", CVector(0, 0, -2), 0.0f, true, CVector(0, 0, -4) },
        { "upper cap", CVector(0, 0, 5), 0.0f, true, CVector(0, 0, 7) },
        { "beyond the cap", CVector(0, 0, 7.5f), 0.0f, false, CVector(0, 0, 7.5f) },
        { "cap corner outside", CVector(0.9f, 0, -3.9f), 0.0f, false, CVector(0.9f, 0, -3.9f) },
    };
    for (const SCase& c : cases) {
        // The point is changed in place, so each case works on a copy. On a miss it has to come
        // back unchanged, which is why those rows repeat the point as the result.
        CVector p = c.point;
        EXPECT_EQ(SBoneSim::collidePoint(p, c.radius, shape), c.hit) << c.what;
        expectNear(p, c.result);
    }
    // A turned and moved shape: the push happens in its frame.
    shape.centre = CVector(10, 0, 0);
    // Points are row vectors here, so each group of three elements is the image of one body axis
    // in the shape's frame.
    shape.bodyToShape.m[0] = 0; shape.bodyToShape.m[1] = 0; shape.bodyToShape.m[2] = 1;   // body x → shape z
    shape.bodyToShape.m[3] = 0; shape.bodyToShape.m[4] = 1; shape.bodyToShape.m[5] = 0;
    shape.bodyToShape.m[6] = -1; shape.bodyToShape.m[7] = 0; shape.bodyToShape.m[8] = 0;   // body z → shape -x
    // Relative to the centre the point is (1, 0, -0.5), which the matrix turns into (0.5, 0, 1) in
    // the shape's frame. The push to radius 1 gives (1, 0, 1), and turned back and moved by the
    // centre that is (11, 0, -1).
    CVector p(11, 0, -0.5f);
    EXPECT_TRUE(SBoneSim::collidePoint(p, 0, shape));
    expectNear(p, CVector(11, 0, -1));
}

TEST(BoneSim, AngleLimitsKeepTheRestLengthAndFeedHalfTheChangeToTheVelocity)
{
    SStrip strip(1);
    SBoneSim b = hangingBone(strip.instance, 1, CVector(0, -1, 0));
    // With no gravity and a damping of 1, a velocity after the step can come only from a
    // correction of the tip's position.
    b.limitAngles = 1;
    b.gravity = 0.0f;
    b.damping = 1.0f;
    // Measured from the bone's origin (0, -1, 0) this is (0.6, -0.8, 0), a vector of length 1. The
    // tip already has its rest length, so the anchor has nothing to correct either.
    b.position = CVector(0.6f, -1.8f, 0);
    // The wide limits clamp nothing: the tip stays, one unit out, unpushed.
    step(b, strip.instance, 0.1f);
    expectNear(b.position, CVector(0.6f, -1.8f, 0));
    expectNear(b.velocity, CVector(0, 0, 0), 1e-3f);

    // The heading limit turns the tip back.

    SStrip other(1);
    // The rest direction along z is heading 0, so the limits of -0.1 and 0.1 set below lie on
    // either side of it.
    SBoneSim c = hangingBone(other.instance, 1, CVector(0, 0, 1));
    c.limitAngles = 1;
    c.gravity = 0.0f;
    c.damping = 1.0f;
    c.minHeading = -0.1f;
    c.maxHeading = 0.1f;
    c.position = CVector(1, -1, 0);   // heading π/2 from the origin (0, -1, 0)
    step(c, other.instance, 0.1f);
    expectNear(c.position, CVector(sinf(0.1f), -1, cosf(0.1f)), 1e-4f);
    // Half of the change is divided by the time step, which makes a factor of 5. The tip goes from
    // (1, -1, 0) to about (0.0998, -1, 0.995), so the velocity is about (-4.50, 0, 4.98).
    expectNear(c.velocity, (CVector(sinf(0.1f), -1, cosf(0.1f)) - CVector(1, -1, 0)) * (0.5f / 0.1f), 1e-3f);
}

// ---- The cloth ------------------------------------------------------------------------------------

// A cloth text file of the version with the strip's bones b1...bN, each on
// its own settings line (the fields of each version as the file holds them).
std::string clothFile(int version, int bones, const std::string& record, const std::string& after = "")
{
    // Words such as Cloth, Bones and label only fill their lines. Other tests here write single
    // letters in their place and load just as well, so what counts is the order of the lines.
    std::string text = "Cloth\n" + std::to_string(version) + "\nBones\n" + std::to_string(bones) + "\nlabel\n";
    // Each bone takes two lines, its name and its record. The name line is written for old
    // versions as well: before version 8 it is passed over, and the index that opens the record
    // names the bone.
    for (int i = 1; i <= bones; i++)
        text += "b" + std::to_string(i) + "\n" + record + "\n";
    // With nothing after the bones the file simply ends there, and loading still succeeds with no
    // shapes and no links.
    return text + after;
}

void loadCloth(CClothSim& cloth, const std::string& text)
{
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString error;
    // ASSERT_TRUE needs a function that returns void and leaves only this helper, so a caller
    // carries on after a failed load.
    ASSERT_TRUE(cloth.load(in, error)) << error.text;
}

// Bones b1..bN hanging with default settings, version 17.
void loadHangingCloth(CClothSim& cloth, int bones, const std::string& links = "")
{
    // The record reads: stiffness 0, damping 0.98, gravity 32, inertia 0.01, no collision, then
    // the rest offset (0, -1, 0), which puts each tip on the next bone's origin. The pitch and
    // heading limits are too wide to clamp anything, and the last 0 selects Euler rather than
    // Verlet.
    loadCloth(cloth, clothFile(17, bones,
                               "0,0.98,32,0.01,0,0,-1,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0",
                               "Collide\n0\nLinks\n" + links + "Reserved\n0\nScale\n1\n"));
}

TEST(ClothSim, StepsAreClampedToBetweenASixtiethAndAThirtiethOfASecond)
{
    struct SCase {
        float dt;
        float asRun;
    };
    // One step above the range, one below it and one inside it, which is about 0.0167 to 0.0333.
    // The step of 0.025 must pass through unchanged.
    const SCase cases[] = { { 0.1f, 1.0f / 30.0f }, { 0.001f, 1.0f / 60.0f }, { 0.025f, 0.025f } };
    for (const SCase& c : cases) {
        SStrip a(3), b(3);
        CClothSim ca, cb;
        loadHangingCloth(ca, 3);
        loadHangingCloth(cb, 3);
        DynamicString error;
        ca.setup(&a.instance, error);
        cb.setup(&b.instance, error);
        // A strip hanging at rest would look the same for any time step. The sideways speed on the
        // last bone makes a difference in the step visible in its position.
        for (CClothSim* cloth : { &ca, &cb })
            cloth->bones[2].velocity = CVector(3, 0, 0);
        ca.process(c.dt, &a.instance, nullptr, nullptr, nullptr, 0);
        cb.process(c.asRun, &b.instance, nullptr, nullptr, nullptr, 0);
        for (int i = 0; i < 3; i++) {
            // Both cloths should run the very same float step, so the positions are compared for
            // exact equality.
            EXPECT_EQ(ca.bones[i].position.x, cb.bones[i].position.x) << c.dt;
            EXPECT_EQ(ca.bones[i].position.y, cb.bones[i].position.y) << c.dt;
        }
    }

    // Two sub-steps of a sixtieth each, not of a hundred-and-twentieth.
    SStrip a(2), b(2);
    CClothSim ca, cb;
    loadHangingCloth(ca, 2);
    loadHangingCloth(cb, 2);
    DynamicString error;
    ca.setup(&a.instance, error);
    cb.setup(&b.instance, error);
    ca.bones[1].velocity = cb.bones[1].velocity = CVector(2, 0, 1);
    a.instance.poseToHome(nullptr);
    // This overload takes the number of sub-steps after the time. The cloth simulates twice a
    // sixtieth although the call passes one sixtieth in all.
    ca.process(1.0f / 60.0f, 2, &a.instance, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < 2; i++) {
        // A step leaves the bones turned in the pose, so this strip goes back to its home pose
        // before each step. The other is posed only once before its call, so its second sub-step
        // must come out as if it too had started from the home pose.
        b.instance.poseToHome(nullptr);
        cb.process(1.0f / 60.0f, &b.instance, nullptr, nullptr, nullptr, 0);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(ca.bones[i].position.x, cb.bones[i].position.x);
        EXPECT_FLOAT_EQ(ca.bones[i].position.z, cb.bones[i].position.z);
    }
}

TEST(ClothSim, SlowBonesSleepAfterASecondOfStepsUntilWoken)
{
    SStrip strip(2);
    CClothSim cloth;
    loadHangingCloth(cloth, 2);
    DynamicString error;
    cloth.setup(&strip.instance, error);
    // Hanging at rest, every bone is slow.
    for (int i = 0; i < 29; i++)
        cloth.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    // Twenty-nine steps of a thirtieth make 0.967 seconds, just short of the second. The next step
    // completes it.
    EXPECT_FALSE(cloth.isAsleep());
    cloth.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(cloth.isAsleep());
    // Asleep, its bones are left alone.
    cloth.bones[0].position = CVector(5, 5, 5);
    cloth.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    expectNear(cloth.bones[0].position, CVector(5, 5, 5));
    // A movement of no length does not wake it; one that moves does.
    CVector still(0, 0, 0), moved(0, 0, 0.1f);
    cloth.process(1.0f / 30.0f, &strip.instance, &still, nullptr, nullptr, 0);
    EXPECT_TRUE(cloth.isAsleep());
    cloth.process(1.0f / 30.0f, &strip.instance, &moved, nullptr, nullptr, 0);
    EXPECT_FALSE(cloth.isAsleep());

    // Without bones a cloth sleeps after a second too, and a push wakes it.
    CClothSim empty;
    // This cloth was neither loaded nor set up, so stepping it must work without any bones.
    for (int i = 0; i < 30; i++)
        empty.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(empty.isAsleep());
    // With no bones there is no nearest one to push, but the cloth still has to wake.
    empty.applyForceToLocation(CVector(0, 0, 0), CVector(1, 0, 0));
    EXPECT_FALSE(empty.isAsleep());
}

TEST(ClothSim, ForcesDrawThreeNumbersPerBoneAndWakeTheCloth)
{
    SStrip strip(3);
    CClothSim cloth;
    loadHangingCloth(cloth, 3);
    DynamicString error;
    cloth.setup(&strip.instance, error);
    // An activity of zero puts the cloth to sleep, so that the check for being awake below proves
    // the force woke it.
    cloth.activity = 0.0f;
    // The generator's state is a global that other code draws from too. A fixed seed makes the
    // count of draws checkable, and a zero force must draw as many numbers as a large one, or the
    // sequence after it would shift.
    gRandomNumber = 12345;
    cloth.applyForceToSystem(CVector(0, 0, 0));
    u32 expected = 12345;
    for (int i = 0; i < 9; i++)
        expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(gRandomNumber, expected);
    EXPECT_FALSE(cloth.isAsleep());
    for (int i = 0; i < 3; i++)
        expectNear(cloth.bones[i].velocity, CVector(0, 0, 0));

    // A push of 10 along x gives each bone 9 to 11, less its inertia share.
    cloth.applyForceToSystem(CVector(10, 0, 0));
    // The random factor lies between 0.9 and 1.1, and the inertia of 0.01 takes away 1 percent, so
    // x falls between 8.91 and 10.89. The factor multiplies each component, so y and z stay zero
    // under a push along x.
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(cloth.bones[i].velocity.x, 9.0f * 0.99f);
        EXPECT_LE(cloth.bones[i].velocity.x, 11.0f * 0.99f);
        EXPECT_EQ(cloth.bones[i].velocity.y, 0.0f);
    }
    // A push at a place goes to the nearest bone only.
    for (int i = 0; i < 3; i++)
        cloth.bones[i].velocity = CVector(0, 0, 0);
    // The place is 0.1 from the tip of the second bone and about a unit from the other two. The
    // push arrives without the random factor: 2 × 0.99 = 1.98.
    cloth.applyForceToLocation(cloth.bones[1].position + CVector(0.1f, 0, 0), CVector(0, 0, 2));
    expectNear(cloth.bones[1].velocity, CVector(0, 0, 2 * 0.99f));
    expectNear(cloth.bones[0].velocity, CVector(0, 0, 0));
    expectNear(cloth.bones[2].velocity, CVector(0, 0, 0));
}

TEST(ClothSim, LinksJoinBonesBothWaysAtTheirHomeDistance)
{
    SStrip strip(3);
    CClothSim cloth;
    // The first 2 is the number of links. From version 13 on a link names its bones, and here b1
    // and b3 hang two units apart.
    loadHangingCloth(cloth, 3, "2\n\"b1\",\"b3\",7\n\"b2\",\"b2\",0\n");
    DynamicString error;
    cloth.setup(&strip.instance, error);
    ASSERT_EQ(cloth.bones[0].linkCount, 1);
    // Links are held as pointers into the cloth's own bone array, so that array has to stay where
    // it is once setup has run.
    EXPECT_EQ(cloth.bones[0].links[0], &cloth.bones[2]);
    EXPECT_EQ(cloth.bones[2].links[0], &cloth.bones[0]);
    EXPECT_FLOAT_EQ(cloth.bones[0].linkLength[0], 2.0f);   // the file's 7 is replaced
    // A bone linked to itself, at length 0, which never pulls.
    ASSERT_EQ(cloth.bones[1].linkCount, 2);
    EXPECT_EQ(cloth.bones[1].links[0], &cloth.bones[1]);
    EXPECT_EQ(cloth.bones[1].linkLength[0], 0.0f);
}

using ClothSimDeathTest = testing::Test;

TEST_F(ClothSimDeathTest, SetUpFaultsAreFatal)
{
    // The threadsafe style starts the test program again for each death check, so the child runs
    // this test from its beginning up to the statement that should die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct SCase {
        const char* what;
        std::string file;
        const char* message;
    };
    // The nine links all start at b1 and alternate between b2 and b3. Only b1 exceeds its eight
    // places, while b2 gets five links and b3 four.
    std::string nineLinks = "9\n";
    for (int i = 0; i < 9; i++)
        nineLinks += "\"b1\",\"b" + std::to_string(2 + i % 2) + "\",1\n";
    const std::string bone17 = "0,0.98,32,0.01,0,0,-1,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0";
    // The names and indices are wrong only in relation to a skeleton or to the bones loaded, which
    // is why they surface in setup. Versions 12 and 7 are used where a fault needs indices instead
    // of names. The strip has five bones, so index 40 is outside it.
    const SCase cases[] = {
        { "two simulated bones on one linked bone",
          "Cloth\n17\nBones\n3\nlabel\nb1\n" + bone17 + "\nb1\n" + bone17 + "\nb2\n" + bone17 +
              "\nCollide\n0\nLinks\n1\n\"b1\",\"b2\",1\nR\n0\nS\n1\n",
          "CClothSim::setupLinks - Didn't find two" },
        { "a ninth link", clothFile(17, 3, bone17, "Collide\n0\nLinks\n" + nineLinks + "R\n0\nS\n1\n"),
          "Too many bone links" },
        { "a link index outside the bones", clothFile(12, 2, "0,0.98,32,0.01,0,0,-1,0,0,0.0625,0,0,0,0,0.5,0.75,0",
                                                         "Collide\n0\nLinks\n1\n0,5,1\n"),
          "Can't find bone 5 of the 2 simulated bones" },
        { "a file bone index outside the skeleton", clothFile(7, 1, "40,0,0.98,32,0.01,0,0,-1,0,0"),
          "SBoneSim::setup - invalid bone index" },
        { "a collide bone without a child", clothFile(17, 1, bone17, "Collide\n1\n\"tip\",1,1, 0,0,0, 0,0,0, 0\n"),
          "Can't orient bone with no children!" },
        { "an unknown collide bone", clothFile(17, 1, bone17, "Collide\n1\n\"nobody\",1,1, 0,0,0, 0,0,0, 0\n"),
          "Can't setup collide bone.  Can't find bone nobody in skeleton" },
    };
    for (const SCase& c : cases) {
        SStrip strip(3);
        CClothSim cloth;
        // Loading happens outside the death check, so each of these files must be accepted by load
        // and rejected only by setup.
        loadCloth(cloth, c.file);
        DynamicString error;
        // The message is used as a regular expression searched for in the child's error output, so
        // it needs to match only a part of the text.
        EXPECT_DEATH(cloth.setup(&strip.instance, error), c.message) << c.what;
    }
    // A bone name the skeleton lacks: the lookup's own message.
    SStrip strip(1);
    CClothSim cloth;
    loadCloth(cloth, "Cloth\n17\nBones\n1\nlabel\nnobody\n" + bone17 + "\n");
    DynamicString error;
    EXPECT_DEATH(cloth.setup(&strip.instance, error), "Can't find bone nobody in skeleton");
}

TEST(ClothSim, ACollideBoneRunsFromItsBoneTowardItsChild)
{
    SStrip strip(2);
    CClothSim cloth;
    const std::string bone17 = "0,0.98,32,0.01,1,0,-1,0,0,0.25,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0";
    loadCloth(cloth, "Cloth\n17\nBones\n1\nlabel\nb2\n" + bone17 +
                         "\nCollide\n1\n\"anchor\",0.5,1.5, 0,0,0, 0,0,0, 0\nLinks\n0\nR\n0\nS\n1\n");
    DynamicString error;
    cloth.setup(&strip.instance, error);
    const SCollideBone& c = cloth.collideBones[0];
    EXPECT_EQ(c.boneIndex, 0);
    // The length override in the file is 0, so the length comes from the distance between the
    // anchor and its child b1, which is 1.
    EXPECT_FLOAT_EQ(c.length, 1.0f);
    EXPECT_FLOAT_EQ(c.capRadius, 1.0f);
    cloth.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    // The shape's axis points down the anchor: its far end lies on b1.
    const CVector end = CVector(0, 0, c.length) * [&] {
        // The matrix goes from body to shape, and for a rotation the transpose is the inverse.
        // Copying it with rows and columns exchanged and adding the centre gives the way back from
        // shape to body, so the far end (0, 0, 1) should come out at (0, -1, 0).
        CXForm x;
        x.identity();
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                x.e[r * 4 + k] = c.bodyToShape.m[k * 3 + r];
        x.setTrans(c.centre);
        return x;
    }();
    expectNear(end, strip.instance.getBoneOrgInBodySpace(1));
}

// ---- Files ----------------------------------------------------------------------------------------

TEST(ClothFile, EachVersionReadsItsOwnFields)
{
    // A row holds the record as its version writes it and the values expected after loading. Where
    // a version lacks a field, the row expects the default, such as gravity 32 in version 2.
    struct SCase {
        int version;
        const char* record;
        int boneIndex;
        float gravity, inertia;
        int collide;
        CVector rest;
        int reservedFlag;
        float radius, maxPitch, friction;
        int limitAngles, midpoints;
        float midpointRadius;
        int verlet;
        int collideBones, links;
    };
    // New fields are not always appended. Version 5 puts the inertia, and version 6 the collide
    // flag, in front of the rest offset, and version 8 drops the leading bone index. Reading a
    // record by the rules of a neighbouring version would thus shift the values after that point.
    // From version 8 the index is still 0 after loading, since the name is looked up only in
    // setup.
    const SCase cases[] = {
        { 2, "3,0.5,0.9", 3, 32, 0.01f, 0, CVector(0, 0, 0), 0, 0.0625f, 9999.9f, 0.5f, 0, 0, 0.0625f, 0, 0, 0 },
        { 3, "3,0.5,0.9,20", 3, 20, 0.01f, 0, CVector(0, 0, 0), 0, 0.0625f, 9999.9f, 0.5f, 0, 0, 0.0625f, 0, 0, 0 },
        { 4, "3,0.5,0.9,20,1,2,3", 3, 20, 0.01f, 0, CVector(1, 2, 3), 0, 0.0625f, 9999.9f, 0.5f, 0, 0, 0.0625f, 0,
          0, 0 },
        { 5, "3,0.5,0.9,20,0.2,1,2,3", 3, 20, 0.2f, 0, CVector(1, 2, 3), 0, 0.0625f, 9999.9f, 0.5f, 0, 0, 0.0625f,
          0, 0, 0 },
        { 6, "3,0.5,0.9,20,0.2,1,1,2,3", 3, 20, 0.2f, 1, CVector(1, 2, 3), 0, 0.0625f, 9999.9f, 0.5f, 0, 0,
          0.0625f, 0, 1, 0 },
        { 7, "3,0.5,0.9,20,0.2,1,1,2,3,7", 3, 20, 0.2f, 1, CVector(1, 2, 3), 7, 0.0625f, 9999.9f, 0.5f, 0, 0,
          0.0625f, 0, 1, 0 },
        { 8, "0.5,0.9,20,0.2,1,1,2,3,7", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7, 0.0625f, 9999.9f, 0.5f, 0, 0,
          0.0625f, 0, 1, 0 },
        { 10, "0.5,0.9,20,0.2,1,1,2,3,7,0.3", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7, 0.3f, 9999.9f, 0.5f, 0, 0,
          0.0625f, 0, 1, 1 },
        { 11, "0.5,0.9,20,0.2,1,1,2,3,7,0.3,-1,1,-2,2,0.25,0.5", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7, 0.3f, 1,
          0.25f, 0, 0, 0.0625f, 0, 1, 1 },
        { 12, "0.5,0.9,20,0.2,1,1,2,3,7,0.3,-1,1,-2,2,0.25,0.5,1", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7, 0.3f, 1,
          0.25f, 1, 0, 0.0625f, 0, 1, 1 },
        { 14, "0.5,0.9,20,0.2,1,1,2,3,7,0.3,-1,1,-2,2,0.25,0.5,1,1,0.125", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7,
          0.3f, 1, 0.25f, 1, 1, 0.125f, 0, 1, 1 },
        { 17, "0.5,0.9,20,0.2,1,1,2,3,7,0.3,-1,1,-2,2,0.25,0.5,1,1,0.125,1", 0, 20, 0.2f, 1, CVector(1, 2, 3), 7,
          0.3f, 1, 0.25f, 1, 1, 0.125f, 1, 1, 1 },
    };
    for (const SCase& c : cases) {
        std::string after;
        if (c.version >= 6)
            after += "Collide\n1\n\"anchor\",0.5,1.5, 0.1,0.2,0.3, 0.4,0.5,0.6, 2\n";
        // Links appear in version 9 with bone indices and switch to quoted names in version 13.
        if (c.version >= 9)
            after += c.version < 13 ? "Links\n1\n0,0,4\n" : "Links\n1\n\"b1\",\"b1\",4\n";
        if (c.version >= 15)
            after += "Reserved\n5\n";
        if (c.version >= 16)
            after += "Scale\n0.5\n";
        CClothSim cloth;
        loadCloth(cloth, clothFile(c.version, 1, c.record, after));
        // The version is a static member that each load overwrites, so it is checked right after
        // this file's load.
        EXPECT_EQ(SBoneSim::currentVersion, c.version);
        ASSERT_EQ(cloth.boneCount, 1);
        const SBoneSim& b = cloth.bones[0];
        SCOPED_TRACE(c.version);
        EXPECT_EQ(b.boneIndex, c.boneIndex);
        EXPECT_FLOAT_EQ(b.stiffness, 0.5f);
        EXPECT_FLOAT_EQ(b.damping, 0.9f);
        EXPECT_FLOAT_EQ(b.gravity, c.gravity);
        EXPECT_FLOAT_EQ(b.inertia, c.inertia);
        EXPECT_EQ(b.collide, c.collide);
        expectNear(b.restOffset, c.rest);
        EXPECT_EQ(b.reservedFlag, c.reservedFlag);
        EXPECT_FLOAT_EQ(b.collisionRadius, c.radius);
        EXPECT_FLOAT_EQ(b.maxPitch, c.maxPitch);
        EXPECT_FLOAT_EQ(b.groundFriction, c.friction);
        EXPECT_EQ(b.limitAngles, c.limitAngles);
        EXPECT_EQ(b.collideMidpoints, c.midpoints);
        EXPECT_FLOAT_EQ(b.midpointRadius, c.midpointRadius);
        EXPECT_EQ(b.useVerlet, c.verlet);
        EXPECT_STREQ(b.boneName, c.version >= 8 ? "b1" : "");
        EXPECT_EQ(cloth.collideBoneCount, c.collideBones);
        EXPECT_EQ(cloth.linkCount, c.links);
        EXPECT_EQ(cloth.reservedValue, c.version >= 15 ? 5 : 0);
        EXPECT_FLOAT_EQ(cloth.linkLengthScale, c.version >= 16 ? 0.5f : 1.0f);
        if (c.collideBones) {
            const SCollideBone& s = cloth.collideBones[0];
            EXPECT_STREQ(s.name, "anchor");
            EXPECT_FLOAT_EQ(s.radiusY, 1.5f);
            EXPECT_FLOAT_EQ(s.offset.z, 0.3f);
            // The file gives the angles as pitch, bank, heading, after the three offsets and
            // before the length override.
            EXPECT_FLOAT_EQ(s.angles.pitch, 0.4f);
            EXPECT_FLOAT_EQ(s.angles.bank, 0.5f);
            EXPECT_FLOAT_EQ(s.angles.heading, 0.6f);
            EXPECT_FLOAT_EQ(s.lengthOverride, 2.0f);
        }
        if (c.links) {
            // The length is still the file's own 4, because setup, which replaces it by the home
            // distance, has not been called.
            EXPECT_FLOAT_EQ(cloth.links[0].length, 4.0f);
            EXPECT_STREQ(cloth.links[0].firstName, c.version >= 13 ? "b1" : "");
        }
    }
}

TEST(ClothFile, LongNamesAreCutAndCountsBeyondTheLimitsRefused)
{
    const std::string longName(40, 'n');
    CClothSim cloth;
    // The record holds just two fields. Reading a damping of 0.98 from it shows that the rest of
    // the overlong name line is dropped and does not run into the record.
    loadCloth(cloth, "Cloth\n17\nBones\n1\nlabel\n" + longName + " and more\n0,0.98\n" +
                         "Collide\n1\n\"" + longName + "\",1,1, 0,0,0, 0,0,0, 0\nLinks\n0\n");
    // Thirty-one characters are kept, which leaves room for the terminator in a field of 32.
    EXPECT_EQ(std::string(cloth.bones[0].boneName), longName.substr(0, 31));
    EXPECT_EQ(std::string(cloth.collideBones[0].name), longName.substr(0, 31));
    EXPECT_FLOAT_EQ(cloth.bones[0].damping, 0.98f);

    // Each file stops at one excessive count, with zero in the sections before it: 201 bones,
    // 100000 collide shapes, 801 links.
    for (const char* text : { "C\n17\nB\n201\nl\n", "C\n17\nB\n0\nl\nC\n100000\n", "C\n17\nB\n0\nl\nC\n0\nL\n801\n" }) {
        CClothSim refused;
        CInStreamMemory in(text, (int)strlen(text));
        DynamicString error;
        EXPECT_FALSE(refused.load(in, error)) << text;
        EXPECT_NE(strstr(error.text, "Too many"), nullptr) << error.text;
        // The refused count itself must not stay behind in the cloth, since later loops would run
        // over arrays that were never filled.
        EXPECT_EQ(refused.boneCount + refused.collideBoneCount + refused.linkCount, 0);
    }
    // A negative count is none.
    CClothSim none;
    loadCloth(none, "C\n17\nB\n-4\nl\n");
    EXPECT_EQ(none.boneCount, 0);
    EXPECT_EQ(none.bones, nullptr);
}

class SkeletalSimFileCacheTest : public testing::Test {
protected:
    // The cache is static and outlives a single test. It is emptied before each test as well as
    // after, so the counts below start from zero whatever ran earlier.
    void SetUp() override { CSkeletalSimFileCache::reset(); }
    void TearDown() override { CSkeletalSimFileCache::reset(); }
};

TEST_F(SkeletalSimFileCacheTest, ChunksAndDiscFilesAreCachedOnceByName)
{
    CScopedDiscRoot disc;
    const std::string first = skeletalSimChunk(1, "first"), second = skeletalSimChunk(1, "second");
    CInStreamMemory a(first.data(), (int)first.size()), b(second.data(), (int)second.size());
    // The two names differ only in case and come through different handlers, yet they share one
    // entry. The first chunk wins, as the text read back below shows.
    CSkeletalSimFileCache::packageHandler__jug(0, "Banner.jug", a);
    CSkeletalSimFileCache::packageHandler__sbs(0, "banner.JUG", b);
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 1);
    // The name a chunk brought opens no file: there is none on the disc.
    CInStreamMemory stream;
    DynamicString error;
    ASSERT_TRUE(CSkeletalSimFileCache::cache("banner.jug", stream, error)) << error.text;
    char text[16] = "";
    // Reading at most 15 bytes into the zeroed array of 16 leaves a terminator behind the text.
    EXPECT_EQ(stream.read(text, 15), 5);
    EXPECT_STREQ(text, "first");

    disc.addFile("skeletal/plant.jug", "plant text");
    ASSERT_TRUE(CSkeletalSimFileCache::cache("plant.jug", stream, error));
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 2);
    // With the file gone from the disc, the next call can succeed only from the cache, and it also
    // asks for the name in another case.
    unlink((disc.path() + "/skeletal/plant.jug").c_str());
    ASSERT_TRUE(CSkeletalSimFileCache::cache("PLANT.jug", stream, error));
    memset(text, 0, sizeof text);
    EXPECT_EQ(stream.read(text, 15), 10);
    EXPECT_STREQ(text, "plant text");

    struct SCase {
        const char* name;
        const char* message;
    };
    const SCase refusals[] = { { "missing.jug", "Can't find file missing.jug" },
                               { "..\\escape.jug", "Can't find file ..\\escape.jug" } };
    for (const SCase& c : refusals) {
        EXPECT_FALSE(CSkeletalSimFileCache::cache(c.name, stream, error));
        EXPECT_STREQ(error.text, c.message);
    }
    // Neither refused name has taken an entry.
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 2);
}

// A damaged chunk fails its package's load with the reason and takes no
// entry; a full cache is still the game's end.
TEST_F(SkeletalSimFileCacheTest, BadChunksAreRefusedAndAFullCacheIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct SCase {
        std::string chunk;
        const char* message;
    };
    // The first row has a wrong version and the second announces 100000 bytes for a text of four.
    // The third is written out by hand: version 1, then a size whose top bit is set, so it is
    // negative as a signed number. It holds zero bytes, hence the explicit length of 12.
    const SCase cases[] = {
        { skeletalSimChunk(2, "text"), "'_jug' chunk 'bad.jug': Incorrect skeletal sim file package header version 2 should be 1" },
        // Sizes beyond the package, and below zero.
        { skeletalSimChunk(1, "text", 100000), "'_jug' chunk 'bad.jug': Error reading file" },
        { std::string("\x01\0\0\0\0\0\0\x80text", 12), "'_jug' chunk 'bad.jug': Error reading file" },
    };
    // The handler table is shared by the whole program. It is cleared so that only the handler
    // added here sees the chunks, and cleared again after the loop so that no later test finds it
    // registered.
    resetPackageLoadHandlers();
    addPackageLoadHandler("_jug", CSkeletalSimFileCache::packageHandler__jug);
    const int used = CSkeletalSimFileCache::getUsedCount();
    for (const SCase& c : cases) {
        // The chunk is wrapped in a complete package in memory, so the error passes through
        // loadPackage, which puts the chunk's type and name in front of the handler's reason.
        COutStreamMemory out;
        ASSERT_TRUE(writePackageChunk(out, "_jug", "bad.jug", c.chunk.data(), (int)c.chunk.size()));
        ASSERT_TRUE(writePackageEnd(out));
        CInStreamMemory in(out.getBuffer(), out.getSize());
        char error[kPackageErrorSize];
        EXPECT_FALSE(loadPackage(in, error)) << c.message;
        EXPECT_STREQ(c.message, error);
        EXPECT_EQ(used, CSkeletalSimFileCache::getUsedCount()) << c.message;
    }
    resetPackageLoadHandlers();
    // The sixty-fifth file.
    const std::string chunk = skeletalSimChunk(1, "x");
    // The names must differ, since a repeated name takes no new entry and the cache would never
    // fill.
    for (int i = 0; i < CSkeletalSimFileCache::kMaxEntries; i++) {
        CInStreamMemory in(chunk.data(), (int)chunk.size());
        CSkeletalSimFileCache::packageHandler__jug(0, ("f" + std::to_string(i)).c_str(), in);
    }
    CInStreamMemory in(chunk.data(), (int)chunk.size());
    EXPECT_DEATH(CSkeletalSimFileCache::packageHandler__jug(0, "full", in), "CSkeletalSimFileCache - FULL");
}

// ---- A swinging strip -----------------------------------------------------------------------------

// Draws the segment into the picture, a square brush of the half width.
void drawSegment(std::vector<u8>& rgba, int width, int height, float x0, float y0, float x1, float y1, u32 colour,
                 int half)
{
    // This takes at least two samples per pixel of length, so the line has no gaps: 120 pixels
    // across give 241 steps. The 1 in front keeps the division below valid for a segment of no
    // length, which is how the anchor's dot is drawn.
    const int steps = 1 + (int)(fabsf(x1 - x0) + fabsf(y1 - y0)) * 2;
    for (int s = 0; s <= steps; s++) {
        const float t = (float)s / (float)steps;
        const int cx = (int)lroundf(x0 + (x1 - x0) * t), cy = (int)lroundf(y0 + (y1 - y0) * t);
        // A half width of 0 draws single pixels, 1 a brush of 3 by 3, and 2 one of 5 by 5. Pixels
        // beyond the picture's edge are skipped.
        for (int y = cy - half; y <= cy + half; y++)
            for (int x = cx - half; x <= cx + half; x++)
                if (x >= 0 && y >= 0 && x < width && y < height) {
                    u8* p = &rgba[(size_t)(y * width + x) * 4];
                    // The colour is packed as red, green, blue from the high byte down, so
                    // 0xC03030 becomes 192, 48, 48. The fourth byte makes the pixel opaque.
                    p[0] = (u8)(colour >> 16);
                    p[1] = (u8)(colour >> 8);
                    p[2] = (u8)colour;
                    p[3] = 255;
                }
    }
}

TEST(ClothSim, ASixBoneStripUnderASwingingAnchor)
{
    SStrip strip(6);
    CClothSim cloth;
    // Damped like heavy cloth.
    loadCloth(cloth, clothFile(17, 6, "0,0.85,32,0.01,0,0,-1,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0"));
    DynamicString error;
    cloth.setup(&strip.instance, error);
    for (int frame = 1; frame <= 60; frame++) {
        // The animation swings the anchor from side to side, once in two
        // seconds; the run ends a quarter swing after it passed the middle.
        strip.instance.poseToHome(nullptr);
        const float t = frame / 30.0f;
        // This has to come after the return to the home pose, which would undo it, and before the
        // cloth's step, which reads it. The anchor is at x = 1.5 in frame 15, at -1.5 in frame 45
        // and back at 0 in frame 60.
        strip.instance.setBoneOrgInBodySpace(0, CVector(1.5f * sinf(t * 3.14159265f), 0, 0));
        cloth.process(1.0f / 30.0f, &strip.instance, nullptr, nullptr, nullptr, 0);
    }
    // Seen from the front, x to the right and y up, 12 pixels a unit.
    const int width = 160, height = 100;
    // Filling with 255 gives an opaque white background.
    std::vector<u8> rgba((size_t)width * height * 4, 255);
    // The body origin lies at pixel (80, 12), and y is negated because picture rows run downward.
    // The lowest tip of a straight strip, at y = -7, lands on row 96 and still fits into the 100
    // rows.
    auto px = [](const CVector& v) { return 80.0f + v.x * 12.0f; };
    auto py = [](const CVector& v) { return 12.0f - v.y * 12.0f; };
    drawSegment(rgba, width, height, 20, 12, 140, 12, 0x909090, 0);
    for (int i = 0; i < 6; i++) {
        // The cloth's bone i drives skeleton bone i + 1, because the anchor at index 0 is not
        // simulated.
        const CVector origin = strip.instance.getBoneOrgInBodySpace(i + 1);
        const CVector tip = cloth.bones[i].position;
        drawSegment(rgba, width, height, px(origin), py(origin), px(tip), py(tip), i % 2 ? 0xC03030 : 0x3050C0, 1);
    }
    const CVector anchor = strip.instance.getBoneOrgInBodySpace(0);
    drawSegment(rgba, width, height, px(anchor), py(anchor), px(anchor), py(anchor), 0x000000, 2);
    // Every tip stays one unit from its bone's origin, and the chain trails
    // the anchor.
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR((cloth.bones[i].position - strip.instance.getBoneOrgInBodySpace(i + 1)).length(), 1.0f, 1e-3f);
    // The picture catches changes in the shape of the swing that the length check above cannot
    // see, since a strip can keep its lengths and still move differently.
    expectGoldenImage(goldenPath(__FILE__, "cloth_strip"), "cloth_strip", rgba.data(), width, height, "");
}

} // namespace
