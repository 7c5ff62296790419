/*
 * Builds the data block of a skinned packet: header, display list, texture coordinate array and
 * then one skin record per vertex. Counts, bone numbers and triangle indices are checked before
 * anything is encoded. One position scale is chosen from the largest coordinate, because the
 * header holds a single fraction for the whole packet.
 */
#include "render/resources/skinned_packet_writer.h"

#include <math.h>
#include <string.h>

#include "console/gx.h"
#include "core/text/woxstring.h"
#include "render/resources/renderpacket.h"

namespace {

enum {
    kFlagsBase = 0x19,       // position, normal, texture set 0
    kFormat = 6,             // float positions and normals
    kDrawTriangles = 0x90,   // GX draw command, ORed with the vertex format
    kTexFrac = 10,
    kMaxSkinnedVertices = 8192,
    kIndicesPerVertex = 3,
};

void put16(std::vector<u8>& o, s32 v)
{
    u8 b[2];
    gxStoreBE16(b, (u16)(s16)v);
    o.insert(o.end(), b, b + 2);
}

// Clamps instead of refusing. A normal component of 1.0 with 15 fraction bits would be 32768 and
// is stored as 32767.
s32 fixed(float v, int frac)
{
    const double scaled = floor((double)v * (double)(1 << frac) + 0.5);
    return scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : (s32)scaled;
}

void pad32(std::vector<u8>& o)
{
    while (o.size() % 32)
        o.push_back(0);
}

} // namespace

// Picks the finest scale that still fits 16 bits: an extent of 100 gives 8, since 100 x 256 =
// 25600 fits and 100 x 512 does not. Above 32767 it returns -1.
int skinnedPositionFraction(float extent)
{
    for (int frac = 14; frac >= 0; frac--)
        if (extent * (float)(1 << frac) <= 32767.0f)
            return frac;
    return -1;
}

bool writeSkinnedRenderPacket(const std::vector<SSkinnedVertex>& vertices, const std::vector<u32>& triangles,
                              std::vector<u8>& out, String& error)
{
    const int count = (int)vertices.size();
    if (count == 0 || triangles.empty() || triangles.size() % 3) {
        error = "A skinned packet needs vertices and whole triangles.";
        return false;
    }
    // The last test is there because the draw command holds its vertex count in 16 bits.
    if (count > kMaxSkinnedVertices || (int)triangles.size() / 3 > CRenderPacket::kMaxFaceCount ||
        triangles.size() > 0xFFFF) {
        error.printf("%d vertices and %d triangles: a skinned packet holds at most %d vertices.", count,
                     (int)triangles.size() / 3, (int)kMaxSkinnedVertices);
        return false;
    }
    float extent = 0.0f;
    for (const SSkinnedVertex& v : vertices) {
        if (v.boneCount < 1 || v.boneCount > 4) {
            error.printf("A vertex has %d bones: 1 to 4.", v.boneCount);
            return false;
        }
        for (float c : v.position)
            extent = fmaxf(extent, fabsf(c));
    }
    const int frac = skinnedPositionFraction(fmaxf(extent, 1.0f));
    if (frac < 0 || !isfinite(extent)) {
        error.printf("A coordinate of %g does not fit a skinned packet.", (double)extent);
        return false;
    }
    for (u32 t : triangles)
        if (t >= (u32)count) {
            error.printf("A triangle names vertex %u of %d.", t, count);
            return false;
        }

    std::vector<u8> dl = { 0x00, (u8)(kDrawTriangles | kFormat), (u8)(triangles.size() >> 8), (u8)triangles.size() };
    // Position, normal and texture coordinate share the vertex number, so it is written three
    // times.
    for (u32 t : triangles)
        for (int k = 0; k < kIndicesPerVertex; k++)
            put16(dl, (s32)(u16)t);
    pad32(dl);
    std::vector<u8> arrays;
    for (const SSkinnedVertex& v : vertices)
        for (float c : v.texCoord)
            put16(arrays, fixed(c, kTexFrac));
    pad32(arrays);
    // Records vary in length: 13 + 3 x bones bytes, so 16 for one bone and 25 for four. A reader
    // has to walk them in order using the leading bone count.
    std::vector<u8> skin;
    for (const SSkinnedVertex& v : vertices) {
        skin.push_back((u8)v.boneCount);
        for (float c : v.position)
            put16(skin, fixed(c, frac));
        // Weights share the position's fraction bits. That is at most 14, so a weight of 1.0 is at
        // most 16384 and fits.
        for (int b = 0; b < v.boneCount; b++)
            put16(skin, fixed(v.weights[b], frac));
        for (float c : v.normal)
            put16(skin, fixed(c, 15));
        for (int b = 0; b < v.boneCount; b++)
            skin.push_back(v.bones[b]);
    }

    u8 header[32];
    memset(header, 0, sizeof header);
    gxStoreBE32(header + 0, (u32)dl.size());
    gxStoreBE32(header + 4, kFlagsBase);
    gxStoreBE32(header + 8, (u32)arrays.size());
    // Two 16-bit values; positions and normals are in the skin records instead.
    header[12] = 4;   // stride: texture set 0
    header[13] = (u8)frac;
    header[14] = kTexFrac;
    header[15] = 2;   // 16-bit indices
    header[16] = kFormat;
    header[17] = CRenderPacket::kPacketVersion;
    header[21] = kIndicesPerVertex;
    out.assign(header, header + 32);
    out.insert(out.end(), dl.begin(), dl.end());
    out.insert(out.end(), arrays.begin(), arrays.end());
    // The header has no size for the skin records; they start right after the padded arrays.
    out.insert(out.end(), skin.begin(), skin.end());
    return CRenderPacket::checkData(out.data(), (int)out.size(), error);
}
