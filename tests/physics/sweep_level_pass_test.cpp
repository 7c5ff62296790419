// The sweep space's pass against the level: composite bodies that may
// tunnel meet the level first, from the front of their motion, and are not
// listed again; and level contacts that face each other on thin geometry
// take their triangles' face normals.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "collision/collision_info.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"
#include "collision/portbvt.h"

namespace {

// Each case fills an array of results, lets opposingNormals edit the normals in place, then checks
// both the count it returns and every normal it leaves.
TEST(SweepLevelPass, OpposingNormalsOnThinGeometryBecomeFaceNormals)
{
    // The two faces of a wall 0.1 thick at x = 0, and the floor.
    static SCollisionTri front, back, floor;
    front.v0 = CVector(0, 0, 0), front.v1 = CVector(0, 1, 0), front.v2 = CVector(0, 0, 1);
    front.setNormal(CVector(-1, 0, 0));
    back.v0 = CVector(0.1f, 0, 0), back.v1 = CVector(0.1f, 0, 1), back.v2 = CVector(0.1f, 1, 0);
    back.setNormal(CVector(1, 0, 0));
    floor.v0 = CVector(0, 0, 0), floor.v1 = CVector(0, 0, 1), floor.v2 = CVector(1, 0, 0);
    floor.setNormal(CVector(0, 1, 0));
    // nearlyDown is a unit vector about 2.6 degrees off straight down. Its dot product with up is
    // -0.999, and the second case expects that to leave both normals alone, so the match must be
    // tighter than this.
    const CVector up(0, 1, 0), down(0, -1, 0), nearlyDown(0.0447f, -0.999f, 0);
    struct SResult {
        const SCollisionTri* tri;   // null: none
        CVector normal;
    };
    struct SCase {
        const char* what;
        std::vector<SResult> in;
        std::vector<CVector> out;
        // This is the return value, counted in results and not in pairs. In the fourth case the
        // floor's normal opposes the first one. The middle result points along z and opposes
        // nothing, but it shares the front triangle with the first, so it changes too and the
        // count is 3.
        int replaced;
    } const cases[] = {
        { "exactly opposite on the two faces", { { &front, up }, { &back, down } },
          { CVector(-1, 0, 0), CVector(1, 0, 0) }, 2 },
        { "not quite opposite", { { &front, up }, { &back, nearlyDown } }, { up, nearlyDown }, 0 },
        { "the first without a triangle ends the walk", { { nullptr, up }, { &back, down } }, { up, down }, 0 },
        { "the run on the first's triangle follows it",
          { { &front, up }, { &front, CVector(0, 0, 1) }, { &floor, down } },
          { CVector(-1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0) }, 3 },
        { "a lone result", { { &front, up } }, { up }, 0 },
    };
    for (const SCase& c : cases) {
        // There is room for four results and the longest case has three. A case with more than
        // four needs a larger array.
        SCollisionResult results[4];
        for (size_t i = 0; i < c.in.size(); i++) {
            results[i].reset();
            results[i].setTriangle(c.in[i].tri);
            if (!c.in[i].tri)
                results[i].hitTri = nullptr;
            // Written after setTriangle, so the case's own contact normal stands whatever that
            // call leaves in the field.
            results[i].normal = c.in[i].normal;
        }
        EXPECT_EQ(c.replaced, opposingNormals(results, (int)c.in.size())) << c.what;
        for (size_t i = 0; i < c.out.size(); i++)
            EXPECT_EQ(c.out[i], results[i].normal) << c.what << " result " << i;
    }
}

// The driver's main world and space with the level's set geom.
class SweepLevelPassWorld : public testing::Test {
protected:
    void SetUp() override
    {
        gSweepObjects->init();
        gSweepObjects->reset();
        gPhysics->init();
        gPhysics->initSet();
        // sweepCallback is a global, so the old value is kept here and put back in TearDown. While
        // record is installed, a pair handed to the callback is only noted down and makes no
        // contacts.
        savedCallback = sweepCallback;
        sweepCallback = record;
        calls.clear();
    }
    void TearDown() override
    {
        sweepCallback = savedCallback;
        gPhysics->kill();
        gSweepObjects->reset();
    }
    // A plain function pointer carries no object, so this is static and so is the list it fills.
    // The list therefore outlives each test and has to be cleared by hand.
    static void record(void*, phGeom* a, phGeom* b) { calls.push_back({ a, b }); }
    // A body with spheres of radius 0.25 at the offsets along x.
    phBody* body(const std::vector<float>& offsets, float x, float y, float z)
    {
        phBody* b = BodyCreate(gPhysics->world);
        BodySetPosition(b, x, y, z);
        for (float dx : offsets) {
            phGeom* g = CreateSphere(gPhysics->space, 0.25f);
            GeomSetBody(g, b);
            const float offset[3] = { dx, 0, 0 };
            GeomCreateTransform(g, offset, nullptr);
        }
        BodyEnable(b);
        return b;
    }
    // The body went from where it was by the motion in the last step.
    void moveBy(phBody* b, float dx, float dz)
    {
        // The position is written directly, so the loop below has to mark each geom as moved and
        // refresh its bounds. The velocity matches a step of 1/60 s: a motion of 3 gives 180 units
        // a second.
        b->position[0] += dx;
        b->position[2] += dz;
        BodySetLinearVel(b, 60 * dx, 0, 60 * dz);
        for (phGeom* g = b->firstGeom; g; g = g->bodyNext) {
            GeomMoved(g);
            refreshGeomBounds(g);
        }
    }

    static std::vector<std::pair<phGeom*, phGeom*>> calls;
    phNearCallback savedCallback = nullptr;
};

std::vector<std::pair<phGeom*, phGeom*>> SweepLevelPassWorld::calls;

TEST_F(SweepLevelPassWorld, CompositeBodiesThatMayTunnelMeetTheLevelFirstFrontGeomFirst)
{
    struct SCase {
        const char* what;
        float motion;      // along x for the pair, along z for the single
        // The single body moves just as far but has one geom, so it adds nothing here even in the
        // fast case.
        int earlyCalls;    // of the pair's geoms, front first
        int listed;        // geoms listed for the level's narrow phase
    } const cases[] = {
        { "a fast composite body", 3.0f, 2, 1 },
        { "a composite body too slow to tunnel", 0.1f, 0, 3 },
    };
    for (const SCase& c : cases) {
        calls.clear();
        phBody* pair = body({ -1.0f, 1.0f }, 0, 5, 0);
        phBody* single = body({ 0.0f }, 0, 5, 10);
        // Creating the bodies leaves their geoms marked as new or moved. This round uses those
        // marks up, so the listing checked below reflects moveBy alone.
        gPhysics->space->cleanGeoms();
        listMovingGeoms(gPhysics->space);
        moveBy(pair, c.motion, 0);
        moveBy(single, 0, c.motion);
        // Must run before the listing: it marks the geoms it has handled with kGeomTunnelled, and
        // the listing then skips them. In the fast case that leaves 1 of the 3 geoms to list.
        tunnelCompositeBodies();
        ASSERT_EQ((size_t)c.earlyCalls, calls.size()) << c.what;
        // The geoms are told apart by their offset, so the test doesn't depend on the order of the
        // body's geom list. The motion is towards +x, which makes the geom at +1 the front.
        phGeom* back = pair->firstGeom->transform->offsetPosition[0] < 0 ? pair->firstGeom : pair->firstGeom->bodyNext;
        phGeom* front = back == pair->firstGeom ? pair->firstGeom->bodyNext : pair->firstGeom;
        if (c.earlyCalls) {
            EXPECT_EQ(front, calls[0].first) << c.what;
            EXPECT_EQ(back, calls[1].first) << c.what;
            EXPECT_EQ(physSetID, calls[1].second) << c.what;
            EXPECT_TRUE(front->flags & kGeomTunnelled);
        }
        EXPECT_EQ(c.listed, listMovingGeoms(gPhysics->space)) << c.what;
        EXPECT_EQ(single->firstGeom, gSweepObjects->movingGeoms[0]) << c.what << ": the newest geom leads the list";
        // The listing clears both marks, on the geoms it skips as well as those it lists, so
        // nothing carries over to the next step.
        for (phGeom* g : { front, back, single->firstGeom })
            EXPECT_EQ(0u, g->flags & (kGeomTunnelled | kGeomMoved)) << c.what;
        BodyDestroy(pair);
        BodyDestroy(single);
    }
}

TEST_F(SweepLevelPassWorld, ARestingBodyKeepsItsLevelContactsWithoutATest)
{
    struct SCase {
        const char* what;
        bool input;      // given input for the next frame
        float moved;     // since the last step, along x
        int listed;
        bool keeps;      // its level contacts made again
    } const cases[] = {
        { "at rest", false, 0.0f, 0, true },
        { "given input", true, 0.0f, 1, false },
        { "moved a little", false, 0.001f, 1, false },
    };
    for (const SCase& c : cases) {
        calls.clear();
        phBody* b = body({ 0.0f }, 0, 0.25f, 0);
        phGeom* g = b->firstGeom;
        gPhysics->space->cleanGeoms();
        listMovingGeoms(gPhysics->space);
        // The last step left two contacts with the level.
        phJointContactGroup* old = CPhysics::createContactJointLocal(b, nullptr, g, physSetID, gPhysics->world,
                                                                     gPhysics->contactGroup, &__contact_vtable, 2, true);
        for (int i = 0; i < 2; i++) {
            // The two depths differ, 0.01 and 0.02, so the check on the second contact also shows
            // that the order was kept.
            ContactGeom& contact = contactGroupJoints(old)[i].contact.geom;
            contact.normal[1] = 1.0f;
            contact.depth = 0.01f * (i + 1);
        }
        // These lines play the start of a new step by hand: the current contacts become the last
        // step's, and the count and joint group start empty.
        b->lastContactGroups = b->contactGroups;
        b->contactGroups = nullptr;
        gPhysics->world->stepContactCount = 0;
        JointGroupClear(gPhysics->contactGroup);
        if (c.input)
            BodyInputNextFrame(b);
        b->position[0] += c.moved;
        // Set in every case, the resting one included, so the mark alone does not get a geom
        // listed.
        g->flags |= kGeomMoved;
        sweepData = { gPhysics->world, gPhysics->space, gPhysics->contactGroup };

        EXPECT_EQ(c.listed, listMovingGeoms(gPhysics->space)) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what << ": no test against the level yet";
        if (c.keeps) {
            // Asserted because the checks below read through this pointer.
            ASSERT_NE(nullptr, b->contactGroups) << c.what;
            const phJointContactGroup* again = b->contactGroups->group;
            EXPECT_EQ(nullptr, again->geom1) << "no geom to notify";
            EXPECT_EQ(physSetID, again->geom2);
            ASSERT_EQ(2, again->jointCount);
            EXPECT_EQ(0.02f, contactGroupJoints(again)[1].contact.geom.depth);
            EXPECT_EQ(b, contactGroupJoints(again)[1].node0.body);
            // The count was zeroed above, so 2 means that the contacts made again are counted like
            // new ones.
            EXPECT_EQ(2, gPhysics->world->stepContactCount);
        } else {
            EXPECT_EQ(nullptr, b->contactGroups) << c.what;
        }
        // Drop the body's pointers into the joint group before the group is cleared and the body
        // destroyed, so neither call meets stale contacts.
        b->contactGroups = b->lastContactGroups = nullptr;
        gPhysics->world->stepContactCount = 0;
        JointGroupClear(gPhysics->contactGroup);
        BodyDestroy(b);
    }
}

} // namespace
