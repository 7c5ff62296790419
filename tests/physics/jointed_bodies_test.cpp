// Jointed bodies caught on both sides of a geom: the lighter structure is
// moved through it, a light geom between them is squeezed out sideways, and
// anchored, looping or too deep structures are left alone.
#include <gtest/gtest.h>
#include <float.h>
#include <math.h>

#include <vector>

#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_motor.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/jointed_bodies.h"
#include "physics/world/physics.h"

namespace {

// Builds small physics worlds by hand and checks what checkJointedBodyCollisions does to jointed
// bodies touching the same geom. No collision detection runs: touch writes each contact directly,
// endStep turns those contacts into the previous step's, and listInContact names the body to
// examine. A test must make its calls in that order before the check. World, contact group and
// geoms belong to the fixture, while the list of geoms in contact lives in the global gPhysics and
// has to be emptied between tests.
class JointedBodies : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        contacts = JointGroupCreate(0);
    }
    void TearDown() override
    {
        for (phGeom* g : geoms)
            GeomDestroy(g);
        // The contact joints refer to bodies of the world, so their group is emptied and destroyed
        // before the world goes.
        JointGroupClear(contacts);
        JointGroupDestroy(contacts);
        WorldDestroy(world);
        // The list outlives the fixture and would otherwise still point at the geoms destroyed
        // above.
        gPhysics->jointedGeomsInContact.count = 0;
    }
    // The geom is created in no space and recorded in geoms for TearDown. As the body's first
    // geom, it is what the tests later reach through firstGeom.
    phBody* body(float mass, float x, float y, float z)
    {
        phBody* b = BodyCreate(world);
        Mass m;
        MassSetBoxTotal(&m, mass, 1, 1, 1);
        BodySetMass(b, &m);
        BodySetPosition(b, x, y, z);
        phGeom* g = CreateBox(nullptr, 1, 1, 1);
        GeomSetBody(g, b);
        geoms.push_back(g);
        return b;
    }
    // Without a joint given, a hinge is made. A null b ties a to the world itself, which is how
    // the tests anchor a side.
    phJoint* join(phBody* a, phBody* b, phJoint* joint = nullptr)
    {
        if (!joint)
            joint = JointCreateHinge(world, nullptr);
        JointAttach(joint, a, b);
        return joint;
    }
    // One contact of the geom with p, its normal pointing towards the geom,
    // made as the last step's.
    phJointContactGroup* touch(phGeom* geom, phGeom* p, float nx, float ny, float nz, float depth)
    {
        phJointContactGroup* group = CPhysics::createContactJointLocal(geom->body, p->body, geom, p, world, contacts,
                                                                       &__contact_vtable, 1, true);
        ContactGeom& c = contactGroupJoints(group)->contact.geom;
        c.normal[0] = nx, c.normal[1] = ny, c.normal[2] = nz;
        c.depth = depth;
        return group;
    }
    // The step is over: the groups become the bodies' last ones.
    void endStep()
    {
        // Clearing contactGroups after the handover keeps one list from hanging on a body both as
        // current and as last.
        for (phBody* b = world->firstBody; b; b = b->next) {
            b->lastContactGroups = b->contactGroups;
            b->contactGroups = nullptr;
        }
        world->stepContactCount = 0;
    }
    // Overwrites slot 0 and sets the count to 1, so a test that needs a second entry adds it and
    // raises the count afterwards.
    void listInContact(phBody* b)
    {
        gPhysics->jointedGeomsInContact.geoms[0] = b->firstGeom;
        gPhysics->jointedGeomsInContact.count = 1;
    }
    phGeom* wall()
    {
        // No body is attached, which makes it static, and no position is set, so it stands at the
        // origin between bodies at x = -1 and 1.
        phGeom* w = CreateBox(nullptr, 0.2f, 4, 4);
        geoms.push_back(w);
        return w;
    }

    phWorld* world = nullptr;
    phJointGroup* contacts = nullptr;
    std::vector<phGeom*> geoms;
};

TEST_F(JointedBodies, TheLighterBoxIsMovedThroughAStaticWall)
{
    phBody* light = body(1, -1, 0, 0);
    phBody* heavy = body(2, 1, 0, 0);
    phBody* bystander = body(1, 5, 0, 0);
    join(light, heavy);
    phGeom* w = wall();
    touch(light->firstGeom, w, -1, 0, 0, 0.1f);
    // The depths differ on purpose: the expected 1.25 is -1 + 2 + 0.25, whereas the light side's
    // own depth would give 1.1.
    touch(heavy->firstGeom, w, 1, 0, 0, 0.25f);
    endStep();
    listInContact(light);
    // The bystander is listed but has neither joint nor contact, so it must stay at x = 5.
    gPhysics->jointedGeomsInContact.geoms[1] = bystander->firstGeom;
    gPhysics->jointedGeomsInContact.count = 2;
    checkJointedBodyCollisions(nullptr);
    // k = 2 along the wall's normal towards the heavy side, D = 0.25.
    EXPECT_FLOAT_EQ(1.25f, light->position[0]);
    EXPECT_FLOAT_EQ(0.0f, light->position[1]);
    EXPECT_FLOAT_EQ(1.0f, heavy->position[0]);
    EXPECT_FLOAT_EQ(5.0f, bystander->position[0]);
}

TEST_F(JointedBodies, ALightBoxBetweenThemIsSqueezedOutSideways)
{
    phBody* a = body(1, -1, 0, 0);
    phBody* b = body(2, 1, 0, 0);
    join(a, b);
    // At 0.5 it is lighter than either jointed body, and its offset of 0.3 in y decides the side
    // it leaves by.
    phBody* between = body(0.5f, 0, 0.3f, 0);
    phJointContactGroup* ga = touch(a->firstGeom, between->firstGeom, -1, 0, 0, 0.1f);
    phJointContactGroup* gb = touch(b->firstGeom, between->firstGeom, 1, 0, 0, 0.1f);
    endStep();
    listInContact(a);
    checkJointedBodyCollisions(nullptr);
    EXPECT_FLOAT_EQ(-1.0f, a->position[0]) << "nothing moves";
    EXPECT_FLOAT_EQ(1.0f, b->position[0]);
    // (P - A) + (P - B) = (0, 0.6, 0): a part of 0.1 along +y pushes the
    // light box up; its geom is second in both groups.
    const float s = 1.0f / sqrtf(1.01f);
    const float* na = contactGroupJoints(ga)->contact.geom.normal;
    const float* nb = contactGroupJoints(gb)->contact.geom.normal;
    // Adding -0.1 in y to a unit normal gives length sqrt(1 + 0.01), hence s, about 0.995. The x
    // parts keep their opposite signs and both y parts become about -0.0995.
    EXPECT_FLOAT_EQ(-s, na[0]);
    EXPECT_FLOAT_EQ(-0.1f * s, na[1]);
    EXPECT_FLOAT_EQ(s, nb[0]);
    EXPECT_FLOAT_EQ(-0.1f * s, nb[1]);
}

TEST_F(JointedBodies, AnchoredLoopingAndDeepStructuresAreLeftAlone)
{
    enum EShape { eBothAnchored, eLoop, eDeepChain, eOneAnchored };
    struct SCase {
        const char* what;
        EShape shape;
        // FLT_MAX stands for a side anchored to the world and -1 for a search that failed, by loop
        // or by depth.
        float massA, massB;   // findJointedMassRecursive of each side
        bool moved;
    } const cases[] = {
        { "both anchored to the world", eBothAnchored, FLT_MAX, FLT_MAX, false },
        { "joints looping back", eLoop, -1.0f, -1.0f, false },
        { "a chain deeper than 200", eDeepChain, 1.0f, -1.0f, false },
        { "one side anchored", eOneAnchored, FLT_MAX, 2.0f, true },
    };
    for (const SCase& c : cases) {
        // Each case needs a fresh world. The first pass discards the one gtest set up, and the
        // last one built is left for gtest's own TearDown.
        TearDown();
        // TearDown destroys the geoms but keeps their pointers, so without this the next one would
        // destroy them twice.
        geoms.clear();
        SetUp();
        phBody* a = body(1, -1, 0, 0);
        phBody* b = body(2, 1, 0, 0);
        join(a, b);
        switch (c.shape) {
        case eBothAnchored:
            join(a, nullptr);
            join(b, nullptr);
            break;
        case eLoop: {
            // From either side the search now reaches the other body by way of the third, not only
            // by the direct joint.
            phBody* third = body(1, 0, 3, 0);
            join(a, third);
            join(third, b);
            break;
        }
        case eDeepChain: {
            phBody* last = b;
            // With b itself this side has 201 bodies against the limit of 200 passed below. Side a
            // stops at its joint with b and still yields its own mass, 1.
            for (int i = 0; i < 200; i++) {
                phBody* next = body(1, 1, 2.0f + i, 0);
                join(last, next);
                last = next;
            }
            break;
        }
        case eOneAnchored:
            join(a, nullptr);
            // A motor joins nothing.
            join(b, nullptr, JointCreateAMotor(world, nullptr));
            break;
        }
        EXPECT_EQ(c.massA, findJointedMassRecursive(200, a, a, b)) << c.what;
        EXPECT_EQ(c.massB, findJointedMassRecursive(200, b, b, a)) << c.what;
        phGeom* w = wall();
        touch(a->firstGeom, w, -1, 0, 0, 0.1f);
        touch(b->firstGeom, w, 1, 0, 0, 0.1f);
        endStep();
        // Only a is listed, yet in the one-sided case b is the body that moves: 1 - 2 - 0.1 =
        // -1.1. Its mass of 2 counts as lighter than the anchored side's FLT_MAX.
        listInContact(a);
        checkJointedBodyCollisions(nullptr);
        // Moved, the lighter goes to the anchored side: k = 2, D = 0.1.
        EXPECT_NEAR(c.moved ? -1.1f : 1.0f, b->position[0], 1e-6f) << c.what;
        EXPECT_EQ(-1.0f, a->position[0]) << c.what;
    }
}

TEST_F(JointedBodies, BodiesWithMoreThanOneGeomAreNotExamined)
{
    phBody* light = body(1, -1, 0, 0);
    phBody* heavy = body(2, 1, 0, 0);
    join(light, heavy);
    // The extra geom is what holds the light body back: by the first test's arithmetic it would
    // otherwise end at -1 + 2 + 0.1 = 1.1.
    phGeom* second = CreateBox(nullptr, 0.5f, 0.5f, 0.5f);
    GeomSetBody(second, light);
    geoms.push_back(second);
    phGeom* w = wall();
    touch(light->firstGeom, w, -1, 0, 0, 0.1f);
    touch(heavy->firstGeom, w, 1, 0, 0, 0.1f);
    endStep();
    listInContact(light);
    checkJointedBodyCollisions(nullptr);
    EXPECT_EQ(-1.0f, light->position[0]);
}

} // namespace
