// Meshes, render packets and morph targets read from their file records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/mesh.h"
#include "render/resources/morph.h"
#include "render/resources/renderpacket_writer.h"
#include "support/mesh_support.h"

namespace {

// A real packet's data block: one triangle.
std::vector<u8> packetData()
{
    const f32 positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u32 triangle[3] = {0, 1, 2};
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.vertexCount = 3;
    mesh.triangles = triangle;
    mesh.triangleCount = 1;
    std::vector<u8> data;
    DynamicString error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. If the writer fails, its error is printed here and the test goes
    // on with whatever data holds.
    EXPECT_TRUE(writeRenderPacket(mesh, SPacketLayout(), data, error)) << (const char*)error;
    return data;
}

// A mesh record of three vertices and one face, with the morph targets.
std::vector<u8> meshRecord(s32 vertexType, const std::vector<u8>& data, const std::vector<int>& morphCounts)
{
    // Passes on to the support overload that takes an SMeshRecordHeader. Only the vertex type and
    // the morph counts are chosen here; the box, header word and morph indices the tests expect
    // come from the support code.
    SMeshRecordHeader header;
    header.vertexType = vertexType;
    header.morphCounts = morphCounts;
    return meshRecord(header, data);
}

TEST(Mesh, ARecordLoadsWithItsMorphTargets)
{
    const std::vector<u8> data = packetData();
    const std::vector<u8> record = meshRecord(6, data, {2, 0});
    CInStreamMemory in(record.data(), (int)record.size());
    CMesh mesh;
    mesh.loadHeader(in);
    mesh.loadData(in);
    // Both loads together must use up the record exactly; a field read too wide or too narrow
    // would leave the position off its end.
    EXPECT_EQ(in.tell(), (int)record.size());
    EXPECT_EQ(-2.0f, mesh.box.min.y);
    EXPECT_EQ(3.0f, mesh.box.max.z);
    EXPECT_EQ(6, mesh.kind);
    EXPECT_EQ(3, mesh.vertexCount);
    EXPECT_EQ(77, mesh.headerWord);
    ASSERT_EQ(2, mesh.morphTargetCount);
    EXPECT_EQ(10, mesh.morphTargets[0].index);
    EXPECT_EQ(2, mesh.morphTargets[0].getVertexCount());
    // The morph bytes are expected to hold their target's vertex count, here 2. kVertexSize is 52,
    // so this is byte 103, the last of the 104 that two vertices take.
    EXPECT_EQ(2, mesh.morphTargets[0].vertices[CMorphTarget::kVertexSize + 51]);
    // A target without vertices keeps no block.
    EXPECT_EQ(0, mesh.morphTargets[1].getVertexCount());
    EXPECT_EQ(nullptr, mesh.morphTargets[1].vertices);
    // ASSERT stops the test here, as the comparison below reads through mesh.data.
    ASSERT_TRUE(mesh.isStreamingDataLoaded());
    EXPECT_EQ(0u, (uintptr_t)mesh.data % 64);
    EXPECT_EQ(0, memcmp(mesh.data, data.data(), data.size()));
    int fixed = 0, bytes = 0;
    // The byte count is the packet block alone: the 104 bytes of morph vertices appear in neither
    // number.
    mesh.getMemoryUsage(&fixed, &bytes, 0);
    EXPECT_EQ(24, fixed);
    EXPECT_EQ((int)data.size(), bytes);
    mesh.freeMemory();
    EXPECT_EQ(0, mesh.morphTargetCount);
    // The box is reset too, not left at its loaded values: a minimum this large lies above
    // ordinary coordinates.
    EXPECT_EQ(1e37f, mesh.box.min.x);
    EXPECT_FALSE(mesh.isStreamingDataLoaded());
}

// Morph records come in runs that double as the data brings them: a target
// of thousands reads whole, and a count far past the bytes that follow is
// refused as cut short, without first taking the gigabytes it names.
TEST(Mesh, MorphRecordsAreAllocatedAsTheDataBringsThem)
{
    const std::vector<u8> data = packetData();
    // Six bytes into the first morph header: the number of morph targets sits at 52 and the
    // headers start at 56.
    const int kCountAt = 62;   // the first morph target's vertex count
    struct SCase {
        const char* what;
        s32 announced;   // the header's count; 3000 records follow
        const char* refusal;   // nullptr: loads
    };
    // A vertex takes 52 bytes. 40000000 of them come to 2080000000 bytes, which still fits an int,
    // so that count is refused only when the vertices are read. 0x7FFFFFFF / 52 is 41297762; one
    // more vertex makes 2147483676 bytes, past the int range, and setMorphCount refuses the count
    // itself.
    const SCase cases[] = {
        {"the count the data holds", 3000, nullptr},
        {"more than the data holds", 3001, "CMorphTarget::loadData - unable to read vertexList."},
        {"forty million", 40000000, "CMorphTarget::loadData - unable to read vertexList."},
        {"past any allocation", 0x7FFFFFFF / CMorphTarget::kVertexSize + 1,
         "CMorphTarget::setMorphCount - 41297763 is not valid"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> record = meshRecord(6, data, {3000});
        // Only the announced count changes; the 3000 vertices behind it stay the same in each
        // case.
        memcpy(&record[kCountAt], &c.announced, 4);
        CInStreamMemory in(record.data(), (int)record.size());
        CMesh mesh;
        DynamicString refusal;
        // These two return false and fill refusal where loadHeader and loadData end the process,
        // so no child process is needed. The && keeps the data from being read after a refused
        // header.
        bool loaded = mesh.readHeader(in, refusal) && mesh.readData(in, refusal);
        if (!c.refusal) {
            ASSERT_TRUE(loaded) << (const char*)refusal;
            ASSERT_EQ(3000, mesh.morphTargets[0].getVertexCount());
            // The first byte, the first byte of vertex 1024 and the last byte, 155999, so a run
            // lost while the block grew would show. (u8)3000 is 184.
            for (int at : {0, 1024 * CMorphTarget::kVertexSize, 3000 * CMorphTarget::kVertexSize - 1})
                EXPECT_EQ((u8)3000, mesh.morphTargets[0].vertices[at]) << at;
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_STREQ(c.refusal, (const char*)refusal);
    }
}

TEST(Mesh, StreamedDataIsTheCallersAndOnlyForgotten)
{
    const std::vector<u8> data = packetData();
    const std::vector<u8> record = meshRecord(6, data, {});
    CInStreamMemory in(record.data(), (int)record.size());
    CMesh mesh;
    mesh.loadHeader(in);
    unsigned char* block = CRenderPacket::allocPacketMemory((int)data.size());
    memcpy(block, data.data(), data.size());
    mesh.loadStreamingData(block);
    EXPECT_TRUE(mesh.isStreamingDataLoaded());
    // Drops the mesh's hold on the block without releasing it, as the comparison below still reads
    // it. This comes before freePacketMemory because the mesh itself lives until the end of the
    // test.
    mesh.freeStreamingData();
    EXPECT_FALSE(mesh.isStreamingDataLoaded());
    EXPECT_EQ(0, memcmp(block, data.data(), data.size()));
    CRenderPacket::freePacketMemory(block);
}

TEST(Mesh, BadRecordsAreFatalWithTheirMessages)
{
    std::vector<u8> data = packetData();
    struct SCase {
        const char* what;
        std::vector<u8> record;
        bool header;   // fails in the header, else in the data
        const char* message;
    };
    std::vector<u8> oldMesh = meshRecord(6, data, {});
    // Byte 0 is the low byte of the mesh version; byte 28, changed below, is that of the packet
    // version.
    oldMesh[0] = 1;
    std::vector<u8> oldPacket = meshRecord(6, data, {});
    oldPacket[28] = 8;
    std::vector<u8> oldData = data;
    oldData[17] = 5;
    std::vector<u8> noData = meshRecord(6, {}, {});
    std::vector<u8> negativeMorph = meshRecord(6, data, {-4});
    std::vector<u8> cutMorph = meshRecord(6, data, {});
    cutMorph[52] = 1;   // one morph target announced, its header missing
    // Cut straight after the four-byte count, so the first read of the morph header finds nothing.
    cutMorph.resize(56);
    const SCase cases[] = {
        {"mesh version 1", oldMesh, true, "CMesh::loadHeader - Bad version 1 must be 2"},
        {"packet version 8", oldPacket, true, "CRenderPacket::loadBinary - Unknown version : 8"},
        {"vertex type 5", meshRecord(5, data, {}), true,
         "Unsupported vertex type.  Please rebuild assets non-incrementally."},
        {"a negative morph count", negativeMorph, true, "CMorphTarget::setMorphCount - -4 is not valid"},
        {"a morph header cut short", cutMorph, true, "CMorphTarget::loadHeader - unable to read index."},
        {"data byte 17 is 5", meshRecord(6, oldData, {}), false,
         "Render packet version out of date.  Rebuild all sets/model non-incrementally!"},
        {"no data", noData, false, "No data has been stored. Plonk!!"},
        {"morph vertices cut short", std::vector<u8>(), false, "CMorphTarget::loadData - unable to read vertexList."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> record = c.record;
        // An empty record marks the last case, which is built here: three morph vertices take 156
        // bytes and the cut leaves 146, with everything before them whole.
        if (record.empty()) {
            record = meshRecord(6, data, {3});
            record.resize(record.size() - 10);
        }
        auto run = [&] {
            CInStreamMemory in(record.data(), (int)record.size());
            CMesh mesh;
            mesh.loadHeader(in);
            // A header case stops after loadHeader, so a record that wrongly gets through returns
            // normally and fails the EXPECT_EXIT instead of dying later in loadData.
            if (!c.header)
                mesh.loadData(in);
        };
        // The lambda runs in a child process, so the fatal exit ends only that one and the loop
        // goes on.
        EXPECT_EXIT(run(), testing::ExitedWithCode(kHostExitFatal), testing::HasSubstr(c.message));
    }
}

} // namespace
