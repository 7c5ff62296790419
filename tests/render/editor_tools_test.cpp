// The editor tools: debug shapes as the back end receives them, the queue
// of timed debug primitives, the message screens and the memory-size text.

#include "render/scene/editor_tools.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/math/spline.h"
#include "core/text/text_font.h"
#include "framework/dromel_fixture.h"
#include "platform/controls.h"
#include "render/mini3d_fixture.h"
#include "render/scene/display_list.h"
#include "support/script_support.h"

namespace {

// One call of the polygon entry, copied out, because the tests read the arrays after the draw has
// returned. The indices come three to a triangle, so there are triangles * 3 of them.
struct SCapturedList {
    std::vector<SVertex> vertices;
    std::vector<u16> indices;
    int triangles;
};
std::vector<SCapturedList> gPolyLists;
std::vector<std::vector<SD3DLVertex>> gLines;

// Starts from the recording entries and replaces two of them with ones that keep their data. The
// table is built on the first call and shared afterwards. The lambdas capture nothing, so what
// they catch has to go into the globals above.
const SAPIDLLEntries& capturingEntries()
{
    static SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.polyListV = [](const void* v, int n, const u16* idx, int faces, int) -> int {
            gPolyLists.push_back({ std::vector<SVertex>((const SVertex*)v, (const SVertex*)v + n),
                                   std::vector<u16>(idx, idx + faces * 3), faces });
            return 1;
        };
        c.lineListD3DL = [](const void* v, int n, int, int) -> int {
            gLines.emplace_back((const SD3DLVertex*)v, (const SD3DLVertex*)v + n);
            return 1;
        };
        return c;
    }();
    return e;
}

// Puts the eye at the origin looking along +z, so a shape at z = 10 is in sight and one at z = -50
// is behind the eye.
class EditorDrawing : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        // This comes after the base SetUp so that the capturing entries are the ones in force when
        // a test draws.
        bindRecordingEntries(capturingEntries(), 1);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setZoom(1.0f, (EZoomMethod)0);
        // The captures are globals and outlive a test, so each test starts by emptying them.
        gPolyLists.clear();
        gLines.clear();
    }
    // Draws with the object's origin at a point of the world.
    template <typename F>
    static void at(const CVector& where, F draw)
    {
        CMatrix identity;
        identity.identity();
        CMini3D::instance(identity, where);
        draw();
        // Undoes the instance above, so a later draw in the same test is not placed relative to
        // this object.
        CMini3D::instanceRestore();
    }
    static int totalTriangles()
    {
        int n = 0;
        for (const SCapturedList& l : gPolyLists)
            n += l.triangles;
        return n;
    }
};

TEST_F(EditorDrawing, SphereDetailAndBatches)
{
    // A detail of 0 asks for the automatic choice by distance. The vertex count is that of the
    // whole sphere, with meridians shared between batches counted once.
    struct Case { float distance; int detail; int batches; int trianglesPerBatchAtMost; int triangles; int vertices; };
    const Case cases[] = {
        // Far away the automatic detail is 2: 4 meridian steps, 5 rings of 5.
        { 1000.0f, 0, 1, 256, 2 * 4 * 4, 25 },
        // 100 becomes 32: 65 meridians of 65 vertices, two strips a batch.
        { 50.0f, 100, 32, 256, 2 * 64 * 64, 65 * 65 },
    };
    // At detail 32 a batch is two strips of 64 quads, 2 * 64 * 2 = 256 triangles, and 8192 / 256
    // gives the 32 batches. It holds three meridians, 195 vertices. The first batch counts in full
    // and the other 31 add 130 each: 195 + 31 * 130 = 4225 = 65 * 65.
    for (const Case& c : cases) {
        gPolyLists.clear();
        at(CVector(0, 0, c.distance), [&] { gEd->drawSphere(1.0f, c.detail); });
        ASSERT_EQ(c.batches, (int)gPolyLists.size()) << c.detail;
        EXPECT_EQ(c.triangles, totalTriangles()) << c.detail;
        int fresh = 0;
        for (size_t i = 0; i < gPolyLists.size(); i++) {
            EXPECT_LE(gPolyLists[i].triangles, c.trianglesPerBatchAtMost);
            // Every batch after the first starts with the last meridian again.
            fresh += (int)gPolyLists[i].vertices.size() - (i ? 65 : 0);
            // Indices count from the start of their own batch, so each must stay below that
            // batch's vertex count and not the sphere's.
            for (u16 index : gPolyLists[i].indices)
                ASSERT_LT(index, gPolyLists[i].vertices.size());
        }
        EXPECT_EQ(c.vertices, fresh) << c.detail;
        // The vertices lie at radius 1 around the object's own origin, although the sphere stands
        // at c.distance: the instance places it, not the vertices.
        for (const SVertex& v : gPolyLists[0].vertices)
            EXPECT_NEAR(1.0f, sqrtf(v.x * v.x + v.y * v.y + v.z * v.z), 1e-5);
    }
    // Behind the eye nothing is drawn.
    gPolyLists.clear();
    at(CVector(0, 0, -50), [] { gEd->drawSphere(1.0f, 4); });
    EXPECT_TRUE(gPolyLists.empty());
}

TEST_F(EditorDrawing, EllipsoidsKeepAtLeastDetailEight)
{
    // Detail 3 is raised to 8, which gives 16 steps each way: 17 * 17 vertices and 2 * 16 * 16 =
    // 512 triangles.
    at(CVector(0, 0, 50), [] { gEd->drawEllipsoid(1.0f, 2.0f, 3.0f, 3); });
    ASSERT_EQ(1u, gPolyLists.size());
    EXPECT_EQ(17 * 17, (int)gPolyLists[0].vertices.size());
    EXPECT_EQ(2 * 16 * 16, gPolyLists[0].triangles);
    // The three radii belong to x, y and z in that order, so the largest height must be the second
    // one, 2.
    float highest = 0.0f;
    for (const SVertex& v : gPolyLists[0].vertices)
        highest = fmaxf(highest, fabsf(v.y));
    EXPECT_NEAR(2.0f, highest, 1e-5);
}

TEST_F(EditorDrawing, ConesClampTheirSegmentsAndFanTheirCaps)
{
    struct Case { int segments; bool capStart, capEnd; int vertices, triangles; };
    // Segments are held between 3 and 64. A cone of n segments has two rings of n vertices and 2n
    // side triangles; a cap is a fan over its ring, n - 2 triangles and no vertex of its own. So 2
    // becomes 3, with 6 vertices and 6 + 1 + 1 triangles, and 100 becomes 64, with 128 + 62 + 62.
    const Case cases[] = {
        { 2, true, true, 6, 6 + 1 + 1 },
        { 100, true, true, 128, 128 + 62 + 62 },
        { 8, false, true, 16, 16 + 6 },
        { 8, false, false, 16, 16 },
    };
    for (const Case& c : cases) {
        gPolyLists.clear();
        gEd->drawCone(CVector(0, 0, 10), CVector(0, 2, 10), 1.0f, 0.5f, c.capStart, c.capEnd, c.segments, false);
        ASSERT_EQ(1u, gPolyLists.size());
        EXPECT_EQ(c.vertices, (int)gPolyLists[0].vertices.size()) << c.segments;
        EXPECT_EQ(c.triangles, gPolyLists[0].triangles) << c.segments;
        // The start ring fills the first half of the vertices and the end ring the second. They
        // are in world coordinates here, and the axis runs along y at x = 0, z = 10, hence the 10
        // taken off z for the radius.
        const SVertex& start = gPolyLists[0].vertices[0];
        const SVertex& end = gPolyLists[0].vertices[c.vertices / 2];
        EXPECT_NEAR(1.0f, hypotf(start.x, start.z - 10.0f), 1e-5) << "radius 1 at the start";
        EXPECT_NEAR(0.5f, hypotf(end.x, end.z - 10.0f), 1e-5) << "radius 0.5 at the end";
        EXPECT_NEAR(2.0f, end.y, 1e-5);
    }
    // Unlit drawing gives the lights back.
    CMini3D::useLighting = 1;
    gEd->drawCylinder(CVector(0, 0, 10), CVector(0, 1, 10), 1.0f, false, false, 6, false);
    EXPECT_EQ(1, CMini3D::useLighting);
}

TEST_F(EditorDrawing, BoxCornersAreAFifthOfEachEdge)
{
    // Colour and flags get recognisable values: the colour must reach the lines, and the flags
    // must be the same after the draw as before it.
    CMini3D::setARGB(0xFF123456u);
    CMini3D::polyFlag = 0xC0;
    gEd->drawBoxCorners(CVector(0, 0, 10), CVector(5, 10, 20));
    EXPECT_EQ(0xC0u, CMini3D::polyFlag);
    // Eight corners with three edges each make 24 lines, each sent as a list of its own.
    ASSERT_EQ(24u, gLines.size());
    for (const std::vector<SD3DLVertex>& line : gLines) {
        ASSERT_EQ(2u, line.size());
        EXPECT_EQ(0xFF123456u, line[0].color);
        // The box measures 5 by 10 by 10, so a fifth of an edge is 1 or 2.
        float length = sqrtf(powf(line[1].x - line[0].x, 2) + powf(line[1].y - line[0].y, 2) + powf(line[1].z - line[0].z, 2));
        bool fifth = fabsf(length - 1.0f) < 1e-4 || fabsf(length - 2.0f) < 1e-4;
        EXPECT_TRUE(fifth) << length;
    }
}

TEST_F(EditorDrawing, SolidBoxesFaceOutwardLitOrNot)
{
    // The centre is the midpoint of min and max. Since it lies inside the box, the vector from it
    // to a point of a face has a positive dot product with that face's outward normal.
    const CVector min(-1, -2, 8), max(3, 2, 12), centre(1, 0, 10);
    for (int lit : { 1, 0 }) {
        gPolyLists.clear();
        CMini3D::useLighting = lit;
        gEd->drawBoxSolid(min, max);
        ASSERT_EQ(1u, gPolyLists.size());
        const SCapturedList& l = gPolyLists[0];
        // A lit box needs four vertices for each of its six faces, because a corner has a
        // different normal on each face it touches. Unlit, the eight corners are shared.
        EXPECT_EQ(lit ? 24u : 8u, l.vertices.size());
        EXPECT_EQ(12, l.triangles);
        for (int t = 0; t < 12; t++) {
            const SVertex& a = l.vertices[l.indices[t * 3]];
            const SVertex& b = l.vertices[l.indices[t * 3 + 1]];
            const SVertex& c = l.vertices[l.indices[t * 3 + 2]];
            CVector ab(b.x - a.x, b.y - a.y, b.z - a.z), ac(c.x - a.x, c.y - a.y, c.z - a.z);
            CVector out(a.x - centre.x, a.y - centre.y, a.z - centre.z);
            CVector faceNormal = ab.crossProduct(ac);
            if (lit) {
                // Each vertex's normal is its face's axis, pointing away from the centre.
                CVector n(a.nx, a.ny, a.nz);
                EXPECT_GT(n.dotProduct(out), 0.0f) << t;
                // The quotient is 1 only when the vertex normal has unit length and is parallel to
                // the triangle's geometric normal. The absolute value leaves the winding out of
                // this check; the second loop looks at it.
                EXPECT_NEAR(1.0f, fabsf(faceNormal.dotProduct(n)) / faceNormal.length(), 1e-5) << t;
            }
            // No triangle lies flat along its face's direction.
            EXPECT_NE(0.0f, faceNormal.dotProduct(out)) << t;
        }
        // The first triangle sets the winding and the other eleven must agree with it. A single
        // triangle wound the other way would vanish, or be the only one to show, once back faces
        // are culled.
        int sign = 0;
        for (int t = 0; t < 12; t++) {
            const SVertex& a = l.vertices[l.indices[t * 3]];
            const SVertex& b = l.vertices[l.indices[t * 3 + 1]];
            const SVertex& c = l.vertices[l.indices[t * 3 + 2]];
            CVector n = CVector(b.x - a.x, b.y - a.y, b.z - a.z).crossProduct(CVector(c.x - a.x, c.y - a.y, c.z - a.z));
            int s = n.dotProduct(CVector(a.x - centre.x, a.y - centre.y, a.z - centre.z)) > 0 ? 1 : -1;
            if (!sign)
                sign = s;
            EXPECT_EQ(sign, s) << "triangle " << t << (lit ? " lit" : " unlit");
        }
    }
}

TEST_F(EditorDrawing, SplinesSubdivideOnlyWhereTheyBend)
{
    // Counts the line lists sent for one spline, starting from an empty capture so that the counts
    // of successive calls can be compared.
    auto linesOf = [](const C3DCubicSpline& s, float tolerance) {
        gLines.clear();
        gEd->drawSpline(s, tolerance);
        return (int)gLines.size();
    };
    C3DCubicSpline straight;
    // The arguments are start, start tangent, end tangent and end. Both tangents equal end minus
    // start, which makes the curve a straight line that needs no subdivision.
    straight.setupHermite(CVector(-1, 0, 10), CVector(2, 0, 0), CVector(2, 0, 0), CVector(1, 0, 10));
    EXPECT_EQ(1, linesOf(straight, 1.0f));
    EXPECT_EQ(CVector(1, 0, 10), straight.evaluate(1.0f));

    C3DCubicSpline bent;
    // The tangents point up at the start and down at the end, so the curve arches: halfway it is
    // at (0, 2, 10), from 8 / 8 + 8 / 8 = 2 in y.
    bent.setupHermite(CVector(-1, 0, 10), CVector(0, 8, 0), CVector(0, -8, 0), CVector(1, 0, 10));
    // The tolerance is in pixels, so a smaller one must split the curve into more lines.
    int coarse = linesOf(bent, 20.0f);
    int fine = linesOf(bent, 0.5f);
    EXPECT_GT(fine, coarse);
    EXPECT_EQ(fine, linesOf(bent, 0.1f)) << "tolerances below half a pixel are half a pixel";
    // Out of sight: nothing.
    C3DCubicSpline behind;
    behind.setupHermite(CVector(-1, 0, -10), CVector(0, 8, 0), CVector(0, -8, 0), CVector(1, 0, -10));
    EXPECT_EQ(0, linesOf(behind, 1.0f));

    // A circle is four Hermite arcs around the centre, in its plane (the
    // arcs' quarter-turn tangents keep them within 2 % of the radius).
    gLines.clear();
    // The arguments are centre, plane normal, radius and tolerance. With quarter-turn tangents the
    // middle of an arc lies about 1.97 from the centre instead of 2, which is inside the 0.04
    // allowed below. The tangents have no part along the normal, so z stays exactly 10.
    gEd->drawCircle(CVector(0, 0, 10), CVector(0, 0, 1), 2.0f, 1.0f);
    ASSERT_GE(gLines.size(), 4u);
    for (const std::vector<SD3DLVertex>& l : gLines)
        for (const SD3DLVertex& v : l) {
            EXPECT_NEAR(2.0f, hypotf(v.x, v.y), 0.04f);
            EXPECT_EQ(10.0f, v.z);
        }
}

// ---- The queue ----------------------------------------------------------------------------

class QueuedPrimitives : public testing::Test {
protected:
    // The queue belongs to the global gEd and outlives a test, so it is emptied on both sides:
    // nothing comes in from an earlier test and nothing is left for a later one.
    void SetUp() override { gEd->clearQueuedRenderCalls(); }
    void TearDown() override { gEd->clearQueuedRenderCalls(); }
    // The display list the queue fills; spheres and lines become nodes,
    // texts 2D nodes, each holding a copy of its record.
    static const CDisplayList& queued()
    {
        // One list is reused and refilled on every call, so a reference taken from it holds only
        // until the next call of queued(), node3D() or text(). Filling it leaves the queue as it
        // was, which is why tests can read it repeatedly.
        static CDisplayList list;
        list.reset();
        gEd->addQueuedRenderCallsToDisplayList(list);
        return list;
    }
    template <typename T>
    static const T& node3D(int i)
    {
        // Neither the index nor the type is checked: the caller must name the record type that was
        // queued at that place.
        return *(const T*)queued().nodes[i].userData;
    }
    static const CDisplayListPrim_Text2D& text(int i)
    {
        return *(const CDisplayListPrim_Text2D*)queued().nodes2D[i].userData;
    }
};

TEST_F(QueuedPrimitives, ScriptNamesReplaceInAnyLetterCase)
{
    // Script colours arrive as a, b, r, g. The second call gives a = 0x80, b = 0x01, r = 0x02, g =
    // 0x03, which becomes 0x80020301 in ARGB order.
    gEd->dromel_queueSphere(CVector(1, 2, 3), 4.0f, "Target", 60, 255, 255, 255, 255);
    gEd->dromel_queueSphere(CVector(5, 6, 7), 8.0f, "TARGET", 60, 0x80, 0x01, 0x02, 0x03);
    ASSERT_EQ(1, gEd->getQueuedRenderCallCount());
    // The second call replaces the whole record, not just its time, so position, radius and colour
    // are all the later ones.
    const CDisplayListPrim_Sphere& p = node3D<CDisplayListPrim_Sphere>(0);
    EXPECT_EQ(eDLPrimSphere, p.kind);
    EXPECT_EQ(CVector(5, 6, 7), p.centre);
    EXPECT_EQ(8.0f, p.radius);
    EXPECT_EQ(0, p.detail);
    EXPECT_TRUE(p.unlit);
    EXPECT_EQ(0x80020301u, p.colour) << "a, r, g, b from the script's a, b, r, g";
    // A name kept apart from the engine's.
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFF00FF00, 5, "Target");
    EXPECT_EQ(2, gEd->getQueuedRenderCallCount());
}

TEST_F(QueuedPrimitives, EmptyNamesAppendAndAFullQueueKeepsUpdatingItsNames)
{
    // A null name and an empty one both mean no name. Such entries match nothing, so each call
    // adds one, even when all their values are equal.
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 1, 5, nullptr);
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 1, 5, "");
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 1, 5, nullptr);
    EXPECT_EQ(3, gEd->getQueuedRenderCallCount());
    gEd->clearQueuedRenderCalls();
    // Fills the queue to its limit with distinct names, using the loop index as x.
    for (int i = 0; i < CEditorTools::kMaxQueuedRenderCalls; i++) {
        char name[16];
        snprintf(name, sizeof name, "n%d", i);
        gEd->queueText2D("t", i, 0, 0, 5, name);
    }
    // With the queue full, a new name is dropped without pushing out an older entry.
    gEd->queueText2D("dropped", 0, 0, 0, 5, "new");
    EXPECT_EQ(250, gEd->getQueuedRenderCallCount());
    // "N17" matches "n17", so this is an update and needs no free place. The entry keeps its
    // position in the queue, which is why it is found at index 17.
    gEd->queueText2D("updated", 7, 8, 0xFF, 9, "N17");
    EXPECT_EQ(250, gEd->getQueuedRenderCallCount());
    EXPECT_STREQ("updated", text(17).text);
    EXPECT_EQ(eDLPrimText2D, text(17).kind);
    for (int i = 0; i < 250; i++)
        ASSERT_STRNE("dropped", text(i).text);
}

TEST_F(QueuedPrimitives, NamesCompareOnTheirFirst32CharactersAndTextsStopAt1023)
{
    // Both names are 40 characters long and differ only after the 32nd, apart from letter case.
    // They count as one name, so the second text replaces the first.
    std::string longName(40, 'a');
    std::string otherTail = std::string(32, 'A') + "bbbbbbbb";
    gEd->queueText2D("first", 0, 0, 0, 5, longName.c_str());
    gEd->queueText2D(std::string(3000, 'z').c_str(), 0, 0, 0, 5, otherTail.c_str());
    ASSERT_EQ(1, gEd->getQueuedRenderCallCount());
    EXPECT_EQ(1023u, strlen(text(0).text));
}

TEST_F(QueuedPrimitives, AgeingKeepsTheOrderOfWhatLives)
{
    // The colours 1 to 4 serve as tags that tell the lines apart after ageing. One step ends "a"
    // and "c", which had one frame left, and "b" and "d" must close up in their old order.
    gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 1, 1, "a");
    gEd->queueLine(CVector(0, 0, 0), CVector(2, 0, 0), 2, 5, "b");
    gEd->queueLine(CVector(0, 0, 0), CVector(3, 0, 0), 3, 1, "c");
    gEd->queueLine(CVector(0, 0, 0), CVector(4, 0, 0), 4, 3, "d");
    gEd->processQueuedRenderCalls();
    ASSERT_EQ(2, gEd->getQueuedRenderCallCount());
    EXPECT_EQ(2u, node3D<CDisplayListPrim_Line3D>(0).colour);
    EXPECT_EQ(4u, node3D<CDisplayListPrim_Line3D>(1).colour);
    // A primitive queued for n frames is drawn n times; 0 frames still once.
    gEd->clearQueuedRenderCalls();
    for (int frames : { 0, 1, 3 }) {
        gEd->clearQueuedRenderCalls();
        gEd->queueSphere(CVector(0, 0, 0), 1.0f, 0, 1, frames, "s");
        int drawn = 0;
        // Frame 0 counts before any ageing, and each later frame ages first. For 3 frames the
        // counts run 1, 1, 1, 0 and so on, a sum of 3. With 0 frames the sphere is still there on
        // frame 0 and goes at the first step.
        for (int frame = 0; frame < 10; frame++) {
            if (frame > 0)
                gEd->processQueuedRenderCalls();
            drawn += gEd->getQueuedRenderCallCount();
        }
        EXPECT_EQ(frames < 1 ? 1 : frames, drawn) << frames;
    }
}

// ---- Texts and message screens -----------------------------------------------------------

TEST(MemorySizeText, ApproximateFigures)
{
    struct Case { double bytes; const char* text; };
    // Units step by 1024: 1536 / 1024 = 1.5 gives "1.50KB". Small figures get two decimals, while
    // 20 and above are shown whole. Bytes are cut and not rounded, so 1023.9 stays "1023b", and
    // less than one byte is a bare "0". A null text marks the case that is only checked for its
    // length.
    const Case cases[] = {
        { 0.5, "0" },           { 1023.9, "1023b" },        { 1536, "1.50KB" },        { 20480, "20KB" },
        { 512000, "500KB" },    { 1572864, "1.50MB" },      { 52428800, "50MB" },      { 524288000, "500MB" },
        { 2147483648.0, "2.00GB" }, { 1e300, nullptr },
    };
    for (const Case& c : cases) {
        char out[CEditorTools::kMemorySizeTextLength];
        CEditorTools::formatMemorySizeStringApprox(c.bytes, out);
        if (c.text)
            EXPECT_STREQ(c.text, out) << c.bytes;
        else
            EXPECT_EQ((size_t)CEditorTools::kMemorySizeTextLength - 1, strlen(out)) << "cut, never overrun";
    }
    char info[64];
    CEditorTools::getMemUsageInfo(info);
    EXPECT_STREQ("No memory debug info available for this compiler.", info);
}

// A font with simple measures that notes its draws instead of making them. Each character is 10
// wide, and a line is 12 * 2 = 24 high from the nominal height and the scale.
class CMessageFont : public ITextFont {
public:
    float getTextWidth(const char* text) const override { return 10.0f * (float)strlen(text); }
    int getNominalHeight() const override { return 12; }
    float getScale() const override { return 2.0f; }
    void setScale(float) override {}
    EFontShadowType getShadowType() const override { return eFontShadowNone; }
    void setShadowType(EFontShadowType) override {}
    void drawText(int x, int y, u32 colour, u32, const char* text) const override
    {
        drawn.push_back({ x, y, colour, text });
    }
    struct SDrawn { int x, y; u32 colour; std::string text; };
    // Mutable because drawText is const in the interface and still has to add to the log.
    mutable std::vector<SDrawn> drawn;
};

TEST(MessageText, WrapsAtWordsWithinTheWidth)
{
    CMessageFont font;
    char lines[12][160];
    struct Case { const char* text; int width; std::vector<std::string> expected; };
    // At 10 a character, "one two" takes 70 and fits in 80, while adding " three" would make 130.
    // The space at a break is dropped, a line feed breaks at any width, and an empty text gives no
    // lines at all.
    const Case cases[] = {
        { "one two three", 80, { "one two", "three" } },
        { "one\ntwo", 500, { "one", "two" } },
        { "abcdefghij", 50, { "abcde", "fghij" } },   // a word longer than the width is cut
        { "", 50, {} },
    };
    for (const Case& c : cases) {
        // The lines go into one block of 12 rows of 160 characters, and the result is the number
        // of rows filled.
        int n = wrapMessageText(font, c.text, &lines[0][0], 12, 160, c.width);
        std::vector<std::string> got(lines, lines + n);
        EXPECT_EQ(c.expected, got) << c.text;
    }
    // Thirty lines go in and only twelve rows exist, so the result stops at 12 and the rest is
    // left out.
    std::string many;
    for (int i = 0; i < 30; i++)
        many += "line\n";
    EXPECT_EQ(12, wrapMessageText(font, many.c_str(), &lines[0][0], 12, 160, 500));
}

// What the player reads of a reason: without the developers'
// "Class::function - " prefixes that begin it, a line or a word; everything
// else as it was.
TEST(MessageText, ThePlayersTextLeavesOutTheFunctionNames)
{
    struct Case { const char* text; const char* shown; };
    // A prefix needs the "::", and a dash with a space on both sides. "Time - 3 s" lacks the first
    // and "A::b -" lacks the last space, so both stay whole. Prefixes in a row are all taken off.
    const Case cases[] = {
        { "Can't load level Room.lvl.\nCRenderPacket::loadBinary - Unknown version : 0",
          "Can't load level Room.lvl.\nUnknown version : 0" },
        { "Error loading guru.pkg: '_skl' chunk 'guru': CSkeleton::loadStreamBinary - 'guru' ends early",
          "Error loading guru.pkg: '_skl' chunk 'guru': 'guru' ends early" },
        { "Can't cache skeleton guru.skb.  CSkeleton::loadStreamBinary - 'guru.skb' ends early",
          "Can't cache skeleton guru.skb.  'guru.skb' ends early" },
        { "a::b - c::d - left", "left" },
        { "CDeformableModel::loadHeader - 'a.bfm' ends early", "'a.bfm' ends early" },
        { "Time - 3 s", "Time - 3 s" },
        { "A::b -", "A::b -" },
        { "", "" },
    };
    for (const Case& c : cases) {
        char out[256];
        playerMessageText(c.text, out, sizeof out);
        EXPECT_STREQ(c.shown, out) << c.text;
    }
    // Eight bytes hold seven characters and the terminator. The prefix is gone before the cut, so
    // the space goes to the message itself.
    char small[8];
    playerMessageText("CX::y - abcdefghijk", small, sizeof small);
    EXPECT_STREQ("abcdefg", small) << "cut to its buffer";
}

// Runs the real message screen with a font that logs its texts and a hook that acts as the player.
// At 640 by 480, a tenth of the width is 64 and a quarter of the height is 120, the figures the
// tests expect.
class MessageScreen : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        bindRecordingEntries(capturingEntries(), 1);
        savedX = PIXX;
        savedY = PIXY;
        PIXX = 640;
        PIXY = 480;
        gEdFont = &font;
        framesShown = 0;
        // The hook runs once a frame while the screen waits. It is what ends the wait, so any test
        // that opens a screen depends on it.
        gMessageScreenIdleHook = [] {
            // The player confirms on the third frame.
            if (++framesShown == 3)
                gKey.press(28);
        };
    }
    // The hook and the font pointer are globals, and the font is a member of this fixture, so both
    // must be cleared before it goes away.
    void TearDown() override
    {
        gMessageScreenIdleHook = nullptr;
        gEdFont = nullptr;
        PIXX = savedX;
        PIXY = savedY;
        setMenuControlMode(0);
        Mini3DRecorded::TearDown();
    }
    CMessageFont font;
    int savedX, savedY;
    static int framesShown;
};
int MessageScreen::framesShown;

TEST_F(MessageScreen, WaitsForTheConfirmKeyAndGivesTheMenuModeBack)
{
    setMenuControlMode(0);
    gKey.press(28);   // a key pressed before the screen does not confirm it
    std::string report = captureReport([] { gEd->warning("Level %s failed", "Room_Tree"); });
    EXPECT_NE(std::string::npos, report.find("**WARNING**: Level Room_Tree failed\n"));
    // Three frames show that the key pressed beforehand was discarded; had it counted, the screen
    // would have closed before the hook pressed its own.
    EXPECT_EQ(3, framesShown);
    EXPECT_EQ(0, getMenuControlMode());
    EXPECT_FALSE(gKey.pressed(28)) << "the input is cleared after the screen";
    // Three frames of the title and one line, at a tenth and a quarter of the screen.
    ASSERT_EQ(6u, font.drawn.size());
    EXPECT_EQ("Warning", font.drawn[0].text);
    EXPECT_EQ(64, font.drawn[0].x);
    EXPECT_EQ(120, font.drawn[0].y);
    EXPECT_EQ("Level Room_Tree failed", font.drawn[1].text);
    // The text begins two line heights of 24 below the title, at y = 168.
    EXPECT_EQ(120 + 2 * 24, font.drawn[1].y);
}

TEST_F(MessageScreen, AHintSaysWhatThePlayerCanDoAtTheFoot)
{
    messageUI("Error", "Can't load level Room.lvl.", 0xFFFFFFFF, "A: back");
    ASSERT_EQ(9u, font.drawn.size()) << "three frames of the title, the line and the hint";
    EXPECT_EQ("A: back", font.drawn[2].text);
    EXPECT_EQ(64, font.drawn[2].x);
    EXPECT_GT(font.drawn[2].y, 120 + 2 * 24) << "below the text";
    // The hint's full line height of 24 must fit above the bottom edge, not just its top.
    EXPECT_LT(font.drawn[2].y + 24, 480) << "on the screen";
}

TEST_F(MessageScreen, QueuedTextsAreDrawnFromTheDisplayList)
{
    gEd->clearQueuedRenderCalls();
    gEd->queueText2D("debug", 12, 34, 0xFF00FF00, 2, "label");
    CDisplayList list;
    gEd->addQueuedRenderCallsToDisplayList(list);
    ASSERT_EQ(1, list.node2DCount);
    EXPECT_EQ(10000, list.nodes2D[0].layer);
    // Queuing draws nothing by itself. The node carries a callback and a copy of the text, so the
    // test calls it by hand and then expects exactly one draw.
    SDisplayListCallbackInfo2D info = {&list.nodes2D[0], &list, nullptr};
    list.nodes2D[0].callback(&info);   // as the 2D pass does
    ASSERT_EQ(1u, font.drawn.size());
    EXPECT_EQ("debug", font.drawn[0].text);
    EXPECT_EQ(12, font.drawn[0].x);
    EXPECT_EQ(34, font.drawn[0].y);
    EXPECT_EQ(0xFF00FF00u, font.drawn[0].colour);
    gEd->clearQueuedRenderCalls();
}

TEST_F(MessageScreen, LongMessagesAreCutAt2047Characters)
{
    std::string longText(3000, 'x');
    std::string report = captureReport([&] { gEd->error("%s", longText.c_str()); });
    EXPECT_NE(std::string::npos, report.find("**ERROR**: xxx"));
    // The debug output folds long lines; the characters are all there, and no more.
    EXPECT_EQ(2047, (int)std::count(report.begin(), report.end(), 'x'));
    EXPECT_EQ("Error", font.drawn[0].text);
}

} // namespace

// ---- The script class ----------------------------------------------------------------------

namespace {

// Calls the editor tools' natives through the script machine, with argument blocks laid out by
// hand.
class EditorToolsScript : public DromelMachine {
protected:
    void SetUp() override
    {
        DromelMachine::SetUp();
        // The class is set up after the machine, since its natives have to be found there when
        // call() asks for them.
        CEditorTools::initClass();
        gEd->clearQueuedRenderCalls();
    }
    void TearDown() override
    {
        gEd->clearQueuedRenderCalls();
        DromelMachine::TearDown();
    }
    static bool call(const char* declaration, void* block, std::string* error = nullptr)
    {
        return callScriptNative("CEditorTools", declaration, block, error);
    }
};

const char kQueueSphere[] = "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, "
                            "int a = 255, int b = 255, int r = 255, int g = 255)";

// The arguments in the order of the declaration above, with the object in front. All fields are
// four bytes wide, so there is no padding; the object and the string are 32-bit values. The
// defaults in the declaration are not filled in here, so each test writes every field.
struct SSphereBlock {
    u32 self;
    f32 point[3];
    f32 radius;
    u32 name;
    s32 frames, a, b, r, g;
};

TEST_F(EditorToolsScript, QueueFunctionsRunOnTheOneInstanceOnly)
{
    ASSERT_EQ(gEd, variable("CEditorTools editorTools"));
    u32 names[2] = {};
    ASSERT_TRUE(scriptStringAssign(&names[0], "Marker"));
    ASSERT_TRUE(scriptStringAssign(&names[1], "MARKER"));
    u32 self = (u32)(uintptr_t)gEd;
    SSphereBlock first = { self, { 1, 2, 3 }, 4.0f, names[0], 60, 255, 255, 255, 255 };
    // The name differs only in case, so this replaces the first sphere. Its a, b, r, g of 0x40,
    // 0x10, 0x20, 0x30 become 0x40203010.
    SSphereBlock second = { self, { 5, 6, 7 }, 8.0f, names[1], 30, 0x40, 0x10, 0x20, 0x30 };
    ASSERT_TRUE(call(kQueueSphere, &first));
    ASSERT_TRUE(call(kQueueSphere, &second));
    ASSERT_EQ(1, gEd->getQueuedRenderCallCount());
    CDisplayList list;
    gEd->addQueuedRenderCallsToDisplayList(list);
    ASSERT_EQ(1, list.nodeCount);
    const CDisplayListPrim_Sphere& sphere = *(const CDisplayListPrim_Sphere*)list.nodes[0].userData;
    EXPECT_EQ(CVector(5, 6, 7), sphere.centre);
    EXPECT_EQ(0x40203010u, sphere.colour);

    struct Case { u32 self; const char* error; };
    const Case cases[] = {
        { 0, "CEditorTools::dromel_queueSphere - called on NULL object" },
        { self + 4, "CEditorTools::dromel_queueSphere - called on an invalid object" },
    };
    // Each block is a copy of the valid one with only the object changed, so the error can come
    // from nothing else.
    for (const Case& c : cases) {
        SSphereBlock bad = first;
        bad.self = c.self;
        std::string error;
        EXPECT_FALSE(call(kQueueSphere, &bad, &error));
        EXPECT_EQ(c.error, error);
    }
    SSphereBlock forged = first;
    // This number was not handed out by scriptStringAssign. The call must fail and leave the queue
    // with its one entry.
    forged.name = 0x4321;
    std::string error;
    EXPECT_FALSE(call(kQueueSphere, &forged, &error));
    EXPECT_EQ(1, gEd->getQueuedRenderCallCount());
    for (u32& n : names)
        scriptStringRelease(&n);
}

TEST_F(EditorToolsScript, LinesAndTextsFromScripts)
{
    u32 name = 0, text = 0;
    ASSERT_TRUE(scriptStringAssign(&name, "ray"));
    ASSERT_TRUE(scriptStringAssign(&text, "hello"));
    u32 self = (u32)(uintptr_t)gEd;
    struct { u32 self; f32 p1[3], p2[3]; u32 name; s32 frames, a, b, r, g; } line = {
        self, { 0, 0, 0 }, { 1, 2, 3 }, name, 5, 255, 0, 255, 0 };
    ASSERT_TRUE(call("void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, "
                     "int a = 255, int b = 255, int r = 255, int g = 255)", &line));
    // The world position is a 3D point, but the text is still queued as a 2D node, as the count
    // below shows.
    struct { u32 self; u32 text; f32 pos[3]; u32 name; s32 frames, a, b, r, g; } label = {
        self, text, { 4, 5, 6 }, name, 5, 255, 255, 255, 255 };
    ASSERT_TRUE(call("void queueText3D(String text, Vector worldPosition, String name, int howManyFrames = 60, "
                     "int a = 255, int b = 255, int r = 255, int g = 255)", &label));
    // Both named "ray from script": the text replaced the line.
    ASSERT_EQ(1, gEd->getQueuedRenderCallCount());
    CDisplayList list;
    gEd->addQueuedRenderCallsToDisplayList(list);
    ASSERT_EQ(1, list.node2DCount);
    const CDisplayListPrim_Text3DPos& queuedText = *(const CDisplayListPrim_Text3DPos*)list.nodes2D[0].userData;
    EXPECT_EQ(eDLPrimText3DPos, queuedText.kind);
    EXPECT_STREQ("hello", queuedText.text);
    EXPECT_EQ(CVector(4, 5, 6), queuedText.position);
    scriptStringRelease(&name);
    scriptStringRelease(&text);
}

} // namespace
