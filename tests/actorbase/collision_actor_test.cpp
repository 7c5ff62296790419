// The actors a collision record names: held through their collision
// interface, taken back whole, and answering the record's questions from
// their flags and class.
#include <gtest/gtest.h>

#include "actorbase/actor_base.h"
#include "actorbase/test_entities.h"
#include "collision/collision_info.h"

namespace {

// The actor's base lies at an offset inside the object, so a conversion that kept the raw address
// would give a wrong pointer. The test passes only if the interface pointer is adjusted on the way
// in and back.
TEST(CollisionActors, TheRecordGivesBackTheActorItWasGiven)
{
    CActorAfterAnotherBase actor;
    CActor* const part = &actor;
    // Compared as void pointers, since comparing the typed ones would convert first and hide the
    // offset.
    ASSERT_NE((void*)&actor, (void*)part) << "the fixture must put the actor part after the other base";
    SCollisionNotify note;
    CCollisionInfo query;
    EXPECT_EQ(nullptr, actorOf(note.actor())) << "no actor named, none given back";
    EXPECT_EQ(nullptr, actorOf(query.queryingActor));

    // One actor is stored through its full type and through its CActor part; both must come back
    // as the same CActor pointer.
    note.result.context.actor = &actor;
    note.other.actor = part;
    query.queryingActor = &actor;
    EXPECT_EQ(part, actorOf(note.actor()));
    EXPECT_EQ(part, actorOf(note.other.actor));
    EXPECT_EQ(part, actorOf(query.queryingActor));
    EXPECT_EQ(&actor, static_cast<CActorAfterAnotherBase*>(actorOf(note.actor())));
}

TEST(CollisionActors, AnActorAnswersFromItsFlagsAndClass)
{
    CActorAfterAnotherBase actor;
    const ICollisionActor& asked = actor;
    // The flag is cleared first, so the answer is seen to follow it both ways whatever the
    // constructor set.
    actor.flags &= ~kActorFlag_Collides;
    EXPECT_FALSE(asked.collidesWithQueries());
    actor.flags |= kActorFlag_Collides;
    EXPECT_TRUE(asked.collidesWithQueries());

    const struct {
        const char* expression;
        bool matches;
    } kCases[] = {
        { "CActor", true },
        { "CActorBase", true },   // a class matches its ancestors' names
        { "CTrigger", false },
        { "CTrigger|CActor", true },
        { "!CActor", false },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.matches, asked.isOfClassType(c.expression)) << c.expression;
}

} // namespace
