// The actor a geom, body or joint belongs to, given and taken back through
// the physics core's opaque owner.
#include <gtest/gtest.h>

#include "actorbase/actor_base.h"
#include "actorbase/physics_owner.h"
#include "actorbase/test_entities.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint_ball_hinge_slider.h"

namespace {

TEST(PhysicsOwners, GeomsBodiesAndJointsGiveBackTheActorTheyWereGiven)
{
    CActorAfterAnotherBase actor;
    CActor* const part = &actor;
    ASSERT_NE((void*)&actor, (void*)part) << "the fixture must put the actor part after the other base";
    phWorld* world = WorldCreate();
    phBody* body = BodyCreate(world);
    phGeom* geom = CreateSphere(nullptr, 1);
    phJoint* joint = JointCreateBall(world, nullptr);
    EXPECT_EQ(nullptr, GeomGetActor(geom)) << "fresh: no actor";
    EXPECT_EQ(nullptr, BodyGetActor(body));
    EXPECT_EQ(nullptr, JointGetActor(joint));

    GeomSetActor(geom, &actor);
    BodySetActor(body, &actor);
    JointSetActor(joint, &actor);
    EXPECT_EQ(part, GeomGetActor(geom));
    EXPECT_EQ(part, BodyGetActor(body));
    EXPECT_EQ(part, JointGetActor(joint));
    EXPECT_EQ(&actor, static_cast<CActorAfterAnotherBase*>(GeomGetActor(geom)));

    GeomSetActor(geom, nullptr);
    BodySetActor(body, nullptr);
    JointSetActor(joint, nullptr);
    EXPECT_EQ(nullptr, GeomGetActor(geom));
    EXPECT_EQ(nullptr, BodyGetActor(body));
    EXPECT_EQ(nullptr, JointGetActor(joint));

    EXPECT_EQ(nullptr, GeomGetActor(nullptr)) << "no record, no actor";
    EXPECT_EQ(nullptr, BodyGetActor(nullptr));
    EXPECT_EQ(nullptr, JointGetActor(nullptr));
    JointDestroy(joint);
    GeomDestroy(geom);
    WorldDestroy(world);
}

// What a geom container or a soft body is given as its owner, and what the
// physics seams' answers read back, is the actor part too.
TEST(PhysicsOwners, AnActorsOwnerIsItsActorPart)
{
    CActorAfterAnotherBase actor;
    CActor* const part = &actor;
    void* const owner = ActorAsOwner(&actor);
    EXPECT_EQ((void*)part, owner);
    EXPECT_NE((void*)&actor, owner);
    EXPECT_EQ(part, OwnerAsActor(owner));
    EXPECT_EQ(part, OwnerAsActor(static_cast<const void*>(owner)));

    phGeom* geom = CreateSphere(nullptr, 1);
    GeomSetOwner(geom, owner);
    EXPECT_EQ(part, GeomGetActor(geom)) << "set opaquely, read as the actor";
    GeomDestroy(geom);
}

} // namespace
