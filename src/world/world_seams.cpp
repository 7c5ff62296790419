/*
 * Fills four seams with tables of functions that forward to the portal set, the bounding volume
 * tree and the chunk lists. The lambdas read gPortalSet and the tree's root at each call and keep
 * no copy, so the tables stay valid when either is replaced.
 */
#include "world/world_seams.h"

#include "actorbase/actor_hooks.h"
#include "collision/collision_hooks.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "physics/core/primitive_set.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_hooks.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

static const SActorSpace kActorSpace = {
    [](CActorBase* actor) { gPortalSet->putActorIntoBsp(actor); },
    [](CActorBase* actor) { gPortalSet->removeActorFromBsp(actor); },
    [](CCollisionInfo& query) { return gPortalSet->collisionDetection(query); },
};

static const SLevelTree kLevelTree = {
    bvt_setRoomPartFlagsToIgnore,
    [](CCollisionInfo& query) { return query.intersectBVT(CBoundingVolumeNode::root); },
    [](const CBoundingBox3D& box, CBoundingVolumeNode** out) {
        // With no tree, out comes back unmoved and nothing is written through it.
        return CBoundingVolumeNode::root ? CBoundingVolumeNode::root->intersectAABBCreateTriListList(box, out) : out;
    },
    CBoundingVolumeNode::intersectTriListPhys,
};

static const SBvtRoomParts kBvtRoomParts = {
    [](const IBvtRoom* owner, int index, SBvtPart& out) {
        const CRoom* room = CRoom::fromBvt(owner);
        // An index outside the room's parts returns false and leaves out untouched.
        if (index < 0 || index >= room->collisionPartCount)
            return false;
        const CCollisionPart& part = room->collisionParts[index];
        out.flags = part.flags;
        out.groundType = part.groundType;
        out.breakerIndex = part.breakerIndex;
        // A negative index, a missing portal set or an index at or past the count all give a null
        // breaker. With 3 breakers, index 2 is looked up and 3 is not; out.breakerIndex keeps the
        // part's own value either way.
        CBreaker* breaker = part.breakerIndex >= 0 && gPortalSet && part.breakerIndex < gPortalSet->getBreakerCount()
                                ? gPortalSet->getBreaker(part.breakerIndex)
                                : nullptr;
        out.breaker = breaker;
        out.breakerEnabled = breaker && breaker->masterEnableSwitch;
        return true;
    },
};

// The debris list of a gib model is one of the level's chunk lists.
static const SGibChunkLists kGibChunkLists = {
    [](const CModel* model) -> CGibChunkList* {
        // The list is newly allocated for each call and no pointer to it is kept here, so it
        // belongs to the caller.
        CChunkList* list = new CChunkList;
        list->setup(model);
        return list;
    },
};

void installWorldSeams()
{
    gGibChunkLists.install(&kGibChunkLists);
    gActorSpace.install(&kActorSpace);
    gLevelTree.install(&kLevelTree);
    gBvtRoomParts.install(&kBvtRoomParts);
}
