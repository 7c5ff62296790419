// The actors' contact callback: it finds its own side of a contact group by
// the geom's notification context and queues one notification per contact
// joint of the group, seen from its side.
#include <gtest/gtest.h>

#include "actorbase/physics_owner.h"
#include "collision/collision_info.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_std.h"
#include "physics/core/joint.h"
#include "support/actor_support.h"

namespace {

class ActorContacts : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        world = WorldCreate();
        group = JointGroupCreate(0);
        mine = CreateSphere(nullptr, 1);
        theirs = CreateBox(nullptr, 1, 1, 1);
        GeomSetActor(mine, me = make("me"));
        GeomSetActor(theirs, them = make("them"));
        GeomSetNotifyContext(mine, &owner);
        // The other side has a body of mass 1.
        GeomSetBody(theirs, BodyCreate(world));
    }
    void TearDown() override
    {
        game->resetCollisionNotifyQueue();
        JointGroupDestroy(group);
        GeomDestroy(mine);
        GeomDestroy(theirs);
        WorldDestroy(world);
        ActorTest::TearDown();
    }
    // A contact group of the pair with n contact joints at (i, 0, 0), their
    // normals (0, 1, 0), placed as the physics world places them.
    phJointContactGroup* contacts(phGeom* geom1, phGeom* geom2, int n)
    {
        const int size = (int)sizeof(phJointContactGroup) + n * (int)sizeof(phJointContact);
        phJointContactGroup* g = (phJointContactGroup*)group->currentStack->alloc(size);
        memset(g, 0, size);
        g->geom1 = geom1;
        g->geom2 = geom2;
        g->jointCount = n;
        for (int i = 0; i < n; i++) {
            ContactGeom& c = contactGroupJoints(g)[i].contact.geom;
            c.position[0] = (float)i;
            c.normal[1] = 1;
            c.depth = 0.1f;
        }
        return g;
    }
    int owner = 0;
    phWorld* world = nullptr;
    phJointGroup* group = nullptr;
    phGeom* mine = nullptr;
    phGeom* theirs = nullptr;
    CActor* me = nullptr;
    CActor* them = nullptr;
};

TEST_F(ActorContacts, EachContactJointBecomesANotificationFromTheOwnersSide)
{
    struct SCase {
        const char* what;
        bool mineFirst;
        int joints;
        float normalY;   // the note's normal points from me towards the other side
    } const cases[] = {
        { "mine second", false, 3, 1.0f },
        { "mine first", true, 2, -1.0f },
    };
    for (const SCase& c : cases) {
        game->resetCollisionNotifyQueue();
        const phJointContactGroup* g =
            c.mineFirst ? contacts(mine, theirs, c.joints) : contacts(theirs, mine, c.joints);
        CActorBase::standardActorPhysContactNotify(&owner, g);
        ASSERT_EQ(c.joints, game->getCollisionNotifyCount()) << c.what;
        for (int i = 0; i < c.joints; i++) {
            const SCollisionNotify& note = CGameBase::collisionNotifyQueueList[i];
            EXPECT_EQ(me, note.actor()) << c.what;
            EXPECT_EQ(mine, note.result.context.geom) << c.what;
            EXPECT_EQ(them, note.other.actor) << c.what;
            EXPECT_EQ(CVector((float)i, 0, 0), note.result.point) << c.what;
            EXPECT_EQ(CVector(0, c.normalY, 0), note.result.normal) << c.what;
            // Mass 1 and unit inertia at the origin: 1 + |d x n|^2 = 1 + i^2
            // for a contact i off the centre across the normal.
            EXPECT_FLOAT_EQ(1.0f + (float)(i * i), note.otherInvEffectiveMass) << c.what;
        }
    }
    // A group in which the owner has no geom tells nothing.
    game->resetCollisionNotifyQueue();
    int stranger = 0;
    CActorBase::standardActorPhysContactNotify(&stranger, contacts(mine, theirs, 2));
    CActorBase::standardActorPhysContactNotify(&owner, nullptr);
    EXPECT_EQ(0, game->getCollisionNotifyCount());
}

} // namespace
