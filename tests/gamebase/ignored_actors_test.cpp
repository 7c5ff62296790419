// The actors a collision query leaves out: by actor and by type.
#include <gtest/gtest.h>

#include "collision/collision_info.h"
#include "console/host.h"
#include "support/actor_support.h"

namespace {

class IgnoredActors : public ActorTest {};

TEST_F(IgnoredActors, OnlyCollidingActorsAreListedOnce)
{
    // A null actor and one without kActorFlag_Collides are both passed over without an error, so
    // the count stays 0 until a, which has the flag, is added.
    CLevelActor* a = make("a");
    CLevelActor* b = make("b");
    a->flags |= kActorFlag_Collides;
    CCollisionInfo q;
    q.ignoreActor(nullptr);
    q.ignoreActor(b);
    EXPECT_EQ(0, q.ignoreCount) << "b takes no part in collisions";
    q.ignoreActor(a);
    q.ignoreActor(a);
    EXPECT_EQ(1, q.ignoreCount);
    EXPECT_TRUE(q.isActorIgnored(a));
    EXPECT_FALSE(q.isActorIgnored(b));
    // Type names are joined with '|'. Now b is ignored through its class, though it never entered
    // the actor list.
    q.ignoreActorType("CGuruStandIn");
    q.ignoreActorType("CLevelActor");
    EXPECT_STREQ("CGuruStandIn|CLevelActor", q.ignoredTypes);
    EXPECT_TRUE(q.isActorIgnored(b));
    q.ignoreAllActors();
    EXPECT_TRUE(q.areAllActorsIgnored());
    b->flags |= kActorFlag_Collides;
    // After ignoreAllActors the count is -1, a marker and not a number of entries, so adding a
    // colliding actor must leave it alone.
    q.ignoreActor(b);
    EXPECT_EQ(-1, q.ignoreCount);
    q.setDefaults();
    EXPECT_STREQ("", q.ignoredTypes);
    // The list takes 12 actors; a thirteenth ends the process.
    for (int i = 0; i < 12; i++) {
        CLevelActor* x = make("x");
        x->flags |= kActorFlag_Collides;
        q.ignoreActor(x);
    }
    CLevelActor* thirteenth = make("y");
    thirteenth->flags |= kActorFlag_Collides;
    EXPECT_EXIT(q.ignoreActor(thirteenth), testing::ExitedWithCode(kHostExitFatal),
                "CCollisionInfo::ignoreActor - too many!");
}

} // namespace
