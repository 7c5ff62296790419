// The actor base's test of a query against a skinned model, in its coarse
// form: the actor's bounding box, which holds the posed model. It is weak:
// the actor base's own test of the model's parts takes its place wherever
// both are linked.
#include "actorbase/actor_base.h"
#include "animation/dfm_instance.h"

__attribute__((weak)) bool CActorBase::collideWithMySkeletalModel(CCollisionInfo& query,
                                                                  const CDeformableModelInstance&)
{
    return collideWithMyBoundingBox(query);
}
