// Builds triangle-tree blocks (portbvt.h) from a triangle list: the disc
// builder's collision meshes and the tests' fixtures.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

// How a node's faces are parted between its two children.
enum class ETreeSplit {
    // By the surface-area heuristic: at each node, of 16 bins of face
    // centres on each axis, the split that costs least, a box test and each
    // child's faces weighted by the child's share of the node's surface, or
    // a leaf when that costs no more. Faces cost by the walk's groups of
    // four, a group as much as a box test. Over the sample hall a ray walks
    // about half the nodes and a third of the faces of a median tree.
    surfaceArea,
    // At the median of the face centres on the longest side of the node's
    // box, the faces in order of their centres, until a leaf is allowed.
    median,
    // The faces in the order the median split leaves them, leaf after leaf,
    // parted into runs by the surface-area heuristic: a walk that takes the
    // leaves in order meets the faces in the median tree's order.
    surfaceAreaInMedianOrder,
};

// What a tree's faces name beyond their corners, triangle by triangle.
struct STriangleTreeOptions {
    const u16* parts = nullptr;   // the collision part (below 2048); null: part 0
    const u8* flags = nullptr;    // edge and corner flags (bits 0-5); null: all set
    int leafTriangles = 8;        // at most this many a leaf (1 to 16)
    ETreeSplit split = ETreeSplit::surfaceArea;
};

// The block of a tree over the triangles (three vertex numbers each), split
// as options.split says; a leaf holds at most options.leafTriangles faces
// and 32 vertices, its faces in the triangles' order for the heuristic. The
// same triangles and options always give the same bytes. No triangles give
// the empty tree (size 0). faceOrder, if given, receives the triangle each
// face of the block is, leaf after leaf as the block holds them.
std::vector<u8> writeTriangleTree(const CVector* vertices, int vertexCount, const u16* indices, int triangleCount,
                                  const STriangleTreeOptions& options = STriangleTreeOptions(),
                                  std::vector<int>* faceOrder = nullptr);
