// Box actors: bodies that fall onto the level's floor and rest there, the
// damping of round and anchored boxes, boxes lost below the level, the
// velocity a script sets, the surfaces of part-built boxes and the ones a
// box may not have, the queries that pass through boxes, the older sound
// keys and the physics debug drawing; the impact, scrape and tumble
// sounds, impulses and floating, joints, the save state and the warp; and
// the box test's pile: its layout, its kinds, its count limits and its
// turning gravity.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "actorbase/physics_owner.h"
#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/box_actor.h"
#include "actors/box_test.h"
#include "actors/glass.h"
#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "gamebase/gamebase.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "physics/core/joint.h"
#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_limit_motor.h"
#include "sound/st_sound_engine.h"
#include "support/model_support.h"
#include "support/sound_support.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

// A one-foot block standing on its origin.
const CBoundingBox3D kBlockBox(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f));

class BoxActorTest : public ActorKindsTest {
protected:
    // The base set-up comes first, since the lines after it put files on its disc and load its
    // level. The physics set-up comes last, once the floor is loaded.
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerActorKinds();
        SModelFile block;
        block.materials = { "plain" };
        block.parts = { boxPart("block", 0, kBlockBox) };
        block.box = kBlockBox;
        // The file goes under "models/", while the tests name the model without that folder.
        disc.addFile("models/test_block.smb", modelFileBytes(block));
        // A rod three times as long (along z, a capsule's axis) as it is
        // wide, for the capsules.
        SModelFile rod = block;
        // The copy keeps the block's material and replaces its box and part. The rod is 1 by 1 by
        // 3 ft, so a capsule fitted to it has a length of 3 - 1 = 2 ft; the cube-shaped block
        // would leave a length of 0.
        rod.box = CBoundingBox3D(CVector(-0.5f, 0, -1.5f), CVector(0.5f, 1, 1.5f));
        rod.parts = { boxPart("rod", 0, rod.box) };
        disc.addFile("models/test_rod.smb", modelFileBytes(rod));

        // A stool: a sticky seat on a slick leg, each a tagged collision part.
        SModelFile stool;
        stool.materials = { "plain" };
        const CBoundingBox3D seat(CVector(-1, 1.5f, -1), CVector(1, 2, 1));
        const CBoundingBox3D leg(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 1.5f, 0.25f));
        stool.parts = { boxPart("seat", 0, seat), boxPart("leg", 0, leg) };
        // The last arguments, 7 and 4, are the ground types that
        // PartBuiltBoxesKeepTheirPartsSurfaces reads back from the two geoms. That test also
        // expects surface material 2 for the seat and 4 for the leg, so changing a tag or a number
        // here breaks its table.
        stool.collisions = { boxCollision("seat_BOX_StIcKy", 2, seat, 7), boxCollision("leg_BOX_SLICK", 3, leg, 4) };
        stool.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        disc.addFile("models/test_stool.smb", modelFileBytes(stool));

        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        // A fatal failure inside loadFloor would by itself leave only that helper. The wrapper
        // makes SetUp return as well, and gtest then skips the test body instead of running it
        // without a floor.
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        // The level's geom, as a level's scene set-up makes it; the
        // driver's gravity as at start (a test may have changed it).
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }

    // Makes a box and sets it up. The model name and geom type are assigned before setUpActor
    // because set-up builds the geom and body from them; a test that needs other fields in place
    // at that time writes these steps out itself. The caller deletes the box.
    CBoxActor* makeBox(const char* name, const CVector& at, const char* model = "test_block.smb", int geomType = 1)
    {
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName(model);
        box->geomType = geomType;
        return setUpActor(box, name, at);
    }

    // Frames of the game: the boxes' own step, then the fixed physics step.
    void run(const std::vector<CBoxActor*>& boxes, float seconds)
    {
        // Every listed box is stepped directly, whether or not it was started, and then the
        // physics moves all bodies at once. The time is a running float sum, so the number of
        // frames may differ by one from seconds times 30; the tests that use this allow for it
        // with tolerances.
        const float dt = 1.0f / 30.0f;
        for (float t = 0.0f; t < seconds; t += dt) {
            for (CBoxActor* b : boxes)
                b->process(dt);
            gPhysics->process(dt, 2);
        }
    }
};

TEST_F(BoxActorTest, BlocksFallPileAndRestOnTheFloor)
{
    // A block dropped from 3 ft, and two more stacked above another spot.
    std::vector<CBoxActor*> boxes = { makeBox("Dropped", CVector(0, 3, 0)), makeBox("Bottom", CVector(4, 0.2f, 0)),
                                      makeBox("Top", CVector(4, 1.4f, 0)) };
    // A started box still sleeps; it is scriptActivate(true) that wakes the body. Without it the
    // blocks would hang where they were placed and the heights below would not be reached.
    for (CBoxActor* b : boxes) {
        b->startProcessing();
        EXPECT_FALSE(BodyIsEnabled(b->getPhysBody(nullptr))) << "asleep until something wakes it";
        b->scriptActivate(true);
    }
    run(boxes, 6.0f);
    // The expected heights are those of the body's centre. A block's half height of 0.5 plus half
    // the 0.025 skin gives 0.5125, and a second block lies one layer of 1.025 higher, at 1.5375.
    // With 0.05 of settling allowed for each layer, the upper block may stand anywhere from 1.4375
    // to 1.5375.
    struct SCase {
        int box;
        float bodyHeight;
        int layers;   // of contacts under it
    } const cases[] = { { 0, 0.5125f, 1 }, { 1, 0.5125f, 1 }, { 2, 1.5375f, 2 } };
    // The contacts are soft: a resting body settles a few hundredths of a
    // foot into what carries it.
    const float settle = 0.05f;
    for (const SCase& c : cases) {
        CBoxActor* b = boxes[(size_t)c.box];
        // The body's position is its centre of gravity, half a foot above the actor's origin,
        // hence the 0.5 taken off before the two are compared further down.
        const float* p = BodyGetPosition(b->getPhysBody(nullptr));
        EXPECT_LE(p[1], c.bodyHeight) << b->getName() << ": the skin of 0.025 ft holds it up";
        EXPECT_GE(p[1], c.bodyHeight - settle * (float)c.layers) << b->getName();
        // The actor's place goes through its model's offset: a float's
        // rounding of a foot or so, no more.
        EXPECT_NEAR(p[1] - 0.5f, b->getPos().y, 1e-4f) << b->getName() << ": the actor follows its body";
        EXPECT_FALSE(BodyIsEnabled(b->getPhysBody(nullptr))) << b->getName() << " came to rest and sleeps";
        EXPECT_NEAR(0.0f, b->getPos().x - (c.box == 0 ? 0.0f : 4.0f), 0.02f) << b->getName();
    }
    for (CBoxActor* b : boxes)
        delete b;
}

TEST_F(BoxActorTest, RoundAndAnchoredBoxesAreDamped)
{
    // Without gravity, and 20 ft above the floor, nothing but damping can change the speeds, so
    // the undamped case can be compared for equality.
    gPhysics->setGravity(CVector(0, 0, 0));
    // The first two rows are the same box-shaped body and differ only in the anchor type. The
    // other three change the primitive: 2 is the sphere, 3 the capsule and 4 the cylinder.
    struct SCase {
        int geomType, anchorType;
        bool damped;
    } const cases[] = { { 1, 0, false }, { 1, 1, true }, { 2, 0, true }, { 3, 0, true }, { 4, 0, true } };
    for (const SCase& c : cases) {
        CBoxActor* box = new CBoxActor;
        // A capsule needs a long box: its length is the longest side less the width.
        box->modelInstance.setModelName(c.geomType == 3 ? "test_rod.smb" : "test_block.smb");
        // Both fields are set before set-up, as a level would give them; makeBox has no argument
        // for the anchor type, so the box is put together here.
        box->geomType = c.geomType;
        box->anchorType = c.anchorType;
        setUpActor(box, "Spun", CVector(0, 20, 0));
        box->startProcessing();
        phBody* body = box->getPhysBody(nullptr);
        // A box comes out of set-up asleep and a sleeping body is not stepped, so it is woken
        // before it is given its motion.
        BodyEnable(body);
        BodySetAngularVel(body, 0, 4, 0);
        BodySetLinearVel(body, 3, 0, 0);
        box->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, 2);
        // Read after a single frame. The limits of 3.99 and 2.99 ask that the spin of 4 and the
        // speed of 3 each lose more than 0.01 in that frame, well above float rounding.
        const float spin = BodyGetAngularVel(body)[1], speed = BodyGetLinearVel(body)[0];
        if (c.damped) {
            EXPECT_LT(spin, 3.99f) << c.geomType << "/" << c.anchorType;
            EXPECT_LT(speed, 2.99f) << c.geomType << "/" << c.anchorType;
        } else {
            EXPECT_FLOAT_EQ(4.0f, spin) << c.geomType << "/" << c.anchorType;
            EXPECT_FLOAT_EQ(3.0f, speed) << c.geomType << "/" << c.anchorType;
        }
        delete box;
    }
}

TEST_F(BoxActorTest, VelocitiesWakeAndLostBoxesStop)
{
    // The checks from here on form one sequence on the same body: each stage relies on the state
    // the one before it left, so they cannot be reordered freely.
    CBoxActor* box = makeBox("Box", CVector(0, 10, 0));
    box->startProcessing();
    phBody* body = box->getPhysBody(nullptr);
    box->setInertialVelocity(CVector(0, 0, 0));
    EXPECT_FALSE(BodyIsEnabled(body)) << "a zero velocity leaves it asleep";
    // The velocity set before was zero, so the sum read back is exactly (1, 0, 0). Adding a
    // velocity that is not zero wakes the body.
    box->addVelocity(CVector(1, 0, 0));
    EXPECT_TRUE(BodyIsEnabled(body));
    EXPECT_EQ(CVector(1, 0, 0), box->getInertialVelocity());

    // Switched off, it stops; immobilised, a script cannot switch it on.
    box->scriptActivate(false);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_EQ(0, box->activeFlag);
    // Immobilising outranks the script: activating afterwards changes neither the body nor
    // activeFlag. After mobilize the same call works again, which shows that the refusal left no
    // lasting mark.
    box->immobilize();
    box->scriptActivate(true);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_EQ(0, box->activeFlag);
    box->mobilize();
    box->scriptActivate(true);
    EXPECT_TRUE(BodyIsEnabled(body));

    // Fallen below the level: asleep after the step that crossed -1000.
    const CVector low(20, -999.5f, 0);
    // At 60 ft/s a step of 1/30 s covers 2 ft, so the box goes from -999.5 to below -1001 and
    // crosses the limit within one step. The box's own process is not called here, so the check
    // has to run out of the physics step itself. The body must be awake for this, which the
    // activation above saw to.
    box->setPos(&low, nullptr);
    box->setInertialVelocity(CVector(0, -60, 0));
    gPhysics->process(1.0f / 30.0f, 2);
    EXPECT_LT(box->getPos().y, CBoxActor::kLowestHeight);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_FALSE(GeomIsEnabled(box->getGeoms()->getSingleGeom()));
    delete box;
}

TEST_F(BoxActorTest, PartBuiltBoxesKeepTheirPartsSurfaces)
{
    // A zero in either field of the box means that the parts keep their own value. In the second
    // row material 12 replaces both parts' materials and leaves the ground types 7 and 4; in the
    // third, ground type 9 replaces both ground types and leaves the materials 2 and 4.
    struct SCase {
        int simMaterial, groundType;
        int seatMaterial, legMaterial, seatGround, legGround;
    } const cases[] = {
        { 0, 0, 2, 4, 7, 4 },
        { 12, 0, 12, 12, 7, 4 },
        { 0, 9, 2, 4, 9, 9 },
    };
    for (const SCase& c : cases) {
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName("test_stool.smb");
        box->geomType = eGeomTypeModelParts;
        box->simMaterial = c.simMaterial;
        box->groundType = c.groundType;
        setUpActor(box, "Stool", CVector(0, 0, 0));
        const CGeomContainer* geoms = box->getGeoms();
        // An ASSERT, because the next lines index two geoms. They stand in the order of the
        // model's collision parts, the seat first.
        ASSERT_EQ(2, geoms->geomCount);
        EXPECT_EQ(c.seatMaterial, GeomGetMaterial(geoms->geoms[0])) << c.simMaterial;
        EXPECT_EQ(c.legMaterial, GeomGetMaterial(geoms->geoms[1])) << c.simMaterial;
        EXPECT_EQ(c.seatGround, GeomGetGroundType(geoms->geoms[0])) << c.groundType;
        EXPECT_EQ(c.legGround, GeomGetGroundType(geoms->geoms[1])) << c.groundType;
        delete box;
    }
    // Materials of conveyors, glass and unknown numbers are refused, named.
    for (int material : { 5, 8, 17, -1 }) {
        // Here set-up is expected to fail, so the box is named, listed and set up by hand instead
        // of through setUpActor. The number in the error is checked too, so that a refusal for
        // some other reason does not pass.
        CBoxActor* box = new CBoxActor;
        box->setName("Bad");
        box->modelInstance.setModelName("test_block.smb");
        box->simMaterial = material;
        game->addActorToList(box);
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(box->setup(error, warnings)) << material;
        EXPECT_NE(nullptr, strstr(error, ("Sim material " + std::to_string(material)).c_str())) << (const char*)error;
        delete box;
    }
}

TEST_F(BoxActorTest, QueriesPassThroughBoxesByPurpose)
{
    CBoxActor* box = makeBox("Box", CVector(0, 0, 0));
    // One row for each purpose a query can carry here. The floor probe appears twice because its
    // answer depends on restOnActorValid: it hits the box only when actors may rest on it. Purpose
    // 12 passes through here and is tried again below with an obstacle kind set.
    struct SCase {
        int purpose;
        bool restOn;
        bool hit;
    } const cases[] = {
        { 0, false, true }, { 1, false, false }, { kCollisionPurposeCamera, false, false },
        { kCollisionPurposeFloorProbe, false, false }, { kCollisionPurposeFloorProbe, true, true },
        { 12, false, false }, { kCollisionPurposeActorBoxes, false, true },
    };
    for (const SCase& c : cases) {
        box->restOnActorValid = c.restOn;
        // A fresh query for each row, so that nothing a previous hit wrote is carried over. The
        // block stands on the origin from 0 to 1 ft, so the vertical ray from 5 to -5 must cross
        // it; a miss can come only from the purpose. A miss leaves the ground type at -1, a hit
        // leaves 0.
        CCollisionInfo query;
        query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        query.purpose = c.purpose;
        EXPECT_EQ(c.hit, box->collideWithMe(query)) << c.purpose << " " << c.restOn;
        EXPECT_EQ(c.hit ? 0 : -1, query.context.groundType) << "set for the test, 0 after it";
    }
    box->obsType = 2;
    CCollisionInfo query;
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    query.purpose = 12;
    EXPECT_TRUE(box->collideWithMe(query)) << "obstacles of kind 1 or 2 answer purpose 12";
    delete box;
}

TEST_F(BoxActorTest, OlderSoundKeysAndTheDebugDrawing)
{
    CBoxActor* box = new CBoxActor;
    // The three keys ending in SfxFilename must fill the same members as the newer names. The last
    // row reads a newer key, to show that both spellings work side by side.
    struct SCase {
        const char* key;
        DynamicString CBoxActor::*field;
    } const cases[] = {
        { "impactSfxFilename", &CBoxActor::impactSound },
        { "scrapeSfxFilename", &CBoxActor::scrapeSound },
        { "tumbleSfxFilename", &CBoxActor::tumbleSound },
        { "impactSound", &CBoxActor::impactSound },
    };
    for (const SCase& c : cases) {
        const char text[] = "thud\n";
        // The stream gets the text without its terminating zero, so the reader has to stop at the
        // line end or the end of the stream.
        CInStreamMemory in(text, (int)strlen(text));
        DynamicString error;
        ASSERT_TRUE(box->readPropertyText(c.key, in, error)) << c.key << ": " << (const char*)error;
        EXPECT_STREQ("thud", (const char*)(box->*c.field)) << c.key;
        // Cleared because two rows fill impactSound; without this the last row could pass on the
        // value left by the first.
        box->*c.field = "";
    }
    delete box;

    box = makeBox("Drawn", CVector(0, 0, 4));
    // The same box is added to a new list with the debug switch off and then on. One node both
    // times shows that the model is still drawn, and an instance depth of 0 shows that any
    // transform pushed for it was popped again.
    for (int debug : { 0, 1 }) {
        game->setDeveloperSwitch(CGameBase::eSwitchShowPhysicsDebug, debug);
        CDisplayList* list = new CDisplayList;
        list->reset();
        box->addToDisplayList(*list);
        // The physics debug view draws over the model; it does not hide it.
        EXPECT_EQ(1, list->nodeCount) << debug;
        EXPECT_EQ(0, list->instanceDepth);
        delete list;
    }
    // Put back to off, since the switch belongs to the game and not to this box.
    game->setDeveloperSwitch(CGameBase::eSwitchShowPhysicsDebug, 0);
    delete box;
}

// A prism's hull as a collision part: its corners shared, every triangle
// wound to face out.
SModelFileCollision prismCollision(const std::string& name, int node, float radius, float height, int sides)
{
    SModelFileCollision c;
    c.name = name;
    c.node = node;
    // Two rings of corners: indices 0 to sides - 1 lie at the bottom and sides to 2 * sides - 1 at
    // the top, so adding n to a bottom corner gives the one above it. The half step turns the
    // prism so that a flat side faces along x: with 8 sides the first corner lies at 22.5 degrees.
    for (float y : { 0.0f, height })
        for (int k = 0; k < sides; k++) {
            const float a = 6.2831855f * ((float)k + 0.5f) / (float)sides;
            c.vertices.push_back(CVector(radius * cosf(a), y, radius * sinf(a)));
        }
    const u16 n = (u16)sides;
    for (u16 k = 0; k < n; k++) {
        // The remainder closes the ring. For 8 sides, k = 7 gives a = 7 and b = 0, and so the
        // triangles (7, 8, 0) and (7, 15, 8). The order of the corners decides which way a
        // triangle faces, so it must change in both triangles or in neither.
        const u16 a = k, b = (u16)((k + 1) % n);
        c.indices.insert(c.indices.end(), { a, (u16)(b + n), b, a, (u16)(a + n), (u16)(b + n) });
    }
    // Each cap is a fan from its first corner, of sides - 2 triangles. The top one swaps its last
    // two corners, so that it faces up while the bottom one faces down. With 8 sides the hull has
    // 16 side and 12 cap triangles, 84 indices in all.
    for (u16 k = 1; k + 1 < n; k++) {
        c.indices.insert(c.indices.end(), { 0, k, (u16)(k + 1) });
        c.indices.insert(c.indices.end(), { n, (u16)(n + k + 1), (u16)(n + k) });
    }
    return c;
}

TEST_F(BoxActorTest, FivePrimitivesComeToRest)
{
    // Three round models are made for this test. The ball and the cushion collide as a sphere and
    // a cylinder fitted to the model's box, so their boxes must match their parts.
    SModelFile ball;
    ball.materials = { "plain" };
    ball.parts = { roundPart("ball", 0, CVector(0, 0, 0), 0.75f, 0.0f, 16, true) };
    ball.box = ball.parts[0].box;
    disc.addFile("models/test_ball.smb", modelFileBytes(ball));
    SModelFile cushion = ball;
    cushion.parts = { roundPart("cushion", 0, CVector(0, 0, 0), 0.8f, 0.5f, 20, false) };
    cushion.box = cushion.parts[0].box;
    disc.addFile("models/test_cushion.smb", modelFileBytes(cushion));
    // The copy brings the material along; the part, the collision and the box are replaced. The
    // drawn part and the collision hull share the radius 0.9, the height 0.4 and the 8 sides, so
    // that the picture shows what the physics carries.
    SModelFile hull = ball;
    hull.parts = { roundPart("floor_cushion", 0, CVector(0, 0, 0), 0.9f, 0.4f, 8, false) };
    hull.collisions = { prismCollision("cushion_CONVEX", 1, 0.9f, 0.4f, 8) };
    hull.box = hull.parts[0].box;
    disc.addFile("models/test_hull.smb", modelFileBytes(hull));

    // One row for each way a box can collide: box, sphere, cylinder, model parts and convex hull.
    // They start 0.5 to 1.5 ft above the floor, spread along x and z.
    struct SCase {
        const char* name;
        const char* model;
        int geomType;
        CVector at;
    } const cases[] = {
        { "Block", "test_block.smb", eGeomTypeBox, { -3.4f, 1.0f, 5.0f } },
        { "Ball", "test_ball.smb", eGeomTypeSphere, { -1.7f, 1.5f, 5.5f } },
        { "RoundCushion", "test_cushion.smb", eGeomTypeCylinder, { 0.0f, 1.2f, 4.5f } },
        { "Stool", "test_stool.smb", eGeomTypeModelParts, { 1.8f, 0.5f, 5.5f } },
        { "FloorCushion", "test_hull.smb", eGeomTypeConvex, { 3.6f, 0.8f, 4.5f } },
    };
    // The same actors are kept in two lists, because run takes boxes while the drawing takes any
    // actors.
    std::vector<CBoxActor*> boxes;
    std::vector<CActor*> drawn;
    for (const SCase& c : cases) {
        CBoxActor* box = makeBox(c.name, c.at, c.model, c.geomType);
        box->startProcessing();
        box->scriptActivate(true);
        boxes.push_back(box);
        drawn.push_back(box);
    }
    run(boxes, 5.0f);
    for (CBoxActor* b : boxes) {
        EXPECT_FALSE(BodyIsEnabled(b->getPhysBody(nullptr))) << b->getName() << " sleeps";
        // The tolerance works both ways: a skin holds a body a little above the floor, while the
        // soft contacts let it sink in a little.
        EXPECT_NEAR(0.0f, b->getPos().y, 0.06f) << b->getName() << " stands on the floor";
    }
    // Drawn only after the run, when the bodies lie still; an earlier picture would catch them in
    // the middle of their fall.
    drawAndExpect("box_actors", drawn, CVector(0.0f, 3.5f, -1.5f), CEulerAngles(0.45f, 0.0f, 0.0f));
}

// Round models seen from above show their tops, even standing a little
// into the floor as a resting hull without a skin does: a part wound
// inside out shows only its far inner wall there, its top culled and its
// inner bottom under the floor.
TEST_F(BoxActorTest, RoundPartsShowTheirTopsFromAbove)
{
    // Radius, height, side count and the sphere flag go straight into roundPart. The three shapes
    // have the sizes of the hull, the cushion and the ball in the test before, so a fault in their
    // winding shows here without the physics.
    struct SCase {
        const char* name;
        float radius, height;
        int sides;
        bool sphere;
    } const cases[] = {
        { "prism", 0.9f, 0.4f, 8, false },
        { "cylinder", 0.8f, 0.5f, 20, false },
        { "ball", 0.75f, 0.0f, 16, true },
    };
    // Straight ahead of the eye the view meets the floor at (0, 0, 1.94).
    const CVector eye(0.0f, 5.0f, 0.0f), centre(0.0f, -0.02f, 1.94f);
    // A pitch of 1.2 rad from 5 ft up meets the floor 5 / tan 1.2 = 1.94 ft ahead. The model is
    // placed at that point, so its top lies in the middle of the picture; if the eye, the pitch or
    // the centre changes, the other two must follow.
    const CEulerAngles look(1.2f, 0.0f, 0.0f);
    std::vector<u8> floorOnly;
    int w = 0, h = 0;
    // The empty callback adds nothing, which leaves the bare floor to compare with. The call also
    // reports the width and height that the offset below needs.
    drawNodes([](CDisplayList&) {}, eye, look, &floorOnly, &w, &h);
    ASSERT_FALSE(floorOnly.empty());
    // Byte offset of the middle pixel, at four bytes a pixel. A picture of 640 by 480 would give
    // (240 * 640 + 320) * 4 = 615680.
    const size_t middle = ((size_t)(h / 2) * (size_t)w + (size_t)(w / 2)) * 4;
    for (const SCase& c : cases) {
        SModelFile round;
        round.materials = { "plain" };
        round.parts = { roundPart(c.name, 0, CVector(0, 0, 0), c.radius, c.height, c.sides, c.sphere) };
        round.box = round.parts[0].box;
        // Each shape gets a file name of its own, so that one case cannot be given the model
        // loaded for another.
        const std::string file = std::string("test_top_") + c.name + ".smb";
        disc.addFile("models/" + file, modelFileBytes(round));
        CModelInstance instance;
        instance.setModelName(file.c_str());
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(instance.cache(error, warnings, true)) << (const char*)error;
        CXForm place;
        place.setupTranslate(centre);
        SModelRenderOptions options;
        options.setDefaults();
        std::vector<u8> drawn;
        drawNodes(
            [&](CDisplayList& list) {
                list.instance(place);
                instance.addToDisplayListNoTrivialReject(list, 1, options);
                list.instanceRestore();
            },
            eye, look, &drawn, &w, &h);
        // Equal sizes keep the offset valid in both pictures, so this has to stand before the
        // comparison. Three bytes are compared, which leaves out the fourth of the pixel.
        ASSERT_EQ(floorOnly.size(), drawn.size());
        EXPECT_NE(0, memcmp(&floorOnly[middle], &drawn[middle], 3)) << c.name << ": the floor shows through its top";
    }
}

// A node of part references draws the parts as the instance's own node
// does: the stool's seat and leg, each placed by the transform it carries.
TEST_F(BoxActorTest, PartReferencesDrawLikeTheirInstance)
{
    CModelInstance stool;
    stool.setModelName("test_stool.smb");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(stool.cache(error, warnings, true)) << (const char*)error;
    CModel* model = stool.getModelPtr();
    // Checked first, because the second drawing indexes exactly two parts and lays out a node for
    // two.
    ASSERT_EQ(2, model->parts.n());
    const CVector at(0.5f, 0.0f, 4.0f);
    CXForm place;
    place.setupTranslate(at);
    const CVector eye(0.0f, 2.5f, 0.0f);
    const CEulerAngles look(0.3f, 0.0f, 0.0f);
    SModelRenderOptions options;
    options.setDefaults();

    std::vector<u8> whole, byParts, none;
    int w = 0, h = 0;
    // The reference picture: the place is pushed on the list, the instance adds its own node under
    // it, and the push is undone.
    drawNodes(
        [&](CDisplayList& list) {
            list.instance(place);
            stool.addToDisplayListNoTrivialReject(list, 1, options);
            list.instanceRestore();
        },
        eye, look, &whole, &w, &h);
    drawNodes(
        [&](CDisplayList& list) {
            // The node's user data must have room for the header and both parts, so the size is
            // worked out for the same count that layOut is given. A smaller size would let the
            // tables run past the node's memory.
            const int size = SModelDisplayListData::getSize(2);
            CDisplayListNode* node = list.addNodeNoTrivialReject(stool.getBoundingBox(),
                                                                 SModelDisplayListData::displayListCallback, 1,
                                                                 size, nullptr);
            // An ASSERT inside the lambda returns from the lambda alone; the test goes on, and the
            // comparison of the pictures then fails as well.
            ASSERT_NE(nullptr, node);
            SModelDisplayListData* data = SModelDisplayListData::layOut(node->userData, 2);
            // No transform is pushed on the list this time, so each part has to carry the place
            // itself. The material comes through the part's index into the model's palette, so the
            // two materials stand in the order of the parts.
            for (int i = 0; i < 2; i++) {
                data->parts[i].mesh = model->parts[i].mesh;
                data->parts[i].transform = place;
                data->materials[i] = model->materialPal[model->parts[i].materialIndex];
            }
        },
        eye, look, &byParts, &w, &h);
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(whole == byParts) << "the parts drawn by reference differ from the instance's";

    // A part without a mesh draws nothing: the floor alone is left.
    drawNodes(
        [&](CDisplayList& list) {
            CDisplayListNode* node = list.addNodeNoTrivialReject(
                stool.getBoundingBox(), SModelDisplayListData::displayListCallback, 1,
                SModelDisplayListData::getSize(1), nullptr);
            ASSERT_NE(nullptr, node);
            // The node is laid out for one part and its mesh is not filled in. The callback must
            // accept such a part without drawing it.
            SModelDisplayListData::layOut(node->userData, 1);
        },
        eye, look, &none, &w, &h);
    EXPECT_FALSE(none == whole);
    // With no parts the size is that of the header alone.
    EXPECT_EQ(SModelDisplayListData::getSize(0), (int)sizeof(SModelDisplayListData));
}

// ---- The box test ---------------------------------------------------------------------------

class BoxTestTest : public BoxActorTest {
protected:
    // Sets up a pile with a given count in a space of 10 by 20 by 10 ft. Both model names are
    // filled in even when spheres are off, and both name the block, so that a test of the sphere
    // kind needs no second model. The fields go in before setUpActor, which lays out the bodies.
    CBoxTest* makeTest(int count, bool spheres = false)
    {
        CBoxTest* test = new CBoxTest;
        test->modelInstance.setModelName("test_block.smb");
        test->sphereModelInstance.setModelName("test_block.smb");
        test->useSphereModels = spheres;
        test->boxCount = count;
        test->size = CVector(10, 20, 10);
        return setUpActor(test, "Pile", CVector(0, 0, 0));
    }
    // Copies the starting places out of the actor, so that they can still be compared after it has
    // been deleted.
    static std::vector<CVector> spawns(const CBoxTest* test)
    {
        std::vector<CVector> out;
        for (int i = 0; i < test->getBoxCount(); i++)
            out.push_back(test->getBox(i).spawn);
        return out;
    }
};

TEST_F(BoxTestTest, TheSameLayoutEveryRun)
{
    // The two piles are made with different values of the global random number. Equal layouts
    // therefore show that the placing does not depend on what the game drew before.
    gRandomNumber = 12345;
    CBoxTest* first = makeTest(40);
    const std::vector<CVector> laid = spawns(first);
    delete first;
    gRandomNumber = 777;
    CBoxTest* second = makeTest(40);
    EXPECT_EQ(laid, spawns(second));
    for (int i = 0; i < second->getBoxCount(); i++) {
        const CVector& p = second->getBox(i).spawn;
        EXPECT_EQ(0, second->getBox(i).kind);
        // The size of 10 by 20 by 10 ft is centred across the actor and rises from it: x and z
        // stay within 5 ft either way and y runs from 0 to 20.
        EXPECT_TRUE(fabsf(p.x) <= 5.0f && p.y >= 0.0f && p.y <= 20.0f && fabsf(p.z) <= 5.0f) << i;
    }
    delete second;
}

TEST_F(BoxTestTest, SpheresJoinTheBoxesSortedByKind)
{
    CBoxTest* test = makeTest(60, true);
    // Counts the two kinds. The ASSERT in the loop guards the index into this array.
    int counts[2] = { 0, 0 };
    for (int i = 0; i < test->getBoxCount(); i++) {
        const int kind = test->getBox(i).kind;
        ASSERT_TRUE(kind == 0 || kind == 1) << kind;
        counts[kind]++;
        if (i > 0) {
            // The kinds may stay the same or rise from one entry to the next, so the plain boxes
            // form one run at the front and the spheres one behind it.
            EXPECT_LE(test->getBox(i - 1).kind, kind) << "sorted";
        }
    }
    // Of 60 bodies at least 16 must be of each kind. The bound is loose on purpose: it asks for a
    // real mixture, not for a particular split.
    EXPECT_GT(counts[0], 15);
    EXPECT_GT(counts[1], 15);
    delete test;
}

TEST_F(BoxTestTest, CountsBeyondTheSweepSpaceAreRefused)
{
    // One value below zero and one just above 1024. Set-up is called by hand because it has to
    // fail, and the error must name the property at fault.
    for (int count : { -1, 1025 }) {
        CBoxTest* test = new CBoxTest;
        test->setName("Pile");
        test->modelInstance.setModelName("test_block.smb");
        test->boxCount = count;
        game->addActorToList(test);
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(test->setup(error, warnings)) << count;
        EXPECT_NE(nullptr, strstr(error, "boxCount")) << (const char*)error;
        delete test;
    }
}

TEST_F(BoxTestTest, GravityTurnsAroundWithoutPointingUp)
{
    CBoxTest* test = makeTest(4);
    // Both switches are static members shared by every box test, so they are set here rather than
    // taken as found, and the actor reads them in process.
    CBoxTest::gravityHack = CBoxTest::eGravityStart;
    CBoxTest::gravityDir = 0;
    // Quarter turns of the 0.07 rad/s turn, each in many frames.
    const float quarter = 1.5707964f / 0.07f;
    // The turn begins sideways along -x. The rows fit x = -cos a and y = -|sin a|: at a quarter
    // turn gravity points down, at a half along +x, at three quarters down again, and after a full
    // turn along -x. The second half goes back through the bottom instead of over the top.
    struct SCase {
        float x, y;   // gravity at the end of the quarter, as fractions of 32
    } const cases[] = { { 0, -1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
    for (const SCase& c : cases) {
        const int frames = 300;
        for (int f = 0; f < frames; f++) {
            test->process(quarter / frames);
            EXPECT_LE(gPhysics->getGravity().y, 0.0f);
        }
        EXPECT_NEAR(32.0f * c.x, gPhysics->getGravity().x, 0.3f) << c.x << "," << c.y;
        EXPECT_NEAR(32.0f * c.y, gPhysics->getGravity().y, 0.3f) << c.x << "," << c.y;
    }
    // The other plane, and the stop that keeps the last gravity.
    CBoxTest::gravityHack = CBoxTest::eGravityStart;
    // Direction 1 turns in the plane of z and y. After 0.001 s the angle is only 0.00007 rad, so
    // nearly the whole 32 still lies along -z, and x must be exactly 0.
    CBoxTest::gravityDir = 1;
    test->process(0.001f);
    EXPECT_NEAR(-32.0f, gPhysics->getGravity().z, 0.01f);
    EXPECT_EQ(0.0f, gPhysics->getGravity().x);
    CBoxTest::gravityHack = CBoxTest::eGravityOff;
    const CVector kept = gPhysics->getGravity();
    test->process(1.0f);
    EXPECT_EQ(kept, gPhysics->getGravity());
    delete test;
    EXPECT_EQ(CVector(0, -32, 0), gPhysics->getGravity()) << "the bodies' end puts gravity back";
}

TEST_F(BoxTestTest, TheTurningGravityCuesSoundAsItPointsDown)
{
    // The engine and both cues must be in place before the gravity starts to turn, since the cues
    // are looked up by name at the moment of the crossing.
    CSoundRig rig(disc);
    rig.addSilentSampleFile("pull_1", 1400);
    rig.addSilentSampleFile("pull_2", 1400);
    SSoundCueSource first = cueOf(CBoxTest::kGravityShiftSoundName1, { sampleLeaf("pull_1") });
    SSoundCueSource second = cueOf(CBoxTest::kGravityShiftSoundName2, { sampleLeaf("pull_2") });
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ first, second })));
    CBoxTest* test = makeTest(4);
    CBoxTest::gravityHack = CBoxTest::eGravityStart;
    CBoxTest::gravityDir = 0;
    // Steps of a tenth of a second turn the gravity by 0.007 rad: the
    // crossings of π/2 and 3π/2 fall after 225 and 674 steps.
    struct SCase {
        // The steps add up from row to row: the looks come after 224, 226, 672, 675 and 775 steps.
        // At 0.007 rad a step these are 1.568, 1.582, 4.704, 4.725 and 5.425 rad, so the second
        // row holds the crossing of 1.571 and the fourth the one of 4.712.
        int steps;           // run before looking
        const char* heard;   // the cue started, or none
    } const cases[] = {
        { 224, nullptr },
        { 2, CBoxTest::kGravityShiftSoundName1 },
        { 446, nullptr },
        { 3, CBoxTest::kGravityShiftSoundName2 },
        { 100, nullptr },
    };
    for (const SCase& c : cases) {
        // Silences whatever the row before started, so that a live instance can only have begun
        // during this row's steps.
        gSound->stop();
        for (int i = 0; i < c.steps; i++)
            test->process(0.1f);
        u32 handles[CSoundEngine::kMaxInstances];
        const int n = gSound->getActiveInstances(handles, CSoundEngine::kMaxInstances);
        ASSERT_EQ(c.heard ? 1 : 0, n) << c.steps;
        if (c.heard) {
            const CSoundCueInstance* inst = gSound->getInstance(handles[0]);
            EXPECT_STREQ(c.heard, inst->cue.getName());
            EXPECT_FALSE(inst->positionGiven) << "heard everywhere";
        }
    }
    // The switch is static and would outlive this actor, so it is turned off before the next test
    // makes a pile.
    CBoxTest::gravityHack = CBoxTest::eGravityOff;
    delete test;
}

// The sweep space holds 1199 pairs; the box test's default 500 half-foot
// blocks, dropped over 20 by 20 ft from up to 100 ft, land without needing
// more.
TEST_F(BoxTestTest, FiveHundredBlocksPileWithinThePairStore)
{
    // A block of half a foot, written here because the fixture's block is twice as wide. The count
    // and the size of the space are left at the actor's defaults, which are what this test is
    // about; the ASSERT on 500 notices if the default count changes.
    SModelFile small;
    small.materials = { "plain" };
    const CBoundingBox3D half(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 0.5f, 0.25f));
    small.parts = { boxPart("small", 0, half) };
    small.box = half;
    disc.addFile("models/test_half_block.smb", modelFileBytes(small));
    CBoxTest* test = new CBoxTest;
    test->modelInstance.setModelName("test_half_block.smb");
    setUpActor(test, "Pile", CVector(0, 0, 0));
    ASSERT_EQ(500, test->getBoxCount());
    test->startProcessing();
    int peak = 0;
    const float dt = 1.0f / 30.0f;
    // 240 frames are 8 s. The pairs are read after each physics step and the highest count is
    // kept, since the peak may come well before the pile has settled.
    for (int frame = 0; frame < 240; frame++) {
        test->process(dt);
        gPhysics->process(dt, 2);
        const int pairs = gSweepObjects->sweepLists.getPairCount();
        peak = pairs > peak ? pairs : peak;
    }
    // They land within three seconds, spread one deep with 375 boxes
    // overlapping at the most.
    EXPECT_GT(peak, 300) << "landed blocks lie against their neighbours";
    // The bound above keeps this one honest: if the blocks never landed there would be few pairs,
    // and the limit would hold without having been tried.
    EXPECT_LE(peak, 1199);
    delete test;
}

TEST_F(BoxTestTest, FallenBodiesGoBackWhereTheyStarted)
{
    CBoxTest* test = makeTest(3);
    // These fields are set after set-up, so it must be process that reads them. With a distance of
    // 0 the limit lies at the bottom of the space.
    test->respawnAfterFalling = true;
    test->distanceFromBottomToRespawn = 0.0f;
    phBody* body = test->getBox(1).body;
    // The body is put 2 ft under the bottom and given a fall of 5 ft/s. A single call of process
    // without a physics step must bring it back, so the place can be compared exactly and the
    // speed must be exactly 0.
    BodySetPosition(body, 0, -2, 0);
    BodySetLinearVel(body, 0, -5, 0);
    test->process(1.0f / 30.0f);
    const float* p = BodyGetPosition(body);
    EXPECT_EQ(test->getBox(1).spawn, CVector(p[0], p[1], p[2]));
    EXPECT_EQ(0.0f, BodyGetLinearVel(body)[1]);
    delete test;
}

// The first hall's scene: a ball pushed along its facing into four
// stacked blocks knocks them down, and everything comes to rest.
TEST_F(BoxActorTest, APushedBallTopplesAStack)
{
    SModelFile ball;
    ball.materials = { "plain" };
    ball.parts = { roundPart("ball", 0, CVector(0, 0, 0), 1.0f, 0.0f, 16, true) };
    ball.box = ball.parts[0].box;
    disc.addFile("models/test_big_ball.smb", modelFileBytes(ball));
    std::vector<CBoxActor*> boxes;
    const char* const names[] = { "Block_1", "Block_2", "Block_3", "Block_4" };
    for (int i = 0; i < 4; i++) {
        CBoxActor* block = new CBoxActor;
        block->modelInstance.setModelName("test_block.smb");
        block->weightLBS = 3.0f;
        // The blocks stand at 0, 1.03, 2.06 and 3.09 ft. That is slightly more than the 1.025 a
        // block takes up with its skin, so they start without touching.
        boxes.push_back(setUpActor(block, names[i], CVector(-6, 1.03f * (float)i, 11.5f)));
    }
    // From the ball at (-4, 8.5) to the stack at (-6, 11.5) in x and z is (-2, 3), which scaled to
    // length 1 is (-0.55, 0.83), the facing that the heading gives. Moving either one means
    // working out the heading again.
    CBoxActor* pushed = new CBoxActor;
    pushed->modelInstance.setModelName("test_big_ball.smb");
    pushed->weightLBS = 20.0f;
    pushed->geomType = eGeomTypeSphere;
    // Facing the stack: heading -33.7° points along (-0.55, 0, 0.83).
    setUpActor(pushed, "Ball", CVector(-4, 0, 8.5f), -33.7f);
    boxes.push_back(pushed);
    // Starting does not wake them. The second that follows shows that sleeping blocks keep their
    // height even though small gaps lie between them.
    for (CBoxActor* b : boxes)
        b->startProcessing();
    run(boxes, 1.0f);
    EXPECT_NEAR(3.09f, boxes[3]->getPos().y, 1e-4f) << "the stack stands while nothing touches it";

    // The blocks are woken before the push, so the stack also settles over its gaps. The ball is
    // then pushed with itself as the source of the force, which makes its own facing the
    // direction.
    for (int i = 0; i < 4; i++)
        boxes[(size_t)i]->scriptActivate(true);
    pushed->addForceFromActor(0.4f, pushed, true);
    run(boxes, 6.0f);
    EXPECT_LT(boxes[3]->getPos().y, 2.0f) << "the top block came down";
    EXPECT_GT(pushed->getPos().z, 9.0f) << "the ball went toward the stack";
    // The blocks rest; the ball, damped, may still creep on its roll.
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(BodyIsEnabled(boxes[(size_t)i]->getPhysBody(nullptr))) << boxes[(size_t)i]->getName() << " rests";
}

TEST_F(BoxActorTest, ABlockDrivenIntoAPaneBreaksItThroughThePhysicsContact)
{
    // The pane's box meets the block in the physics step; its contact
    // becomes a collision notification the game delivers in the next
    // frame, and that breaks the pane while its condition allows.
    struct SCase {
        // The two rows differ only in the pane's condition. The second shows that the contact
        // alone does not break the pane, and that an unbroken pane still stops the block.
        const char* condition;
        bool broken;
    } const kCases[] = { { "true", true }, { "false", false } };
    int n = 0;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.condition);
        // The panes get the names Pane0 and Pane1, so that the second case does not reuse the name
        // of the first.
        char name[16];
        snprintf(name, sizeof name, "Pane%d", n++);
        CGlass* pane = new CGlass;
        pane->size = CVector(4, 4, 0.1f);
        pane->breakableCondition.setData(c.condition);
        setUpActor(pane, name, CVector(0, 0, 3));
        CBoxActor* block = makeBox("Block", CVector(0, 1.5f, 0));
        block->startProcessing();
        // The block's front face starts 2.5 ft from the pane. At 12 ft/s it arrives after about
        // 0.21 s, in the seventh frame or so, well within the 30 frames allowed.
        block->setInertialVelocity(CVector(0, 0, 12));
        const float dt = 1.0f / 30.0f;
        for (int frame = 0; frame < 30 && !pane->isBroken(); frame++) {
            // Delivered at the start of the frame, so a contact made by one step is handled before
            // the next. The call after the loop hands over what the last step produced.
            game->processCollisionNotify();
            block->process(dt);
            gPhysics->process(dt, 2);
        }
        game->processCollisionNotify();
        EXPECT_EQ(pane->isBroken(), c.broken);
        EXPECT_LT(block->getPos().z, 3.0f) << "the pane's box stopped the block";
        // Unloading the level takes the place of deleting the two actors. The physics set-up is
        // then run again, because the next case needs the level's geom.
        game->unloadLevel();
        gPhysics->initSet();
    }
}

// ---- Sounds, forces, joints and the save state ------------------------------------------------

// The cues the boxes name, every one a 3D cue that may play many times.
void startBoxCues(CSoundRig& rig)
{
    // The samples are silent, since only the started instances are looked at. The roll is made as
    // a looping sample, here and again in its cue, because a tumble has to sound for as long as
    // the box rolls.
    rig.addSilentSampleFile("knock", 1400);
    rig.addSilentSampleFile("scrape", 1400);
    rig.addSilentSampleFile("roll", 3200, true);
    std::vector<SSoundCueSource> cues;
    for (const char* name : { "knock", "scrape", "roll" }) {
        SSoundCueSource cue = cueOf(name, { sampleLeaf(name, 0, strcmp(name, "roll") == 0) });
        cue.is3D = true;
        // Room for eight instances lets the tests count repeated knocks as separate ones.
        cue.maxInstances = 8;
        cues.push_back(cue);
    }
    // This ASSERT returns only from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
}

// The live instances, as "cue@x,y,z".
std::vector<std::string> playing()
{
    u32 handles[CSoundEngine::kMaxInstances];
    const int n = gSound->getActiveInstances(handles, CSoundEngine::kMaxInstances);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        const CSoundCueInstance* inst = gSound->getInstance(handles[i]);
        char text[96];
        // The %g format drops trailing zeros, so a place of (2.5, 5.5, 0) reads "2.5,5.5,0". The
        // expected strings in the tests rely on this form.
        snprintf(text, sizeof text, "%s@%g,%g,%g", inst->cue.getName(), inst->position.x, inst->position.y,
                 inst->position.z);
        out.push_back(text);
    }
    return out;
}

// One contact group of the box's geom and the partner's (null: the level)
// with one contact at the point, handed to the box as the physics step does.
void touch(CBoxActor* box, phGeom* partner, const CVector& point, const CVector& normal)
{
    // The contact must follow the group directly in memory, as contactGroupJoints finds the
    // contacts from the group's address. That is why both sit in one struct.
    struct {
        phJointContactGroup group;
        phJointContact contact;
    } block;
    // Zeroed first, so that the fields not filled in below hold no leftovers from the stack.
    memset(&block, 0, sizeof block);
    block.group.geom1 = box->getGeoms()->getSingleGeom();
    block.group.geom2 = partner;
    block.group.jointCount = 1;
    ContactGeom& c = contactGroupJoints(&block.group)[0].contact.geom;
    c.position[0] = point.x;
    c.position[1] = point.y;
    c.position[2] = point.z;
    c.normal[0] = normal.x;
    c.normal[1] = normal.y;
    c.normal[2] = normal.z;
    CBoxActor::notifyContactFunc(box, &block.group);
}

TEST_F(BoxActorTest, ContactsFasterThanFiveFeetASecondKnockOrScrape)
{
    CSoundRig rig(disc);
    ASSERT_NO_FATAL_FAILURE(startBoxCues(rig));
    const CVector up(0, 1, 0), along(1, 0, 0), point(2.5f, 5.5f, 0);
    // The first two rows fix the limit: 6 ft/s sounds and exactly 5 does not, so the speed has to
    // exceed it. Sliding over the level with only a scrape cue set stays silent, while sliding
    // against another box does scrape.
    struct SCase {
        const char* what;
        bool impactCue;
        CVector velocity;          // the box's
        bool partnerBox;           // else the level
        CVector partnerVelocity, partnerSpin, normal;
        const char* heard;         // "" for nothing
    } const cases[] = {
        { "falls onto the floor at 6", true, CVector(0, -6, 0), false, {}, {}, up, "knock" },
        { "falls onto the floor at exactly 5", true, CVector(0, -5, 0), false, {}, {}, up, "" },
        { "head-on at equal speeds", true, CVector(3, 0, 0), true, CVector(-3, 0, 0), {}, along, "" },
        { "the same way at 3 each", true, CVector(3, 0, 0), true, CVector(3, 0, 0), {}, along, "knock" },
        { "sliding on the static floor", true, CVector(8, 0, 0), false, {}, {}, up, "knock" },
        { "sliding on the floor, scrape cue only", false, CVector(8, 0, 0), false, {}, {}, up, "" },
        { "a box sliding past underneath", true, {}, true, CVector(6, 0, 0), {}, up, "scrape" },
        { "a spinning box sliding past", true, {}, true, CVector(6, 0, 0), CVector(0, 0, 6), up, "knock" },
    };
    for (const SCase& c : cases) {
        gSound->stop();
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName("test_block.smb");
        if (c.impactCue)
            box->impactSound = "knock";
        box->scrapeSound = "scrape";
        setUpActor(box, "Knocked", CVector(0, 5, 0));
        CBoxActor* other = makeBox("Partner", CVector(5, 5, 0));
        // The timer since the last sound has to reach a quarter second before a contact may sound.
        // Half a second puts it past that, and 0.5 has an exact float value, which lets the silent
        // cases compare it for equality.
        box->process(0.5f);   // a while since it last sounded
        // Both bodies are woken and given their motion directly. No physics step runs in this
        // test, so the velocities stay just as set and the contact handed over by touch is the
        // only one.
        BodyEnable(box->getPhysBody(nullptr));
        BodySetLinearVel(box->getPhysBody(nullptr), c.velocity.x, c.velocity.y, c.velocity.z);
        phBody* ob = other->getPhysBody(nullptr);
        BodyEnable(ob);
        BodySetLinearVel(ob, c.partnerVelocity.x, c.partnerVelocity.y, c.partnerVelocity.z);
        BodySetAngularVel(ob, c.partnerSpin.x, c.partnerSpin.y, c.partnerSpin.z);
        touch(box, c.partnerBox ? other->getGeoms()->getSingleGeom() : nullptr, point, c.normal);
        const std::vector<std::string> heard = playing();
        if (c.heard[0]) {
            ASSERT_EQ(1u, heard.size()) << c.what;
            EXPECT_EQ(std::string(c.heard) + "@2.5,5.5,0", heard[0]) << c.what << ": at the contact point";
            EXPECT_EQ(0.0f, box->getNonImpactTimer()) << c.what;
            // The same contact again at once: the sound has put the timer back to 0, so it adds no
            // instance, but it still counts as a contact.
            touch(box, c.partnerBox ? other->getGeoms()->getSingleGeom() : nullptr, point, c.normal);
            EXPECT_EQ(1u, playing().size()) << c.what << ": once a quarter second";
            EXPECT_EQ(2, box->getContactCount()) << c.what << ": every group counted";
            // Exactly a quarter second more is enough, so the limit itself counts as reached. The
            // call also sets the contact count back to 0, which is why both branches end with a
            // count of 1.
            box->process(0.25f);
            touch(box, c.partnerBox ? other->getGeoms()->getSingleGeom() : nullptr, point, c.normal);
            EXPECT_EQ(2u, playing().size()) << c.what << ": again after a quarter second";
        } else {
            EXPECT_TRUE(heard.empty()) << c.what << ": " << (heard.empty() ? "" : heard[0]);
            EXPECT_EQ(0.5f, box->getNonImpactTimer()) << c.what << ": the timer runs on";
        }
        EXPECT_EQ(1, box->getContactCount()) << c.what;
        delete other;
        delete box;
    }
}

TEST_F(BoxActorTest, RoundBoxesRollingWhileTouchingTumble)
{
    CSoundRig rig(disc);
    ASSERT_NO_FATAL_FAILURE(startBoxCues(rig));
    // The limit on the spin lies between 0.5, which stays silent, and 0.6. A block does not tumble
    // however fast it turns. A cylinder counts the spin about its own y, in either direction, and
    // a capsule that about its own z; the rows with heading 90 show that the axis turns with the
    // box, since the capsule then rolls about the world's x.
    struct SCase {
        const char* what;
        int geomType;
        float heading;     // degrees
        CVector spin;      // world
        bool touching;
        bool tumbles;
    } const cases[] = {
        { "a sphere rolling about its y", 2, 0, CVector(0, 0.6f, 0), true, true },
        { "a sphere spun +x and -y", 2, 0, CVector(0.6f, -0.6f, 0), true, false },
        { "a sphere rolling in the air", 2, 0, CVector(0, 0.6f, 0), false, false },
        { "a sphere turning slowly", 2, 0, CVector(0, 0.5f, 0), true, false },
        { "a block", 1, 0, CVector(0, 5, 0), true, false },
        { "a cylinder about its y", 4, 0, CVector(0, -0.6f, 0), true, true },
        { "a cylinder about its x", 4, 0, CVector(3, 0, 0), true, false },
        { "a capsule turned to lie along x, about x", 3, 90, CVector(0.6f, 0, 0), true, true },
        { "a capsule turned to lie along x, about z", 3, 90, CVector(0, 0, 0.6f), true, false },
    };
    const float dt = 1.0f / 30.0f;
    for (const SCase& c : cases) {
        gSound->stop();
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName(c.geomType == 3 ? "test_rod.smb" : "test_block.smb");
        box->geomType = c.geomType;
        box->tumbleSound = "roll";
        setUpActor(box, "Roller", CVector(1, 2, 3), c.heading);
        // The body is woken and spun by hand and the physics is not stepped, so the spin stays
        // constant and the box stays at (1, 2, 3), the place expected of the sound.
        phBody* body = box->getPhysBody(nullptr);
        BodyEnable(body);
        BodySetAngularVel(body, c.spin.x, c.spin.y, c.spin.z);
        // The roll starts once the box has rolled in contact for a quarter second. Seven frames of
        // 1/30 s make 0.233 and eight make 0.267, so the eighth frame is the first with sound. The
        // contact has to be reported anew in each frame, because process clears the count; a null
        // group counts as a contact without any impact to judge.
        for (int frame = 1; frame <= 8; frame++) {
            if (c.touching)
                CBoxActor::notifyContactFunc(box, nullptr);
            box->process(dt);
            EXPECT_EQ(frame == 8 && c.tumbles, box->getTumbleInstance().isActive()) << c.what << " frame " << frame;
        }
        if (c.tumbles) {
            EXPECT_EQ(std::vector<std::string>{ "roll@1,2,3" }, playing()) << c.what << ": at the box";
            // The timer is held at its limit of 0.25 rather than the 0.267 that has passed.
            // Running down from there, 0.25 - 7/30 = 0.017 is still above 0 and the eighth frame
            // goes below it, so the roll stops exactly there.
            EXPECT_EQ(0.25f, box->getTumbleTimer()) << c.what;
            // Lifted off: the timer runs back down, then the roll stops.
            for (int frame = 1; frame <= 8; frame++) {
                box->process(dt);
                // The engine gets its own frame, so that the stop asked for by the box has taken
                // effect when the instance is looked at.
                rig.frame();
                EXPECT_EQ(frame < 8, box->getTumbleInstance().isActive()) << c.what << " frame " << frame;
            }
        } else {
            EXPECT_TRUE(playing().empty()) << c.what;
        }
        delete box;
    }
}

// A flat pool whose surface stands at the height; no frames of waves.
class FloatingBoxTest : public BoxActorTest {
protected:
    // On top of the base level this loads a water of 8 by 8 samples, all zero, so the surface is
    // flat and stands exactly at the height that flood sets.
    void SetUp() override
    {
        BoxActorTest::SetUp();
        SWaterSource water;
        water.gridSize = 8;
        water.samples.assign(64, 0);
        std::vector<u8> bytes;
        writeWaterFile(bytes, water);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        ASSERT_TRUE(gWater->loadBinary(in, error)) << (const char*)error;
        flood(3.0f);
    }
    void TearDown() override
    {
        // The portal set and the water are globals that outlive the test. They are put back before
        // the base tears down the level, or later tests would find their boxes flooded.
        gPortalSet->waterPresent = 0;
        gWater->setHeight(0.0f, 0.0f);
        BoxActorTest::TearDown();
    }
    static void flood(float height)
    {
        gPortalSet->waterPresent = 1;
        gWater->setHeight(height, 0.0f);
    }
    // Makes a block that floats, with buoySide choosing whether it rights itself. The roll is
    // applied after set-up through setPosEulerAngles, since set-up is only given a place; the
    // angle is converted from degrees, so 20 becomes 0.349 rad.
    CBoxActor* makeFloater(const char* name, const CVector& at, int side, float rollDegrees = 0.0f)
    {
        CBoxActor* box = new CBoxActor;
        box->modelInstance.setModelName("test_block.smb");
        box->buoyEnabled = 1;
        box->buoySide = side;
        setUpActor(box, name, at);
        const CEulerAngles roll(0.0f, 0.0f, rollDegrees * 0.017453292f);
        box->setPosEulerAngles(&at, &roll);
        return box;
    }
};

TEST_F(FloatingBoxTest, TheWaterLiftsBySpringAndDragsTheMotion)
{
    // A one-foot block of 32 lb: mass m 0.032, its centre of gravity (and
    // waterline point) half a foot above its origin; the surface at 3.
    const float m = 0.032f;
    // The forces follow a spring of 64 * m * depth: half a foot gives 32, and the depth is held at
    // 1.5, which gives 96. Sinking at 1 ft/s adds 8, for 40. In the drifting row the speed is 5,
    // so the drag is -0.01 * 5 * 3 = -0.15 along x and -0.2 along z.
    struct SCase {
        const char* what;
        bool water;
        int enabled;
        float depth;       // of the waterline point
        CVector velocity;
        CVector force;     // per unit of mass
    } const cases[] = {
        { "at rest half a foot in", true, 1, 0.5f, {}, CVector(0, 32, 0) },
        { "no water in the level", false, 1, 0.5f, {}, CVector(0, 0, 0) },
        { "floating switched off", true, 0, 0.5f, {}, CVector(0, 0, 0) },
        { "above the surface", true, 1, -0.2f, CVector(0, -3, 0), CVector(0, 0, 0) },
        { "three feet under: as one and a half", true, 1, 3.0f, {}, CVector(0, 96, 0) },
        { "rising fast: the spring alone", true, 1, 0.5f, CVector(0, 10, 0), CVector(0, 32, 0) },
        { "sinking: damped", true, 1, 0.5f, CVector(0, -1, 0), CVector(0, 40, -0.0f) },
        // Across: −0.01·|v|·v; up: the spring and its damping.
        { "drifting", true, 1, 0.5f, CVector(3, 0, 4), CVector(-0.15f, 32, -0.2f) },
    };
    for (const SCase& c : cases) {
        gPortalSet->waterPresent = c.water ? 1 : 0;
        // Places the origin so that the waterline point, half a foot above it, lies at the wanted
        // depth: 0.5 puts the origin at 2.0, and -0.2 puts it at 2.7 with the point 0.2 ft clear
        // of the water.
        CBoxActor* box = makeFloater("Floater", CVector(0, 3.0f - 0.5f - c.depth, 0), 0);
        // Written after makeFloater, which switches floating on for the set-up of every case.
        box->buoyEnabled = c.enabled;
        phBody* body = box->getPhysBody(nullptr);
        BodyEnable(body);
        BodySetLinearVel(body, c.velocity.x, c.velocity.y, c.velocity.z);
        CVector force, torque;
        // Called directly and without a step, so the result holds the water's part alone; the
        // driver's gravity is not in it.
        box->calculateBuoyantFM(force, torque);
        EXPECT_NEAR(c.force.x * m, force.x, 1e-5f) << c.what;
        EXPECT_NEAR(c.force.y * m, force.y, 1e-4f) << c.what;
        EXPECT_NEAR(c.force.z * m, force.z, 1e-5f) << c.what;
        EXPECT_EQ(CVector(0, 0, 0), torque) << c.what << ": not turning, nothing to drag";
        delete box;
    }
}

TEST_F(FloatingBoxTest, FloatingUprightTurnsATiltedOrCapsizedBoxBack)
{
    // With side 1 a roll of 20 degrees is answered by a negative torque, one of -20 by a positive
    // torque and an upright box by none. With sides 0 and 2 the same tilt brings no torque at all.
    struct SCase {
        int side;
        float roll;        // degrees about z
        int torqueSign;    // of the torque about z
    } const cases[] = {
        { 2, 20, 0 }, { 0, 20, 0 }, { 1, 20, -1 }, { 1, -20, 1 }, { 1, 0, 0 },
    };
    for (const SCase& c : cases) {
        CBoxActor* box = makeFloater("Tilted", CVector(0, 2.0f, 0), c.side, c.roll);
        CVector force, torque;
        box->calculateBuoyantFM(force, torque);
        // Values under a millionth count as zero, so that rounding in the upright case is not
        // taken for a direction.
        const int sign = fabsf(torque.z) < 1e-6f ? 0 : torque.z > 0 ? 1 : -1;
        EXPECT_EQ(c.torqueSign, sign) << "side " << c.side << " roll " << c.roll << ": " << torque.z;
        delete box;
    }
    // Capsized and let go, an upright floater rights itself and settles
    // with its waterline point half a foot under.
    CBoxActor* box = makeFloater("Capsized", CVector(0, 2.5f, 0), 1, 170.0f);
    box->startProcessing();
    box->scriptActivate(true);
    run({ box }, 12.0f);
    // The box's own up axis seen in the world. A height of 0.95 allows a lean of about 18 degrees.
    EXPECT_GT(box->getDirMat().xformB2I(CVector(0, 1, 0)).y, 0.95f) << "upright again";
    const float waterline = box->getPhysicalCenter().y;
    EXPECT_NEAR(2.5f, waterline, 0.02f) << "64·m·0.5 holds 32·m up";
    delete box;
}

TEST_F(FloatingBoxTest, AFloatingBlockSettlesHalfAFootUnder)
{
    // The waterline point starts at 4.5, which is 1.5 ft above the surface, so the block first
    // falls in and then bobs until the drag has calmed it. Ten seconds leave time for that.
    CBoxActor* box = makeFloater("Floater", CVector(0, 4, 0), 0);
    box->startProcessing();
    box->scriptActivate(true);
    run({ box }, 10.0f);
    EXPECT_NEAR(2.5f, box->getPhysicalCenter().y, 0.02f);
    EXPECT_NEAR(0.0f, box->getPos().x, 1e-3f) << "nothing pushes it aside";
    delete box;
}

TEST_F(BoxActorTest, ImpulsesReachTheBodyInItsNextStepOnce)
{
    // Without gravity the velocity at the end comes from the impulse alone.
    gPhysics->setGravity(CVector(0, 0, 0));
    CBoxActor* box = makeBox("Pushed", CVector(0, 10, 0));
    phBody* body = box->getPhysBody(nullptr);
    const float dt = 1.0f / 60.0f;
    // The body's centre of gravity sits at (0, 10.5, 0).
    box->receiveImpulseForce(CVector(0.06f, 0, 0), nullptr);
    // The point lies 1 ft along x from the centre of gravity, so the push of 0.03 along z turns
    // the body by (1, 0, 0) x (0, 0, 0.03) = (0, -0.03, 0). The first impulse names no point and
    // so adds no turning.
    const CVector rim(1, 10.5f, 0);
    box->receiveImpulseForce(CVector(0, 0, 0.03f), &rim);
    EXPECT_TRUE(BodyIsEnabled(body)) << "an impulse wakes the box";
    // An impulse is handed over as a force spread over one step. With a step of 1/60 s the two sum
    // up to a force of (3.6, 0, 1.8) and a torque of -1.8 about y. A step of length 0 must not use
    // them up, since nothing could be divided by it.
    struct SCall {
        float dt;
        CVector force, torque;
    } const calls[] = {
        { 0.0f, {}, {} },   // time stands still: the impulses wait
        { dt, CVector(0.06f / dt, 0, 0.03f / dt), CVector(0, -0.03f / dt, 0) },
        { dt, {}, {} },     // delivered once
    };
    for (const SCall& c : calls) {
        // Filled with 9 so that the rows expecting zero show that the callback writes its results
        // even when there is nothing to deliver.
        float f[4] = { 9, 9, 9, 9 }, t[4] = { 9, 9, 9, 9 };
        CBoxActor::fetchFM(box, f, t, c.dt);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR((&c.force.x)[k], f[k], 1e-3f) << "dt " << c.dt << " force " << k;
            EXPECT_NEAR((&c.torque.x)[k], t[k], 1e-3f) << "dt " << c.dt << " torque " << k;
        }
    }
    float f[4] = { 9, 9, 9, 9 };
    CBoxActor::fetchFM(nullptr, f, f, dt);
    CBoxActor::fetchFM(box, nullptr, nullptr, 0.0f);
    EXPECT_EQ(9.0f, f[0]) << "the driver's after-frame call changes nothing";

    // Through the step: the impulse J becomes the velocity J/m.
    box->receiveImpulseForce(CVector(0.096f, 0, 0), nullptr);
    gPhysics->process(1.0f / 30.0f, 2);
    EXPECT_NEAR(3.0f, BodyGetLinearVel(body)[0], 0.01f);

    // Held still, a box takes nothing.
    box->immobilize();
    // The impulse is dropped and not stored for later; otherwise the box would jump as soon as it
    // was mobilised.
    box->receiveImpulseForce(CVector(1, 0, 0), nullptr);
    EXPECT_EQ(CVector(0, 0, 0), box->getLinearImpulse());
    EXPECT_FALSE(BodyIsEnabled(body));
    delete box;
}

TEST_F(BoxActorTest, JointsFromDescriptionsTakeTheirStopsAndSlots)
{
    CBoxActor* box = makeBox("Held", CVector(0, 5, 0));
    // The description gives stops of -45 and 45 each time. The hinge takes them as degrees and
    // hands the core 0.785 rad, while the slider and the universal joint pass them on as they are.
    // The ball joint has no stops, so its row holds zeros.
    struct SCase {
        EPhysicsJointType type;
        int coreType;
        float lo, hi;      // the stops the core gets
    } const cases[] = {
        { ePhysicsJointHinge, kJointTypeHinge, -0.7853982f, 0.7853982f },
        { ePhysicsJointSlider, kJointTypeSlider, -45.0f, 45.0f },
        { ePhysicsJointUniversal, kJointTypeUniversal, -45.0f, 45.0f },
        { ePhysicsJointBall, kJointTypeBall, 0, 0 },
    };
    for (const SCase& c : cases) {
        SJointData data;
        data.setDefaults();
        data.type = c.type;
        data.axis = CVector(0, 0, 1);
        data.loStop = -45.0f;
        data.hiStop = 45.0f;
        data.wPos = CVector(0, 7, 0);
        phJoint* j = box->addJoint(&data);
        ASSERT_TRUE(j);
        EXPECT_EQ(c.coreType, JointGetType(j));
        EXPECT_EQ(box->getPhysBody(nullptr), JointGetBody(j, 0));
        // Cast to the base class because the joint keeps its owner as an actor, and the two
        // pointers must have the same type to be compared.
        EXPECT_EQ(static_cast<CActor*>(box), JointGetActor(j));
        // The starting values are those the ball joint's row expects, as no parameters are read
        // for it. The other types overwrite all four, so for them the checks below compare what
        // the core was given.
        float lo = 0, hi = 0, erp = 0.8f, cfm = 0.2f;
        if (c.type == ePhysicsJointHinge) {
            lo = JointGetHingeParam(j, kJointParamLoStop), hi = JointGetHingeParam(j, kJointParamHiStop);
            erp = JointGetHingeParam(j, kJointParamStopERP), cfm = JointGetHingeParam(j, kJointParamStopCFM);
        } else if (c.type == ePhysicsJointSlider) {
            lo = JointGetSliderParam(j, kJointParamLoStop), hi = JointGetSliderParam(j, kJointParamHiStop);
            erp = JointGetSliderParam(j, kJointParamStopERP), cfm = JointGetSliderParam(j, kJointParamStopCFM);
        } else if (c.type == ePhysicsJointUniversal) {
            lo = JointGetUniversalParam(j, kJointParamLoStop), hi = JointGetUniversalParam(j, kJointParamHiStop);
            erp = JointGetUniversalParam(j, kJointParamStopERP), cfm = JointGetUniversalParam(j, kJointParamStopCFM);
        }
        EXPECT_NEAR(c.lo, lo, 1e-5f) << c.type;
        EXPECT_NEAR(c.hi, hi, 1e-5f) << c.type;
        EXPECT_NEAR(0.8f, erp, 1e-6f) << c.type;
        EXPECT_NEAR(0.2f, cfm, 1e-6f) << c.type;
        // Slot 1 is the first that addJoint hands out. Freeing it at the end of each row keeps the
        // next row from running out of slots.
        box->removeJoint(j);
        EXPECT_FALSE(box->getJoint(1)) << "its slot is free again";
    }
    // Three script slots; the anchor's is never handed out or searched.
    box->anchorType = 1;
    box->anchorJointData.type = ePhysicsJointBall;
    phJoint* anchor = box->createAnchorJoint();
    ASSERT_TRUE(anchor);
    SJointData ball;
    ball.setDefaults();
    ball.type = ePhysicsJointBall;
    phJoint* added[4];
    for (phJoint*& j : added)
        j = box->addJoint(&ball);
    EXPECT_TRUE(added[0] && added[1] && added[2]);
    EXPECT_EQ(nullptr, added[3]) << "a fourth has no slot";
    EXPECT_EQ(nullptr, box->addJoint(nullptr));
    // Asking to remove the anchor's joint this way does nothing, because the search starts at slot
    // 1; removeAnchor is the way to take it off.
    box->removeJoint(anchor);
    EXPECT_EQ(anchor, box->getJoint(0));
    // Removing the middle joint empties its slot without moving the others, so a script's number
    // for a joint stays good while other joints come and go.
    box->removeJoint(added[1]);
    EXPECT_EQ(added[0], box->getJoint(1));
    EXPECT_EQ(nullptr, box->getJoint(2));
    EXPECT_EQ(added[2], box->getJoint(3));
    delete box;
}

TEST_F(BoxActorTest, TheAnchorSwitchesOffAndOnAndComesAwayForGood)
{
    CBoxActor* post = makeBox("Post", CVector(3, 5, 0));
    CBoxActor* box = new CBoxActor;
    box->modelInstance.setModelName("test_block.smb");
    box->anchorType = 1;
    box->anchorJointData.type = ePhysicsJointBall;
    // The anchor's fields are filled in before set-up, and the joint is there once the box has
    // been started. The box is the joint's first body and the post its second.
    box->hAnchorActor = HActor(post);
    setUpActor(box, "Anchored", CVector(0, 5, 0));
    box->startProcessing();
    phJoint* anchor = box->getJoint(0);
    ASSERT_TRUE(anchor);
    phBody* a = box->getPhysBody(nullptr);
    phBody* b = post->getPhysBody(nullptr);
    EXPECT_EQ(a, JointGetBody(anchor, 0));
    EXPECT_EQ(b, JointGetBody(anchor, 1));
    // Attaching an attached joint and detaching a detached one are tried too: both report success
    // and change nothing. Detaching takes the bodies off the joint but keeps the joint in slot 0,
    // so it can be attached to the same two bodies again.
    struct SStep {
        bool enable;
        bool attached;
    } const steps[] = { { true, true }, { false, false }, { false, false }, { true, true } };
    for (const SStep& s : steps) {
        EXPECT_TRUE(box->enableAnchor(s.enable));
        EXPECT_EQ(s.attached ? a : nullptr, JointGetBody(anchor, 0)) << s.enable;
        EXPECT_EQ(s.attached ? b : nullptr, JointGetBody(anchor, 1)) << s.enable;
        if (!s.attached) {
            EXPECT_TRUE(BodyIsEnabled(a)) << "both fall free";
            EXPECT_TRUE(BodyIsEnabled(b));
        }
    }
    EXPECT_EQ(anchor, box->getJoint(0)) << "the same joint all along";

    // With its type 0 the anchor stays; otherwise it goes for good.
    box->anchorType = 0;
    box->removeAnchor();
    EXPECT_EQ(anchor, box->getJoint(0));
    box->anchorType = 1;
    // Put to sleep first, so that the check for an enabled body shows that the removal itself woke
    // it.
    BodyDisable(a);
    box->removeAnchor();
    EXPECT_EQ(nullptr, box->getJoint(0));
    EXPECT_EQ(0, box->anchorType);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_FALSE(box->enableAnchor(true)) << "no anchor joint";
    delete box;
    delete post;
}

TEST_F(BoxActorTest, AnAnchorActorWithoutABodyHoldsTheBoxToTheWorld)
{
    // A character serves as an anchor actor that offers no physics body, so the joint's second
    // body has to stay empty.
    CStandInCharacter* stake = new CStandInCharacter;
    setUpActor(stake, "Stake", CVector(0, 9, 0));
    CBoxActor* box = new CBoxActor;
    box->modelInstance.setModelName("test_block.smb");
    box->anchorType = 2;
    box->anchorJointData.type = ePhysicsJointBasic;
    // The anchor point is given relative to the box. With the box at (0, 5, 0) it lies at (3, 5.5,
    // 4) in the world; the centre of gravity is at (0, 5.5, 0), so the line between them is level,
    // 5 ft long and points along (0.6, 0, 0.8).
    box->bAnchorPos = CVector(3, 0.5f, 4);   // 5 ft across from the centre of gravity
    box->hAnchorActor = HActor(stake);
    setUpActor(box, "Tethered", CVector(0, 5, 0));
    phJoint* j = box->createAnchorJoint();
    ASSERT_TRUE(j);
    EXPECT_EQ(kJointTypeUniversal, JointGetType(j));
    EXPECT_EQ(box->getPhysBody(nullptr), JointGetBody(j, 0));
    EXPECT_EQ(nullptr, JointGetBody(j, 1)) << "the world";
    // Both axes lie across the line from the centre of gravity to the
    // anchor point, (0.6, 0, 0.8).
    const phJointUniversal* u = reinterpret_cast<const phJointUniversal*>(j);
    const CVector d(0.6f, 0, 0.8f);
    const CVector axis1(u->axis1[0], u->axis1[1], u->axis1[2]);
    const CVector axis2(u->axis2[0], u->axis2[1], u->axis2[2]);
    // The product of two vectors is their dot product, so 0 means a right angle. The lengths are
    // checked as well, because an axis of zero length would pass this test too.
    EXPECT_NEAR(0.0f, axis1 * d, 1e-5f);
    EXPECT_NEAR(0.0f, axis2 * d, 1e-5f);
    EXPECT_NEAR(1.0f, axis1.length(), 1e-5f);
    EXPECT_NEAR(1.0f, axis2.length(), 1e-5f);
    float anchor[4];
    JointGetUniversalAnchor(j, anchor);
    EXPECT_NEAR(3.0f, anchor[0], 1e-4f);
    EXPECT_NEAR(5.5f, anchor[1], 1e-4f);
    EXPECT_NEAR(4.0f, anchor[2], 1e-4f);
    delete box;
    delete stake;
}

using BoxActorDeathTest = BoxActorTest;

TEST_F(BoxActorDeathTest, JointTypesABoxCannotMakeStopTheProgram)
{
    // The alias above gives the suite a name ending in DeathTest, which makes gtest run it ahead
    // of the ordinary suites. The death itself happens in a child process, so the box can still be
    // used and deleted here.
    CBoxActor* box = makeBox("Odd", CVector(0, 5, 0));
    for (EPhysicsJointType type : { ePhysicsJointFixed, ePhysicsJointHinge2 }) {
        SJointData data;
        data.setDefaults();
        data.type = type;
        EXPECT_DEATH(box->addJoint(&data), "CBoxActor 'Odd' Invalid Joint Type");
    }
    // An anchor actor gone since set-up leaves the box unanchored.
    box->anchorType = 2;
    EXPECT_EQ(nullptr, box->createAnchorJoint());
    EXPECT_EQ(nullptr, box->getJoint(0));
    delete box;
}

// Level values no box can mean are refused at set-up, naming the box, so
// that the level shows its error screen instead of the game ending or the
// body falling out of the world later.
TEST_F(BoxActorTest, LevelValuesNoBoxCanMeanAreRefusedAtSetUp)
{
    CBoxActor* post = makeBox("Post", CVector(3, 5, 0));
    // The limits themselves are allowed: weights 0 and 1e6 and geom 0 all pass. A joint type is
    // judged only when the box is anchored, so 5 passes with anchor type 0. Anchor type 2 needs an
    // actor, while type 1 without one holds the box to the world.
    struct SCase {
        const char* what;
        float weight;
        int geomType, anchorType, jointType;
        int partner;   // 0 none, 1 the post, 2 the box itself
        const char* error;   // null: set up
    } const cases[] = {
        { "weight -20", -20.0f, 1, 0, 0, 0, "CBoxActor::setup (Bad) - Weight -20 lbs is outside 0 to 1e+06" },
        { "weight -1e30", -1e30f, 1, 0, 0, 0, "CBoxActor::setup (Bad) - Weight -1e+30 lbs is outside 0 to 1e+06" },
        { "weight 2e6", 2e6f, 1, 0, 0, 0, "CBoxActor::setup (Bad) - Weight 2e+06 lbs is outside 0 to 1e+06" },
        { "weight 1e6", 1e6f, 1, 0, 0, 0, nullptr },
        { "weight 0", 0.0f, 1, 0, 0, 0, nullptr },
        { "no geom", 32.0f, 0, 0, 0, 0, nullptr },
        { "geom 7", 32.0f, 7, 0, 0, 0,
          "CBoxActor::setup (Bad) - Collision primitive 7 is not one a box may have (0 to 6)" },
        { "geom 99", 32.0f, 99, 0, 0, 0,
          "CBoxActor::setup (Bad) - Collision primitive 99 is not one a box may have (0 to 6)" },
        { "geom -1", 32.0f, -1, 0, 0, 0,
          "CBoxActor::setup (Bad) - Collision primitive -1 is not one a box may have (0 to 6)" },
        { "joint 5", 32.0f, 1, 1, 5, 1, "CBoxActor 'Bad' Invalid Joint Type 5" },
        { "joint -1", 32.0f, 1, 2, -1, 1, "CBoxActor 'Bad' Invalid Joint Type -1" },
        { "joint 5 unanchored", 32.0f, 1, 0, 5, 1, nullptr },
        { "no anchor actor", 32.0f, 1, 2, 2, 0, "CBoxActor::createAnchorJoint 'Bad' - no anchorActor specified" },
        { "world anchor", 32.0f, 1, 1, 2, 0, nullptr },
        { "anchored to itself", 32.0f, 1, 2, 2, 2, "CBoxActor 'Bad' is anchored to itself" },
        { "anchored to the post", 32.0f, 1, 2, 2, 1, nullptr },
    };
    for (const SCase& c : cases) {
        CBoxActor* box = new CBoxActor;
        box->setName("Bad");
        box->modelInstance.setModelName("test_block.smb");
        box->weightLBS = c.weight;
        box->geomType = c.geomType;
        box->anchorType = c.anchorType;
        box->anchorJointData.type = (EPhysicsJointType)c.jointType;
        // A handle to the box itself is the one partner that has to be refused; an empty handle
        // stands for no partner.
        box->hAnchorActor = c.partner == 1 ? HActor(post) : c.partner == 2 ? HActor(box) : HActor();
        game->addActorToList(box);
        DynamicString error;
        CStrList warnings;
        // Success is expected exactly where the row has no message. The text is compared whole,
        // and it must stay empty when the set-up succeeds.
        EXPECT_EQ(c.error == nullptr, box->setup(error, warnings)) << c.what;
        EXPECT_STREQ(c.error ? c.error : "", (const char*)error) << c.what;
        delete box;
    }
    delete post;
}

// Starting a box starts its anchor partner once: a pair anchored to each
// other both start, and the start returns.
TEST_F(BoxActorTest, APairAnchoredToEachOtherStartsOnce)
{
    CBoxActor* top = makeBox("Top", CVector(0, 6, 0));
    CBoxActor* bottom = makeBox("Bottom", CVector(0, 4, 0));
    for (CBoxActor* b : { top, bottom }) {
        b->anchorType = 2;
        b->anchorJointData.type = ePhysicsJointBall;
    }
    // The partners are linked after both boxes exist, as each needs a handle to the other. This
    // fills the joint description's actor directly, because set-up is already over.
    top->anchorJointData.actor = HActor(bottom);
    bottom->anchorJointData.actor = HActor(top);
    // Only the top box is started, and it starts the bottom one, which points back at the top. The
    // start has to notice a box that is already running, or the two would call each other without
    // end.
    top->startProcessing();
    for (CBoxActor* b : { top, bottom }) {
        EXPECT_TRUE(b->flags & kActorFlag_Processing) << b->getName();
        ASSERT_NE(nullptr, b->getJoint(0)) << b->getName();
    }
    // There are two joints between the pair, one owned by each box, and the owner is the first
    // body in its own joint.
    EXPECT_EQ(top->getPhysBody(nullptr), JointGetBody(top->getJoint(0), 0));
    EXPECT_EQ(bottom->getPhysBody(nullptr), JointGetBody(top->getJoint(0), 1));
    EXPECT_EQ(top->getPhysBody(nullptr), JointGetBody(bottom->getJoint(0), 1));
    delete top;
    delete bottom;
}

TEST_F(BoxActorTest, ABoxHungUnderAHingeSwingsAsACompoundPendulum)
{
    // The block's centre of gravity 4 ft under the hinge, pulled 10° aside:
    // T = 2π √((d² + 1/6) / (g d)) = 2.233 s for d = 4.
    CBoxActor* box = makeBox("Bob", CVector(0, 5, 0));
    // The stops of 90 degrees lie far outside the swing of 10, so they do not disturb it. The term
    // 1/6 in the formula is the turning inertia of a one-foot cube for each unit of mass, (1 + 1)
    // / 12.
    SJointData hinge;
    hinge.setDefaults();
    hinge.type = ePhysicsJointHinge;
    hinge.axis = CVector(0, 0, 1);
    hinge.loStop = -90.0f;
    hinge.hiStop = 90.0f;
    hinge.wPos = CVector(0, 9.5f, 0);
    const float a = 10.0f * 0.017453292f;
    // The point 4 ft from the hinge at 10 degrees is (0.695, 5.561). Half a foot is taken off its
    // height because the pose is given for the actor's origin, which makes it 5.061.
    const CVector start(4.0f * sinf(a), 9.5f - 4.0f * cosf(a) - 0.5f, 0.0f);
    const CEulerAngles tilt(0.0f, 0.0f, a);
    // The pose comes before the joint, because a joint takes the bodies' positions at the time it
    // is made as the ones it has to keep.
    box->setPosEulerAngles(&start, &tilt);
    hinge.wPos = CVector(0, 9.5f, 0);
    ASSERT_TRUE(box->addJoint(&hinge));
    box->scriptActivate(true);
    // Times the centre of gravity crosses x = 0 going right.
    std::vector<float> crossings;
    float lastX = box->getPhysicalCenter().x;
    const float dt = 1.0f / 30.0f;
    // The bob is let go on the right, so its first crossing to the right comes after three
    // quarters of a period, at about 1.67 s. Ten seconds hold four such crossings, one more than
    // is asked for.
    for (int frame = 1; frame <= 300; frame++) {
        gPhysics->process(dt, 2);
        // Keeps the body from being put to sleep at the ends of its swing, where it hardly moves.
        BodySetAutoDisableTimerToMax(box->getPhysBody(nullptr));
        const float x = box->getPhysicalCenter().x;
        // The moment of crossing is found between the two frames by a straight line. With -0.01
        // before and 0.03 after, x / (x - lastX) is 0.75, so the crossing lies three quarters of a
        // frame before this one. Whole frames would be too coarse for the tolerance of 3 percent.
        if (lastX < 0.0f && x >= 0.0f)
            crossings.push_back(dt * ((float)frame - x / (x - lastX)));
        lastX = x;
    }
    ASSERT_GE(crossings.size(), 3u);
    // The average over the periods between the first and last crossing, which is one fewer than
    // there are crossings.
    const float period = (crossings.back() - crossings.front()) / (float)(crossings.size() - 1);
    EXPECT_NEAR(2.233f, period, 0.03f * 2.233f);
    delete box;
}

TEST_F(BoxActorTest, TheSaveStateCarriesTheBodysMotionAndTimers)
{
    CBoxActor* box = makeBox("Saved", CVector(1, 4, 2));
    EXPECT_EQ(224, box->getSaveStateSize());
    phBody* body = box->getPhysBody(nullptr);
    // With no contact reported, one timer runs up to 0.75 and the other down to -0.75. Both are
    // exact floats, so they can be compared for equality after loading.
    box->process(0.75f);   // the timers: 0.75 since an impact, −0.75 of rolling
    BodyEnable(body);
    BodySetLinearVel(body, 1, 2, 3);
    BodySetAngularVel(body, 0.5f, -0.25f, 0.125f);
    // The body away from the actor's pose, as between a step and its
    // moved callback: the record keeps both.
    BodySetPosition(body, 1, 9, 2);
    COutStreamMemory moving;
    box->saveState(moving);
    ASSERT_EQ(224, moving.getSize());
    const std::string movingBytes((const char*)moving.getBuffer(), (size_t)moving.getSize());
    // The same box is saved a second time asleep. The record has the same place, but a box loaded
    // from it must come back asleep and without any motion.
    BodyDisable(body);
    COutStreamMemory resting;
    box->saveState(resting);
    const std::string restingBytes((const char*)resting.getBuffer(), (size_t)resting.getSize());

    struct SCase {
        const std::string* bytes;
        bool enabled;
        CVector velocity;
    } const cases[] = { { &movingBytes, true, CVector(1, 2, 3) }, { &restingBytes, false, CVector(0, 0, 0) } };
    for (const SCase& c : cases) {
        // The copy starts somewhere else and at another height, so that every value checked below
        // must have come from the record.
        CBoxActor* copy = makeBox("Copy", CVector(-5, 8, 0));
        CInStreamMemory in(c.bytes->data(), (int)c.bytes->size());
        DynamicString error;
        ASSERT_TRUE(copy->loadState(in, error)) << (const char*)error;
        phBody* cb = copy->getPhysBody(nullptr);
        EXPECT_EQ(c.enabled, BodyIsEnabled(cb) != 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(BodyGetPosition(body)[k], BodyGetPosition(cb)[k]);
            EXPECT_NEAR((&c.velocity.x)[k], BodyGetLinearVel(cb)[k], 1e-6f);
        }
        EXPECT_NEAR(c.enabled ? -0.25f : 0.0f, BodyGetAngularVel(cb)[1], 1e-6f);
        EXPECT_EQ(box->getPos(), copy->getPos());
        EXPECT_EQ(0.75f, copy->getNonImpactTimer());
        EXPECT_EQ(-0.75f, copy->getTumbleTimer());
        delete copy;
    }

    // Cut short inside each field of the box's part.
    // Cut short inside each field of the box's part: the fields before the
    // cut are applied (the body's height is the record's 9, else the
    // actor's 4 plus its centre of gravity).
    struct SShort {
        // Each length ends inside one field, and fieldsRead says how many fields of the box's part
        // came before it. The place and the two velocities share the name t in the messages, so it
        // is the number and the values checked below that tell those rows apart.
        int length;
        const char* message;
        int fieldsRead;
    } const cuts[] = {
        { 130, "CBoxActor::loadState - error reading nonImpactTimer", 0 },
        { 134, "CBoxActor::loadState - error reading tumbleTimer", 1 },
        { 140, "CBoxActor::loadState - error reading t", 2 },
        { 170, "CBoxActor::loadState - error reading r", 3 },
        { 200, "CBoxActor::loadState - error reading t", 4 },
        { 212, "CBoxActor::loadState - error reading t", 5 },
        { 222, "CBoxActor::loadState - error reading bodyEnabled", 6 },
    };
    for (const SShort& c : cuts) {
        CBoxActor* copy = makeBox("Cut", CVector(-5, 8, 0));
        phBody* cb = copy->getPhysBody(nullptr);
        CInStreamMemory in(movingBytes.data(), c.length);
        DynamicString error;
        EXPECT_FALSE(copy->loadState(in, error)) << c.length;
        EXPECT_STREQ(c.message, (const char*)error) << c.length;
        EXPECT_EQ(c.fieldsRead >= 1 ? 0.75f : 0.0f, copy->getNonImpactTimer()) << c.length;
        EXPECT_EQ(c.fieldsRead >= 2 ? -0.75f : 0.0f, copy->getTumbleTimer()) << c.length;
        // The actor's own part is read first and moves the copy from 8 to 4 ft, which puts the
        // body at 4.5. From the third field on, the body's recorded height of 9 replaces that.
        EXPECT_NEAR(c.fieldsRead >= 3 ? 9.0f : 4.5f, BodyGetPosition(cb)[1], 1e-5f) << c.length;
        EXPECT_EQ(c.fieldsRead >= 5 ? 1.0f : 0.0f, BodyGetLinearVel(cb)[0]) << c.length;
        delete copy;
    }
    // Cut inside the actor's own part: its reason stands.
    CBoxActor* copy = makeBox("Cut", CVector(-5, 8, 0));
    // Twenty bytes end within the part that the base class reads, so the message must not name the
    // box, and the timers must be untouched.
    CInStreamMemory in(movingBytes.data(), 20);
    DynamicString error;
    EXPECT_FALSE(copy->loadState(in, error));
    EXPECT_EQ(nullptr, strstr((const char*)error, "CBoxActor")) << (const char*)error;
    EXPECT_EQ(0.0f, copy->getTumbleTimer());
    delete copy;

    // A box never set up has no body: its record keeps its size, and one
    // read back gives it the timers alone.
    CBoxActor* bare = new CBoxActor;
    COutStreamMemory none;
    bare->saveState(none);
    EXPECT_EQ(224, none.getSize());
    CInStreamMemory back(movingBytes.data(), (int)movingBytes.size());
    EXPECT_TRUE(bare->loadState(back, error)) << (const char*)error;
    EXPECT_EQ(0.75f, bare->getNonImpactTimer());
    delete bare;
    delete box;
}

TEST_F(BoxActorTest, AWarpedBoxRestsAsleepWhereItWasPut)
{
    CBoxActor* box = makeBox("Warped", CVector(0, 5, 0));
    phBody* body = box->getPhysBody(nullptr);
    // The box is given a speed, a spin and a waiting impulse, so that there is something of each
    // for the warp to clear. An impulse left over would push the box in the first step after the
    // warp.
    box->setInertialVelocity(CVector(4, 0, 0));
    BodySetAngularVel(body, 1, 2, 3);
    box->receiveImpulseForce(CVector(1, 0, 0), nullptr);
    // A quarter turn of the heading. It leaves the up axis alone, so the centre of gravity still
    // lies straight above the origin and the body ends up at 2 + 0.5 ft.
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
    box->warpTo(CVector(7, 2, -3), turned);
    EXPECT_EQ(CVector(7, 2, -3), box->getPos());
    EXPECT_FALSE(BodyIsEnabled(body));
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(0.0f, BodyGetLinearVel(body)[k]);
        EXPECT_EQ(0.0f, BodyGetAngularVel(body)[k]);
    }
    EXPECT_NEAR(7.0f, BodyGetPosition(body)[0], 1e-5f);
    EXPECT_NEAR(2.5f, BodyGetPosition(body)[1], 1e-5f) << "the centre of gravity above the origin";
    EXPECT_EQ(CVector(0, 0, 0), box->getLinearImpulse());
    EXPECT_EQ(CVector(0, 0, 0), box->getAngularImpulse());
    // A received warp runs the same way.
    float block[12] = { 1, 1, 1 };
    // The packed arguments are the three floats of the place followed by the nine of the matrix,
    // which fills the block of twelve exactly.
    memcpy(&block[3], turned.m, sizeof turned.m);
    box->boxWarpRPC.unpack_exec_local(block);
    EXPECT_EQ(CVector(1, 1, 1), box->getPos());
    EXPECT_FALSE(BodyIsEnabled(body));
    delete box;
}

} // namespace
