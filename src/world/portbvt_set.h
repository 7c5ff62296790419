// The set-level triangle tree (collision/portbvt.h): heap nodes over the
// rooms of gPortalSet that have a tree, built when a set has loaded, into
// CBoundingVolumeNode::root.
#pragma once

// Builds the set-level tree over the rooms of gPortalSet that have a tree
// into CBoundingVolumeNode::root (the previous one freed first). Fatal when
// a node cannot be split ("CBoundingVolumeTree::buildFromRoomListRecursive -
// Don't know how to split node": two rooms of one box centre), when memory
// runs out, or when the rooms placed are not the rooms listed.
void buildSetBVT();
// Frees every set-level node; the root becomes null and the room trees stay.
void freeSetBVT();
