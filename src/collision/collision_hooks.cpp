/*
 * Gives the three seams their default tables, so a query can call through a seam without first
 * testing for an installed library: a missing room, sweep space or level tree behaves as an empty
 * one.
 */
#include "collision/collision_hooks.h"

namespace {

const SBvtRoomParts kNoRooms = {
    [](const IBvtRoom*, int, SBvtPart&) { return false; },
};

const SSweepSlots kNoSweepSpace = {
    [](s32* index) { *index = -1; },
};

const SLevelTree kNoLevelTree = {
    [](int) {},
    [](CCollisionInfo&) { return false; },
    [](const CBoundingBox3D&, CBoundingVolumeNode** out) { return out; },
    [](SCollisionInfoPhys*, CBoundingVolumeNode**, CBoundingVolumeNode**) {},
};

} // namespace

TSeam<const SBvtRoomParts> gBvtRoomParts("gBvtRoomParts", "world", &kNoRooms);
TSeam<const SSweepSlots> gSweepSlots("gSweepSlots", "physics", &kNoSweepSpace);
TSeam<const SLevelTree> gLevelTree("gLevelTree", "world", &kNoLevelTree);
