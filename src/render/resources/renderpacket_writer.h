// Writes render packets (see renderpacket.h) from a plain mesh: the 32-byte
// header, a display list of one triangle-list draw and, for indexed packets,
// the interleaved vertex arrays. Used by the disc builder and by tests that
// need real packets.
//
// What is written:
//   - vertex data flags: position, normal and texture set 0 always (a mesh
//     without normals or coordinates gets zeros), 0x80 when the mesh has a
//     binormal and tangent per vertex, vertex colour 0 when it has colours
//     (RGB565 in formats 1, 3 and 4; RGBA8 with alpha in formats 2, 5, 7);
//   - positions s16 with the format's fraction bits (format 7: the layout's,
//     255 = floats), normals s8 with 6 fraction bits, texture coordinates
//     s16 with 10 (format 7: the layout's), all big-endian as GX reads them;
//   - the display list: one GX_DRAW_TRIANGLES command of the format with
//     3 x triangles vertices, each vertex as one index per attribute (index
//     size 1 or 2) or as its data (index size 0), padded with no-ops to 32
//     bytes;
//   - the vertex arrays (indexed packets only), padded to 32 bytes.
//
// Anything the packet cannot hold is refused with the reason and nothing
// written: a value that does not fit its fixed-point type, an index past
// the vertices, more vertices than the index size addresses, a draw above
// the limits the renderer draws (CRenderPacket::kMaxVertexCount and
// kMaxFaceCount), format 6 (its normals are floats, which the packet record
// does not hold) and formats outside 1-7.
#pragma once

#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"

class String;

// The mesh: per-vertex arrays of vertexCount entries; optional ones null.
struct SPacketMesh {
    const f32* positions = nullptr;   // x, y, z per vertex
    const f32* normals = nullptr;     // x, y, z per vertex
    const f32* binormals = nullptr;   // with tangents: the normal becomes an NBT triple
    const f32* tangents = nullptr;
    const u32* colours = nullptr;     // 0xRRGGBBAA per vertex
    const f32* texCoords = nullptr;   // s, t per vertex
    int vertexCount = 0;
    const u32* triangles = nullptr;   // three vertex numbers per triangle
    int triangleCount = 0;
};

struct SPacketLayout {
    u8 format = 1;       // GX vertex format 1-7 (not 6)
    u8 indexSize = 1;    // 0 direct data, 1 8-bit indices, 2 16-bit indices
    u8 posFrac = 7;      // format 7 only: position fraction bits 0-15, 255 floats
    u8 tex0Frac = 10;    // format 7 only: texture fraction bits 0-15, 255 floats
};

// Where a value that does not fit its fixed point was found.
struct SPacketValueFault {
    enum { ePosition, eNormal, eBinormal, eTangent, eTexCoord };
    int vertex = -1;      // -1: the refusal was not about one value
    int attribute = -1;
};

// The packet's data block into out (replaced); false with the reason (and,
// when fault is given, the vertex and attribute of a value that does not fit).
bool writeRenderPacket(const SPacketMesh& mesh, const SPacketLayout& layout, std::vector<u8>& out, String& error,
                       SPacketValueFault* fault = nullptr);

// A whole mesh record as model and level files hold it (little-endian):
// the mesh header (version 2, the box), the render packet's header without
// morph targets, then the packet's data block.
std::vector<u8> writeMeshRecord(const CBoundingBox3D& box, const std::vector<u8>& packet, s32 vertexType,
                                s32 vertexCount, s32 faceCount, s32 packetWord);

// Generated geometry made of quads: positions, normals and texture
// coordinates of one repeat every 4 units, two triangles a quad.
class CQuadMeshBuilder {
public:
    // Corners a, b, c, d in order around the quad, with its normal.
    void quad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, const CVector& normal);
    SPacketMesh mesh() const;
    // The mesh record with that box, the packet written as format 7 with
    // float positions and coordinates and 16-bit indices; false with the
    // reason.
    bool writeRecord(const CBoundingBox3D& box, std::vector<u8>& out, String& error) const;

    std::vector<f32> positions, normals, texCoords;
    std::vector<u32> triangles;
};
