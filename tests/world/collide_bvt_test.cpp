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
    EXPECT_FALSE(q.intersectCollisionMesh(nullptr));
    EXPECT_FALSE(q.intersectCollisionMesh(&mesh)) << "no tree";
    mesh.tree = new CBoundingVolumeTree;
    CInStreamMemory in(block.data(), (int)block.size());
    DynamicString refusal;
    ASSERT_TRUE(mesh.tree->readBinary(in, nullptr, refusal)) << (const char*)refusal;
    bool hit = false;
    EXPECT_EQ(1, profileTagEntriesWhile("CCollisionInfo_intersectSimpleModel", [&] { hit = q.intersectCollisionMesh(&mesh); }));
    EXPECT_TRUE(hit);
    EXPECT_FLOAT_EQ(0.5f, q.t);
    expectNear(CVector(0, 1, 0), q.getResult().normal, 1e-6f);

    // A tree against a tree needs a placement the record does not carry.
    q.setPrimitiveType(eCollisionPrimitiveMeshBVT);
    EXPECT_FALSE(q.intersectBVT(mesh.tree->getTree()));
    EXPECT_FALSE(q.intersectBVT(nullptr));
}

} // namespace
