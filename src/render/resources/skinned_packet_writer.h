// Writes skinned render packets (vertex type 4) from a plain skinned mesh:
// the layout the back end's skinned draw reads (wiirend_prim.cpp). After the
// 32-byte header (GX vertex format 6: positions and normals as floats the
// skinning computes each frame, texture coordinates s16 with 10 fraction
// bits) come a display list of one triangle-list draw, whose vertices each
// give their vertex number three times (position, normal, texture set 0),
// the texture coordinate array and, per vertex, its skin record: the number
// of bones (1 to 4); the position as s16 with the packet's fraction bits;
// one s16 weight a bone with the same fraction bits; the normal as s16 with
// 15; one byte a bone, the bone's slot in the packet's bone palette. The
// fraction bits are the most that hold every position and a weight of 1.
#pragma once

#include <vector>

#include "console/types.h"

class String;

struct SSkinnedVertex {
    f32 position[3];
    f32 normal[3];
    f32 texCoord[2];
    int boneCount;      // 1 to 4
    u8 bones[4];        // palette slots
    f32 weights[4];
};

// The packet's data block into out (replaced); false with the reason (no
// triangles, a vertex outside the mesh, a bone count outside 1 to 4, more
// vertices than a skinned draw takes, a coordinate s16 cannot hold).
bool writeSkinnedRenderPacket(const std::vector<SSkinnedVertex>& vertices, const std::vector<u32>& triangles,
                              std::vector<u8>& out, String& error);

// The fraction bits the writer gives positions and weights of vertices
// whose coordinates reach the extent (the largest absolute value); -1 when
// none holds it.
int skinnedPositionFraction(float extent);
