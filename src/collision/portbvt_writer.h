// Builds triangle-tree blocks (portbvt.h) from a triangle list: the disc
// builder's collision meshes and the tests' fixtures.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

// What a tree's faces name beyond their corners, triangle by triangle.
struct STriangleTreeOptions {
    const u16* parts = nullptr;   // the collision part (below 2048); null: part 0
    const u8* flags = nullptr;    // edge and corner flags (bits 0-5); null: all set
    int leafTriangles = 8;        // at most this many a leaf (1 to 16)
};

// The block of a tree over the triangles (three vertex numbers each),
// split at the median of the longest side of each node's box until a leaf
// holds at most options.leafTriangles. No triangles give the empty tree
// (size 0).
std::vector<u8> writeTriangleTree(const CVector* vertices, int vertexCount, const u16* indices, int triangleCount,
                                  const STriangleTreeOptions& options = STriangleTreeOptions());
