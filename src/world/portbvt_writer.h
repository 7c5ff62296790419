// Builds triangle-tree blocks (portbvt.h) from a triangle list: the disc
// builder's collision meshes and the tests' fixtures.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

// The block of a tree over the triangles (three vertex numbers each),
// split at the median of the longest side of each node's box until a leaf
// holds at most 8 triangles. Every edge and corner flag is set and every
// triangle names collision part 0. No triangles give the empty tree (size 0).
std::vector<u8> writeTriangleTree(const CVector* vertices, int vertexCount, const u16* indices, int triangleCount);
