/*
 * Turns a plain mesh into the big-endian data block a render packet loads, and can wrap that block
 * in a little-endian mesh record. writeRenderPacket checks the layout and the mesh first, encodes
 * all vertices into one interleaved buffer, builds the display list from the triangles and then
 * joins header, list and arrays. SWriter carries the settings for the encoding and remembers the
 * value that did not fit. CQuadMeshBuilder gathers quads in flat arrays and sends them through
 * both functions.
 */
#include "render/resources/renderpacket_writer.h"

#include <math.h>
#include <string.h>

#include "console/gx.h"
#include "core/text/woxstring.h"
#include "render/resources/mesh.h"
#include "render/resources/renderpacket.h"

namespace {

enum {
    kFlagsBase = 0x19,          // position, normal, texture set 0
    kFlagNBT = 0x80,
    kFlagColour0 = 0x20000,
    kFlagColour0Alpha = 0x40000,
    kDrawTriangles = 0x90,      // GX draw command, ORed with the vertex format
    // A marker rather than a number of bits: put16 tests for it before any scaling.
    kFloatFrac = 255,
    kNormalFrac = 6,
};

// Encoder for one writeRenderPacket call. It refers to the caller's mesh and error string, so it
// must not outlive them.
struct SWriter {
    const SPacketMesh& mesh;
    u8 posFrac, texFrac;
    bool nbt, colours, alpha;
    String& error;
    // Filled by fixed when a value is refused; writeRenderPacket copies it to the caller.
    SPacketValueFault fault;

    // value scaled by 2^frac into a signed integer of bits width; false with
    // the reason when it does not fit.
    bool fixed(f32 value, int frac, int bits, int attribute, int vertex, s32& result)
    {
        // The order must match the enum in SPacketValueFault, whose values index this table.
        static const char* const kNames[] = {"position", "normal", "binormal", "tangent", "texture coordinate"};
        const char* what = kNames[attribute];
        // Rounds to the nearest step, halves upwards. With 7 fraction bits 1.5 becomes 192, while
        // 256.0 becomes 32768, one more than 16 bits hold, and is refused.
        const double scaled = floor((double)value * (double)(1 << frac) + 0.5);
        const double lo = -(double)(1 << (bits - 1)), hi = (double)((1 << (bits - 1)) - 1);
        if (!(scaled >= lo && scaled <= hi)) {   // NaN fails too
            error.printf("Vertex %d: %s %g does not fit %d-bit fixed point with %d fraction bits.", vertex, what,
                         (double)value, bits, frac);
            fault.vertex = vertex;
            fault.attribute = attribute;
            return false;
        }
        result = (s32)scaled;
        return true;
    }

    // Appends two bytes, or four when frac is kFloatFrac; floats skip the range check in fixed.
    bool put16(std::vector<u8>& o, f32 v, int frac, int what, int vertex)
    {
        u8 b[4];
        if (frac == kFloatFrac) {
            gxStoreBEf32(b, v);
            o.insert(o.end(), b, b + 4);
            return true;
        }
        s32 x;
        if (!fixed(v, frac, 16, what, vertex, x))
            return false;
        gxStoreBE16(b, (u16)(s16)x);
        o.insert(o.end(), b, b + 2);
        return true;
    }

    // Six fraction bits in 8 bits store 1.0 as 64 and cover -2 to 127/64.
    bool put8(std::vector<u8>& o, f32 v, int what, int vertex)
    {
        s32 x;
        if (!fixed(v, kNormalFrac, 8, what, vertex, x))
            return false;
        o.push_back((u8)(s8)x);
        return true;
    }

    // The data of one vertex in the record's order.
    bool vertexData(std::vector<u8>& o, int i)
    {
        for (int k = 0; k < 3; k++)
            if (!put16(o, mesh.positions[3 * i + k], posFrac, SPacketValueFault::ePosition, i))
                return false;
        const f32* sets[3] = {mesh.normals, mesh.binormals, mesh.tangents};
        // Without normals three zero bytes are still written, so the layout agrees with the base
        // flags. The fault attribute is eNormal + s, which relies on normal, binormal and tangent
        // being consecutive in the enum.
        for (int s = 0; s < (nbt ? 3 : 1); s++)
            for (int k = 0; k < 3; k++)
                if (!put8(o, sets[s] ? sets[s][3 * i + k] : 0.0f, SPacketValueFault::eNormal + s, i))
                    return false;
        if (colours) {
            const u32 c = mesh.colours[i];
            if (alpha) {
                o.insert(o.end(), {(u8)(c >> 24), (u8)(c >> 16), (u8)(c >> 8), (u8)c});
            } else {
                // Keeps the top 5, 6 and 5 bits and drops alpha: 0xFF8040FF gives 31, 32 and 8,
                // packed as 0xFC08.
                const u16 rgb = (u16)((((c >> 24) & 0xFF) >> 3) << 11 | (((c >> 16) & 0xFF) >> 2) << 5 |
                                      ((c >> 8) & 0xFF) >> 3);
                o.push_back((u8)(rgb >> 8));
                o.push_back((u8)rgb);
            }
        }
        for (int k = 0; k < 2; k++)
            if (!put16(o, mesh.texCoords ? mesh.texCoords[2 * i + k] : 0.0f, texFrac, SPacketValueFault::eTexCoord, i))
                return false;
        return true;
    }
};

// Pads with zeros until the bytes after from fill whole 32-byte blocks. An empty buffer stays
// empty, and in a display list a zero byte is a GX no-op.
void pad32(std::vector<u8>& o, size_t from)
{
    while ((o.size() - from) % 32)
        o.push_back(0);
}

}   // namespace

bool writeRenderPacket(const SPacketMesh& mesh, const SPacketLayout& layout, std::vector<u8>& out, String& error,
                       SPacketValueFault* fault)
{
    // Cleared up front, so refusals that are not about a single value leave both fields at -1.
    if (fault)
        *fault = SPacketValueFault();
    // Indexed by vertex format. Format 3, for example, has 5 fraction bits, so its positions reach
    // just under 1024. Entries 0, 6 and 7 are not used: the first two formats are refused and
    // format 7 takes its bits from the layout.
    static const u8 kPosFrac[8] = {0, 7, 7, 5, 3, 3, 0, 0};
    const u8 format = layout.format;
    if (format < 1 || format > 7 || format == 6) {
        error.printf("Vertex format %d cannot be written: formats 1-5 and 7 can.", format);
        return false;
    }
    if (layout.indexSize > 2) {
        error.printf("Index size %d is not 0 (direct), 1 or 2.", layout.indexSize);
        return false;
    }
    const u8 posFrac = format == 7 ? layout.posFrac : kPosFrac[format];
    const u8 texFrac = format == 7 ? layout.tex0Frac : 10;
    if ((posFrac > 15 && posFrac != kFloatFrac) || (texFrac > 15 && texFrac != kFloatFrac)) {
        error = "Fraction bits must be 0-15, or 255 for floats.";
        return false;
    }
    if (!mesh.positions || mesh.vertexCount <= 0) {
        error = "The mesh has no vertices.";
        return false;
    }
    if (!mesh.triangles || mesh.triangleCount <= 0) {
        error = "The mesh has no triangles.";
        return false;
    }
    if ((mesh.binormals != nullptr) != (mesh.tangents != nullptr)) {
        error = "Binormals and tangents come together.";
        return false;
    }
    if (mesh.vertexCount > CRenderPacket::kMaxVertexCount || mesh.triangleCount > CRenderPacket::kMaxFaceCount) {
        error.printf("%d vertices and %d triangles: a packet holds at most %d of each.", mesh.vertexCount,
                     mesh.triangleCount, (int)CRenderPacket::kMaxVertexCount);
        return false;
    }
    // The draw command counts its vertices in 16 bits.
    if (3 * mesh.triangleCount > 0xFFFF) {
        error.printf("%d triangles: a draw holds at most %d.", mesh.triangleCount, 0xFFFF / 3);
        return false;
    }
    if (layout.indexSize == 1 && mesh.vertexCount > 256) {
        error.printf("%d vertices: 8-bit indices address at most 256.", mesh.vertexCount);
        return false;
    }
    // Must pass before the display list is built, since direct packets use these numbers as
    // offsets into the encoded vertices. Entry 7 is reported as triangle 2.
    for (int t = 0; t < 3 * mesh.triangleCount; t++)
        if (mesh.triangles[t] >= (u32)mesh.vertexCount) {
            error.printf("Triangle %d names vertex %u of %d.", t / 3, mesh.triangles[t], mesh.vertexCount);
            return false;
        }

    const bool nbt = mesh.binormals != nullptr;
    const bool colours = mesh.colours != nullptr;
    const bool alpha = colours && format != 1 && format != 3 && format != 4;
    // Aggregate initialisation: the values have to follow the order of SWriter's fields.
    SWriter w = {mesh, posFrac, texFrac, nbt, colours, alpha, error, SPacketValueFault()};

    // The flags must describe the same attributes that vertexData writes.
    u32 flags = kFlagsBase;
    if (nbt)
        flags |= kFlagNBT;
    if (colours)
        flags |= kFlagColour0 | (alpha ? kFlagColour0Alpha : 0);

    // Vertex arrays first (into their own buffer), so that every value is
    // checked whichever way the vertices are sent.
    std::vector<u8> arrays;
    for (int i = 0; i < mesh.vertexCount; i++)
        if (!w.vertexData(arrays, i)) {
            if (fault)
                *fault = w.fault;
            return false;
        }
    // All vertices have the same length, so the division is exact. Fixed-point positions, one
    // normal and texture coordinates take 6 + 3 + 4 = 13 bytes; with float positions and
    // coordinates it is 12 + 3 + 8 = 23.
    const u32 stride = (u32)(arrays.size() / (size_t)mesh.vertexCount);
    // A normal with binormal and tangent still counts once, as one index covers the triple.
    const int attributes = 3 + (colours ? 1 : 0);   // position, normal, colour 0, texture 0

    std::vector<u8> dl;
    // Two triangles in format 2 draw 6 vertices, and the list opens with the bytes 00 92 00 06.
    const u32 drawn = 3u * (u32)mesh.triangleCount;
    // One no-op before the draw command puts its vertex count at bytes 2-3 of
    // the list, where the statistics and the skinned draw read it.
    dl.insert(dl.end(), {0x00, (u8)(kDrawTriangles | format), (u8)(drawn >> 8), (u8)drawn});
    for (u32 t = 0; t < drawn; t++) {
        const u32 v = mesh.triangles[t];
        if (layout.indexSize == 0) {
            dl.insert(dl.end(), arrays.begin() + v * stride, arrays.begin() + (v + 1) * stride);
            continue;
        }
        // The attributes are interleaved per vertex, so each one gets the same index. Vertex 300
        // with 16-bit indices and no colours is written as 01 2C three times.
        for (int a = 0; a < attributes; a++) {
            if (layout.indexSize == 2)
                dl.push_back((u8)(v >> 8));
            dl.push_back((u8)v);
        }
    }
    // The padding also makes the arrays start on a 32-byte boundary of the block, as the header
    // before the list is 32 bytes long.
    pad32(dl, 0);
    // Direct packets already carry the vertex data in the list, so the header gives their arrays a
    // size of 0.
    if (layout.indexSize == 0)
        arrays.clear();
    else
        pad32(arrays, 0);

    u8 header[32];
    memset(header, 0, sizeof(header));
    gxStoreBE32(header + 0, (u32)dl.size());
    gxStoreBE32(header + 4, flags);
    gxStoreBE32(header + 8, (u32)arrays.size());
    header[12] = (u8)stride;
    header[13] = posFrac;
    header[14] = texFrac;
    header[15] = layout.indexSize;
    header[16] = format;
    header[17] = CRenderPacket::kPacketVersion;
    // Indices per vertex, 0 when the vertices are sent directly.
    header[21] = (u8)(layout.indexSize ? attributes : 0);

    // Earlier refusals leave out as the caller passed it; from here on a refusal empties it.
    out.assign(header, header + 32);
    out.insert(out.end(), dl.begin(), dl.end());
    out.insert(out.end(), arrays.begin(), arrays.end());
    // What the reader refuses is never handed out.
    if (!CRenderPacket::checkData(out.data(), (int)out.size(), error)) {
        out.clear();
        return false;
    }
    return true;
}

// Writes 56 bytes ahead of the packet: the version, six box floats and seven header words. The
// order must match what CMesh::readHeader and then CRenderPacket::readHeader read.
std::vector<u8> writeMeshRecord(const CBoundingBox3D& box, const std::vector<u8>& packet, s32 vertexType,
                                s32 vertexCount, s32 faceCount, s32 packetWord)
{
    std::vector<u8> out;
    // Shifting the bytes out makes the result little-endian on any host: 9 becomes 09 00 00 00.
    auto word = [&](s32 v) {
        const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        out.insert(out.end(), b, b + 4);
    };
    auto real = [&](f32 f) {
        s32 bits;
        memcpy(&bits, &f, 4);
        word(bits);
    };
    word(CMesh::kMeshVersion);
    for (f32 v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        real(v);
    word(9);   // the render packet's version
    word((s32)packet.size());
    word(vertexType);
    word(vertexCount);
    word(faceCount);
    word(packetWord);
    word(0);   // no morph targets
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

void CQuadMeshBuilder::quad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, const CVector& n)
{
    // Each quad adds four vertices of its own, even where quads touch, so each keeps its own
    // normal and coordinates. The second quad starts at 4 and adds triangles 4, 5, 6 and 4, 6, 7.
    const u32 first = (u32)positions.size() / 3;
    const CVector corners[4] = {a, b, c, d};
    // Only the edges from a to b and from a to d are measured. A quad of 8 by 2 units gets
    // coordinates up to 2 and 0.5.
    const float width = (b - a).length() / 4.0f, height = (d - a).length() / 4.0f;
    const float uv[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    for (int i = 0; i < 4; i++) {
        positions.insert(positions.end(), {corners[i].x, corners[i].y, corners[i].z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
        texCoords.insert(texCoords.end(), {uv[i][0], uv[i][1]});
    }
    triangles.insert(triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

// The result points into this builder's vectors, so adding a quad or destroying the builder leaves
// it dangling.
SPacketMesh CQuadMeshBuilder::mesh() const
{
    SPacketMesh m;
    m.positions = positions.data();
    m.normals = normals.data();
    m.texCoords = texCoords.data();
    m.vertexCount = (int)positions.size() / 3;
    m.triangles = triangles.data();
    m.triangleCount = (int)triangles.size() / 3;
    return m;
}

bool CQuadMeshBuilder::writeRecord(const CBoundingBox3D& box, std::vector<u8>& out, String& error) const
{
    SPacketLayout layout;
    layout.format = 7;
    layout.indexSize = 2;
    layout.posFrac = 255;
    layout.tex0Frac = 255;
    const SPacketMesh m = mesh();
    std::vector<u8> packet;
    // An empty builder is refused here for having no vertices, and out is left alone.
    if (!writeRenderPacket(m, layout, packet, error))
        return false;
    // The 6 is the vertex type of a prebuilt display list, CRenderPacket::kPrebuilt.
    out = writeMeshRecord(box, packet, 6, m.vertexCount, m.triangleCount, 0);
    return true;
}
