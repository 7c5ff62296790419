#include "collision/portbvt.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/portbvt_writer.h"
#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "support/set_builder.h"
#include "world/portal_set.h"
#include "world/portbvt_set.h"

namespace {

// A strip of n unit squares along x: 2n triangles.
struct SStrip {
    std::vector<CVector> vertices;
    std::vector<u16> indices;
    explicit SStrip(int n)
    {
        for (int i = 0; i <= n; i++) {
            vertices.push_back(CVector((float)i, 0, 0));
            vertices.push_back(CVector((float)i, 0, 1));
        }
        for (int i = 0; i < n; i++) {
            const u16 a = (u16)(2 * i), b = (u16)(a + 1), c = (u16)(a + 2), d = (u16)(a + 3);
            indices.insert(indices.end(), { a, c, b, b, c, d });
        }
    }
    std::vector<u8> tree() const
    {
        return writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(), (int)indices.size() / 3);
    }
};

bool read(CBoundingVolumeTree& tree, const std::vector<u8>& bytes, std::string* error = nullptr)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString reason;
    const bool ok = tree.readBinary(in, nullptr, reason);
    if (error)
        *error = (const char*)reason;
    return ok;
}

// Walks the tree: leaves, faces and the box check of every node.
void walk(const CBoundingVolumeNode* node, int& leaves, int& faces)
{
    if (node->isLeaf()) {
        leaves++;
        const CBoundingVolumeLeaf* leaf = node->leaf();
        faces += leaf->faceCount;
        for (int v = 0; v < leaf->vertexCount; v++) {
            EXPECT_GE(leaf->vertices[v].x, node->box.min.x);
            EXPECT_LE(leaf->vertices[v].x, node->box.max.x);
        }
        return;
    }
    EXPECT_EQ(node->firstChild->parent, node);
    EXPECT_EQ(node->secondChild()->parent, node);
    walk(node->firstChild, leaves, faces);
    walk(node->secondChild(), leaves, faces);
}

TEST(TriangleTree, ReadsWhatTheWriterBuilds)
{
    // A node splits while a box test and its children's groups of four
    // faces (the walk tests a leaf's faces four at a time), each weighted by
    // its child's share of the node's surface, cost less than its own
    // groups: eight faces of a strip split in halves cost as much as one
    // leaf of two groups, so a strip's leaves hold up to eight.
    struct SCase {
        int squares;
        int leaves;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 40, 12 } };
    for (const SCase& c : cases) {
        SStrip strip(c.squares);
        CBoundingVolumeTree tree;
        ASSERT_TRUE(read(tree, strip.tree())) << c.squares;
        if (c.squares == 0) {
            EXPECT_TRUE(tree.isEmpty());
            continue;
        }
        int leaves = 0, faces = 0;
        walk(tree.getTree(), leaves, faces);
        EXPECT_EQ(leaves, c.leaves) << c.squares;
        EXPECT_EQ(faces, 2 * c.squares);
        EXPECT_EQ(tree.getTree()->box.max.x, (float)c.squares);
        EXPECT_EQ(tree.getTree()->parent, nullptr);
    }
}

// The faces' corners leaf after leaf, depth first, and the most vertices a
// leaf holds.
void faceOrder(const CBoundingVolumeNode* node, std::vector<std::vector<float>>& out, int& mostVertices)
{
    if (!node->isLeaf()) {
        faceOrder(node->firstChild, out, mostVertices);
        faceOrder(node->secondChild(), out, mostVertices);
        return;
    }
    const CBoundingVolumeLeaf* leaf = node->leaf();
    mostVertices = std::max(mostVertices, (int)leaf->vertexCount);
    for (int f = 0; f < leaf->faceCount; f++) {
        std::vector<float> corners;
        for (int k = 0; k < 3; k++) {
            const CVector& v = leaf->vertices[leaf->faces[f] >> (5 * k) & 31];
            corners.insert(corners.end(), { v.x, v.y, v.z });
        }
        out.push_back(corners);
    }
}

TEST(TriangleTree, TheHeuristicInMedianOrderKeepsTheMedianTreesOrderOfFaces)
{
    // Scattered triangles of every size and none shared, with runs of
    // equal centres: a walk that takes the leaves in order must meet the
    // faces as in the median tree, in leaves the heuristic chose; every
    // split must keep the reader's limit of 32 vertices a leaf.
    u32 seed = 3;
    const auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (float)((seed >> 16) % (u32)n);
    };
    std::vector<CVector> vertices;
    std::vector<u16> indices;
    for (int t = 0; t < 500; t++) {
        const CVector at(next(40) * 0.5f, next(8) * 0.5f, next(40) * 0.5f);
        const float size = 0.25f + next(16) * (t % 7 == 0 ? 2.0f : 0.25f);
        for (const CVector& d : { CVector(0, 0, 0), CVector(size, 0, 0), CVector(0, size * 0.5f, size) }) {
            indices.push_back((u16)vertices.size());
            vertices.push_back(at + d);
        }
    }
    for (int leafTriangles : { 1, 5, 8, 16 }) {
        std::vector<std::vector<float>> orders[3];
        int nodes[3] = {};
        int i = 0;
        for (ETreeSplit split :
             { ETreeSplit::median, ETreeSplit::surfaceAreaInMedianOrder, ETreeSplit::surfaceArea }) {
            STriangleTreeOptions options;
            options.leafTriangles = leafTriangles;
            options.split = split;
            CBoundingVolumeTree tree;
            std::string error;
            ASSERT_TRUE(read(tree, writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(),
                                                     (int)indices.size() / 3, options),
                             &error))
                << leafTriangles << " a leaf, split " << (int)split << ": " << error;
            int mostVertices = 0;
            faceOrder(tree.getTree(), orders[i], mostVertices);
            EXPECT_LE(mostVertices, (int)CBoundingVolumeTree::kMaxLeafVertices) << (int)split;
            EXPECT_EQ(indices.size() / 3, orders[i].size()) << (int)split;
            int leaves = 0, faces = 0;
            walk(tree.getTree(), leaves, faces);
            nodes[i++] = 2 * leaves - 1;
        }
        EXPECT_EQ(orders[0], orders[1]) << leafTriangles << " a leaf";
        if (leafTriangles > 1) {
            EXPECT_NE(nodes[0], nodes[1]) << leafTriangles << " a leaf: the heuristic chose other leaves";
            EXPECT_NE(orders[0], orders[2]) << leafTriangles << " a leaf: the heuristic alone reorders";
        }
    }
}

TEST(TriangleTree, RefusesDamagedBlocks)
{
    const std::vector<u8> good = SStrip(5).tree();
    auto withWord = [&](size_t offset, u32 value) {
        std::vector<u8> b = good;
        memcpy(&b[offset], &value, 4);
        return b;
    };
    u32 size;
    memcpy(&size, &good[4], 4);
    // The root's first leaf: root node (28 bytes at 8), then the first child's
    // node record at 36, its counts at 64.
    std::vector<u8> manyFaces = good;
    const u16 faces = 17;
    memcpy(&manyFaces[66], &faces, 2);
    std::vector<u8> badIndex = good;
    const size_t firstFace = 68 + 12 * (size_t)(good[64] | good[65] << 8);
    badIndex[firstFace] = 31;   // vertex 31 of a leaf of fewer
    struct SCase {
        std::vector<u8> bytes;
        const char* error;
    } cases[] = {
        { withWord(0, 2), "CBoundingVolumeTree::loadBinary - Version mismatch" },
        { withWord(0, 4), "CBoundingVolumeTree::loadBinary - Version mismatch" },
        { withWord(4, size + 1), "CBoundingVolumeTree::loadBinary - Memory mismatch" },
        { withWord(4, size - 1), "CBoundingVolumeTree::loadBinary - Memory mismatch" },
        { withWord(4, 40), "CBoundingVolumeTree::loadBinary - Memory mismatch" },
        { withWord(4, 0xFFFFFFF0u), "CBoundingVolumeTree::loadBinary - Out of memory" },
        { std::vector<u8>(good.begin(), good.end() - 3), "CBoundingVolumeTree::loadBinary - Memory mismatch" },
        { manyFaces, "CBoundingVolumeTree::loadBinary - Bad leaf" },
        { badIndex, "CBoundingVolumeTree::loadBinary - Bad leaf" },
    };
    for (const SCase& c : cases) {
        CBoundingVolumeTree tree;
        std::string error;
        EXPECT_FALSE(read(tree, c.bytes, &error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(tree.isEmpty());
    }
}

TEST(TriangleTree, RefusesATreeTooDeep)
{
    // Every inner node's first child is inner again, each second child an
    // empty leaf: 300 levels.
    std::vector<u8> b;
    auto put32 = [&](u32 v) { b.insert(b.end(), (u8*)&v, (u8*)&v + 4); };
    put32(3);
    put32(0);
    u32 units = 40;
    const int depth = 300;
    for (int i = 0; i < depth; i++) {
        for (int k = 0; k < 6; k++)
            put32(0);
        put32(1);
        units += 80;
        // second child below, after the first child's whole record
    }
    for (int i = 0; i <= depth; i++) {
        for (int k = 0; k < 6; k++)
            put32(0);
        put32(0);
        b.insert(b.end(), 4, 0);   // no vertices, no faces
        units += 12;
    }
    memcpy(&b[4], &units, 4);
    CBoundingVolumeTree tree;
    std::string error;
    EXPECT_FALSE(read(tree, b, &error));
    EXPECT_EQ(error, "CBoundingVolumeTree::loadBinary - Too deep");
}

TEST(TriangleTree, AnEmptyBlockReadsNothingMore)
{
    const u32 words[4] = { 3, 0, 0xDEADBEEF, 7 };
    CInStreamMemory in(words, sizeof words);
    CBoundingVolumeTree tree;
    DynamicString error;
    ASSERT_TRUE(tree.readBinary(in, nullptr, error));
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(8, in.tell());
}

TEST(TriangleTree, ARootLeafTakesItsRecordsUnits)
{
    // 40 for the node, 12 for the leaf record, 12 a vertex and 4 a face.
    struct SCase {
        int vertices, faces;
    } const cases[] = { { 0, 0 }, { 3, 1 }, { 32, 16 } };
    for (const SCase& c : cases) {
        std::vector<u8> b;
        auto put32 = [&](u32 v) { b.insert(b.end(), (u8*)&v, (u8*)&v + 4); };
        put32(3);
        put32(40 + 12 + 12 * (u32)c.vertices + 4 * (u32)c.faces);
        for (int k = 0; k < 7; k++)
            put32(0);   // the box and "no children"
        const u16 counts[2] = { (u16)c.vertices, (u16)c.faces };
        b.insert(b.end(), (const u8*)counts, (const u8*)counts + 4);
        for (int v = 0; v < 3 * c.vertices; v++)
            put32(0);
        for (int f = 0; f < c.faces; f++)
            put32(0 | 1 << 5 | 2 << 10);
        CBoundingVolumeTree tree;
        ASSERT_TRUE(read(tree, b)) << c.vertices;
        ASSERT_TRUE(tree.getTree()->isLeaf());
        EXPECT_EQ(c.vertices, tree.getTree()->leaf()->vertexCount);
        EXPECT_EQ(c.faces, tree.getTree()->leaf()->faceCount);
    }
}

// The set-level tree over rooms of gPortalSet, each a strip tree in a box
// 2 wide about its centre on x.
class SetTree : public testing::Test {
protected:
    void SetUp() override { gPortalSet->unload(); }
    void TearDown() override { gPortalSet->unload(); }
    // A room of the set to load, with one collision part and the strip's
    // tree; its index.
    int room(float centreX)
    {
        const int r = builder.addRoom("room", CBoundingBox3D(CVector(centreX - 1, 0, 0), CVector(centreX + 1, 1, 1)));
        builder.room(r).collisionParts.resize(1);
        builder.room(r).tree = SStrip(5).tree();
        return r;
    }
    bool load()
    {
        DynamicString error;
        const bool ok = builder.load(error);
        EXPECT_TRUE(ok) << (const char*)error;
        return ok;
    }
    CSetBuilder builder;
    static void expectRoomEverywhere(const CBoundingVolumeNode* node, const CRoom* room)
    {
        EXPECT_EQ(room, node->room);
        if (!node->isLeaf()) {
            expectRoomEverywhere(node->firstChild, room);
            expectRoomEverywhere(node->secondChild(), room);
        }
    }
};

TEST_F(SetTree, RoomsSplitAtTheMeanOfTheirCentres)
{
    for (float x : { 0.0f, 10.0f, 30.0f })
        room(x);
    ASSERT_TRUE(load());
    CRoom* rooms[3] = { gPortalSet->getRoom(0), gPortalSet->getRoom(1), gPortalSet->getRoom(2) };
    buildSetBVT();
    const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(root->isSetNode());
    EXPECT_EQ(CVector(-1, 0, 0), root->box.min);
    EXPECT_EQ(CVector(31, 1, 1), root->box.max);
    // The mean is 13.33: the first two rooms go below a new set node.
    const CBoundingVolumeNode* pair = root->firstChild;
    ASSERT_NE(nullptr, pair);
    EXPECT_TRUE(pair->isSetNode());
    EXPECT_EQ(root, pair->parent);
    EXPECT_EQ(rooms[0]->tree->getTree(), pair->firstChild);
    EXPECT_EQ(rooms[1]->tree->getTree(), pair->secondChild());
    EXPECT_EQ(rooms[2]->tree->getTree(), root->secondChild());
    EXPECT_EQ(root, root->secondChild()->parent);
    EXPECT_EQ(3, CBoundingVolumeNode::leafCount);
    EXPECT_EQ(1, CBoundingVolumeNode::maxDepth);
    for (CRoom* r : rooms)
        expectRoomEverywhere(r->tree->getTree(), r);

    freeSetBVT();
    freeSetBVT();
    EXPECT_EQ(nullptr, CBoundingVolumeNode::root);
    EXPECT_EQ(nullptr, rooms[2]->tree->getTree()->parent) << "the room trees stay, cut loose";
    int leaves = 0, faces = 0;
    walk(rooms[2]->tree->getTree(), leaves, faces);
    EXPECT_EQ(10, faces);
}

TEST_F(SetTree, OneRoomHangsOnTheSecondChild)
{
    room(5);
    builder.addRoom("no tree", CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    ASSERT_TRUE(load());
    CRoom* only = gPortalSet->getRoom(0);
    buildSetBVT();
    const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    EXPECT_EQ(nullptr, root->firstChild);
    EXPECT_EQ(only->tree->getTree(), root->secondChild());
    EXPECT_EQ(1, CBoundingVolumeNode::leafCount);
    EXPECT_EQ(0, CBoundingVolumeNode::maxDepth);
}

TEST_F(SetTree, RoomsOfOneCentreCannotBeSplit)
{
    room(3);
    room(3);
    // The set's tree is built as the set loads.
    EXPECT_EXIT(load(), testing::ExitedWithCode(kHostExitFatal),
                "CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
}

} // namespace
