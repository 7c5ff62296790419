// The character moving itself through the level in mode 1: clear moves,
// sticking to floors, starting against walls, stopping short of what it
// hits, the floor cache over boxes, bad displacements and the kill height.
#include <gtest/gtest.h>
#include <float.h>
#include <math.h>

#include "support/character_fixture.h"
#include "collision/collision_info.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "world/portal_set.h"

namespace {

using CharacterMovement = CharacterTest;

// Three ledges side by side: the floor y = 0 for x below 5 and y = -drop
// beyond, each in its lane of z (8 wide, centred on the lane's z).
const struct SLedge {
    // The centre of the lane; ledges() reaches 4 to either side, so the lanes span -24 to -16, -4
    // to 4 and 16 to 24 and leave gaps between them.
    float z;
    float drop;
    // The height expected after the step over the edge: -drop where the character sticks to the
    // lower floor, 0 where the drop is over 3 and it stays up.
    float endHeight;
    bool falling;   // left in the air
} kLedges[] = {
    { -20.0f, 2.0f, -2.0f, false },
    { 0.0f, 2.9f, -2.9f, false },
    { 20.0f, 3.5f, 0.0f, true },
};

// Each lane is two rectangles of two triangles, twelve triangles in all. The corners are ordered
// so that the cross product of a triangle's edges points up. No upright face joins the two heights
// at x = 5, so the edge itself offers nothing to hit.
std::vector<STreeTri> ledges()
{
    std::vector<STreeTri> tris;
    for (const SLedge& l : kLedges) {
        const float z0 = l.z - 4.0f, z1 = l.z + 4.0f, y = -l.drop;
        tris.push_back({ CVector(-40, 0, z0), CVector(-40, 0, z1), CVector(5, 0, z1) });
        tris.push_back({ CVector(-40, 0, z0), CVector(5, 0, z1), CVector(5, 0, z0) });
        tris.push_back({ CVector(5, y, z0), CVector(5, y, z1), CVector(40, y, z1) });
        tris.push_back({ CVector(5, y, z0), CVector(40, y, z1), CVector(40, y, z0) });
    }
    return tris;
}

TEST_F(CharacterMovement, AClearMoveLandsExactlyAndSticksToAFloorWithinThree)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    CTestCharacter* c = makeCharacter("walker", CVector(0, 0, 0));
    const float floor = c->getFloorHeight();
    const CVector start(0, floor, 0);
    // Standing at the height the character itself measures lets the end position be compared
    // exactly, with no settling onto the floor mixed in.
    c->setPos(&start, nullptr);
    CVector d(3.0f, 0.0f, 4.0f);
    c->collisionDetection(d);
    EXPECT_EQ(c->getPos(), CVector(3.0f, floor, 4.0f));
    EXPECT_EQ(c->velocity, CVector(0, 0, 0));
    // A downward displacement while standing is dropped; nothing else left.
    CVector down(0.0f, -2.0f, 0.0f);
    c->collisionDetection(down);
    EXPECT_EQ(c->getPos(), CVector(3.0f, floor, 4.0f));

    // The hall has to go before the ledges are loaded; the same character then carries on in the
    // new level.
    gPortalSet->unload();
    ASSERT_NO_FATAL_FAILURE(loadFloor(ledges()));
    for (const SLedge& k : kLedges) {
        const CVector at(1.0f, 0.0f, k.z);
        c->setPos(&at, nullptr);
        c->velocity = CVector(0, 0, 0);
        // From x = 1 the step ends at 8, which is 3 past the edge at x = 5, so the floor under the
        // end point is the lower one.
        CVector step(7.0f, 0.0f, 0.0f);
        c->collisionDetection(step);
        EXPECT_EQ(c->getPos().x, 8.0f) << k.drop;
        // The 0.011 leaves room for a character resting up to 0.01 above its floor. The check
        // after it uses that same 0.01 to tell standing from falling: in the last lane the gap is
        // 0 - (-3.5) = 3.5.
        EXPECT_NEAR(c->getPos().y, k.endHeight, 0.011f) << k.drop;
        // Beyond 3 the character stays up and leaves the ledge in the air.
        EXPECT_EQ(c->getPos().y - c->getFloorHeight() >= 0.01f, k.falling) << k.drop;
    }
}

TEST_F(CharacterMovement, StartingAgainstAWallPushesAwayAFewThousandthsAPass)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    // A sweep that starts touching pushes 0.005 away and keeps its motion;
    // the level's sweeps are exact, so the next pass starts clear of the
    // wall and slides along it: only one push shows.
    const struct {
        const char* what;
        float x;              // the start: the hall's wall is at 20
        int passes;
        float endX;
    } cases[] = {
        { "touching the wall, 1 pass", 19.0f, 1, 18.995f },
        { "touching the wall, 3 passes", 19.0f, 3, 18.995f },   // the second pass is clear of it
    };
    CTestCharacter* c = makeCharacter("leaner", CVector(0, 0, 0));
    for (const auto& k : cases) {
        const CVector against(k.x, 0.5f, 10.0f);
        c->setPos(&against, nullptr);
        c->bumpAround(CVector(1.0f, 0.0f, 0.0f), k.passes);
        // The tolerance is far below one push of 0.005, so a second push, ending near 18.99, would
        // fail the three-pass case.
        EXPECT_NEAR(c->getPos().x, k.endX, 2e-4f) << k.what;
        EXPECT_EQ(c->getPos().y, 0.5f) << k.what;
    }
}

TEST_F(CharacterMovement, AMoveOfFloatEpsilonDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    CTestCharacter* c = makeCharacter("stuck", CVector(0, 0, 0));
    // The lengths lie on both sides of FLT_EPSILON, about 1.19e-7: a move of that length or less
    // is ignored, while 2.5e-7 is swept and gets the push off the wall.
    const struct {
        float length;
        float endX;
    } cases[] = { { 1.1920929e-07f, 19.0f }, { 1e-9f, 19.0f }, { 2.5e-07f, 18.995f } };
    for (const auto& k : cases) {
        const CVector touching(19.0f, 0.5f, 0.0f);   // against the wall at x = 20
        c->setPos(&touching, nullptr);
        // Floats near 19 are about 1.9e-6 apart, so none of these moves could change x by itself.
        // A changed x can come only from the 0.005 push, which shows that a sweep was made.
        c->bumpAround(CVector(k.length, 0.0f, 0.0f), 3);
        EXPECT_NEAR(c->getPos().x, k.endX, 1e-5f) << k.length;
    }
}

TEST_F(CharacterMovement, AHitStopsJustShortAndTellsAnActorOnce)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    makeBlock("crate", CBoundingBox3D(CVector(8, 0, -2), CVector(10, 4, 2)));
    const struct {
        const char* what;
        float z;             // the lane the character walks along x
        // The wall or crate face, less 1 for the character's reach and 0.01 of clearance: 18.99 at
        // the wall, 6.99 at the crate.
        float stopX;
        // The level is no actor, so hitting its wall queues nothing; the crate gets exactly one
        // note.
        int notified;
    } cases[] = {
        { "the hall's wall", 10.0f, 20.0f - 1.0f - 0.01f, 0 },
        { "the crate", 0.0f, 8.0f - 1.0f - 0.01f, 1 },
    };
    CTestCharacter* c = makeCharacter("runner", CVector(0, 0, 0));
    const float floor = c->getFloorHeight();
    for (const auto& k : cases) {
        const CVector at(0.0f, floor, k.z);
        c->setPos(&at, nullptr);
        // The queue is static and outlives each case, so it is emptied first or the counts would
        // add up.
        CGameBase::collisionNotifyQueueCount = 0;
        CVector d(30.0f, 0.0f, 0.0f);
        c->collisionDetection(d);
        EXPECT_NEAR(c->getPos().x, k.stopX, 1e-3f) << k.what;
        ASSERT_EQ(CGameBase::collisionNotifyQueueCount, k.notified) << k.what;
        if (k.notified) {
            const SCollisionNotify& note = CGameBase::collisionNotifyQueueList[0];
            EXPECT_STREQ(actorOf(note.actor())->getName(), "crate");
            EXPECT_EQ(note.other.actor, c);
            // The note carries the inverse of the character's mass, here that of 200 pounds after
            // conversion.
            EXPECT_FLOAT_EQ(note.otherInvEffectiveMass, 1.0f / CPhysics::convertLbsToMass(200.0f));
        }
    }
    // The queued note points at this test's character, so it must not be left for a later test.
    CGameBase::collisionNotifyQueueCount = 0;
}

TEST_F(CharacterMovement, ABoxActorsTopIsNeverKeptAsTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    // Both tops are at height 2 and lie under one of the two x positions tried, so the cases
    // differ in the kind of actor stood on and not in the height found.
    makeBoxActor("box", CBoundingBox3D(CVector(-3, 0, -3), CVector(3, 2, 3)));
    makeBlock("step", CBoundingBox3D(CVector(7, 0, -3), CVector(13, 2, 3)));
    const struct {
        float x;
        float floor;
        bool cached;
    } cases[] = { { 0.0f, 2.0f, false }, { 10.0f, 2.0f, true } };
    CTestCharacter* c = makeCharacter("stander", CVector(0, 0, 0));
    for (const auto& k : cases) {
        const CVector on(k.x, 2.0f, 0.0f);
        c->setPos(&on, nullptr);
        // This query comes before the look at the cache, since it is what may fill it.
        EXPECT_NEAR(c->getFloorHeight(), k.floor, 1e-4f) << k.x;
        EXPECT_EQ(c->getFloorHeightCache() != CCharacter::kNoFloor, k.cached) << k.x;
    }
}

TEST_F(CharacterMovement, NothingBelowAnswersTheProbesBottomEveryTime)
{
    CTestCharacter* c = makeCharacter("floater", CVector(0, 10, 0));
    // With no level loaded the probe hits nothing and the answer is its lower end, 10 + 5 - 1.1 -
    // 0.9 - 30 = -17. The second query must repeat it, as the miss leaves the cache at kNoFloor.
    const float expected = 10.0f + 5.0f - 1.1f - 0.9f - 30.0f;
    EXPECT_FLOAT_EQ(c->getFloorHeight(), expected);
    EXPECT_EQ(c->getFloorHeightCache(), CCharacter::kNoFloor);
    EXPECT_FLOAT_EQ(c->getFloorHeight(), expected);
}

TEST_F(CharacterMovement, AnInvalidDisplacementIsFatal)
{
    CTestCharacter* c = makeCharacter("broken", CVector(0, 0, 0));
    for (float bad : { NAN, INFINITY, -INFINITY }) {
        CVector d(0.0f, bad, 0.0f);
        // The death test runs the call in a child process, so the character survives here for the
        // next bad value. The pattern is a regular expression, hence the escaped brackets.
        EXPECT_DEATH(c->collisionDetection(d), "CollisionDetection\\(\\) is using invalid data for broken");
    }
}

TEST_F(CharacterMovement, FallingPastTheKillHeightDiesOnceAndFarBelowIsDisabled)
{
    game->fallOutHeight = -100.0f;
    CTestCharacter* c = makeCharacter("faller", CVector(0, -50, 0));
    const struct {
        float y;
        // A running total: one character goes through the cases in order, so the 1 from -101 must
        // still be 1 at every lower height.
        int deaths;
        // Death alone leaves it enabled. With the kill height at -100 it is still enabled 199
        // below that and disabled 201 below.
        bool enabled;
    } cases[] = {
        { -99.0f, 0, true }, { -101.0f, 1, true }, { -150.0f, 1, true }, { -299.0f, 1, true }, { -301.0f, 1, false },
    };
    for (const auto& k : cases) {
        const CVector at(0.0f, k.y, 0.0f);
        c->setPos(&at, nullptr);
        CVector d(0.5f, 0.0f, 0.0f);
        c->collisionDetection(d);
        EXPECT_EQ(c->deaths, k.deaths) << k.y;
        EXPECT_EQ(c->isEnabled(), k.enabled) << k.y;
    }
    EXPECT_EQ(c->getDeadState(), 2);
}

TEST_F(CharacterMovement, AFallingCharactersVelocityComesFromItsMoveUnlessNoTimePassed)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    const struct {
        float frameTime;
        // The move over the frame time, -0.5 * 30 = -15. With a frame time of 0 there is nothing
        // to divide by, and the -7 set beforehand stays.
        float velocityY;
    } cases[] = { { 1.0f / 30.0f, -0.5f * 30.0f }, { 0.0f, -7.0f } };
    CTestCharacter* c = makeCharacter("faller", CVector(0, 0, 0));
    for (const auto& k : cases) {
        setFrameTime(k.frameTime);
        const CVector high(0.0f, 10.0f, 0.0f);
        c->setPos(&high, nullptr);
        c->velocity = CVector(0.0f, -7.0f, 0.0f);
        CVector d(0.0f, -0.5f, 0.0f);
        c->collisionDetection(d);
        EXPECT_NEAR(c->getPos().y, 9.5f, 1e-5f);
        EXPECT_NEAR(c->velocity.y, k.velocityY, 1e-3f) << k.frameTime;
        EXPECT_TRUE(isfinite(c->velocity.y));
    }
}

} // namespace
