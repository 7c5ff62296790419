#include "world/world_seams.h"

#include "actorbase/actor_hooks.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "physics/core/primitive_set.h"
#include "world/portal_set.h"

static const SActorSpace kActorSpace = {
    [](CActorBase* actor) { gPortalSet->putActorIntoBsp(actor); },
    [](CActorBase* actor) { gPortalSet->removeActorFromBsp(actor); },
    [](CCollisionInfo& query) { return gPortalSet->collisionDetection(query); },
};

static const SLevelTree kLevelTree = {
    bvt_setRoomPartFlagsToIgnore,
    [](CCollisionInfo& query) { return query.intersectBVT(CBoundingVolumeNode::root); },
    [](const CBoundingBox3D& box, CBoundingVolumeNode** out) {
        return CBoundingVolumeNode::root ? CBoundingVolumeNode::root->intersectAABBCreateTriListList(box, out) : out;
    },
    CBoundingVolumeNode::intersectTriListPhys,
};

void installWorldSeams()
{
    gActorSpace.install(&kActorSpace);
    gLevelTree.install(&kLevelTree);
}
