// Contact processing: the surface each pair of materials gets, the belt's
// motion, a character's footing, the solver values a contact carries over
// from the last step, the level contacts a resting body keeps, and the
// inverse effective mass at a contact.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "actorbase/character_base.h"
#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "console/host.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_hooks.h"
#include "support/physics_world_support.h"

namespace {

using PhysicsContacts = SPhysicsDriverTest;

const float kDegrees = 3.14159265f / 180.0f;

// A turn about z by the angle, 3 rows of 4.
void turnAboutZ(float degrees, float* R)
{
    // The rows act on column vectors, so the turned geom's own y axis comes out as (-s, c, 0) and
    // its upward part is the cosine of the angle. At 60 degrees that part is 0.5, at 59 degrees
    // about 0.515. The fourth number of each row is padding and stays 0.
    const float c = cosf(degrees * kDegrees), s = sinf(degrees * kDegrees);
    const float turned[12] = { c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0 };
    memcpy(R, turned, sizeof turned);
}

// A unit box, on a body or static, with a material.
phGeom* boxOf(bool withBody, int material, float x, float y, float z)
{
    // Only the box made on a body has a non-null body. Callers rely on that at clean-up: one with
    // a body goes through destroyBody, a static one through GeomDestroy.
    CPhysics& physics = *gPhysics;
    phGeom* geom;
    if (withBody) {
        geom = addBody(physics.world, physics.space, kBox, x, y, z)->firstGeom;
    } else {
        geom = CreateBox(physics.space, 1, 1, 1);
        GeomSetPosition(geom, x, y, z);
    }
    GeomSetMaterial(geom, (EGeomMaterial)material);
    return geom;
}

Contact contactAt(float px, float py, float pz, float nx, float ny, float nz, float depth)
{
    Contact c;
    // Everything the test does not name starts at zero, the surface, the friction direction and
    // the motion included. The belt cases that expect no motion, and so a zero direction, need
    // this.
    memset(&c, 0, sizeof c);
    const float p[3] = { px, py, pz }, n[3] = { nx, ny, nz };
    memcpy(c.geom.position, p, sizeof p);
    memcpy(c.geom.normal, n, sizeof n);
    c.geom.depth = depth;
    return c;
}

// The first joint of the group the last processContacts hung on a body of
// the pair.
phJointContact* madeJoint(phGeom* o1, phGeom* o2)
{
    // Only contactGroups is searched, not lastContactGroups, so a test that moves a body's groups
    // to the last step no longer finds its old joint here. A static geom has no body and is passed
    // over. The first geom wins when both bodies have groups.
    for (phGeom* g : { o1, o2 })
        if (g->body && g->body->contactGroups)
            return contactGroupJoints(g->body->contactGroups->group);
    return nullptr;
}

// The contact comes by value, so whatever processContacts writes into it stays out of the caller's
// copy. Tests read the outcome from the joint instead. For a single accepted contact the returned
// count is 1.
int processOne(phGeom* o1, phGeom* o2, Contact contact)
{
    CPhysics& physics = *gPhysics;
    SPhysicsContext context = { physics.world, physics.space, physics.contactGroup };
    return physics.processContacts(&context, o1, o2, &contact, 1);
}

TEST_F(PhysicsContacts, EachMaterialRuleGivesItsSurface)
{
    gPhysics->initSet();
    const float kInfinite = 1e30f;
    // A ramp's normal is (-sin, cos, 0) of its slope. At 45 degrees that is about (-0.707, 0.707,
    // 0), which material 13 is expected to flatten to (-1, 0, 0). At 40 degrees it is about
    // (-0.643, 0.766, 0) and must come through unchanged, so the two ramps bracket the slope at
    // which a floor turns into a wall.
    const float s45 = sinf(45 * kDegrees), s40 = sinf(40 * kDegrees), c40 = cosf(40 * kDegrees);
    // Which bodies the joint is tied to. With kSecondOnly the second geom's body sits in node 0
    // and the joint is flagged as reversed; with the first body alone, node 1 is empty.
    enum EActsOn { kBoth, kFirstOnly, kSecondOnly, kFirstAlone };
    // One pair of materials with the contact normal handed in, then the surface, normal and
    // attachment expected back. The first geom has a body in every row; body2 decides whether the
    // second has one.
    struct SCase {
        const char* what;
        int m1, m2;
        bool body2;
        float nx, ny, nz;
        float tilt2;         // the second geom turned about z, degrees
        u32 collideBits2;
        int mode;
        // The expected friction. Rows with kInfinite need the very large value itself, as no flag
        // in the row marks unlimited grip.
        float mu;
        float outNx, outNy, outNz;
        EActsOn actsOn;
    } const cases[] = {
        { "default", 0, 0, true, 0, 1, 0, 0, ~0u, 0x3014, 0.82f, 0, 1, 0, kBoth },
        { "13 on a 45 degree ramp", 13, 0, false, -s45, s45, 0, 0, ~0u, 0x3018, 0.05f, -1, 0, 0, kFirstAlone },
        { "13 on a 40 degree ramp", 13, 0, false, -s40, c40, 0, 0, ~0u, 0x3018, 0.05f, -s40, c40, 0, kFirstAlone },
        { "13 second, seen from itself", 0, 13, true, s45, -s45, 0, 0, ~0u, 0x3018, 0.05f, 1, 0, 0, kBoth },
        { "13 on a floor", 13, 0, false, 0, 1, 0, 0, ~0u, 0x3018, 0.05f, 0, 1, 0, kFirstAlone },
        { "ragdoll bone on 7", 1, 7, true, 0, 1, 0, 0, ~0u, 0x301C, 0.82f, 0, 1, 0, kFirstAlone },
        { "7 on a ragdoll bone", 7, 1, true, 0, 1, 0, 0, ~0u, 0x301C, 0.82f, 0, 1, 0, kSecondOnly },
        { "ragdoll bone on 6", 1, 6, true, 0, 1, 0, 0, ~0u, 0x301C, 0.82f, 0, 1, 0, kFirstAlone },
        { "ragdoll bone on 0", 1, 0, true, 0, 1, 0, 0, ~0u, 0x301C, 0.82f, 0, 1, 0, kBoth },
        { "3 on collide bits 1", 3, 0, false, 0, 1, 0, 0, 1u, 0x0014, kInfinite, 0, 1, 0, kFirstAlone },
        { "3 on collide bits 3", 3, 0, false, 0, 1, 0, 0, 3u, 0x3014, 0.82f, 0, 1, 0, kFirstAlone },
        { "9", 9, 0, true, 0, 1, 0, 0, ~0u, 0x3018, 0.1f, 0, 1, 0, kBoth },
        { "slick", 0, 4, true, 0, 1, 0, 0, ~0u, 0x3014, 0.2f, 0, 1, 0, kBoth },
        { "sticky", 2, 0, true, 0, 1, 0, 0, ~0u, 0x0014, kInfinite, 0, 1, 0, kBoth },
        { "slick before sticky", 2, 4, true, 0, 1, 0, 0, ~0u, 0x3014, 0.2f, 0, 1, 0, kBoth },
        { "10 on 10", 10, 10, true, 0, 1, 0, 0, ~0u, 0x0018, 0.05f, 0, 1, 0, kBoth },
        { "10 on 0", 10, 0, true, 0, 1, 0, 0, ~0u, 0x0018, kInfinite, 0, 1, 0, kBoth },
        { "6", 6, 0, true, 0, 1, 0, 0, ~0u, 0x3014, 0.82f, 0, 1, 0, kBoth },
        { "7 upright", 0, 7, true, 0, 1, 0, 0, ~0u, 0x3004, 0.05f, 0, 1, 0, kBoth },
        { "7 tilted 59 degrees", 0, 7, true, 0, 1, 0, 59, ~0u, 0x3004, 0.05f, 0, 1, 0, kBoth },
        { "7 tilted 60 degrees", 0, 7, true, 0, 1, 0, 60, ~0u, 0x0014, kInfinite, 0, 1, 0, kBoth },
        { "static 7 tilted by its own turn", 0, 7, false, 0, 1, 0, 70, ~0u, 0x0014, kInfinite, 0, 1, 0, kFirstAlone },
        { "static 7 upright", 0, 7, false, 0, 1, 0, 0, ~0u, 0x3004, 0.05f, 0, 1, 0, kFirstAlone },
        { "14 bounces not", 14, 0, true, 0, 1, 0, 0, ~0u, 0x3010, 0.82f, 0, 1, 0, kBoth },
        { "15 bounces not", 0, 15, true, 0, 1, 0, 0, ~0u, 0x3010, 0.82f, 0, 1, 0, kBoth },
        { "16", 16, 0, true, 0, 1, 0, 0, ~0u, 0x3014, 0.82f, 0, 1, 0, kBoth },
        { "glass on the default", 8, 0, true, 0, 1, 0, 0, ~0u, 0x3014, 0.82f, 0, 1, 0, kBoth },
    };
    for (const SCase& c : cases) {
        phGeom* o1 = boxOf(true, c.m1, 0, 1, 0);
        phGeom* o2 = boxOf(c.body2, c.m2, 0, 0, 0);
        // The turned rows bracket the angle at which material 7 stops counting as upright: 59
        // degrees still gives friction 0.05, 60 degrees gives the unlimited one. The static row
        // shows that a geom without a body is judged by its own rotation.
        if (c.tilt2 != 0.0f) {
            float R[12];
            turnAboutZ(c.tilt2, R);
            GeomSetRotation(o2, R);
        }
        // Only the material 3 rows depend on this. Bits of 1 alone give unlimited friction, while
        // 3, which has a further bit set, falls back to 0.82.
        GeomSetCollideBits(o2, c.collideBits2);
        // The point lies where the top of the lower box, centred at 0, meets the bottom of the
        // upper one, centred at 1. No collision test runs: the contact is passed straight in, so
        // the ramp normals need no real ramp.
        ASSERT_EQ(1, processOne(o1, o2, contactAt(0, 0.5f, 0, c.nx, c.ny, c.nz, 0.01f))) << c.what;
        const phJointContact* j = madeJoint(o1, o2);
        ASSERT_NE(nullptr, j) << c.what;
        const ContactSurface& s = j->contact.surface;
        EXPECT_EQ(c.mode, s.mode) << c.what;
        EXPECT_FLOAT_EQ(c.mu, s.friction) << c.what;
        EXPECT_NEAR(c.outNx, j->contact.geom.normal[0], 1e-6f) << c.what;
        EXPECT_NEAR(c.outNy, j->contact.geom.normal[1], 1e-6f) << c.what;
        EXPECT_NEAR(c.outNz, j->contact.geom.normal[2], 1e-6f) << c.what;
        // From here to the switch the values are the same for every row: no rule in the table may
        // change the bounce, the second friction or the surface speed.
        EXPECT_EQ(0.0f, s.friction2) << c.what;
        EXPECT_EQ(0.1f, s.bounce) << c.what;
        EXPECT_EQ(0.1f, s.bounceMinSpeed) << c.what;
        EXPECT_EQ(0.0f, s.surfaceSpeed1) << c.what;
        switch (c.actsOn) {
        case kBoth:
            EXPECT_EQ(o1->body, j->node0.body) << c.what;
            EXPECT_EQ(o2->body, j->node1.body) << c.what;
            EXPECT_EQ(0u, j->flags & kJointReversed) << c.what;
            break;
        case kFirstOnly:
        case kFirstAlone:
            EXPECT_EQ(o1->body, j->node0.body) << c.what;
            EXPECT_EQ(nullptr, j->node1.body) << c.what;
            break;
        case kSecondOnly:
            EXPECT_EQ(o2->body, j->node0.body) << c.what;
            EXPECT_EQ(nullptr, j->node1.body) << c.what;
            EXPECT_EQ(kJointReversed, j->flags & kJointReversed) << c.what;
            break;
        }
        // One clear is not enough to forget a contact: the carry-over test further down still has
        // the old joint's values read after a single clear. The second clear drops those too, so
        // nothing leaks into the next row. Both come before the bodies go, as the joints hold
        // pointers to them.
        JointGroupClear(gPhysics->contactGroup);
        JointGroupClear(gPhysics->contactGroup);
        for (phGeom* g : { o1, o2 }) {
            if (g->body)
                destroyBody(g->body);
            else
                GeomDestroy(g);
        }
    }

    // Material 11 takes the collider's contact whole, surface included.
    phGeom* o1 = boxOf(true, 11, 0, 1, 0);
    phGeom* o2 = boxOf(false, 0, 0, 0, 0);
    Contact raw = contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f);
    // No row of the table expects this mode or this friction, so finding them on the joint shows
    // that they were copied and not set by a rule.
    raw.surface.mode = 0x0102;
    raw.surface.friction = 3.0f;
    raw.surface.frictionCfm2 = 0.25f;
    processOne(o1, o2, raw);
    const ContactSurface& s = madeJoint(o1, o2)->contact.surface;
    EXPECT_EQ(0x0102, s.mode);
    EXPECT_EQ(3.0f, s.friction);
    EXPECT_EQ(0.25f, s.frictionCfm2);

    // Two materials outside every rule stop the program.
    phGeom* belt = boxOf(false, 5, 0, 0, 0);
    phGeom* other = boxOf(true, 5, 0, 1, 0);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run and the
    // two geoms can be used again. Both the exit code and the message on stderr must match.
    EXPECT_EXIT(processOne(other, belt, contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f)),
                testing::ExitedWithCode(kHostExitFatal), "CPhysics::nearCallback - Unknown material");
    // Material 8 gets the default surface against 0 in the table, yet has no rule against 5. It is
    // the pair that matters, not either material alone.
    GeomSetMaterial(other, (EGeomMaterial)8);
    EXPECT_EXIT(processOne(other, belt, contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f)),
                testing::ExitedWithCode(kHostExitFatal), "CPhysics::nearCallback - Unknown material");
}

// A belt actor as the belt's actor class tells the contacts of itself.
class CTestBelt : public CActor {
public:
    const CEntityClassType* getClassType() const override { return &CActor::classType; }
    void setEnabledState(bool on) { createStatus = on ? kActorStatusEnabled : kActorStatusDisabled; }
    void turnAboutY(float degrees)
    {
        // The forward axis is the third column, (s, 0, c). At 0 degrees that is +z, at 90 degrees
        // (1, 0, 0), which is the direction the turned belt's row expects.
        const float c = cosf(degrees * kDegrees), s = sinf(degrees * kDegrees);
        const float m[9] = { c, 0, s, 0, 1, 0, -s, 0, c };
        memcpy(dirMat.m, m, sizeof m);
    }
    int direction = 0;
    float speed = 0.0f;
    // When false the seam refuses the actor, which lets a geom with the belt's material belong to
    // an actor that is no belt.
    bool isBelt = true;
};

// The belts' seam as the belt's actor class answers it.
const SConveyorBelts kTestBelts = {
    [](const void* owner, int* direction, float* speed) {
        // The downcast holds only for owners that are CTestBelt, so this seam must be installed
        // only while the belt geoms in play belong to such actors. On a refusal the two outputs
        // are left unwritten.
        const CTestBelt* belt = static_cast<const CTestBelt*>(OwnerAsActor(owner));
        if (!belt->isBelt)
            return false;
        *direction = belt->direction;
        *speed = belt->speed;
        return true;
    },
};

TEST_F(PhysicsContacts, ABeltMovesWhatTouchesItAlongItsDirection)
{
    gPhysics->initSet();
    // The seam is global and outlives the test, so what was there is kept and put back at the end.
    // Null stands for nothing installed, and get is called only when something is.
    const SConveyorBelts* savedBelts = gConveyorBelts.isInstalled() ? gConveyorBelts.get() : nullptr;
    gConveyorBelts.install(&kTestBelts);
    struct SCase {
        const char* what;
        int direction;
        float turn;
        bool enabled, isBelt;
        float dx, dy, dz;
        int mode;
        // The expected surface speed. Zero marks the rows where the contact must stay a plain one,
        // and the check on the body's timer is chosen by it as well.
        float motion;
    } const cases[] = {
        { "backwards at 5", 2, 0, true, true, 0, 0, -1, 0x3076, 5 },
        { "forwards", 1, 0, true, true, 0, 0, 1, 0x3076, 5 },
        { "to its left", 3, 0, true, true, -1, 0, 0, 0x3076, 5 },
        { "to its right", 4, 0, true, true, 1, 0, 0, 0x3076, 5 },
        { "forwards, turned 90 degrees", 1, 90, true, true, 1, 0, 0, 0x3076, 5 },
        { "no such direction", 7, 0, true, true, 0, 0, 0, 0x3014, 0 },
        { "disabled", 2, 0, false, true, 0, 0, 0, 0x3014, 0 },
        { "an actor that is no belt", 2, 0, true, false, 0, 0, 0, 0x3014, 0 },
    };
    for (const SCase& c : cases) {
        CTestBelt belt;
        belt.direction = c.direction;
        belt.speed = 5.0f;
        belt.isBelt = c.isBelt;
        belt.setEnabledState(c.enabled);
        belt.turnAboutY(c.turn);
        phGeom* box = boxOf(true, 0, 0, 1, 0);
        // A starting value unlike the 1.0 a moving belt is expected to leave, so both outcomes
        // show: raised to 1.0 by a belt that runs, still 0.5 where nothing moves.
        box->body->autoDisableTimer = 0.5f;
        phGeom* surface = boxOf(false, 5, 0, 0, 0);
        GeomSetActor(surface, &belt);
        processOne(box, surface, contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f));
        const phJointContact* j = madeJoint(box, surface);
        EXPECT_EQ(c.mode, j->contact.surface.mode) << c.what;
        EXPECT_NEAR(c.dx, j->contact.frictionDir1[0], 1e-6f) << c.what;
        EXPECT_NEAR(c.dy, j->contact.frictionDir1[1], 1e-6f) << c.what;
        EXPECT_NEAR(c.dz, j->contact.frictionDir1[2], 1e-6f) << c.what;
        EXPECT_EQ(c.motion, j->contact.surface.surfaceSpeed1) << c.what;
        EXPECT_EQ(0.0f, j->contact.surface.surfaceSpeed2) << c.what;
        EXPECT_EQ(c.motion > 0 ? 1.0f : 0.5f, box->body->autoDisableTimer) << c.what << ": kept awake";
        JointGroupClear(gPhysics->contactGroup);
        JointGroupClear(gPhysics->contactGroup);
        destroyBody(box->body);
        // The surface geom points to the belt, which is a local of this loop, so the geom has to
        // go before the iteration ends.
        GeomDestroy(surface);
    }
    phGeom* box = boxOf(true, 0, 0, 1, 0);
    phGeom* surface = boxOf(false, 5, 0, 0, 0);
    // The surface has the belt's material but was given no actor, which is fatal while the seam is
    // installed. This differs from the row with an actor that is no belt, which merely yields a
    // plain contact.
    EXPECT_EXIT(processOne(box, surface, contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f)),
                testing::ExitedWithCode(kHostExitFatal), "nearCallback - Material is conveyor but actor isn't");
    gConveyorBelts.install(nullptr);
    // Without the belts' seam a belt's contact is plain.
    CTestBelt belt;
    belt.direction = 2;
    belt.speed = 5.0f;
    GeomSetActor(surface, &belt);
    processOne(box, surface, contactAt(0, 0.5f, 0, 0, 1, 0, 0.01f));
    EXPECT_EQ(0x3014, madeJoint(box, surface)->contact.surface.mode);
    EXPECT_EQ(0.0f, madeJoint(box, surface)->contact.surface.surfaceSpeed1);
    gConveyorBelts.install(savedBelts);
}

// A character that can be created, with fixed answers to the two state queries, so that the rows
// differ only in displacement and contact.
class CTestCharacter : public CCharacterBase {
public:
    const CEntityClassType* getClassType() const override { return &CCharacterBase::classType; }
    int getDeadState() override { return 0; }
    bool isJumping() const override { return false; }
};

TEST_F(PhysicsContacts, ACharacterStandsFirmSlidesWalkingAndHardlyGripsAboveItsFeet)
{
    gPhysics->initSet();
    // A capsule 6 high: the body sits at the centre of gravity, 3 above the
    // feet.
    struct SCase {
        const char* what;
        // The character's horizontal movement. Either axis alone, with either sign, counts as
        // walking.
        float dispX, dispZ;
        float contactY;      // above the feet
        float depth;
        // What is expected back. A standing character's depth is cut by 0.01 and stops at zero:
        // 0.05 becomes 0.04, and 0.004 becomes 0. Walking or touching above the feet leaves the
        // depth as it was.
        float mu, outDepth;
    } const cases[] = {
        { "standing, shallow", 0, 0, 0.0f, 0.004f, 0.82f, 0.0f },
        { "standing, deeper", 0, 0, 0.2f, 0.05f, 0.82f, 0.04f },
        { "walking along x", 1, 0, 0.0f, 0.05f, 0.05f, 0.05f },
        { "walking along z", 0, -0.5f, 0.0f, 0.05f, 0.05f, 0.05f },
        { "at the waist", 0, 0, 0.31f, 0.05f, 0.001f, 0.05f },
        { "walking, at the waist", 1, 0, 2.0f, 0.05f, 0.001f, 0.05f },
    };
    for (const SCase& c : cases) {
        CTestCharacter character;
        character.cogOffset = CVector(0, 3, 0);
        // The vertical part is 0.3 in every row, the standing ones included, so the test also
        // holds that rising or falling is not walking.
        character.bodyDisp = CVector(c.dispX, 0.3f, c.dispZ);
        // A unit box serves although the figure is 6 high, because the contact is handed in. With
        // the body at y = 3 and an offset of 3 the feet are at 0, so contactY is also the world
        // height.
        phGeom* geom = boxOf(true, 12, 0, 3, 0);
        GeomSetActor(geom, &character);
        phGeom* floor = boxOf(false, 0, 0, -0.5f, 0);
        processOne(geom, floor, contactAt(0, c.contactY, 0, 0, 1, 0, c.depth));
        const phJointContact* j = madeJoint(geom, floor);
        EXPECT_EQ(0x3018, j->contact.surface.mode) << c.what;
        // Height is judged before walking: at 0.2 above the feet a standing character still has
        // 0.82, at 0.31 the friction drops to 0.001, and a walking one touched at 2.0 gets 0.001
        // too, not the walking 0.05.
        EXPECT_FLOAT_EQ(c.mu, j->contact.surface.friction) << c.what;
        EXPECT_NEAR(c.outDepth, j->contact.geom.depth, 1e-6f) << c.what;
        EXPECT_EQ(1.0f, j->contact.surface.normalErp) << c.what;
        EXPECT_EQ(0.0f, j->contact.surface.normalCfm) << c.what;
        JointGroupClear(gPhysics->contactGroup);
        JointGroupClear(gPhysics->contactGroup);
        destroyBody(geom->body);
        GeomDestroy(floor);
    }
    phGeom* geom = boxOf(true, 12, 0, 3, 0);
    phGeom* floor = boxOf(false, 0, 0, -0.5f, 0);
    // An actor, but not a character. Material 12 insists on a character, so this is fatal, and so
    // is having no actor at all, as the second check shows.
    CTestBelt notACharacter;
    GeomSetActor(geom, &notACharacter);
    EXPECT_EXIT(processOne(geom, floor, contactAt(0, 0, 0, 0, 1, 0, 0.01f)), testing::ExitedWithCode(kHostExitFatal),
                "nearCallback - Bad actor cast to character");
    GeomSetActor(geom, nullptr);
    EXPECT_EXIT(processOne(geom, floor, contactAt(0, 0, 0, 0, 1, 0, 0.01f)), testing::ExitedWithCode(kHostExitFatal),
                "nearCallback - Bad actor cast to character");
}

TEST_F(PhysicsContacts, ANewContactTakesTheSolverValuesOfTheOldOneItStayedNear)
{
    gPhysics->initSet();
    struct SCase {
        const char* what;
        float moved;         // along x, from the old contact at x = 0.5
        // The second box has this material for both the old and the new contact. The row with 6
        // therefore shows that such a pair carries nothing over even in place, not that a change
        // of material breaks the link.
        int otherMaterial;
        bool carried;
    } const cases[] = {
        { "0.2 away", 0.2f, 0, true },
        { "0.21 away", 0.21f, 0, false },
        { "in place", 0.0f, 0, true },
        { "in place, material 6", 0.0f, 6, false },
    };
    for (const SCase& c : cases) {
        phGeom* o1 = boxOf(true, 0, 0, 1, 0);
        phGeom* o2 = boxOf(true, c.otherMaterial, 0, 0, 0);
        processOne(o1, o2, contactAt(0.5f, 0.5f, 0, 0, 1, 0, 0.01f));
        phJointContact* old = madeJoint(o1, o2);
        // Each of the six values is different and none is zero, so a value carried to the wrong
        // row, or not carried, would show.
        for (int k = 0; k < 6; k++)
            old->lambda[k] = 1.0f + k;
        // What the step does: this step's groups become the last step's.
        for (phBody* b : { o1->body, o2->body }) {
            b->lastContactGroups = b->contactGroups;
            b->contactGroups = nullptr;
        }
        // Cleared once only: the old joint must stay readable through lastContactGroups while the
        // new contact is made.
        JointGroupClear(gPhysics->contactGroup);
        // 0.7 - 0.5 is just under 0.2 in floats; 0.2 itself is just over.
        const float x = c.moved == 0.2f ? 0.7f : 0.5f + c.moved;
        processOne(o1, o2, contactAt(x, 0.5f, 0, 0, 1, 0, 0.01f));
        const phJointContact* made = madeJoint(o1, o2);
        // The new joint must have storage of its own. Were it the same one, the old values could
        // simply have been left in place and the comparison below would prove nothing.
        ASSERT_NE(old, made);
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(c.carried ? 1.0f + k : 0.0f, made->lambda[k]) << c.what << " row " << k;
        JointGroupClear(gPhysics->contactGroup);
        for (phBody* b : { o1->body, o2->body })
            b->lastContactGroups = nullptr;
        destroyBody(o1->body);
        destroyBody(o2->body);
    }
}

TEST_F(PhysicsContacts, ABodyLyingStillKeepsItsLevelContactsUntold)
{
    CPhysics& physics = *gPhysics;
    physics.initSet();
    // Centred at 0.5, the box has its underside at y = 0, and the two contacts below lie at its
    // left and right edges.
    phGeom* geom = boxOf(true, 0, 0, 0.5f, 0);
    phBody* body = geom->body;
    SContactCounts counts;
    watchContacts(geom, &counts);
    SPhysicsContext context = { physics.world, physics.space, physics.contactGroup };
    Contact contacts[2] = { contactAt(-0.5f, 0, 0, 0, 1, 0, 0.01f), contactAt(0.5f, 0, 0, 0, 1, 0, 0.01f) };
    physics.processContacts(&context, geom, physSetID, contacts, 2);
    phJointContact* first = madeJoint(geom, physSetID);
    // A mark on the first contact alone, looked for again after the contacts are remade.
    first->lambda[0] = 4.0f;
    // The test plays the step's part by hand: the contacts just made become the last step's, and
    // these are what the remaking draws on.
    body->lastContactGroups = body->contactGroups;
    body->contactGroups = nullptr;
    JointGroupClear(physics.contactGroup);

    // The two refusals come first and leave the last step's groups untouched. The row that remakes
    // the contacts has to be last, as the code after the loop goes on with the groups it made.
    struct SCase {
        const char* what;
        float moveY;
        bool inputPending;
        int remade;
    } const cases[] = {
        { "moved", 0.001f, false, 0 },
        { "input pending", 0.0f, true, 0 },
        { "lying still", 0.0f, false, 2 },
    };
    for (const SCase& c : cases) {
        // Movement is the gap between this position and the previous one. With a moveY of 0.001
        // the previous height is 0.499 against 0.5, and even that is too much for the contacts to
        // be kept.
        body->prevPosition[1] = body->position[1] - c.moveY;
        body->flags = c.inputPending ? body->flags | kBodyInputPending : body->flags & ~(u32)kBodyInputPending;
        // Emptied for each row, so that any group found afterwards was made by the call below.
        body->contactGroups = nullptr;
        // The world's count keeps running over the rows, so only the difference says how many
        // contacts this call made.
        const int before = physics.world->stepContactCount;
        physics.addSetContactsToNonMovingBodies(&context);
        EXPECT_EQ(c.remade, physics.world->stepContactCount - before) << c.what;
        if (!c.remade)
            continue;
        ASSERT_NE(nullptr, body->contactGroups) << c.what;
        const phJointContactGroup* group = body->contactGroups->group;
        // A remade group names no first geom, and that is what later keeps notifyContacts from
        // reporting it.
        EXPECT_EQ(nullptr, group->geom1);
        EXPECT_EQ(physSetID, group->geom2);
        const phJointContact* j = contactGroupJoints(group);
        EXPECT_EQ(4.0f, j[0].lambda[0]);
        EXPECT_EQ(0.5f, j[1].contact.geom.position[0]);
        EXPECT_EQ(0x3014, j[1].contact.surface.mode);
        EXPECT_EQ(body, j[0].node0.body);
        EXPECT_EQ(nullptr, j[0].node1.body);
        // The node must point to the joint it is part of. A plain copy of the old joint would
        // still carry the old one's address here.
        EXPECT_EQ(&j[1], j[1].node0.joint) << "its own links";
    }
    // As the step leaves them: the last step's groups, which have no first
    // geom to tell.
    body->lastContactGroups = body->contactGroups;
    body->contactGroups = nullptr;
    physics.notifyContacts(physics.world);
    // The geom is being watched, so a single report of a remade contact would raise this count.
    EXPECT_EQ(0, counts.calls);
    body->lastContactGroups = nullptr;
}

TEST_F(PhysicsContacts, InverseEffectiveMassAtAContact)
{
    CPhysics& physics = *gPhysics;
    // Not 1, so that 1 / m is 0.5 and cannot be mistaken for the 1.0 expected for a bad normal.
    const float m = 2.0f;
    struct SCase {
        const char* what;
        float lx;            // the box's x side (y and z are 1)
        float turnY;         // degrees about y
        // The point is given from the body's centre; the body's position is added further down.
        float px, py, pz, nx, ny, nz;
        // The value is 1 / m plus the square of the arm crossed with the normal, over the inertia
        // about that axis. For the unit cube the inertia is 2 * (1 + 1) / 12 = 1/3, so 0.5 + 0.25
        // / (1/3) = 1.25, or 2.5 / m. With the x side 2 it is 5/6 and the sum 0.8, or 1.6 / m.
        // Turned 90 degrees, the long side lies along z and the cube's figure returns. With no
        // normal or a point as far off as 1e6, only 1 / m remains.
        float expected;
    } const cases[] = {
        { "no normal", 1, 0, 0.5f, 0, 0, 0, 0, 0, 1 / m },
        { "not a unit normal", 1, 0, 0.5f, 0, 0, 0, 2, 0, 1.0f },
        { "at the centre", 1, 0, 0, 0, 0, 0, 1, 0, 1 / m },
        { "along the normal's line", 1, 0, 0, 3, 0, 0, 1, 0, 1 / m },
        { "unit cube, 0.5 off along x", 1, 0, 0.5f, 0, 0, 0, 1, 0, 2.5f / m },
        { "2 by 1 by 1, 0.5 off along x", 2, 0, 0.5f, 0, 0, 0, 1, 0, 1.6f / m },
        { "2 by 1 by 1 turned 90 degrees", 2, 90, 0.5f, 0, 0, 0, 1, 0, 2.5f / m },
        { "an unset point", 1, 0, 1e6f, 0, 0, 0, 1, 0, 1 / m },
    };
    for (const SCase& c : cases) {
        phBody* body = BodyCreate(physics.world);
        Mass mass;
        MassSetBoxTotal(&mass, m, c.lx, 1, 1);
        BodySetMass(body, &mass);
        const float co = cosf(c.turnY * kDegrees), si = sinf(c.turnY * kDegrees);
        const float R[12] = { co, 0, si, 0, 0, 1, 0, 0, -si, 0, co, 0 };
        BodySetRotation(body, R);
        // Away from the origin, so that a contact point used without taking off the body's
        // position would give a wrong arm.
        BodySetPosition(body, 1, 2, 3);
        SCollisionResult result;
        result.point = CVector(1 + c.px, 2 + c.py, 3 + c.pz);
        result.normal = CVector(c.nx, c.ny, c.nz);
        // Only this one call is captured, so the text checked below cannot come from setting up
        // the body.
        testing::internal::CaptureStderr();
        const float value = computeInvEffectiveMass(body, result);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NEAR(c.expected, value, 1e-5f) << c.what;
        // Only the row with the normal of length 2 matches. It gets the fixed 1.0 and an error
        // naming the normal, and the actor reads 'none' because the body was given no owner.
        if (c.ny == 2) {
            EXPECT_NE(std::string::npos,
                      said.find("*** ERROR *** computeInvEffectiveMass() - invalid collision normal "
                                "'0.000000, 2.000000, 0.000000'"))
                << said;
            EXPECT_NE(std::string::npos, said.find("*** ERROR *** physics body belongs to actor 'none'")) << said;
        }
        BodyDestroy(body);
    }
}

} // namespace
