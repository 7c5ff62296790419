/*
 * Checks the conversion of mesh text into render packets, from the text lines to the bytes.
 * Accepted sources go through convertMeshText and then the engine's own checkData, after which a
 * test either compares the packet with one made by writeRenderPacket or reads single bytes at
 * fixed offsets. Refused sources are judged by their error text, which starts with the line at
 * fault or, where no single line is to blame, gives a reason for the whole mesh. The disc
 * builder's entry point has to give the same bytes as the direct conversion.
 */
#include "packet_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/woxstring.h"
#include "host_file.h"
#include "render/resources/renderpacket.h"
#include "render/resources/renderpacket_writer.h"

namespace {

// Reports the checker's reason here and also returns the verdict, so that callers can ASSERT on it
// and stop before they index into a packet that did not pass.
bool checks(const std::vector<u8>& packet)
{
    DynamicString error;
    const bool ok = CRenderPacket::checkData(packet.data(), (int)packet.size(), error);
    EXPECT_TRUE(ok) << (const char*)error;
    return ok;
}

// The sample disc's mesh converts into the packet the library writer makes
// of the same mesh, byte for byte.
TEST(PacketBuild, SampleMeshMatchesTheWriter)
{
    std::string text;
    ASSERT_TRUE(readHostFile(RUVU_SOURCE_DIR "/disc-src/loose/models/sample.mesh", text));
    std::vector<u8> converted;
    std::string error;
    ASSERT_TRUE(convertMeshText(text, converted, error)) << error;
    ASSERT_TRUE(checks(converted));

    // The same square as in sample.mesh: four corners at z = 0 with normals along -z. The arrays
    // and the file have to change together, or the byte comparison fails.
    static const f32 positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    static const f32 normals[] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    static const f32 texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const u32 colours[] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff};
    // Indices count from 0 here, while the "f" lines of the text count from 1. The two triangles
    // share the diagonal from corner 0 to corner 2.
    static const u32 triangles[] = {0, 1, 2, 0, 2, 3};
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.texCoords = texCoords;
    mesh.colours = colours;
    mesh.vertexCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 2;
    SPacketLayout layout;
    // The layout has to be the one sample.mesh ends up with, since a different format or index
    // size gives different bytes.
    layout.format = 2;
    layout.indexSize = 1;
    std::vector<u8> written;
    DynamicString reason;
    ASSERT_TRUE(writeRenderPacket(mesh, layout, written, reason)) << (const char*)reason;
    EXPECT_EQ(written, converted);

    // The disc builder's converter names the result ".rpk".
    std::string discName = "models/sample.mesh", bytes;
    // discName goes in with the source's name and comes back with the packet's.
    ASSERT_TRUE(buildRenderPacketSource(RUVU_SOURCE_DIR "/disc-src/loose/models/sample.mesh", discName, bytes,
                                        error));
    EXPECT_EQ("models/sample.rpk", discName);
    EXPECT_EQ(std::string(converted.begin(), converted.end()), bytes);
}

TEST(PacketBuild, FormatSevenDirectAndBasisLines)
{
    // The x of 1000 would not fit the default fixed-point positions, which already refuse 300
    // below, so the source asks for floats. A "bt" line holds the binormal and then the tangent
    // for one vertex.
    const std::string text =
        "format 7\nindex direct\nfraction float 12\n"
        "v 0 0 0\nv 1000 0 0\nv 0 1 0\n"
        "bt 1 0 0 0 1 0\nbt 1 0 0 0 1 0\nbt 1 0 0 0 1 0\n"
        "t 0.5 0.5\nt 1 0\nt 0 1\n"
        "f 1 2 3\n";
    std::vector<u8> packet;
    std::string error;
    ASSERT_TRUE(convertMeshText(text, packet, error)) << error;
    ASSERT_TRUE(checks(packet));
    EXPECT_EQ(7, packet[16]);
    EXPECT_EQ(255, packet[13]);   // float positions
    EXPECT_EQ(12, packet[14]);
    EXPECT_EQ(0, packet[15]);     // direct
    EXPECT_EQ(0x80u, packet[7] & 0x80u);   // normal, binormal, tangent
    // The four bytes are OR-ed together so that one set bit in any of them fails the check.
    EXPECT_EQ(0u, (u32)packet[8] | packet[9] | packet[10] | packet[11]);   // no arrays
}

// Every malformed source names its line; what the packet cannot hold names
// the writer's reason.
TEST(PacketBuild, MalformedSourcesAreRefusedWithTheLine)
{
    static const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"v 0 0 0\nv 1 0\n", "line 2: a position"},
        {"# c\n\nv 0 0 x\n", "line 3: a position"},
        {"v 0 0 0\nwhat 1\n", "line 2: unknown line"},
        {"format 6\n", "line 1: the format is 1-5 or 7"},
        {"index 32\n", "line 1: the index is"},
        {"format 1\nfraction 7 10\nv 0 0 0\n", "line 2: the fraction is given only with format 7"},
        {"format 7\nfraction 16 10\n", "line 2: the fraction is two"},
        {"v 0 0 0\nc ff00ff\n", "line 2: a colour"},
        {"v 0 0 0\nc 12345g78\n", "line 2: a colour"},
        {"v 0 0 0\nf 1 1 0\n", "line 2: a triangle"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\n", "line 5: vertex 4 of 3 vertices"},
        {"v 0 0 0\nv 1 0 0\nn 0 0 1\nf 1 2 2\n", "line 3: 1 normals for 2 vertices"},
        {"v 0 0 0\nv 1 0 0\nt 0 0\nt 1 1 1\n", "line 4: a texture coordinate"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "The mesh has no triangles."},
        {"v 0 0 0\nv 300 0 0\nv 0 1 0\nf 1 2 3\n", "line 2: position 300 does not fit"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nn 0 0 1\nn 0 0 2\nn 0 0 1\nf 1 2 3\n", "line 5: normal 2 does not fit"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nt 0 0\nt 0 0\n\nt 40 0\nf 1 2 3\n", "line 7: texture coordinate 40"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nbt 0 0 0 0 0 0\nbt 0 0 0 0 0 0\nbt 0 0 0 0 9 0\nf 1 2 3\n",
         "line 6: tangent 9"},
    };
    for (const auto& c : cases) {
        std::vector<u8> packet;
        std::string error;
        EXPECT_FALSE(convertMeshText(c.text, packet, error)) << c.text;
        // Finding the text at position 0 makes it a prefix test, so the table can leave out the
        // end of a message.
        EXPECT_EQ(0u, error.find(c.error)) << c.text << " gave: " << error;
    }
}

// More vertices than 8-bit indices address are refused; 16-bit ones take them.
TEST(PacketBuild, IndexSizeLimitsTheVertices)
{
    std::string text = "index 8\n";
    // 257 vertices are one more than the indices 0 to 255 can name. The remainder keeps x at 99 or
    // less, so the refusal is about the count and not about a position that does not fit.
    for (int i = 0; i < 257; i++)
        text += "v " + std::to_string(i % 100) + " 0 0\n";
    text += "f 1 2 257\n";
    std::vector<u8> packet;
    std::string error;
    EXPECT_FALSE(convertMeshText(text, packet, error));
    EXPECT_EQ("257 vertices: 8-bit indices address at most 256.", error);
    // Only the seven characters of "index 8" are replaced; the newline after them stays, and the
    // rest of the mesh is the same.
    text.replace(0, 7, "index 16");
    ASSERT_TRUE(convertMeshText(text, packet, error)) << error;
    ASSERT_TRUE(checks(packet));
    // The last index of the draw: vertex 256, 16 bits, after three attributes
    // of the first two corners.
    const u8* list = packet.data() + 32;
    // The draw has three corners and its indices start at list + 4. A corner takes three 16-bit
    // indices, 6 bytes, so the third corner starts 12 bytes in. Its position index is 256, 0x0100,
    // stored high byte first as 01 00.
    EXPECT_EQ(3, list[3]);
    EXPECT_EQ(0x01, list[4 + 12]);
    EXPECT_EQ(0x00, list[4 + 13]);
}

}   // namespace
