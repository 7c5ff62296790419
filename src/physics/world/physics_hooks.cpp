/*
 * Defines the three seams together with the tables of default answers they start with, so a caller
 * has functions to call before any library installs its own.
 */
#include "physics/world/physics_hooks.h"

#include "core/math/vector.h"

namespace {

// When footing answers false it leaves both outputs unwritten, so callers must test the result
// first.
const SPhysicsActors kNoActors = {
    [](const void*) { return "?"; },
    [](const void*) { return true; },
    [](const void*, CVector* x, CVector* z) {
        *x = CVector(1.0f, 0.0f, 0.0f);
        *z = CVector(0.0f, 0.0f, 1.0f);
    },
    [](const void*, float*, CVector*) { return false; },
};

const SConveyorBelts kNoBelts = {
    [](const void*, int*, float*) { return false; },
};

const SGibChunkLists kNoChunkLists = {
    [](const CModel*) -> CGibChunkList* { return nullptr; },
};

} // namespace

TSeam<const SPhysicsActors> gPhysicsActors("gPhysicsActors", "actorbase", &kNoActors);
TSeam<const SConveyorBelts> gConveyorBelts("gConveyorBelts", "actors", &kNoBelts);
TSeam<const SGibChunkLists> gGibChunkLists("gGibChunkLists", "world", &kNoChunkLists);
