// Physics objects: built from their definition files, they fall and rest,
// keep their mass when their parts have none, die below the level, drop
// collide bits by size and weight, pick their rolling part and pitch its
// cue, queue their wake-ups, and draw their shown parts opaque or, while
// they fade, translucent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/physics_object.h"
#include "collision/collision_info.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "support/model_support.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace {

const CBoundingBox3D kCrateBox(CVector(-1, 0, -1), CVector(1, 2, 1));

// A solid box's mass block of that mass and sides, about its centre.
SPhysicsFileSource::SMass boxMass(float mass, const CVector& centre, float side)
{
    SPhysicsFileSource::SMass m;
    m.mass = mass;
    m.centre[0] = centre.x;
    m.centre[1] = centre.y;
    m.centre[2] = centre.z;
    const float i = mass * side * side / 6.0f;
    m.inertia[0] = m.inertia[4] = m.inertia[8] = i;
    return m;
}

// One component, one logical part, the model's parts drawn and one
// collision primitive of that kind and size about the centre.
SPhysicsFileSource objectSource(const char* name, const char* model, int partCount, int geomType, float size,
                                const CVector& centre, float mass)
{
    SPhysicsFileSource s;
    s.models = { model };
    SPhysicsFileSource::SDefinition d;
    d.name = name;
    d.components.resize(1);
    d.components[0].maxHitPoints = 10.0f;
    d.logicalParts.resize(1);
    d.logicalParts[0].mass = boxMass(mass, centre, size);
    for (int p = 0; p < partCount; p++) {
        SPhysicsFileSource::SRenderPart r;
        r.modelRenderPart = p;
        d.renderParts.push_back(r);
    }
    SPhysicsFileSource::SCollisionPart c;
    c.type = geomType;
    c.position[0] = centre.x;
    c.position[1] = centre.y;
    c.position[2] = centre.z;
    for (float& f : c.size)
        f = size;
    d.collisionParts.push_back(c);
    d.totalMass.mass = mass;
    s.definitions.push_back(d);
    s.properties.resize(1);
    return s;
}

class PhysicsObjectTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerActorKinds();
        resetPhysicsManager();
        CPhysicsObjectBase::wakeUpNow = true;
        CPhysicsObjectBase::reset();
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

        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }
    void TearDown() override
    {
        for (CPhysicsObject* o : made)
            delete o;
        made.clear();
        resetPhysicsManager();
        CPhysicsObjectBase::wakeUpNow = true;
        CPhysicsObjectBase::reset();
        ActorKindsTest::TearDown();
    }
    void addPhys(const char* name, const SPhysicsFileSource& source)
    {
        std::string bytes, error;
        ASSERT_TRUE(writePhysicsFile(source, bytes, error)) << error;
        disc.addFile(std::string("physics/") + name + ".phys2b", bytes);
    }
    CPhysicsObject* make(const char* name, const char* definition, const CVector& at, float heading = 0.0f)
    {
        CPhysicsObject* o = new CPhysicsObject;
        o->definitionName = definition;
        made.push_back(o);
        return setUpActor(o, name, at, heading);
    }
    void run(float seconds)
    {
        const float dt = 1.0f / 30.0f;
        for (float t = 0.0f; t < seconds; t += dt) {
            for (CPhysicsObject* o : made)
                if (o->isEnabled())
                    o->process(dt);
            gPhysics->process(dt, 2);
        }
    }

    std::vector<CPhysicsObject*> made;
};

} // namespace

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
    run(4.0f);
    EXPECT_NEAR(crate->getPos().y, 0.0f, 0.08f) << "the crate stands on the floor";
    EXPECT_NEAR(BodyGetPosition(body)[1] - crate->getPos().y, 1.0f, 1e-4f);
    EXPECT_FALSE(BodyIsEnabled(body)) << "at rest it sleeps";
}

TEST_F(PhysicsObjectTest, MasslessPartsLeaveTheBodysMassAndLostObjectsDie)
{
    addPhys("ghost", objectSource("ghost", "test_crate", 1, 1, 2.0f, CVector(0, 1, 0), 0.0f));
    CPhysicsObject* ghost = make("Ghost", "ghost.phys", CVector(0, 3, 0));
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
    gPhysics->process(1.0f / 30.0f, 2);
    EXPECT_LT(lost->getPos().y, -1000.0f);
    EXPECT_NE(lost->flags & kActorFlag_Processes, 0u);
    EXPECT_NE(lost->flags & kActorFlag_AlwaysProcess, 0u);
    EXPECT_TRUE(lost->isEnabled());
    lost->process(1.0f / 30.0f);
    EXPECT_FALSE(lost->isEnabled());
    EXPECT_FLOAT_EQ(lost->getHitPoints(), 0.0f);
}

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
        CPhysicsObject* o = make(name.c_str(), (name + ".phys").c_str(), CVector(3.0f * (float)n, 2, 0));
        ASSERT_EQ(o->getChildGeomCount(), 1);
        const u32 bits = GeomGetCollideBits(o->getChildGeom(0));
        EXPECT_EQ((bits & 0x800) != 0, c.has800) << name;
        EXPECT_EQ((bits & 0x4000) != 0, c.has4000) << name;
        EXPECT_EQ(bits & 0x20000, 0u) << name;
        EXPECT_EQ(bits & 0x1, 1u) << name;
    }
}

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
    for (const auto& c : kCues) {
        EXPECT_NEAR(CPhysicsObjectBase::rollFrequency(c.speed), c.frequency, 1e-5f) << c.speed;
        EXPECT_NEAR(CPhysicsObjectBase::rollVolume(c.speed, c.radius), c.volume, 1e-5f) << c.speed;
    }
}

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
    BodyDisable(body);
    CPhysicsObjectBase::processWakeUpList();
    EXPECT_TRUE(BodyIsEnabled(body));
    EXPECT_EQ(CPhysicsObjectBase::getWakeUpCount(), 0);

    // An impulse wakes it and turns it about its centre.
    BodyDisable(body);
    CPhysicsObjectBase::wakeUpNow = true;
    const CVector at = crate->getPos() + CVector(1, 1, 0);
    crate->receiveImpulseForce(CVector(0, 0, 0.05f), &at);
    EXPECT_TRUE(BodyIsEnabled(body));
    CVector force, torque;
    crate->calculateFM(force, torque, 0.5f);
    EXPECT_NEAR(force.z, 0.1f, 1e-6f);
    EXPECT_NEAR(torque.y, -0.1f, 1e-6f);
    crate->calculateFM(force, torque, 0.5f);
    EXPECT_FLOAT_EQ(force.z, 0.0f) << "an impulse is spent once";
}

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
