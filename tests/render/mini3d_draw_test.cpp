// What the renderer's clears, lists, lines and 2D boxes hand to the back end,
// and what they count.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/host.h"
#include "mini3d_fixture.h"

namespace {

// Screen-space vertices the capturing entries were given, list by list.
std::vector<std::vector<SD3DTLVertex>> gScreenLists;
// World-space line vertices, filled by the lineListD3DL entry. Like gScreenLists it holds copies,
// which stay readable once the buffer behind a draw call is gone.
std::vector<std::vector<SD3DLVertex>> gLineLists;

// Starts from the recording table and replaces four list entries with ones that also keep the
// vertices; the other entries only record. The table is built on the first call and the same one
// is returned afterwards. Its lambdas capture nothing, which is why the lists they fill are
// globals.
const SAPIDLLEntries& capturingEntries()
{
    static SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.quadList = [](const CVertexDesc* desc, const void* v, int n, int flags) -> int {
            recordCall("quadList(" + std::to_string(n) + "," + std::to_string(flags) + ")");
            // Quads come in several vertex formats, told apart by the descriptor's address. Only
            // this one may be read as SD3DTLVertex; other quads are recorded but not kept.
            if (desc == kSD3DTLVertexDesc)
                gScreenLists.emplace_back((const SD3DTLVertex*)v, (const SD3DTLVertex*)v + n);
            return 1;
        };
        c.polyListD3DTL = [](const void* v, int n, const u16*, int, int) -> int {
            recordCall("polyListD3DTL(" + std::to_string(n) + ")");
            gScreenLists.emplace_back((const SD3DTLVertex*)v, (const SD3DTLVertex*)v + n);
            return 1;
        };
        c.lineListD3DTL = [](const void* v, int n, int flags, int strip) -> int {
            recordCall("lineListD3DTL(" + std::to_string(n) + "," + std::to_string(flags) + "," +
                       std::to_string(strip) + ")");
            gScreenLists.emplace_back((const SD3DTLVertex*)v, (const SD3DTLVertex*)v + n);
            return 1;
        };
        c.lineListD3DL = [](const void* v, int n, int, int) -> int {
            recordCall("lineListD3DL(" + std::to_string(n) + ")");
            gLineLists.emplace_back((const SD3DLVertex*)v, (const SD3DLVertex*)v + n);
            return 1;
        };
        return c;
    }();
    return e;
}

class Mini3DDraw : public Mini3DRecorded {
protected:
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        // The lists are globals and would otherwise carry one test's vertices into the next,
        // upsetting the size checks.
        gScreenLists.clear();
        gLineLists.clear();
    }
    void TearDown() override
    {
        Mini3DRecorded::TearDown();
        // The software clear test points these rows into vectors of its own, which are gone by
        // now, so the tables must not keep the addresses.
        memset(rowTable, 0, sizeof(rowTable));
        memset(zbufferTable, 0, sizeof(zbufferTable));
    }
    static void bindCapturing(int apiMode)
    {
        bindRecordingEntries(capturingEntries(), apiMode);
        // Comes after the bind; tests that bind a table of their own repeat this step.
        CMini3D::newMatrixFlag = 0;
    }
    static int count(const Calls& calls, const std::string& call)
    {
        return (int)std::count(calls.begin(), calls.end(), call);
    }
};

// Flags 1, 2 and 4 each reach the back end, while 8, 16 and 32 alone clear nothing. 16 picks the
// constant colour and 32 the fog colour, with 16 winning when both are set and zero used when
// neither is. The flags are passed on unchanged: 1 | 16 arrives as 17.
TEST_F(Mini3DDraw, ClearTakesTheConstantOrTheFogColour)
{
    bindCapturing(1);
    CMini3D::setARGB(0x11223344u);
    CMini3D::setFog(255, 128, 0, 100.0f, 1000.0f, 1.0f);
    // Throws away what the two setters recorded, so that the first case sees only its own calls.
    takeRecordedCalls();
    struct SCase {
        int flags;
        const char* call;   // null: nothing
    };
    const SCase cases[] = {
        {8, nullptr},
        {16 | 32, nullptr},
        {1, "clear(1,0x00000000)"},
        {1 | 16, "clear(17,0x11223344)"},
        {1 | 32, "clear(33,0x00FF8000)"},
        {1 | 16 | 32, "clear(49,0x11223344)"},
        {2, "clear(2,0x00000000)"},
        {4 | 32, "clear(36,0x00FF8000)"},
    };
    for (const SCase& c : cases) {
        CMini3D::clear(c.flags);
        EXPECT_EQ(c.call ? Calls{c.call} : Calls{}, takeRecordedCalls()) << c.flags;
    }
}

// With no table bound, the clear writes through rowTable and zbufferTable. Both buffers start as
// 0xDEADBEEF, so a pixel touched by mistake shows.
TEST_F(Mini3DDraw, TheSoftwareClearStaysInsideTheScreen)
{
    std::vector<u32> colour(640 * 480, 0xDEADBEEF), depth(640 * 480, 0xDEADBEEF);
    for (int y = 0; y < 480; y++) {
        rowTable[y] = &colour[y * 640];
        zbufferTable[y] = &depth[y * 640];
    }
    CMini3D::setFog(0, 255, 0, 1.0f, 2.0f, 1.0f);
    CMini3D::setWindow(10, 20, 30, 40);
    CMini3D::clear(1 | 2 | 8 | 32);
    // The window's right and bottom are exclusive here: 10, 20, 30, 40 covers columns 10 to 29 and
    // rows 20 to 39, 400 pixels.
    auto inside = [](int x, int y) { return x >= 10 && x <= 29 && y >= 20 && y <= 39; };
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // Fog 0, 255, 0 gives 0x0000FF00, with a zero alpha; depth is cleared to 0.
            wrong += colour[y * 640 + x] != (inside(x, y) ? 0x0000FF00u : 0xDEADBEEFu);
            wrong += depth[y * 640 + x] != (inside(x, y) ? 0u : 0xDEADBEEFu);
        }
    EXPECT_EQ(0, wrong);
    // A window reaching past the screen clears up to its edge only.
    CMini3D::setARGB(0xFF0000FFu);
    CMini3D::setWindow(600, 470, 700, 500);
    CMini3D::clear(1 | 8 | 16);
    // Column 639 of row 479 is the last element of the vector, so a clear that went further would
    // write outside it. Row 469, checked below, lies just above the window.
    EXPECT_EQ(0xFF0000FFu, colour[479 * 640 + 639]);
    EXPECT_EQ(0xFF0000FFu, colour[470 * 640 + 600]);
    EXPECT_EQ(0xDEADBEEFu, colour[469 * 640 + 600]);
    // The whole screen without the window flag.
    CMini3D::clear(1 | 16);
    EXPECT_EQ(0xFF0000FFu, colour[0]);
    // The depth is a global, so it is set back after the check; the exit itself happens in a child
    // process.
    bitsPerPixel = 16;
    EXPECT_EXIT(CMini3D::clear(1), testing::ExitedWithCode(kHostExitFatal), "Only 32-bit rendering supported!");
    bitsPerPixel = 32;
}

// A captured quad as its rectangle {left, top, right, bottom}.
std::vector<float> rectOf(const std::vector<SD3DTLVertex>& q)
{
    // Vertices 0 and 2 are opposite corners of the quad, so these two give the whole rectangle.
    return {q[0].x, q[0].y, q[2].x, q[2].y};
}

// Each box takes 0.01 off a depth that starts at 3.0: two boxes get 2.99 and 2.98, and the one
// after the flip gets 2.99 again.
TEST_F(Mini3DDraw, BoxesTakeEachANearerDepthUntilTheFlip)
{
    bindCapturing(1);
    CMini3D::setARGB(0x80102030u);
    takeRecordedCalls();
    CMini3D::boxFill(10, 20, 10, 20);
    CMini3D::boxFill(0, 0, 639, 479);
    // Only the flip matters here; the text it reports is dropped.
    captureReport([] { CMini3D::toggle(); });
    CMini3D::boxFill(5, 6, 7, 8);
    ASSERT_EQ(3u, gScreenLists.size());
    const float depths[3] = {2.99f, 2.98f, 2.99f};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(4u, gScreenLists[i].size());
        for (const SD3DTLVertex& v : gScreenLists[i]) {
            EXPECT_FLOAT_EQ(depths[i], v.z) << i;
            EXPECT_FLOAT_EQ(1.0f / depths[i], v.rhw) << i;
            EXPECT_EQ(0x80102030u, v.color) << i;
            EXPECT_EQ(0.5f, v.u);
        }
    }
    // Corners inclusive: one pixel is a quad one pixel wide.
    EXPECT_EQ((std::vector<float>{10, 20, 11, 21}), rectOf(gScreenLists[0]));
    // 0 to 639 and 0 to 479 inclusive become edges at 640 and 480, the full screen.
    EXPECT_EQ((std::vector<float>{0, 0, 640, 480}), rectOf(gScreenLists[1]));
    // Without depth test or write, white constant colour meanwhile, and the
    // caller's colour and flags afterwards.
    const Calls calls = takeRecordedCalls();
    // 516 is 0x204. An ordinary list goes out with 709, or 0x2C5, which is basePolyFlag 0x205
    // joined with polyFlag 0xC0; a box leaves out 0xC0 and the lowest bit.
    EXPECT_EQ(3, count(calls, "quadList(4,516)"));
    EXPECT_EQ(3, count(calls, "setConstantColor(1,1,1,1)"));
    // The order is alpha, red, green, blue, each divided by 255: 0x80 is 128 / 255, or 0.501961.
    // The call from setARGB was discarded above, so these three are the boxes putting the colour
    // back.
    EXPECT_EQ(3, count(calls, "setConstantColor(0.501961,0.0627451,0.12549,0.188235)"));
    EXPECT_EQ(0x80102030u, CMini3D::constantColorARGB);
    EXPECT_EQ(0xC0u, CMini3D::polyFlag);
    EXPECT_EQ(0x205u, CMini3D::basePolyFlag);
    // Depths stop at the near plane.
    CMini3D::setNearFarClippingPlane(2.975f, 100.0f);
    // The box after the flip took 2.99, so 2.98 is next. The step to 2.97 would pass the near
    // plane, and the depth is held at 2.975 from then on.
    EXPECT_FLOAT_EQ(2.98f, CMini3D::getNext2DZ());
    EXPECT_FLOAT_EQ(2.975f, CMini3D::getNext2DZ());
    EXPECT_FLOAT_EQ(2.975f, CMini3D::getNext2DZ());
}

TEST_F(Mini3DDraw, OutlinesAndLinesAreBoxes)
{
    bindCapturing(1);
    CMini3D::boxOutline(0, 0, 9, 9);
    CMini3D::hLine(1, 5, 8);
    CMini3D::vLine(3, 1, 4);
    // The outline is four boxes two pixels thick, in the order top, bottom, left, right,
    // overlapping at the corners. hLine(1, 5, 8) runs from x 1 to 8 at y 5, and vLine(3, 1, 4)
    // from y 1 to 4 at x 3, ends included.
    const std::vector<std::vector<float>> expected = {
        {0, 0, 10, 2}, {0, 8, 10, 10}, {0, 0, 2, 10}, {8, 0, 10, 10}, {1, 5, 9, 6}, {3, 1, 4, 5},
    };
    ASSERT_EQ(expected.size(), gScreenLists.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(expected[i], rectOf(gScreenLists[i])) << i;
}

TEST_F(Mini3DDraw, ListsCountWhatTheyDraw)
{
    bindCapturing(1);
    // Static, so the lambdas in the table can use the arrays without capturing them and still
    // convert to plain function pointers.
    static const SD3DLVertex line[3] = {};
    static const SD3DTLVertex quads[6] = {};
    static const SVertex triangle[3] = {};
    static const SBoneVertex bones[3] = {};
    static const u16 index[3] = {0, 1, 2};
    struct SCase {
        const char* what;
        void (*draw)();
        u32 polygons, vertices, calls;
        const char* call;   // null: nothing
    };
    // Six quad vertices hold one whole quad, yet all six are passed on and counted. A strip of
    // three counts as one polygon, though it has two segments. The skinned list is drawn with
    // polyFlag alone, 192, and leaves the counters untouched.
    const SCase cases[] = {
        {"one line vertex", [] { CMini3D::lineList(line, 1, false); }, 0, 0, 0, nullptr},
        {"a strip of three", [] { CMini3D::lineList(line, 3, true); }, 1, 3, 1, "lineListD3DL(3)"},
        {"six quad vertices", [] { CMini3D::quadList(kSD3DTLVertexDesc, quads, 6); }, 1, 6, 1, "quadList(6,709)"},
        {"a triangle", [] { CMini3D::polyList(triangle, 3, index, 1); }, 1, 3, 1, "polyListV(ptr,3,ptr,1,709)"},
        {"a skinned triangle", [] { CMini3D::polyList(bones, 3, index, 1); }, 0, 0, 0,
         "polyListBone(ptr,3,ptr,1,192)"},
    };
    for (const SCase& c : cases) {
        // The counters add up over calls, so each case starts from zero.
        memset(CMini3D::stats, 0, sizeof(CMini3D::stats));
        c.draw();
        EXPECT_EQ(c.polygons, CMini3D::stats[0]) << c.what;
        EXPECT_EQ(c.vertices, CMini3D::stats[1]) << c.what;
        EXPECT_EQ(c.calls, CMini3D::stats[2]) << c.what;
        EXPECT_EQ(c.call ? Calls{c.call} : Calls{}, takeRecordedCalls()) << c.what;
    }
    // The GX back end has no skinned list: nothing is drawn.
    static SAPIDLLEntries noBones = recordingEntries();
    noBones.polyListBone = nullptr;
    bindRecordingEntries(noBones, 1);
    CMini3D::newMatrixFlag = 0;
    CMini3D::polyList(bones, 3, index, 1);
    EXPECT_TRUE(takeRecordedCalls().empty());
}

TEST_F(Mini3DDraw, TheFlipStartsAFreshFrame)
{
    bindCapturing(1);
    // Static because the callback is a lambda without captures; set to zero separately, as a
    // static keeps its value if the test is repeated in one process.
    static int flips;
    flips = 0;
    CMini3D::toggleCallback = [] { flips++; };
    CMini3D::stats[0] = 5;
    CMini3D::stats[4] = 7;
    // Moves the 2D depth off 3.0, so the check after the flip can tell that it was put back.
    CMini3D::getNext2DZ();
    // The frame numbers run on across tests, so they are compared with their values before the
    // flip.
    const u32 frame = gFrameNumber, textureFrame = gTextureFrame;
    CMini3D::toggle();
    // Removed before the checks, so the second flip below and later tests do not call it.
    CMini3D::toggleCallback = nullptr;
    EXPECT_EQ(1, flips);
    EXPECT_EQ(Calls{"toggle()"}, takeRecordedCalls());
    EXPECT_EQ(frame + 1, gFrameNumber);
    EXPECT_EQ(textureFrame + 1, gTextureFrame);
    for (u32 s : CMini3D::stats)
        EXPECT_EQ(0u, s);
    EXPECT_EQ(3.0f, CMini3D::z2d);
    // Without API mode the flip says so and still counts the frame.
    APImode = 0;
    EXPECT_EQ("CMini3D::toggle - Trying to use software renderer to toggle\n",
              captureReport([] { CMini3D::toggle(); }));
    EXPECT_EQ(frame + 2, gFrameNumber);
    EXPECT_TRUE(takeRecordedCalls().empty());
}

// The vertex count is checked first: eleven vertices are refused as too many, three as having no
// renderer. Screen-space vertices end the same way.
TEST_F(Mini3DDraw, ListsWithoutABackEndHaveNoSoftwareRasteriser)
{
    static const SVertex three[3] = {};
    static const SVertex eleven[11] = {};
    static const SD3DTLVertex screen[3] = {};
    static const u16 index[3] = {0, 1, 2};
    EXPECT_EXIT(CMini3D::polyList(three, 3, index, 1), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::polyList - No software rendering available");
    EXPECT_EXIT(CMini3D::polyList(eleven, 11, index, 1), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::polyList - Too many verticies : 11");
    EXPECT_EXIT(CMini3D::polyList(screen, 3, index, 1), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::polyList - No software rendering available");
}

TEST_F(Mini3DDraw, ScreenListsFollowThe2DScaleOnACopy)
{
    bindCapturing(1);
    // Neither const nor static, so scaling done in place would show in v itself.
    SD3DTLVertex v[3] = {{10, 20, 1, 1, 0, 0, 0, 0}, {30, 40, 1, 1, 0, 0, 0, 0}, {50, 60, 1, 1, 0, 0, 0, 0}};
    static const u16 index[3] = {0, 1, 2};
    CMini3D::polyList(v, 3, index, 1);
    CMini3D::scale2D = 2.0f;
    CMini3D::polyList(v, 3, index, 1);
    ASSERT_EQ(2u, gScreenLists.size());
    EXPECT_EQ(30.0f, gScreenLists[0][1].x);
    // At scale 2 the x of 30 reaches the back end as 60 and the y of 60 as 120, while the caller's
    // vertex still holds 30.
    EXPECT_EQ(60.0f, gScreenLists[1][1].x);
    EXPECT_EQ(120.0f, gScreenLists[1][2].y);
    EXPECT_EQ(30.0f, v[1].x);
}

// The colour travels in the vertices, and the constant colour is white only around the draw.
TEST_F(Mini3DDraw, ALineIsDrawnInTheConstantColourOverWhite)
{
    bindCapturing(1);
    CMini3D::setARGB(0xFF336699u);
    takeRecordedCalls();
    CMini3D::line(CVector(1, 2, 3), CVector(4, 5, 6));
    const Calls calls = takeRecordedCalls();
    ASSERT_EQ(1u, gLineLists.size());
    ASSERT_EQ(2u, gLineLists[0].size());
    EXPECT_EQ(0xFF336699u, gLineLists[0][0].color);
    EXPECT_EQ(6.0f, gLineLists[0][1].z);
    EXPECT_EQ(0.5f, gLineLists[0][1].v);
    const auto line = std::find(calls.begin(), calls.end(), "lineListD3DL(2)");
    // Must hold before the neighbours of this call are looked at: white is set directly before the
    // draw and the caller's colour directly after it.
    ASSERT_NE(calls.end(), line);
    EXPECT_EQ("setConstantColor(1,1,1,1)", *(line - 1));
    EXPECT_EQ("setConstantColor(1,0.2,0.4,0.6)", *(line + 1));
    EXPECT_EQ("disableTextureStage(0)", calls[0]);
    EXPECT_EQ(0xFF336699u, CMini3D::constantColorARGB);
}

// With the lineListD3DL entry null, lineList transforms and clips each segment itself and sends it
// through lineListD3DTL.
TEST_F(Mini3DDraw, LinesWithoutAListSlotAreClippedAndSentInScreenSpace)
{
    static SAPIDLLEntries noLineList = capturingEntries();
    noLineList.lineListD3DL = nullptr;
    bindRecordingEntries(noLineList, 1);
    CMini3D::setNearFarClippingPlane(1.0f, 100.0f);
    // With zoom 1 and an identity view, a point is visible up to x = z, and the window's centre is
    // at 320, 240.
    CMini3D::setZoomValues(1.0f, 1.0f);
    CMini3D::setViewOrientation(kMatrixIdentity);
    CMini3D::newMatrixFlag = 0;
    takeRecordedCalls();
    const SD3DLVertex strip[4] = {
        {0, 0, 5, 0, 0xFF0000FF, 0, 0, 0},
        {20, 0, 5, 0, 0xFF00FF00, 0, 1, 0},   // far right: cut at x = z
        {40, 0, 5, 0, 0xFFFF0000, 0, 0, 0},   // wholly right: not drawn
        {0, 2.5f, 5, 0, 0xFFFFFFFF, 0, 0, 1},
    };
    CMini3D::lineList(strip, 4, true);
    // The four points make three segments. The middle one has both ends right of x = z and is
    // dropped, which leaves two.
    ASSERT_EQ(2u, gScreenLists.size());
    const std::vector<SD3DTLVertex>& a = gScreenLists[0];
    EXPECT_FLOAT_EQ(320.0f, a[0].x);
    EXPECT_FLOAT_EQ(639.0f, a[1].x);   // at the window's edge, held inside it
    // The reciprocal of the depth, 1 / 5.
    EXPECT_FLOAT_EQ(0.2f, a[0].rhw);
    EXPECT_EQ(0xFF0000FFu, a[0].color);
    // The cut end keeps the colour of the vertex that was cut off; it is not blended, though the
    // cut is a quarter of the way along.
    EXPECT_EQ(0xFF00FF00u, a[1].color);
    const std::vector<SD3DTLVertex>& b = gScreenLists[1];
    EXPECT_FLOAT_EQ(639.0f, b[0].x);
    EXPECT_FLOAT_EQ(320.0f, b[1].x);
    // 240 - 240 * 2.5 / 5: y points up in the world and down on the screen.
    EXPECT_FLOAT_EQ(120.0f, b[1].y);
    // Each segment goes out as a list of two vertices with the strip argument 0, as the dropped
    // segment breaks the strip.
    EXPECT_EQ((Calls{"lineListD3DTL(2,709,0)", "lineListD3DTL(2,709,0)"}), takeRecordedCalls());
}

}   // namespace
