// Conveyor belts and barriers: what a belt carries each frame and which
// way, its size in the level text, its script speed and its queries; a
// barrier's box, its filters for contacts and queries, and the purposes it
// answers.
#include <gtest/gtest.h>

#include "actor_kinds_support.h"

#include <math.h>

#include <string>
#include <vector>

#include "actorbase/physics_owner.h"
#include "actors/barrier.h"
#include "actors/conbelt.h"
#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "support/actor_support.h"
#include "support/script_support.h"

namespace {

// The belt and barrier classes with their script classes, once for the
// program (again after a test ended the script machine).
void startBeltScripts()
{
    // Called before each test, since a machine ended in between takes the exported natives with
    // it; when they are still there, this returns without registering anything again.
    registerMovingKinds();
}

// An actor that keeps what its supports told it.
class CRester : public CLevelActor {
public:
    void restingOnActorNotify(SRestingOnActorNotify& notify) override
    {
        // One entry is added per notice, in the order they arrive, so a test can check both how
        // many came and of which type.
        types.push_back(notify.type);
        CLevelActor::restingOnActorNotify(notify);
    }
    std::vector<int> types;
};

// Every test gets the script classes first, then the actor world, then the physics. BarrierTest
// derives from this, so both suites share the same order.
class BeltTest : public ActorTest {
protected:
    // Runs after the suite's last test. It ends the script machine only if registerMovingKinds
    // started it; the next suite's first SetUp starts one again when needed.
    static void TearDownTestSuite() { releaseMovingKinds(); }
    void SetUp() override
    {
        startBeltScripts();
        ActorTest::SetUp();
        gPhysics->init();
    }
    // The actor world is torn down while the physics still exists, since its actors own geoms
    // there; the physics is ended last.
    void TearDown() override
    {
        ActorTest::TearDown();
        gPhysics->kill();
    }
    // Returns what the actor's own setup returns and leaves the reason in error, so tests of
    // refused levels can check the message. Warnings are dropped.
    template <typename T>
    static bool setUp(T* actor, String& error)
    {
        CStrList warnings;
        return actor->setup(error, warnings);
    }
    // For actors that must set up. The check isn't fatal: a failure is reported with its reason
    // and the test carries on.
    template <typename T>
    static void setUpOrFail(T* actor)
    {
        DynamicString error;
        EXPECT_TRUE(setUp(actor, error)) << (const char*)error;
    }
    // The entity written as the level writes it, and read back into another.
    static std::string written(CEntity* entity)
    {
        COutStreamMemory out;
        DynamicString error;
        {
            // The writer lives in a block of its own, so it is gone before the stream's buffer is
            // read.
            CWriter writer(out);
            EXPECT_TRUE(entity->writeText(writer, error)) << (const char*)error;
        }
        // The length is passed along with the pointer, so the text needs no terminating zero in
        // the buffer.
        return std::string((const char*)out.getBuffer(), out.getSize());
    }
    // Wraps the lines in an actor block and reads them back. Each line must end with a newline,
    // since the closing tag is appended straight after the last one. The chain stops at the first
    // step that fails, leaving its message in error.
    static bool read(CEntity* entity, const std::string& lines, String& error)
    {
        const std::string text = "<actor>\n" + lines + "</actor>\n";
        CInStreamMemory in(text.data(), (int)text.size());
        CReader reader(in);
        return reader.beginBlock("actor", error) && entity->readText(reader, error) && reader.endBlock(error);
    }
};

// Compares axis by axis, so a failure shows which one is off. A tolerance of 0 demands exact
// equality.
void expectNear(const CVector& got, const CVector& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Each case runs four frames of 0.25 s, one second in all, so a belt at 2 ft/s carries its rester
// 2 ft. The direction turns with the belt: 1 is +z at heading 0 and +x at heading 90. Directions 0
// and 9 carry nothing.
TEST_F(BeltTest, ABeltCarriesItsRestersAlongItsDirectionInTheWorld)
{
    struct SCase {
        int direction;
        float headingDegrees;
        CVector travel;   // in one second at 2 ft/s
    };
    const SCase kCases[] = {
        { 1, 0.0f, CVector(0, 0, 2) },  { 2, 0.0f, CVector(0, 0, -2) }, { 3, 0.0f, CVector(-2, 0, 0) },
        { 4, 0.0f, CVector(2, 0, 0) },  { 1, 90.0f, CVector(2, 0, 0) }, { 4, 90.0f, CVector(0, 0, -2) },
        { 0, 0.0f, CVector(0, 0, 0) },  { 9, 90.0f, CVector(0, 0, 0) },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " heading " << c.headingDegrees);
        CConbelt* belt = make<CConbelt>("Belt", CVector(1, 0, 1));
        // The factor turns degrees into radians: 90 becomes about 1.5708.
        const CEulerAngles angles(0.0f, c.headingDegrees * 0.017453292f, 0.0f);
        belt->setPosEulerAngles(nullptr, &angles);
        belt->currentDirection = c.direction;
        belt->movementSpeed = 2.0f;
        setUpOrFail(belt);
        CRester* rester = make<CRester>("Rester", CVector(1.5f, 1.0f, 0.5f));
        rester->restOnActor(belt, 0);
        CLevelActor* rider = make("Rider", CVector(0, 1, 0));
        belt->attachActor(rider);
        // Taken after attaching, so that only what the belt does from here on counts as travel.
        const CVector riderStart = rider->getPos();
        for (int i = 0; i < 4; i++) {
            // Moved by its support it lets go, and lands again, as a
            // character standing on the belt does every frame.
            if (!rester->getRestHost())
                rester->restOnActor(belt, 0);
            belt->process(0.25f);
        }
        expectNear(rester->getPos(), CVector(1.5f, 1.0f, 0.5f) + c.travel, 1e-4f, "the rester");
        // The rider is attached once and, unlike the rester, not put back in the loop, so it is
        // expected to move for a single frame: 2 ft/s for 0.25 s is 0.5 ft.
        expectNear(rider->getPos(), riderStart + c.travel * 0.25f, 1e-4f, "the attached actor: one frame's travel");
        // Four notices of type 1, one per frame, are expected even for directions 0 and 9, where
        // nothing moves.
        EXPECT_EQ(rester->types, std::vector<int>(4, 1)) << "told every frame, travel or not";
        expectNear(belt->getPos(), CVector(1, 0, 1), 0.0f, "the belt itself stays");
        expectNear(belt->getInertialVelocity(), kZeroVector, 0.0f, "and has no velocity");
        // The next case makes its own belt and actors under the same names, so this one's are
        // removed first.
        game->unloadLevel();
    }
}

// A body resting on a belt is carried through the physics' contacts: the
// belt's surface speed, read from the belt actor, becomes the body's.
TEST_F(BeltTest, ABoxOnABeltIsCarriedAtTheBeltsSpeed)
{
    // The level's colliders take their records from the scratch stack.
    const bool ownScratch = !gScratchMemory;
    // Started only when nobody else has, and remembered, so that the end of the test kills only
    // what it began.
    if (ownScratch)
        initScratchMemory();
    gPhysics->initSet();
    CConbelt* belt = make<CConbelt>("Belt", CVector(0, 0, 0));
    DynamicString error;
    // Wide enough that the box can't ride off: 3 ft/s for 2 s is 6 ft at most, and the belt
    // reaches 20 ft from its centre.
    ASSERT_TRUE(read(belt, "\tsize = 40, 1, 40\n", error)) << (const char*)error;
    belt->currentDirection = CConbelt::eDirectionForward;
    belt->movementSpeed = 3.0f;
    setUpOrFail(belt);
    phBody* box = BodyCreate(gPhysics->world);
    Mass mass;
    MassSetBoxTotal(&mass, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(box, &mass);
    GeomSetBody(CreateBox(gPhysics->space, 1, 1, 1), box);
    // Placed touching the belt: the top is at 1 and half the unit box is 0.5, so its centre starts
    // at 1.5, the height checked again at the end.
    BodySetPosition(box, 0, belt->getBoundingBox().max.y + 0.5f, 0);
    BodyEnable(box);
    // Sixty frames of a thirtieth of a second give the contacts two seconds to bring the box up to
    // the belt's speed.
    for (int frame = 0; frame < 60; frame++)
        gPhysics->process(1.0f / 30.0f, 2);
    const float* v = BodyGetLinearVel(box);
    EXPECT_NEAR(3.0f, v[2], 0.1f) << "along the belt's forward axis";
    EXPECT_NEAR(0.0f, v[0], 0.1f);
    EXPECT_NEAR(1.5f, box->position[1], 0.02f) << "resting on the belt's top";
    // The first geom is looked up afresh each round, because destroying one takes it off the
    // body's list. The geoms go before the body they hang on.
    while (box->firstGeom)
        GeomDestroy(box->firstGeom);
    BodyDestroy(box);
    game->unloadLevel();
    // Last of all, after the level whose colliders took their records from it is unloaded.
    if (ownScratch)
        killScratchMemory();
}

TEST_F(BeltTest, TheScriptSpeedStopsTheCarryingButNotTheBox)
{
    CConbelt* belt = make<CConbelt>("Belt");
    setUpOrFail(belt);
    CRester* rester = make<CRester>("Rester", CVector(0, 1, 0));
    rester->restOnActor(belt, 0);
    // The native's arguments: slot 0 holds the belt the call is made on, slot 1 the speed.
    u32 block[2];
    CScriptArgs args(block);
    args.setPointer(0, belt);
    args.setFloat(1, 0.0f);
    ASSERT_TRUE(callScriptNative("CConbelt", "void setSpeed(float speed)", block));
    EXPECT_EQ(belt->movementSpeed, 0.0f);
    belt->process(1.0f);
    expectNear(rester->getPos(), CVector(0, 1, 0), 0.0f, "still");
    CCollisionInfo query;
    query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_TRUE(belt->collideWithMe(query)) << "still a solid box";
    // The same block with no object: the call must fail with a message instead of reaching a belt.
    // The message names setConveyorSpeed, though the script declares setSpeed.
    args.setPointer(0, nullptr);
    std::string error;
    EXPECT_FALSE(callScriptNative("CConbelt", "void setSpeed(float speed)", block, &error));
    EXPECT_EQ(error, "CConbelt::setConveyorSpeed - called on NULL object");
}

TEST_F(BeltTest, ABeltIsFourByOneByFourUnlessSizedAndAlwaysWritesItsSize)
{
    CConbelt* plain = make<CConbelt>("Plain");
    DynamicString error;
    // No size is given, so the default must hold. The box stands on the belt's origin: 4 wide
    // gives -2 to 2 in x and z, and 1 high gives 0 to 1 in y.
    ASSERT_TRUE(read(plain, "\tname = Plain\n\tmovementSpeed = 2\n", error)) << (const char*)error;
    setUpOrFail(plain);
    expectNear(plain->getBoundingBox().min, CVector(-2, 0, -2), 0.0f, "box min");
    expectNear(plain->getBoundingBox().max, CVector(2, 1, 2), 0.0f, "box max");
    float sides[3];
    GeomBoxGetLengths(plain->getGeom(), sides);
    expectNear(CVector(sides[0], sides[1], sides[2]), CVector(4, 1, 4), 0.0f, "the geom");
    EXPECT_EQ(GeomGetMaterial(plain->getGeom()), eGeomMaterialConveyor);
    EXPECT_EQ(GeomGetBody(plain->getGeom()), nullptr) << "static";
    EXPECT_NE(written(plain).find("size = 4, 1, 4"), std::string::npos) << written(plain);

    struct SCase {
        const char* size;
        bool setUp;
    };
    const SCase kCases[] = { { "6, 0.5, 2", true }, { "6, 0, 2", false }, { "-1, 1, 1", false } };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.size);
        CConbelt* sized = make<CConbelt>("Sized");
        // Reading accepts any size, even zero or negative; it is setup that refuses it.
        ASSERT_TRUE(read(sized, std::string("\tsize = ") + c.size + "\n", error)) << (const char*)error;
        DynamicString why;
        EXPECT_EQ(setUp(sized, why), c.setUp) << (const char*)why;
        if (!c.setUp) {
            EXPECT_NE(std::string((const char*)why).find("invalid size"), std::string::npos) << (const char*)why;
        }
    }
}

// A belt faster than a thousand feet a second either way would fling what
// it carries out of the world: the level is refused.
TEST_F(BeltTest, ASpeedPastAThousandFeetASecondIsRefused)
{
    // The limit itself is allowed: 1000 and -1000 set up, 1000.5 does not. The message prints the
    // number in short form, so 1e38 appears as 1e+38 and -2e3 as -2000.
    struct SCase {
        const char* speed;
        const char* error;   // null: set up
    } const kCases[] = {
        { "1000", nullptr },
        { "-1000", nullptr },
        { "1000.5", "CConbelt::setup - Fast: movement speed 1000.5 ft/s is outside +-1000" },
        { "1e38", "CConbelt::setup - Fast: movement speed 1e+38 ft/s is outside +-1000" },
        { "-2e3", "CConbelt::setup - Fast: movement speed -2000 ft/s is outside +-1000" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.speed);
        CConbelt* belt = make<CConbelt>("Fast");
        DynamicString error;
        ASSERT_TRUE(read(belt, std::string("\tmovementSpeed = ") + c.speed + "\n", error)) << (const char*)error;
        DynamicString why;
        EXPECT_EQ(setUp(belt, why), c.error == nullptr) << (const char*)why;
        // A belt that sets up must leave the message empty.
        EXPECT_STREQ(c.error ? c.error : "", (const char*)why);
    }
}

TEST_F(BeltTest, CameraPushesPassThroughABelt)
{
    CConbelt* belt = make<CConbelt>("Belt");
    setUpOrFail(belt);
    for (int purpose : { 0, 1, (int)kCollisionPurposeCamera, (int)kCollisionPurposeActorBoxes, (int)kCollisionPurposeFloorProbe }) {
        CCollisionInfo query;
        query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        query.purpose = purpose;
        const bool hit = belt->collideWithMe(query);
        // The same ray straight down through the box is a miss only for purpose 1 and the
        // camera's; the others hit.
        EXPECT_EQ(hit, purpose != 1 && purpose != kCollisionPurposeCamera) << "purpose " << purpose;
        if (hit) {
            EXPECT_EQ(query.getResult().context.groundType, 0);
        }
    }
}

// ---- Barriers ------------------------------------------------------------------------------------

class BarrierTest : public BeltTest {};

TEST_F(BarrierTest, ADefaultBarrierStandsOnItsOriginAndStopsEveryBody)
{
    CBarrier* barrier = make<CBarrier>("Wall", CVector(3, 0, 0));
    setUpOrFail(barrier);
    // In the barrier's own space, so its position doesn't show. The box is 5 wide and deep, and
    // reaches 0.1 past 0 and 5 in height. The middle is at 2.5, which is why the geom's centre is
    // at (3, 2.5, 0).
    expectNear(barrier->getBoundingBox().min, CVector(-2.5f, -0.1f, -2.5f), 1e-6f, "min");
    expectNear(barrier->getBoundingBox().max, CVector(2.5f, 5.1f, 2.5f), 1e-6f, "max");
    phGeom* geom = barrier->getGeom();
    EXPECT_EQ(geom->collideFilterCallback, nullptr) << "no filter, no callback";
    EXPECT_EQ(geom->categoryBits, 128u);
    EXPECT_EQ(geom->collideBits, 0xFFFFFFFEu) << "all but the level's own geometry";
    const float* p = GeomGetPosition(geom);
    expectNear(CVector(p[0], p[1], p[2]), CVector(3, 2.5f, 0), 1e-6f, "the geom's centre");
    const CVector moved(0, 1, 0);
    barrier->setPos(&moved, nullptr);
    p = GeomGetPosition(geom);
    expectNear(CVector(p[0], p[1], p[2]), CVector(0, 3.5f, 0), 1e-6f, "the geom follows");
    // Of these three flags only the colliding one may be set: the barrier is neither drawn nor
    // processed.
    EXPECT_EQ(barrier->flags & (kActorFlag_Drawn | kActorFlag_Processes | kActorFlag_Collides),
              (u32)kActorFlag_Collides);
}

TEST_F(BarrierTest, ANamePatternStopsOnlyMatchingActorsForContactsAndQueries)
{
    CBarrier* barrier = make<CBarrier>("Rail");
    // Set before setup, which installs the contact callback only when there is a filter. The
    // pattern ignores case and must match from the name's start: BALLOON is stopped, MyBall is
    // not.
    barrier->filterBaseName = "Ball*";
    setUpOrFail(barrier);
    phGeom* own = barrier->getGeom();
    ASSERT_NE(own->collideFilterCallback, nullptr);
    // Belongs to no space, so the physics never meets it; it only carries an actor into the
    // callback, and the test destroys it itself.
    phGeom* other = CreateBox(nullptr, 1, 1, 1);
    struct SCase {
        const char* name;
        bool stopped;
    };
    const SCase kCases[] = { { "Ball", true }, { "ball_2", true }, { "BALLOON", true }, { "Block", false },
                             { "MyBall", false } };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CLevelActor* actor = make(c.name, CVector(0, 8, 0));
        GeomSetActor(other, actor);
        // Called directly, as the physics would with the geom's own context; true means the
        // contact is kept. The queries below must give the same answer for the same actor.
        EXPECT_EQ(own->collideFilterCallback(own->notifyContext, own, other), c.stopped) << "contact";
        for (int purpose : { 0, 2, 5, 8, 12 }) {
            CCollisionInfo query;
            query.setupRay(CVector(0, 8, 0), CVector(0, -2, 0));
            query.purpose = purpose;
            query.queryingActor = actor;
            EXPECT_EQ(barrier->collideWithMe(query), c.stopped) << "query of purpose " << purpose;
        }
        CCollisionInfo camera;
        camera.setupRay(CVector(0, 8, 0), CVector(0, -2, 0));
        camera.purpose = kCollisionPurposeCamera;
        camera.queryingActor = actor;
        // For the camera's purpose this flag alone decides, whatever the actor's name: 1 hits and
        // 0 passes, even for names the pattern would stop.
        barrier->pushCamera = 1;
        EXPECT_TRUE(barrier->collideWithMe(camera)) << "the camera's push test ignores the filters";
        barrier->pushCamera = 0;
        EXPECT_FALSE(barrier->collideWithMe(camera));
    }
    GeomSetActor(other, nullptr);
    EXPECT_TRUE(own->collideFilterCallback(own->notifyContext, own, other)) << "a geom without an actor is stopped";
    GeomDestroy(other);
    CCollisionInfo noOne;
    noOne.setupRay(CVector(0, 8, 0), CVector(0, -2, 0));
    EXPECT_TRUE(barrier->collideWithMe(noOne)) << "a query without an actor meets the box";
    // These purposes miss the barrier even with no querying actor, so it is the purpose and not
    // the name filter that turns them away.
    for (int purpose : { (int)kCollisionPurposeActorBoxes, 1, 3, 15 }) {
        CCollisionInfo query;
        query.setupRay(CVector(0, 8, 0), CVector(0, -2, 0));
        query.purpose = purpose;
        EXPECT_FALSE(barrier->collideWithMe(query)) << "purpose " << purpose;
    }
}

TEST_F(BarrierTest, IgnoredClassesPassAndTheOldKeyNamesThem)
{
    CBarrier* barrier = make<CBarrier>("Gate");
    DynamicString error;
    // The text's filterIgnoredClasses key fills the ignoredClasses field. A plain CLevelActor then
    // passes, while an actor of another class is still stopped.
    ASSERT_TRUE(read(barrier, "\tname = Gate\n\tfilterIgnoredClasses = CLevelActor\n", error)) << (const char*)error;
    EXPECT_STREQ(barrier->ignoredClasses, "CLevelActor");
    setUpOrFail(barrier);
    EXPECT_FALSE(barrier->stops(make("Level")));
    EXPECT_TRUE(barrier->stops(make<CGuruStandIn>("Guru")));
}

TEST_F(BarrierTest, ABarrierThinnerThanHalfAFootIsRefused)
{
    struct SCase {
        CVector size;
        const char* error;
    };
    // Every side must be at least 0.5, and exactly 0.5 is accepted. One short side is enough to
    // refuse: 5 by 5 by 0.4 fails on its depth alone.
    const SCase kCases[] = { { CVector(5, 5, 0.4f), "Invalid size: 5,5,0.4" },
                             { CVector(0, 1, 1), "Invalid size: 0,1,1" },
                             { CVector(0.5f, 0.5f, 0.5f), nullptr } };
    for (const SCase& c : kCases) {
        CBarrier* barrier = make<CBarrier>("Thin");
        barrier->size = c.size;
        DynamicString error;
        EXPECT_EQ(setUp(barrier, error), c.error == nullptr);
        if (c.error) {
            EXPECT_STREQ(error, c.error);
        }
    }
}

} // namespace
