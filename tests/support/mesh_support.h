// Mesh records as the model and level files hold them: the mesh header (its
// version and box), the render packet's header with its morph targets'
// headers, then the packet's data block and the morph targets' vertices.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"

class CMesh;
struct SPacketMesh;

struct SMeshRecordHeader {
    s32 vertexType = 6;
    CBoundingBox3D box{CVector(-1, -2, -3), CVector(1, 2, 3)};
    s32 vertexCount = 3;
    s32 faceCount = 1;
    s32 word = 77;                    // the word the packet keeps
    std::vector<int> morphCounts;     // vertices of each morph target
};

std::vector<u8> meshRecord(const SMeshRecordHeader& header, const std::vector<u8>& data);

// A mesh loaded through its own loader from the packet the writer makes of
// the plain mesh (format 7, float positions and coordinates, 16-bit
// indices), with the box given; the test fails when either refuses.
void loadMesh(CMesh& out, const SPacketMesh& mesh, const CBoundingBox3D& box);
