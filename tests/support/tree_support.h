// Rooms with triangle trees for the tests of the world's collision walks:
// triangles with their collision part and edge flags, written with the
// tree writer and read into a room of gPortalSet.
#pragma once

#include <vector>

#include "collision/portbvt_writer.h"
#include "core/math/vector.h"

class CRoom;
struct SRoomSource;

struct STreeTri {
    CVector a, b, c;
    int part = 0;
    int flags = 0x3F;   // edge and corner flags
};

// The tree block the writer makes of the triangles, at most leafTriangles
// a leaf, split as asked.
std::vector<u8> treeBlock(const std::vector<STreeTri>& tris, int leafTriangles,
                          ETreeSplit split = ETreeSplit::surfaceArea);

// Drops the room's parts and tree and gives it partCount collision parts
// (no flags, ground type 0, no breaker) and a tree over the triangles, at
// most leafTriangles a leaf, split as asked. False when the tree is refused.
bool giveRoomTree(CRoom* room, const std::vector<STreeTri>& tris, int partCount, int leafTriangles = 8,
                  ETreeSplit split = ETreeSplit::surfaceArea);

// The same for a room of a set still to be written: partCount collision
// parts over the room's box and the tree's block.
void giveRoomTree(SRoomSource& room, const std::vector<STreeTri>& tris, int partCount, int leafTriangles = 8);

// A square of two triangles at height y over [x0, x1] × [z0, z1], facing up
// (+y), of that part.
void addFloor(std::vector<STreeTri>& tris, float x0, float z0, float x1, float z1, float y, int part = 0);
