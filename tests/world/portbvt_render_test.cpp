// Drawing a room's triangle tree: the faces sent leaf by leaf, the flagged
// edges in batches of 254 vertices, the renderer's lights restored, and the
// tree's memory report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/portbvt.h"
#include "core/math/dirmat.h"
#include "render/mini3d_fixture.h"
#include "support/apidll_recorder.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"
#include "world/portbvt_render.h"

namespace {

int leafCount(const CBoundingVolumeNode* node)
{
    return node->isLeaf() ? 1 : leafCount(node->firstChild) + leafCount(node->secondChild());
}

// The eye at the origin looking along +z; a room with 200 small triangles
// facing it at z = 10, each with its first edge flagged (one line each).
class TreeDrawing : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
        CMini3D::setProjectionMode(0);
        CMini3D::setZoomValues(1.0f, 1.0f);
        CMini3D::setViewPosition(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setViewOrientation(kMatrixIdentity);
        // One room, which each test gives its tree.
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Wall", CBoundingBox3D(CVector(-10, -10, 0), CVector(10, 10, 20))));
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << (const char*)error;
        room = gPortalSet->getRoom(0);
    }
    void TearDown() override
    {
        gPortalSet->unload();
        Mini3DRecorded::TearDown();
    }
    void wall(int faces, int flags, float z = 10.0f)
    {
        std::vector<STreeTri> tris;
        for (int i = 0; i < faces; i++) {
            const float x = -5.0f + 0.5f * (float)(i % 20), y = -5.0f + 0.5f * (float)(i / 20);
            STreeTri t;
            t.a = CVector(x, y, z);
            t.b = CVector(x, y + 0.4f, z);
            t.c = CVector(x + 0.4f, y, z);
            t.flags = flags;
            tris.push_back(t);
        }
        ASSERT_TRUE(giveRoomTree(room, tris, 1));
    }
    // The vertex counts of the line lists and the number of triangle lists
    // sent while the tree was drawn.
    void draw(const SBvtRenderOptions& options, std::vector<int>& lines, int& polyLists)
    {
        bindRecordingEntries(recordingEntries(), 1);
        renderBvt(*room->tree, options);
        polyLists = 0;
        for (const std::string& call : takeRecordedCalls()) {
            if (call.compare(0, 8, "polyList") == 0)
                polyLists++;
            if (call.compare(0, 13, "lineListD3DL(") == 0)
                lines.push_back(atoi(call.c_str() + call.find(',') + 1));
        }
    }
    CRoom* room = nullptr;
};

TEST_F(TreeDrawing, FlaggedEdgesGoOutInBatchesOf254Vertices)
{
    struct SCase {
        const char* what;
        int faces, flags;
        float z;
        std::vector<int> lines;
    } const cases[] = {
        { "200 edges", 200, 1, 10.0f, { 254, 146 } },
        { "127 edges: one full batch", 127, 1, 10.0f, { 254 } },
        { "three edges and three corners of two lines", 10, 0x3F, 10.0f, { 180 } },
        { "no flags", 200, 0, 10.0f, {} },
        { "behind the eye", 200, 1, -10.0f, {} },
    };
    for (const SCase& c : cases) {
        wall(c.faces, c.flags, c.z);
        std::vector<int> lines;
        int polyLists = 0;
        draw({ 6, 6, 0, true }, lines, polyLists);
        EXPECT_EQ(c.lines, lines) << c.what;
        EXPECT_EQ(c.z > 0 ? leafCount(room->tree->getTree()) : 0, polyLists) << c.what << ": a list for each leaf seen";
    }
    // Faces seen from behind draw no edges.
    std::vector<STreeTri> tris;
    addFloor(tris, -1, 5, 1, 7, -2);
    ASSERT_TRUE(giveRoomTree(room, tris, 1));
    std::vector<int> lines;
    int polyLists = 0;
    draw({ 6, 6, 0, true }, lines, polyLists);
    EXPECT_EQ(std::vector<int>{ 36 }, lines) << "the floor below the eye faces it: 9 lines a face";
    CMini3D::setViewPosition(CVector(0.0f, -4.0f, 0.0f));
    lines.clear();
    draw({ 6, 6, 0, true }, lines, polyLists);
    EXPECT_TRUE(lines.empty()) << "the eye below the floor";
}

TEST_F(TreeDrawing, TheFilterModeDrawsOnlySeeThroughParts)
{
    wall(16, 1);
    ASSERT_GT(leafCount(room->tree->getTree()), 1);
    for (u32 flags : { 0u, 0x4000u }) {
        room->collisionParts[0].flags = flags;
        std::vector<int> lines;
        int polyLists = 0;
        draw({ 2, 6, 0, false }, lines, polyLists);
        EXPECT_EQ(flags ? leafCount(room->tree->getTree()) : 0, polyLists) << flags << ": a list for each leaf";
        EXPECT_TRUE(lines.empty()) << "edges off";
    }
}

TEST_F(TreeDrawing, TheLightsAreRestoredAfterDrawing)
{
    wall(20, 1);
    for (int i = 0; i < 8; i++) {
        CMini3D::setLightVector(CVector(0.1f * (float)i, -1, 0), i);
        CMini3D::setLightColor(0.1f * (float)i, 0.2f, 0.3f, i);
    }
    CMini3D::setAmbientLight(0.05f, 0.06f, 0.07f);
    CVector direction[8];
    float colour[8][3], ambient[3];
    for (int i = 0; i < 8; i++) {
        direction[i] = CMini3D::getLightVector(i);
        CMini3D::getLightColor(&colour[i][0], &colour[i][1], &colour[i][2], i);
    }
    CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    std::vector<int> lines;
    int polyLists = 0;
    draw({ 0, 6, 0, true }, lines, polyLists);
    for (int i = 0; i < 8; i++) {
        // Set again through the renderer, which normalises it: to the last bit.
        const CVector d = CMini3D::getLightVector(i);
        EXPECT_NEAR(direction[i].x, d.x, 1e-6f) << i;
        EXPECT_NEAR(direction[i].y, d.y, 1e-6f) << i;
        EXPECT_NEAR(direction[i].z, d.z, 1e-6f) << i;
        float c[3];
        CMini3D::getLightColor(&c[0], &c[1], &c[2], i);
        EXPECT_EQ(colour[i][0], c[0]) << i;
        EXPECT_EQ(colour[i][1], c[1]) << i;
        EXPECT_EQ(colour[i][2], c[2]) << i;
    }
    float a[3];
    CMini3D::getAmbientLight(&a[0], &a[1], &a[2]);
    EXPECT_EQ(ambient[0], a[0]);
    EXPECT_EQ(ambient[2], a[2]);
}

TEST_F(TreeDrawing, TheMemoryReportCountsTheTreeAndItsRecords)
{
    CBoundingVolumeTree empty;
    EXPECT_EQ(8, empty.getMemoryUsage());
    for (int faces : { 1, 9, 200 }) {
        wall(faces, 1);
        EXPECT_EQ(8 + (int)room->tree->getStatedSize(), room->tree->getMemoryUsage()) << faces;
    }
    // One leaf of one face: the tree, a node, the leaf, 3 vertices, a face.
    wall(1, 1);
    EXPECT_EQ(8 + 40 + 12 + 36 + 4, room->tree->getMemoryUsage());
}

// The leaves' groups of four faces and the inner nodes below node.
void countLaneRecords(const CBoundingVolumeNode* node, int& groups, int& inner)
{
    if (node->isLeaf()) {
        groups += (node->leaf()->faceCount + 3) / 4;
        return;
    }
    inner++;
    countLaneRecords(node->firstChild, groups, inner);
    countLaneRecords(node->secondChild(), groups, inner);
}

// The records four wide below node.
int countWideRecords(const CBoundingVolumeNode* node)
{
    if (node->isLeaf())
        return 0;
    return (node->wideLanes != nullptr) + countWideRecords(node->firstChild) + countWideRecords(node->secondChild());
}

TEST_F(TreeDrawing, TheLanesBesideTheTreeAreCountedApart)
{
    // 240 bytes a group of four faces and 64 an inner node's child boxes
    // for the room's tree; for the tree its rays walk, whose block is
    // counted with them, 240 a group and 160 a record of up to four child
    // boxes, which stands for up to three inner nodes. The room's
    // memory report adds them to its collision bytes.
    CBoundingVolumeTree empty;
    EXPECT_EQ(0, empty.getLaneMemoryUsage());
    wall(1, 1);
    EXPECT_EQ(240 + (8 + 40 + 12 + 36 + 4) + 240, room->tree->getLaneMemoryUsage())
        << "one leaf, one group, and the rays' tree of the same";
    for (int faces : { 5, 9, 200 }) {
        wall(faces, 1);
        int groups = 0, inner = 0, rayGroups = 0, rayInner = 0, rayBlock = 8;
        countLaneRecords(room->tree->getTree(), groups, inner);
        ASSERT_NE(room->tree->getTree(), room->tree->getRayWalkTree()) << faces;
        countLaneRecords(room->tree->getRayWalkTree(), rayGroups, rayInner);
        CBoundingVolumeTree::getMemoryUsageRecursive(room->tree->getRayWalkTree(), rayBlock);
        EXPECT_GE(groups, (faces + 3) / 4) << faces;
        EXPECT_GE(rayGroups, (faces + 3) / 4) << faces;
        if (faces > CBoundingVolumeTree::kMaxLeafFaces) {
            EXPECT_GT(inner, 0) << faces;
        }
        const int rayRecords = countWideRecords(room->tree->getRayWalkTree());
        if (rayInner > 1) {
            EXPECT_TRUE(rayRecords > 0 && rayRecords < rayInner) << faces << ": levels collapsed into records";
        }
        EXPECT_EQ(240 * groups + 64 * inner + rayBlock + 240 * rayGroups + 160 * rayRecords,
                  room->tree->getLaneMemoryUsage())
            << faces;
        CRoom::SStats stats;
        room->getMemoryUsage(&stats, *gPortalSet);
        EXPECT_EQ(room->collisionPartCount * (int)CCollisionPart::kRecordSize + room->tree->getMemoryUsage() +
                      room->tree->getLaneMemoryUsage(),
                  stats.collisionBytes)
            << faces;
    }
}

} // namespace
