// Render packets: the data check, arrays, display lists, and lists of packets
// that set the render state once per run of equal layouts.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/gx_state.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket.h"
#include "render/resources/renderpacket_writer.h"
#include "support/backend_support.h"
#include "support/test_support.h"

namespace {

// One triangle in format 1 (s16 positions, s8 normals, s16 texture
// coordinates), three vertices of 13 bytes (19 with NBT), made by the packet
// writer. A bad index is patched into the third vertex of an indexed list.
struct SPacketData {
    // The packet built by usePacket points into this buffer, so the buffer must not grow or be
    // replaced afterwards without calling usePacket again. A copy of the struct would still point
    // at the original's bytes.
    std::vector<u8> bytes;
    CRenderPacket packet;

    const SGCPacketHeader* header() const { return (const SGCPacketHeader*)bytes.data(); }
};

// Points the packet at the bytes as they stand, so it must run after the writer has filled them.
// The counts come from the caller and not from the bytes, which lets a test make the two disagree.
static void usePacket(SPacketData& p, int vertexCount, int faceCount)
{
    p.packet.kind = 0;
    p.packet.vertexCount = vertexCount;
    p.packet.faceCount = faceCount;
    p.packet.data = p.header();
    p.packet.dataSize = (int)p.bytes.size();
    p.packet.indices = nullptr;
}

// Only the kVtxNBT bit of flags shapes the mesh; the whole value is then compared with what the
// writer stored. A badIndex of 0 means no damage, so index 0 cannot be patched in. A failed ASSERT
// leaves this helper only, and the calling test runs on.
static void buildPacket(SPacketData& p, u32 flags, u8 indexSize, u8 badIndex = 0)
{
    static const f32 positions[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const f32 normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const f32 binormals[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    static const f32 tangents[9] = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    static const u32 triangle[3] = {0, 1, 2};
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    if (flags & kVtxNBT) {
        mesh.binormals = binormals;
        mesh.tangents = tangents;
    }
    mesh.vertexCount = 3;
    mesh.triangles = triangle;
    mesh.triangleCount = 1;
    SPacketLayout layout;
    layout.indexSize = indexSize;
    DynamicString error;
    ASSERT_TRUE(writeRenderPacket(mesh, layout, p.bytes, error)) << (const char*)error;
    // The flags are a big-endian word at byte 4 of the header. Comparing them here shows that the
    // writer chose the layout the test asked for.
    ASSERT_EQ(flags, gxLoadBE32(p.bytes.data() + 4));
    if (badIndex) {
        // Damaged on purpose: the writer never makes this.
        ASSERT_EQ(1, indexSize);
        // The list starts after the 32-byte header, and its first 4 bytes come before the
        // vertices. Each vertex has three one-byte indices, so the third vertex is at 32 + 4 + 6 =
        // 42, and bytes 42 to 44 are all overwritten.
        memset(p.bytes.data() + 32 + 4 + 2 * 3, badIndex, 3);
    }
    usePacket(p, 3, 1);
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
        // Stage selections and lighting outlive a test, so each test starts with both off.
        for (int s = 0; s < kNumTextureStages; s++)
            APIDLLdisableTextureStage(s);
        APIDLLenableLighting(0);
    }

    // How many times setRenderStates ran while fn did.
    template <typename F>
    static int countStateSetUps(F fn)
    {
        // Events recorded before fn must not be counted, so the buffer is reset first.
        PROFILE_RESET();
        PROFILE_START();
        fn();
        PROFILE_STOP();
        int n = 0;
        // Only codes with the enter bit match, so a call is counted once and not again when it
        // returns. The events have to be read before the second reset.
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
    // Byte 17 holds the version: 6 is accepted and 5 is refused with its own message.
    p.bytes[17] = 5;
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size(), error));
    EXPECT_STREQ("Render packet version out of date.  Rebuild all sets/model non-incrementally!", error);
    // The right version goes back first, so that the next refusals come from the length alone: one
    // byte short, then 20 bytes, which is less than the 32-byte header.
    p.bytes[17] = 6;
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size() - 1, error));
    EXPECT_STREQ("Render packet data is damaged.", error);
    EXPECT_FALSE(CRenderPacket::checkData(p.bytes.data(), 20, error));
}

TEST_F(GXPackets, TenEqualPacketsSetTheStateOnce)
{
    // Sized once, because the list keeps the addresses of the packets inside these elements and a
    // growing vector would move them.
    std::vector<SPacketData> data(10);
    std::vector<CRenderPacket*> list;
    for (SPacketData& p : data) {
        buildPacket(p, 0x19, 1);
        list.push_back(&p.packet);
    }
    // The counters run on from earlier tests, so they are compared with their values from before
    // the draw.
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
    // The list now has three runs: packets 0 to 4, packet 5 alone, and packets 6 to 9. That makes
    // three set-ups, although the first and last runs share a layout.
    list[5] = &other.packet;
    EXPECT_EQ(3, countStateSetUps([&] { CRenderPacket::renderPacketList(list.data(), 10); }));
}

TEST_F(GXPackets, OversizePacketsAreSkippedWithAWarning)
{
    SPacketData a, b, c;
    buildPacket(a, 0x19, 1);
    buildPacket(b, 0x19, 1);
    buildPacket(c, 0x19, 1);
    // One above the limit of 27200. Only the packet's count changes; the bytes still hold one good
    // triangle, so the refusal comes from the count.
    b.packet.vertexCount = 27201;
    CRenderPacket* list[3] = {&a.packet, &b.packet, &c.packet};
    const u32 lists = gxCounters().displayLists;
    EXPECT_EQ("**WARNING** Render packet size exceeded: 27201 verts, 1 polys\n",
              captureReport([&] { CRenderPacket::renderPacketList(list, 3); }));
    // The packets before and after the refused one are still drawn, so two display lists are
    // added.
    EXPECT_EQ(lists + 2, gxCounters().displayLists);
    // A good vertex count again, so that the face count alone causes the second warning.
    b.packet.vertexCount = 3;
    b.packet.faceCount = 27201;
    EXPECT_EQ("**WARNING** Render packet size exceeded: 3 verts, 27201 polys\n",
              captureReport([&] { CRenderPacket::renderPacketList(list, 3); }));
}

TEST_F(GXPackets, ArraysFollowTheLayout)
{
    // Direct data binds no arrays.
    static const u8 sentinel[4] = {};
    // A known address goes in first; if render() bound a position array, the base would no longer
    // be this one. The sentinel is static because the GX state still holds its address after the
    // test returns.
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
    // The vertex arrays follow the 32-byte header and the display list, interleaved as one record
    // for each vertex.
    const u8* arrays = nbt.bytes.data() + 32 + nbt.header()->displayListSize();
    EXPECT_EQ(arrays, gx.arrays[GX_VA_POS].base);
    EXPECT_EQ(arrays + 6, gx.arrays[GX_VA_NRM].base);   // GX keeps one normal array
    EXPECT_EQ(arrays + 15, gx.arrays[GX_VA_TEX0].base);
    // A record is 6 bytes of position, 9 of normal, binormal and tangent, and 4 of texture
    // coordinates: offsets 0, 6 and 15, and a stride of 19.
    EXPECT_EQ(19, gx.arrays[GX_VA_TEX0].stride);
}

TEST_F(GXPackets, AnIndexPastTheArraysDrawsNothing)
{
    SPacketData bad;
    // The mesh has three vertices, so the highest good index is 2 and 200 lies far past the
    // arrays.
    buildPacket(bad, 0x19, 1, 200);
    CRenderPacket* list[1] = {&bad.packet};
    const u32 drawn = gxCounters().primitives;
    const u32 refused = gxCounters().badData;
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_EQ(drawn, gxCounters().primitives);
    // One damaged vertex may be counted more than once, so the test asks only that the count
    // rises.
    EXPECT_GT(gxCounters().badData, refused);
}

TEST_F(GXPackets, StatisticsCountFacesVerticesAndPackets)
{
    SPacketData a, b;
    buildPacket(a, 0x19, 1);
    buildPacket(b, 0x19, 1);
    CRenderPacket* list[2] = {&a.packet, &b.packet};
    // The statistics add up over all drawing, so they are cleared to make the totals below belong
    // to this list alone.
    memset(CMini3D::stats, 0, sizeof(CMini3D::stats));
    CRenderPacket::renderPacketList(list, 2);
    EXPECT_EQ(2u, CMini3D::stats[0]);
    // Two packets of one triangle and three vertices each give 2 faces, 6 vertices and 2 packets.
    EXPECT_EQ(6u, CMini3D::stats[1]);
    EXPECT_EQ(2u, CMini3D::stats[2]);
}

// Packets from the writer drawn through the renderer's table: a square of
// two triangles at depth 5 covers the same pixels in every vertex format and
// index size, in the constant colour or in its vertex colour.
class GXPacketPixels : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        bindRendererTable();
    }
    static void TearDownTestSuite()
    {
        unloadDLL();
    }
    void SetUp() override
    {
        resetBackendScene();
        // White ambient: unlit packets are drawn in the constant colour as
        // it is (pre-lit ones in their vertex colour times it).
        APIDLLsetAmbientLightColor(1, 1, 1);
        APIDLLenableCulling(2);   // none: the square's winding is not under test
        APIDLLenableLighting(0);
        // Red 1, green 0.5 and blue 0.25 become the 255, 128, 64 that the uncoloured cases expect.
        CMini3D::setARGB(1, 1, 0.5f, 0.25f);
        CMini3D::polyFlag = 0xC0;
        APIDLLclear(3, 0xFF102030);
    }
    void TearDown() override
    {
        // Culling and ambient light outlive the test, so the values set in SetUp are replaced
        // here.
        APIDLLenableCulling(0);
        APIDLLsetAmbientLightColor(0.5f, 0.5f, 0.5f);
    }
    // Must name the same colour as the APIDLLclear calls, 0xFF102030. The match is exact and
    // ignores alpha.
    static bool isClear(GXColor c)
    {
        return c.r == 0x10 && c.g == 0x20 && c.b == 0x30;
    }
};

TEST_F(GXPacketPixels, WrittenSquaresDrawWhereTheirTrianglesAre)
{
    static const f32 positions[12] = {-1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1, 5};
    static const f32 normals[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    static const f32 binormals[12] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    static const f32 tangents[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    static const f32 texCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // These words are red, green, blue, alpha from the top byte down, unlike the ARGB clear
    // colour. Full green times the constant 0.5 gives the expected 0, 128, 0.
    static const u32 green[4] = {0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF};
    static const u32 square[6] = {0, 1, 2, 0, 2, 3};
    static const struct {
        u8 format, indexSize, posFrac;
        bool nbt, colours;
        int r, g, b;
    } cases[] = {
        {1, 1, 7, false, false, 255, 128, 64},
        {3, 2, 5, false, false, 255, 128, 64},
        {4, 0, 3, true, false, 255, 128, 64},
        {7, 0, 255, false, false, 255, 128, 64},
        {7, 2, 9, true, false, 255, 128, 64},
        {1, 1, 7, false, true, 0, 128, 0},   // green times the constant colour
        {5, 0, 3, false, true, 0, 128, 0},
    };
    // Negative until the first case has been measured; its edges then become the reference for the
    // others.
    int firstLeft = -1, firstRight = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << (int)c.format << " index " << (int)c.indexSize
                                        << (c.nbt ? " nbt" : "") << (c.colours ? " colours" : ""));
        SPacketMesh mesh;
        mesh.positions = positions;
        mesh.normals = normals;
        mesh.binormals = c.nbt ? binormals : nullptr;
        mesh.tangents = c.nbt ? tangents : nullptr;
        mesh.texCoords = texCoords;
        mesh.colours = c.colours ? green : nullptr;
        mesh.vertexCount = 4;
        mesh.triangles = square;
        mesh.triangleCount = 2;
        SPacketLayout layout;
        layout.format = c.format;
        layout.indexSize = c.indexSize;
        layout.posFrac = c.posFrac;
        SPacketData p;
        DynamicString error;
        ASSERT_TRUE(writeRenderPacket(mesh, layout, p.bytes, error)) << (const char*)error;
        ASSERT_TRUE(CRenderPacket::checkData(p.bytes.data(), (int)p.bytes.size(), error)) << (const char*)error;
        // The display list names a vertex for each triangle corner, 2 x 3 = 6, while the packet
        // below counts the 4 distinct vertices of the mesh.
        EXPECT_EQ(6, p.header()->displayListVertexCount());
        usePacket(p, 4, 2);

        // Without a fresh clear, the square of the case before would still stand in the same
        // pixels and could satisfy the colour and span checks for a packet that drew nothing.
        APIDLLclear(3, 0xFF102030);
        const u32 bad = gxCounters().badData;
        CRenderPacket* list[1] = {&p.packet};
        const SGXCounters before = gxCounters();
        CRenderPacket::renderPacketList(list, 1);
        EXPECT_EQ(bad, gxCounters().badData);
        EXPECT_EQ(2u, gxCounters().triangles - before.triangles);
        EXPECT_GT(gxCounters().pixelsWritten, before.pixelsWritten);

        const GXColor centre = gxEfbColor(320, 240);
        // The tolerance takes up rounding: 0.5 x 255 is 127.5 and 0.25 x 255 is 63.75.
        EXPECT_NEAR(c.r, centre.r, 2);
        EXPECT_NEAR(c.g, centre.g, 2);
        EXPECT_NEAR(c.b, centre.b, 2);
        EXPECT_TRUE(isClear(gxEfbColor(5, 5)));
        EXPECT_TRUE(isClear(gxEfbColor(634, 474)));
        // The square's span on the middle row: one run about the centre, the
        // same for every layout.
        int left = 320, right = 320;
        // Steps outward while the next pixel is not the clear colour. The bound is tested first,
        // so no pixel outside 0 to 639 is read.
        while (left > 0 && !isClear(gxEfbColor(left - 1, 240)))
            left--;
        while (right < 639 && !isClear(gxEfbColor(right + 1, 240)))
            right++;
        EXPECT_GT(left, 20);
        EXPECT_LT(right, 620);
        EXPECT_NEAR(320 - left, right - 320, 2);
        if (firstLeft < 0) {
            firstLeft = left;
            firstRight = right;
        }
        // The edges must match to the pixel, since the positions, all 1 or 5 in size, are exact in
        // every format used here.
        EXPECT_EQ(firstLeft, left);
        EXPECT_EQ(firstRight, right);
    }
}

// What the packet cannot hold is refused with the reason, and nothing the
// writer hands out is refused by the reader.
TEST(PacketWriter, RefusesWhatThePacketCannotHold)
{
    static const f32 small[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The 256 is vertex 1's x. With 7 fraction bits it needs 256 x 128 = 32768, one more than an
    // s16 holds; with 3 bits it is only 2048.
    static const f32 wide[9] = {0, 0, 0, 256, 0, 0, 0, 1, 0};
    static const f32 notANumber[9] = {0, 0, 0, 1, 0, 0, 0, NAN, 0};
    static const f32 bigNormal[9] = {0, 0, 2, 0, 0, 1, 0, 0, 1};
    static const f32 bigTex[6] = {0, 0, 32, 0, 0, 0};
    static const u32 triangle[3] = {0, 1, 2};
    static const u32 pastEnd[3] = {0, 1, 3};
    // A null error means the mesh must be accepted; otherwise the text is the start of the
    // expected message.
    static const struct {
        u8 format, indexSize, posFrac;
        const f32* positions;
        const f32* normals;
        const f32* texCoords;
        const u32* triangles;
        const char* error;
    } cases[] = {
        {1, 1, 0, small, nullptr, nullptr, triangle, nullptr},
        {1, 1, 0, wide, nullptr, nullptr, triangle, "Vertex 1: position 256 does not fit 16-bit fixed point with 7"},
        {4, 1, 0, wide, nullptr, nullptr, triangle, nullptr},   // 3 fraction bits hold 256
        {7, 1, 255, wide, nullptr, nullptr, triangle, nullptr},
        {7, 1, 16, small, nullptr, nullptr, triangle, "Fraction bits must be 0-15"},
        {7, 1, 7, notANumber, nullptr, nullptr, triangle, "Vertex 2: position nan does not fit"},
        {1, 1, 0, small, bigNormal, nullptr, triangle, "Vertex 0: normal 2 does not fit 8-bit"},
        {1, 0, 0, small, nullptr, bigTex, triangle, "Vertex 1: texture coordinate 32 does not fit"},
        {1, 1, 0, small, nullptr, nullptr, pastEnd, "Triangle 0 names vertex 3 of 3."},
        {6, 1, 0, small, nullptr, nullptr, triangle, "Vertex format 6 cannot be written"},
        {0, 1, 0, small, nullptr, nullptr, triangle, "Vertex format 0 cannot be written"},
        {1, 3, 0, small, nullptr, nullptr, triangle, "Index size 3 is not"},
    };
    for (const auto& c : cases) {
        SPacketMesh mesh;
        mesh.positions = c.positions;
        mesh.normals = c.normals;
        mesh.texCoords = c.texCoords;
        mesh.vertexCount = 3;
        mesh.triangles = c.triangles;
        mesh.triangleCount = 1;
        SPacketLayout layout;
        layout.format = c.format;
        layout.indexSize = c.indexSize;
        layout.posFrac = c.posFrac;
        std::vector<u8> out;
        DynamicString error;
        const bool ok = writeRenderPacket(mesh, layout, out, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << (const char*)error;
            // Whatever the writer accepts must also pass the reader's check, and its total size
            // must be a multiple of 32 bytes.
            EXPECT_TRUE(CRenderPacket::checkData(out.data(), (int)out.size(), error));
            EXPECT_EQ(0u, out.size() % 32);
            continue;
        }
        EXPECT_FALSE(ok) << c.error;
        // Only the length of the table's text is compared, so an entry can leave off the end of
        // the message.
        EXPECT_EQ(0, strncmp(c.error, error, strlen(c.error))) << (const char*)error;
    }

    // Counts: above the renderer's limit, and a draw command's 16-bit count.
    std::vector<f32> many(3 * 27201, 0.0f);
    // All indices are 0, which is valid for any vertex count, so only the counts can be refused.
    // The 81603 entries also cover the 3 x 21846 = 65538 read below.
    std::vector<u32> faces(3 * 27201, 0);
    SPacketMesh mesh;
    mesh.positions = many.data();
    mesh.vertexCount = 27201;
    mesh.triangles = faces.data();
    mesh.triangleCount = 1;
    SPacketLayout layout;
    // One-byte indices could not name this many vertices, so two-byte ones keep the index size out
    // of the question.
    layout.indexSize = 2;
    std::vector<u8> out;
    DynamicString error;
    EXPECT_FALSE(writeRenderPacket(mesh, layout, out, error));
    EXPECT_STREQ("27201 vertices and 1 triangles: a packet holds at most 27200 of each.", error);
    mesh.vertexCount = 3;
    // Under the limit of 27200, but 3 x 21846 = 65538 vertices overflow the 16-bit count of a
    // draw.
    mesh.triangleCount = 21846;
    EXPECT_FALSE(writeRenderPacket(mesh, layout, out, error));
    EXPECT_STREQ("21846 triangles: a draw holds at most 21845.", error);
    mesh.triangleCount = 21845;
    EXPECT_TRUE(writeRenderPacket(mesh, layout, out, error)) << (const char*)error;
    // The largest draw that fits has 3 x 21845 = 65535 vertices, so both count bytes, 2 and 3 of
    // the display list, are 0xFF.
    EXPECT_EQ(0xFF, out[32 + 2]);
    EXPECT_EQ(0xFF, out[32 + 3]);
}

}   // namespace
