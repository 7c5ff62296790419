// The walkable-mesh converter: glTF faces become the navigation block's
// polygons, parts come from the nodes, and the sample hall's floor leads from
// the entrance to the pose room's door.
#include "navmesh_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "host_file.h"
#include "world/navmesh.h"

namespace {

// The mesh of converted navigation data (after its version word).
bool loadNav(CNavMesh& mesh, const std::vector<u8>& nav)
{
    // The version word is 62 stored low byte first, so the other three bytes must be zero. It is
    // checked here and skipped below, because loadBinary expects the stream to start after it. The
    // size test comes first so that nav[0] to nav[3] exist.
    if (nav.size() < 4 || nav[0] != 62 || nav[1] || nav[2] || nav[3])
        return false;
    CInStreamMemory in(nav.data() + 4, (int)nav.size() - 4);
    return mesh.loadBinary(in);
}

// A walkable glTF of fan faces in one node, written beside the test.
std::string writeWalkable(const char* name, const std::vector<std::vector<float>>& fans, const char* extras)
{
    // Each fan becomes a primitive with its own accessor and buffer view, all three numbered f,
    // while the coordinates of all fans share one buffer.
    std::string blob;
    std::string accessors, views, prims;
    for (size_t f = 0; f < fans.size(); f++) {
        const std::string bytes((const char*)fans[f].data(), fans[f].size() * sizeof(float));
        // The offset is taken before the append. In the Deck test the first fan is 15 floats, 60
        // bytes, so the second view starts at 60.
        const size_t at = blob.size();
        blob += bytes;
        views += std::string(f ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
                 ",\"byteLength\":" + std::to_string(bytes.size()) + "}";
        // 5126 is glTF's code for 32-bit floats, and the count is in corners, three floats each:
        // 15 floats make 5.
        accessors += std::string(f ? "," : "") + "{\"bufferView\":" + std::to_string(f) +
                     ",\"componentType\":5126,\"count\":" + std::to_string(fans[f].size() / 3) +
                     ",\"type\":\"VEC3\"}";
        prims += std::string(f ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(f) + "},\"mode\":6}";
    }
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    // Base64 packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for
    // missing bytes. A corner is 12 bytes, so fans of whole corners come out even: Deck's 108
    // bytes give 144 digits and no padding.
    for (size_t i = 0; i < blob.size(); i += 3) {
        unsigned v = (unsigned char)blob[i] << 16;
        if (i + 1 < blob.size())
            v |= (unsigned char)blob[i + 1] << 8;
        if (i + 2 < blob.size())
            v |= (unsigned char)blob[i + 2];
        b64 += digits[v >> 18 & 63];
        b64 += digits[v >> 12 & 63];
        b64 += i + 1 < blob.size() ? digits[v >> 6 & 63] : '=';
        b64 += i + 2 < blob.size() ? digits[v & 63] : '=';
    }
    // The extras text is pasted straight after the mesh number, so it has to bring its own leading
    // comma or be empty.
    const std::string doc = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                            "\"nodes\":[{\"name\":\"" + std::string(name) + "\",\"mesh\":0" + extras + "}],"
                            "\"meshes\":[{\"primitives\":[" + prims + "]}],\"accessors\":[" + accessors +
                            "],\"bufferViews\":[" + views + "],\"buffers\":[{\"byteLength\":" +
                            std::to_string(blob.size()) + ",\"uri\":\"data:application/octet-stream;base64," + b64 +
                            "\"}]}";
    // The process id keeps test runs in the same folder from overwriting one another's file. The
    // caller removes it.
    const std::string path = "walkable_" + std::string(name) + "_" + std::to_string(getpid()) + ".gltf";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns a string.
    EXPECT_TRUE(writeHostFile(path, doc.data(), doc.size()));
    return path;
}

TEST(WalkableBuild, FacesBecomePolygonsJoinedWhereTheyMeet)
{
    // A pentagon and a quad sharing the edge x = 2 (glTF z is the engine's -z).
    const std::string path = writeWalkable(
        "Deck", { { 0, 0, 0, 2, 0, 0, 2, 0, -2, 1, 0, -3, 0, 0, -2 }, { 2, 0, 0, 5, 0, 0, 5, 0, -2, 2, 0, -2 } },
        ",\"extras\":{\"terrain\":2}");
    std::vector<u8> nav;
    std::string error;
    ASSERT_TRUE(convertWalkableGltf(path, nav, error)) << error;
    // Removed as soon as it has been converted, so a check failing further down leaves no file
    // behind.
    unlink(path.c_str());
    CNavMesh mesh;
    ASSERT_TRUE(loadNav(mesh, nav));
    ASSERT_EQ(2, mesh.getPolygonCount());
    // 5 + 4 corners less the two that both faces have, (2, 0, 0) and (2, 0, -2), leave 7.
    EXPECT_EQ(7, mesh.getVertexCount()) << "the shared corners welded";
    EXPECT_EQ(5, mesh.getPolygon(0)->edgeCount);
    EXPECT_EQ(1, mesh.getComponentCount());
    ASSERT_EQ(1, mesh.getPartCount());
    EXPECT_EQ(2, mesh.getPart(0)->terrainMask);
    EXPECT_GT(mesh.getPolygon(0)->normal.y, 0.99f) << "wound the way the mesh keeps";
    // The quad's corners average to x = (2 + 5 + 5 + 2) / 4 = 3.5 and z = (0 + 0 - 2 - 2) / 4 =
    // -1, which the mirroring turns into 1.
    EXPECT_FLOAT_EQ(3.5f, mesh.getPolygon(1)->referencePoint.x) << "at the centroid";
    EXPECT_FLOAT_EQ(1.0f, mesh.getPolygon(1)->referencePoint.z) << "z mirrored";
    // Neighbours are kept per edge, so exactly one of the pentagon's five may point at the quad.
    int links = 0;
    for (int i = 0; i < mesh.getPolygon(0)->edgeCount; i++)
        links += mesh.getPolygon(0)->neighbours[i] == mesh.getPolygon(1);
    EXPECT_EQ(1, links);

    const std::string bad = writeWalkable("Spike", { { 0, 0, 0, 1, 0, 0 } }, "");
    EXPECT_FALSE(convertWalkableGltf(bad, nav, error)) << "a face of two corners is nothing to walk on";
    EXPECT_EQ("the walkable scene has no faces", error);
    unlink(bad.c_str());
}

TEST(WalkableBuild, TheSampleHallLeadsFromTheEntranceToThePoseRoomsDoor)
{
    std::vector<u8> nav;
    std::string error;
    ASSERT_TRUE(convertWalkableGltf(RUVU_SOURCE_DIR "/disc-src/pods/WIISET.POD/sets/Floor_1_Hall.gltf", nav, error))
        << error;
    CNavMesh mesh;
    ASSERT_TRUE(loadNav(mesh, nav));
    EXPECT_EQ(32, mesh.getPolygonCount());
    // One component means the door's cell is joined to the hall's floor. Without that join the
    // path below could not end on it.
    EXPECT_EQ(1, mesh.getComponentCount());
    EXPECT_EQ(2, mesh.getPartCount());

    // The defaults go in first, since setting them after the fields below could overwrite those.
    SNavMeshPathQuery q;
    q.setDefaults();
    q.start = CVector(0, 0, 0);
    q.goal = CVector(7.5f, 0, 55.5f);
    q.desiredRadius = 1.5f;
    q.minimumRadius = 1.0f;
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    // Start and goal alone make two points; the first and last are compared exactly, so the solver
    // may not shift them.
    ASSERT_GE(q.pointCount, 2);
    EXPECT_EQ(q.start, q.points[0]);
    EXPECT_EQ(q.goal, q.points[q.pointCount - 1]);
    for (int i = 0; i < q.pointCount; i++) {
        EXPECT_TRUE(q.points[i].x > -20 && q.points[i].x < 20 && q.points[i].z > -18 && q.points[i].z < 56) << i;
        // This rectangle in x and z is the ground the stand takes up, which the hall's mesh has to
        // leave out.
        EXPECT_FALSE(q.points[i].x > -6.2f && q.points[i].x < -3.8f && q.points[i].z > 27.6f && q.points[i].z < 28.8f)
            << "not through the painting's stand";
    }
    // The door's cell is its own part: the path ends on it, and with the
    // part switched off it ends beside it, on the hall's floor.
    ASSERT_EQ(computeStringHashIgnoreCase("PoseRoomDoor", 0), mesh.getPart(1)->nameHash);
    // The polygon list runs from start to goal, so its last entry tells which part the path ends
    // on.
    EXPECT_EQ(1, q.polygons[q.polygonCount - 1]->partIndex);
    mesh.enablePartByName("PoseRoomDoor", false);
    // The same query is solved again with its start, goal and radii, so only the switched-off part
    // differs. The goal now lies on a disabled cell, yet the solve still has to report success,
    // with a path that stops on part 0.
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    EXPECT_EQ(0, q.polygons[q.polygonCount - 1]->partIndex);
    for (int i = 0; i < q.polygonCount; i++)
        EXPECT_NE(1, q.polygons[i]->partIndex) << "never across the door's cell";
}

} // namespace
