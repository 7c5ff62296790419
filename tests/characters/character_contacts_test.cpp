// What a character answers to queries, which characters pass through each
// other, and the contacts of its main geom: floor flags, belts, platforms
// and hard hits.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "actorbase/physics_owner.h"
#include "actors/conbelt.h"
#include "actors/platform.h"
#include "support/character_fixture.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/joint_motor.h"
#include "physics/core/mass.h"
#include "physics/world/physics.h"
#include "support/test_support.h"

namespace {

using CharacterContacts = CharacterTest;

// Makes a unit box without a body; a test that needs a moving one attaches a body afterwards. The
// box's place doesn't matter, because the tests build their contact groups by hand. The caller has
// to destroy the geom, and the actor may be null.
phGeom* staticBox(int material, CActor* actor)
{
    phGeom* g = CreateBox(gPhysics->space, 1, 1, 1);
    GeomSetMaterial(g, (EGeomMaterial)material);
    GeomSetActor(g, actor);
    return g;
}

// A unit sphere swept along +x through the character's middle.
bool sweepHits(CCharacter* c, int purpose, CActor* asking = nullptr, int groundType = 0, int* reported = nullptr)
{
    CCollisionInfo q;
    // The defaults come first, so that the purpose, the asker and the ground type set below stand.
    q.setDefaults();
    q.purpose = purpose;
    q.queryingActor = asking;
    q.context.groundType = groundType;
    // The sphere starts 5 to the left of the character at half its height of 5 and travels 10, so
    // it ends 5 to the right and passes right through.
    q.setupMovingSphere(c->getPos() + CVector(-5, 2.5f, 0), 0.5f, CVector(10, 0, 0));
    const bool hit = c->collideWithMe(q);
    if (reported)
        *reported = q.getResult().context.groundType;
    // The character leaves the query's own ground type at 0, whether it was hit or not; a given
    // value survives only in the result. A caller that uses the query again has to set it again.
    EXPECT_EQ(q.context.groundType, 0) << "the query's ground type after a character";
    return hit;
}

// The purposes fall into three groups: 2, 5 and 7 find a character alive or dead, 0, 3 and 8 only
// a living one, and 1, 4, 10 and 12 neither.
TEST_F(CharacterContacts, TheDeadAnswerOnlyBoxAndPickingPurposes)
{
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0));
    const struct {
        int purpose;
        bool alive, dead;
    } cases[] = {
        { 0, true, false },  { 1, false, false }, { 2, true, true },   { 3, true, false }, { 4, false, false },
        { 5, true, true },   { 7, true, true },   { 8, true, false },  { 10, false, false }, { 12, false, false },
    };
    for (const auto& k : cases) {
        // The row before left the character dead, so it is revived first.
        c->setDeadState(0);
        EXPECT_EQ(sweepHits(c, k.purpose), k.alive) << k.purpose;
        c->setDeadState(1);
        EXPECT_EQ(sweepHits(c, k.purpose), k.dead) << k.purpose;
    }
}

// Only a positive ground type was tried as one the query has: 7 is kept, while 0 and -1 both count
// as none and give 16.
TEST_F(CharacterContacts, AHitOnACharacterReportsGroundTypeSixteenUnlessTheQueryHasOne)
{
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0));
    const struct {
        int given, reported;
    } cases[] = { { 0, 16 }, { -1, 16 }, { 7, 7 } };
    for (const auto& k : cases) {
        // The start value is none of the expected ones, so a result that was never written would
        // show.
        int reported = -99;
        ASSERT_TRUE(sweepHits(c, 0, nullptr, k.given, &reported));
        EXPECT_EQ(reported, k.reported) << k.given;
    }
}

TEST_F(CharacterContacts, CharactersPassThroughThoseTheyIgnoreOrWhileSuspended)
{
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0));
    // The other character only asks. At z = 30 it is far from the sweep, which can hit nothing but
    // the first character.
    CTestCharacter* other = makeCharacter("other", CVector(0, 0, 30));
    const struct {
        const char* what;
        bool otherIgnoresMe, iIgnoreOther, suspended;
        bool hit;
    } cases[] = {
        { "strangers", false, false, false, true },
        { "listed by the asker", true, false, false, false },
        { "listed by me", false, true, false, false },
        { "suspended", false, false, true, false },
    };
    for (const auto& k : cases) {
        // Setting the counts to 0 is enough to empty both lists. One entry on either side is then
        // enough for the two to pass through each other, so the relation works both ways though
        // only one of them holds it.
        other->ignoreCount = c->ignoreCount = 0;
        if (k.otherIgnoresMe)
            other->ignoreList[other->ignoreCount++] = c;
        if (k.iIgnoreOther)
            c->ignoreList[c->ignoreCount++] = other;
        c->characterCollisionSuspended = k.suspended;
        EXPECT_EQ(sweepHits(c, 0, other), k.hit) << k.what;
        // The direct question has to agree with the sweep, which reaches the same rule through a
        // query.
        EXPECT_EQ(c->shouldCollideWithCharacter(other), k.hit) << k.what;
    }
}

TEST_F(CharacterContacts, ResumingIgnoresTheCharactersOverlappingNowUpToEight)
{
    CTestCharacter* c = makeCharacter("crowded", CVector(0, 0, 0));
    const struct {
        CVector at;
        int deadState;
        bool overlaps;
    } others[] = {
        { CVector(2.9f, 0, 0), 0, true },    // within both radii and 1 of slack
        { CVector(3.1f, 0, 0), 0, false },
        { CVector(0, 5.9f, 0), 0, true },    // above, within the height and 1
        { CVector(0, 6.1f, 0), 0, false },
        { CVector(0, 0, 1), 2, false },      // gone
        { CVector(0, 0, -1), 1, true },
        { CVector(1, 0, 1), 0, true },  { CVector(-1, 0, 1), 0, true }, { CVector(1, 0, -1), 0, true },
        { CVector(-1, 0, -1), 0, true }, { CVector(2, 0, 0), 0, true }, { CVector(-2, 0, 0), 0, true },
    };
    // The slots are started afresh and filled by hand in the loop, since resuming looks for
    // overlapping characters there.
    game->characterSlotCount = 0;
    int overlapping = 0;
    for (const auto& o : others) {
        CTestCharacter* other = makeCharacter("other", o.at);
        other->setDeadState(o.deadState);
        EXPECT_EQ(c->isIntersectingCharacter(other), o.overlaps) << o.at.x << " " << o.at.y << " " << o.at.z;
        game->characterSlots[game->characterSlotCount++] = { other, 0.0f };
        overlapping += o.overlaps;
    }
    // Nine is one more than the ignore list holds, which is what brings out the warning below. A
    // row added or changed above has to keep more than eight overlapping.
    ASSERT_EQ(overlapping, 9);
    // The character is in the slots as well, as the scan would find it in play.
    game->characterSlots[game->characterSlotCount++] = { c, 0.0f };
    c->disableCharacterCollision(true);
    EXPECT_TRUE(c->isCharacterCollisionSuspended());
    // Resuming builds the ignore list, so that characters standing inside each other aren't
    // suddenly in collision. The ninth is left out with a warning, and the list stays at eight.
    const std::string report = captureReport([&] { c->disableCharacterCollision(false); });
    EXPECT_FALSE(c->isCharacterCollisionSuspended());
    EXPECT_EQ(c->getIgnoreCount(), 8);
    EXPECT_NE(report.find("CHARACTER: **WARNING** Too many actors in temporary ignore collision list for character "
                          "'crowded'."),
              std::string::npos)
        << report;
    for (int i = 0; i < c->getIgnoreCount(); i++)
        EXPECT_TRUE(c->isIntersectingCharacter(c->getIgnored(i)));
    // Resuming while not suspended changes nothing.
    c->ignoreCount = 3;
    // The count was set to 3 because a second scan would bring it back to 8; that it stays 3 shows
    // no scan was made.
    c->disableCharacterCollision(false);
    EXPECT_EQ(c->getIgnoreCount(), 3);
}

// The limit is a cosine of 0.5, not included: 59 degrees gives about 0.515 and counts, 60 doesn't.
// At 120 the cosine is -0.5, so the sign matters and a surface facing down is no floor. Contact
// with the set geom raises the touching flag, contact with another geom the on-top flag, never
// both.
TEST_F(CharacterContacts, OnlyANormalWithinSixtyDegreesOfUpSetsAFloorFlag)
{
    gPhysics->initSet();
    ASSERT_NE(physSetID, nullptr);
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0), ePhysicsModeSimulated);
    phGeom* box = staticBox(0, nullptr);
    const float kDeg = 3.14159265f / 180.0f;
    const struct {
        float degrees;
        bool setGeom, characterFirst;
        bool touchingFloor, onTop;
    } cases[] = {
        { 59, true, true, true, false },  { 60, true, true, false, false },  { 59, false, true, false, true },
        { 60, false, true, false, false }, { 59, false, false, false, true }, { 0, true, false, true, false },
        { 120, false, true, false, false },
    };
    for (const auto& k : cases) {
        // Cleared for each row, so that a flag can't be left over from the one before.
        c->clearFloorFlags();
        phGeom* other = k.setGeom ? physSetID : box;
        // The normal points into the first geom: up into the character
        // when it is first, down into the other when it is second.
        CVector n(sinf(k.degrees * kDeg), cosf(k.degrees * kDeg), 0);
        if (!k.characterFirst)
            n = -n;
        SContactGroup g(k.characterFirst ? c->mainGeom : other, k.characterFirst ? other : c->mainGeom, { n });
        // The callback is called directly with a group made by hand, so neither geom has to be
        // moved into contact.
        c->processNotifyContactCallBack(g.group);
        EXPECT_EQ(c->isTouchingFloor(), k.touchingFloor) << k.degrees << " " << k.setGeom;
        EXPECT_EQ(c->isOnTopOfAnotherGeom(), k.onTop) << k.degrees << " " << k.setGeom;
    }
    GeomDestroy(box);
}

TEST_F(CharacterContacts, ARelativeSpeedOfFourReportsAHit)
{
    CTestCharacter* c = makeCharacter("c", CVector(0, 0, 0), ePhysicsModeSimulated);
    phBody* rock = BodyCreate(gPhysics->world);
    phGeom* geom = staticBox(0, nullptr);
    GeomSetBody(geom, rock);
    const struct {
        float speed;
        int notes;
    } cases[] = { { 4.0f, 1 }, { 3.99f, 0 }, { 10.0f, 1 }, { 0.0f, 0 } };
    for (const auto& k : cases) {
        // The speed is written straight into the body's last velocity, which is what the callback
        // reads; no physics step runs here to fill it.
        rock->lastLinearVel[0] = k.speed;
        CGameBase::collisionNotifyQueueCount = 0;
        SContactGroup g(c->mainGeom, geom, { CVector(1, 0, 0) });
        c->processNotifyContactCallBack(g.group);
        EXPECT_EQ(CGameBase::collisionNotifyQueueCount, k.notes) << k.speed;
    }
    // The queue's count is static and would carry over into later tests.
    CGameBase::collisionNotifyQueueCount = 0;
    GeomDestroy(geom);
    BodyDestroy(rock);
}

// With the belt turned by a quarter, forward at speed 3 pushes along +x and left along +z. The
// slab has the conveyor material but its actor is no belt, so it gives no push and no error.
TEST_F(CharacterContacts, ABeltPushesAlongItsDirectionUnlessDisabledOrNotABelt)
{
    CTestCharacter* c = makeCharacter("rider", CVector(0, 0, 0), ePhysicsModeSimulated);
    CConbelt* belt = make<CConbelt>("belt");
    const CEulerAngles quarterTurn(0.0f, 1.5707964f, 0.0f);   // the belt's +z is the world's +x
    belt->setPosEulerAngles(nullptr, &quarterTurn);
    belt->movementSpeed = 3.0f;
    phGeom* belted = staticBox(eGeomMaterialConveyor, belt);
    CTestBlock* block = make<CTestBlock>("slab");
    phGeom* slab = staticBox(eGeomMaterialConveyor, block);
    const struct {
        const char* what;
        phGeom* under;
        int direction;
        bool enabled;
        CVector push;
    } cases[] = {
        { "forward", belted, 1, true, CVector(3, 0, 0) },   { "backward", belted, 2, true, CVector(-3, 0, 0) },
        { "left", belted, 3, true, CVector(0, 0, 3) },      { "right", belted, 4, true, CVector(0, 0, -3) },
        { "no direction", belted, 0, true, CVector(0, 0, 0) }, { "disabled", belted, 1, false, CVector(0, 0, 0) },
        { "not a belt", slab, 1, true, CVector(0, 0, 0) },
    };
    for (const auto& k : cases) {
        belt->currentDirection = k.direction;
        belt->enable(k.enabled);
        // The callback's push has to start from zero, or a row without one would show the push of
        // the row before.
        c->pushVelocity = CVector(0, 0, 0);
        // A side contact first: only one facing the belt's up decides.
        SContactGroup g(c->mainGeom, k.under, { CVector(1, 0, 0), CVector(0, 1, 0) });
        c->processNotifyContactCallBack(g.group);
        // Compared by distance, since the sine and cosine of the quarter turn aren't exact in
        // floats.
        EXPECT_NEAR((c->pushVelocity - k.push).length(), 0.0f, 1e-5f) << k.what;
    }
    GeomDestroy(belted);
    GeomDestroy(slab);
}

TEST_F(CharacterContacts, AConveyorMaterialWithoutAnActorIsFatal)
{
    CTestCharacter* c = makeCharacter("rider", CVector(0, 0, 0), ePhysicsModeSimulated);
    phGeom* bare = staticBox(eGeomMaterialConveyor, nullptr);
    SContactGroup g(c->mainGeom, bare, { CVector(0, 1, 0) });
    // A conveyor geom with no actor at all is fatal, unlike the slab above, whose actor is merely
    // of another type. The death happens in a child process, so the geom still has to be destroyed
    // here.
    EXPECT_DEATH(c->processNotifyContactCallBack(g.group), "notifyContact - Material is conveyor but actor isn't");
    GeomDestroy(bare);
}

TEST_F(CharacterContacts, AMovingPlatformCarriesAndTurnsItsRider)
{
    CTestCharacter* c = makeCharacter("rider", CVector(2, 0, 0), ePhysicsModeSimulated);
    CPlatform* platform = make<CPlatform>("lift");
    phBody* body = BodyCreate(gPhysics->world);
    Mass mass;
    MassSetBoxTotal(&mass, 1.0f, 4, 1, 4);
    BodySetMass(body, &mass);
    BodySetPosition(body, 0, -0.5f, 0);
    BodySetLinearVel(body, 0, 0, 1.5f);
    BodySetAngularVel(body, 0, 0.6f, 0);
    phGeom* deck = staticBox(0, platform);
    GeomSetBody(deck, body);
    SContactGroup g(c->mainGeom, deck, { CVector(0, 1, 0) });
    c->processNotifyContactCallBack(g.group);
    // The deck turns at 0.6 a second, so one frame of a thirtieth of a second turns the rider by
    // 0.02.
    EXPECT_NEAR(c->platformHeadingChange, 0.6f / 30.0f, 1e-6f);
    float expected[3];
    // The speed is taken at the rider's place, 2 along x from the deck's centre. The turn gives
    // -0.6 * 2 = -1.2 along z there, which leaves 1.5 - 1.2 = 0.3.
    BodyGetPointVel(body, 2, 0, 0, expected);
    EXPECT_EQ(c->pushVelocity, CVector(expected[0], expected[1], expected[2]));
    EXPECT_NEAR(c->pushVelocity.z, 1.5f - 0.6f * 2.0f, 1e-5f) << "the turn adds to the deck's own speed";
    // The rider's next drive carries it at the deck's speed, and turns it.
    CVector still(0, 0, 0);
    // With no displacement of its own, the rider's motor gets just the push. Unlike a
    // displacement, the push is already a speed and isn't scaled. The drive uses it up, so a rider
    // is carried on only while new contacts set it again.
    c->collisionDetection(still);
    EXPECT_FLOAT_EQ(JointGetLMotorParam(c->linearMotor, 2 + 0x200), expected[2]);
    EXPECT_EQ(c->pushVelocity, CVector(0, 0, 0));
    c->applyDeltaHeading();
    // The platform's turn of 0.02 is an angle for one step, so it is scaled to a speed, as the
    // character's own turn would be.
    EXPECT_NEAR(JointGetAMotorParam(c->angularMotor, 2), 0.6f / 30.0f * gPhysics->getImpulseScalar2(), 1e-5f);
    // The geom refers to the body, so it goes first.
    GeomDestroy(deck);
    BodyDestroy(body);
}

} // namespace
