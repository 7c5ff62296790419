// Debris chunks: the pool of 512 and its ring, small pieces and bodies,
// flight over a pit, below the level, bouncing to rest on a floor, a
// breaker piece kept or hidden where it ends, and debris settled at once.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "actorbase/damage_info.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/memory/scratch.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "support/actor_support.h"
#include "support/math_support.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"

namespace {

const float kFrame = 1.0f / 30.0f;

// Loads one room and one breaker of two pieces before each test. The floor reaches 20 from the
// middle while the room reaches 100, so position decides whether a piece can land: x = z = 0 lies
// over the floor, x = z = 50 over the pit.
class Debris : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        // The level's contact queries of the bodies take their records from it.
        ownScratch = !gScratchMemory;
        // Scratch memory is made only when none exists, and ownScratch records this so that
        // TearDown frees just what was made here.
        if (ownScratch)
            initScratchMemory();
        gPortalSet->unload();
        game->unscaledFrameTime = kFrame;
        // A room 5000 deep with a floor at y = 0 over x, z in [-20, 20].
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Yard", CBoundingBox3D(CVector(-100, -5000, -100), CVector(100, 50, 100))));
        std::vector<STreeTri> tris;
        addFloor(tris, -20, -20, 20, 20, 0);
        giveRoomTree(builder.room(0), tris, 1);
        SBreakerSource source;
        source.name = "Screen";
        source.maxHitPoints = 100;
        for (int i = 0; i < 2; i++) {
            SBreakerPartSource part;
            part.type = eBreakerPartPiece;
            part.size = CVector(1, 0.2f, 0.5f);
            part.position = CVector(0, 3, (float)i);
            source.parts.push_back(part);
        }
        builder.set.breakers.push_back(source);
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << error.text;
        room = gPortalSet->getRoom(0);
        breaker = gPortalSet->getBreaker(0);
        hurtBreaker();
    }
    // Damaged, so that its pieces keep the status the debris gives them.
    void hurtBreaker()
    {
        breaker->resetState();
        breaker->setCurrentDamage(10.0f);
    }
    void TearDown() override
    {
        // The level goes before the scratch memory, which its contact queries draw on.
        gPortalSet->unload();
        ActorTest::TearDown();
        if (ownScratch)
            killScratchMemory();
    }
    // Frames of the level until the chunk leaves the active list or the
    // seconds pass; the seconds it flew.
    float fly(float seconds)
    {
        // Counts whole frames, so a piece that ends in its first step gives kFrame and not 0. The
        // whole active list is watched: with several chunks the loop runs until the last one ends
        // or the time is up.
        float t = 0;
        while (t < seconds && getActiveChunkCount() > 0) {
            gPortalSet->processChunks(kFrame);
            t += kFrame;
        }
        return t;
    }
    // Breaks a part off in the usual way, then sets the chunk up again at a chosen place and
    // velocity, because createChunkFromBreaker throws the piece up at a speed a test cannot
    // predict. The size comes from the part at the time of the call.
    CChunkable* breakerPiece(int part, const CVector& at, const CVector& velocity)
    {
        SDamageInfo info;
        gPortalSet->createChunkFromBreaker(breaker, part, info);
        CChunkable* chunk = nullptr;
        for (int i = 0; i < getActiveChunkCount(); i++)
            if (getActiveChunk(i)->breaker == breaker && getActiveChunk(i)->logicalPart == part)
                chunk = getActiveChunk(i);
        EXPECT_NE(nullptr, chunk);
        gPortalSet->setupChunk(chunk, breaker->logicalParts[part].size, at, CEulerAngles(0, 0, 0), velocity);
        return chunk;
    }
    int status(int part) const { return breaker->logicalParts[part].status; }
    CRoom* room = nullptr;
    CBreaker* breaker = nullptr;
    bool ownScratch = false;
};

TEST_F(Debris, The513thPieceTakesSlot0AndHidesTheBreakerPieceStillFlyingThere)
{
    SDamageInfo info;
    gPortalSet->createChunkFromBreaker(breaker, 0, info);
    EXPECT_EQ(eBreakerPartFlying, status(0));
    EXPECT_EQ(breaker, getChunk(0)->breaker);
    // Starts at 1 because the breaker piece already holds slot 0: 1 + 511 makes 512.
    for (int i = 1; i < CChunkable::kMaxChunks; i++)
        gPortalSet->createChunkFromModel(nullptr, CVector(0, 10, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0),
                                         CVector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(CChunkable::kMaxChunks, getChunkCount());
    EXPECT_EQ(CChunkable::kMaxChunks, getActiveChunkCount());
    EXPECT_EQ(eBreakerPartFlying, status(0)) << "512 pieces fit";

    gPortalSet->createChunkFromBreaker(breaker, 1, info);
    EXPECT_EQ(CChunkable::kMaxChunks, getChunkCount());
    EXPECT_EQ(CChunkable::kMaxChunks, getActiveChunkCount()) << "the slot was active already";
    EXPECT_EQ(eBreakerPartHidden, status(0)) << "the piece in slot 0 was still flying";
    EXPECT_EQ(eBreakerPartFlying, status(1));
    EXPECT_EQ(1, getChunk(0)->logicalPart);
    EXPECT_EQ(10.0f, getChunk(0)->life);

    // A breaker piece starts from its place, thrown up.
    EXPECT_EQ(CVector(0, 3, 1), getChunk(0)->position);
    EXPECT_GE(getChunk(0)->velocity.y, 10.0f);
    EXPECT_LT(getChunk(0)->velocity.y, 20.0f);

    gPortalSet->resetChunks();
    EXPECT_EQ(0, getActiveChunkCount());
    EXPECT_EQ(0, getChunkCount());
    EXPECT_EQ(eBreakerPartFlying, status(1)) << "until the breakers are reset";
}

// Size decides how a chunk moves. A 1 by 1 by 1 piece has no body and gets its landing time worked
// out at creation, while 2 by 1 by 1 and 2 by 0.5 by 1.5 pieces get a body and a geom, so the
// physics is initialized before any chunk is made.
TEST_F(Debris, LargePiecesBecomeBodiesAndSmallOnesPredictTheirLanding)
{
    gPhysics->init();
    struct SCase {
        CVector size;
        bool body;
        CVector box;   // the local box's extent
    } const cases[] = {
        { CVector(1, 1, 1), false, CVector(1, 1, 1) },
        { CVector(2, 1, 1), true, CVector(2, 1, 1) },
        { CVector(2, 0.5f, 1.5f), true, CVector(2, 0.5f, 1.5f) },
    };
    for (const SCase& c : cases) {
        gPortalSet->createChunkFromModel(nullptr, CVector(0, 2, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), c.size);
        const CChunkable* chunk = getActiveChunk(getActiveChunkCount() - 1);
        EXPECT_EQ(c.body, chunk->body != nullptr) << c.size.x;
        EXPECT_EQ(c.body, chunk->geom != nullptr) << c.size.x;
        EXPECT_EQ(c.box, chunk->localBox.max - chunk->localBox.min) << c.size.x;
        // The spin is at most three quarters of pi, about 2.356; the factor 1.0001 allows for
        // rounding in the length.
        EXPECT_LE(chunk->angularVelocity.length(), 3.14159265f * 0.75f * 1.0001f);
        if (!c.body) {
            EXPECT_EQ(CVector(2, 2, 2), chunk->rotationFactors);
            // Starting at rest from y = 2, t = sqrt(2 * 2 / 32) = sqrt(0.125), about 0.3536
            // seconds.
            EXPECT_NEAR(0.354f, chunk->timeToLand, 0.001f) << "2 feet down at 32 ft/s²";
            EXPECT_EQ(CVector(0, 1, 0), chunk->groundNormal);
        }
    }
    // A thin piece's smallest side is raised to about half a foot.
    gPortalSet->createChunkFromModel(nullptr, CVector(0, 2, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0),
                                     CVector(3, 0.1f, 1));
    const CChunkable* thin = getActiveChunk(getActiveChunkCount() - 1);
    const float side = thin->localBox.max.y - thin->localBox.min.y;
    EXPECT_GE(side, 0.5f);
    EXPECT_LT(side, 0.6f);
    // Frames of the level alone do not step the physics: the bodies stay
    // where they broke off.
    fly(1.0f);
    // Four chunks were made, one small and three with bodies. One second is well past the small
    // one's landing at 0.354, so three are left and 3 + 1 = 4.
    EXPECT_EQ(4, getActiveChunkCount() + 1) << "the small piece landed, the bodies fly on";
    gPortalSet->resetChunks();
    gPhysics->kill();
}

TEST_F(Debris, ALargePieceFallsAndSleepsOnTheFloor)
{
    gPhysics->init();
    gPhysics->initSet();
    struct SCase {
        const char* what;
        CVector size;
        CEulerAngles turn;
        u32 randomState;   // the piece's spin
    } const cases[] = {
        { "a plank, level", CVector(2, 0.5f, 1.5f), CEulerAngles(0, 0, 0), 0u },
        { "a plank, tipped", CVector(2, 0.5f, 1.5f), CEulerAngles(0.6f, 0.3f, 0.4f), 30000000u },
        { "a post, leaning", CVector(0.5f, 4.8f, 0.5f), CEulerAngles(0, 0, 0.3f), 60000000u },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the chunk is made, since its spin is drawn then; a fixed state makes every
        // run of a case alike.
        gRandomNumber = c.randomState;
        gPortalSet->createChunkFromModel(nullptr, CVector(1, 4, 2), c.turn, CVector(0, 0, 0), c.size);
        CChunkable* chunk = getActiveChunk(getActiveChunkCount() - 1);
        ASSERT_NE(nullptr, chunk->body);
        const CVector extent = chunk->localBox.max - chunk->localBox.min;
        // Each frame as the game runs it: the physics, then the level's
        // pieces, which read their bodies back. The last pose read is where
        // the body went to sleep.
        CVector lowest(0, 0, 0);
        float centreY = 0.0f, lowestY = 0.0f;
        float t = 0.0f;
        for (; t < CChunkable::kLife && getActiveChunkCount() > 0; t += kFrame) {
            gPhysics->process(kFrame, 2);
            // Read after the physics step but before processChunks, which may end the piece and
            // with it the use of its body.
            const float* p = BodyGetPosition(chunk->body);
            const float* r = BodyGetRotation(chunk->body);
            centreY = p[1];
            // The lowest corner: each axis's half side along the world's y.
            lowestY = p[1];
            // The rotation is stored in rows of four, so r[4] to r[6] are the world y parts of the
            // body's three axes. A level plank with its centre at 0.25 has r[5] = 1 and zeros
            // beside it, giving 0.25 - 1 * 0.25 = 0. The sign of an axis is dropped because the
            // box reaches equally far both ways.
            const float half[3] = { extent.x * 0.5f, extent.y * 0.5f, extent.z * 0.5f };
            for (int k = 0; k < 3; k++)
                lowestY -= fabsf(r[4 + k]) * half[k];
            gPortalSet->processChunks(kFrame);
        }
        EXPECT_EQ(0, getActiveChunkCount()) << "the body went to sleep within the piece's life";
        EXPECT_LT(t, 8.0f);
        EXPECT_NEAR(0.0f, lowestY, 0.06f) << "resting on the floor, not through it";
        // On its broad side a piece has its centre half its smallest side up: 0.25 for planks and
        // post, so the limit is 0.31. A post left standing would have its centre at 2.4.
        EXPECT_LT(centreY, 0.5f * fminf(extent.x, fminf(extent.y, extent.z)) + 0.06f) << "lying on a broad side";
        gPortalSet->resetChunks();
    }
    gPhysics->kill();
}

TEST_F(Debris, ATurnedBodyReadsItsPoseBackAsSet)
{
    gPhysics->init();
    // A right angle puts each turned axis onto another world axis, so the expected vectors are
    // plain ones and zeros. The physics is not stepped in this test, so the pose cannot drift.
    const float quarter = 1.5707964f;
    struct SCase {
        const char* what;
        CEulerAngles turn;
        CVector x, y, z;   // the piece's axes in the world
    } const cases[] = {
        { "unturned", CEulerAngles(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1) },
        { "heading", CEulerAngles(0, quarter, 0), CVector(0, 0, -1), CVector(0, 1, 0), CVector(1, 0, 0) },
        { "pitch", CEulerAngles(quarter, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0) },
        { "bank", CEulerAngles(0, 0, quarter), CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1) },
    };
    for (const SCase& c : cases) {
        gPortalSet->createChunkFromModel(nullptr, CVector(1, 20, 3), c.turn, CVector(0, 0, 0), CVector(2, 1, 1));
        CChunkable* chunk = getActiveChunk(getActiveChunkCount() - 1);
        ASSERT_NE(nullptr, chunk->body) << c.what;
        // Wiped so that the matrix checked below must have been written by processChunks from the
        // body, not left over from creation.
        chunk->localToWorld.identity();
        gPortalSet->processChunks(kFrame);
        const float* e = chunk->localToWorld.e;
        expectNear(c.x, CVector(e[0], e[1], e[2]), 1e-6f);
        expectNear(c.y, CVector(e[4], e[5], e[6]), 1e-6f);
        expectNear(c.z, CVector(e[8], e[9], e[10]), 1e-6f);
        EXPECT_EQ(CVector(1, 20, 3), chunk->localToWorld.extractTrans()) << c.what;
        gPortalSet->resetChunks();
    }
    gPhysics->kill();
}

// A piece ends by age or by depth, here at y = -5010, 10 below the room. In ten seconds a fall
// covers at most 0.5 * 32 * 100 = 1600, so the piece starting at y = 10 ends by age. From -5000
// the last 10 take sqrt(20 / 32) = 0.79 seconds.
TEST_F(Debris, PiecesEndAfterTheirLifeOrBelowTheLevel)
{
    struct SCase {
        const char* what;
        CVector at, velocity;
        float flies;   // seconds before it ends
    } const cases[] = {
        { "over a pit", CVector(50, 10, 50), CVector(0, 0, 0), 10.0f },
        { "more than 10 below the level", CVector(50, -5011, 50), CVector(0, 0, 0), kFrame },
        { "falling from the lowest point", CVector(50, -5000, 50), CVector(0, 0, 0), 0.79f },
    };
    for (const SCase& c : cases) {
        gPortalSet->createChunkFromModel(nullptr, c.at, CEulerAngles(0, 0, 0), c.velocity, CVector(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(CChunkable::kNoLanding, getActiveChunk(0)->timeToLand) << c.what;
        // The 20 seconds exceed a piece's life, so it ends by itself. One and a half frames, 0.05
        // seconds, cover the rounding to whole frames.
        EXPECT_NEAR(c.flies, fly(20.0f), 1.5f * kFrame) << c.what;
        EXPECT_EQ(0, getActiveChunkCount()) << c.what;
    }

    // Under water, when the level has it.
    gPortalSet->waterPresent = 1;
    gPortalSet->createChunkFromModel(nullptr, CVector(50, -20, 50), CEulerAngles(0, 0, 0), CVector(0, 0, 0),
                                     CVector(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(kFrame, fly(1.0f), 0.5f * kFrame);
    gPortalSet->waterPresent = 0;
}

TEST_F(Debris, ABreakerPieceBouncesToRestOnTheFloorAndStaysShown)
{
    CChunkable* chunk = breakerPiece(0, CVector(0, 3, 0), CVector(0, 0, 0));
    const float flew = fly(10.0f);
    EXPECT_LT(flew, 9.0f) << "it came to rest before its life ended";
    EXPECT_EQ(eBreakerPartFlying, status(0)) << "drawn where it rests";
    // The transform moves the part from its built place, so that place is added back: at rest the
    // translation's y is about -3, and -3 + 3 gives the floor's height.
    const CVector rest = breaker->logicalParts[0].transform.extractTrans() + CVector(0, 3, 0);
    EXPECT_NEAR(0.0f, rest.y, 0.6f);
    // The pool slot can still be read after the chunk left the active list. Life is exactly 0
    // although the piece ended early, since coming to rest clears it.
    EXPECT_NEAR(0.0f, chunk->life, 0.0f);
    EXPECT_EQ(nullptr, chunk->body);
}

TEST_F(Debris, SettlingBringsTheFlyingPiecesToRestAtOnceAndLeavesTheLevelsBodies)
{
    gPhysics->init();
    gPhysics->initSet();
    // A slat flies by its own step; a post is a body of the chunk world.
    breaker->logicalParts[1].size = CVector(0.5f, 4.8f, 0.5f);
    breakerPiece(0, CVector(0, 3, 0), CVector(2, 15, 0));
    const CChunkable* post = breakerPiece(1, CVector(0, 3, 1), CVector(-1, 12, 0));
    ASSERT_NE(nullptr, post->body);
    // A body of the level's own world, at rest in the air: settling the
    // debris is no step of the level.
    phBody* levelBody = BodyCreate(gPhysics->world);
    Mass mass;
    MassSetBoxTotal(&mass, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(levelBody, &mass);
    BodySetPosition(levelBody, 10, 8, 10);
    // Awake and without support, the body would drop about 0.036 in a single frame, so the exact
    // comparison below notices even one step of its world.
    BodyEnable(levelBody);

    // The result is the number of pieces still flying when the time is up.
    EXPECT_EQ(0, gPortalSet->settleChunks(CChunkable::kLife));
    EXPECT_EQ(0, getActiveChunkCount());
    for (int part = 0; part < 2; part++) {
        const SBreakerLogicalPart& p = breaker->logicalParts[part];
        EXPECT_EQ(eBreakerPartFlying, status(part)) << "drawn where it rests: part " << part;
        // Applying the transform to the built position gives the present centre. The bounds accept
        // a post lying flat, centre near 0.25, and reject one standing at 2.4.
        const CVector centre = p.position * p.transform;
        EXPECT_GT(centre.y, -0.05f) << "not through the floor: part " << part;
        EXPECT_LT(centre.y, 0.7f) << "lying on the floor: part " << part;
    }
    EXPECT_EQ(CVector(10, 8, 10), CVector(BodyGetPosition(levelBody)[0], BodyGetPosition(levelBody)[1],
                                          BodyGetPosition(levelBody)[2]));

    // Settling is bounded: a piece over the pit flies for the seconds given
    // and, at most, for the rest of its life.
    gPortalSet->createChunkFromModel(nullptr, CVector(50, 10, 50), CEulerAngles(0, 0, 0), CVector(0, 0, 0),
                                     CVector(0.5f, 0.5f, 0.5f));
    // One second leaves 10 - 1 = 9 of life. The piece falls about 16, from 10 to -6; the check
    // asks for nine tenths of that, below -4.4, to allow for the frame steps.
    EXPECT_EQ(1, gPortalSet->settleChunks(1.0f));
    EXPECT_NEAR(CChunkable::kLife - 1.0f, getActiveChunk(0)->life, 1.5f * kFrame);
    EXPECT_LT(getActiveChunk(0)->position.y, 10.0f - 0.5f * 32.0f * 0.9f) << "it fell for that second";
    EXPECT_EQ(0, gPortalSet->settleChunks(CChunkable::kLife));
    gPhysics->kill();
}

// The upward part of the ground normal decides: 0.85, a slope of about 32 degrees, keeps the piece
// shown, and 0.714, about 44 degrees, hides it, so the limit lies between them.
TEST_F(Debris, APieceEndingOnAWallIsHidden)
{
    struct SCase {
        const char* what;
        CVector ground;
        int status;
    } const cases[] = {
        { "a floor", CVector(0, 1, 0), eBreakerPartFlying },
        { "a slope", CVector(0, 0.85f, 0.527f), eBreakerPartFlying },
        { "a wall", CVector(1, 0, 0), eBreakerPartHidden },
        { "a steep slope", CVector(0.7f, 0.714f, 0), eBreakerPartHidden },
    };
    for (const SCase& c : cases) {
        CChunkable* chunk = breakerPiece(0, CVector(0, 3, 0), CVector(0, 0, 0));
        // Landed once already, about to touch its ground.
        chunk->landed = true;
        chunk->groundNormal = c.ground;
        // The plane goes through the piece's own position, so it is touching already: for the
        // floor, (0, 1, 0) times (0, 3, 0) gives 3. The landing time of 0.001 is shorter than a
        // frame, so the single step below contains the contact.
        chunk->groundPlane = c.ground.dotProduct(chunk->position);
        chunk->timeToLand = 0.001f;
        gPortalSet->processChunks(kFrame);
        EXPECT_EQ(0, getActiveChunkCount()) << c.what;
        EXPECT_EQ(c.status, status(0)) << c.what;
        gPortalSet->resetChunks();
        // The part may be hidden by now, so the breaker is reset and hurt again to start each case
        // alike.
        hurtBreaker();
    }
}

} // namespace
