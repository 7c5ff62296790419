// The character's ragdoll and cloth: the soft body set up from the model's
// description, starting it (the body locked, the hit damage armed), hits on
// it within and after the cooldown, getting up (at rest, on a platform, and
// never while dead unless it stalls), the lying direction, and the cloth
// stepped by fidelity.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "actorbase/damage_info.h"
#include "actorbase/physics_owner.h"
#include "actors/platform.h"
#include "animation/bonesim.h"
#include "animation/dfm_cache.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "animation/skeleton_cache.h"
#include "animation/skeletal_system.h"
#include "support/character_fixture.h"
#include "characters/human.h"
#include "core/io/woxstream_memory.h"
#include "core/math/quat.h"
#include "core/text/strlist.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "support/skeletal_sim_support.h"
#include "support/skeleton_support.h"
#include "support/tree_support.h"

namespace {

// Runs ragdolls and cloth on small figures built in memory and checks the state they leave behind.
// For ragdolls, cacheFigure fills the skeleton, model and description caches, makeRagdoll sets a
// character up from them, and frame() steps the character and then the physics, so the caches and
// the floor must be ready before a character is made. Contacts from other actors are built by hand
// and passed to notifySBSContactFunc. The cloth tests skip the caches: they bind a strip model
// directly and compare the character's cloth with a twin stepped by hand.
const float kSoftFrame = 1.0f / 30.0f;

// A character that ragdolls, with the switches the kinds turn.
class CRagdollCharacter : public CTestCharacter {
public:
    // Setup gives this kind a soft body; the plain CTestCharacter of the first ragdoll test is
    // left with a null one.
    bool needsSoftBody() const override { return true; }
    // Read for a dead ragdoll: with it false the dead stay down, with it true a stalled one may
    // stop.
    bool earlyOutFromSoftBodySim() override { return earlyOut; }
    // The default 0 steps no cloth, 1 to 3 choose a way of stepping it, and 4 is fatal.
    int getClothFidelity() override { return fidelity; }
    // Keeps the damage it took.
    bool getHurt(SDamageInfo& damage) override
    {
        // Damage the base refuses is not kept, so the size of hurts counts accepted blows only.
        if (!CTestCharacter::getHurt(damage))
            return false;
        hurts.push_back(damage);
        return true;
    }
    bool earlyOut = false;
    int fidelity = 0;
    std::vector<SDamageInfo> hurts;
};

// The figure: "hips" (3.2 up) with "spine" - "head" above it and two legs
// 3 long below it; two animations, "bind" and "stand". Its description
// makes a box of every bone.
void cacheFigure()
{
    SSkeletonSource skeleton;
    // The second value is the parent's index in this list, -1 for the root. Spine and both legs
    // hang from the hips, the head from the spine.
    skeleton.bones = { { "hips", -1 }, { "spine", 0 }, { "head", 1 }, { "legL", 0 }, { "legR", 0 } };
    // The order gives the index: "stand" is animation 1, the one the tests start and the one
    // expected for getting up.
    skeleton.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31) };
    // Another test in the same run may already have initialised the system, so it is asked first.
    if (!isSkeletalSystemInitialised())
        initSkeletalSystem();
    const std::string skb = skeletonFileBytes(skeleton);
    CInStreamMemory skl(skb.data(), (int)skb.size());
    // The skeleton goes into the cache before the models, which refer to it by this name.
    CSkeletonCache::packageHandler__skl(0, "limp.skl", skl);
    SDeformableModelSource model;
    model.lodCount = 0;
    model.skeleton = "limp.skl";
    // Origins are relative to the parent: the head's pivot is at 3.2 + 0 + 1.5 = 4.7, and a leg 3
    // long from the hips ends 0.2 above the floor.
    model.boneOrigins = { CVector(0, 3.2f, 0), CVector(0, 0, 0), CVector(0, 1.5f, 0), CVector(-0.3f, 0, 0),
                          CVector(0.3f, 0, 0) };
    // One child index for each bone, -1 for none: hips lead to spine and spine to head. The legs
    // are the hips' children too, but this chain does not name them.
    model.childBones = { 1, 2, -1, -1, -1 };
    model.parts = { { "body", 0, CBoundingBox3D(CVector(-1, -3, -1), CVector(1, 2, 1)) } };
    // Both names get the same model, but only "limp" gets a description below. "bare" therefore
    // loads as a model and fails in setup, which is what the failure test needs.
    for (const char* name : { "limp.dfm", "bare.dfm" }) {
        std::string bfm, error;
        ASSERT_TRUE(writeDeformableModelFile(model, bfm, error)) << error;
        CInStreamMemory dfm(bfm.data(), (int)bfm.size());
        CDeformableModelCache::packageHandler__dfm(0, name, dfm);
    }

    // The offset is half the end point and the shape's y is the bone's length, so a box covers its
    // bone: the spine ends at 1.5, its box is 1.5 tall and centred at 0.75. The hips have no
    // length and get a box around their origin.
    struct {
        const char *name, *end, *offset, *shape, *stop;
    } bones[] = {
        { "hips", "0,0,0", "0,0,0", "0.8,0.4,0.4", "9999.9,-9999.9" },
        { "spine", "0,1.5,0", "0,0.75,0", "0.6,1.5,0.3", "-0.5,0.5" },
        { "head", "0,0.7,0", "0,0.35,0", "0.5,0.7,0.5", "9999.9,-9999.9" },
        { "legL", "0,-3,0", "0,-1.5,0", "0.3,3,0.3", "-0.8,0.8" },
        { "legR", "0,-3,0", "0,-1.5,0", "0.3,3,0.3", "-0.8,0.8" },
    };
    // The 5 after "Bones" has to match the number of rows in the table above.
    std::string text = "Figure\n13\nBones\n5\nList\n";
    for (const auto& b : bones) {
        text += std::string(b.name) + "\nend\n" + b.end + "\n";
        // The same pair is written three times, once for each axis.
        for (int axis = 0; axis < 3; axis++)
            text += std::string("stop\n") + b.stop + "\n";
        text += std::string("offset\n") + b.offset + "\nshape\n" + b.shape + "\nweight\n16\njoint\n0,1\ngeom\n0\n";
        text += "pinned\n0\nlock\n0\nfixed\n0.5,0.1\n";
    }
    text += "Links\n0\nList\n";
    cacheSkeletalSimText("limp.sbs", text);
}

// Holds the floor and the cached figure for each test, and keeps the bodies and geoms that striker
// makes so that TearDown can destroy them.
class CharacterRagdoll : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        // Emptied before filling, so a description cached by an earlier test can't make "bare"
        // succeed.
        CSkeletalSimFileCache::reset();
        // An ASSERT inside cacheFigure only returns from cacheFigure; this wrapper stops SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(cacheFigure());
        // The two triangles form a square 80 wide at height 0, which holds the characters the
        // tests place between x -30 and 30.
        const float s = 40.0f;
        ASSERT_NO_FATAL_FAILURE(
            loadFloor({ { CVector(-s, 0, -s), CVector(-s, 0, s), CVector(s, 0, s) },
                        { CVector(-s, 0, -s), CVector(s, 0, s), CVector(s, 0, -s) } }));
        gPhysics->initSet();
    }
    void TearDown() override
    {
        // Geoms go before the bodies they are attached to, and both before the base fixture is
        // torn down.
        for (phGeom* g : geoms)
            GeomDestroy(g);
        for (phBody* b : bodies)
            BodyDestroy(b);
        CharacterTest::TearDown();
        CSkeletalSimFileCache::reset();
        removeUnusedSkeletalAssets();
    }
    // A set-up ragdolling character on the figure model standing at the
    // point, in mode 0.
    CRagdollCharacter* makeRagdoll(const char* name, const CVector& at, const char* model = "limp.dfm",
                                   DynamicString* failure = nullptr)
    {
        // Name, model and position are set before setup runs, because setup finds the description
        // through the model and builds the soft body from it.
        CRagdollCharacter* c = new CRagdollCharacter;
        c->setName(name);
        c->modelInstance.setModelName(model);
        game->addActorToList(c);
        c->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        const bool ok = c->setup(error, warnings);
        // A caller that passes failure expects setup to go wrong and reads the reason itself; for
        // the others a failed setup fails the test. The character is returned either way, so after
        // a failure its soft body must not be relied on.
        if (failure)
            *failure = error.text;
        else
            EXPECT_TRUE(ok) << error.text;
        return c;
    }
    // A geom of another actor with a body moving at the velocity.
    phGeom* striker(CActor* actor, const CVector& velocity)
    {
        phBody* body = BodyCreate(gPhysics->world);
        BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
        phGeom* geom = CreateBox(nullptr, 1, 1, 1);
        GeomSetBody(geom, body);
        // The actor on the geom is how a contact leads back to who struck: the hit test expects it
        // as whoFired.
        GeomSetActor(geom, actor);
        bodies.push_back(body);
        geoms.push_back(geom);
        return geom;
    }
    // The character's frame as the kinds that ragdoll run it, then the
    // physics step.
    void frame(CRagdollCharacter* c)
    {
        // The autonomy step comes first because it may take a start request; whether the soft body
        // is active is asked only after it, so a ragdoll started in this frame is also simulated
        // in it.
        c->processAutonomy(kSoftFrame);
        c->process(kSoftFrame);
        if (c->isSoftBodyActive())
            c->processSoftBodySim(kSoftFrame);
        gPhysics->process(kSoftFrame, 2);
    }
    // True only while the ragdoll blends back into the animation. One that stops outright is
    // inactive and gives false here, so tests for rising check both.
    bool gettingUp(CRagdollCharacter* c) { return c->softBody->isTweeningActive() != 0; }

    std::vector<phBody*> bodies;
    std::vector<phGeom*> geoms;
};

// Tries both ways into a ragdoll, the direct call and the request flag, on a character whose soft
// body is null. Mode and position must stay as they were.
TEST_F(CharacterRagdoll, WithoutASoftBodyNothingRagdolls)
{
    CTestCharacter* c = makeCharacter("plain", CVector(0, 0, 0), ePhysicsModeSimulated);
    EXPECT_EQ(c->softBody, nullptr);
    CVector v(0, 0, 5);
    c->startSoftBodySim(&v, nullptr, -1);
    c->ragdollStartRequest = true;
    c->processAutonomy(kSoftFrame);
    c->processSoftBodySim(kSoftFrame);
    EXPECT_FALSE(c->isSoftBodyActive());
    EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeSimulated);
    EXPECT_EQ(c->getPos(), CVector(0, 0, 0));
    EXPECT_TRUE(c->ragdollStartRequest) << "nothing took the request";
    EXPECT_TRUE(c->okToSyncMe());
}

TEST_F(CharacterRagdoll, SetUpBindsTheModelsDescriptionOrFailsWithItsReason)
{
    CRagdollCharacter* c = makeRagdoll("limp", CVector(0, 0, 0));
    ASSERT_NE(c->softBody, nullptr);
    ASSERT_EQ(c->softBody->getBoneCount(), 5);
    EXPECT_FALSE(c->isSoftBodyActive());
    // Each bone's geom has to name the character, or a contact on a limb could not be traced to
    // it.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(GeomGetActor(c->softBody->getBone(i)->geom), c) << i;

    DynamicString failure;
    makeRagdoll("bare", CVector(5, 0, 0), "bare.dfm", &failure);
    EXPECT_NE(std::string(failure.text).find("bare.sbs"), std::string::npos) << failure.text;
}

TEST_F(CharacterRagdoll, StartingLocksTheBodyClearsTheChannelsAndArmsTheHitDamage)
{
    // Started directly, and by the request the autonomy step takes.
    std::vector<u32> attacks;
    // The two characters stand 10 apart so that their ragdolls don't touch, and get the same push
    // at the same point, so only the route differs.
    for (bool byRequest : { false, true }) {
        SCOPED_TRACE(byRequest);
        CRagdollCharacter* c = makeRagdoll(byRequest ? "asked" : "direct", CVector(byRequest ? 10.0f : 0.0f, 0, 0));
        c->setAnimation(1, 0.0f, 0.0f, 0);
        if (byRequest) {
            c->ragdollStartRequest = true;
            c->ragdollRequestVelocity = c->ragdollRequestImpulseVelocity = CVector(0, 0, 5);
            c->ragdollRequestImpulsePoint = CVector(0, 4, 0);
            c->processAutonomy(kSoftFrame);
        } else {
            CVector v(0, 0, 5), at(0, 4, 0);
            c->startSoftBodySim(&v, &at, -1);
        }
        EXPECT_TRUE(c->isSoftBodyActive());
        EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeLocked);
        EXPECT_FALSE(GeomIsEnabled(c->mainGeom));
        EXPECT_FALSE(c->ragdollStartRequest);
        EXPECT_EQ(c->ragdollRequestVelocity, CVector(0, 0, 0));
        // The autonomy step runs the timers after it started the ragdoll.
        const float ran = byRequest ? kSoftFrame : 0.0f;
        // The direct start leaves the full 0.25 and 0.5. By request one frame of 1/30 has already
        // run off, leaving about 0.217 and 0.467.
        EXPECT_FLOAT_EQ(c->ragdollHitCooldown, 0.25f - ran);
        EXPECT_FLOAT_EQ(c->restCheckTimer, 0.5f - ran);
        EXPECT_FLOAT_EQ(c->ragdollDamageStrength, 99999.9f);
        EXPECT_EQ(c->ragdollDamageType, 1);
        EXPECT_NE(c->ragdollAttackId, 0u);
        attacks.push_back(c->ragdollAttackId);
        EXPECT_FALSE(c->okToSyncMe()) << "a moving ragdoll does not sync";
    }
    EXPECT_NE(attacks[0], attacks[1]) << "each start its own attack";
}

TEST_F(CharacterRagdoll, AHitWithinAQuarterSecondOfTheStartIsIgnored)
{
    const struct {
        float after;        // seconds since the start
        float speed;        // of the striking body
        bool recorded, hurt;
    } cases[] = {
        { 0.0f, 10.0f, false, false },
        { 0.24f, 10.0f, false, false },
        { 0.26f, 10.0f, true, true },
        { 0.26f, 0.66f, true, false },    // 6 x 0.66 = 3.96 is below the hurt speed of 4
        { 0.26f, 0.67f, true, true },
    };
    // It stands far from the struck characters; only its identity matters, since the contact is
    // made by hand.
    CTestBlock* thrower = makeBlock("thrower", CBoundingBox3D(CVector(30, 0, 30), CVector(31, 1, 31)));
    float x = -30.0f;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.after << " s, speed " << k.speed);
        CRagdollCharacter* c = makeRagdoll("struck", CVector(x, 0, 0));
        const CVector point(x, 4, 0);
        x += 8.0f;
        // Started without a push, so the striker's speed is the only motion that counts towards
        // the blow.
        CVector none(0, 0, 0);
        c->startSoftBodySim(&none, nullptr, -1);
        // Moves only the timers, with no physics step: after 0.24 the cooldown still has 0.01 left
        // and the hit is dropped, after 0.26 it has run out.
        c->updateTimers(k.after);
        phGeom* bone = c->softBody->getBone(1)->geom;
        // The striker is the first geom and the bone the second, with normals pointing up. The
        // recorded normal is turned round for the ragdoll, hence the (0, -1, 0) expected below.
        SContactGroup hit(striker(thrower, CVector(0, -k.speed, 0)), bone, { CVector(0, 1, 0), CVector(0, 1, 0) },
                          { point, point + CVector(0, 0.2f, 0) });
        CCharacter::notifySBSContactFunc(c, hit.group);
        // Being recorded and being hurt are separate: at speed 0.66 the impact is noted but no
        // damage is sent, while 0.67 gives 6 x 0.67 = 4.02 and hurts.
        EXPECT_EQ(c->lastRagdollImpact, k.recorded);
        // The group has two contact points, so a hurting hit gives two entries. The first comes
        // from the first point, which is why hurts[0] is compared with it.
        ASSERT_EQ(c->hurts.size(), k.hurt ? 2u : 0u) << "one blow a contact";
        if (k.recorded) {
            EXPECT_EQ(c->lastRagdollImpactNormal, CVector(0, -1, 0)) << "seen from the ragdoll's side";
        }
        if (k.hurt) {
            const SDamageInfo& d = c->hurts[0];
            EXPECT_EQ(d.attackId, c->ragdollAttackId);
            EXPECT_EQ((int)d.damageType, 1);
            EXPECT_FLOAT_EQ(d.strength, 99999.9f);
            EXPECT_EQ(d.whoFired.ptr(), thrower);
            EXPECT_EQ(d.notify.result.point, point);
            EXPECT_GT(c->hurtTimer, 0.0f) << "the blow was taken";
        }
    }
}

TEST_F(CharacterRagdoll, LyingOnAMovingPlatformOverASecondItGetsUpThoughStillMoving)
{
    CPlatform deck;
    const struct {
        bool onPlatform;
        bool up;
    } cases[] = { { true, true }, { false, false } };
    float x = -10.0f;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.onPlatform);
        CRagdollCharacter* c = makeRagdoll("rider", CVector(x, 0, 0));
        x += 20.0f;
        CVector push(0, 0, 3);
        c->startSoftBodySim(&push, nullptr, -1);
        // Uses up the 0.25 s start cooldown, so that the deck's contacts are not ignored.
        c->updateTimers(0.3f);
        // The deck moves too slowly to hurt; every frame the ragdoll lies on
        // it (the floor's contacts come first and clear the flag).
        SContactGroup lying(c->softBody->getBone(0)->geom, striker(&deck, CVector(0.5f, 0, 0)), { CVector(0, 1, 0) },
                            { c->getPos() });
        int frames = 0;
        // 33 frames are 1.1 s: past the second a platform needs, but far short of the 10 s after
        // which a ragdoll counts as at rest anyway. The case without the deck must therefore still
        // be down.
        while (frames < 33 && !gettingUp(c)) {
            if (k.onPlatform) {
                // Sent again before each frame, because the physics step at the end of the frame
                // clears the flag through the floor's contacts.
                CCharacter::notifySBSContactFunc(c, lying.group);
                ASSERT_TRUE(c->ragdollOnPlatform);
            }
            frame(c);
            frames++;
        }
        EXPECT_EQ(gettingUp(c), k.up) << frames << " frames";
        EXPECT_TRUE(c->hurts.empty());
        if (k.up) {
            EXPECT_GE(frames, 30) << "not before a second on the deck";
            EXPECT_LE(frames, 31) << "the first frame past a second";
            EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeSimulated);
        }
    }
}

TEST_F(CharacterRagdoll, ADeadCharacterStaysDownUnlessItsRagdollStallsAndMayGiveUp)
{
    // A ragdoll counts as at rest 10 s after its start whatever it does.
    const int kFrames = 310;
    const struct {
        int deadState;
        bool earlyOut;
        bool up;
        bool tween;      // blends back into the animation, or stops at once
    } cases[] = {
        { 0, false, true, true },
        { 1, false, false, false },
        { 1, true, true, false },
    };
    float x = -20.0f;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "dead " << k.deadState << ", early out " << k.earlyOut);
        CRagdollCharacter* c = makeRagdoll("fallen", CVector(x, 0, 0));
        x += 20.0f;
        c->earlyOut = k.earlyOut;
        c->setDeadState(k.deadState);
        CVector push(0, 0, 2);
        c->startSoftBodySim(&push, nullptr, -1);
        bool rose = false;
        for (int i = 0; i < kFrames && !rose; i++) {
            frame(c);
            // Either sign of rising ends the loop at once, so the checks below see the state in
            // the very frame it rose: blending for the living, already inactive for the stalled
            // dead.
            rose = !c->isSoftBodyActive() || gettingUp(c);
        }
        EXPECT_EQ(rose, k.up);
        // Marked for both dead cases, whether or not the ragdoll later stopped.
        EXPECT_EQ(c->ragdollHappened, k.deadState != 0 ? 1 : 0);
        if (k.up) {
            EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeSimulated);
            EXPECT_NEAR(c->getPos().y, 0.0f, 1e-4f) << "stood on the floor under its root";
            EXPECT_LE(fabsf(c->orient.heading), kPi);
            EXPECT_EQ(gettingUp(c), k.tween);
            EXPECT_EQ(c->isSoftBodyActive(), k.tween) << "a stalled ragdoll stops";
            EXPECT_EQ(c->okToSyncMe(), !k.tween) << "not while getting up";
        } else {
            EXPECT_EQ(c->getPhysicsMode(), ePhysicsModeLocked);
            EXPECT_TRUE(c->softBody->isSBSAtRest());
            EXPECT_TRUE(c->okToSyncMe()) << "a ragdoll at rest may sync";
        }
    }
}

// The sign of the z axis's height decides, with no margin: a pitch of -0.2 lifts it by only about
// 0.2 and already counts as on its back, while a level axis at pitch 0 does not.
TEST_F(CharacterRagdoll, LyingOnItsBackIsTheRootsZAxisPointingUp)
{
    const struct {
        float pitch;
        int dir;
    } cases[] = { { 0.0f, 0 }, { -1.5f, 1 }, { 1.5f, 0 }, { -0.2f, 1 } };
    CRagdollCharacter* c = makeRagdoll("turned", CVector(0, 0, 0));
    for (const auto& k : cases) {
        // Turns the root bone by hand; no ragdoll is started, since the direction is read from the
        // model's pose.
        c->modelInstance.setBoneOrientInParentBoneSpace(0, euler2quat_L2P(CEulerAngles(k.pitch, 0.0f, 0.0f)));
        EXPECT_EQ(c->getGetupFromSoftbodyDir(), k.dir) << k.pitch;
    }
    // Starts at a value other than 0, so the 0 found afterwards must have been written by the
    // call.
    float frame = 7.0f;
    EXPECT_EQ(c->getGetupFromSoftbodyAni(frame), 1);
    EXPECT_EQ(frame, 0.0f);
}

// ---- Cloth ----------------------------------------------------------------------------------------

// A strip hanging from "anchor": bones b1 ... b3 and the end "tip", each 1
// below its parent, as a test character's model, with a cloth of the three.
class CharacterCloth : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = boneChain({ "anchor", "b1", "b2", "b3", "tip" });
        loadSkeletonSource(skeleton, source, "strip.skb");
        nameTestModel(model, "strip.dfm", nullptr);
        // Each bone has the next as its child and the last has none. The origins are filled in
        // before the skeleton is bound to the model.
        for (int b = 0; b < 5; b++) {
            model.boneOrigins[b] = b == 0 ? CVector(0, 0, 0) : CVector(0, -1, 0);
            model.childBones[b] = b + 1 < 5 ? b + 1 : -1;
        }
        DynamicString error;
        model.setSkeletonPtr(&skeleton, error);
    }
    // A character on the strip whose cloth was just set up, moved by one
    // since the last frame.
    void dress(CRagdollCharacter& c, CClothSim& cloth)
    {
        c.modelInstance.setModelName("strip.dfm");
        c.modelInstance.setModelPtr(&model);
        std::string text = "Cloth\n17\nBones\n3\nlabel\n";
        for (int i = 1; i <= 3; i++)
            text += "b" + std::to_string(i) +
                    "\n0,0.98,32,0.01,0,0,-1,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,0\n";
        text += "Collide\n0\nLinks\nReserved\n0\nScale\n1\n";
        CInStreamMemory in(text.data(), (int)text.size());
        DynamicString error;
        ASSERT_TRUE(cloth.load(in, error)) << error.text;
        cloth.setup(&c.modelInstance, error);
        // The cloth is set up first and the move made after it: from 0 to 1 along x gives
        // processClothSim a frame move of (1, 0, 0), the same move the test hands to the twin.
        c.previousPosition = CVector(0, 0, 0);
        const CVector at(1, 0, 0);
        c.setPos(&at, nullptr);
    }
    void TearDown() override { CharacterTest::TearDown(); }

    CSkeleton skeleton;
    CDeformableModel model;
};

TEST_F(CharacterCloth, EachFidelityStepsTheClothItsOwnWay)
{
    const float dt = 1.0f / 15.0f;
    // The steps each fidelity should take, run by hand on a twin.
    const struct {
        int fidelity;
        int steps;        // single steps of dt / steps, each with the whole move
        int subSteps;     // or one step of that many sub-steps
    } cases[] = { { 1, 1, 0 }, { 2, 2, 0 }, { 3, 0, 2 } };
    // Indexed by the fidelity itself, 1 to 3, so element 0 stays unused.
    float x[4] = {};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fidelity);
        // Both are made anew for each case, because a step changes the cloth and the next fidelity
        // must start from the same state.
        CRagdollCharacter c, twin;
        CClothSim* cloth = new CClothSim;
        c.clothSim = cloth;
        CClothSim reference;
        dress(c, *cloth);
        dress(twin, reference);
        c.fidelity = k.fidelity;
        c.processClothSim(dt);
        const CVector move(1, 0, 0);
        CMatrix identity = kMatrixIdentity;
        const CVector at = twin.getPos();
        for (int i = 0; i < k.steps; i++) {
            // The step takes the move by address, so each one gets a fresh copy of the whole move.
            CVector m = move;
            reference.process(dt / (float)k.steps, &twin.modelInstance, &m, &at, &identity, 1);
        }
        if (k.subSteps) {
            CVector m = move;
            reference.process(dt, k.subSteps, &twin.modelInstance, &m, &at, &identity, 1);
        }
        for (int b = 0; b < 3; b++) {
            // Compared exactly, not within a tolerance: the same steps from the same start must
            // give the same floats.
            EXPECT_EQ(cloth->bones[b].position.x, reference.bones[b].position.x) << b;
            EXPECT_EQ(cloth->bones[b].position.y, reference.bones[b].position.y) << b;
        }
        x[k.fidelity] = cloth->bones[2].position.x;
        // The model belongs to the fixture, so both characters let go of it before they are
        // destroyed at the end of the loop body.
        c.modelInstance.setModelPtr(nullptr);
        twin.modelInstance.setModelPtr(nullptr);
    }
    // Shows that the comparison can tell the ways apart: if one step of 1/15 and two of 1/30 ended
    // alike, a wrong choice of fidelity would pass unnoticed.
    EXPECT_NE(x[1], x[2]) << "two half steps are not one whole step";
}

using CharacterClothDeathTest = CharacterCloth;

TEST_F(CharacterClothDeathTest, AFidelityBeyondThreeIsFatalAndZeroStepsNothing)
{
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, which is more dependable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CRagdollCharacter c;
    CClothSim* cloth = new CClothSim;
    c.clothSim = cloth;
    dress(c, *cloth);
    const float before = cloth->bones[2].position.x;
    // The fidelity is still 0 here. The character has moved by 1, so an unchanged position means
    // that no step was taken.
    c.processClothSim(kSoftFrame);
    EXPECT_EQ(cloth->bones[2].position.x, before);
    c.fidelity = 4;
    // The fatal call happens in a child process; this one goes on, so the model still has to be
    // released below.
    EXPECT_DEATH(c.processClothSim(kSoftFrame), "CCharacter::processClothSim - Don't know how to handle cloth sim");
    c.modelInstance.setModelPtr(nullptr);
}

// A humanoid on the figure whose kind needs no parts or bones.
class CLimpHuman : public CHuman {
public:
    bool findParts(String&) override { return true; }
    bool findBones(char*) override { return true; }
};

TEST_F(CharacterRagdoll, AHumanDeadWhenItStartsProcessingStartsLimp)
{
    // Going limp needs all three: dead, in play and not yet a ragdoll. Each row after the first
    // two changes one of these.
    const struct {
        const char* what;
        int deadState;
        bool enabled;
        bool alreadyLimp;
        bool limp;
    } kCases[] = {
        { "alive", 0, true, false, false },
        { "dead", 1, true, false, true },
        { "dead, out of play", 1, false, false, false },
        { "dead, already limp", 1, true, true, true },
    };
    float x = -20.0f;   // each apart from the ones before
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        CLimpHuman* h = new CLimpHuman;
        h->setName("Fallen");
        h->modelInstance.setModelName("limp.dfm");
        h->charInfoFilename = "";
        game->addActorToList(h);
        const CVector at(x, 0, 0);
        h->setPos(&at, nullptr);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(h->setupGracefully(error, warnings)) << error.text;
        ASSERT_NE(h->softBody, nullptr);
        if (!k.enabled)
            h->enable(false);
        h->setDeadState(k.deadState);
        if (k.alreadyLimp)
            h->startSoftBodySim(nullptr, nullptr, -1);
        // Each start takes a new attack id, so an unchanged id after startProcessing shows that a
        // ragdoll already running was not started a second time.
        const u32 attack = h->ragdollAttackId;
        // Cleared so that startProcessing has a real change to make; the flag must be set again in
        // all four cases, the disabled one included.
        h->flags &= ~kActorFlag_Processing;
        h->startProcessing();
        EXPECT_TRUE(h->flags & kActorFlag_Processing);
        EXPECT_EQ(h->isSoftBodyActive() != 0, k.limp);
        EXPECT_EQ(h->getPhysicsMode(), k.limp ? ePhysicsModeLocked : ePhysicsModeSimulated);
        if (k.alreadyLimp) {
            EXPECT_EQ(h->ragdollAttackId, attack) << "started again";
        }
        x += 10.0f;
    }
}

} // namespace
