#include "world/world_seams.h"

#include "actorbase/actor_hooks.h"
#include "world/portal_set.h"

static const SActorSpace kActorSpace = {
    [](CActorBase* actor) { gPortalSet->putActorIntoBsp(actor); },
    [](CActorBase* actor) { gPortalSet->removeActorFromBsp(actor); },
    [](CCollisionInfo& query) { return gPortalSet->collisionDetection(query); },
};

void installWorldSeams()
{
    gActorSpace.install(&kActorSpace);
}
