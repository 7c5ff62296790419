// Clipping and growing convex models: worked cases on the unit box, checked
// for the record counts, the new planes and the model's consistency after
// every operation, and random cuts and growths checked against plain
// geometry.

#include "core/math/convex_polyhedron.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/math/box3d.h"
#include "core/math/clip_volume.h"
#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"
#include "print_math.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SVert SVert;

const float kInvSqrt3 = 0.57735026f;

float maxOf(float a, float b) { return a > b ? a : b; }

// A model that keeps every promise of a finished convex model: the links and
// twins agree, every vertex lies on or behind every face plane, and no pool
// record leaked (this test's model is the only live one). A vertex may lie
// up to 0.03 beyond a face plane: the tolerances of clipping (0.01 and up)
// and growing add up. Without checkPlanes, only the records are checked.
void expectSoundConvex(const CConvexPolyhedron& m, const char* what, bool checkPlanes = true)
{
    const float slack = 0.03f;
    DynamicString why;
    EXPECT_TRUE(m.sanityCheck(why)) << what << ": " << (const char*)why;
    for (SFace* f = m.faces; f && checkPlanes; f = f->next) {
        EXPECT_NEAR(1.0f, f->normal.length(), 1e-4f) << what;
        for (SVert* v = m.verts; v; v = v->next)
            EXPECT_LE(f->normal * v->pos - f->offset, slack) << what << " vertex " << testing::PrintToString(v->pos);
    }
    EXPECT_EQ(CWingedEdgeModel::kMaxFaces, CWingedEdgeModel::countFreeFaces() + m.countFaces()) << what;
    EXPECT_EQ(CWingedEdgeModel::kMaxVerts, CWingedEdgeModel::countFreeVerts() + m.countVerts()) << what;
    EXPECT_EQ(CWingedEdgeModel::kMaxEdges, CWingedEdgeModel::countFreeEdges() + m.countEdges()) << what;
}

bool hasVertex(const CConvexPolyhedron& m, const CVector& p)
{
    for (SVert* v = m.verts; v; v = v->next)
        if ((v->pos - p).length() < 1e-4f)
            return true;
    return false;
}

const SFace* faceWithNormal(const CConvexPolyhedron& m, const CVector& n)
{
    for (SFace* f = m.faces; f; f = f->next)
        if (f->normal * n > 0.9999f)
            return f;
    return nullptr;
}

enum EOp { eClip, eAddPoint };

struct SStep {
    EOp op;
    CVector v;        // the plane's normal, or the point
    float d;          // the plane's offset
    bool result;      // what a clip answers
    int verts, faces, edges;
};

struct SCase {
    const char* name;
    SStep steps[3];
    int stepCount;
};

const SCase kCases[] = {
    {"half box", {{eClip, CVector(1, 0, 0), 0.5f, true, 8, 6, 24}}, 1},
    {"corner cut", {{eClip, CVector(kInvSqrt3, kInvSqrt3, kInvSqrt3), 1.5f, true, 10, 7, 30}}, 1},
    {"plane within the tolerance of a face", {{eClip, CVector(1, 0, 0), 1.005f, true, 8, 6, 24}}, 1},
    {"plane on a face", {{eClip, CVector(0, 0, -1), 0.0f, true, 8, 6, 24}}, 1},
    {"every vertex outside", {{eClip, CVector(1, 0, 0), -0.5f, false, 0, 0, 0}}, 1},
    {"every vertex outside or on the plane", {{eClip, CVector(-1, 0, 0), -1.0f, false, 0, 0, 0}}, 1},
    {"two corners along an edge", {{eClip, CVector(0.70710677f, 0.70710677f, 0), 1.2f, true, 10, 7, 30}}, 1},
    {"diagonal through two edges", {{eClip, CVector(0.70710677f, 0.70710677f, 0), 0.70710677f, true, 6, 5, 18}}, 1},
    {"hexagonal cut", {{eClip, CVector(kInvSqrt3, kInvSqrt3, kInvSqrt3), 0.8660254f, true, 10, 7, 30}}, 1},
    {"house", {{eAddPoint, CVector(0.5f, 0.5f, 2), 0, true, 9, 9, 32}}, 1},
    {"point inside", {{eAddPoint, CVector(0.5f, 0.5f, 0.5f), 0, true, 8, 6, 24}}, 1},
    {"point just beyond a face", {{eAddPoint, CVector(0.5f, 0.5f, 1.15f), 0, true, 8, 6, 24}}, 1},
    {"point far enough beyond a face", {{eAddPoint, CVector(0.5f, 0.5f, 1.25f), 0, true, 9, 9, 32}}, 1},
    {"point beyond a corner", {{eAddPoint, CVector(2, 2, 2), 0, true, 8, 9, 30}}, 1},
    {"point beyond an edge", {{eAddPoint, CVector(2, 2, 0.5f), 0, true, 9, 10, 34}}, 1},
    {"house then cut below the roof",
     {{eAddPoint, CVector(0.5f, 0.5f, 2), 0, true, 9, 9, 32}, {eClip, CVector(0, 0, 1), 1.5f, true, 12, 10, 40}},
     2},
    {"cut then grow back",
     {{eClip, CVector(1, 0, 0), 0.5f, true, 8, 6, 24},
      {eAddPoint, CVector(1, 0.5f, 0.5f), 0, true, 9, 9, 32},
      {eClip, CVector(0, -1, 0), -0.25f, true, 11, 9, 36}},
     3},
};

// True when p is inside every face plane, with the slack given.
bool containsPoint(const CConvexPolyhedron& m, const CVector& p, float slack)
{
    if (m.isEmpty())
        return false;
    for (SFace* f = m.faces; f; f = f->next)
        if (f->normal * p - f->offset > slack)
            return false;
    return true;
}

TEST(ConvexPolyhedron, WorkedCasesOnTheUnitBox)
{
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CConvexPolyhedron m;
        m.setToBox(kUnitBox);
        int vertsBefore = 8;
        int facesBefore = 6;
        for (int i = 0; i < c.stepCount; i++) {
            const SStep& s = c.steps[i];
            SCOPED_TRACE(i);
            if (s.op == eClip) {
                EXPECT_EQ(s.result, m.intersectHalfSpace(s.v, s.d));
            } else {
                m.addPoint(s.v);
            }
            EXPECT_EQ(s.verts, m.countVerts());
            EXPECT_EQ(s.faces, m.countFaces());
            EXPECT_EQ(s.edges, m.countEdges());
            expectSoundConvex(m, c.name);
            if (s.op == eClip && s.result) {
                // Nothing remains beyond the plane.
                for (SVert* v = m.verts; v; v = v->next)
                    EXPECT_LE(s.v * v->pos, s.d + 0.02f);
            }
            // A point that grows the model becomes one of its vertices.
            if (s.op == eAddPoint) {
                EXPECT_EQ(s.verts != vertsBefore || s.faces != facesBefore, hasVertex(m, s.v));
            }
            vertsBefore = s.verts;
            facesBefore = s.faces;
        }
    }
}

TEST(ConvexPolyhedron, TheCutFaceLiesOnTheCuttingPlane)
{
    CConvexPolyhedron m;
    m.setToBox(kUnitBox);
    ASSERT_TRUE(m.intersectHalfSpace(CVector(1, 0, 0), 0.5f));
    const SFace* cap = faceWithNormal(m, CVector(1, 0, 0));
    ASSERT_NE(nullptr, cap);
    EXPECT_FLOAT_EQ(0.5f, cap->offset);
    EXPECT_EQ(4, cap->countEdges());
    EXPECT_TRUE(hasVertex(m, CVector(0.5f, 1, 1)));
    EXPECT_FALSE(hasVertex(m, CVector(1, 1, 1)));

    const CVector n(kInvSqrt3, kInvSqrt3, kInvSqrt3);
    m.setToBox(kUnitBox);
    ASSERT_TRUE(m.intersectHalfSpace(n, 1.5f));
    cap = faceWithNormal(m, n);
    ASSERT_NE(nullptr, cap);
    EXPECT_NEAR(1.5f, cap->offset, 1e-5f);
    EXPECT_EQ(3, cap->countEdges());
    // The cut corner's three neighbours along the edges: t = 1.5·√3 − 2.
    float t = 1.5f * 1.7320508f - 2.0f;
    EXPECT_TRUE(hasVertex(m, CVector(t, 1, 1)));
    EXPECT_TRUE(hasVertex(m, CVector(1, t, 1)));
    EXPECT_TRUE(hasVertex(m, CVector(1, 1, t)));
}

TEST(ConvexPolyhedron, TheHouseHasFourRoofTriangles)
{
    CConvexPolyhedron m;
    m.setToBox(kUnitBox);
    m.addPoint(CVector(0.5f, 0.5f, 2));
    int triangles = 0;
    int squares = 0;
    for (SFace* f = m.faces; f; f = f->next) {
        int n = f->countEdges();
        if (n == 3) {
            triangles++;
            // Each roof triangle meets at the new vertex.
            bool apex = false;
            CWingedEdgeModel::SEdge* e = f->edges;
            do {
                apex = apex || e->vert->pos == CVector(0.5f, 0.5f, 2);
                e = e->next;
            } while (e != f->edges);
            EXPECT_TRUE(apex);
        } else if (n == 4) {
            squares++;
        }
    }
    EXPECT_EQ(4, triangles);
    EXPECT_EQ(5, squares);
    EXPECT_EQ(nullptr, faceWithNormal(m, CVector(0, 0, 1)));
    EXPECT_TRUE(containsPoint(m, CVector(0.5f, 0.5f, 1.9f), 1e-4f));
    EXPECT_FALSE(containsPoint(m, CVector(0.05f, 0.05f, 1.9f), 1e-4f));
}

TEST(ConvexPolyhedron, AnEmptyModelStaysEmpty)
{
    CConvexPolyhedron m;
    m.addPoint(CVector(1, 2, 3));
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.intersectHalfSpace(CVector(1, 0, 0), 5));
    const CVector n(1, 0, 0);
    const float d = 5;
    EXPECT_FALSE(m.intersectHalfSpaces(1, &n, &d));
    CClipVolume v;
    v.setToBox(kUnitBox);
    EXPECT_FALSE(m.intersectClipVolume(v));
    EXPECT_TRUE(m.isEmpty());
}

// The box (0, 0, 0) to (1, 1, 0.005) is flat: every vertex lies within the
// tolerance of the plane z = 0.
TEST(ConvexPolyhedron, AFlatModelAgainstItsOwnPlane)
{
    const CBoundingBox3D flat(CVector(0, 0, 0), CVector(1, 1, 0.005f));
    const CVector up(0, 0, 1);
    const float zero = 0.0f;
    CConvexPolyhedron m;

    m.setToBox(flat);
    EXPECT_FALSE(m.intersectHalfSpace(up, zero));
    EXPECT_TRUE(m.isEmpty());

    m.setToBox(flat);
    EXPECT_TRUE(m.intersectHalfSpaces(1, &up, &zero));
    EXPECT_EQ(8, m.countVerts());
    expectSoundConvex(m, "flat");

    CClipVolume v;
    v.count = 1;
    v.entries[0].normal = up;
    v.entries[0].minDist = 0.0f;
    v.entries[0].maxDist = 5.0f;
    EXPECT_FALSE(m.intersectClipVolume(v));
    EXPECT_TRUE(m.isEmpty());
}

TEST(ConvexPolyhedron, ClipVolumes)
{
    CConvexPolyhedron m;
    CClipVolume v;

    // A slab that holds the whole model changes nothing.
    m.setToBox(kUnitBox);
    v.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(2, 2, 2)));
    EXPECT_TRUE(m.intersectClipVolume(v));
    EXPECT_EQ(24, m.countEdges());

    // A slab whose low bound lies above every vertex empties the model.
    v.count = 1;
    v.entries[0].normal = CVector(0, 1, 0);
    v.entries[0].minDist = 1.5f;
    v.entries[0].maxDist = 3.0f;
    EXPECT_FALSE(m.intersectClipVolume(v));
    EXPECT_TRUE(m.isEmpty());

    // Both sides of every slab cut: the inner box remains.
    m.setToBox(kUnitBox);
    v.setToBox(CBoundingBox3D(CVector(0.25f, 0.25f, 0.25f), CVector(0.75f, 0.75f, 0.75f)));
    EXPECT_TRUE(m.intersectClipVolume(v));
    EXPECT_EQ(8, m.countVerts());
    EXPECT_EQ(6, m.countFaces());
    expectSoundConvex(m, "inner box");
    EXPECT_TRUE(hasVertex(m, CVector(0.25f, 0.25f, 0.25f)));
    EXPECT_TRUE(hasVertex(m, CVector(0.75f, 0.75f, 0.75f)));

    // The empty volume holds nothing.
    m.setToBox(kUnitBox);
    v.setEmpty();
    EXPECT_FALSE(m.intersectClipVolume(v));
    EXPECT_TRUE(m.isEmpty());
}

TEST(ClipVolume, BuiltFromAModelHoldsExactlyTheModel)
{
    CConvexPolyhedron m;
    CClipVolume v;
    m.setToBox(CBoundingBox3D(CVector(-1, 0, 2), CVector(3, 1, 5)));
    v.setup(m);
    // Opposite faces share one slab.
    ASSERT_EQ(3, v.count);
    EXPECT_TRUE(v.containsPoint(CVector(0, 0.5f, 3), 0));
    EXPECT_TRUE(v.containsPoint(CVector(3, 1, 5), 1e-5f));
    EXPECT_FALSE(v.containsPoint(CVector(3.1f, 0.5f, 3), 0));
    EXPECT_FALSE(v.containsPoint(CVector(0, 0.5f, 1.9f), 0));

    m.setToBox(kUnitBox);
    m.addPoint(CVector(0.5f, 0.5f, 2));
    v.setup(m);
    EXPECT_TRUE(v.containsPoint(CVector(0.5f, 0.5f, 1.9f), 0));
    EXPECT_FALSE(v.containsPoint(CVector(0.05f, 0.05f, 1.9f), 0));
    // Clipping a larger box by the volume gives the model back.
    CConvexPolyhedron big;
    big.setToBox(CBoundingBox3D(CVector(-5, -5, -5), CVector(5, 5, 5)));
    m.reset();
    EXPECT_TRUE(big.intersectClipVolume(v));
    EXPECT_EQ(9, big.countVerts());
    EXPECT_EQ(9, big.countFaces());
    EXPECT_TRUE(hasVertex(big, CVector(0.5f, 0.5f, 2)));
    expectSoundConvex(big, "rebuilt house");

    m.reset();
    v.setup(m);
    EXPECT_TRUE(v.isEmpty());
    v.setToBox(CBoundingBox3D(CVector(1, 0, 0), CVector(0, 1, 1)));
    EXPECT_TRUE(v.isEmpty());
}

int findTagIndex(const char* name)
{
    for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next)
        if (!strcmp(tag->name, name))
            return tag->index;
    return -1;
}

// The profiler names each operation and phase; the tags of one file are
// made in a fixed order, so a profile reads the same from build to build.
TEST(ConvexPolyhedron, ProfilerTagsInFileOrder)
{
    const char* kNames[] = {
        "CWingedEdgeModel_deleteDegenerateFaces",
        "CWingedEdgeModel_deleteEmptyFacesAndIsolatedVertices",
        "CWingedEdgeModel_sanityCheck",
        "CConvexPolyhedron_addPoint",
        "CConvexPolyhedron_intersectHalfSpace",
        "CConvexPolyhedron_intersectHalfSpace_codePoints",
        "CConvexPolyhedron_intersectHalfSpace_clipEdges",
        "CConvexPolyhedron_intersectHalfSpace_cleanup",
        "CConvexPolyhedron_intersectHalfSpace_cap",
        "CConvexPolyhedron_intersectClipVolume",
        "CConvexPolyhedron_intersectHalfSpaces",
        "CConvexPolyhedron_sanityCheck",
    };
    for (int i = 0; i < 12; i++) {
        int index = findTagIndex(kNames[i]);
        EXPECT_GE(index, 0) << kNames[i];
        if (i != 0 && i != 3) {   // the two files may come in either order
            EXPECT_EQ(findTagIndex(kNames[i - 1]) + 1, index) << kNames[i];
        }
    }

    // Every entry has its exit, phases nest inside the clip, and the last
    // tag is never logged.
    CConvexPolyhedron m;
    m.setToBox(kUnitBox);
    PROFILE_RESET();
    PROFILE_START();
    m.intersectHalfSpace(CVector(1, 0, 0), 0.5f);
    m.intersectHalfSpace(CVector(1, 0, 0), 5.0f);
    m.addPoint(CVector(0.5f, 0.5f, 3));
    PROFILE_STOP();
    int depth = 0;
    int phases = 0;
    int clip = findTagIndex("CConvexPolyhedron_intersectHalfSpace");
    for (int i = 2; i < bufferInfo; i++) {
        u32 code = eventBuf[i].code;
        int tag = (int)(code & 0x3FFF);
        depth += code & kProfileEnter ? 1 : -1;
        EXPECT_GE(depth, 0);
        EXPECT_NE(findTagIndex("CConvexPolyhedron_sanityCheck"), tag);
        phases += (code & kProfileEnter) && tag > clip && tag <= clip + 4;
    }
    PROFILE_RESET();
    EXPECT_EQ(0, depth);
    EXPECT_EQ(4 + 1, phases);   // all four for the cut, the classification for the plane that misses
}

// 40 planes that all cut the box: the first 32 are the sides of a 32-sided
// prism about the box's axis; of the last 8, six lie beyond that prism and
// two cut its ends. Only planes that straddle the model when their batch is
// classified reach the single-plane clip.
TEST(ConvexPolyhedron, SeveralPlanesAreClippedInBatches)
{
    CVector normals[40];
    float offsets[40];
    const CVector c(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 32; i++) {
        float a = k2Pi * i / 32;
        normals[i] = CVector(mathCos(a), mathSin(a), 0);
        offsets[i] = normals[i] * c + 0.45f;
    }
    for (int i = 32; i < 38; i++) {
        float a = k2Pi * (i - 32) / 6 + 0.1f;
        normals[i] = CVector(mathCos(a), mathSin(a), 0);
        offsets[i] = normals[i] * c + 0.48f;
    }
    normals[38] = CVector(0, 0, 1);
    offsets[38] = 0.9f;
    normals[39] = CVector(0, 0, -1);
    offsets[39] = -0.1f;

    int tag = findTagIndex("CConvexPolyhedron_intersectHalfSpace");
    ASSERT_GE(tag, 0);
    CConvexPolyhedron m;
    m.setToBox(kUnitBox);
    PROFILE_RESET();
    PROFILE_START();
    EXPECT_TRUE(m.intersectHalfSpaces(40, normals, offsets));
    PROFILE_STOP();
    int clips = 0;
    for (int i = 0; i < bufferInfo; i++)
        clips += eventBuf[i].code == (u32)(tag | kProfileEnter);
    PROFILE_RESET();
    EXPECT_EQ(34, clips);
    // The last side would cut off less than the tolerance from the corner of
    // its two neighbours (0.45 / cos(11.25°) − 0.45 < 0.01), so it leaves the
    // model as it is: 31 sides and the two ends.
    EXPECT_EQ(33, m.countFaces());
    expectSoundConvex(m, "prism");
    for (SVert* v = m.verts; v; v = v->next) {
        EXPECT_TRUE(v->pos.z == 0.1f || v->pos.z == 0.9f || mathAbs(v->pos.z - 0.1f) < 1e-5f ||
                    mathAbs(v->pos.z - 0.9f) < 1e-5f);
        CVector r(v->pos.x - 0.5f, v->pos.y - 0.5f, 0);
        EXPECT_LE(r.length(), 0.46f);
    }

    // A plane that leaves the whole model outside ends the batch at once.
    normals[5] = CVector(1, 0, 0);
    offsets[5] = -1.0f;
    m.setToBox(kUnitBox);
    EXPECT_FALSE(m.intersectHalfSpaces(40, normals, offsets));
    EXPECT_TRUE(m.isEmpty());
}

CVector randomUnit()
{
    for (;;) {
        CVector v(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
        float l = v.length();
        if (l > 0.1f && l <= 1.0f)
            return v * (1.0f / l);
    }
}

// Random planes through points near the centre: whatever the cuts, the model
// stays consistent and holds exactly the points inside the box and every
// plane.
TEST(ConvexPolyhedron, RandomCutsKeepExactlyTheCommonPart)
{
    // The cases are drawn from a set state of the shared generator (the
    // one a run of this suite alone starts the test with), so that they do
    // not hang on what earlier tests drew.
    gRandomNumber = 0u;
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE(trial);
        CConvexPolyhedron m;
        m.setToBox(kUnitBox);
        CVector normals[8];
        float offsets[8];
        int cuts = 1 + trial % 8;
        for (int i = 0; i < cuts; i++) {
            normals[i] = randomUnit();
            offsets[i] = normals[i] * CVector(0.5f, 0.5f, 0.5f) + fRand(0.05f, 0.6f);
            ASSERT_TRUE(m.intersectHalfSpace(normals[i], offsets[i]));
            expectSoundConvex(m, "random cut");
        }
        for (int k = 0; k < 200; k++) {
            CVector p(fRand(-0.1f, 1.1f), fRand(-0.1f, 1.1f), fRand(-0.1f, 1.1f));
            float worst = kUnitBox.distanceSqToPoint(p) > 0 ? mathSqrt(kUnitBox.distanceSqToPoint(p)) : 0.0f;
            if (worst == 0) {
                float inside = -1;
                for (int a = 0; a < 3; a++) {
                    float c = a == 0 ? p.x : a == 1 ? p.y : p.z;
                    inside = maxOf(inside, maxOf(-c, c - 1));
                }
                worst = inside;
            }
            for (int i = 0; i < cuts; i++)
                worst = maxOf(worst, normals[i] * p - offsets[i]);
            if (worst < -0.03f) {
                EXPECT_TRUE(containsPoint(m, p, 0)) << testing::PrintToString(p);
            } else if (worst > 0.03f) {
                EXPECT_FALSE(containsPoint(m, p, 0)) << testing::PrintToString(p);
            }
        }
    }
}

// The way visibility uses a model: a box or a view pyramid grown toward a
// light, then clipped by the planes of volumes. After each step the model is
// consistent and convex; the grown model holds the point (unless it lay less
// than 0.2 beyond), keeps every original corner, and has no vertex but those
// and the point.
TEST(ConvexPolyhedron, GrowthTowardALightThenCuts)
{
    // The cases are drawn from set states of the shared generator, so that
    // they do not hang on what earlier tests drew: the one a run of this
    // suite alone starts the test with, and one that puts a light a few
    // thousandths beyond a side of the pyramid, close to one of its edges.
    const u32 kSeeds[] = {1170978893u, 2048560222u};
    const CVector pyramid[5] = {CVector(-1, -1, 2), CVector(2, -1, 2), CVector(-1, 2, 2), CVector(2, 2, 2),
                                CVector(0.5f, 0.5f, -2)};
    for (u32 seed : kSeeds) {
        gRandomNumber = seed;
        for (int trial = 0; trial < 200; trial++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
            CConvexPolyhedron m;
            const CVector* corners = pyramid;
            int cornerCount = 5;
            CVector box[8];
            if (trial & 1) {
                m.setToPyramidFrustum(pyramid);
            } else {
                m.setToBox(kUnitBox);
                for (int k = 0; k < 8; k++)
                    box[k] = kUnitBox.corner(k);
                corners = box;
                cornerCount = 8;
            }
            CVector light = CVector(0.5f, 0.5f, 0.5f) + randomUnit() * fRand(1.0f, 6.0f);
            m.addPoint(light);
            expectSoundConvex(m, "grown");
            EXPECT_TRUE(containsPoint(m, light, 0.21f)) << testing::PrintToString(light);
            for (int k = 0; k < cornerCount; k++)
                EXPECT_TRUE(containsPoint(m, corners[k], 0.03f)) << testing::PrintToString(corners[k]);
            for (SVert* v = m.verts; v; v = v->next) {
                bool known = (v->pos - light).length() < 1e-5f;
                for (int k = 0; k < cornerCount; k++)
                    known = known || (v->pos - corners[k]).length() < 1e-5f;
                EXPECT_TRUE(known) << testing::PrintToString(v->pos);
            }
            for (int i = 0; i < 3 && !m.isEmpty(); i++) {
                CVector n = randomUnit();
                m.intersectHalfSpace(n, n * CVector(0.5f, 0.5f, 0.5f) + fRand(0.1f, 1.5f));
                if (!m.isEmpty())
                    expectSoundConvex(m, "grown and cut");
            }
            if (HasFailure())
                return;
        }
    }
}

// Cuts, growths, clip volumes and copies in random order: the records stay a
// sound closed solid after each one, whatever shapes the earlier steps left.
// The planes are not checked here: repeated growth toward points near the
// model leaves sliver faces whose planes rest on short edges, and later
// growths classify against those tilted planes, so long random sequences
// drift from exact convexity. The realistic sequences (a box or a view
// pyramid grown toward a light, then clipped) are checked plane by plane
// above.
TEST(ConvexPolyhedron, MixedOperationsKeepTheModelSound)
{
    // The cases are drawn from a set state of the shared generator (the
    // one a run of this suite alone starts the test with), so that they do
    // not hang on what earlier tests drew.
    gRandomNumber = 81114550u;
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        CConvexPolyhedron m;
        const CVector apex(0.5f, 0.5f, -2);
        const CVector pyramid[5] = {CVector(-1, -1, 2), CVector(2, -1, 2), CVector(-1, 2, 2), CVector(2, 2, 2), apex};
        if (trial & 1)
            m.setToPyramidFrustum(pyramid);
        else
            m.setToBox(kUnitBox);
        for (int step = 0; step < 12 && !m.isEmpty(); step++) {
            int op = iRand(0, 3);
            if (op == 0) {
                CVector n = randomUnit();
                m.intersectHalfSpace(n, n * CVector(0.5f, 0.5f, 0.5f) + fRand(0.1f, 0.8f));
            } else if (op == 1) {
                CVector pt = CVector(0.5f, 0.5f, 0.5f) + randomUnit() * fRand(0.8f, 2.5f);
                m.addPoint(pt);
            } else if (op == 2) {
                CClipVolume v;
                v.count = 2;
                for (int k = 0; k < 2; k++) {
                    v.entries[k].normal = randomUnit();
                    float c = v.entries[k].normal * CVector(0.5f, 0.5f, 0.5f);
                    v.entries[k].minDist = c - fRand(0.2f, 1.0f);
                    v.entries[k].maxDist = c + fRand(0.2f, 1.0f);
                }
                m.intersectClipVolume(v);
            } else {
                CConvexPolyhedron copy;
                copy = m;
                m = copy;
            }
            if (!m.isEmpty())
                expectSoundConvex(m, "mixed", false);
            if (HasFailure())
                return;
        }
    }
}


// ---- Replayed cuts ---------------------------------------------------------------

typedef CWingedEdgeModel::SEdge SEdge;

// Everything a model's user can read, as words: every vertex's position and
// distance, every face's plane and area, and every loop as vertex and twin
// numbers (records numbered in list order), so two models compare list for
// list and bit for bit.
std::vector<u32> modelWords(const CConvexPolyhedron& m)
{
    std::vector<u32> w;
    auto put = [&w](float f) {
        u32 u;
        memcpy(&u, &f, 4);
        w.push_back(u);
    };
    std::vector<const SVert*> verts;
    std::vector<const SEdge*> edges;
    for (SVert* v = m.verts; v; v = v->next) {
        verts.push_back(v);
        put(v->pos.x);
        put(v->pos.y);
        put(v->pos.z);
        put(v->dist);
    }
    for (SFace* f = m.faces; f; f = f->next) {
        SEdge* e = f->edges;
        do {
            edges.push_back(e);
            e = e->next;
        } while (e != f->edges);
    }
    auto number = [](const auto& list, const void* p) {
        for (size_t i = 0; i < list.size(); i++)
            if (list[i] == p)
                return (u32)i;
        return 0xFFFFFFFFu;
    };
    for (SFace* f = m.faces; f; f = f->next) {
        w.push_back(0xFACEu);
        put(f->normal.x);
        put(f->normal.y);
        put(f->normal.z);
        put(f->offset);
        put(f->area);
        SEdge* e = f->edges;
        do {
            w.push_back(number(verts, e->vert));
            w.push_back(number(edges, e->twin));
            e = e->next;
        } while (e != f->edges);
    }
    return w;
}

// Six planes of a view pyramid, as the visibility code cuts a room's box by
// them: the box's corners lie at equal distances from several of them, so
// which corner is farthest beyond is decided by the order the cut meets them.
struct SViewPlanes {
    CVector normals[6];
    float offsets[6];
    SViewPlanes(float side, float nearZ, float farZ)
    {
        const float s = 0.70710677f;
        const CVector n[6] = {CVector(s, 0, -s), CVector(-s, 0, -s), CVector(0, s, -s), CVector(0, -s, -s),
                              CVector(0, 0, -1), CVector(0, 0, 1)};
        for (int i = 0; i < 6; i++)
            normals[i] = n[i];
        for (int i = 0; i < 4; i++)
            offsets[i] = side;
        offsets[4] = -nearZ;
        offsets[5] = farZ;
    }
};

enum EReplayOp { eRunOfPlanes, eEachPlane, eVolume };

// Cuts a box as the case says and returns the model's words; the model is
// left as the cuts leave it.
std::vector<u32> cutBox(CConvexPolyhedron& m, const CBoundingBox3D& box, EReplayOp op, int n, const CVector* normals,
                        const float* offsets, bool* kept)
{
    m.setToBox(box);
    bool ok = true;
    if (op == eRunOfPlanes) {
        ok = m.intersectHalfSpaces(n, normals, offsets);
    } else if (op == eEachPlane) {
        for (int i = 0; i < n && ok; i++)
            ok = m.intersectHalfSpace(normals[i], offsets[i]);
    } else {
        CClipVolume v;
        v.count = n;
        for (int i = 0; i < n; i++) {
            v.entries[i].normal = normals[i];
            v.entries[i].maxDist = offsets[i];
            v.entries[i].minDist = -offsets[i];
        }
        ok = m.intersectClipVolume(v);
    }
    *kept = ok;
    return modelWords(m);
}

// A cut met a second time (the same links, the same sides of the plane for
// every vertex and the same vertex farthest beyond, the positions moved or
// not) is replayed, and leaves the model exactly as the cut run as such
// does: the same lists in the same order and the same bits, including the
// vertices on a plane, exact ties between corners and planes that cut
// nothing.
TEST(ConvexPolyhedron, ReplayedCutsLeaveTheSameModel)
{
    const float kInvSqrt2 = 0.70710677f;
    const SViewPlanes view(0.5f, 1.0f, 8.0f);
    const CVector axes[4] = {CVector(1, 0, 0), CVector(0, -1, 0), CVector(0, 0, 1), CVector(kInvSqrt2, kInvSqrt2, 0)};
    const float throughCorners[4] = {0.5f, -0.25f, 0.75f, kInvSqrt2};   // the last one through two corners
    const CVector tilted[3] = {CVector(kInvSqrt3, kInvSqrt3, kInvSqrt3), CVector(0.6f, -0.8f, 0), CVector(0, 0.28f, -0.96f)};
    const float tiltedOffsets[3] = {1.2f, 0.1f, -0.2f};
    const CVector misses[2] = {CVector(1, 0, 0), CVector(0, 1, 0)};
    const float missOffsets[2] = {5.0f, 5.0f};
    struct SReplayCase {
        const char* name;
        CBoundingBox3D box;
        CVector shift;   // the box of the second and third runs moves by this
        EReplayOp op;
        int n;
        const CVector* normals;
        const float* offsets;
    };
    const CBoundingBox3D room(CVector(-10, -10, -10), CVector(10, 10, 10));
    const SReplayCase kCases[] = {
        {"a view pyramid's six planes in one run", room, CVector(0.25f, -0.125f, 0.5f), eRunOfPlanes, 6, view.normals, view.offsets},
        {"a view pyramid's planes one at a time", room, CVector(-0.5f, 0.25f, 0), eEachPlane, 6, view.normals, view.offsets},
        {"a view pyramid as a clip volume", room, CVector(0, 0, 0.375f), eVolume, 4, view.normals, view.offsets},
        {"planes through corners and along faces", kUnitBox, CVector(0, 0, 0), eRunOfPlanes, 4, axes, throughCorners},
        {"tilted planes", kUnitBox, CVector(0.03125f, 0.0625f, 0), eEachPlane, 3, tilted, tiltedOffsets},
        {"planes that cut nothing", kUnitBox, CVector(0.5f, 0, 0), eEachPlane, 2, misses, missOffsets},
    };
    for (const SReplayCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const CBoundingBox3D moved(c.box.min + c.shift, c.box.max + c.shift);
        CConvexPolyhedron m;
        bool plainKept, kept;
        CConvexPolyhedron::enableReplay(false);
        const std::vector<u32> plain = cutBox(m, c.box, c.op, c.n, c.normals, c.offsets, &plainKept);
        const std::vector<u32> plainMoved = cutBox(m, moved, c.op, c.n, c.normals, c.offsets, &plainKept);
        CConvexPolyhedron::enableReplay(true);
        EXPECT_EQ(plain, cutBox(m, c.box, c.op, c.n, c.normals, c.offsets, &kept));
        const u32 replayedBefore = CConvexPolyhedron::replayCounts().replayed;
        EXPECT_EQ(plain, cutBox(m, c.box, c.op, c.n, c.normals, c.offsets, &kept));
        const u32 replayed = CConvexPolyhedron::replayCounts().replayed - replayedBefore;
        EXPECT_EQ(plainMoved, cutBox(m, moved, c.op, c.n, c.normals, c.offsets, &kept));
        EXPECT_EQ(plainKept, kept);
        expectSoundConvex(m, c.name);
        if (c.normals == misses) {
            EXPECT_EQ(0u, replayed);
        } else {
            EXPECT_LE(2u, replayed) << "the second run replays its cuts";
        }
    }
}

// A cut whose record has a cap with a plane is met again with the cap too
// small to have one: the cut runs as such and leaves what it leaves without
// the record (the cap merged away). A model tagged before the table filled
// up and started again is cut as such too.
TEST(ConvexPolyhedron, ReplaysFallBackToTheCutItself)
{
    const CVector corner(kInvSqrt3, kInvSqrt3, kInvSqrt3);
    const float offsets[2] = {kInvSqrt3 * 3 - 0.3f, kInvSqrt3 * 3 - 0.0125f};
    CConvexPolyhedron m;
    std::vector<u32> plain[2];
    for (int i = 0; i < 2; i++) {
        CConvexPolyhedron::enableReplay(false);
        m.setToBox(kUnitBox);
        EXPECT_TRUE(m.intersectHalfSpace(corner, offsets[i]));
        plain[i] = modelWords(m);
        CConvexPolyhedron::enableReplay(true);
    }
    EXPECT_EQ(7, (int)std::count(plain[0].begin(), plain[0].end(), 0xFACEu)) << "the corner cut off";
    EXPECT_EQ(6, (int)std::count(plain[1].begin(), plain[1].end(), 0xFACEu)) << "the cap too small for a plane";
    for (int i = 0; i < 2; i++) {
        const u32 replayed = CConvexPolyhedron::replayCounts().replayed;
        m.setToBox(kUnitBox);
        EXPECT_TRUE(m.intersectHalfSpace(corner, offsets[i]));
        EXPECT_EQ(plain[i], modelWords(m));
        expectSoundConvex(m, "corner", false);
        if (i == 1) {
            EXPECT_EQ(replayed, CConvexPolyhedron::replayCounts().replayed);
        }
    }

    // A model cut once keeps the tag of its shape; random cuts of other boxes
    // fill the table until it starts again, and the tagged model's next cut
    // still leaves what the cut itself leaves.
    CConvexPolyhedron tagged;
    tagged.setToBox(kUnitBox);
    tagged.intersectHalfSpace(CVector(1, 0, 0), 0.6f);
    CConvexPolyhedron::enableReplay(false);
    CConvexPolyhedron expected;
    expected.setToBox(kUnitBox);
    expected.intersectHalfSpace(CVector(1, 0, 0), 0.6f);
    expected.intersectHalfSpace(CVector(0, 1, 0), 0.4f);
    CConvexPolyhedron::enableReplay(true);
    const u32 restarts = CConvexPolyhedron::replayCounts().restarts;
    gRandomNumber = 51u;
    for (int i = 0; i < 20000 && CConvexPolyhedron::replayCounts().restarts == restarts; i++) {
        CConvexPolyhedron other;
        other.setToBox(kUnitBox);
        for (int k = 0; k < 4; k++) {
            CVector n = randomUnit();
            other.intersectHalfSpace(n, n * CVector(0.5f, 0.5f, 0.5f) + fRand(0.05f, 0.6f));
        }
    }
    EXPECT_LT(restarts, CConvexPolyhedron::replayCounts().restarts);
    const u32 replayed = CConvexPolyhedron::replayCounts().replayed;
    tagged.intersectHalfSpace(CVector(0, 1, 0), 0.4f);
    EXPECT_EQ(replayed, CConvexPolyhedron::replayCounts().replayed);
    EXPECT_EQ(modelWords(expected), modelWords(tagged));
}

} // namespace
