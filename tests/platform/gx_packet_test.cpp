// Render packets: the data check, arrays, display lists, and lists of packets
// that set the render state once per run of equal layouts.
#include <string.h>

#include <string>
#include <vector>

#include "console/gx_state.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket.h"
#include "support/backend_support.h"
#include "support/test_support.h"

namespace {

// One triangle in format 1 (s16 positions, s8 normals, s16 texture
// coordinates), 8-bit indices, three vertices of 13 bytes.
struct SPacketData {
    std::vector<u8> bytes;
    // data points into bytes, so bytes must not grow or be reassigned once buildPacket has run,
    // and the struct has to outlive a list that holds a pointer to packet.
    CRenderPacket packet;

    const SGCPacketHeader* header() const { return (const SGCPacketHeader*)bytes.data(); }
};

// Lays out one block as header, display list and vertex arrays, and points the packet at it. With
// indexSize 1 the list holds indices into zero-filled arrays; with 0 it holds the vertex data
// itself and no arrays follow. A badIndex other than 0 replaces the index of the last vertex only.
static void buildPacket(SPacketData& p, u32 flags, u8 indexSize, u8 badIndex = 0)
{
    const bool nbt = (flags & kVtxNBT) != 0;
    // 6 + 3 + 4 = 13 bytes with a plain normal, 6 + 9 + 4 = 19 with binormal and tangent.
    const u8 stride = (u8)(6 + (nbt ? 9 : 3) + 4);
    // A no-op, the triangles command 0x90 with vertex format 1 in its low bits, then the vertex
    // count 3 as a big-endian 16-bit number.
    std::vector<u8> dl = {0x00, 0x90 | 1, 0, 3};
    for (u8 v = 0; v < 3; v++) {
        const u8 index = v == 2 && badIndex ? badIndex : v;
        if (indexSize == 1) {
            // One index each for position, normal and texture coordinate; with kVtxNBT the middle
            // one covers all nine bytes.
            dl.insert(dl.end(), {index, index, index});
        } else {
            // Direct data: position, normal(s), texture coordinate.
            for (int k = 0; k < 3; k++) {
                dl.push_back(0);
                // 0x0080 is 128, which posFrac 7 turns into 128 / 2^7 = 1.0, so vertex 0 lies on
                // the x axis, 1 on y and 2 on z.
                dl.push_back((u8)(k == v ? 0x80 : 0));
            }
            for (int k = 0; k < (nbt ? 9 : 3); k++)
                dl.push_back(k == 2 ? 64 : 0);
            dl.insert(dl.end(), {0, 0, 0, 0});
        }
    }
    // GX takes display lists in multiples of 32 bytes, and zero bytes are no-ops. The indexed list
    // grows from 4 + 3 * 3 = 13 bytes to 32, the plain direct one from 4 + 3 * 13 = 43 to 64.
    while (dl.size() % 32)
        dl.push_back(0);
    SGCPacketHeader h;
    memset(&h, 0, sizeof(h));
    gxStoreBE32(h.displayListSizeBE, (u32)dl.size());
    gxStoreBE32(h.vertexDataFlagsBE, flags);
    gxStoreBE32(h.vertexArraySizeBE, indexSize ? 3u * stride : 0u);
    h.stride = stride;
    h.posFrac = 7;
    h.tex0Frac = 10;
    h.indexSize = indexSize;
    h.format = 1;
    h.version = 6;
    p.bytes.assign((const u8*)&h, (const u8*)&h + 32);
    p.bytes.insert(p.bytes.end(), dl.begin(), dl.end());
    if (indexSize)
        p.bytes.resize(p.bytes.size() + 3u * stride, 0);
    p.packet.kind = 0;
    p.packet.vertexCount = 3;
    p.packet.faceCount = 1;
    // Taken after the last resize, which may move the bytes.
    p.packet.data = p.header();
    p.packet.dataSize = (int)p.bytes.size();
    p.packet.indices = nullptr;
}

class GXPackets : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
    }
    void SetUp() override
    {
        wiiReInit(false);
        for (int s = 0; s < kNumTextureStages; s++)
            APIDLLdisableTextureStage(s);
        APIDLLenableLighting(0);
    }

    // How many times setRenderStates ran while fn did.
    template <typename F>
    static int countStateSetUps(F fn)
    {
        // Drops events recorded before fn, which would otherwise be counted too.
        PROFILE_RESET();
        PROFILE_START();
        fn();
        PROFILE_STOP();
        int n = 0;
        for (int i = 0; i < bufferInfo; i++)
            if (eventBuf[i].code == (u32)(gTagSetRenderStates.index | kProfileEnter))
                n++;
        PROFILE_RESET();
        return n;
    }
};

TEST_F(GXPackets, CheckDataRefusesOldVersionsAndCutBlocks)
{
    SPacketData p;
    buildPacket(p, 0x19, 1);
    DynamicString error;
    EXPECT_TRUE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size(), error));
    // Byte 17 of the header is the version, which buildPacket sets to 6.
    p.bytes[17] = 5;
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size(), error));
    EXPECT_STREQ("Render packet version out of date.  Rebuild all sets/model non-incrementally!", error);
    p.bytes[17] = 6;
    // One byte short of header, list and arrays: 32 + 32 + 39 = 103.
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size() - 1, error));
    EXPECT_STREQ("Render packet data is damaged.", error);
    // Too short even for the 32-byte header that holds the sizes.
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), 20, error));
}

TEST_F(GXPackets, TenEqualPacketsSetTheStateOnce)
{
    // Sized up front, since the list keeps pointers into this vector and a reallocation would
    // leave them dangling.
    std::vector<SPacketData> data(10);
    std::vector<CRenderPacket*> list;
    for (SPacketData& p : data) {
        buildPacket(p, 0x19, 1);
        list.push_back(&p.packet);
    }
    // The counters are never reset here, so the checks compare with values taken beforehand.
    const u32 lists = gxCounters().displayLists;
    const u32 primitives = gxCounters().primitives;
    const u32 bad = gxCounters().badData;
    EXPECT_EQ(1, countStateSetUps([&] { CRenderPacket::renderPacketList(list.data(), 10); }));
    EXPECT_EQ(lists + 10, gxCounters().displayLists);
    EXPECT_EQ(primitives + 10, gxCounters().primitives);
    EXPECT_EQ(bad, gxCounters().badData);

    // A different layout in the middle sets the state again for it and for
    // the run after it.
    SPacketData other;
    buildPacket(other, 0x19 | kVtxNBT, 1);
    list[5] = &other.packet;
    // The runs are packets 0 to 4, packet 5 alone, and 6 to 9.
    EXPECT_EQ(3, countStateSetUps([&] { CRenderPacket::renderPacketList(list.data(), 10); }));
}

TEST_F(GXPackets, OversizePacketsAreSkippedWithAWarning)
{
    SPacketData a, b, c;
    buildPacket(a, 0x19, 1);
    buildPacket(b, 0x19, 1);
    buildPacket(c, 0x19, 1);
    // Only the packet's own count changes; its display list still holds three vertices.
    b.packet.vertexCount = 27201;
    CRenderPacket* list[3] = {&a.packet, &b.packet, &c.packet};
    const u32 lists = gxCounters().displayLists;
    EXPECT_EQ("**WARNING** Render packet size exceeded: 27201 verts, 1 polys\n",
              captureReport([&] { CRenderPacket::renderPacketList(list, 3); }));
    // The packets on either side of the skipped one are still drawn.
    EXPECT_EQ(lists + 2, gxCounters().displayLists);
    // Back to 3, so that the face count alone has to cause the second warning.
    b.packet.vertexCount = 3;
    b.packet.faceCount = 27201;
    EXPECT_EQ("**WARNING** Render packet size exceeded: 3 verts, 27201 polys\n",
              captureReport([&] { CRenderPacket::renderPacketList(list, 3); }));
}

TEST_F(GXPackets, ArraysFollowTheLayout)
{
    // Direct data binds no arrays.
    static const u8 sentinel[4] = {};
    // Binds a marker first: a position array bound by render() would replace this address.
    GXSetArray(GX_VA_POS, sentinel, 1);
    SPacketData direct;
    buildPacket(direct, 0x19, 0);
    direct.header()->render();
    EXPECT_EQ(sentinel, gxState().arrays[GX_VA_POS].base);

    // Normal, binormal and tangent: 9 bytes of GX_VA_NBT after the position.
    SPacketData nbt;
    buildPacket(nbt, 0x19 | kVtxNBT, 1);
    nbt.header()->render();
    const SGXState& gx = gxState();
    // The arrays follow the header and the padded list. In each 19-byte vertex the position takes
    // bytes 0 to 5, the three vectors 6 to 14 and the texture coordinate 15 to 18.
    const u8* arrays = nbt.bytes.data() + 32 + nbt.header()->displayListSize();
    EXPECT_EQ(arrays, gx.arrays[GX_VA_POS].base);
    EXPECT_EQ(arrays + 6, gx.arrays[GX_VA_NRM].base);   // GX keeps one normal array
    EXPECT_EQ(arrays + 15, gx.arrays[GX_VA_TEX0].base);
    EXPECT_EQ(19, gx.arrays[GX_VA_TEX0].stride);
}

TEST_F(GXPackets, AnIndexPastTheArraysDrawsNothing)
{
    SPacketData bad;
    // Entry 200 would start at byte 200 * 13 = 2600 of arrays that are 39 bytes long.
    buildPacket(bad, 0x19, 1, 200);
    CRenderPacket* list[1] = {&bad.packet};
    const u32 drawn = gxCounters().primitives;
    const u32 refused = gxCounters().badData;
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_EQ(drawn, gxCounters().primitives);
    EXPECT_GT(gxCounters().badData, refused);
}

TEST_F(GXPackets, StatisticsCountFacesVerticesAndPackets)
{
    SPacketData a, b;
    buildPacket(a, 0x19, 1);
    buildPacket(b, 0x19, 1);
    CRenderPacket* list[2] = {&a.packet, &b.packet};
    // The statistics are static and add up, so draws of earlier tests would be counted without
    // this.
    memset(CMini3D::stats, 0, sizeof(CMini3D::stats));
    CRenderPacket::renderPacketList(list, 2);
    EXPECT_EQ(2u, CMini3D::stats[0]);
    EXPECT_EQ(6u, CMini3D::stats[1]);
    EXPECT_EQ(2u, CMini3D::stats[2]);
}

}   // namespace
