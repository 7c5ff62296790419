// Grass fields: the copies dropped onto the floor once the patch is seen,
// those over a hole or a slope thrown away, a patch left with none turned
// off, the counts refused, and a picture of a patch on the floor.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actors/grass.h"
#include "core/text/strlist.h"
#include "world/portal_set.h"

namespace {

// A quad from x0 to x1 and z0 to z1 through (0, y, 0) whose normal is
// (0, ny, -sqrt(1 - ny²)): the floor rises along z.
void addSlope(std::vector<STreeTri>& tris, float x0, float z0, float x1, float z1, float y, float ny)
{
    // The plane through (0, y, 0) with this normal climbs nz / ny for each unit of z. With ny =
    // 0.9, nz is about 0.436 and the rise about 0.484. ny must be above 0, as it is the divisor.
    const float nz = sqrtf(1.0f - ny * ny);
    const float rise = nz / ny;
    auto at = [&](float x, float z) { return CVector(x, y + rise * z, z); };
    STreeTri t;
    // Both triangles share corner a and the diagonal to (x1, z1), and both are wound so that (b -
    // a) x (c - a) points up.
    t.a = at(x0, z0);
    t.b = at(x0, z1);
    t.c = at(x1, z1);
    tris.push_back(t);
    t.b = at(x1, z1);
    t.c = at(x1, z0);
    tris.push_back(t);
}

class GrassTest : public ActorKindsTest {
protected:
    // The fields are filled in before setUpActor, since the copies are already scattered when it
    // returns and the tests read them straight away.
    CGrass* patch(int count, const CVector& at = CVector(0, 0, 0), const CVector& size = CVector(8, 4, 8))
    {
        CGrass* grass = new CGrass;
        grass->size = size;
        grass->pieceCount = count;
        grass->modelInstance.setModelName(kTestTuftModel);
        return setUpActor(grass, "Grass", at);
    }
};

TEST_F(GrassTest, TheCopiesDropOntoTheFloorUnderThemOnceThePatchIsSeen)
{
    enum EFloor { eFlat, eLeftHalf, eHole, eSteep, eJustFlatEnough };
    struct SCase {
        const char* what;
        EFloor floor;
        int count;
        bool keptAll;    // every copy stays; else those with x < 0 (none for a hole)
    } const kCases[] = {
        { "flat floor", eFlat, 50, true },
        { "half over a hole", eLeftHalf, 50, false },
        { "all over a hole", eHole, 50, false },
        { "normal y 0.89", eSteep, 50, false },
        { "normal y 0.9", eJustFlatEnough, 50, true },
        { "no copies", eFlat, 0, true },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<STreeTri> floor;
        switch (c.floor) {
        case eFlat: addFloor(floor, -20, -20, 20, 20, 1.0f); break;
        case eLeftHalf: addFloor(floor, -20, -20, 0, 20, 1.0f); break;
        case eHole: addFloor(floor, 30, 30, 40, 40, 1.0f); break;   // far off: the patch has none
        // The two slopes bracket the limit: a normal y of 0.89, about 27 degrees, loses all the
        // copies, while 0.9, about 26 degrees, keeps them.
        case eSteep: addSlope(floor, -20, -20, 20, 20, 1.0f, 0.89f); break;
        case eJustFlatEnough: addSlope(floor, -20, -20, 20, 20, 1.0f, 0.9f); break;
        }
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        CGrass* grass = patch(c.count);
        ASSERT_EQ(grass->getPieceCount(), c.count);
        std::vector<CVector> scattered;
        for (int i = 0; i < grass->getPieceCount(); i++) {
            EXPECT_EQ(grass->getPiece(i).pos.y, 0.0f);
            scattered.push_back(grass->getPiece(i).pos);
        }

        // Not drawn: nothing moves.
        grass->process(1.0f / 30.0f);
        EXPECT_FALSE(grass->isSettled());
        for (int i = 0; i < grass->getPieceCount(); i++)
            EXPECT_EQ(grass->getPiece(i).pos.y, 0.0f);

        // Being seen is not enough by itself: the drop happens in the next process call.
        seen(grass);
        grass->process(1.0f / 30.0f);
        EXPECT_TRUE(grass->isSettled());
        std::vector<CVector> expected;
        // Survivors are matched by index further down, so throwing copies away must keep the order
        // of the rest.
        for (const CVector& p : scattered) {
            if (c.floor != eHole && c.floor != eSteep && (c.keptAll || p.x < 0.0f))
                expected.push_back(p);
        }
        ASSERT_EQ(grass->getPieceCount(), (int)expected.size());
        // The scatter has to put 11 to 39 of the 50 copies over the floor, or the case would
        // hardly test both keeping and discarding.
        if (c.floor == eLeftHalf) {
            EXPECT_GT(expected.size(), 10u);
            EXPECT_LT(expected.size(), 40u);
        }
        for (int i = 0; i < grass->getPieceCount(); i++) {
            const CVector& p = grass->getPiece(i).pos;
            EXPECT_FLOAT_EQ(p.x, expected[i].x);
            EXPECT_FLOAT_EQ(p.z, expected[i].z);
            // This is the rise of addSlope again: a copy at z = 2 must rest at about 1 + 0.484 * 2
            // = 1.97.
            const float rise = c.floor == eJustFlatEnough ? sqrtf(1 - 0.9f * 0.9f) / 0.9f * p.z : 0.0f;
            EXPECT_NEAR(p.y, 1.0f + rise, 1e-3f);
        }
        // A patch asked for with no copies ends up turned off too, just like one that lost them
        // all.
        EXPECT_EQ(grass->isEnabled(), !expected.empty());
        // Each case loads its own floor, so the level and the portal set go before the next one.
        game->unloadLevel();
        gPortalSet->unload();
    }
}

TEST_F(GrassTest, ACountOutsideWhatAFrameCanDrawIsRefused)
{
    // 0 and 7000 are the ends of the accepted range, and both are themselves accepted.
    struct SCase {
        int count;
        bool accepted;
    } const kCases[] = { { -1, false }, { 0, true }, { 7000, true }, { 7001, false }, { 0x7FFFFFFF, false } };
    for (const SCase& c : kCases) {
        // Set up by hand instead of through patch, because setup's result and its error text are
        // what is tested.
        CGrass* grass = new CGrass;
        grass->setName("Grass");
        grass->pieceCount = c.count;
        grass->modelInstance.setModelName(kTestTuftModel);
        game->addActorToList(grass);
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(grass->setup(error, warnings), c.accepted) << c.count;
        if (!c.accepted) {
            EXPECT_NE(strstr((const char*)error, "pieceCount"), nullptr) << (const char*)error;
        }
        game->unloadLevel();
    }
}

TEST_F(GrassTest, APatchOfTufts)
{
    std::vector<STreeTri> floor;
    addFloor(floor, -10, -10, 10, 20, 0.0f);
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
    CGrass* grass = patch(120, CVector(0, 0.5f, 6), CVector(6, 2, 5));
    seen(grass);
    grass->process(1.0f / 30.0f);
    // With all 120 copies known to be kept, a difference in the picture cannot come from lost
    // ones.
    ASSERT_EQ(grass->getPieceCount(), 120);
    drawAndExpect("grass_patch", { grass }, CVector(0, 2.5f, -1.5f), CEulerAngles(0.25f, 0, 0));
}

} // namespace
