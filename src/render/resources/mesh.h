// A mesh: a render packet with its bounding box; every model part, room part
// of a level set and bone packet of a skinned model holds one.
//
// Its header in a file (little-endian): int32 mesh version 2, the box (float
// minimum x, y, z, maximum x, y, z), then the render packet's header.
#pragma once

#include "core/math/box3d.h"
#include "render/resources/renderpacket.h"

class CMesh : public CRenderPacket {
public:
    enum { kMeshVersion = 2 };

    CMesh();
    // The packet's, and the box emptied.
    void freeMemory();
    // A wrong version is fatal "CMesh::loadHeader - Bad version %d must be %d".
    void loadHeader(CInStream& in);
    bool readHeader(CInStream& in, String& refusal);
    // Draws this one packet.
    void render();
    // The record's fixed size (24) and the data size.
    void getMemoryUsage(int* fixedSize, int* dataBytes, int) const;

    CBoundingBox3D box;
};
