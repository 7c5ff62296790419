// Props and animated models: the geoms their collision parts become, the
// queries their meshes answer, a box resting on one, the turn towards the
// camera, and the animated model's play, ramps and stops.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actors/box_actor.h"
#include "actors/prop.h"
#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "support/model_support.h"
#include "support/tree_support.h"

namespace {

const float kSkin = 0.025f;   // every geom is this much larger than its part

void registerPropClasses()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerActorKinds();
    CProp::initClass(gActorClassRegistry);
    CAnimatedModel::initClass(gActorClassRegistry);
}

class PropTest : public ActorKindsTest {
protected:
    void SetUp() override
    {
        ActorKindsTest::SetUp();
        registerPropClasses();
        // A table: a top on a post, each a collision part of its own, and
        // a thin sign and a ball with the shape words in any case.
        SModelFile table;
        table.materials = { "plain" };
        const CBoundingBox3D top(CVector(-1, 0.8f, -1), CVector(1, 1, 1));
        const CBoundingBox3D post(CVector(-0.1f, 0, -0.1f), CVector(0.1f, 0.8f, 0.1f));
        table.parts = { boxPart("top", 0, top), boxPart("post", 0, post) };
        table.collisions = { boxCollision("top_box", 2, top), boxCollision("post.Sphere", 3, post),
                             boxCollision("leg_CYL", 4, post) };
        table.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 1, 1));
        disc.addFile("models/test_table.smb", modelFileBytes(table));
        SModelFile bare = table;
        bare.collisions.clear();
        disc.addFile("models/test_bare.smb", modelFileBytes(bare));
        // A pendulum of 31 frames at 30 a second.
        SModelFile swing = sampleModelFile(31);
        disc.addFile("models/test_swing.smb", modelFileBytes(swing));

        std::vector<STreeTri> floor;
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        gPhysics->initSet();
        gPhysics->setGravity(CVector(0, -32, 0));
    }

    CProp* makeProp(const char* model, bool parts, const CVector& at, float heading = 0.0f)
    {
        CProp* prop = new CProp;
        prop->modelInstance.setModelName(model);
        prop->useCollisionParts = parts;
        return setUpActor(prop, "Table", at, heading);
    }
};

TEST_F(PropTest, CollisionPartsBecomeStaticGeomsOfTheirShape)
{
    CProp* prop = makeProp("test_table.smb", true, CVector(2, 0, 3));
    EXPECT_EQ((u32)(kActorFlag_Drawn | kActorFlag_Collides), prop->flags & 0xFF) << "drawn and collidable, not processed";
    ASSERT_EQ(3, prop->getGeomCount());
    struct SCase {
        int part;
        int geomClass;
        CVector sides;    // box sides, or the sphere's radius in x
        CVector centre;   // world
    } const cases[] = {
        { 0, eGeomBox, CVector(2 + kSkin, 0.5f + kSkin, 2 + kSkin), CVector(2, 0.9f, 3) },
        // 0.2 wide: widened to 0.5 about where it was centred.
        { 1, eGeomSphere, CVector(0.25f + kSkin, 0, 0), CVector(2, 0.4f, 3) },
        // A shortened shape word is no shape word: a box, with a warning.
        { 2, eGeomBox, CVector(0.5f + kSkin, 0.8f + kSkin, 0.5f + kSkin), CVector(2, 0.4f, 3) },
    };
    for (const SCase& c : cases) {
        phGeom* g = prop->getGeom(c.part)->getSingleGeom();
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(c.geomClass, GeomGetClass(g)) << c.part;
        if (c.geomClass == eGeomBox) {
            float sides[4];
            GeomBoxGetLengths(g, sides);
            EXPECT_NEAR(c.sides.x, sides[0], 1e-4f) << c.part;
            EXPECT_NEAR(c.sides.y, sides[1], 1e-4f) << c.part;
            EXPECT_NEAR(c.sides.z, sides[2], 1e-4f) << c.part;
        } else {
            EXPECT_NEAR(c.sides.x, GeomSphereGetRadius(g), 1e-4f) << c.part;
        }
        const float* p = GeomGetPosition(g);
        EXPECT_NEAR(c.centre.x, p[0], 1e-4f) << c.part;
        EXPECT_NEAR(c.centre.y, p[1], 1e-4f) << c.part;
        EXPECT_NEAR(c.centre.z, p[2], 1e-4f) << c.part;
    }
    // The geoms follow the prop.
    const CVector moved(-5, 0, 1);
    prop->setPos(&moved, nullptr);
    const float* p = GeomGetPosition(prop->getGeom(0)->getSingleGeom());
    EXPECT_NEAR(-5.0f, p[0], 1e-4f);
    EXPECT_NEAR(1.0f, p[2], 1e-4f);
    delete prop;
}

TEST_F(PropTest, ModelsWithoutCollisionPartsRefuseToUseThem)
{
    CProp* prop = new CProp;
    prop->setName("Bare");
    prop->modelInstance.setModelName("test_bare.smb");
    prop->useCollisionParts = true;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(prop->setup(error, warnings));
    EXPECT_STREQ("Model for CProp does not have any collision parts.", (const char*)error);
    EXPECT_FALSE(prop->useCollisionParts);
    EXPECT_TRUE(prop->setup(error, warnings)) << "set up again it is a plain prop";
    EXPECT_EQ((u32)kActorFlag_Drawn, prop->flags & 0xFF);
    delete prop;
}

TEST_F(PropTest, QueriesTestTheCollisionMeshesOnlyWithCollisionParts)
{
    struct SCase {
        bool parts;
        CVector from, to;
        bool hit;
        float y;   // of the hit
    } const cases[] = {
        // Down onto the top.
        { true, CVector(0.5f, 3, 0.5f), CVector(0.5f, -1, 0.5f), true, 1.0f },
        { false, CVector(0.5f, 3, 0.5f), CVector(0.5f, -1, 0.5f), false, 0.0f },
        // Under the top beside the post: inside the box, outside every mesh.
        { true, CVector(0.6f, 0.5f, -3), CVector(0.6f, 0.5f, 3), false, 0.0f },
    };
    for (const SCase& c : cases) {
        CProp* prop = makeProp("test_table.smb", c.parts, CVector(0, 0, 0));
        CCollisionInfo query;
        query.setupRay(c.from, c.to);
        query.purpose = 0;
        EXPECT_EQ(c.hit, prop->collideWithMe(query)) << c.parts << " " << c.from.z;
        if (c.hit) {
            EXPECT_NEAR(c.y, query.getResult().point.y, 1e-3f);
        }
        CCollisionInfo boxes;
        boxes.setupRay(c.from, c.to);
        boxes.purpose = kCollisionPurposeActorBoxes;
        EXPECT_EQ(c.parts ? c.hit : true, prop->collideWithMe(boxes)) << "without parts the box answers";
        delete prop;
    }
}

TEST_F(PropTest, ABoxLandsOnTheTableAndRests)
{
    SModelFile block;
    block.materials = { "plain" };
    const CBoundingBox3D cube(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f));
    block.parts = { boxPart("block", 0, cube) };
    block.box = cube;
    disc.addFile("models/test_block.smb", modelFileBytes(block));
    CProp* prop = makeProp("test_table.smb", true, CVector(0, 0, 0));
    CBoxActor* box = new CBoxActor;
    box->modelInstance.setModelName("test_block.smb");
    setUpActor(box, "Dropped", CVector(0.3f, 3, 0.2f));
    box->startProcessing();
    box->scriptActivate(true);
    for (int i = 0; i < 150; i++) {
        box->process(1.0f / 30.0f);
        gPhysics->process(1.0f / 30.0f, 2);
    }
    // The top's part is 0.2 thick about 0.9: its geom is widened to 0.5,
    // so the block rests on 1.15 and the skins, settling a little.
    EXPECT_NEAR(1.16f, box->getPos().y, 0.03f);
    EXPECT_NEAR(0.3f, box->getPos().x, 0.05f);
    EXPECT_FALSE(BodyIsEnabled(box->getPhysBody(nullptr))) << "it came to rest";
    delete box;
    delete prop;
}

TEST_F(PropTest, FlagsTurnThePropTowardsTheCamera)
{
    CProp* prop = makeProp("test_table.smb", false, CVector(0, 0, 0), 30.0f);
    const CVector eye(10, 10, 0);   // ahead along +x and up
    const CEulerAngles towards = delta2Orient(eye - prop->getPos());
    struct SCase {
        u32 flags;
        float pitch, heading;
    } const cases[] = {
        { 0, 0.0f, 30.0f * 0.017453292f },
        { 2, 0.0f, towards.heading },
        { 4, towards.pitch, 30.0f * 0.017453292f },
        { 6, towards.pitch, towards.heading },
    };
    for (const SCase& c : cases) {
        prop->propFlags = c.flags;
        const CEulerAngles a = prop->drawOrientation(eye).extractPBH();
        EXPECT_NEAR(c.pitch, a.pitch, 1e-4f) << c.flags;
        EXPECT_NEAR(c.heading, a.heading, 1e-4f) << c.flags;
        EXPECT_NEAR(0.0f, a.bank, 1e-4f) << c.flags;
    }
    delete prop;
}

class AnimatedModelTest : public PropTest {
protected:
    CAnimatedModel* makeModel()
    {
        CAnimatedModel* m = new CAnimatedModel;
        m->modelInstance.setModelName("test_swing.smb");
        return setUpActor(m, "Swing", CVector(0, 0, 0));
    }
    float percent(CAnimatedModel* m) { return m->modelInstance.getCurrentPercent(); }
};

TEST_F(AnimatedModelTest, PlayingOnceAdvancesBySpeedTwiceOver)
{
    CAnimatedModel* m = makeModel();
    EXPECT_TRUE((m->flags & kActorFlag_Processes) != 0);
    EXPECT_FLOAT_EQ(30.0f, m->getLastFrame());
    const float dt = 1.0f / 60.0f;
    m->play(true, eAnimatedModelPlayPattern_None, 2.0f, 0.0f);
    for (int i = 1; i <= 14; i++) {
        m->process(dt);
        ASSERT_NEAR(4.0f * dt * i, percent(m), 1e-4f) << i;
    }
    for (int i = 0; i < 2; i++)
        m->process(dt);
    EXPECT_FLOAT_EQ(1.0f, percent(m)) << "the end after a quarter second";
    EXPECT_FALSE(m->isPlaying());
    // Backward from the start stops in the first frame.
    m->setFrame(0.0f);
    m->play(false, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
    m->process(dt);
    EXPECT_FALSE(m->isPlaying());
    EXPECT_FLOAT_EQ(0.0f, percent(m));
    delete m;
}

TEST_F(AnimatedModelTest, RampsReachTheirSpeedAndARampedStopEndsPlay)
{
    CAnimatedModel* m = makeModel();
    // A step of an eighth of a second adds and takes exactly.
    const float dt = 0.125f;
    m->play(true, eAnimatedModelPlayPattern_Saw, 3.0f, 2.0f);
    struct SStep {
        int frames;
        float speed;
        bool playing;
    } const steps[] = { { 8, 2.0f, true }, { 8, 3.0f, true }, { 4, 3.0f, true } };
    for (const SStep& s : steps) {
        for (int i = 0; i < s.frames; i++)
            m->process(dt);
        EXPECT_NEAR(s.speed, m->getSpeed(), 1e-3f);
        EXPECT_EQ(s.playing, m->isPlaying());
    }
    m->stop(1.0f);
    for (int i = 0; i < 4; i++)
        m->process(dt);
    EXPECT_NEAR(1.5f, m->getSpeed(), 1e-3f);
    EXPECT_TRUE(m->isPlaying());
    for (int i = 0; i < 4; i++)
        m->process(dt);
    EXPECT_FLOAT_EQ(0.0f, m->getSpeed());
    EXPECT_FALSE(m->isPlaying()) << "stopped after a second";
    // A negative speed without a ramp is no speed: play ends next frame.
    m->play(true, eAnimatedModelPlayPattern_Saw, -1.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, m->getSpeed());
    m->process(dt);
    EXPECT_FALSE(m->isPlaying());
    delete m;
}

TEST_F(AnimatedModelTest, PatternsFollowTheirWaveform)
{
    CAnimatedModel* m = makeModel();
    struct SCase {
        int pattern;
        bool forward;
        float seconds;
        float percent;
    } const cases[] = {
        // One second a cycle: saw rises, triangle goes up and back in two, the
        // sine swings about the middle from its lowest point.
        { eAnimatedModelPlayPattern_Saw, true, 0.25f, 0.25f },
        { eAnimatedModelPlayPattern_Saw, false, 0.25f, 0.75f },
        { eAnimatedModelPlayPattern_Triangle, true, 1.5f, 0.5f },
        { eAnimatedModelPlayPattern_Sine, true, 0.0f + 1.0f, 1.0f },
        { eAnimatedModelPlayPattern_Sine, true, 2.0f, 0.0f },
    };
    for (const SCase& c : cases) {
        m->setFrame(0.0f);
        m->play(c.forward, c.pattern, 1.0f, 0.0f);
        const int frames = (int)lroundf(c.seconds * 20.0f);
        for (int i = 0; i < frames; i++)
            m->process(0.05f);
        EXPECT_NEAR(c.percent, percent(m), 2e-3f) << c.pattern << " " << c.forward;
    }
    delete m;
}

} // namespace
