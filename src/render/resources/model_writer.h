// Writes models (".smb"; the layout is in model.h) from their pieces: the
// disc builder's model converter and the tests' fixtures. Material records
// are written as names (the material cache loads "materials\<name>.mtb").
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/quat.h"

struct SModelFileMorph {
    u16 index = 0;
    s32 vertexChannel = 0;
    std::vector<u8> vertices;   // 52 bytes a vertex
};

struct SModelFilePart {
    std::string name;                 // at most 47 characters
    s32 material = 0;                 // into the palette
    CBoundingBox3D box;
    std::vector<u8> packet;           // the render packet's data block
    s32 vertexType = 6;
    s32 vertexCount = 0;
    s32 polygonCount = 0;
    s32 packetWord = 0;
    std::vector<SModelFileMorph> morphs;
};

struct SModelFileCollision {
    std::string name;
    s32 node = 0;                     // the node the mesh belongs to
    std::vector<CVector> vertices;
    std::vector<u16> indices;         // three a triangle
    std::vector<u8> triangleBytes;    // one a triangle; empty: 0 for each
    std::vector<u8> tree;             // the triangle-tree block; empty: built from the triangles
};

struct SModelFile {
    std::vector<std::string> materials;   // palette names
    std::vector<SModelFilePart> parts;
    std::vector<SModelFileCollision> collisions;
    std::vector<std::string> tags;
    CBoundingBox3D box;
    s32 frameCount = 1;
    f32 frameRate = 30.0f;
    // For an animated model (more than one frame, or tags): one entry per
    // node, and per frame one rotation and one translation per node. A still
    // model's are not written.
    std::vector<u16> partTree;
    std::vector<std::vector<CQuat>> rotations;
    std::vector<std::vector<CVector>> translations;
    s32 versions[5] = { 19, 25, 2, 9, 6 };   // model, material, mesh, render packet, collision mesh
};

// The file's bytes.
std::vector<u8> writeModelFile(const SModelFile& model);
// A part's mesh as the mesh loader reads it alone: the header the model
// keeps for the part (from its version on), then the part's data.
std::vector<u8> writeMeshFile(const SModelFilePart& part);
