// The seams of the physics world: what it asks of the libraries above it.
// Each says which library installs it at start-up and what the default
// answers while it is not installed.
#pragma once

#include "core/seam.h"

class CGibChunkList;
class CModel;
class CVector;

// What contact processing and the emptiness check ask of the actors that
// own geoms, bodies and joints; installed by the actor base's library. Each
// is given the owner a geom, body or joint keeps (never null), opaque to the
// physics: the library that set it knows what it is. The default, with no
// actors, names an owner "?", takes it as enabled with the world's axes, and
// as no character.
struct SPhysicsActors {
    const char* (*name)(const void* owner);
    bool (*isEnabled)(const void* owner);
    // The actor's x and z axes in the world (its direction matrix's
    // columns).
    void (*axes)(const void* owner, CVector* x, CVector* z);
    // A character's centre of gravity above its feet and the displacement
    // its body was last asked to make; false for an actor that is no
    // character.
    bool (*footing)(const void* owner, float* cogHeight, CVector* displacement);
};
extern TSeam<const SPhysicsActors> gPhysicsActors;

// The conveyor belts' side of the belt rule, installed by the actor kinds'
// library and given a belt-material geom's owner: false for an actor that
// is no belt; else the belt's current direction (1 +z, 2 -z, 3 -x, 4 +x in
// the actor's axes, anything else no motion) and its surface speed in units
// per second. The default finds no belt, and a belt's contacts are plain.
struct SConveyorBelts {
    bool (*motion)(const void* owner, int* direction, float* speed);
};
extern TSeam<const SConveyorBelts> gConveyorBelts;

// The gibs' debris lists belong to the level's chunk manager, a library
// built after this one: it makes them through this seam, and the physics
// file deletes them. The default makes no list (a gib model gets none).
struct SGibChunkLists {
    CGibChunkList* (*create)(const CModel* model);
};
extern TSeam<const SGibChunkLists> gGibChunkLists;
