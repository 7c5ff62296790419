// Clip volumes: slabs chosen from a model's faces, and the box, oriented box
// and sphere tests the scene culls with.

#include "core/math/clip_volume.h"

#include <float.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/math/dirmat.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

// The polyhedron bounded by n planes tangent to the unit sphere, their
// normals spread over the sphere: points of a Fibonacci spiral of m points,
// leaving out those within 0.98 (either way) of one already taken, with m the
// least that leaves exactly n. Every plane keeps a face.
void setToTangentPolyhedron(CConvexPolyhedron& m, int n)
{
    CVector normals[64];
    float offsets[64];
    const float golden = 2.39996323f;
    int taken = 0;
    for (int total = n; total < 4 * n && taken != n; total++) {
        taken = 0;
        for (int i = 0; i < total && taken < 64; i++) {
            const float y = 1.0f - (2.0f * i + 1.0f) / total;
            const float r = mathSqrt(1.0f - y * y);
            const CVector p(r * mathCos(golden * i), y, r * mathSin(golden * i));
            bool near = false;
            for (int k = 0; k < taken && !near; k++)
                near = mathAbs(p * normals[k]) > 0.98f;
            if (!near) {
                normals[taken] = p;
                offsets[taken++] = 1.0f;
            }
        }
    }
    ASSERT_EQ(n, taken);
    m.setToBox(CBoundingBox3D(CVector(-5, -5, -5), CVector(5, 5, 5)));
    ASSERT_TRUE(m.intersectHalfSpaces(n, normals, offsets));
}

TEST(ClipVolume, SetupFromModels)
{
    struct Case {
        const char* what;
        int faces;            // tangent polyhedron of this many faces; 0: see below
        int kind;             // 1 a flat box, 2 the unit box
        bool ok;
        int candidates;       // gatherCandidates' answer
        int slabs;
        bool warns;
    };
    const Case cases[] = {
        {"60 faces", 60, 0, true, 48, 16, true},
        {"16 faces", 16, 0, true, 16, 16, false},
        {"12 faces", 12, 0, true, 12, 12, false},
        {"flat", 0, 1, false, -1, 1, false},
        {"box", 0, 2, true, 3, 3, false},
        {"nothing", 0, 0, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConvexPolyhedron m;
        if (c.faces) {
            ASSERT_NO_FATAL_FAILURE(setToTangentPolyhedron(m, c.faces));
            ASSERT_EQ(c.faces, m.countFaces());
        } else if (c.kind == 1) {
            // Squashed onto z = 0 by moving the top vertices down.
            m.setToBox(kUnitBox);
            for (CWingedEdgeModel::SVert* v = m.verts; v; v = v->next)
                v->pos.z = 0.0f;
        } else if (c.kind == 2) {
            m.setToBox(kUnitBox);
        }
        CClipVolume::SEntry candidates[CClipVolume::kMaxCandidates];
        int gathered = 0;
        std::string gatherOut = captureReport([&] { gathered = CClipVolume::gatherCandidates(m, candidates); });
        EXPECT_EQ(c.candidates, gathered);
        CClipVolume v;
        bool ok = false;
        std::string out = captureReport([&] { ok = v.setup(m); });
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.slabs, v.count);
        const bool warned = out.find("**WARNING** Clip volume has too many faces.\n") != std::string::npos;
        EXPECT_EQ(c.warns, warned) << out;
        if (!ok) {
            EXPECT_TRUE(v.isEmpty());
            EXPECT_FALSE(v.containsPoint(CVector(0.5f, 0.5f, 0.0f), 0.0f));
            continue;
        }
        // Every slab is a unit direction as wide as the model along it.
        for (int i = 0; i < v.count; i++) {
            EXPECT_NEAR(1.0f, v.entries[i].normal.length(), 1e-4f);
            float lo = 1e30f, hi = -1e30f;
            for (CWingedEdgeModel::SVert* p = m.verts; p; p = p->next) {
                const float s = v.entries[i].normal * p->pos;
                lo = s < lo ? s : lo;
                hi = s > hi ? s : hi;
            }
            EXPECT_FLOAT_EQ(lo, v.entries[i].minDist);
            EXPECT_FLOAT_EQ(hi, v.entries[i].maxDist);
        }
        // The slabs are distinct directions.
        for (int i = 0; i < v.count; i++)
            for (int j = 0; j < i; j++)
                EXPECT_LE(mathAbs(v.entries[i].normal * v.entries[j].normal), 0.98f);
    }
}

// The thinnest candidate comes first; the next is the one most across it
// (a thin wide plate: z is thinnest, x and y follow, the diagonal last).
TEST(ClipVolume, SetupPrefersThinAndCrossingSlabs)
{
    CConvexPolyhedron m;
    m.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 4, 1)));
    const float k = 0.70710678f;
    const CVector diagonal(k, k, 0);
    ASSERT_TRUE(m.intersectHalfSpace(diagonal, 11.0f * k));
    CClipVolume v;
    ASSERT_TRUE(v.setup(m));
    ASSERT_EQ(4, v.count);
    EXPECT_FLOAT_EQ(1.0f, mathAbs(v.entries[0].normal.z));
    EXPECT_FLOAT_EQ(1.0f, mathAbs(v.entries[1].normal.y));
    EXPECT_FLOAT_EQ(1.0f, mathAbs(v.entries[2].normal.x));
    EXPECT_NEAR(1.0f, mathAbs(v.entries[3].normal * diagonal), 1e-5f);
}

// A cut nearly parallel to the +x face: the two faces give one candidate,
// with the normal of whichever face comes first in the model's list.
TEST(ClipVolume, NearlyParallelFacesShareACandidate)
{
    CConvexPolyhedron m;
    m.setToBox(kUnitBox);
    CVector tilted(1.0f, 0.15f, 0.0f);
    tilted.normalize();
    ASSERT_GT(tilted.x, 0.98f);
    ASSERT_TRUE(m.intersectHalfSpace(tilted, tilted * CVector(0.95f, 1.0f, 0.0f)));
    ASSERT_EQ(7, m.countFaces());
    const CVector* firstOfPair = nullptr;
    for (CWingedEdgeModel::SFace* f = m.faces; f && !firstOfPair; f = f->next)
        if (f->normal * CVector(1, 0, 0) > 0.98f)
            firstOfPair = &f->normal;
    ASSERT_NE(nullptr, firstOfPair);
    CClipVolume::SEntry candidates[CClipVolume::kMaxCandidates];
    ASSERT_EQ(3, CClipVolume::gatherCandidates(m, candidates));
    int matches = 0;
    for (int i = 0; i < 3; i++)
        matches += candidates[i].normal == *firstOfPair;
    EXPECT_EQ(1, matches);
}

TEST(ClipVolume, ClassifyAndRejectBoxes)
{
    CClipVolume box;
    box.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    CClipVolume none;
    none.count = 0;
    CClipVolume empty;
    empty.setEmpty();
    CMatrix quarterTurn;   // body x along world y, body y along world -x
    quarterTurn.m[0] = 0; quarterTurn.m[1] = -1; quarterTurn.m[2] = 0;
    quarterTurn.m[3] = 1; quarterTurn.m[4] = 0;  quarterTurn.m[5] = 0;
    quarterTurn.m[6] = 0; quarterTurn.m[7] = 0;  quarterTurn.m[8] = 1;

    struct Case {
        const char* what;
        const CClipVolume* volume;
        CBoundingBox3D box;
        int classify;
        CVector position;      // the oriented form places the box here ...
        bool turned;           // ... turned a quarter about z
        bool reject;
    };
    const Case cases[] = {
        {"inside", &box, {CVector(1, 1, 1), CVector(2, 2, 2)}, 1, CVector(0, 0, 0), false, false},
        {"straddles x only", &box, {CVector(9, 1, 1), CVector(11, 2, 2)}, 0, CVector(0, 0, 0), false, false},
        {"beyond x, straddling y", &box, {CVector(11, -5, 1), CVector(12, 15, 2)}, -1, CVector(0, 0, 0), false, true},
        {"touching the top face", &box, {CVector(1, 1, 10), CVector(2, 2, 11)}, -1, CVector(0, 0, 0), false, true},
        {"moved inside", &box, {CVector(-1, -1, -1), CVector(1, 1, 1)}, 0, CVector(5, 5, 5), false, false},
        {"moved outside", &box, {CVector(-1, -1, -1), CVector(1, 1, 1)}, 0, CVector(5, 20, 5), false, true},
        // Turned, the long side along world y reaches back inside.
        {"turned into view", &box, {CVector(8, -1, 1), CVector(12, 1, 2)}, 0, CVector(5, 0, 0), true, false},
        {"moved beyond x", &box, {CVector(8, -1, 1), CVector(12, 1, 2)}, 0, CVector(5, 3, 0), false, true},
        {"no slabs", &none, {CVector(100, 100, 100), CVector(101, 101, 101)}, 1, CVector(0, 0, 0), false, false},
        {"empty volume", &empty, {CVector(-1e6f, -1e6f, -1e6f), CVector(1e6f, 1e6f, 1e6f)}, -1, CVector(0, 0, 0),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.position == CVector(0, 0, 0) && !c.turned) {
            EXPECT_EQ(c.classify, c.volume->classifyBox(c.box));
        }
        EXPECT_EQ(c.reject, c.volume->trivialRejectOrientedBox(c.position, c.turned ? quarterTurn : kMatrixIdentity,
                                                               c.box));
    }
}

TEST(ClipVolume, RejectSpheres)
{
    CClipVolume v;
    v.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    struct Case {
        CVector centre;
        float radius;
        bool reject;
    };
    const Case cases[] = {
        {CVector(5, 5, 5), 1.0f, false},
        {CVector(11, 5, 5), 1.5f, false},
        {CVector(11, 5, 5), 1.0f, true},    // touching from outside
        {CVector(5, -3, 5), 2.0f, true},
        {CVector(5, 5, -0.5f), 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reject, v.rejectSphere(c.centre, c.radius)) << testing::PrintToString(c.centre.x) << ","
                                                                 << c.centre.y << "," << c.centre.z;
    v.setEmpty();
    EXPECT_EQ(FLT_MAX, v.entries[0].minDist);
    EXPECT_EQ(FLT_MIN, v.entries[0].maxDist);
    EXPECT_TRUE(v.rejectSphere(CVector(0, 0, 0), 1e30f));
}

}   // namespace
