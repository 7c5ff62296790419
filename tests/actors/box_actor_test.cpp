// Box actors: bodies that fall onto the level's floor and rest there, the
// damping of round and anchored boxes, boxes lost below the level, the
// velocity a script sets, the surfaces of part-built boxes and the ones a
// box may not have, the queries that pass through boxes, the older sound
// keys and the physics debug drawing; and the box test's pile: its layout,
// its kinds, its count limits and its turning gravity.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "actor_kinds_fixture.h"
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
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/scene/display_list.h"
#include "support/model_support.h"
#include "support/tree_support.h"

namespace {

// A one-foot block standing on its origin.
const CBoundingBox3D kBlockBox(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f));

class BoxActorTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerActorKinds();
        SModelFile block;
        block.materials = { "plain" };
        block.parts = { boxPart("block", 0, kBlockBox) };
        block.box = kBlockBox;
        disc.addFile("models/test_block.smb", modelFileBytes(block));
        // A rod three times as long (along z, a capsule's axis) as it is
        // wide, for the capsules.
        SModelFile rod = block;
        rod.box = CBoundingBox3D(CVector(-0.5f, 0, -1.5f), CVector(0.5f, 1, 1.5f));
        rod.parts = { boxPart("rod", 0, rod.box) };
        disc.addFile("models/test_rod.smb", modelFileBytes(rod));

        // A stool: a sticky seat on a slick leg, each a tagged collision part.
        SModelFile stool;
        stool.materials = { "plain" };
        const CBoundingBox3D seat(CVector(-1, 1.5f, -1), CVector(1, 2, 1));
        const CBoundingBox3D leg(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 1.5f, 0.25f));
        stool.parts = { boxPart("seat", 0, seat), boxPart("leg", 0, leg) };
        stool.collisions = { boxCollision("seat_BOX_StIcKy", 2, seat, 7), boxCollision("leg_BOX_SLICK", 3, leg, 4) };
        stool.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
        disc.addFile("models/test_stool.smb", modelFileBytes(stool));

        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        // The level's geom, as a level's scene set-up makes it; the
        // driver's gravity as at start (a test may have changed it).
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }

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
    for (CBoxActor* b : boxes) {
        b->startProcessing();
        EXPECT_FALSE(BodyIsEnabled(b->getPhysBody(nullptr))) << "asleep until something wakes it";
        b->scriptActivate(true);
    }
    run(boxes, 6.0f);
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
    gPhysics->setGravity(CVector(0, 0, 0));
    struct SCase {
        int geomType, anchorType;
        bool damped;
    } const cases[] = { { 1, 0, false }, { 1, 1, true }, { 2, 0, true }, { 3, 0, true }, { 4, 0, true } };
    for (const SCase& c : cases) {
        CBoxActor* box = new CBoxActor;
        // A capsule needs a long box: its length is the longest side less the width.
        box->modelInstance.setModelName(c.geomType == 3 ? "test_rod.smb" : "test_block.smb");
        box->geomType = c.geomType;
        box->anchorType = c.anchorType;
        setUpActor(box, "Spun", CVector(0, 20, 0));
        box->startProcessing();
        phBody* body = box->getPhysBody(nullptr);
        BodyEnable(body);
        BodySetAngularVel(body, 0, 4, 0);
        BodySetLinearVel(body, 3, 0, 0);
        box->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, 2);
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
    CBoxActor* box = makeBox("Box", CVector(0, 10, 0));
    box->startProcessing();
    phBody* body = box->getPhysBody(nullptr);
    box->setInertialVelocity(CVector(0, 0, 0));
    EXPECT_FALSE(BodyIsEnabled(body)) << "a zero velocity leaves it asleep";
    box->addVelocity(CVector(1, 0, 0));
    EXPECT_TRUE(BodyIsEnabled(body));
    EXPECT_EQ(CVector(1, 0, 0), box->getInertialVelocity());

    // Switched off, it stops; immobilised, a script cannot switch it on.
    box->scriptActivate(false);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_EQ(0, box->activeFlag);
    box->immobilize();
    box->scriptActivate(true);
    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_EQ(0, box->activeFlag);
    box->mobilize();
    box->scriptActivate(true);
    EXPECT_TRUE(BodyIsEnabled(body));

    // Fallen below the level: asleep after the step that crossed -1000.
    const CVector low(20, -999.5f, 0);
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
        ASSERT_EQ(2, geoms->geomCount);
        EXPECT_EQ(c.seatMaterial, GeomGetMaterial(geoms->geoms[0])) << c.simMaterial;
        EXPECT_EQ(c.legMaterial, GeomGetMaterial(geoms->geoms[1])) << c.simMaterial;
        EXPECT_EQ(c.seatGround, GeomGetGroundType(geoms->geoms[0])) << c.groundType;
        EXPECT_EQ(c.legGround, GeomGetGroundType(geoms->geoms[1])) << c.groundType;
        delete box;
    }
    // Materials of conveyors, glass and unknown numbers are refused, named.
    for (int material : { 5, 8, 17, -1 }) {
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
        CInStreamMemory in(text, (int)strlen(text));
        DynamicString error;
        ASSERT_TRUE(box->readPropertyText(c.key, in, error)) << c.key << ": " << (const char*)error;
        EXPECT_STREQ("thud", (const char*)(box->*c.field)) << c.key;
        box->*c.field = "";
    }
    delete box;

    box = makeBox("Drawn", CVector(0, 0, 4));
    for (int debug : { 0, 1 }) {
        game->setDeveloperSwitch(CGameBase::eSwitchShowPhysicsDebug, debug);
        CDisplayList* list = new CDisplayList;
        list->reset();
        box->addToDisplayList(*list);
        EXPECT_EQ(debug ? 0 : 1, list->nodeCount) << debug;
        EXPECT_EQ(0, list->instanceDepth);
        delete list;
    }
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
    for (float y : { 0.0f, height })
        for (int k = 0; k < sides; k++) {
            const float a = 6.2831855f * ((float)k + 0.5f) / (float)sides;
            c.vertices.push_back(CVector(radius * cosf(a), y, radius * sinf(a)));
        }
    const u16 n = (u16)sides;
    for (u16 k = 0; k < n; k++) {
        const u16 a = k, b = (u16)((k + 1) % n);
        c.indices.insert(c.indices.end(), { a, (u16)(b + n), b, a, (u16)(a + n), (u16)(b + n) });
    }
    for (u16 k = 1; k + 1 < n; k++) {
        c.indices.insert(c.indices.end(), { 0, k, (u16)(k + 1) });
        c.indices.insert(c.indices.end(), { n, (u16)(n + k + 1), (u16)(n + k) });
    }
    return c;
}

TEST_F(BoxActorTest, FivePrimitivesComeToRest)
{
    SModelFile ball;
    ball.materials = { "plain" };
    ball.parts = { roundPart("ball", 0, CVector(0, 0, 0), 0.75f, 0.0f, 16, true) };
    ball.box = ball.parts[0].box;
    disc.addFile("models/test_ball.smb", modelFileBytes(ball));
    SModelFile cushion = ball;
    cushion.parts = { roundPart("cushion", 0, CVector(0, 0, 0), 0.8f, 0.5f, 20, false) };
    cushion.box = cushion.parts[0].box;
    disc.addFile("models/test_cushion.smb", modelFileBytes(cushion));
    SModelFile hull = ball;
    hull.parts = { roundPart("floor_cushion", 0, CVector(0, 0, 0), 0.9f, 0.4f, 8, false) };
    hull.collisions = { prismCollision("cushion_CONVEX", 1, 0.9f, 0.4f, 8) };
    hull.box = hull.parts[0].box;
    disc.addFile("models/test_hull.smb", modelFileBytes(hull));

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
        EXPECT_NEAR(0.0f, b->getPos().y, 0.06f) << b->getName() << " stands on the floor";
    }
    drawAndExpect("box_actors", drawn, CVector(0.0f, 3.5f, -1.5f), CEulerAngles(0.45f, 0.0f, 0.0f));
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
    drawNodes(
        [&](CDisplayList& list) {
            list.instance(place);
            stool.addToDisplayListNoTrivialReject(list, 1, options);
            list.instanceRestore();
        },
        eye, look, &whole, &w, &h);
    drawNodes(
        [&](CDisplayList& list) {
            const int size = SModelDisplayListData::getSize(2);
            CDisplayListNode* node = list.addNodeNoTrivialReject(stool.getBoundingBox(),
                                                                 SModelDisplayListData::displayListCallback, 1,
                                                                 size, nullptr);
            ASSERT_NE(nullptr, node);
            SModelDisplayListData* data = SModelDisplayListData::layOut(node->userData, 2);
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
            SModelDisplayListData::layOut(node->userData, 1);
        },
        eye, look, &none, &w, &h);
    EXPECT_FALSE(none == whole);
    EXPECT_EQ(SModelDisplayListData::getSize(0), (int)sizeof(SModelDisplayListData));
}

// ---- The box test ---------------------------------------------------------------------------

class BoxTestTest : public BoxActorTest {
protected:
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
        EXPECT_TRUE(fabsf(p.x) <= 5.0f && p.y >= 0.0f && p.y <= 20.0f && fabsf(p.z) <= 5.0f) << i;
    }
    delete second;
}

TEST_F(BoxTestTest, SpheresJoinTheBoxesSortedByKind)
{
    CBoxTest* test = makeTest(60, true);
    int counts[2] = { 0, 0 };
    for (int i = 0; i < test->getBoxCount(); i++) {
        const int kind = test->getBox(i).kind;
        ASSERT_TRUE(kind == 0 || kind == 1) << kind;
        counts[kind]++;
        if (i > 0) {
            EXPECT_LE(test->getBox(i - 1).kind, kind) << "sorted";
        }
    }
    EXPECT_GT(counts[0], 15);
    EXPECT_GT(counts[1], 15);
    delete test;
}

TEST_F(BoxTestTest, CountsBeyondTheSweepSpaceAreRefused)
{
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
    CBoxTest::gravityHack = CBoxTest::eGravityStart;
    CBoxTest::gravityDir = 0;
    // Quarter turns of the 0.07 rad/s turn, each in many frames.
    const float quarter = 1.5707964f / 0.07f;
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

TEST_F(BoxTestTest, FallenBodiesGoBackWhereTheyStarted)
{
    CBoxTest* test = makeTest(3);
    test->respawnAfterFalling = true;
    test->distanceFromBottomToRespawn = 0.0f;
    phBody* body = test->getBox(1).body;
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
        boxes.push_back(setUpActor(block, names[i], CVector(-6, 1.03f * (float)i, 11.5f)));
    }
    CBoxActor* pushed = new CBoxActor;
    pushed->modelInstance.setModelName("test_big_ball.smb");
    pushed->weightLBS = 20.0f;
    pushed->geomType = eGeomTypeSphere;
    // Facing the stack: heading -33.7° points along (-0.55, 0, 0.83).
    setUpActor(pushed, "Ball", CVector(-4, 0, 8.5f), -33.7f);
    boxes.push_back(pushed);
    for (CBoxActor* b : boxes)
        b->startProcessing();
    run(boxes, 1.0f);
    EXPECT_NEAR(3.09f, boxes[3]->getPos().y, 1e-4f) << "the stack stands while nothing touches it";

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
        const char* condition;
        bool broken;
    } const kCases[] = { { "true", true }, { "false", false } };
    int n = 0;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.condition);
        char name[16];
        snprintf(name, sizeof name, "Pane%d", n++);
        CGlass* pane = new CGlass;
        pane->size = CVector(4, 4, 0.1f);
        pane->breakableCondition.setData(c.condition);
        setUpActor(pane, name, CVector(0, 0, 3));
        CBoxActor* block = makeBox("Block", CVector(0, 1.5f, 0));
        block->startProcessing();
        block->setInertialVelocity(CVector(0, 0, 12));
        const float dt = 1.0f / 30.0f;
        for (int frame = 0; frame < 30 && !pane->isBroken(); frame++) {
            game->processCollisionNotify();
            block->process(dt);
            gPhysics->process(dt, 2);
        }
        game->processCollisionNotify();
        EXPECT_EQ(pane->isBroken(), c.broken);
        EXPECT_LT(block->getPos().z, 3.0f) << "the pane's box stopped the block";
        game->unloadLevel();
        gPhysics->initSet();
    }
}

} // namespace
