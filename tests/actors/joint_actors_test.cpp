// The hinge and fixed joint actors on physics objects: what they attach to,
// the answers before and after the first frame, the stops, the ratchet, the
// gearing, the creak and the clicks, a hung sign's swing, the weld and a
// script's break.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/joint_actors.h"
#include "actors/physics_object.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "physics_object_support.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_instance.h"
#include "support/model_support.h"
#include "support/sound_support.h"
#include "support/tree_support.h"

namespace {

// One frame at 60 a second. The physics takes two steps in it, so a step is 1/120 s.
const float kDt = 1.0f / 60.0f;

// Supplies the crates and joints for the tests below. A joint attaches in its first process call,
// not in set-up, so a test either calls process itself before it touches the joint's bodies or
// lets run do it.
class JointActorsTest : public PhysicsObjectFixture {
protected:
    void SetUp() override
    {
        PhysicsObjectFixture::SetUp();
        // The classes are registered only if the registry does not know them yet, so a later SetUp
        // with the same registry does not add them twice.
        if (!gActorClassRegistry->findByClassName("CHingeActor")) {
            CHingeActor::initClass(gActorClassRegistry);
            CFixedJointActor::initClass(gActorClassRegistry);
        }
        // A 2 ft cube of 0.05 slugs standing on its base.
        const CBoundingBox3D box(CVector(-1, 0, -1), CVector(1, 2, 1));
        SModelFile crate;
        crate.materials = { "plain" };
        crate.parts = { boxPart("crate", 0, box) };
        crate.box = box;
        disc.addFile("models/test_crate.smb", modelFileBytes(crate));
        // The body's centre lies 1 ft above the object's origin, which is at the base. A crate
        // made at y = 3 therefore has its centre at y = 4, which is why many hinges below are
        // placed one foot above their crate.
        addPhys("crate", objectSource("crate", "test_crate", 1, 1, 2.0f, CVector(0, 1, 0), 0.05f));
    }
    CPhysicsObject* crate(const char* name, const CVector& at, const CMatrix* turn = nullptr)
    {
        CPhysicsObject* o = make(name, "crate.phys", at);
        if (turn)
            o->setPos(&at, turn);
        return o;
    }
    // The object handles must be in place before setUpActor, because set-up already refuses a
    // joint of an object to itself. Adding the joint to made lets run process it along with the
    // crates: the last test relies on that, as it does not call process on its welds.
    template <typename T> T* joint(T* j, const char* name, const CVector& at, CActor* a, CActor* b)
    {
        j->hObject1 = HActor(a);
        j->hObject2 = HActor(b);
        made.push_back(j);
        return setUpActor(j, name, at);
    }
    // props runs on the new hinge before set-up, so set-up and the first process call both see the
    // changed properties. A null b ties a to the world.
    CHingeActor* hinge(const CVector& at, CActor* a, CActor* b = nullptr,
                       const std::function<void(CHingeActor*)>& props = nullptr)
    {
        CHingeActor* h = new CHingeActor;
        if (props)
            props(h);
        return joint(h, "Hinge", at, a, b);
    }
    void run(float seconds, const std::function<void()>& each = nullptr)
    {
        PhysicsObjectFixture::run(seconds, kDt, each);
    }
};

TEST_F(JointActorsTest, WhatTheJointsAttachTo)
{
    CPhysicsObject* a = crate("A", CVector(0, 3, 0));
    CPhysicsObject* b = crate("B", CVector(3, 3, 0));
    // A hinge is an actor but not a physics object, so it serves below as a handle that resolves
    // to the wrong kind.
    CHingeActor* notAnObject = hinge(CVector(9, 9, 9), nullptr);
    phBody* ba = a->getPhysBody(nullptr);
    phBody* bb = b->getPhysBody(nullptr);
    const struct {
        const char* what;
        CActor* one;
        CActor* two;
        phBody* body0;   // the joint's bodies once attached
        phBody* body1;
    } kCases[] = {
        { "nothing resolved", nullptr, nullptr, nullptr, nullptr },
        { "another kind of actor counts as none", notAnObject, nullptr, nullptr, nullptr },
        { "one object: to the world", a, nullptr, ba, nullptr },
        { "two objects", a, b, ba, bb },
        { "the second alone: to the world", nullptr, b, bb, nullptr },
    };
    // The same two crates serve all the cases, so each case must break its joints at the end or
    // they would still hold the crates in the next.
    for (const auto& c : kCases) {
        CHingeActor* h = hinge(CVector(1.5f, 4, 0), c.one, c.two);
        CFixedJointActor* f = joint(new CFixedJointActor, "Weld", CVector(1.5f, 4, 0), c.one, c.two);
        EXPECT_EQ(h->flags & (kActorFlag_Drawn | kActorFlag_Processes), (u32)kActorFlag_Processes) << c.what;
        // Nothing is attached, and the hinge answers nothing, before the first frame.
        EXPECT_TRUE(h->isAttachPending() && f->isAttachPending()) << c.what;
        EXPECT_EQ(JointGetBody(h->getHinge(), 0), nullptr) << c.what;
        EXPECT_FLOAT_EQ(h->getAngle(), 0.0f) << c.what;
        EXPECT_FLOAT_EQ(h->getAngleRate(), 0.0f) << c.what;
        EXPECT_FALSE(h->atMinimumRotation() || h->atMaximumRotation()) << c.what;
        h->process(kDt);
        f->process(kDt);
        EXPECT_FALSE(h->isAttachPending() || f->isAttachPending()) << c.what;
        // A joint to the world has one body, and it may sit in either slot. The first check takes
        // whichever slot is filled, and the second expects another body only when both are.
        for (phJoint* j : { h->getHinge(), f->getJoint() }) {
            EXPECT_EQ(JointGetBody(j, 0) ? JointGetBody(j, 0) : JointGetBody(j, 1), c.body0) << c.what;
            EXPECT_EQ(JointGetBody(j, 0) && JointGetBody(j, 1) ? JointGetBody(j, 1) : nullptr, c.body1) << c.what;
        }
        // Without limits the stops are a whole turn.
        EXPECT_NEAR(JointGetHingeParam(h->getHinge(), kJointParamLoStop), -kPi, 1e-5f) << c.what;
        EXPECT_NEAR(JointGetHingeParam(h->getHinge(), kJointParamHiStop), kPi, 1e-5f) << c.what;
        EXPECT_EQ(JointGetBody(h->getSpringHinge(), 0), nullptr) << c.what << ": no spring asked for";
        // Breaking does two things: it turns the actor off and takes the bodies out of the joint.
        h->breakJoint();
        f->breakJoint();
        EXPECT_FALSE(h->isEnabled() || f->isEnabled()) << c.what;
        EXPECT_EQ(JointGetBody(h->getHinge(), 0), nullptr) << c.what;
        EXPECT_EQ(JointGetBody(f->getJoint(), 0), nullptr) << c.what;
    }
}

// A joint of an object to itself holds nothing and flings the body away:
// the level is refused at set-up, naming the joint and the object.
TEST_F(JointActorsTest, AJointOfAnObjectToItselfIsRefused)
{
    CPhysicsObject* a = crate("Crate", CVector(0, 3, 0));
    // Set up by hand because setup must fail here. The whole message is compared, so it has to
    // name the class, the joint and the object exactly.
    auto refused = [&](CActor* j, const char* reason) {
        j->setName("Self");
        game->addActorToList(j);
        made.push_back(j);
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(j->setup(error, warnings)) << reason;
        EXPECT_STREQ(reason, (const char*)error);
    };
    CHingeActor* h = new CHingeActor;
    h->hObject1 = h->hObject2 = HActor(a);
    refused(h, "CHingeActor 'Self' joins 'Crate' to itself");
    CFixedJointActor* f = new CFixedJointActor;
    f->hObject1 = f->hObject2 = HActor(a);
    refused(f, "CFixedJointActor 'Self' joins 'Crate' to itself");
}

TEST_F(JointActorsTest, LimitsSpringAndTheLevelCollisions)
{
    CPhysicsObject* door = crate("Door", CVector(0, 3, 0));
    // Rotation limits on the actor are in degrees, while the joint's own parameters are in
    // radians: -30 becomes about -0.524 and 60 about 1.047.
    CHingeActor* h = hinge(CVector(0, 4, 0), door, nullptr, [](CHingeActor* h) {
        h->useRotationalLimits = true;
        h->minRot = -30.0f;
        h->maxRot = 60.0f;
        h->springFlag = true;
        h->springERP = -1.0f;
        h->collideWithSet = false;
    });
    phGeom* geom = door->getChildGeom(0);
    // The level's bit must be set to begin with, or finding it clear after the attachment would
    // prove nothing.
    ASSERT_NE(GeomGetCollideBits(geom) & 1u, 0u);
    h->process(kDt);
    EXPECT_NEAR(JointGetHingeParam(h->getHinge(), kJointParamLoStop), -30.0f * kPi / 180.0f, 1e-5f);
    EXPECT_NEAR(JointGetHingeParam(h->getHinge(), kJointParamHiStop), 60.0f * kPi / 180.0f, 1e-5f);
    // The spring is a second hinge on the same body with both stops at 0. It pulls the door back
    // to its starting angle, and the stop's ERP and CFM decide how softly.
    phJoint* spring = h->getSpringHinge();
    EXPECT_EQ(JointGetBody(spring, 0), door->getPhysBody(nullptr));
    EXPECT_FLOAT_EQ(JointGetHingeParam(spring, kJointParamLoStop), 0.0f);
    EXPECT_FLOAT_EQ(JointGetHingeParam(spring, kJointParamHiStop), 0.0f);
    EXPECT_FLOAT_EQ(JointGetHingeParam(spring, kJointParamStopERP), 0.0f) << "a negative ERP is raised to 0";
    EXPECT_FLOAT_EQ(JointGetHingeParam(spring, kJointParamStopCFM), 0.1f);
    EXPECT_EQ(GeomGetCollideBits(geom) & 1u, 0u) << "no collisions with the level while joined";
    EXPECT_TRUE(h->atMinimumRotation() == false && fabsf(h->getAngle()) < 1.0f);
    // The setter reaches the joint at once, without a process call. The door is still near 0
    // degrees, so a stop at 0.5 lies within the one degree that counts as being there.
    h->setMinimumRotation(0.5f);
    EXPECT_TRUE(h->atMinimumRotation()) << "within a degree of the stop";
    EXPECT_NEAR(JointGetHingeParam(h->getHinge(), kJointParamLoStop), 0.5f * kPi / 180.0f, 1e-6f);
    // Friction is written to both the live joint and the actor's field, and the two must agree.
    h->setJointFriction(40.0f);
    EXPECT_FLOAT_EQ(JointGetHingeParam(h->getHinge(), kJointParamFMax), 40.0f);
    EXPECT_FLOAT_EQ(h->maxFrictionForce, 40.0f);
    // The collision bit was cleared only for as long as the joint lasts, so breaking has to give
    // it back, and the spring must let go of the door as well.
    h->breakJoint();
    EXPECT_NE(GeomGetCollideBits(geom) & 1u, 0u) << "broken, it collides with the level again";
    EXPECT_EQ(JointGetBody(spring, 0), nullptr);
}

TEST_F(JointActorsTest, AligningTheAxisTurnsTheActorsXAxisOntoIt)
{
    // No objects are needed, since only the actor's own orientation is read.
    CHingeActor* h = hinge(CVector(0, 4, 0), nullptr);
    // The axes need not be unit vectors: (0, 0, -2) must give an x axis of (0, 0, -1).
    const CVector kAxes[] = { CVector(0, 1, 0), CVector(0, 0, -2), CVector(1, 1, 0), CVector(0.3f, -0.4f, 0.5f) };
    for (const CVector& axis : kAxes) {
        h->alignHingeAxis(axis);
        const CMatrix& m = h->getDirMat();
        const CVector x = m.getBodyXAxisInInertialSpace();
        const CVector unit = axis * (1.0f / axis.length());
        EXPECT_NEAR((x - unit).length(), 0.0f, 1e-5f) << axis.x << " " << axis.y << " " << axis.z;
        // A turn, not a mirror image.
        const float det = m.m[0] * (m.m[4] * m.m[8] - m.m[5] * m.m[7]) - m.m[1] * (m.m[3] * m.m[8] - m.m[5] * m.m[6]) +
                          m.m[2] * (m.m[3] * m.m[7] - m.m[4] * m.m[6]);
        EXPECT_NEAR(det, 1.0f, 1e-5f) << axis.x << " " << axis.y << " " << axis.z;
    }
}

TEST_F(JointActorsTest, ARatchetFollowsTheTurnAndReopensPastAHalfTurn)
{
    for (int ratchet : { 1, 2 }) {
        // Without gravity the wheel's turn comes from the spin alone.
        gPhysics->setGravity(CVector(0, 0, 0));
        const float x = 6.0f * (float)ratchet;
        CPhysicsObject* wheel = crate("Wheel", CVector(x, 3, 0));
        // Through the cube's centre, along world x.
        CHingeActor* h = hinge(CVector(x, 4, 0), wheel, nullptr, [ratchet](CHingeActor* h) { h->ratchet = ratchet; });
        h->process(kDt);
        phBody* body = wheel->getPhysBody(nullptr);
        // A right-handed turn about the axis makes the angle grow: turned
        // the way the ratchet lets it, faster than a half turn a second.
        const float spin = ratchet == 1 ? 4.0f : -4.0f;
        float last = 0.0f;
        int wraps = 0;
        // The spin is set again each frame so that nothing slows it. At 4 radians a second a frame
        // turns the wheel about 3.8 degrees, so a change of more than 180 between frames can only
        // be the angle jumping from one end of its range to the other. Three seconds is about 688
        // degrees, enough to pass the half turn.
        run(3.0f, [&] {
            BodySetAngularVel(body, spin, 0, 0);
            const float now = h->getAngle();
            if (fabsf(now - last) > 180.0f)
                wraps++;
            last = now;
        });
        EXPECT_GE(wraps, 1) << ratchet << ": it kept turning past the half turn";
        // One more call lets the ratchet catch up with the angle reached in the last step.
        h->process(kDt);
        const float angle = h->getAngle();
        // The trailing stop sits where the hinge is.
        const float trailing = ratchet == 1 ? h->minRot : h->maxRot;
        EXPECT_NEAR(trailing, angle, 2.0f) << ratchet;
        const int stop = ratchet == 1 ? kJointParamLoStop : kJointParamHiStop;
        EXPECT_NEAR(JointGetHingeParam(h->getHinge(), stop), angle * kPi / 180.0f, 0.04f) << ratchet;
        // The stop ahead must stand at the half turn again, or the wheel would run into it after
        // the wrap.
        const float leading = ratchet == 1 ? h->maxRot : h->minRot;
        EXPECT_FLOAT_EQ(fabsf(leading), 180.0f) << ratchet;
        h->breakJoint();
    }
}

TEST_F(JointActorsTest, AFrictionHingeStopsASpinWhereItsFrictionSays)
{
    // The friction bounds the momentum the hinge's motor takes each step:
    // a spin w0 loses friction / I a step, so that it stops after turning
    // h x the sum of the step speeds.
    const float h = kDt / 2.0f;   // two steps a frame
    // m (s² + s²) / 12 gives 0.0333, so the first case loses 0.001 / 0.0333 = 0.03 radians a
    // second in a step and stops after about 67 steps, well within the 3 seconds of the run.
    const float inertia = 0.05f * (4.0f + 4.0f) / 12.0f;   // the cube about its centre
    const struct {
        float friction, spin;
    } kCases[] = { { 0.001f, 2.0f }, { 0.004f, 3.0f } };
    float x = 0.0f;
    for (const auto& c : kCases) {
        gPhysics->setGravity(CVector(0, 0, 0));
        CPhysicsObject* wheel = crate("Wheel", CVector(x, 3, 0));
        CHingeActor* hg = hinge(CVector(x, 4, 0), wheel, nullptr, [&](CHingeActor* a) {
            a->useDryFriction = true;
            a->maxFrictionForce = c.friction;
        });
        // The hinge must be attached before the spin is given, as its angle counts from the pose
        // at attachment.
        hg->process(kDt);
        BodySetAngularVel(wheel->getPhysBody(nullptr), c.spin, 0, 0);
        run(3.0f);
        float expected = 0.0f;
        // The sum starts one loss down, because friction slows the wheel before the step moves it.
        // The second case loses 0.12 a step from 3: its speeds add up to 36, which over 120 is 0.3
        // radians or about 17 degrees.
        for (float w = c.spin - c.friction / inertia; w > 0.0f; w -= c.friction / inertia)
            expected += h * w;
        expected *= 180.0f / kPi;
        EXPECT_NEAR(hg->getAngle(), expected, 0.02f * expected) << c.friction;
        // The speed ends at exactly 0: when less than one step's loss is left, the motor takes
        // just that and does not turn the wheel back.
        EXPECT_EQ(BodyGetAngularVel(wheel->getPhysBody(nullptr))[0], 0.0f) << c.friction;
        hg->breakJoint();
        x += 6.0f;
    }
}

TEST_F(JointActorsTest, AGearedHingeFollowsItsPartnerUnlessThePartnerIsHeld)
{
    gPhysics->setGravity(CVector(0, 0, 0));
    CPhysicsObject* first = crate("First", CVector(0, 3, 0));
    CPhysicsObject* second = crate("Second", CVector(6, 3, 0));
    CHingeActor* driver = hinge(CVector(0, 4, 0), first);
    // The driven hinge aims for its partner's rate times rotationScalar, with maxFrictionForce as
    // the most its motor may apply.
    CHingeActor* driven = hinge(CVector(6, 4, 0), second, nullptr, [&](CHingeActor* h) {
        h->hHinge = HActor(driver);
        h->rotationScalar = 2.0f;
        h->maxFrictionForce = 75.0f;
    });
    // The partner is already resolved by set-up, before either hinge has attached.
    EXPECT_EQ(driven->getGearHinge(), driver);
    driver->process(kDt);
    driven->process(kDt);
    const struct {
        const char* what;
        float lo, hi;     // the driver's stops, degrees
        float velocity;   // the driven motor's target, radians a second
    } kCases[] = {
        { "free", -180.0f, 180.0f, 2.0f * 1.5f },
        { "held within 0.01", 10.0f, 10.5f, 0.0f },
    };
    for (const auto& c : kCases) {
        driver->setMinimumRotation(c.lo);
        driver->setMaximumRotation(c.hi);
        // No physics step runs between this and the driven hinge's process, so the rate it reads
        // is the one set here.
        BodySetAngularVel(first->getPhysBody(nullptr), 1.5f, 0, 0);
        driven->process(kDt);
        EXPECT_NEAR(JointGetHingeParam(driven->getHinge(), kJointParamVel), c.velocity, 1e-4f) << c.what;
        // The force stays at 75 when the partner is held, so a target of 0 makes the motor hold
        // the wheel still.
        EXPECT_FLOAT_EQ(JointGetHingeParam(driven->getHinge(), kJointParamFMax), 75.0f) << c.what;
    }
}

TEST_F(JointActorsTest, TheCreakAndTheClicksFollowTheRate)
{
    CSoundRig rig(disc);
    rig.addSilentSampleFile("creak", 3200, true);
    rig.addSilentSampleFile("click", 1400);
    std::vector<SSoundCueSource> cues;
    for (const char* name : { "creak", "click" }) {
        SSoundCueSource cue = cueOf(name, { sampleLeaf(name, 0, strcmp(name, "creak") == 0) });
        cue.is3D = true;
        cue.maxInstances = 4;
        cues.push_back(cue);
    }
    // The engine must be running with both cues defined before a hinge asks for one.
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
    gPhysics->setGravity(CVector(0, 0, 0));
    // 250 frames are about 4.17 s. At 90 degrees a second that is 375 degrees: one click at one a
    // turn, four at four a turn. At 20 degrees a second it is only 83, too little for a click at
    // one a turn.
    const struct {
        const char* what;
        float rate;            // degrees a second
        int perRevolution;
        // Outside the two rates a moving hinge still starts its creak but stops it within the same
        // frame, whereas a hinge at rest does not start one. That is why the two flags are
        // separate.
        bool creakStarted, creakPlaying;
        int clicks;            // in 250 frames
    } kCases[] = {
        { "between the rates", 20.0f, 1, true, true, 0 },
        { "below the low rate", 3.0f, 4, true, false, 0 },
        { "above the high rate", 90.0f, 1, true, false, 1 },
        { "four a turn", 90.0f, 4, true, false, 4 },
        { "no clicks at none a turn", 90.0f, 0, true, false, 0 },
        { "at rest", 0.0f, 4, false, false, 0 },
    };
    float x = 0.0f;
    for (const auto& c : kCases) {
        // Apart from the wheels before.
        x += 5.0f;
        CPhysicsObject* wheel = crate("Wheel", CVector(x, 3, 0));
        CHingeActor* h = hinge(CVector(x, 4, 0), wheel, nullptr, [&](CHingeActor* h) {
            h->bentSound = "creak";
            h->bentLoRate = 5.0f;
            h->bentHiRate = 30.0f;
            h->cyclicSound = "click";
            h->cyclicSoundPerRevolution = c.perRevolution;
        });
        h->process(kDt);
        phBody* body = wheel->getPhysBody(nullptr);
        int clicks = 0;
        u32 lastClick = 0;
        bool started = false;
        // The physics is stepped here instead of through run, so that the hinge's sounds can be
        // read straight after each process call.
        for (int frame = 0; frame < 250; frame++) {
            BodySetAngularVel(body, c.rate * kPi / 180.0f, 0, 0);
            gPhysics->process(kDt, 2);
            h->process(kDt);
            if (h->getBendInstance().getHandle() != 0)
                started = true;
            // A new handle means a new click. The count relies on the old handle staying in place
            // between clicks.
            if (h->getCyclicInstance().getHandle() != lastClick) {
                lastClick = h->getCyclicInstance().getHandle();
                clicks++;
            }
            if (frame == 0) {
                // Stopped, the creak may still fade out.
                const CSoundCueInstance* creak = h->getBendInstance().dereference();
                const bool playing = creak && !(creak->flags & CSoundCueInstance::eFlagStopping);
                EXPECT_EQ(started, c.creakStarted) << c.what;
                EXPECT_EQ(playing, c.creakPlaying) << c.what;
            }
        }
        EXPECT_EQ(clicks, c.clicks) << c.what;
        // The creak must still be alive after all 250 frames, pitched for the rate of the turn.
        if (c.creakPlaying) {
            const CSoundCueInstance* creak = gSound->getInstance(h->getBendInstance().getHandle());
            ASSERT_NE(creak, nullptr) << c.what;
            EXPECT_NEAR(creak->frequency, h->bendFrequency(c.rate), 1e-4f) << c.what;
        }
        // A hinge that no longer processes cannot update its creak, so it must let go of it here.
        // Either no instance or one that is fading out will do.
        h->stopProcessing(eStopProcessingDisabled);
        const CSoundCueInstance* creak = h->getBendInstance().dereference();
        EXPECT_TRUE(!creak || (creak->flags & CSoundCueInstance::eFlagStopping)) << c.what;
        h->breakJoint();
        // Silences what is left, so that the next case starts without sounds from this one.
        gSound->stop();
    }
    // This hinge is not set up or attached: bendFrequency needs only these four fields.
    CHingeActor pitch;
    pitch.bentLoFreq = 0.5f;
    pitch.bentHiFreq = 1.5f;
    pitch.bentLoRate = 10.0f;
    pitch.bentHiRate = 30.0f;
    // The pitch runs in a straight line between the rates: 20 lies halfway from 10 to 30, so it
    // gives 0.5 + 0.5 * (1.5 - 0.5) = 1. Above the high rate it stays at the high pitch.
    const struct {
        float rate, frequency;
    } kPitches[] = { { 10.0f, 0.5f }, { 20.0f, 1.0f }, { 30.0f, 1.5f }, { 60.0f, 1.5f } };
    for (const auto& p : kPitches)
        EXPECT_NEAR(pitch.bendFrequency(p.rate), p.frequency, 1e-5f) << p.rate;
}

// A sign of one cube hung 4 ft below a hinge swings as a physical
// pendulum: T = 2π √(I / (m g d)), I about the axis = m s²/6 + m d². (Near
// the bottom it is fast enough to stay awake.)
TEST_F(JointActorsTest, AHungSignSwingsWithThePendulumsPeriod)
{
    const float released = 10.0f * kPi / 180.0f;
    CMatrix turn;
    turn.genMatrix(CEulerAngles(released, 0, 0));
    const CVector pivot(0, 10, 0);
    // The cube's centre 4 ft below the pivot, turned about x by 10°.
    const CVector centre = pivot + turn.xformB2I(CVector(0, -4, 0));
    // make wants the origin at the cube's base, so the foot from base to centre is turned with the
    // cube before it is taken off.
    CPhysicsObject* sign = crate("Sign", centre - turn.xformB2I(CVector(0, 1, 0)), &turn);
    CHingeActor* h = hinge(pivot, sign);
    // The times the centre passes under the pivot.
    phBody* body = sign->getPhysBody(nullptr);
    std::vector<float> crossings;
    float t = 0.0f, last = centre.z - pivot.z;
    run(6.0f, [&] {
        t += kDt;
        const float now = BodyGetPosition(body)[2] - pivot.z;
        // The crossing is placed between the two frames by a straight line. With last = -0.01 and
        // now = 0.03, it lies 0.03 / 0.04 = three quarters of a frame before t.
        if ((last < 0.0f) != (now < 0.0f))
            crossings.push_back(t - kDt * now / (now - last));
        last = now;
    });
    // At a period of about 2.27 s the sign passes the bottom first at about 0.57 s and then every
    // 1.13 s, which makes five passes in 6 seconds.
    ASSERT_GE(crossings.size(), 5u);
    // Neighbouring crossings are half a period apart, so n of them span n - 1 halves. Averaging
    // over the whole span evens out the error of a single crossing.
    const float measured = 2.0f * (crossings.back() - crossings.front()) / (float)(crossings.size() - 1);
    const float m = 0.05f, s = 2.0f, d = 4.0f;
    const float expected = 2.0f * kPi * sqrtf((m * s * s / 6.0f + m * d * d) / (m * 32.0f * d));
    EXPECT_NEAR(measured, expected, expected * 0.03f);
    // The angle is 0 at the release, not at the bottom, so a swing of 10 degrees to either side
    // reads as up to 20. One degree is left as margin.
    EXPECT_NEAR(h->getAngle(), 0.0f, 21.0f) << "it swings within its release either way";
}

TEST_F(JointActorsTest, AWeldHoldsThePairUntilTheScriptBreaksIt)
{
    // The pair falls freely during the test. In 0.9 s it drops about 13 ft, so from a height of 20
    // it is still in the air at the end.
    CPhysicsObject* a = crate("A", CVector(0, 20, 0));
    CPhysicsObject* b = crate("B", CVector(2.5f, 20, 0));
    CFixedJointActor* weld = joint(new CFixedJointActor, "Weld", CVector(1.25f, 21, 0), a, b);
    weld->process(kDt);
    // Only A is spun, so any turn of B has to come through the weld.
    BodySetAngularVel(a->getPhysBody(nullptr), 0, 0, 8.0f);
    run(0.6f);
    const float turned = a->getDirMat().extractPBH().bank;
    EXPECT_GT(fabsf(turned), 0.2f) << "the spin turned the pair";
    EXPECT_NEAR(b->getDirMat().extractPBH().bank, turned, 0.02f) << "and the welded crate with it";
    EXPECT_NEAR((b->getPos() - a->getPos()).length(), 2.5f, 0.02f);
    weld->breakJoint();
    EXPECT_FALSE(weld->isEnabled());
    // B still carries the shared spin when the weld breaks. It is stopped first, so that a turn
    // seen afterwards could only have come from A.
    BodySetAngularVel(b->getPhysBody(nullptr), 0, 0, 0);
    BodySetAngularVel(a->getPhysBody(nullptr), 0, 0, 3.0f);
    const float bBank = b->getDirMat().extractPBH().bank;
    run(0.3f);
    EXPECT_NEAR(b->getDirMat().extractPBH().bank, bBank, 0.02f) << "broken, B no longer turns with A";
}

TEST_F(JointActorsTest, AWeldBrokenAfterThePairSleptLetsTheLooseCrateFall)
{
    // The crates are half a foot apart and clear of the ground, so the loose one is held up by the
    // weld alone, and the held one by its post to the world.
    CPhysicsObject* held = crate("Held", CVector(-3, 4, 3));
    CPhysicsObject* loose = crate("Loose", CVector(-0.5f, 4, 3));
    joint(new CFixedJointActor, "Post", CVector(-3, 4.8f, 3), held, nullptr);
    CFixedJointActor* weld = joint(new CFixedJointActor, "Weld", CVector(-1.7f, 4.8f, 3), held, loose);
    run(3.0f);
    phBody* body = loose->getPhysBody(nullptr);
    // The test depends on this: the pair must really be asleep when the weld is broken.
    EXPECT_FALSE(BodyIsEnabled(body)) << "the welded pair sleeps";
    EXPECT_NEAR(loose->getPos().y, 4.0f, 0.05f);
    // A sleeping body is left out of the physics step, so breaking the weld has to wake the loose
    // crate or it would hang in the air.
    weld->breakJoint();
    // Falling the 3 ft to y = 1 takes about 0.43 s, so a second is ample.
    run(1.0f);
    EXPECT_LT(loose->getPos().y, 1.0f) << "the loose crate fell";
    EXPECT_NEAR(held->getPos().y, 4.0f, 0.05f) << "the held one stays";
}

} // namespace
