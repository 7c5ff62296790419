// The winged-edge model: building from corners, planes, copying, merging and
// the shared record pools.

#include "core/math/winged_edge.h"

#include <string.h>

#include "console/host.h"
#include "core/math/box3d.h"
#include "core/text/woxstring.h"
#include "print_math.h"
#include "support/test_support.h"

namespace {

typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SVert SVert;

void expectSound(const CWingedEdgeModel& m)
{
    DynamicString why;
    EXPECT_TRUE(m.sanityCheck(why)) << (const char*)why;
}

// Every record is either in a live model or on its free list.
void expectPoolsBalance(int liveFaces, int liveVerts, int liveEdges)
{
    EXPECT_EQ(CWingedEdgeModel::kMaxFaces, CWingedEdgeModel::countFreeFaces() + liveFaces);
    EXPECT_EQ(CWingedEdgeModel::kMaxVerts, CWingedEdgeModel::countFreeVerts() + liveVerts);
    EXPECT_EQ(CWingedEdgeModel::kMaxEdges, CWingedEdgeModel::countFreeEdges() + liveEdges);
}

TEST(WingedEdge, BoxHasTwinnedEdgesAndOutwardPlanes)
{
    CWingedEdgeModel m;
    m.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)));
    EXPECT_EQ(8, m.countVerts());
    EXPECT_EQ(6, m.countFaces());
    EXPECT_EQ(24, m.countEdges());
    expectSound(m);
    expectPoolsBalance(6, 8, 24);

    // The list runs from the last row of the face table (+z) back to the first (-x).
    struct SExpected {
        CVector normal;
        float offset;
        float area;
    };
    const SExpected kRows[6] = {
        {CVector(0, 0, 1), 3, 2},  {CVector(0, 0, -1), 0, 2}, {CVector(0, 1, 0), 2, 3},
        {CVector(0, -1, 0), 0, 3}, {CVector(1, 0, 0), 1, 6},  {CVector(-1, 0, 0), 0, 6},
    };
    int i = 0;
    for (SFace* f = m.faces; f; f = f->next, i++) {
        ASSERT_LT(i, 6);
        EXPECT_EQ(kRows[i].normal, f->normal) << "face " << i;
        EXPECT_FLOAT_EQ(kRows[i].offset, f->offset) << "face " << i;
        EXPECT_FLOAT_EQ(kRows[i].area, f->area) << "face " << i;
    }
    // The vertex list runs from corner 7 back to corner 0.
    EXPECT_EQ(CVector(1, 2, 3), m.verts->pos);
}

TEST(WingedEdge, PyramidIsClosedWithOutwardFaces)
{
    const CVector points[5] = {CVector(-1, -1, 5), CVector(1, -1, 5), CVector(-1, 1, 5), CVector(1, 1, 5),
                               CVector(0, 0, 0)};
    CWingedEdgeModel m;
    m.setToPyramidFrustum(points);
    EXPECT_EQ(5, m.countVerts());
    EXPECT_EQ(5, m.countFaces());
    EXPECT_EQ(16, m.countEdges());
    expectSound(m);
    for (SFace* f = m.faces; f; f = f->next)
        for (SVert* v = m.verts; v; v = v->next)
            EXPECT_LE(f->normal * v->pos - f->offset, 1e-5f);
    // The base is the face opposite the apex, facing away from it.
    EXPECT_EQ(CVector(0, 0, 1), m.faces->normal);
    EXPECT_FLOAT_EQ(5, m.faces->offset);
}

TEST(WingedEdge, PlanesOfDegenerateLoops)
{
    CWingedEdgeModel m;
    SVert* v[4];
    const CVector pos[4] = {CVector(0, 0, 0), CVector(1, 1, 1), CVector(2, 2, 2), CVector(3, 0, 0)};
    for (int i = 0; i < 4; i++) {
        v[i] = m.allocVert();
        v[i]->pos = pos[i];
    }
    SFace* line = m.allocFace();
    for (int i = 0; i < 3; i++)
        line->addEdge()->vert = v[i];
    EXPECT_FALSE(line->computePlane());
    EXPECT_EQ(CVector(0, 0, 0), line->normal);
    EXPECT_EQ(0.0f, line->offset);

    SFace* two = m.allocFace();
    two->addEdge()->vert = v[0];
    two->addEdge()->vert = v[3];
    EXPECT_FALSE(two->computePlane());
    EXPECT_EQ(0.0f, two->area);

    SFace* tri = m.allocFace();
    tri->addEdge()->vert = v[0];
    tri->addEdge()->vert = v[3];
    tri->addEdge()->vert = v[1];
    EXPECT_TRUE(tri->computePlane());
    EXPECT_FLOAT_EQ(1.0f, tri->normal.length());
    // A triangle has no two-edge seam to close.
    EXPECT_FALSE(tri->deleteIfOnlyTwoEdges());
    EXPECT_EQ(3, tri->countEdges());
    m.reset();
    expectPoolsBalance(0, 0, 0);
}

u32 bitsOf(float f)
{
    u32 u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// A box's planes are taken from its corners, not by walking its loops, and a
// loop of a power-of-two length averages by a multiplication: both must give
// the bits a walk and a division give.
TEST(WingedEdge, PlanesKeepTheirBitsWhateverTheShortcut)
{
    const CBoundingBox3D kBoxes[] = {
        CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)),
        CBoundingBox3D(CVector(-10.3f, 0.7f, -3.1f), CVector(10.9f, 1.3f, 7.7f)),
        CBoundingBox3D(CVector(1e-3f, -2e4f, 0.1f), CVector(3.5f, 1e5f, 0.30000001f)),
        CBoundingBox3D(CVector(-0.333f, -0.777f, 123.456f), CVector(0.111f, -0.0001f, 654.321f)),
    };
    CWingedEdgeModel m;
    for (int i = 0; i < 8; i++) {
        // The boxes as they are, then turned about two axes, where the sums'
        // order shows in the last bits.
        const CBoundingBox3D& box = kBoxes[i & 3];
        CVector corners[8];
        for (int k = 0; k < 8; k++) {
            CVector c = box.corner(k);
            if (i >= 4) {
                const float ca = mathCos(0.7f), sa = mathSin(0.7f), cb = mathCos(-1.9f), sb = mathSin(-1.9f);
                c = CVector(ca * c.x - sa * c.y, sa * c.x + ca * c.y, c.z);
                c = CVector(c.x, cb * c.y - sb * c.z, sb * c.y + cb * c.z);
            }
            corners[k] = c;
        }
        m.setToBox(corners);
        for (SFace* f = m.faces; f; f = f->next) {
            const CVector n = f->normal;
            const float offset = f->offset;
            const float area = f->area;
            SCOPED_TRACE(testing::PrintToString(n));
            EXPECT_TRUE(f->computePlane());
            EXPECT_EQ(bitsOf(n.x), bitsOf(f->normal.x));
            EXPECT_EQ(bitsOf(n.y), bitsOf(f->normal.y));
            EXPECT_EQ(bitsOf(n.z), bitsOf(f->normal.z));
            EXPECT_EQ(bitsOf(offset), bitsOf(f->offset));
            EXPECT_EQ(bitsOf(area), bitsOf(f->area));
        }
    }
    m.reset();

    // Regular polygons about an off-centre point, tilted so no sum is round.
    for (int count : {3, 4, 5, 8, 16, 32}) {
        SCOPED_TRACE(count);
        SFace* f = m.allocFace();
        CVector sum(0, 0, 0);
        for (int i = 0; i < count; i++) {
            float a = k2Pi * i / count + 0.3f;
            CVector p(1.7f + 3.3f * mathCos(a), -0.9f + 3.3f * mathSin(a), 5.1f + 0.37f * mathCos(a));
            SVert* v = m.allocVert();
            v->pos = p;
            f->addEdge()->vert = v;
            sum += p;
        }
        EXPECT_TRUE(f->computePlane());
        EXPECT_EQ(bitsOf((f->normal * sum) / (float)count), bitsOf(f->offset));
    }
    m.reset();
    expectPoolsBalance(0, 0, 0);
}

TEST(WingedEdge, AssignmentCopiesDeeplyInReverseOrder)
{
    CWingedEdgeModel box;
    box.setToBox(CBoundingBox3D(CVector(-1, 0, 2), CVector(3, 1, 5)));
    CWingedEdgeModel copy;
    copy = box;
    expectSound(copy);
    expectPoolsBalance(12, 16, 48);
    ASSERT_EQ(8, copy.countVerts());
    ASSERT_EQ(6, copy.countFaces());
    // Reverse order: the copy's first records match the source's last.
    SVert* lastVert = box.verts;
    while (lastVert->next)
        lastVert = lastVert->next;
    EXPECT_EQ(lastVert->pos, copy.verts->pos);
    EXPECT_NE(lastVert, copy.verts);
    SFace* lastFace = box.faces;
    while (lastFace->next)
        lastFace = lastFace->next;
    EXPECT_EQ(lastFace->normal, copy.faces->normal);
    EXPECT_EQ(lastFace->offset, copy.faces->offset);
    // Loops start at the copy of the source's first edge.
    EXPECT_EQ(lastFace->edges->vert->pos, copy.faces->edges->vert->pos);

    // No record is shared: the source can go away.
    CWingedEdgeModel* kept = new CWingedEdgeModel(copy);
    copy.reset();
    box.reset();
    expectSound(*kept);
    expectPoolsBalance(6, 8, 24);
    *kept = *kept;
    expectSound(*kept);
    EXPECT_EQ(6, kept->countFaces());
    delete kept;
    expectPoolsBalance(0, 0, 0);
}

TEST(WingedEdge, MergingAcrossAnEdgeKeepsTheSolidClosed)
{
    CWingedEdgeModel m;
    m.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    SFace* top = m.faces;   // +z
    SEdge* e = top->edges;
    SFace* side = e->twin->face;
    m.deleteEdgeAndMergeFaces(e);
    EXPECT_EQ(nullptr, top->edges);
    m.deleteEmptyFacesAndIsolatedVertices();
    EXPECT_EQ(5, m.countFaces());
    EXPECT_EQ(8, m.countVerts());
    EXPECT_EQ(6, side->countEdges());
    EXPECT_EQ(22, m.countEdges());
    expectSound(m);
    expectPoolsBalance(5, 8, 22);
}

// Both clean-ups drop the emptied face and a vertex that starts no edge,
// whatever codes the vertices held; the marked one only needs every code to
// differ from its mark on entry.
TEST(WingedEdge, CleanUpDropsEmptyFacesAndLooseVertices)
{
    struct SCase {
        const char* name;
        bool marked;     // deleteEmptyFacesAndUnmarkedVertices(kMark)
        s32 codes;       // what every vertex holds on entry
    };
    const s32 kMark = 5;
    const SCase kCases[] = {
        {"clearing every code first", false, kMark},
        {"clearing every code first, codes left at 1", false, 1},
        {"marking with a code no vertex holds", true, 4},
        {"marking over zero codes", true, 0},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CWingedEdgeModel m;
        m.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
        m.deleteEdgeAndMergeFaces(m.faces->edges);
        m.allocVert()->pos = CVector(5, 5, 5);   // starts no edge
        for (SVert* v = m.verts; v; v = v->next)
            v->code = c.codes;
        if (c.marked)
            m.deleteEmptyFacesAndUnmarkedVertices(kMark);
        else
            m.deleteEmptyFacesAndIsolatedVertices();
        EXPECT_EQ(5, m.countFaces());
        EXPECT_EQ(8, m.countVerts());
        EXPECT_EQ(22, m.countEdges());
        for (SVert* v = m.verts; v; v = v->next)
            EXPECT_NE(CVector(5, 5, 5), v->pos);
        expectSound(m);
        expectPoolsBalance(5, 8, 22);
    }
}

// A lone loop whose every vertex starts only its own edge: the clean-up keeps
// each of them whatever the loop's length, odd or even, and drops the one
// vertex no edge starts.
TEST(WingedEdge, CleanUpKeepsEveryVertexOfALoop)
{
    for (int n = 1; n <= 7; n++) {
        SCOPED_TRACE(n);
        CWingedEdgeModel m;
        SFace* f = m.allocFace();
        for (int i = 0; i < n; i++) {
            SVert* v = m.allocVert();
            v->pos = CVector((float)i, 0, 0);
            v->code = 0;
            f->addEdge()->vert = v;
        }
        SVert* loose = m.allocVert();
        loose->pos = CVector(-1, 0, 0);
        loose->code = 0;
        m.deleteEmptyFacesAndUnmarkedVertices(5);
        EXPECT_EQ(n, m.countVerts());
        for (SVert* v = m.verts; v; v = v->next)
            EXPECT_NE(-1.0f, v->pos.x);
        EXPECT_EQ(n, m.countEdges());
    }
    expectPoolsBalance(0, 0, 0);
}

TEST(WingedEdge, SanityCheckFindsBrokenLinks)
{
    CWingedEdgeModel m;
    m.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    DynamicString why;
    SEdge* e = m.faces->edges;

    SEdge* twin = e->twin;
    e->twin = twin->next;
    EXPECT_FALSE(m.sanityCheck(why));
    EXPECT_NE(nullptr, strstr(why, "twin"));
    e->twin = twin;

    SFace* face = e->face;
    e->face = m.faces->next;
    EXPECT_FALSE(m.sanityCheck(why));
    EXPECT_NE(nullptr, strstr(why, "another face"));
    e->face = face;

    SVert* start = e->vert;
    e->vert = e->next->vert;
    EXPECT_FALSE(m.sanityCheck(why));
    e->vert = start;
    EXPECT_TRUE(m.sanityCheck(why)) << (const char*)why;
}

TEST(WingedEdge, FreedRecordsAreTakenAgain)
{
    for (int round = 0; round < 2; round++) {
        CWingedEdgeModel m;
        for (int i = 0; i < CWingedEdgeModel::kMaxFaces; i++)
            m.allocFace();
        for (int i = 0; i < CWingedEdgeModel::kMaxVerts; i++)
            m.allocVert();
        EXPECT_EQ(0, CWingedEdgeModel::countFreeFaces());
        EXPECT_EQ(0, CWingedEdgeModel::countFreeVerts());
    }
    expectPoolsBalance(0, 0, 0);
    CWingedEdgeModel a;
    for (int i = 0; i < CWingedEdgeModel::kMaxEdges; i++)
        a.freeEdge(a.allocEdge());
    expectPoolsBalance(0, 0, 0);
}

// Takes one record more than the pool holds, alternating between two models:
// the limit is across all models.
void takeOneTooMany(int which)
{
    CWingedEdgeModel a;
    CWingedEdgeModel b;
    int limit = which == 0 ? CWingedEdgeModel::kMaxFaces
              : which == 1 ? CWingedEdgeModel::kMaxVerts
                           : CWingedEdgeModel::kMaxEdges;
    for (int i = 0; i <= limit; i++) {
        CWingedEdgeModel& m = i & 1 ? a : b;
        if (which == 0)
            m.allocFace();
        else if (which == 1)
            m.allocVert();
        else
            m.allocEdge();
    }
}

TEST(WingedEdgeDeathTest, RunningOutOfRecordsIsFatal)
{
    struct SCase {
        int which;   // 0 faces, 1 vertices, 2 edges
        const char* message;
    };
    const SCase kCases[] = {
        {0, "Out of convex polyhedra faces\\.\nFile: winged_edge\\.cpp\nLine: 82\n"},
        {1, "Out of convex polyhedra verts\\.\nFile: winged_edge\\.cpp\nLine: 113\n"},
        {2, "Out of convex polyhedra edges\\.\nFile: winged_edge\\.cpp\nLine: 338\n"},
    };
    for (const SCase& c : kCases)
        EXPECT_EXIT(takeOneTooMany(c.which), testing::ExitedWithCode(kHostExitFatal), c.message);
}

} // namespace
