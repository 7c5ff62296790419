// HUD polygons: their corners, alignment and rotation, and what they hand
// the back end.
#include "render/resources/chudpoly.h"

#include <math.h>

#include <string>
#include <vector>

#include "mini3d_fixture.h"

namespace {

// One inner list per back-end draw, each a copy of the vertices, so a test can read them after
// draw has returned. It is global because the capturing entries are plain function pointers and
// can carry no state.
std::vector<std::vector<SD3DTLVertex>> gDrawn;

// Starts from the recording entries and replaces the two drawing calls with versions that also
// keep the vertices. The table is a static local, so it is built once and outlives every test that
// binds it.
const SAPIDLLEntries& polyCapturingEntries()
{
    static SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        // The vertex description is ignored and the data read as SD3DTLVertex, so these entries
        // suit only tests that draw in that layout.
        c.quadList = [](const CVertexDesc*, const void* v, int n, int) -> int {
            recordCall("quadList(" + std::to_string(n) + ")");
            gDrawn.emplace_back((const SD3DTLVertex*)v, (const SD3DTLVertex*)v + n);
            return 1;
        };
        // Here n counts vertices; the index list is not kept.
        c.polyListD3DTL = [](const void* v, int n, const u16*, int, int) -> int {
            recordCall("polyListD3DTL(" + std::to_string(n) + ")");
            gDrawn.emplace_back((const SD3DTLVertex*)v, (const SD3DTLVertex*)v + n);
            return 1;
        };
        return c;
    }();
    return e;
}

// Matches by prefix because a recorded call carries its arguments, as in "quadList(4)".
bool contains(const Calls& calls, const std::string& prefix)
{
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

class HUDPoly : public Mini3DRecorded {
protected:
    // The capturing entries are bound after the base set-up so that they are the ones in force.
    // The recorded calls are dropped last, which also removes those made by the set-up itself.
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        bindRecordingEntries(polyCapturingEntries(), 1);
        CMini3D::setWindow(0, 0, 640, 480);
        gDrawn.clear();
        takeRecordedCalls();
    }
};

TEST_F(HUDPoly, CornersFollowTheAlignment)
{
    // Alignment 1 puts the near edge on the anchor, 2 the far edge and 3 the middle. With x 100
    // and width 40, left is 100, 60 or 80; with y 50 and height 20, top is 50, 30 or 40.
    struct SCase {
        int alignX, alignY;
        float left, top;
    } cases[] = { { 1, 1, 100, 50 }, { 2, 1, 60, 50 }, { 3, 3, 80, 40 }, { 1, 2, 100, 30 } };
    for (const SCase& c : cases) {
        CHUDPoly p;
        p.x = 100;
        p.y = 50;
        p.width = 40;
        p.height = 20;
        p.alignX = c.alignX;
        p.alignY = c.alignY;
        p.u1 = 0.5f;
        // Corner 0 is the top left and corner 2 the one diagonally opposite.
        const SD3DTLVertex* v = p.generateVertexList();
        EXPECT_EQ(v[0].x, c.left);
        EXPECT_EQ(v[0].y, c.top);
        EXPECT_EQ(v[2].x, c.left + 40);
        EXPECT_EQ(v[2].y, c.top + 20);
        EXPECT_EQ(v[1].u, 0.5f);
        EXPECT_EQ(v[3].v, 1.0f);
        EXPECT_EQ(v[0].rhw, 1.0f);
    }
}

TEST_F(HUDPoly, TurnsAboutItsCentreOrItsAnchor)
{
    CHUDPoly p;
    p.x = 100;
    p.y = 100;
    p.width = 40;
    p.height = 20;
    p.rotation = (float)M_PI / 2;
    const SD3DTLVertex* v = p.generateVertexList();
    // About the centre (120, 110): the top-left corner (100, 100) goes to (130, 90).
    EXPECT_NEAR(v[0].x, 130.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 90.0f, 1e-4f);
    // The turn is now about (x, y). A quarter turn takes an offset (dx, dy) to (-dy, dx), so the
    // top-left corner's (-20, -10) becomes (10, -20) and lands on (110, 80).
    p.rotateAboutCentre = false;
    p.alignX = p.alignY = 3;   // the anchor is then the centre
    v = p.generateVertexList();
    EXPECT_NEAR(v[0].x, 110.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 80.0f, 1e-4f);
    p.alignX = p.alignY = 1;   // now the anchor is the top-left corner
    v = p.generateVertexList();
    EXPECT_NEAR(v[2].x, 80.0f, 1e-4f) << "the far corner (140, 120) turns about (100, 100)";
    EXPECT_NEAR(v[2].y, 140.0f, 1e-4f);
}

TEST_F(HUDPoly, DrawsOnlyWhatCanBeSeen)
{
    // With corners set, the four corner colours decide visibility in place of colour. Selects and
    // drawn are separate because blend mode 5 chooses a texture yet reaches neither captured
    // drawing call.
    struct SCase {
        float x, width;
        u32 colour;
        bool corners;
        u32 corner[4];
        int blend;
        const char* what;
        bool selects, drawn;
    } cases[] = {
        { 100, 0, 0xFFFFFFFF, false, {}, 1, "no width", false, false },
        { -200, 100, 0xFFFFFFFF, false, {}, 1, "left of the window", false, false },
        { -50, 100, 0xFFFFFFFF, false, {}, 1, "over the window's edge", true, true },
        { 100, 50, 0x00FFFFFF, false, {}, 1, "transparent", false, false },
        { 100, 50, 0x00FFFFFF, true, { 0, 0, 0xFF000000, 0 }, 1, "one opaque corner", true, true },
        { 100, 50, 0xFFFFFFFF, true, { 0, 0, 0, 0 }, 1, "four transparent corners", false, false },
        { 100, 50, 0xFFFFFFFF, false, {}, 0, "opaque", true, true },
        { 100, 50, 0xFFFFFFFF, false, {}, 5, "blend mode 5", true, false },
    };
    for (const SCase& c : cases) {
        CHUDPoly p;
        p.x = c.x;
        p.y = 100;
        p.width = c.width;
        p.height = 30;
        p.colour = c.colour;
        p.cornerColours = c.corners;
        for (int k = 0; k < 4; k++)
            p.corner[k] = c.corner[k];
        // Not 0, so that finding mtb at 0 afterwards shows that draw did not leave this polygon's
        // mode behind.
        p.multiTextureBlend = 2;
        gDrawn.clear();
        takeRecordedCalls();
        p.draw((EPolyBlend)c.blend, 3);
        const Calls calls = takeRecordedCalls();
        EXPECT_EQ(!gDrawn.empty(), c.drawn) << c.what;
        if (c.drawn) {
            ASSERT_EQ(gDrawn[0].size(), 4u) << c.what;
            // The polygon over the edge still starts at -50, not at the window's 0.
            EXPECT_EQ(gDrawn[0][0].x, c.x) << c.what << ": drawn whole";
        }
        EXPECT_EQ(contains(calls, "selectTexture") || contains(calls, "setTextureClamp"), c.selects)
            << c.what << ": a texture is chosen only for what may show";
        EXPECT_EQ(CMini3D::mtb, 0) << c.what << ": the multi-texture blend is put back";
        EXPECT_EQ(CMini3D::blendFlag, 0) << c.what;
    }
}

// The statement runs in a child process, so the fatal exit does not end the test program. Only
// alignX is out of range here.
TEST(HUDPolyDeathTest, AnAlignmentOutsideOneToThreeIsFatal)
{
    CHUDPoly p;
    p.width = p.height = 10;
    p.alignX = 4;
    EXPECT_DEATH(p.generateVertexList(), "Invalid alignment in your CHUDPoly");
}

} // namespace
