// Geoms: the dispatch through the colliders table, the pose a geom shares
// with its body or keeps of its own, offsets, the marks a move leaves on the
// geom and its spaces, and the broad-phase entry that mask and body changes
// drop.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"

namespace {

// A geom whose class id the test chooses (-1: as before the derived
// constructor stores one).
struct CTestGeom : phGeom {
    // The id is overwritten after the base constructor has run, so a test can put a value in
    // classId that no real shape stores.
    CTestGeom(phSpace* space, int id) : phGeom(space, 1) { classId = id; }
    void computeAABB() override {}
};

struct SCall {
    phGeom* first;
    phGeom* second;
};
// A global because a collider is a plain function pointer and cannot carry state. It holds
// borrowed pointers and must be cleared before each case that counts calls.
std::vector<SCall> gCalls;

// Writes two contacts with normals (1, 2, 3) and (0, 0, 1).
int recordingCollider(phGeom* first, phGeom* second, int, ContactGeom* contacts, int stride)
{
    // Stores the pair in the order the collider received it, which shows whether Collide exchanged
    // the geoms.
    gCalls.push_back({ first, second });
    ContactGeom* c0 = contacts;
    // The stride counts bytes, so the step goes through a u8 pointer. Adding it to a ContactGeom
    // pointer would scale it by the struct's size and miss the next record.
    ContactGeom* c1 = (ContactGeom*)((u8*)contacts + stride);
    c0->normal[0] = 1;
    c0->normal[1] = 2;
    c0->normal[2] = 3;
    c1->normal[0] = 0;
    c1->normal[1] = 0;
    c1->normal[2] = 1;
    c0->depth = c1->depth = 0.5f;
    // Two contacts are written whatever limit is passed in the third parameter, so the caller's
    // buffer needs room for two.
    return 2;
}

// The table as built, restored after a test that replaces it.
class PhysicsColliders : public testing::Test {
protected:
    void SetUp() override
    {
        initColliders();
        // The snapshot is taken after initColliders, so it holds the built table and not what an
        // earlier test left in this global.
        memcpy(saved, colliders, sizeof saved);
        gCalls.clear();
    }
    // Runs even when an ASSERT ends the test early, so a replaced table does not leak into the
    // next test.
    void TearDown() override { memcpy(colliders, saved, sizeof saved); }
    ColliderEntry saved[eGeomClassCount][eGeomClassCount];
};

TEST_F(PhysicsColliders, RegistrationFillsEachOrderOnce)
{
    memset(colliders, 0, sizeof colliders);
    phCollider other = [](phGeom*, phGeom*, int, ContactGeom*, int) { return 0; };
    // One registration fills two entries: sphere against box as given, and box against sphere with
    // swapped set to 1.
    registerCollider(eGeomSphere, eGeomBox, recordingCollider, 1);
    registerCollider(eGeomBox, eGeomSphere, other, 5);   // both entries taken already
    // With equal classes both orders are the same entry, and it must end up unswapped.
    registerCollider(eGeomCapsule, eGeomCapsule, other, 2);
    struct SCase {
        int first, second;
        phCollider collider;
        int swapped, maxContacts;
    } const cases[] = {
        { eGeomSphere, eGeomBox, recordingCollider, 0, 1 },
        { eGeomBox, eGeomSphere, recordingCollider, 1, 1 },
        { eGeomCapsule, eGeomCapsule, other, 0, 2 },
        { eGeomPlane, eGeomPlane, nullptr, 0, 0 },
    };
    for (const SCase& c : cases) {
        const ColliderEntry& e = colliders[c.first][c.second];
        EXPECT_EQ(c.collider, e.collider) << c.first << " " << c.second;
        EXPECT_EQ(c.swapped, e.swapped) << c.first << " " << c.second;
        // Box against sphere must still say 1 here. A 5 would mean the second registration had
        // overwritten the first.
        EXPECT_EQ(c.maxContacts, e.maxContacts) << c.first << " " << c.second;
    }
}

TEST_F(PhysicsColliders, ASwappedEntryExchangesTheGeomsAndNegatesTheNormals)
{
    memset(colliders, 0, sizeof colliders);
    registerCollider(eGeomSphere, eGeomBox, recordingCollider, 1);
    // Made without a space, so nothing else owns the two geoms and the test destroys them itself.
    phGeom* sphere = CreateSphere(nullptr, 1);
    phGeom* box = CreateBox(nullptr, 1, 1, 1);
    struct SCase {
        phGeom* first;
        phGeom* second;
        float sign;
    } const cases[] = {
        { sphere, box, 1.0f },
        { box, sphere, -1.0f },
    };
    // For box against sphere the entry is swapped: the collider is called with (sphere, box), and
    // its normal (1, 2, 3) comes back as (-1, -2, -3). Both cases therefore expect the same
    // recorded order and differ only in sign.
    for (const SCase& c : cases) {
        gCalls.clear();
        // Contacts embedded in larger records, as the physics world's are.
        struct SRecord {
            float before[3];
            ContactGeom geom;
            float after[5];
        } records[16] = {};
        // The stride is the size of the whole record, so contact 1 must land in records[1].geom.
        // Collide has to use the same stride when it negates the normals.
        ASSERT_EQ(2, Collide(c.first, c.second, 5, &records[0].geom, sizeof(SRecord)));
        ASSERT_EQ(1u, gCalls.size());
        EXPECT_EQ(sphere, gCalls[0].first) << "the collider's own order";
        EXPECT_EQ(box, gCalls[0].second);
        EXPECT_EQ(c.sign * 1, records[0].geom.normal[0]);
        EXPECT_EQ(c.sign * 3, records[0].geom.normal[2]);
        // The second contact is checked too, since a negation that stopped after the first would
        // pass the two lines above.
        EXPECT_EQ(c.sign * 1, records[1].geom.normal[2]);
        EXPECT_EQ(0.5f, records[1].geom.depth) << "depths are not negated";
        EXPECT_EQ(0.0f, records[2].geom.normal[2]) << "nothing beyond the count";
    }
    GeomDestroy(sphere);
    GeomDestroy(box);
}

TEST_F(PhysicsColliders, TheBuiltTableHoldsEveryShapePair)
{
    // Each pair of the shape and set classes: the collider, whether it is
    // called with the geoms exchanged, and the contacts it is entered with.
    // Planes and sets have none among themselves.
    struct SEntry {
        phCollider collider;
        int swapped, maxContacts;
    };
    const SEntry none = { nullptr, 0, 0 };
    const int kAny = 0xFFFF;
    // Rows and columns are indexed by class id: sphere, box, capsule, cylinder, convex, plane,
    // set. Entries mirrored across the diagonal share collider and contact count and differ in
    // swapped. For example [0][2] is CollideCapsuleSphere with 1, and [2][0] is the same with 0. A
    // collider's name does not settle its order: CollideSetSphere is unswapped with the sphere
    // first.
    const SEntry table[7][7] = {
        { { CollideSphereSphere, 0, 1 }, { CollideSphereBox, 0, 1 }, { CollideCapsuleSphere, 1, 1 },
          { CollideCylS, 1, 1 }, { CollideConvexSphere, 1, 1 }, { CollideSpherePlane, 0, 1 },
          { CollideSetSphere, 0, kAny } },
        { { CollideSphereBox, 1, 1 }, { CollideBoxBox, 0, 5 }, { CollideCapsuleBox, 1, 2 }, { CollideCylBox, 1, 9 },
          { CollideConvexBox, 1, 5 }, { CollideBoxPlane, 0, 3 }, { CollideSetBox, 0, kAny } },
        { { CollideCapsuleSphere, 0, 1 }, { CollideCapsuleBox, 0, 2 }, { CollideCapsuleCapsule, 0, 2 },
          { CollideCylCapsule, 1, 1 }, { CollideConvexCapsule, 1, 2 }, { CollideCapsulePlane, 0, 2 },
          { CollideSetCapsule, 0, kAny } },
        { { CollideCylS, 0, 1 }, { CollideCylBox, 0, 9 }, { CollideCylCapsule, 0, 1 }, { CollideCylCyl, 0, 5 },
          { CollideConvexCylinder, 1, 5 }, { CollideCylPlane, 0, 3 }, { CollideSetCylinder, 0, kAny } },
        { { CollideConvexSphere, 0, 1 }, { CollideConvexBox, 0, 5 }, { CollideConvexCapsule, 0, 2 },
          { CollideConvexCylinder, 0, 5 }, { CollideConvexConvex, 0, 5 }, { CollideConvexPlane, 0, 5 },
          { CollideConvexSet, 0, kAny } },
        { { CollideSpherePlane, 1, 1 }, { CollideBoxPlane, 1, 3 }, { CollideCapsulePlane, 1, 2 },
          { CollideCylPlane, 1, 3 }, { CollideConvexPlane, 1, 5 }, none, none },
        { { CollideSetSphere, 1, kAny }, { CollideSetBox, 1, kAny }, { CollideSetCapsule, 1, kAny },
          { CollideSetCylinder, 1, kAny }, { CollideConvexSet, 1, kAny }, none, none },
    };
    for (int i = 0; i < 7; i++) {
        for (int j = 0; j < 7; j++) {
            SCOPED_TRACE(testing::Message() << i << " against " << j);
            const ColliderEntry& e = colliders[i][j];
            EXPECT_EQ(table[i][j].collider, e.collider);
            // Any non-zero swapped value counts as set; the comparison reduces it to 0 or 1 before
            // it meets the expected number.
            EXPECT_EQ(table[i][j].swapped, e.swapped != 0);
            EXPECT_EQ(table[i][j].maxContacts, (int)e.maxContacts);
        }
    }
}

TEST_F(PhysicsColliders, PairsWithoutAColliderGiveNothing)
{
    // Every entry filled with the recorder shows which pairs reach one.
    for (int i = 0; i < eGeomClassCount; i++)
        for (int j = 0; j < eGeomClassCount; j++)
            if (!colliders[i][j].collider)
                colliders[i][j] = ColliderEntry{ recordingCollider, 0, 1 };
    // Sphere against sphere had a collider already and keeps it, so for the geom paired with
    // itself the returned count is the telling check, not the empty call list.
    phGeom* sphere = CreateSphere(nullptr, 1);
    // Used as an index, -1 would read before the table and 12 past it, so Collide has to reject
    // the id before looking anything up.
    CTestGeom unstored(nullptr, -1);
    CTestGeom outOfTable(nullptr, 12);
    ContactGeom contacts[16];
    struct SCase {
        const char* what;
        phGeom* first;
        phGeom* second;
    } const cases[] = {
        { "a geom with itself", sphere, sphere },
        { "a class id not stored yet", &unstored, sphere },
        { "a class id beyond the table", sphere, &outOfTable },
    };
    for (const SCase& c : cases) {
        gCalls.clear();
        EXPECT_EQ(0, Collide(c.first, c.second, 5, contacts, sizeof(ContactGeom))) << c.what;
        EXPECT_TRUE(gCalls.empty()) << c.what;
    }
    GeomDestroy(sphere);

    // The table as built leaves planes, sets and spaces among themselves
    // without a collider.
    memcpy(colliders, saved, sizeof saved);
    // Needs the restored table, because the loop above put the recorder into just these empty
    // entries.
    const int emptyPairs[][2] = {
        { eGeomPlane, eGeomPlane }, { eGeomPlane, eGeomSet }, { eGeomSet, eGeomPlane }, { eGeomSet, eGeomSet },
        { eGeomSpace, eGeomSphere }, { eGeomBox, eGeomSpace }, { 7, 8 },
    };
    for (const auto& p : emptyPairs)
        EXPECT_EQ(nullptr, colliders[p[0]][p[1]].collider) << p[0] << " " << p[1];
    phGeom* plane = CreatePlane(nullptr, 0, 1, 0, 0);
    phGeom* other = CreatePlane(nullptr, 1, 0, 0, 2);
    phGeom* set = CreateSet(nullptr);
    // An entry with a null collider must give 0 contacts, not a call through the null pointer.
    EXPECT_EQ(0, Collide(plane, other, 5, contacts, sizeof(ContactGeom)));
    EXPECT_EQ(0, Collide(set, plane, 5, contacts, sizeof(ContactGeom)));
    GeomDestroy(plane);
    GeomDestroy(other);
    GeomDestroy(set);
}

// ---- Poses, bodies and offsets -----------------------------------------------------------------

class PhysicsGeoms : public testing::Test {
protected:
    void SetUp() override
    {
        // The body belongs to this world, so the world has to exist first.
        world = WorldCreate();
        space = SimpleSpaceCreate(nullptr);
        body = BodyCreate(world);
    }
    void TearDown() override
    {
        // The space goes first, while the bodies that its geoms may still be attached to exist.
        SpaceDestroy(space);
        WorldDestroy(world);
    }
    // A rotation of a quarter turn about z: x goes to y.
    void turnBody()
    {
        // Three rows of four floats, the fourth being padding. The first column, at indices 0, 4
        // and 8, is (0, 1, 0), the image of the x axis.
        const float R[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 };
        BodySetRotation(body, R);
    }
    // The cast holds only because SetUp makes a simple space. Tests call this to clear the dirty
    // and stale-bounds marks, so that a later mark can be put down to the change under test.
    void clean() { static_cast<phSimpleSpace*>(space)->cleanGeoms(); }
    phWorld* world = nullptr;
    phSpace* space = nullptr;
    phBody* body = nullptr;
};

TEST_F(PhysicsGeoms, AFreshGeomIsPlacedAtTheOriginAndMarked)
{
    phGeom* box = CreateBox(space, 1, 2, 3);
    EXPECT_EQ(eGeomBox, GeomGetClass(box));
    // 47 is 32 + 8 + 4 + 2 + 1. The set below has 43, which is the same without the 4 for a pose
    // of its own.
    EXPECT_EQ(47u, box->flags) << "dirty, bounds stale, owning its pose, enabled, moved";
    // Index 0 is a valid broad-phase entry, so -1 has to stand for none.
    EXPECT_EQ(-1, box->sweepIndex);
    EXPECT_EQ(-1, box->treeSlot);
    EXPECT_EQ(0xFFFFFFFFu, box->categoryBits);
    EXPECT_EQ(nullptr, box->prevPosition);
    EXPECT_EQ(nullptr, GeomGetOwner(box));
    EXPECT_EQ(nullptr, GeomGetOwner(nullptr)) << "no geom, no owner";
    const float identity[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    // A bytewise comparison, so the padding column must be zero as well.
    EXPECT_EQ(0, memcmp(identity, GeomGetRotation(box), sizeof identity));
    EXPECT_EQ(0.0f, GeomGetPosition(box)[0] + GeomGetPosition(box)[1] + GeomGetPosition(box)[2]);
    EXPECT_EQ(space, box->parentSpace);
    // A new geom goes to the head of its space's list.
    EXPECT_EQ(box, space->firstGeom);
    phGeom* set = CreateSet(space);
    EXPECT_EQ(43u, set->flags) << "a geom without a pose of its own";
    EXPECT_EQ(nullptr, set->position);
    GeomDestroy(nullptr);
}

TEST_F(PhysicsGeoms, AnAttachedGeomSharesItsBodysPoseAndADetachedOneKeepsIt)
{
    phGeom* box = CreateBox(space, 1, 1, 1);
    BodySetPosition(body, 1, 2, 3);
    turnBody();
    GeomSetBody(box, body);
    // Addresses are compared, not values: while attached, the geom points at the body's own
    // storage, so neither needs copying when the other moves.
    EXPECT_EQ(body->position, GeomGetPosition(box));
    EXPECT_EQ(body->rotation, GeomGetRotation(box));
    EXPECT_EQ(body->prevPosition, box->prevPosition);
    EXPECT_EQ(box, body->firstGeom);
    BodySetPosition(body, 4, 5, 6);
    EXPECT_EQ(6.0f, GeomGetPosition(box)[2]) << "moving the body moves the geom";
    GeomSetPosition(box, 7, 8, 9);
    EXPECT_EQ(7.0f, body->position[0]) << "and moving the geom moves the body";

    GeomSetBody(box, nullptr);
    EXPECT_EQ(nullptr, GeomGetBody(box));
    EXPECT_EQ(nullptr, body->firstGeom);
    EXPECT_NE(body->position, GeomGetPosition(box));
    // This pointed into the body while attached. Left set, it would follow a body that no longer
    // has anything to do with the geom.
    EXPECT_EQ(nullptr, box->prevPosition);
    const float expected[7] = { 7, 8, 9, 0, -1, 1, 0 };   // the position, then R01, R10, R11
    const float* p = GeomGetPosition(box);
    const float* R = GeomGetRotation(box);
    // Rows are four floats apart, so R[4] and R[5] begin the second row.
    const float got[7] = { p[0], p[1], p[2], R[0], R[1], R[4], R[5] };
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(expected[i], got[i], 1e-6f) << i;
    // Moving the body after the detach tells a copied pose from one that is still shared.
    BodySetPosition(body, 0, 0, 0);
    EXPECT_EQ(7.0f, GeomGetPosition(box)[0]) << "the body no longer moves it";
    GeomSetBody(box, nullptr);
    EXPECT_EQ(7.0f, GeomGetPosition(box)[0]) << "detaching a free geom changes nothing";
}

TEST_F(PhysicsGeoms, RepeatedChangesChangeNothing)
{
    phGeom* box = CreateBox(space, 1, 1, 1);
    GeomSetBody(box, body);
    // The broad-phase object is global, so it is emptied here and again at the end of the test.
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->addObject(box);
    ASSERT_EQ(0, box->sweepIndex);
    // Cleaned after attaching and adding, so the flags kept below have no dirty mark and a
    // needless one from a repeated change would show.
    clean();
    const u32 cleanFlags = box->flags;
    ASSERT_EQ(0u, cleanFlags & (kGeomDirty | kGeomBoundsStale));
    struct SCase {
        const char* what;
        void (*change)(phGeom*, phBody*);
    } const cases[] = {
        { "enabling an enabled geom", [](phGeom* g, phBody*) { GeomEnable(g); } },
        { "attaching the same body", [](phGeom* g, phBody* b) { GeomSetBody(g, b); } },
        { "the same category bits", [](phGeom* g, phBody*) { GeomSetCategoryBits(g, 0xFFFFFFFFu); } },
        { "the same collide bits", [](phGeom* g, phBody*) { GeomSetCollideBits(g, 0xFFFFFFFFu); } },
    };
    for (const SCase& c : cases) {
        // Only compared with null, so the address of a local serves as a marker. It is set again
        // for each case so that one case cannot hide behind another.
        body->lastContactGroups = (contactGroupLink*)&cleanFlags;
        c.change(box, body);
        EXPECT_EQ(cleanFlags, box->flags) << c.what;
        EXPECT_EQ(0, box->sweepIndex) << c.what << ": the broad-phase entry stays";
        EXPECT_NE(nullptr, body->lastContactGroups) << c.what << ": the contacts stay";
    }
    GeomDisable(box);
    EXPECT_EQ(0, GeomIsEnabled(box));
    EXPECT_TRUE(box->flags & kGeomDirty);
    EXPECT_EQ(nullptr, body->lastContactGroups) << "a move drops the body's remembered contacts";
    // The first disabling left the geom dirty; without this the next check could not tell whether
    // the second one marked it.
    clean();
    GeomDisable(box);
    EXPECT_FALSE(box->flags & kGeomDirty) << "disabling a disabled geom";
    GeomEnable(box);
    // The result is the raw flag bit, not 1, so callers should test it for non-zero.
    EXPECT_EQ(8, GeomIsEnabled(box));

    // A different value drops the entry.
    GeomSetCategoryBits(box, 8);
    EXPECT_EQ(-1, box->sweepIndex);
    EXPECT_EQ(0, gSweepObjects->getObjectCount());
    EXPECT_EQ(8u, box->categoryBits);
    gSweepObjects->reset();
}

TEST_F(PhysicsGeoms, OffsetsFromABodyOrFromTheGeomsOwnPose)
{
    // Offset (1, 0, 0) from a body at (0, 0, 5) turned a quarter about z.
    phGeom* box = CreateBox(space, 1, 1, 1);
    const float offset[3] = { 1, 0, 0 };
    // A null rotation leaves the offset unturned, which is why the geom later shows exactly the
    // body's rotation.
    GeomCreateTransform(box, offset, nullptr);
    EXPECT_EQ(1, GeomIsTransformed(box));
    GeomSetBody(box, body);
    BodySetPosition(body, 0, 0, 5);
    turnBody();
    // The turn takes the offset (1, 0, 0) to (0, 1, 0), and adding the body's (0, 0, 5) gives (0,
    // 1, 5).
    const float* p = GeomGetPosition(box);
    EXPECT_NEAR(0.0f, p[0], 1e-6f);
    EXPECT_NEAR(1.0f, p[1], 1e-6f);
    EXPECT_NEAR(5.0f, p[2], 1e-6f);
    EXPECT_NEAR(1.0f, GeomGetRotation(box)[4], 1e-6f) << "the body's rotation";
    GeomSetTransformPosition(box, 0, 2, 0);
    EXPECT_EQ(2.0f, GeomGetTransformPosition(box)[1]);
    // The new offset (0, 2, 0) turns to (-2, 0, 0), so x is -2. The position is asked for again
    // after the change.
    EXPECT_NEAR(-2.0f, GeomGetPosition(box)[0], 1e-6f);

    // Without a body the offset is from the geom's own pose.
    GeomSetBody(box, nullptr);
    EXPECT_NEAR(-2.0f, GeomGetPosition(box)[0], 1e-6f) << "kept where it was";
    GeomSetPosition(box, 10, 0, 0);
    // Setting the position without a body moves the pose the offset starts from. That pose kept
    // the quarter turn when detached, so x is 10 - 2 = 8.
    EXPECT_NEAR(8.0f, GeomGetPosition(box)[0], 1e-6f);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(GeomGetPosition(box)[i], box->prevPosition[i]) << "the move counts as a teleport";
    const float R[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };
    GeomSetRotation(box, R);
    // With the turn gone the offset stays (0, 2, 0), and from (10, 0, 0) the geom lands at (10, 2,
    // 0).
    EXPECT_NEAR(10.0f, GeomGetPosition(box)[0], 1e-6f);
    EXPECT_NEAR(2.0f, GeomGetPosition(box)[1], 1e-6f);
}

TEST_F(PhysicsGeoms, AMoveClimbsToTheFirstDirtySpace)
{
    // A space is itself a geom in its parent's list, so it carries the same marks and can be moved
    // to the head there.
    phSpace* inner = SimpleSpaceCreate(space);
    phGeom* first = CreateSphere(inner, 1);
    phGeom* second = CreateSphere(inner, 1);
    phGeom* elsewhere = CreateSphere(space, 1);
    clean();
    // The later geom is at the head, so moving the first one must visibly reorder the list. The
    // same goes for the inner space behind the sphere made after it.
    ASSERT_EQ(second, inner->firstGeom);
    ASSERT_EQ(elsewhere, space->firstGeom);
    const u32 marks = kGeomDirty | kGeomBoundsStale | kGeomMoved;
    GeomSetPosition(first, 1, 0, 0);
    EXPECT_EQ(marks, first->flags & marks);
    EXPECT_EQ(first, inner->firstGeom) << "to the head of its space";
    EXPECT_EQ(marks, inner->flags & marks);
    EXPECT_EQ(inner, space->firstGeom);
    EXPECT_EQ(kGeomDirty | kGeomBoundsStale | kGeomMoved, space->flags & marks);
    // Marks climb to the enclosing spaces but do not spread to siblings.
    EXPECT_EQ(0u, second->flags & kGeomDirty);
    // The next move stops at once: its spaces know.
    GeomSetPosition(second, 2, 0, 0);
    // The geom still goes to the head of its own space, although that space is already dirty and
    // nothing above it needs marking.
    EXPECT_EQ(second, inner->firstGeom);
    EXPECT_EQ(inner, space->firstGeom);
}

TEST_F(PhysicsGeoms, TheContactCallbackMarksTheBody)
{
    // Never called here; what matters is that a callback is set.
    phNotifyContactCallback callback = [](void*, const phJointContactGroup*) {};
    phGeom* early = CreateSphere(space, 1);
    GeomSetBody(early, body);
    GeomSetNotifyContactCallback(early, callback);
    EXPECT_TRUE(body->flags & kBodyNotifyContacts);
    // A second body, since the first already has the flag and could not show that attaching sets
    // it. The two halves cover both orders: attach then callback, and callback then attach.
    phBody* other = BodyCreate(world);
    phGeom* late = CreateSphere(space, 1);
    GeomSetNotifyContactCallback(late, callback);
    GeomSetBody(late, other);
    EXPECT_TRUE(other->flags & kBodyNotifyContacts) << "attaching a geom with a callback";
    GeomDestroy(late);
    EXPECT_EQ(nullptr, other->firstGeom) << "a destroyed geom leaves its body";
}

} // namespace
