// The water actor: the grid set-up keeps to its bounds, the still surface,
// the force on bodies, a light box floating to rest, the rise and fall,
// splashes from damage, the queries that reach it, and pictures of its waves.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "actorbase/physics_owner.h"
#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actorbase/damage_info.h"
#include "actors/box_actor.h"
#include "actors/water_actor_base.h"
#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/mini3d.h"
#include "physics/world/physics.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace {

// Tests the water actor by building a small pool, feeding it bodies, damage, rays or saved text,
// and comparing the result with numbers worked out by hand. The fixture prepares models, a floor
// and gravity before each test, and its helpers make a pool or a block and step both with the
// physics. Tests that look at one rule call the water's method directly, while those about motion
// over time go through the frame loop. The actor classes are registered once per process, guarded
// by a static flag, because the fixture's set-up runs again for each test.
void registerWaterClasses()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerActorKinds();
    CWaterActorBase::initClass(gActorClassRegistry);
    CWaterActor::initClass(gActorClassRegistry);
}

// Holds the numbers the tests share: a pool 8 feet square and 2 feet deep centred on y = 5, so its
// box runs from y = 4 to 6, and gravity of 32, which the expected lift is balanced against. Actors
// made by the helpers belong to the test, which deletes them.
class WaterActorTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerWaterClasses();
        SModelFile block;
        block.materials = { "plain" };
        // The block's origin is in the middle of its bottom face, not at its centre. A block at y
        // = 4 therefore has its centre at 4.5, an offset the resting height in the floating test
        // must allow for.
        const CBoundingBox3D cube(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f));
        block.parts = { boxPart("block", 0, cube) };
        block.box = cube;
        disc.addFile("models/test_block.smb", modelFileBytes(block));
        disc.addFile("art/default_refmap.tex", textureFileBytes(3, 8, 8, checkerPicture(8, 8, 4, 0xFFC0D0E0u,
                                                                                        0xFF405060u)));
        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        // A failed load ends the set-up here, so no physics is prepared on top of a half-built
        // world.
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }

    // A still pool of 8 x 8 feet at y = 5, unless the test changes it first.
    CWaterActor* makeWater(const std::function<void(CWaterActor*)>& change = nullptr, const CVector& at = CVector(0, 5, 0))
    {
        CWaterActor* w = new CWaterActor;
        w->size = CVector(8, 2, 8);
        // No random start heights: tests that compare cells with the calm height need a surface
        // that is flat until something disturbs it.
        w->initRandDH = 0.0f;
        // The change runs after the defaults, so it can override them, and before set-up, because
        // set-up sizes the grid from the fields as they stand then.
        if (change)
            change(w);
        return setUpActor(w, "Pool", at);
    }

    CBoxActor* makeBlock(const CVector& at, float pounds)
    {
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName("test_block.smb");
        box->weightLBS = pounds;
        setUpActor(box, "Block", at);
        box->startProcessing();
        box->scriptActivate(true);
        return box;
    }

    // Frames of the game: the water (seen), the box, the physics.
    void run(CWaterActor* water, CBoxActor* box, int frames, const std::function<void(int)>& each = nullptr)
    {
        const float dt = 1.0f / 30.0f;
        for (int i = 0; i < frames; i++) {
            // Repeated in each frame before the water is processed, so that the pool counts as
            // seen for that frame's work.
            seen(water);
            water->process(dt);
            if (box)
                box->process(dt);
            // The physics steps last, after both actors have had their turn, so forces they add
            // act in the same frame. The callback then sees positions from after the step.
            gPhysics->process(dt, 2);
            if (each)
                each(i);
        }
    }
};

TEST_F(WaterActorTest, TheGridIsSizedWithinItsBoundsAtSetUp)
{
    // The sides are rounded up to whole blocks of 8 cells and held between 8 and 256: 10 becomes
    // 16, and 8 feet over 16 cells gives cells of 0.5. In the last row a width of zero is counted
    // as 0.5 feet, so the cell is 0.5 / 16.
    struct SCase {
        int w, h;
        float sizeX;
        int gridW, gridH;
        float cellWidth;
    } const cases[] = {
        { 10, 8, 8.0f, 16, 8, 0.5f },
        { 0, -5, 8.0f, 8, 8, 1.0f },                // no grid is one block
        { 1 << 30, 64, 8.0f, 256, 64, 8.0f / 256 },  // no gigabytes
        { 16, 16, 0.0f, 16, 16, 0.5f / 16 },         // no width divides by zero
    };
    for (const SCase& c : cases) {
        CWaterActor* w = makeWater([&](CWaterActor* a) {
            a->maxWaterX = c.w;
            a->maxWaterZ = c.h;
            a->size.x = c.sizeX;
        });
        EXPECT_EQ(c.gridW, w->getGridW()) << c.w;
        EXPECT_EQ(c.gridH, w->getGridH()) << c.h;
        // The bounded size is also written back to the public field, so the field and the grid
        // agree after set-up.
        EXPECT_EQ(c.gridW, w->maxWaterX);
        EXPECT_FLOAT_EQ(c.cellWidth, w->getCellWidth()) << c.w;
        delete w;
    }
    // A rise state outside 0 to 3 would stop the game mid-frame: refused.
    CWaterActor* bad = new CWaterActor;
    bad->setName("Bad");
    bad->state = 7;
    DynamicString error;
    CStrList warnings;
    // Set-up is called directly here, since the helper is for actors expected to set up properly
    // and this one must return false with a message.
    EXPECT_FALSE(bad->setup(error, warnings));
    EXPECT_NE(nullptr, strstr(error, "bad state")) << (const char*)error;
    delete bad;
}

TEST_F(WaterActorTest, AStillSurfaceStaysFlatAtItsCalmHeight)
{
    CWaterActor* w = makeWater();
    run(w, nullptr, 30);
    // After a second of frames each cell must still equal the calm height: with no random start
    // and no body in the pool, the simulation itself must add nothing.
    for (int r = 0; r < w->getGridH(); r++)
        for (int c = 0; c < w->getGridW(); c++)
            ASSERT_FLOAT_EQ(w->calmH, w->getHeight(r, c)) << r << " " << c;
    float h = 0.0f;
    EXPECT_TRUE(w->getWaterHeight(CVector(1, 3, 1), &h));
    EXPECT_FLOAT_EQ(5.0f, h);
    // The box spans y = 4 to 6, so the upper bound is 6 + 5 = 11 and the lower one 4 - 20 = -16.
    // The rows at 11.1 and -16.1 miss by a tenth of a foot. Sideways the range is half open, from
    // -4 up to but not including 4.
    struct SCase {
        CVector at;
        bool inside;
    } const cases[] = {
        { CVector(-4, 5, -4), true },    // the near corner is in
        { CVector(4, 5, 0), false },     // the far edge is out
        { CVector(0, 11.1f, 0), false }, // above the box's top + 5
        { CVector(0, -15.5f, 0), true }, // within 20 below its bottom
        { CVector(0, -16.1f, 0), false },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.inside, w->getWaterHeight(c.at, nullptr)) << c.at.x << " " << c.at.y;
    delete w;
}

TEST_F(WaterActorTest, TheWaterLiftsLightBodiesAndOnlySlowsHeavyOnes)
{
    CWaterActor* w = makeWater();
    CBoxActor* box = makeBlock(CVector(0, 4, 0), 32.0f);
    phBody* body = box->getPhysBody(nullptr);
    const float m = body->mass.mass;
    // Forces scale with the body's mass m. Depth is 0.55 less the centre's height above the
    // surface, capped at 1, and lift is 64 m per foot of it: 0.25 above gives 0.3 deep and 19.2 m.
    // Vertical damping is 8 m times the speed, so a fall at 2 gives 16 m upwards. Sideways drag at
    // x speed 2 is 0.6 m plus 0.01 times the whole speed, sqrt(8), times 2.
    struct SCase {
        float aboveSurface;   // of the body's centre
        CVector velocity;
        bool buoyant;
        bool inWater;
        CVector force;
    } const cases[] = {
        { 0.55f, CVector(0, 0, 0), true, false, CVector(0, 0, 0) },
        // Heavy: the vertical damping and the drags, no lift.
        { 0.0f, CVector(2, -2, 0), false, true,
          CVector(m * (-0.01f * sqrtf(8.0f) * 2.0f - 0.6f), 16.0f * m, 0) },
        // Light, half a foot under: lifted as if a foot deep (the most), less
        // the damping.
        { -0.5f, CVector(0, 1, 0), true, true, CVector(0, m * (64.0f * 1.0f - 8.0f), 0) },
        { 0.25f, CVector(0, 0, 0), true, true, CVector(0, m * 64.0f * 0.3f, 0) },
    };
    for (const SCase& c : cases) {
        // The body is placed and its speeds are set anew for each row, and the force is read from
        // the output arguments without stepping the physics, so no row depends on the one before.
        BodySetPosition(body, 1.0f, 5.0f + c.aboveSurface, 1.0f);
        BodySetLinearVel(body, c.velocity.x, c.velocity.y, c.velocity.z);
        BodySetAngularVel(body, 0, 0, 0);
        body->autoDisableTimer = 0.5f;
        CVector force, torque;
        EXPECT_EQ(c.inWater, w->makeBodyFloat(body, 1.0f, 0.55f, force, torque, c.buoyant, 0.0f, 0.0f, 0.0f))
            << c.aboveSurface;
        EXPECT_NEAR(c.force.x, force.x, 1e-5f) << c.aboveSurface;
        EXPECT_NEAR(c.force.y, force.y, 1e-5f) << c.aboveSurface;
        EXPECT_NEAR(c.force.z, force.z, 1e-5f) << c.aboveSurface;
    }
    delete box;
    delete w;
}

TEST_F(WaterActorTest, ALightBoxFallsInBobsAndFloatsToRest)
{
    // The splash's waves die out quickly in this pool, so the box comes to rest.
    CWaterActor* w = makeWater([](CWaterActor* a) { a->dampen = 3.0f; });
    CBoxActor* box = makeBlock(CVector(0, 7, 0), 1.0f);
    float lowest = 100.0f;
    run(w, box, 300, [&](int) { lowest = fminf(lowest, box->getPos().y); });
    // Lift and weight balance half a foot deep with the test point 0.55
    // above the centre: the centre rests 0.05 above the surface.
    const float rest = 5.05f - 0.5f;
    EXPECT_NEAR(rest, box->getPos().y, 0.03f);
    // The minimum is kept over the whole run because the final height alone could not show that
    // the box sank past its balance point and bobbed back.
    EXPECT_LT(lowest, rest - 0.1f) << "it went under before it came up";
    EXPECT_LT(fabsf(BodyGetLinearVel(box->getPhysBody(nullptr))[1]), 0.05f);
    EXPECT_GE(w->getFloatedCount(), 1);
    delete box;
    delete w;
}

TEST_F(WaterActorTest, ConditionsRaiseAndLowerTheWater)
{
    // The pool starts at y = 5 and may rise 2 feet. Fifteen frames lift it one foot to 6, still
    // rising; sixty frames would be enough for four feet, but it stops at 7 and changes to the up
    // state.
    struct SCase {
        const char* up;
        const char* down;
        float seconds;
        int state;
        float y;
    } const cases[] = {
        { "true", "", 0.5f, CWaterActorBase::eRising, 6.0f },
        { "true", "", 2.0f, CWaterActorBase::eUp, 7.0f },
        { "true", "true", 0.5f, CWaterActorBase::eDown, 5.0f },   // both: the fall wins
        { "", "", 0.5f, CWaterActorBase::eDown, 5.0f },
    };
    for (const SCase& c : cases) {
        CWaterActor* w = makeWater([&](CWaterActor* a) {
            a->heightDelta = 2.0f;
            a->moveUpCondition.setData(c.up);
            a->moveDownCondition.setData(c.down);
        });
        run(w, nullptr, (int)lroundf(c.seconds * 30.0f));
        EXPECT_EQ(c.state, w->state) << c.up << "/" << c.down << " " << c.seconds;
        // The tolerance is less than one frame's movement, 2 / 30 or about 0.067 feet, so a rise
        // that is a frame early or late fails.
        EXPECT_NEAR(c.y, w->getPos().y, 0.04f) << c.up << "/" << c.down << " " << c.seconds;
        delete w;
    }
}

TEST_F(WaterActorTest, DamageSplashesInsideTheRectangleOnly)
{
    // The pool covers x from -4 to 4. For damage the low edge is out and the high edge is in, the
    // reverse of the height query's rule, so the two must not be assumed to share a bounds test.
    struct SCase {
        float x;
        bool hit;
    } const cases[] = { { -4.0f, false }, { -3.9f, true }, { 4.0f, true }, { 4.1f, false } };
    for (const SCase& c : cases) {
        CWaterActor* w = makeWater();
        SDamageInfo damage;
        damage.strength = 10.0f;
        damage.notify.result.point = CVector(c.x, 5.0f, 0.0f);
        // Taken after the pool is made, so that draws during set-up do not count and a difference
        // can come only from the damage call.
        const u32 before = gRandomNumber;
        EXPECT_EQ(c.hit, w->getHurt(damage)) << c.x;
        EXPECT_EQ(c.hit, gRandomNumber != before) << "two draws for a splash, none for a miss";
        // The hits are near the left and right edges, so the disturbed cell is in the first or
        // last column. A hit at exactly x = 4 must land in the last column, not one past it. The
        // row is the middle one because z is 0.
        const int column = c.x > 0 ? w->getGridW() - 1 : 0;
        EXPECT_EQ(c.hit, w->getHeight(w->getGridH() / 2, column) != w->calmH) << c.x;
        delete w;
    }
}

TEST_F(WaterActorTest, AStandingCharacterRipplesTheDiagonalCellsWrappingAtTheEdges)
{
    CWaterActor* w = makeWater();
    CStandInCharacter person;
    phBody* body = BodyCreate(gPhysics->world);
    phGeom* feet = CreateSphere(gPhysics->space, 0.5f);
    GeomSetBody(feet, body);
    BodySetActor(body, &person);
    // Cells are one foot wide and start at -4, so 0.5 falls in cell 4 and 3.5 in cell 7, while 4.0
    // gives 8, which wraps to 0. The feet are at 4.9, just under the surface at 5.
    struct SCase {
        CVector at;        // the body's place; its feet half a foot lower
        int row, column;   // the cell it stands in
    } const cases[] = {
        { CVector(0.5f, 5.4f, 0.5f), 4, 4 },
        { CVector(3.5f, 5.4f, 3.5f), 7, 7 },   // the last cell: two of its diagonals wrap
        { CVector(4.0f, 5.4f, 4.0f), 0, 0 },   // on the far edge: its cell wraps to the first
    };
    for (const SCase& c : cases) {
        // Flattens the surface between rows, otherwise ripples left by the previous place would be
        // counted as changes.
        for (int r = 0; r < w->getGridH(); r++)
            for (int k = 0; k < w->getGridW(); k++)
                w->setHeight(r, k, w->calmH);
        BodySetPosition(body, c.at.x, c.at.y, c.at.z);
        BodySetLinearVel(body, 0, 0, 0);
        BodyEnable(body);
        // Called on its own rather than through a frame, so the waves are not spread and only the
        // cells touched directly differ from the calm height.
        w->simPhysicsBodiesOnWater(1.0f / 30.0f);
        int changed = 0;
        for (int dr = -1; dr <= 1; dr += 2) {
            for (int dc = -1; dc <= 1; dc += 2) {
                // The grid size is added before the remainder so that a step back from row 0 gives
                // 7 and not -1. For row 7 the neighbours are 6 and (7 + 1 + 8) % 8 = 0.
                const int r = (c.row + dr + w->getGridH()) % w->getGridH();
                const int k = (c.column + dc + w->getGridW()) % w->getGridW();
                changed += w->getHeight(r, k) != w->calmH;
            }
        }
        EXPECT_EQ(4, changed) << c.at.x;
        EXPECT_EQ(w->calmH, w->getHeight(c.row, c.column)) << "the cell stood in is left";
        EXPECT_EQ(0, w->getFloatedCount()) << "a character is not floated";
    }
    GeomDestroy(feet);
    BodyDestroy(body);
    delete w;
}

TEST_F(WaterActorTest, OnlyTheCameraAndBoxQueriesReachTheWater)
{
    CWaterActor* w = makeWater();
    // One ray straight down from y = 9 to 0 is used for all the rows, so only the purpose decides
    // whether there is a hit and at which height. The box's top is 5 + 1 = 6.
    struct SCase {
        int purpose;
        bool hit;
        float y;
    } const cases[] = {
        { kCollisionPurposeCamera, true, 5.5f },       // the visible top: half a foot above rest
        { kCollisionPurposeActorBoxes, true, 6.0f },   // the whole box
        { kCollisionPurposeFloorProbe, false, 0.0f },  // characters walk through
        { 0, false, 0.0f },
    };
    for (const SCase& c : cases) {
        CCollisionInfo query;
        query.setupRay(CVector(0.5f, 9, 0.5f), CVector(0.5f, 0, 0.5f));
        query.purpose = c.purpose;
        EXPECT_EQ(c.hit, w->collideWithMe(query)) << c.purpose;
        if (c.hit) {
            EXPECT_NEAR(c.y, query.getResult().point.y, 1e-3f) << c.purpose;
        }
        // Checked for misses too: the query gets the water's ground type even when the ray is not
        // reported as hitting it.
        EXPECT_EQ(w->groundType, query.context.groundType);
    }
    delete w;
}

TEST_F(WaterActorTest, TheShadowGridIsWrittenAndReadBackWithinTheGrid)
{
    CWaterActor* w = makeWater();
    COutStreamMemory out;
    DynamicString error;
    {
        CWriter writer(out);
        ASSERT_TRUE(writer.beginBlock("actor", error));
        ASSERT_TRUE(w->writeText(writer, error)) << (const char*)error;
        ASSERT_TRUE(writer.endBlock(error));
    }
    const std::string text((const char*)out.getBuffer(), out.getSize());
    ASSERT_NE(std::string::npos, text.find("waterShadow")) << text;
    // The text read again, with the grid's last value changed and then a
    // grid size far beyond what the shadow values fill.
    std::string changed = text;
    // Searching from the end finds the last cell's value, as each untouched shadow value is
    // written as 1. Changing only that one shows that reading fills the grid right to its final
    // cell, while the first still reads 1.
    const size_t last = changed.rfind("\t1\n");
    ASSERT_NE(std::string::npos, last);
    changed.replace(last, 3, "\t0.25\n");
    CWaterActor* again = new CWaterActor;
    CInStreamMemory in(changed.data(), (int)changed.size());
    CReader reader(in);
    ASSERT_TRUE(reader.beginBlock("actor", error) && again->readText(reader, error) && reader.endBlock(error))
        << (const char*)error;
    EXPECT_FLOAT_EQ(1.0f, again->getShadow(0, 0));
    EXPECT_FLOAT_EQ(0.25f, again->getShadow(again->getGridH() - 1, again->getGridW() - 1));
    delete again;

    CWaterActor* huge = new CWaterActor;
    const std::string hugeText = "<actor>\n\tmaxWaterX = 1000000000\n\tmaxWaterZ = 1000000000\n"
                                 "\twaterShadow = 0.5\n</actor>\n";
    CInStreamMemory hugeIn(hugeText.data(), (int)hugeText.size());
    CReader hugeReader(hugeIn);
    // The condition would also be false if the block failed to open. The two checks that follow
    // rule this out, since the bounded grid and the first value 0.5 can only come from the text
    // having been read.
    EXPECT_FALSE(hugeReader.beginBlock("actor", error) && huge->readText(hugeReader, error))
        << "too few values for the grid";
    EXPECT_EQ(CWaterActorBase::kMaxGridSide, huge->getGridW()) << "the grid kept to its bound";
    EXPECT_FLOAT_EQ(0.5f, huge->getShadow(0, 0));
    delete huge;
    delete w;
}

TEST_F(WaterActorTest, WavesFromASplashAtTwoTimes)
{
    // The refraction's render texture.
    gSpecialTextures.userTextureCount = 1;
    gSpecialTextures.userTextureSize[0][0] = 256;
    gSpecialTextures.userTextureSize[0][1] = 256;
    captureReport([] { CMini3D::createSpecialTextures(); });
    CWaterActor* w = makeWater([](CWaterActor* a) {
        a->maxWaterX = 32;
        a->maxWaterZ = 32;
        a->initRandDH = 0.1f;
        a->dampen = 0.05f;
        // Drawn lit through a white material, so the waves' slopes show.
        a->basePassFlag = 3;
        a->materialName = "plain";
        a->opacity = 0.7f;
    }, CVector(0, 0.5f, 6));
    SDamageInfo damage;
    damage.strength = 20.0f;
    damage.continuousStrength = 10.0f;
    damage.notify.result.point = CVector(0.5f, 0.5f, 6.5f);
    ASSERT_TRUE(w->getHurt(damage));
    const CVector eye(0, 6, -3);
    const CEulerAngles look(0.6f, 0.0f, 0.0f);
    // The second run continues from the first, so the pictures show the same splash after 10 and
    // 40 frames, about 0.33 and 1.33 seconds.
    run(w, nullptr, 10);
    drawAndExpect("water_waves_early", { w }, eye, look);
    run(w, nullptr, 30);
    drawAndExpect("water_waves_later", { w }, eye, look);
    // The water goes before the textures it draws with, and the count returns to zero at the end
    // because it is global and would carry over into later tests.
    delete w;
    CMini3D::freeSpecialTextures();
    gSpecialTextures.userTextureCount = 0;
}

} // namespace
