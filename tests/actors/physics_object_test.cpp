// Physics objects: built from their definition files, they fall and rest,
// keep their mass when their parts have none, die below the level, drop
// collide bits by size and weight, pick their rolling part and pitch its
// cue, queue their wake-ups, and draw their shown parts opaque or, while
// they fade, translucent.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "physics_object_support.h"
#include "actors/joint_data.h"
#include "actors/physics_object.h"
#include "collision/collision_info.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace {

// A 2 ft cube standing on the origin, the same space as the crate's collision box of size 2 about
// (0, 1, 0).
const CBoundingBox3D kCrateBox(CVector(-1, 0, -1), CVector(1, 2, 1));

class PhysicsObjectTest : public PhysicsObjectFixture {
protected:
    // Puts two models and their definitions on the disc for the tests to make objects from. The
    // crate is one part with a box primitive (type 1); the bowl is two parts with a sphere (type
    // 2) of radius 1. Only the bowl names a rolling sound, and that is what sets the two apart in
    // the rolling test.
    void SetUp() override
    {
        PhysicsObjectFixture::SetUp();
        SModelFile crate;
        crate.materials = { "plain" };
        crate.parts = { boxPart("crate", 0, kCrateBox) };
        crate.box = kCrateBox;
        disc.addFile("models/test_crate.smb", modelFileBytes(crate));
        SModelFile bowl;
        bowl.materials = { "plain", "glass" };
        bowl.parts = { roundPart("bowl", 0, CVector(0, 0, 0), 1.0f, 0.0f, 16, true),
                       boxPart("foot", 0, CBoundingBox3D(CVector(-0.4f, 0, -0.4f), CVector(0.4f, 0.2f, 0.4f))) };
        bowl.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        disc.addFile("models/test_bowl.smb", modelFileBytes(bowl));
        addPhys("crate", objectSource("crate", "test_crate", 1, 1, 2.0f, CVector(0, 1, 0), 0.05f));
        SPhysicsFileSource bowlSource = objectSource("bowl", "test_bowl", 2, 2, 2.0f, CVector(0, 1, 0), 0.02f);
        bowlSource.properties[0].rollingSound = "props/bowl_roll";
        addPhys("bowl", bowlSource);
    }
    // Thirty frames a second for every test here. It hides the base's run, so a call with its own
    // dt or a callback has to name PhysicsObjectFixture.
    void run(float seconds) { PhysicsObjectFixture::run(seconds, 1.0f / 30.0f); }
};

} // namespace

// Follows one crate from set-up to rest. Its position is its base, while the body's is the centre
// of mass, so the two stay 1 ft apart in height: 3 and 4 at the start, 0 and 1 on the floor.
TEST_F(PhysicsObjectTest, FallsRestsAndFollowsItsBody)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(0, 3, 0));
    phBody* body = crate->getPhysBody(nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(BodyIsEnabled(body)) << "asleep until woken";
    EXPECT_NEAR(crate->getBodyCog().y, 1.0f, 1e-5f);
    EXPECT_NEAR(BodyGetPosition(body)[1], 4.0f, 1e-5f);
    Mass m;
    BodyGetMass(body, &m);
    EXPECT_NEAR(m.mass, 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(crate->getHitPoints(), 10.0f);
    EXPECT_EQ(crate->getPartStatus(0), 3u);
    crate->wakeUp();
    EXPECT_TRUE(BodyIsEnabled(body));
    // A 3 ft drop at 32 ft/s² takes about 0.43 s; the rest of the four seconds is for the crate to
    // settle and fall asleep.
    run(4.0f);
    EXPECT_NEAR(crate->getPos().y, 0.0f, 0.08f) << "the crate stands on the floor";
    // The actor follows the body once it is 0.01 ft away.
    EXPECT_NEAR(BodyGetPosition(body)[1] - crate->getPos().y, 1.0f, 0.01f);
    EXPECT_FALSE(BodyIsEnabled(body)) << "at rest it sleeps";
}

// Two odd cases. A part of mass 0 leaves the body with the mass it was created with and the centre
// of mass at the object's origin, though the part gives (0, 1, 0) as its centre. An object found
// below -1000 loses its hit points and is disabled.
TEST_F(PhysicsObjectTest, MasslessPartsLeaveTheBodysMassAndLostObjectsDie)
{
    addPhys("ghost", objectSource("ghost", "test_crate", 1, 1, 2.0f, CVector(0, 1, 0), 0.0f));
    CPhysicsObject* ghost = make("Ghost", "ghost.phys", CVector(0, 3, 0));
    // A new body in the same world shows the default mass, so the test needs no number of its own
    // for it.
    phBody* fresh = BodyCreate(gPhysics->world);
    Mass before, after;
    BodyGetMass(fresh, &before);
    BodyGetMass(ghost->getPhysBody(nullptr), &after);
    BodyDestroy(fresh);
    EXPECT_FLOAT_EQ(after.mass, before.mass);
    EXPECT_FLOAT_EQ(ghost->getBodyCog().y, 0.0f);

    CPhysicsObject* lost = make("Lost", "crate.phys", CVector(10, 3, 0));
    lost->wakeUp();
    BodySetPosition(lost->getPhysBody(nullptr), 10.0f, -1001.0f, 0.0f);
    // Only the body was moved. The world's step carries the new place over to the actor, which is
    // still enabled afterwards; it is the actor's own process that finds it too low and ends it.
    gPhysics->process(1.0f / 30.0f, 2);
    EXPECT_LT(lost->getPos().y, -1000.0f);
    EXPECT_NE(lost->flags & kActorFlag_Processes, 0u);
    EXPECT_NE(lost->flags & kActorFlag_AlwaysProcess, 0u);
    EXPECT_TRUE(lost->isEnabled());
    lost->process(1.0f / 30.0f);
    EXPECT_FALSE(lost->isEnabled());
    EXPECT_FLOAT_EQ(lost->getHitPoints(), 0.0f);
}

// Each case differs from another in one thing, to show what clears a bit. Bit 0x800 goes for a
// sphere of radius 0.4 but stays at 0.6 and for a box of the same size; bit 0x4000 goes at mass
// 1.2 but stays at 0.02. The last case loses both, so the two rules work independently.
TEST_F(PhysicsObjectTest, SmallSpheresAndHeavyObjectsDropCollideBits)
{
    const struct {
        int type;
        float size;
        float mass;
        bool has800;
        bool has4000;
    } kCases[] = {
        { 2, 0.8f, 0.02f, false, true },   // radius 0.4
        { 2, 1.2f, 0.02f, true, true },    // radius 0.6
        { 1, 0.8f, 0.02f, true, true },    // a box keeps the bit whatever its size
        { 1, 2.0f, 1.2f, true, false },
        { 2, 0.8f, 1.2f, false, false },
    };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "kind" + std::to_string(n++);
        addPhys(name.c_str(), objectSource(name.c_str(), "test_crate", 1, c.type, c.size, CVector(0, 1, 0), c.mass));
        // The name has already moved n on, so the objects stand at x = 3, 6, 9, 12 and 15, too far
        // apart for sizes of up to 2 to touch.
        CPhysicsObject* o = make(name.c_str(), (name + ".phys").c_str(), CVector(3.0f * (float)n, 2, 0));
        ASSERT_EQ(o->getChildGeomCount(), 1);
        const u32 bits = GeomGetCollideBits(o->getChildGeom(0));
        EXPECT_EQ((bits & 0x800) != 0, c.has800) << name;
        EXPECT_EQ((bits & 0x4000) != 0, c.has4000) << name;
        // These two bits are the same in every case: 0x20000 clear and 0x1 set, whatever the
        // shape, size or mass.
        EXPECT_EQ(bits & 0x20000, 0u) << name;
        EXPECT_EQ(bits & 0x1, 1u) << name;
    }
}

// An object with a rolling sound has to be processed even while it lies still, so the bowl starts
// with the processing flag set and the crate without it. The cue's pitch and volume are then
// checked on the static functions alone, with no object rolling.
TEST_F(PhysicsObjectTest, TheRollingPartAndItsCue)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(0, 1, 0));
    CPhysicsObject* bowl = make("Bowl", "bowl.phys", CVector(5, 1, 0));
    EXPECT_EQ(crate->getRollingPartIndex(), -1) << "no rolling sound, no rolling part";
    EXPECT_EQ(bowl->getRollingPartIndex(), 0);
    EXPECT_FALSE(crate->needsToProcess());
    EXPECT_TRUE(bowl->needsToProcess());
    EXPECT_EQ(crate->flags & kActorFlag_Processes, 0u);
    EXPECT_NE(bowl->flags & kActorFlag_Processes, 0u);
    // At 2 radians a second, for a part of radius 0.5 and of 1.
    const struct {
        float speed, radius, frequency, volume;
    } kCues[] = {
        { 2.0f, 0.5f, 0.861914f, 0.224138f },
        { -2.0f, 1.0f, 0.861914f, 0.379310f },
        { 0.5235988f, 1.0f, 0.85f, 0.150214f },
    };
    // The sign of the speed does not matter, and the radius changes only the volume. The volumes
    // lie on a straight line over speed times radius: 0.5236 gives 0.150214, 1 gives 0.224138 and
    // 2 gives 0.379310, which is 0.068966 plus 0.155172 for each unit.
    for (const auto& c : kCues) {
        EXPECT_NEAR(CPhysicsObjectBase::rollFrequency(c.speed), c.frequency, 1e-5f) << c.speed;
        EXPECT_NEAR(CPhysicsObjectBase::rollVolume(c.speed, c.radius), c.volume, 1e-5f) << c.speed;
    }
}

// With wakeUpNow off, wakeUp only adds to a shared list of 1000 entries, and processWakeUpList
// does the waking and empties it. Repeats are not merged: one crate fills the whole list. When
// there is no room left the body is woken on the spot, so no request is lost.
TEST_F(PhysicsObjectTest, WakeUpsQueueUntilTheListIsFull)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(0, 1, 0));
    phBody* body = crate->getPhysBody(nullptr);
    CPhysicsObjectBase::wakeUpNow = false;
    for (int i = 0; i < CPhysicsObjectBase::kWakeUpListSize; i++)
        crate->wakeUp();
    EXPECT_EQ(CPhysicsObjectBase::getWakeUpCount(), 1000);
    EXPECT_FALSE(BodyIsEnabled(body));
    crate->wakeUp();
    EXPECT_TRUE(BodyIsEnabled(body)) << "the 1001st wakes at once";
    EXPECT_EQ(CPhysicsObjectBase::getWakeUpCount(), 1000);
    // The overflowing call has just woken the body. It is put back to sleep so that the next check
    // can pass only through the queued entries.
    BodyDisable(body);
    CPhysicsObjectBase::processWakeUpList();
    EXPECT_TRUE(BodyIsEnabled(body));
    EXPECT_EQ(CPhysicsObjectBase::getWakeUpCount(), 0);

    // An impulse wakes it and turns it about its centre.
    BodyDisable(body);
    // Back to waking at once; otherwise the impulse could only queue the crate and the body would
    // still be asleep at the check.
    CPhysicsObjectBase::wakeUpNow = true;
    const CVector at = crate->getPos() + CVector(1, 1, 0);
    crate->receiveImpulseForce(CVector(0, 0, 0.05f), &at);
    EXPECT_TRUE(BodyIsEnabled(body));
    CVector force, torque;
    // The crate's centre of mass is at (0, 2, 0) and the impulse acts at (1, 2, 0), an arm of 1
    // along x. Over half a second 0.05 becomes a force of 0.05 / 0.5 = 0.1 along z, and the arm
    // crossed with it gives a torque of -0.1 about y.
    crate->calculateFM(force, torque, 0.5f);
    EXPECT_NEAR(force.z, 0.1f, 1e-6f);
    EXPECT_NEAR(torque.y, -0.1f, 1e-6f);
    crate->calculateFM(force, torque, 0.5f);
    EXPECT_FLOAT_EQ(force.z, 0.0f) << "an impulse is spent once";
}

// Calls setup directly on objects that are not in the fixture's list, since each is expected to
// fail. The three errors come from successive stages: no name given, no file of that name, and a
// file that opens but has no collision part. The second also shows that a name ending in .phys is
// looked up as .phys2b.
TEST_F(PhysicsObjectTest, SetUpNeedsADefinitionWithGeoms)
{
    const struct {
        const char* definition;
        const char* error;
    } kCases[] = {
        { "", "No physics object definition" },
        { "absent.phys", "Can't open 'absent.phys2b'" },
        { "bare.phys", "Object 'bare' doesn't have any geoms.  For now, we require every chunk to have a collision part" },
    };
    SPhysicsFileSource bare = objectSource("bare", "test_crate", 1, 1, 1.0f, CVector(0, 0, 0), 0.1f);
    bare.definitions[0].collisionParts.clear();
    addPhys("bare", bare);
    for (const auto& c : kCases) {
        CPhysicsObject o;
        o.definitionName = c.definition;
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(o.setup(error, warnings)) << c.definition;
        EXPECT_STREQ(error.text, c.error);
    }
}

// Counts the bowl's parts by the kind of display node they end up in. Both of its parts belong to
// logical part 0, so one status shows or hides them together: 3 draws both, 2 and 8 draw neither.
// Any fade moves both from the opaque count to the translucent one.
TEST_F(PhysicsObjectTest, DisplayNodesFollowTheShownPartsAndTheFade)
{
    CPhysicsObject* bowl = make("Bowl", "bowl.phys", CVector(0, 0, 8));
    struct SNodes {
        bool any;
        int opaque, translucent;
        bool chained;
    };
    std::vector<u8> rgba;
    int w = 0, h = 0;
    auto nodesOf = [&](CPhysicsObject* o) {
        SNodes out = { false, 0, 0, false };
        // The nodes are walked inside the callback, while the list they belong to is being built.
        // The picture drawn from them is not looked at here.
        drawNodes(
            [&](CDisplayList& list) {
                CDisplayListNode* first = o->addNodesToDisplayList(list);
                out.any = first != nullptr;
                for (CDisplayListNode* n = first; n; n = n->next) {
                    // A chained node keeps its own callback and data in the
                    // chain record.
                    const void* data = n->userData;
                    if (n->callback != SModelDisplayListData::displayListCallback) {
                        out.chained = true;
                        data = ((const SDisplayListChainData*)n->userData)->userData;
                    }
                    (n->flags & 1 ? out.opaque : out.translucent) += ((const SModelDisplayListData*)data)->count;
                }
            },
            CVector(0, 2, 0), CEulerAngles(0.2f, 0, 0), &rgba, &w, &h);
        return out;
    };
    const struct {
        float fadeIn, dieTimer;
        u32 status;
        bool any;
        int opaque, translucent;
        bool chained;
    } kCases[] = {
        { 1.0f, 0.0f, 3, true, 2, 0, false },
        { 1.0f, 1.0f, 3, true, 2, 0, false },   // a die timer of exactly 1 draws normally
        { 0.5f, 0.0f, 3, true, 0, 2, true },    // fading: every opaque part goes translucent
        { 1.0f, 0.5f, 3, true, 0, 2, true },    // the last second of dying
        { 1.0f, 0.0f, 2, false, 0, 0, false },  // nothing drawn: no node
        { 1.0f, 0.0f, 8, false, 0, 0, false },
    };
    // The same bowl serves every case, so all three values are set each time and nothing carries
    // over from the case before.
    for (const auto& c : kCases) {
        bowl->fadeIn = c.fadeIn;
        bowl->dieTimer = c.dieTimer;
        bowl->setPartStatus(0, c.status);
        const SNodes got = nodesOf(bowl);
        EXPECT_EQ(got.any, c.any) << c.fadeIn << " " << c.dieTimer << " " << c.status;
        EXPECT_EQ(got.opaque, c.opaque) << c.fadeIn << " " << c.dieTimer << " " << c.status;
        EXPECT_EQ(got.translucent, c.translucent) << c.fadeIn << " " << c.dieTimer << " " << c.status;
        EXPECT_EQ(got.chained, c.chained) << c.fadeIn << " " << c.dieTimer << " " << c.status;
    }
}

// The lamp's first part uses the unlit material and its second the plain one. Drawing only the
// first gives a node marked all unlit; one lit part is enough to take the mark away. Both nodes
// are still opaque.
TEST_F(PhysicsObjectTest, ANodeIsAllUnlitOnlyWhenEveryPartIs)
{
    disc.addFile("materials/glow.mtb", materialFileBytes(makeMaterial("", kMaterialUnlit)));
    SModelFile lamp;
    lamp.materials = { "glow", "plain" };
    lamp.parts = { boxPart("shade", 0, kCrateBox), boxPart("stand", 1, kCrateBox) };
    lamp.box = kCrateBox;
    disc.addFile("models/test_lamp.smb", modelFileBytes(lamp));
    const struct {
        const char* what;
        int parts;        // the model's first parts drawn
        bool allUnlit;
    } kCases[] = {
        { "the unlit shade alone", 1, true },
        { "with the lit stand", 2, false },
    };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "lamp" + std::to_string(n++);
        addPhys(name.c_str(), objectSource(name.c_str(), "test_lamp", c.parts, 1, 2.0f, CVector(0, 1, 0), 0.05f));
        CPhysicsObject* o = make(name.c_str(), (name + ".phys").c_str(), CVector(0, 0, 8));
        u32 flags = 0;
        std::vector<u8> rgba;
        int w = 0, h = 0;
        drawNodes([&](CDisplayList& list) {
            CDisplayListNode* node = o->addNodesToDisplayList(list);
            // A failed assertion here leaves only the lambda. The flags then stay 0, and the check
            // for opaque parts below fails as well.
            ASSERT_NE(node, nullptr) << c.what;
            flags = node->flags;
        }, CVector(0, 2, 0), CEulerAngles(0.2f, 0, 0), &rgba, &w, &h);
        EXPECT_EQ((flags & eDLNodeAllUnlit) != 0, c.allUnlit) << c.what;
        EXPECT_NE(flags & eDLNodeHasOpaque, 0u) << c.what;
        // The next lamp is made at the same place, so this one is switched off first.
        o->enable(false);
    }
}

// Compares a picture of both kinds of drawing in one scene: a solid crate turned 30 degrees and,
// beside it, a bowl halfway through its fade.
TEST_F(PhysicsObjectTest, GoldenAnOpaqueCrateAndAFadingBowl)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(-1.5f, 0, 8), 30.0f);
    CPhysicsObject* bowl = make("Bowl", "bowl.phys", CVector(1.8f, 0, 8));
    bowl->fadeIn = 0.5f;
    drawAndExpect("physics_objects", { crate, bowl }, CVector(0, 3, 0), CEulerAngles(0.3f, 0, 0));
}

TEST_F(PhysicsObjectTest, AddVelocityPushesByTheMassAndWarnsOfAPointOutsideTheBox)
{
    // The crate weighs 0.05 and stands in (-1, 0, -1)-(1, 2, 1) of its own
    // frame, turned 45 degrees: the box is tested in that frame, not the
    // world's. Pushed along x at 4 a second.
    const struct {
        const char* what;
        bool atPoint;
        CVector at;          // from the crate's place
        bool warns;
        float torqueY;       // over half a second
    } kCases[] = {
        { "no point", false, CVector(0, 0, 0), false, 0.0f },
        { "inside", true, CVector(0, 1, 0.5f), false, 0.2f },
        { "past the world's x, inside its own", true, CVector(1.2f, 1, 0), false, 0.0f },
        { "inside the world's, past a corner of its own", true, CVector(0.9f, 1, 0.9f), true, 0.36f },
        { "above", true, CVector(0, 2.5f, 0), true, 0.0f },
    };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "Pushed" + std::to_string(n++);
        CPhysicsObject* crate = make(name.c_str(), "crate.phys", CVector(0, 0, 0), 45.0f);
        // Put to sleep first, so that finding it awake below shows the push did it.
        BodyDisable(crate->getPhysBody(nullptr));
        const CVector at = crate->getPos() + c.at;
        const std::string report =
            captureReport([&] { crate->addVelocity(CVector(4, 0, 0), c.atPoint ? &at : nullptr); });
        EXPECT_EQ(report.find("*** WARNING *** addVelocity called on actor '" + name +
                              "' with wImpactPos outside of models bounding box\n") != std::string::npos,
                  c.warns)
            << c.what << ": " << report;
        EXPECT_TRUE(BodyIsEnabled(crate->getPhysBody(nullptr))) << c.what;
        CVector force, torque;
        crate->calculateFM(force, torque, 0.5f);
        EXPECT_NEAR(force.x, 0.4f, 1e-5f) << c.what << ": velocity times mass, over the step";
        EXPECT_NEAR(torque.y, c.torqueY, 1e-4f) << c.what;
    }
}

// Adds one joint of each kind to the same crate and reads it back from the physics core. Body 0 is
// always the crate; body 1 is the partner if one with a body was given, else null for the world.
// The basic kind comes out as a universal joint in the core. A hinge's stops are turned from
// degrees to radians, -45 to -0.785398, while a slider's are kept as given.
TEST_F(PhysicsObjectTest, ScriptJointsByKind)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(0, 3, 0));
    CPhysicsObject* partner = make("Partner", "crate.phys", CVector(4, 3, 0));
    CPhysicsObject* bodiless = new CPhysicsObject;   // never set up: no body
    made.push_back(bodiless);
    phBody* body = crate->getPhysBody(nullptr);
    phBody* partnerBody = partner->getPhysBody(nullptr);
    // The crate's centre of mass is 1 ft above its position.
    const CVector centre(0, 4, 0);
    const struct {
        const char* what;
        EPhysicsJointType type;
        CActor* other;
        CVector wPos;
        int coreType;          // the joint's kind in the physics core
        float lo, hi;          // the stops read back (NAN: none read)
        CVector axis1, axis2;  // universal axes in the first body's frame (zero: not read)
    } kCases[] = {
        { "hinge", ePhysicsJointHinge, nullptr, centre, kJointTypeHinge, -0.785398f, 0.785398f, {}, {} },
        { "slider", ePhysicsJointSlider, nullptr, centre, kJointTypeSlider, -45.0f, 45.0f, {}, {} },
        { "universal at the centre", ePhysicsJointUniversal, nullptr, centre, kJointTypeUniversal, -45.0f, 45.0f,
          CVector(1, 0, 0), CVector(0, 1, 0) },
        { "basic to the partner", ePhysicsJointBasic, partner, CVector(2, 4, 0), kJointTypeUniversal, NAN, NAN,
          CVector(0, 0, -1), CVector(0, 1, 0) },
        { "ball to a partner without a body", ePhysicsJointBall, bodiless, centre, kJointTypeBall, NAN, NAN, {}, {} },
        { "fixed", ePhysicsJointFixed, partner, centre, kJointTypeFixed, NAN, NAN, {}, {} },
        { "hinge-2", ePhysicsJointHinge2, nullptr, centre, kJointTypeHinge2, NAN, NAN, {}, {} },
    };
    for (const auto& c : kCases) {
        SJointData data;
        data.setDefaults();
        data.type = c.type;
        data.axis = CVector(0, 0, 1);
        data.loStop = -45.0f;
        data.hiStop = 45.0f;
        data.wPos = c.wPos;
        data.actor = HActor(c.other);
        // The partner sleeps before every case, so its state afterwards tells whether this
        // addJoint woke it. It should wake only when it is the other end of the joint.
        BodyDisable(partnerBody);
        phJoint* j = crate->addJoint(&data);
        ASSERT_NE(j, nullptr) << c.what;
        EXPECT_EQ(crate->getJoint(0), j) << c.what;
        EXPECT_EQ(JointGetType(j), c.coreType) << c.what;
        EXPECT_EQ(JointGetBody(j, 0), body) << c.what;
        const bool toPartner = c.other == partner;
        EXPECT_EQ(JointGetBody(j, 1), toPartner ? partnerBody : nullptr) << c.what << ": else the world";
        EXPECT_EQ(BodyIsEnabled(partnerBody) != 0, toPartner) << c.what << ": the partner is woken";
        // NAN marks a kind whose stops are not read. It compares unequal even to itself, so it has
        // to be tested with isnan.
        if (!isnan(c.lo)) {
            const bool hinge = c.type == ePhysicsJointHinge, slider = c.type == ePhysicsJointSlider;
            auto param = [&](int p) {
                return hinge ? JointGetHingeParam(j, p) : slider ? JointGetSliderParam(j, p)
                                                                 : JointGetUniversalParam(j, p);
            };
            EXPECT_NEAR(param(kJointParamLoStop), c.lo, 1e-5f) << c.what;
            EXPECT_NEAR(param(kJointParamHiStop), c.hi, 1e-5f) << c.what;
        }
        // Only the two universal cases give axes, which is what makes the cast below fit. Anchored
        // 2 ft along x from the centre of mass, the joint gets both axes at right angles to that
        // arm; anchored at the centre itself, where there is no arm, it gets x and y.
        if (c.axis1.length() > 0.0f) {
            const phJointUniversal* u = static_cast<const phJointUniversal*>(j);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(u->axis1[k], (&c.axis1.x)[k], 1e-5f) << c.what << " axis 1 [" << k << "]";
                EXPECT_NEAR(u->axis2[k], (&c.axis2.x)[k], 1e-5f) << c.what << " axis 2 [" << k << "]";
            }
        }
        // Frees slot 0, where the next case expects to find its own joint.
        crate->removeJoint(j);
        EXPECT_EQ(crate->getJoint(0), nullptr) << c.what;
    }
}

// Joints sit in four slots, and a new one goes into a free slot or, if there is none, addJoint
// returns null. removeJoint acts only on a joint held in the crate's own slots, so a null or
// another object's joint changes nothing. The last part checks what a joint does to a body in
// motion.
TEST_F(PhysicsObjectTest, FourJointSlotsAndOnlyItsOwnAreRemoved)
{
    CPhysicsObject* crate = make("Crate", "crate.phys", CVector(0, 3, 0));
    CPhysicsObject* other = make("Other", "crate.phys", CVector(4, 3, 0));
    SJointData data;
    data.setDefaults();
    data.type = ePhysicsJointBall;
    data.wPos = CVector(0, 6, 0);
    EXPECT_EQ(crate->addJoint(nullptr), nullptr);
    phJoint* held[CPhysicsObjectBase::kMaxJoints];
    // The same data makes a new joint on each call, and the checks further down expect them in
    // slots 0 to 3 in the order they were added.
    for (phJoint*& j : held) {
        j = crate->addJoint(&data);
        ASSERT_NE(j, nullptr);
    }
    EXPECT_EQ(crate->addJoint(&data), nullptr) << "all four slots taken";
    phJoint* others = other->addJoint(&data);
    crate->removeJoint(others);
    crate->removeJoint(nullptr);
    EXPECT_EQ(other->getJoint(0), others) << "another object's joint is left";
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; i++)
        EXPECT_EQ(crate->getJoint(i), held[i]);
    crate->removeJoint(held[2]);
    EXPECT_EQ(crate->getJoint(2), nullptr);
    EXPECT_NE(crate->addJoint(&data), nullptr);
    EXPECT_NE(crate->getJoint(2), nullptr) << "the freed slot is taken again";
    crate->removeAllJoints();
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; i++)
        EXPECT_EQ(crate->getJoint(i), nullptr);
    // A crate welded to the world stays in the air; released, it falls.
    data.type = ePhysicsJointFixed;
    data.stopERP = -1.0f;
    data.stopCFM = -1.0f;
    // Objects start asleep, and a sleeping crate would hang at 3 ft with no joint at all. Woken,
    // it would reach the floor in under half a second, so staying up for two seconds is the
    // joint's doing.
    crate->wakeUp();
    crate->addJoint(&data);
    run(2.0f);
    EXPECT_NEAR(crate->getPos().y, 3.0f, 0.05f);
    // Held still so long it would fall asleep: letting go wakes it.
    crate->removeAllJoints();
    // One second is more than twice the 0.43 s the fall takes, so the crate is still at 3 ft only
    // if removing the joint failed to wake it.
    run(1.0f);
    EXPECT_NEAR(crate->getPos().y, 0.0f, 0.1f);
}
