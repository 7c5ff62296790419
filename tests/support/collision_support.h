// Triangles, a cube hull, turns and heap counts for the tests of the
// collision queries.
#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "collision/collision_info.h"
#include "core/math/dirmat.h"
#include "core/memory/woxiheap.h"
#include "support/math_support.h"

// A triangle with its normal computed and the flags given.
inline SCollisionTri collisionTri(const CVector& a, const CVector& b, const CVector& c, u32 flags = 0x3F)
{
    SCollisionTri t;
    t.v0 = a;
    t.v1 = b;
    t.v2 = c;
    t.computeNormal();
    t.flags = flags;
    return t;
}

// The same with its edges.
inline SEdgeTri edgeTri(const CVector& a, const CVector& b, const CVector& c)
{
    SEdgeTri t;
    t.setup(collisionTri(a, b, c));
    return t;
}

// Blocks allocated in both engine heaps (every operator new goes there).
// Counted in blocks: the bytes of a block depend on the free block it was
// cut from.
inline int engineHeapUsedBlocks()
{
    return gOurHeap.usedBlocks + gOurMem2Heap.usedBlocks;
}

// The orientation turned by angle about world axis a (0 x, 1 y, 2 z),
// right-handed.
inline CMatrix turnAbout(int a, float angle)
{
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    CMatrix m;
    m.identity();
    m.m[3 * u + u] = cosf(angle);
    m.m[3 * u + v] = -sinf(angle);
    m.m[3 * v + u] = sinf(angle);
    m.m[3 * v + v] = cosf(angle);
    return m;
}
inline CMatrix turnAboutX(float angle)
{
    return turnAbout(0, angle);
}
inline CMatrix turnAboutZ(float angle)
{
    return turnAbout(2, angle);
}

// A physics pose's rotation (3 rows of 4 floats) that turns nothing.
inline constexpr float kIdentityPhys[12] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0 };

// The orientation of a quarter turn about y: body x lies along world -z,
// body z along world x (a point p of the body is at m.xformB2I(p)).
inline CMatrix quarterTurnAboutY()
{
    CMatrix m;
    m.identity();
    m.m[0] = 0.0f;
    m.m[2] = 1.0f;
    m.m[6] = -1.0f;
    m.m[8] = 0.0f;
    return m;
}

// A physics pose's rotation (3 rows of 4 floats) of the same turn.
inline void quarterTurnAboutYPhys(float* r)
{
    const CMatrix m = quarterTurnAboutY();
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            r[4 * row + col] = m.m[3 * row + col];
        r[4 * row + 3] = 0.0f;
    }
}

// The axis-aligned cube from lo to lo + size as a hull: vertex k takes the
// high side on x for bit 0, y for bit 1, z for bit 2; faces in the order
// -x, +x, -y, +y, -z, +z, each wound counter-clockwise seen from outside.
struct SCubeHull {
    CVector vertices[8];
    u8 faces[6][16];
    SCollisionConvexHull::SEdge edges[12];
    SCollisionConvexHull hull;

    SCubeHull(const CVector& lo, float size)
    {
        for (int k = 0; k < 8; k++)
            vertices[k] = lo + CVector(k & 1 ? size : 0.0f, k & 2 ? size : 0.0f, k & 4 ? size : 0.0f);
        static const u8 kFaces[6][4] = { { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 1, 5, 4 },
                                         { 2, 6, 7, 3 }, { 0, 2, 3, 1 }, { 5, 7, 6, 4 } };
        memset(faces, 0xFF, sizeof faces);
        for (int f = 0; f < 6; f++)
            memcpy(faces[f], kFaces[f], 4);
        int e = 0;
        for (int a = 0; a < 8; a++)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit))
                    edges[e++] = SCollisionConvexHull::SEdge{ { (u8)a, (u8)(a | bit) } };
        hull.constructorConvexHull();
        hull.setupConvexHull(lo + CVector(0.5f, 0.5f, 0.5f) * size, vertices, 8, faces, 6, edges, 12);
    }
    ~SCubeHull() { hull.destructorConvexHull(); }
    SCubeHull(const SCubeHull&) = delete;
    SCubeHull& operator=(const SCubeHull&) = delete;
};

// Runs a set-up sweep against one triangle and expects one answer: its
// time (to 1e-5), point and normal (to 1e-4), and the current triangle left
// unset.
inline void expectSweepAnswer(CCollisionInfo& q, const SCollisionTri& tri, double t, const CVector& point,
                              const CVector& normal)
{
    SCollisionResult list[4];
    q.setResultList(list, 0, 4);
    ASSERT_TRUE(q.intersectTriList(&tri, 1));
    EXPECT_NEAR(t, q.t, 1e-5);
    EXPECT_EQ(1, q.resultCount);
    expectNear(point, q.getResult().point, 1e-4f);
    expectNear(normal, q.getResult().normal, 1e-4f);
    EXPECT_EQ(nullptr, q.currentTri) << "the current triangle is left unset";
}

// A contact a test expects: where, which way and how deep.
struct SExpectedContact {
    CVector point, normal;
    float depth;
};

// Exactly the expected contacts among the results, in any order: points
// and normals within tolerance of each other, depths within 1e-4.
inline void expectContactSet(const std::vector<SExpectedContact>& expected, const SCollisionResult* list, int count,
                             float tolerance)
{
    ASSERT_EQ((int)expected.size(), count);
    for (const SExpectedContact& e : expected) {
        bool found = false;
        for (int i = 0; i < count && !found; i++)
            found = (e.point - list[i].point).lengthSq() < tolerance * tolerance &&
                    (e.normal - list[i].normal).lengthSq() < tolerance * tolerance &&
                    fabsf(e.depth - list[i].depth) < 1e-4f;
        EXPECT_TRUE(found) << "no contact at " << e.point.x << ", " << e.point.y << ", " << e.point.z << " depth "
                           << e.depth;
    }
}
