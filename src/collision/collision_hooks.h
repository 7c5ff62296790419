// The seams of the collision queries and the physics core: what they ask of
// the libraries above them. Each says which library installs it at start-up
// and what the default answers while it is not installed.
#pragma once

#include "collision/portbvt.h"
#include "core/seam.h"

class CBoundingBox3D;
class CCollisionInfo;
struct CBoundingVolumeNode;
struct SCollisionInfoPhys;

// The level's rooms keep their collision parts; the walks of a room's tree
// ask for them here (a model's tree, with no room, never does). The world
// installs it at start-up (installWorldSeams, world/world_seams.h); the
// default, with no rooms, finds no part.
struct SBvtRoomParts {
    // False when the room has no part of that index.
    bool (*part)(const IBvtRoom* room, int partIndex, SBvtPart& out);
};
extern TSeam<const SBvtRoomParts> gBvtRoomParts;

// The broad phase's slots, which the physics world's sweep-and-prune space
// keeps: a geom that changes body or collision bits leaves its slot, to be
// filed again. The physics world installs it (installPhysicsSeams,
// physics/world/physics_seams.h); a geom no sweep space filed
// (sweepIndex -1) never asks, and the default only sets the index to -1.
struct SSweepSlots {
    // Frees the slot *index names and sets *index to -1.
    void (*release)(s32* index);
};

extern TSeam<const SSweepSlots> gSweepSlots;

// The level's triangle tree (CBoundingVolumeNode::root), whose walks are the
// level world's (they name its rooms and breakers): the set geom's queries
// go through it. The world installs it at start-up (installWorldSeams,
// world/world_seams.h); the default, with no level tree, meets nothing:
// no hit, no leaves, no contacts.
struct SLevelTree {
    // The walks leave out the room parts with these flags.
    void (*setRoomPartFlagsToIgnore)(int mask);
    // The query against the level's tree; true on a hit.
    bool (*intersect)(CCollisionInfo& query);
    // The tree's leaves that the box meets, listed from out on; the list's
    // end.
    CBoundingVolumeNode** (*createTriListList)(const CBoundingBox3D& box, CBoundingVolumeNode** out);
    // The physics' contact tests of the query against the triangles of the
    // listed leaves, from begin up to end.
    void (*intersectTriLists)(SCollisionInfoPhys* query, CBoundingVolumeNode** begin, CBoundingVolumeNode** end);
};

extern TSeam<const SLevelTree> gLevelTree;
