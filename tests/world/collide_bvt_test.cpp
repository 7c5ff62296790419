// The queries against a triangle tree and a model's collision mesh.
#include <gtest/gtest.h>

#include <vector>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/model.h"
#include "support/collision_support.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

TEST(CollisionTreeQueries, ModelsMeshesAndTrees)
{
    // A model's collision mesh: a floor at y = 0 over [-5, 5]².
    const CVector corners[4] = { CVector(-5, 0, -5), CVector(-5, 0, 5), CVector(5, 0, 5), CVector(5, 0, -5) };
    const u16 indices[6] = { 0, 1, 2, 0, 2, 3 };
    const std::vector<u8> block = writeTriangleTree(corners, 4, indices, 2);
    CCollisionMesh mesh;
    CCollisionInfo q;
    q.setupRay(CVector(1, 5, 1), CVector(1, -5, 1));
    EXPECT_FALSE(intersectCollisionMesh(q, nullptr));
    EXPECT_FALSE(intersectCollisionMesh(q, &mesh)) << "no tree";
    mesh.tree = new CBoundingVolumeTree;
    CInStreamMemory in(block.data(), (int)block.size());
    DynamicString refusal;
    ASSERT_TRUE(mesh.tree->readBinary(in, nullptr, refusal)) << (const char*)refusal;
    bool hit = false;
    EXPECT_EQ(1, profileTagEntriesWhile("CCollisionInfo_intersectSimpleModel", [&] { hit = intersectCollisionMesh(q, &mesh); }));
    EXPECT_TRUE(hit);
    EXPECT_FLOAT_EQ(0.5f, q.t);
    expectNear(CVector(0, 1, 0), q.getResult().normal, 1e-6f);

    // A tree against a tree: a ramp's tree (one box, index 0), placed in
    // the world, against the floor's tree. The walk lists the ramp's box
    // while the ramp crosses the floor.
    const CVector rampCorners[4] = { CVector(-1, -1, -1), CVector(-1, 1, 1), CVector(1, 1, 1), CVector(1, -1, -1) };
    const std::vector<u8> rampBlock = writeTriangleTree(rampCorners, 4, indices, 2);
    CBoundingVolumeTree ramp;
    CInStreamMemory rampIn(rampBlock.data(), (int)rampBlock.size());
    ASSERT_TRUE(ramp.readBinary(rampIn, nullptr, refusal)) << (const char*)refusal;
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 0.6f, 0));
    const struct {
        const char* what;
        CVector place;
        bool listed;
    } cases[] = {
        { "crossing the floor", CVector(2, 0.5f, -1), true },
        { "above it", CVector(2, 1.5f, -1), false },
        { "beyond its edge", CVector(7.5f, 0, 0), false },
    };
    for (const auto& c : cases) {
        int list[2] = { -1, -1 };
        int count = 0;
        CCollisionInfo tree;
        tree.setupMeshBVT(&ramp, c.place, turned, list, 2, &count);
        EXPECT_EQ(eCollisionPrimitiveMeshBVT, tree.getPrimitiveType());
        EXPECT_EQ(&ramp, tree.meshTree);
        hit = !c.listed;
        EXPECT_EQ(1, profileTagEntriesWhile("CCollisionInfo_intersectBVTMeshBVT",
                                            [&] { hit = tree.intersectBVT(mesh.tree->getTree()); }))
            << c.what;
        EXPECT_EQ(c.listed, hit) << c.what;
        EXPECT_EQ(c.listed ? 1 : 0, count) << c.what;
        EXPECT_EQ(c.listed ? 0 : -1, list[0]) << c.what;
        EXPECT_FALSE(tree.intersectBVT(nullptr));
    }
    // Without a list to take the boxes the walk answers nothing.
    CCollisionInfo unlisted;
    unlisted.setupMeshBVT(&ramp, CVector(2, 0.5f, -1), turned, nullptr, 0, nullptr);
    EXPECT_FALSE(unlisted.intersectBVT(mesh.tree->getTree()));
}

} // namespace
