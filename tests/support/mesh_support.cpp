/*
 * Writes a mesh record field by field, and loads a mesh through such a record. loadMesh has the
 * packet writer make the data block, wraps it with meshRecord, then runs the mesh's header and
 * data readers in turn over one stream. Numbers go out in the host's byte order.
 */
#include "support/mesh_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/mesh.h"
#include "render/resources/morph.h"
#include "render/resources/renderpacket_writer.h"

static void putWord(std::vector<u8>& out, s32 v)
{
    out.insert(out.end(), (const u8*)&v, (const u8*)&v + 4);
}

static void putFloat(std::vector<u8>& out, f32 v)
{
    // The float's bit pattern is copied, since converting the value to a whole number would lose
    // its fraction.
    s32 bits;
    memcpy(&bits, &v, 4);
    putWord(out, bits);
}

std::vector<u8> meshRecord(const SMeshRecordHeader& h, const std::vector<u8>& data)
{
    std::vector<u8> out;
    putWord(out, 2);
    for (f32 v : {h.box.min.x, h.box.min.y, h.box.min.z, h.box.max.x, h.box.max.y, h.box.max.z})
        putFloat(out, v);
    putWord(out, 9);
    putWord(out, (s32)data.size());
    putWord(out, h.vertexType);
    putWord(out, h.vertexCount);
    putWord(out, h.faceCount);
    putWord(out, h.word);
    putWord(out, (s32)h.morphCounts.size());
    for (size_t i = 0; i < h.morphCounts.size(); i++) {
        // Target indices start at 10 and take 16 bits, unlike the words around them: three targets
        // get 10, 11 and 12.
        const u16 index = (u16)(10 + i);
        out.insert(out.end(), (const u8*)&index, (const u8*)&index + 2);
        putWord(out, 1);
        putWord(out, h.morphCounts[i]);
    }
    out.insert(out.end(), data.begin(), data.end());
    // Each target's vertices are filled with its own count, so targets with different counts can
    // be told apart: 2 and 5 give a run of 02 bytes, then one of 05.
    for (int count : h.morphCounts)
        if (count > 0)
            out.insert(out.end(), (size_t)count * CMorphTarget::kVertexSize, (u8)count);
    return out;
}

void loadMesh(CMesh& out, const SPacketMesh& mesh, const CBoundingBox3D& box)
{
    SPacketLayout layout;
    layout.format = 7;
    layout.indexSize = 2;
    layout.posFrac = 255;
    layout.tex0Frac = 255;
    std::vector<u8> data;
    DynamicString error;
    ASSERT_TRUE(writeRenderPacket(mesh, layout, data, error)) << (const char*)error;
    SMeshRecordHeader header;
    header.box = box;
    header.vertexCount = mesh.vertexCount;
    header.faceCount = mesh.triangleCount;
    const std::vector<u8> record = meshRecord(header, data);
    // The stream reads straight from record, which must therefore outlive both reads.
    CInStreamMemory in(record.data(), (int)record.size());
    DynamicString refusal;
    ASSERT_TRUE(out.readHeader(in, refusal)) << (const char*)refusal;
    ASSERT_TRUE(out.readData(in, refusal)) << (const char*)refusal;
}
