// Spaces: the pairs a space may report at all and their order, the bounds
// test of the plain space, its clean pass, the union of its geoms' bounds,
// indexed access, and what destroying a space does to its geoms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"

namespace {

// A pair in the order the space handed it over; which geom comes first is part of what the tests
// check.
struct SPair {
    phGeom* first;
    phGeom* second;
};

// SpaceCollide hands data back untouched, so it has to be the address of a std::vector<SPair>, as
// collide() passes.
void recordPair(void* data, phGeom* first, phGeom* second)
{
    ((std::vector<SPair>*)data)->push_back({ first, second });
}

bool refuse(void*, phGeom*, phGeom*)
{
    return false;
}

bool accept(void*, phGeom*, phGeom*)
{
    return true;
}

// gtest builds a new fixture for every test, so no geom or body carries over from one test to the
// next. Tests may leave geoms in the space and bodies in the world, which TearDown then disposes
// of.
class PhysicsSpaces : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        space = SimpleSpaceCreate(nullptr);
    }
    void TearDown() override
    {
        // The space goes before the world, so geoms that still hold a body are dealt with while
        // that body exists.
        SpaceDestroy(space);
        WorldDestroy(world);
    }
    // Enabled explicitly because a new body starts asleep: the sleeping row of the admission table
    // relies on a bare BodyCreate.
    phBody* awakeBody()
    {
        phBody* b = BodyCreate(world);
        BodyEnable(b);
        return b;
    }
    // The callback runs inside SpaceCollide, so handing it the address of a local vector is fine.
    std::vector<SPair> collide()
    {
        std::vector<SPair> pairs;
        SpaceCollide(space, &pairs, recordPair);
        return pairs;
    }
    phWorld* world = nullptr;
    phSpace* space = nullptr;
};

TEST_F(PhysicsSpaces, ThePairAdmissionRule)
{
    // What each geom is attached to. kSameBody has a meaning for the second geom alone, since it
    // reuses the body made for the first.
    enum { kAwake, kStatic, kAsleep, kSameBody };
    struct SCase {
        const char* what;
        int aBody, bBody;
        bool aEnabled, bEnabled;
        // One direction of the mask test; the other two masks keep their defaults. With category 2
        // and collide 1, 2 & 1 is 0, and the pair is refused although the opposite direction
        // matches.
        u32 aCategory, bCollide;
        phCollideFilterCallback aFilter, bFilter;
        int aMaterial, bMaterial;
        // A conveyor in first place swaps the pair (2), even when the second is one too. A
        // conveyor in second place already stands where it belongs (1).
        int reported;   // 0 none, 1 (a, b), 2 (b, a)
    } const cases[] = {
        { "one awake body", kAwake, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 1 },
        { "awake second", kStatic, kAwake, true, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 1 },
        { "two static geoms", kStatic, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 0 },
        { "a sleeping body and a static geom", kAsleep, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 0 },
        { "two geoms of one body", kAwake, kSameBody, true, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 0 },
        { "a disabled geom", kAwake, kStatic, false, true, ~0u, ~0u, nullptr, nullptr, 0, 0, 0 },
        { "the other disabled", kAwake, kStatic, true, false, ~0u, ~0u, nullptr, nullptr, 0, 0, 0 },
        { "masks matching one way only", kAwake, kStatic, true, true, 2u, 1u, nullptr, nullptr, 0, 0, 0 },
        { "both filters accepting", kAwake, kStatic, true, true, ~0u, ~0u, accept, accept, 0, 0, 1 },
        { "the first's filter vetoing", kAwake, kStatic, true, true, ~0u, ~0u, refuse, accept, 0, 0, 0 },
        { "the second's filter vetoing", kAwake, kStatic, true, true, ~0u, ~0u, accept, refuse, 0, 0, 0 },
        { "a conveyor first", kAwake, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 5, 0, 2 },
        { "a conveyor second", kAwake, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 0, 5, 1 },
        { "two conveyors: by the first found", kAwake, kStatic, true, true, ~0u, ~0u, nullptr, nullptr, 5, 5, 2 },
    };
    for (const SCase& c : cases) {
        auto bodyOf = [&](int kind) -> phBody* {
            return kind == kAwake ? awakeBody() : kind == kAsleep ? BodyCreate(world) : nullptr;
        };
        phGeom* a = CreateSphere(space, 1);
        phGeom* b = CreateSphere(space, 1);
        phBody* aBody = bodyOf(c.aBody);
        GeomSetBody(a, aBody);
        // Passing kSameBody to bodyOf would give null, that is a static geom, so it has to be
        // caught here.
        GeomSetBody(b, c.bBody == kSameBody ? aBody : bodyOf(c.bBody));
        if (!c.aEnabled)
            GeomDisable(a);
        if (!c.bEnabled)
            GeomDisable(b);
        GeomSetCategoryBits(a, c.aCategory);
        GeomSetCollideBits(b, c.bCollide);
        GeomSetCollideFilterCallback(a, c.aFilter);
        GeomSetCollideFilterCallback(b, c.bFilter);
        GeomSetMaterial(a, (EGeomMaterial)c.aMaterial);
        GeomSetMaterial(b, (EGeomMaterial)c.bMaterial);
        phGeom* first = nullptr;
        phGeom* second = nullptr;
        const bool admitted = SpaceAdmitPair(a, b, &first, &second);
        EXPECT_EQ(c.reported != 0, admitted) << c.what;
        // The two outputs are compared for admitted pairs alone; nothing is expected of them after
        // a refusal.
        if (c.reported) {
            EXPECT_EQ(c.reported == 1 ? a : b, first) << c.what;
            EXPECT_EQ(c.reported == 1 ? b : a, second) << c.what;
        }
        GeomDestroy(a);
        GeomDestroy(b);
    }
}

TEST_F(PhysicsSpaces, ThePlainSpaceReportsAdmittedPairsWhoseBoundsTouch)
{
    phBody* body = awakeBody();
    phGeom* moving = CreateBox(space, 2, 2, 2);   // -1 .. 1 on each axis
    GeomSetBody(moving, body);
    struct SCase {
        const char* what;
        // Centre of the second box, also 2 wide. At x 2.0 it spans 1 .. 3 and shares the plane x =
        // 1 with the moving box, which counts as touching; at 2.01 it starts at 1.01 and is apart.
        // In the last row x overlaps, but y spans 2 .. 4.
        float x, y;
        bool reported;
    } const cases[] = {
        { "overlapping", 1.5f, 0, true },
        { "touching on a face", 2.0f, 0, true },
        { "apart in x", 2.01f, 0, false },
        { "apart in y only", 0, 3, false },
    };
    for (const SCase& c : cases) {
        phGeom* fixed = CreateBox(space, 2, 2, 2);
        GeomSetPosition(fixed, c.x, c.y, 0);
        const std::vector<SPair> pairs = collide();
        // Has to be an assertion that stops the test, as pairs[0] is read next.
        ASSERT_EQ(c.reported ? 1u : 0u, pairs.size()) << c.what;
        if (c.reported) {
            // The later geom stands first in the list.
            EXPECT_EQ(fixed, pairs[0].first) << c.what;
            EXPECT_EQ(moving, pairs[0].second) << c.what;
        }
        // Colliding brings the bounds up to date and clears these two flags, while kGeomMoved has
        // to survive.
        EXPECT_EQ(0u, fixed->flags & (kGeomDirty | kGeomBoundsStale)) << c.what;
        EXPECT_TRUE(fixed->flags & kGeomMoved) << c.what << ": kept for the broad phase";
        // The space locks and unlocks in balance, whether or not a pair was reported.
        EXPECT_EQ(0, space->lockCount);
        GeomDestroy(fixed);
    }
    // A conveyor found first is reported second.
    phGeom* belt = CreateBox(space, 4, 1, 4);
    // The belt is the newest geom, so the walk meets it as (belt, moving); the material turns the
    // pair round.
    GeomSetMaterial(belt, eGeomMaterialConveyor);
    const std::vector<SPair> pairs = collide();
    ASSERT_EQ(1u, pairs.size());
    EXPECT_EQ(moving, pairs[0].first);
    EXPECT_EQ(belt, pairs[0].second);
}

TEST_F(PhysicsSpaces, TheCleanPassStopsAtTheFirstCleanGeom)
{
    phGeom* a = CreateSphere(space, 1);
    phGeom* b = CreateSphere(space, 1);
    phSimpleSpace* plain = static_cast<phSimpleSpace*>(space);
    plain->cleanGeoms();
    EXPECT_EQ(-1.0f, a->aabb[0]);
    // A change no move announced: a stays behind the dirty run.
    static_cast<phSphere*>(a)->radius = 3;
    // Set by hand without kGeomDirty and without moving a in the list. With b moved next, the list
    // reads b (dirty), a (not dirty), and the pass ends before a.
    a->flags |= kGeomBoundsStale;
    GeomSetPosition(b, 5, 0, 0);
    plain->cleanGeoms();
    // Centre 5 less radius 1. The bound of a stays at 0 - 1, although its radius is now 3.
    EXPECT_EQ(4.0f, b->aabb[0]);
    EXPECT_EQ(-1.0f, a->aabb[0]) << "not reached";
    EXPECT_TRUE(a->flags & kGeomBoundsStale);
    GeomMoved(a);
    EXPECT_EQ(a, space->firstGeom) << "a move brings it to the head";
    plain->cleanGeoms();
    EXPECT_EQ(-3.0f, a->aabb[0]);
    EXPECT_EQ(0u, a->flags & (kGeomDirty | kGeomBoundsStale));
}

TEST_F(PhysicsSpaces, BoundsOfTheSpace)
{
    space->computeAABB();
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0.0f, space->aabb[i]) << "empty";
    phGeom* sphere = CreateSphere(space, 1);
    GeomSetPosition(sphere, 1, 2, 3);
    space->computeAABB();
    // Bounds are stored as min and max for x, then y, then z: centre (1, 2, 3) with radius 1 gives
    // 0 .. 2, 1 .. 3, 2 .. 4.
    const float one[6] = { 0, 2, 1, 3, 2, 4 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(one[i], space->aabb[i]) << "one geom: its bounds";
    EXPECT_EQ(0u, sphere->flags & kGeomBoundsStale);
    phGeom* box = CreateBox(space, 2, 2, 20);
    GeomSetPosition(box, -5, 0, 0);
    space->computeAABB();
    // The box spans -6 .. -4, -1 .. 1 and -10 .. 10, so x takes its minimum from the box and its
    // maximum from the sphere.
    const float both[6] = { -6, 2, -1, 3, -10, 10 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(both[i], space->aabb[i]) << "the union";
}

TEST_F(PhysicsSpaces, IndexedAccess)
{
    // Made in reverse, since a new geom goes to the head: the list reads a, b, c.
    phGeom* c = CreateSphere(space, 1);
    phGeom* b = CreateSphere(space, 1);
    phGeom* a = CreateSphere(space, 1);
    EXPECT_EQ(3, space->geomCount);
    const phGeom* expected[] = { a, b, c, nullptr, nullptr };
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(expected[i], space->getGeom(i)) << i;
    // The last index asked was 4, past the end; a lower one must still be found.
    EXPECT_EQ(b, space->getGeom(1)) << "out of order";
    SpaceRemove(space, b);
    EXPECT_EQ(nullptr, b->parentSpace);
    EXPECT_EQ(c, space->getGeom(1)) << "after a removal the walk starts again";
    SpaceAdd(space, b);
    EXPECT_EQ(b, space->getGeom(0));
    EXPECT_EQ(3, space->geomCount);
}

int gDestroyed = 0;

struct CCountedSphere : phSphere {
    CCountedSphere(phSpace* space) : phSphere(space, 1) {}
    // Runs before the phSphere destructor, so parentSpace is still as the space left it. It is
    // read without a null test: a counted sphere must be in a space when destroyed.
    ~CCountedSphere() override
    {
        gDestroyed++;
        // The space is still whole when its geoms go.
        EXPECT_EQ(eGeomSpace, parentSpace->classId);
    }
};

TEST_F(PhysicsSpaces, DestroyingASpaceDestroysOrReleasesItsGeoms)
{
    struct SCase {
        int cleanup;
        int destroyed;
    } const cases[] = { { 1, 2 }, { 0, 0 } };
    for (const SCase& c : cases) {
        gDestroyed = 0;
        phSpace* owner = SimpleSpaceCreate(nullptr);
        owner->cleanup = c.cleanup;
        phGeom* a = new CCountedSphere(owner);
        phGeom* b = new CCountedSphere(owner);
        SpaceDestroy(owner);
        EXPECT_EQ(c.destroyed, gDestroyed) << c.cleanup;
        // With cleanup set both pointers dangle by now, so they are followed in the other case
        // alone.
        if (!c.cleanup) {
            EXPECT_EQ(nullptr, a->parentSpace);
            EXPECT_EQ(nullptr, b->next);
            // Released geoms belong to nobody; the fixture's space takes them over.
            SpaceAdd(space, a);
            SpaceAdd(space, b);
        }
    }
    // The call ends the process, so gtest runs it in a child and checks the exit code and the
    // message there.
    EXPECT_EXIT(static_cast<phSimpleSpace*>(space)->collide2(nullptr, nullptr, recordPair),
                testing::ExitedWithCode(kHostExitFatal), "collide2 not supported");
}

} // namespace
