/*
 * Routes the removal of a sweep slot to gSweepObjects, which is looked up at each call, not at
 * installation.
 */
#include "physics/world/physics_seams.h"

#include "collision/collision_hooks.h"
#include "physics/core/collision_kernel.h"
#include "physics/world/physics.h"

static const SSweepSlots kSweepSlots = {
    [](s32* index) { gSweepObjects->removeObject(index); },
};

void installPhysicsSeams()
{
    gSweepSlots.install(&kSweepSlots);
}
