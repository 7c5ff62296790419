// The tree-against-tree query: the boxes of a model's collision tree, placed
// in the world, that a room's triangles touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "world/portal_set.h"

namespace {

// A strip of n unit squares along x; each second corner raised by rise, so
// that the strip's leaf boxes have height.
std::vector<u8> strip(int n, float rise)
{
    std::vector<CVector> vertices;
    std::vector<u16> indices;
    for (int i = 0; i <= n; i++) {
        vertices.push_back(CVector((float)i, 0, 0));
        vertices.push_back(CVector((float)i, rise, 1));
    }
    for (int i = 0; i < n; i++) {
        const u16 a = (u16)(2 * i), b = (u16)(a + 1), c = (u16)(a + 2), d = (u16)(a + 3);
        indices.insert(indices.end(), { a, c, b, b, c, d });
    }
    return writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(), (int)indices.size() / 3);
}

void readInRoom(CBoundingVolumeTree& tree, const std::vector<u8>& bytes, CRoom* room)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString reason;
    ASSERT_TRUE(tree.readBinary(in, room, reason)) << (const char*)reason;
}

void leaves(CBoundingVolumeNode* node, std::vector<CBoundingVolumeLeaf*>& out)
{
    if (node->isLeaf()) {
        out.push_back(node->leaf());
        return;
    }
    leaves(node->firstChild, out);
    leaves(node->secondChild(), out);
}

// Every face of each leaf of the tree names that leaf's box index: the
// leaves in their order take the indices in even runs, so the first of them
// goes to the strip's low end and the last to its high end.
void setBoxIndices(CBoundingVolumeTree& tree, const std::vector<int>& indices)
{
    std::vector<CBoundingVolumeLeaf*> list;
    leaves(tree.getTree(), list);
    ASSERT_GE(list.size(), indices.size());
    for (size_t i = 0; i < list.size(); i++)
        for (int f = 0; f < list[i]->faceCount; f++)
            list[i]->faces[f] =
                (list[i]->faces[f] & 0x1FFFFFu) | ((u32)indices[i * indices.size() / list.size()] << 21);
}

CMatrix turnedAboutY(float heading)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0, heading, 0));
    return m;
}

TEST(TreeAgainstTree, ListsEachTouchedBoxOnce)
{
    // The room: a flat floor of five squares, its one collision part.
    CRoom room;
    ASSERT_TRUE(room.allocGeometryMemory(0, 1));
    room.collisionParts[0] = CCollisionPart{};
    room.collisionParts[0].breakerIndex = -1;
    CBoundingVolumeTree floor;
    readInRoom(floor, strip(5, 0.0f), &room);
    // The model: the same strip with height, in more than one leaf, dipped
    // through the floor.
    CBoundingVolumeTree model;
    readInRoom(model, strip(5, 1.0f), nullptr);

    struct SCase {
        const char* what;
        std::vector<int> boxes;      // the model's leaves' box indices
        CVector place;
        float heading;
        u32 partFlags;               // of the floor's part, with 0x1000 ignored
        bool firstHitOnly;
        std::vector<int> expected;   // sorted
    } const cases[] = {
        { "two boxes", { 3, 4 }, CVector(0, -0.5f, 0), 0.0f, 0, false, { 3, 4 } },
        { "one box index twice", { 7, 7 }, CVector(0, -0.5f, 0), 0.0f, 0, false, { 7 } },
        { "turned half round", { 3, 4 }, CVector(5, -0.5f, 1), 3.14159265f, 0, false, { 3, 4 } },
        { "above the floor", { 3, 4 }, CVector(0, 0.5f, 0), 0.0f, 0, false, {} },
        { "far off", { 3, 4 }, CVector(20, -0.5f, 0), 0.0f, 0, false, {} },
        { "a part the mask drops", { 3, 4 }, CVector(0, -0.5f, 0), 0.0f, 0x1000, false, {} },
        { "a part the mask keeps", { 3, 4 }, CVector(0, -0.5f, 0), 0.0f, 0x4, false, { 3, 4 } },
        { "first hit only", { 3, 4 }, CVector(0, -0.5f, 0), 0.0f, 0, true, { -1 } },
    };
    bvt_setRoomPartFlagsToIgnore(0x1000);
    for (const SCase& c : cases) {
        setBoxIndices(model, c.boxes);
        room.collisionParts[0].flags = c.partFlags;
        CCollisionInfo query;
        query.stopAtFirstHit = c.firstHitOnly;
        int list[4] = { -1, -1, -1, -1 };
        int count = 0;
        const int hit = floor.getTree()->intersectAIBVT(&query, &model, c.place, turnedAboutY(c.heading), list, 4,
                                                        &count);
        std::vector<int> got(list, list + count);
        std::sort(got.begin(), got.end());
        if (c.firstHitOnly) {
            ASSERT_EQ(1, count) << c.what;
            EXPECT_TRUE(got[0] == 3 || got[0] == 4) << c.what;
        } else {
            EXPECT_EQ(c.expected, got) << c.what;
        }
        EXPECT_EQ(count > 0, hit != 0) << c.what;
    }

    // A list carried on keeps its marks: the boxes already listed are not
    // listed again.
    setBoxIndices(model, { 3, 4 });
    room.collisionParts[0].flags = 0;
    CCollisionInfo query;
    int list[4] = { 3, -1, -1, -1 };
    int count = 1;
    floor.getTree()->intersectAIBVT(&query, &model, CVector(0, -0.5f, 0), kMatrixIdentity, list, 4, &count);
    floor.getTree()->intersectAIBVT(&query, &model, CVector(0, -0.5f, 0), kMatrixIdentity, list, 4, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(4, list[1]);
    bvt_setRoomPartFlagsToIgnore(0);
}

TEST(TreeAgainstTree, OrientedBoxesSeparateOnTheirAxes)
{
    struct SCase {
        const char* what;
        CVector place;
        float heading;
        bool overlap;
    } const cases[] = {
        { "the same place", CVector(0, 0, 0), 0.0f, true },
        { "apart along x", CVector(2.1f, 0, 0), 0.0f, false },
        { "touching along x", CVector(1.9f, 0, 0), 0.0f, true },
        // Turned 45°, the unit box reaches 1.414 along x.
        { "turned, within its diagonal", CVector(2.3f, 0, 0), 0.785398f, true },
        { "turned, beyond its diagonal", CVector(2.5f, 0, 0), 0.785398f, false },
    };
    const CBoundingBox3D unit(CVector(-1, -1, -1), CVector(1, 1, 1));
    for (const SCase& c : cases) {
        CBoundingVolumeNode::meshWPos = c.place;
        CBoundingVolumeNode::meshDirMat = turnedAboutY(c.heading);
        for (int i = 0; i < 9; i++)
            CBoundingVolumeNode::meshAbsDirMat.m[i] = fabsf(CBoundingVolumeNode::meshDirMat.m[i]);
        CBoundingVolumeNode::testedObbObbCount = 0;
        EXPECT_EQ(c.overlap, CBoundingVolumeNode::obbObbIntersect(unit, unit)) << c.what;
    }
}

} // namespace
