// The renderer drawing through the GX back end into the software rasteriser:
// start-up, whole scenes kept as golden pictures, and the software path's
// screen mapping checked against the pixels drawn.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "core/math/dirmat.h"
#include "core/text/woxstring.h"
#include "mini3d_fixture.h"
#include "platform/gx/wiirend.h"
#include "render/resources/apidll.h"
#include "support/backend_support.h"
#include "support/golden_support.h"

namespace {

// Draws through the bound GX entries and checks pixels. The back end starts once for the whole
// suite, while the renderer's state and the table are set up again before each test, so no test
// sees a window, light or instance left by the one before.
class Mini3DRender : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }

    void SetUp() override
    {
        // The reset unbinds the table, so it has to come before setAcceleration, which binds it
        // again and sends the start states.
        resetMini3D();
        resetBackendScene();
        DynamicString error;
        // The assertion sits in a lambda, so a failure leaves the lambda and not SetUp; the two
        // checks of the reported text still run and show how far the start got.
        std::string out = captureReport([&] { ASSERT_EQ(1, CMini3D::setAcceleration(error)); });
        EXPECT_NE(std::string::npos, out.find("Initializing 3D API...\n"));
        EXPECT_NE(std::string::npos, out.find("Initialized 3D API OK\n"));
        enableVSync = 0;
    }

    void TearDown() override
    {
        // This setting outlives the test, so the value changed in SetUp is put back here.
        enableVSync = 1;
        // 0 stands for no texture, as in the tests that never call selectChecker. The handle is
        // cleared after the free so that it cannot be freed twice.
        if (texture) {
            APIDLLfreeTexture(texture);
            texture = 0;
        }
        resetMini3D();
    }

    // A 32 x 32 checker of two colours, 8 texels a square, in the console's
    // tiled 32-bit layout ("GC 32-bit"); the texture cache's part (allocate,
    // upload, select) is done through the table directly.
    void selectChecker(u32 light, u32 dark)
    {
        // Plain rows of four bytes a texel, the form the encoder takes as its source.
        std::vector<u8> rgba(32 * 32 * 4);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // The parity of the square's column and row picks the colour: texel (8, 0) gives 1
                // + 0 and is dark, texel (8, 8) gives 1 + 1 and is light again.
                const u32 c = ((x / 8 + y / 8) & 1) ? dark : light;
                u8* p = &rgba[(y * 32 + x) * 4];
                p[0] = (u8)(c >> 16);
                p[1] = (u8)(c >> 8);
                p[2] = (u8)c;
                p[3] = 255;
            }
        // The tiled texels are held by the fixture rather than by this function, so the pointer
        // given to the upload stays valid until the test ends.
        texels.assign(gxTexLevelSize(GX_TF_RGBA8, 32, 32), 0);
        gxEncodeTexture(texels.data(), GX_TF_RGBA8, 32, 32, rgba.data(), nullptr);
        const SAPITextureFormat format = {17, 32, 32, 0, 0, 0, 0};
        texture = pAPIDLLallocateTexture(&format, 0);
        // TearDown takes any handle other than 0 for a texture to free, so a start value of 0 and
        // a valid handle must stay distinct.
        ASSERT_GT(texture, 0);
        const SAPITexture t = {format, texels.data(), nullptr, nullptr};
        pAPIDLLuploadTexture(texture, &t);
        pAPIDLLselectTexture(texture, 0);
    }

    // Closes the scene, flips and compares the picture now on display. The flip has to come before
    // the read, because the picture is taken from the display and not from the buffer being drawn.
    static void flipAndExpectGolden(const char* name)
    {
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "mini3d_");
    }

    int texture = 0;
    std::vector<u8> texels;
};

// ---- Geometry built for the scenes ----------------------------------------------------------------

// A box of half-size h with face normals and texture coordinates 0..1 per face.
struct SBox {
    // Four vertices for each of six faces: a corner is shared by three faces but needs a different
    // normal and texture coordinate in each, so it is stored three times. The 36 indices are two
    // triangles a face.
    SVertex v[24];
    u16 index[36];
};

// Builds each corner on a cube of half-size 1 as normal plus or minus the two axes, then scales it
// by h. Face 0, corner 0 is (1, 0, 0) - (0, 0, 1) - (0, 1, 0) = (1, -1, -1); with h = (1, 1.5, 1)
// it becomes (1, -1.5, -1) with texture coordinates (0, 1). The normals need no scaling, since the
// faces stay square to the axes. On all six faces the first axis crossed with the second points
// against the normal, so the winding is the same seen from outside; a new or reordered axis pair
// must keep that or culling will treat its face differently.
SBox makeBox(const CVector& h)
{
    // Each face: its normal, then two axes spanning it.
    const CVector faces[6][3] = {
        {CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, 1, 0)},  {CVector(-1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0)},
        {CVector(0, 1, 0), CVector(1, 0, 0), CVector(0, 0, 1)},  {CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, -1)},
        {CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, 1, 0)}, {CVector(0, 0, -1), CVector(1, 0, 0), CVector(0, 1, 0)},
    };
    // The corners go round the square, which lets corners 0, 1, 2 and 0, 2, 3 form its two
    // triangles.
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    SBox box;
    for (int f = 0; f < 6; f++) {
        const CVector& n = faces[f][0];
        for (int k = 0; k < 4; k++) {
            const CVector p = n + faces[f][1] * corner[k][0] + faces[f][2] * corner[k][1];
            box.v[f * 4 + k] = SVertex{p.x * h.x, p.y * h.y, p.z * h.z, n.x, n.y, n.z, (corner[k][0] + 1) * 0.5f,
                                       (1 - corner[k][1]) * 0.5f};
        }
        // Indices count from the box's first vertex: face 2 starts at 8 and gives the triangles 8,
        // 9, 10 and 8, 10, 11.
        const u16 b = (u16)(f * 4);
        const u16 tris[6] = {b, (u16)(b + 1), (u16)(b + 2), b, (u16)(b + 2), (u16)(b + 3)};
        memcpy(&box.index[f * 6], tris, sizeof(tris));
    }
    return box;
}

// The box is centred on the current instance's origin, so callers place and turn it with
// CMini3D::instance before the call. The last argument counts triangles, not indices.
void drawBox(const CVector& h)
{
    const SBox box = makeBox(h);
    CMini3D::polyList(box.v, 24, box.index, 12);
}

// A square reaching size to each side of the origin at height y, wound like the top face of a box.
// Texture coordinates run from 0 to size / 2 over 2 * size units, so one repeat covers 4 units and
// one checker square covers 1 unit, whatever the size.
void drawGround(float size, float y)
{
    const SVertex v[4] = {
        {-size, y, -size, 0, 1, 0, 0, 0},
        {size, y, -size, 0, 1, 0, size / 2, 0},
        {size, y, size, 0, 1, 0, size / 2, size / 2},
        {-size, y, size, 0, 1, 0, 0, size / 2},
    };
    static const u16 index[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(v, 4, index, 2);
}

// The position is the centre of the box, and the heading is its turn about the vertical axis in
// radians.
struct SPlacedBox {
    CVector position;
    float heading;
    CVector halfSize;
    u32 colour;
};

// Each height equals the box's half height, so the boxes stand on the ground at y = 0. The
// split-screen test has an array and two loops for exactly five boxes; a change of the count here
// must be made there too.
const SPlacedBox kBoxes[] = {
    {CVector(-3, 1, 4), 0.4f, CVector(1, 1, 1), 0xFFFFFFFF},
    {CVector(2.5f, 1.5f, 9), -0.3f, CVector(1, 1.5f, 1), 0xFFFFC080},
    {CVector(-1.5f, 2, 17), 0.9f, CVector(2, 2, 2), 0xFF80C0FF},
    {CVector(5, 1, 26), 0.2f, CVector(1, 1, 3), 0xFFC0FF80},
    {CVector(-7, 3, 38), -0.6f, CVector(3, 3, 3), 0xFFFFFFFF},
};

// The lit, fogged, textured world of the scenes: ground and boxes.
void drawWorld()
{
    CMini3D::setCullMode(2);
    CMini3D::fogFlag = 1;
    // Puts the ground in world coordinates under the view set just before, which differs between
    // the two halves of the split screen.
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setARGB(0xFFFFFFFFu);
    drawGround(60, 0);
    for (const SPlacedBox& b : kBoxes) {
        CMini3D::setARGB(b.colour);
        CMini3D::instance(CEulerAngles(0, b.heading, 0), b.position);
        drawBox(b.halfSize);
        // Back to the world before the next box; otherwise its turn and position would be added to
        // those of the box before.
        CMini3D::instanceRestore();
    }
    // Fog and culling are switched off again so that what the caller draws next, such as the 2D
    // panels, is affected by neither. A caller that wants fog on its own shapes has to switch it
    // on once more.
    CMini3D::fogFlag = 0;
    CMini3D::setCullMode(0);
}

// A dim ambient, a warm strong light in slot 0 and a weaker bluish one in slot 1, so that
// differently turned faces of a box get different shades.
void setLights()
{
    CMini3D::setAmbientLight(0.3f, 0.3f, 0.35f);
    CMini3D::setLightVector(CVector(-1, -2, 1), 0);
    CMini3D::setLightColor(1.0f, 0.95f, 0.8f, 0);
    CMini3D::setLightVector(CVector(1, -0.2f, 0), 1);
    CMini3D::setLightColor(0.35f, 0.3f, 0.6f, 1);
}

// Two views share one frame and one depth clear, each confined to its window. The second must set
// anew whatever differs from the first: projection mode, zoom, fog and eye.
TEST_F(Mini3DRender, SplitScreenPerspectiveAndMapWith2DOver3D)
{
    selectChecker(0xF0E8D0, 0x987860);
    setLights();
    CMini3D::beginScene();
    CMini3D::setFog(150, 170, 200, 8.0f, 45.0f, 1.0f);
    CMini3D::clear(1 | 2 | 32);

    // Left half: the view of a walker, in perspective.
    CMini3D::setWindow(0, 0, 320, 480);
    // The zoom is set before the orientation because the projection goes to the back end with
    // setViewOrientation; a zoom set after it would miss this view.
    CMini3D::setZoom(1.6f, eZoomKeep4x3);
    CMini3D::setViewPosition(CVector(0, 3, -5));
    CMini3D::setViewOrientation(CEulerAngles(0.15f, 0.05f, 0));
    drawWorld();

    // Right half: a map seen from above, orthographic, 28 units across.
    CMini3D::setWindow(320, 0, 640, 480);
    CMini3D::setProjectionMode(1);
    // In orthographic mode the window spans 2 / zoom units: 28 across and 42 down. Over 320 x 480
    // pixels that is about 11.4 pixels a unit both ways, so shapes keep their proportions.
    CMini3D::setZoomValues(1.0f / 14.0f, 1.0f / 21.0f);
    // From 30 units up the ground lies a quarter of the way into the range from 20 to 60, so the
    // whole map carries a light, even fog.
    CMini3D::setFog(150, 170, 200, 20.0f, 60.0f, 0.8f);
    CMini3D::setViewPosition(CVector(0, 30, 18));
    CMini3D::setViewOrientation(CEulerAngles(kPiOver2, 0, 0));
    drawWorld();
    // Labels beside each box on the map, placed by the software transform.
    CMini3D::setOrigin(CVector(0, 0, 0));
    // The marks must be taken while the map's window, zoom and view are still set, because
    // rotatePoint works with the current ones. It gives positions on the whole screen: the first
    // box, at x -3 and z 4, lands near 480 - 3 / 14 * 160 = 445.7 across and 240 + 14 / 21 * 240 =
    // 400 down.
    STVertex marks[5];
    for (int i = 0; i < 5; i++)
        CMini3D::rotatePoint(&kBoxes[i].position.x, &marks[i]);
    CMini3D::setProjectionMode(0);

    // 2D over both: a divider, a translucent title panel with a frame, and
    // the labels.
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setARGB(0xFF202028u);
    // Both ends are included, so 318 to 321 is four pixels, two on either side of the seam at 320.
    CMini3D::boxFill(318, 0, 321, 479);
    // Blending is on for the panel alone, whose alpha of 0x90 lets a little under half of the
    // views through. The frame and labels that follow are opaque.
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(0x90000000u);
    CMini3D::boxFill(12, 12, 180, 44);
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFFFFD040u);
    CMini3D::boxOutline(12, 12, 180, 44);
    for (int i = 0; i < 5; i++) {
        // Cut to whole pixels, so the leader line starts on the pixel that holds the box's
        // projected centre and meets the left edge of its label 8 pixels further on.
        const int x = (int)marks[i].sx, y = (int)marks[i].sy;
        CMini3D::setARGB(0xFFE04040u);
        CMini3D::boxOutline(x + 8, y - 6, x + 40, y + 6);
        CMini3D::hLine(x, y, x + 8);
    }
    flipAndExpectGolden("mini3d_split_views");
}

// Checks that transforms pile up in order: a joint's place depends on the turns and moves of all
// joints below it, so an error in one step shows in the rest of the arm.
TEST_F(Mini3DRender, NestedInstancesUnderFogInOneView)
{
    selectChecker(0xFFFFFF, 0x606060);
    setLights();
    CMini3D::beginScene();
    CMini3D::setFog(40, 30, 60, 6.0f, 40.0f, 1.0f);
    CMini3D::clear(1 | 2 | 32);
    CMini3D::setZoom(1.2f, eZoomKeep4x3);
    CMini3D::setViewPosition(CVector(-4, 6, -8));
    CMini3D::setViewOrientation(CEulerAngles(0.35f, 0.3f, -0.05f));
    drawWorld();
    // An arm of four joints, each turned and moved from the last: the whole
    // stack of instances.
    CMini3D::setOrigin(CVector(0, 0, 0));
    // drawWorld leaves the fog off, so it is switched on again for the arm.
    CMini3D::fogFlag = 1;
    CMini3D::instance(CEulerAngles(0, -0.5f, 0), CVector(1, 0.5f, 6));
    const u32 colours[4] = {0xFFFF8080, 0xFF80FF80, 0xFF8080FF, 0xFFFFFF80};
    for (int joint = 0; joint < 4; joint++) {
        CMini3D::setARGB(colours[joint]);
        drawBox(CVector(0.5f, 0.5f, 0.5f));
        // The next joint is pushed after the current one is drawn and without restoring, so it is
        // relative to it. The step of 1.1 is a little more than the box's height of 1. The last
        // joint pushes nothing, which leaves four instances for four boxes.
        if (joint < 3)
            CMini3D::instance(CEulerAngles(-0.35f, 0.2f, 0.3f), CVector(0, 1.1f, 0.3f));
    }
    // Pops until the stack reports empty, so the loop needs no count of the joints.
    while (CMini3D::instanceRestore())
        ;
    CMini3D::fogFlag = 0;
    flipAndExpectGolden("mini3d_nested_instances");
}

// A clear inside a window that does not start at the screen's corner clears
// that window and nothing else.
TEST_F(Mini3DRender, AClearInsideAWindowClearsThatWindowOnly)
{
    CMini3D::beginScene();
    CMini3D::setARGB(0xFF203060u);
    // With these flags the clear uses the colour set just before. The window is still the whole
    // screen here, which gives the background the later clears must leave alone.
    CMini3D::clear(1 | 2 | 16);
    CMini3D::setWindow(320, 0, 640, 480);
    CMini3D::setARGB(0xFFC04030u);
    CMini3D::clear(1 | 2 | 16);
    CMini3D::setWindow(0, 240, 320, 480);
    CMini3D::setARGB(0xFF40A060u);
    CMini3D::clear(1 | 2 | 16);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::endScene();
    CMini3D::toggle();
    const SGXPicture picture = gxDisplayPicture(nullptr);
    struct SProbe {
        int x, y;
        u32 rgb;
    };
    // The probes sit in all four quarters and 10 pixels to either side of the seams at x = 320 and
    // y = 240, so a clear that is shifted or too large changes at least one of them.
    const SProbe probes[] = {{100, 100, 0x203060}, {500, 100, 0xC04030}, {500, 400, 0xC04030}, {100, 400, 0x40A060},
                             {330, 250, 0xC04030}, {310, 250, 0x40A060}, {310, 230, 0x203060}};
    for (const SProbe& p : probes) {
        // Rows follow each other at four bytes a pixel. The alpha byte is left out of the
        // comparison.
        const u8* c = picture.rgba + ((size_t)p.y * picture.width + p.x) * 4;
        EXPECT_EQ(p.rgb, (u32)c[0] << 16 | (u32)c[1] << 8 | c[2]) << p.x << "," << p.y;
    }
    expectGoldenImage(goldenPath(__FILE__, "mini3d_split_clear"), "mini3d_split_clear", picture.rgba, picture.width,
                      picture.height, "mini3d_");
}

// ---- The software mapping and the rasteriser agree ----------------------------------------------------

struct SLandingCase {
    const char* what;
    int projectionMode;
    float window[4];
    float zoomX, zoomY;   // 0: setZoom(1) for the window
    CVector eye;
    CEulerAngles view;
    CVector position;
    CEulerAngles turn;
    CVector halfSize;
};

// The pixels inside the window that are not the clear colour: their
// bounding rectangle, inclusive.
bool drawnBounds(const float* window, int* bounds)
{
    // The limits start the wrong way round so that the first pixel found sets all four. If none is
    // found the right limit stays -1 and the result is false.
    bounds[0] = bounds[1] = 100000;
    bounds[2] = bounds[3] = -1;
    for (int y = (int)window[1]; y < (int)window[3]; y++)
        for (int x = (int)window[0]; x < (int)window[2]; x++) {
            // The box is white on black, so half of red's range separates the two.
            if (gxEfbColor(x, y).r < 128)
                continue;
            bounds[0] = x < bounds[0] ? x : bounds[0];
            bounds[1] = y < bounds[1] ? y : bounds[1];
            bounds[2] = x > bounds[2] ? x : bounds[2];
            bounds[3] = y > bounds[3] ? y : bounds[3];
        }
    return bounds[2] >= 0;
}

// Draws a box through the back end, sends its eight corners through rotatePoint, and compares the
// two bounding rectangles. A box is convex, so its corners alone give the extremes of its
// projection.
TEST_F(Mini3DRender, ProjectedCornersBoundTheDrawnPixels)
{
    const SLandingCase cases[] = {
        {"perspective", 0, {0, 0, 640, 480}, 0, 0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(1, 0.5f, 8),
         CEulerAngles(0.3f, 0.5f, 0.1f), CVector(1, 1.5f, 0.8f)},
        {"perspective, turned camera", 0, {0, 0, 640, 480}, 0, 0, CVector(3, 2, -4), CEulerAngles(0.2f, -0.4f, 0.1f),
         CVector(0, 0, 6), CEulerAngles(0, 0.7f, 0), CVector(1.5f, 1, 1)},
        {"perspective, right half", 0, {320, 0, 640, 480}, 0, 0, CVector(0, 0, 0), CEulerAngles(0, 0, 0),
         CVector(-1, 1, 9), CEulerAngles(0.5f, 0.2f, 0), CVector(1, 1, 1)},
        {"perspective, lower left quarter, zoomed", 0, {0, 240, 320, 480}, 2.0f, 2.5f, CVector(0, 0, 0),
         CEulerAngles(0, 0, 0), CVector(0.5f, -0.5f, 12), CEulerAngles(0.1f, 0.9f, 0.4f), CVector(1, 1, 1)},
        {"orthographic", 1, {0, 0, 640, 480}, 0.1f, 0.1333333f, CVector(0, 0, -20), CEulerAngles(0, 0, 0),
         CVector(2, -1, 0), CEulerAngles(0.6f, 0.3f, 0.2f), CVector(2, 1, 1)},
        {"orthographic, top right quarter", 1, {320, 0, 640, 240}, 0.2f, 0.2f, CVector(0, 10, 0),
         CEulerAngles(kPiOver2, 0, 0), CVector(1, 0, 1), CEulerAngles(0, 0.4f, 0), CVector(1.5f, 0.5f, 1)},
    };
    static const u32 white = 0xFFFFFFFF;
    for (const SLandingCase& c : cases) {
        // The whole screen is cleared, not just the case's window, because a clear stops at the
        // window and the next case may look at pixels drawn by this one.
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::clear(1 | 2 | 16);
        CMini3D::setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        CMini3D::setProjectionMode(c.projectionMode);
        // Mode, planes and zoom come before the orientation, which sends the projection the
        // rasteriser uses.
        CMini3D::setNearFarClippingPlane(1.0f, 100.0f);
        if (c.zoomX)
            CMini3D::setZoomValues(c.zoomX, c.zoomY);
        else
            CMini3D::setZoom(1.0f, eZoomKeep4x3);
        CMini3D::setViewPosition(c.eye);
        CMini3D::setViewOrientation(c.view);
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::instance(c.turn, c.position);

        // The box flat white, unlit and untextured.
        CMini3D::setLightEnable(0);
        CMini3D::disableTextureStage(0);
        CMini3D::setARGB(white);
        drawBox(c.halfSize);
        CMini3D::setLightEnable(1);

        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (int k = 0; k < 8; k++) {
            // The three bits of k choose the sign on each axis: k = 5 gives +x, -y, +z.
            const CVector corner((k & 1) ? c.halfSize.x : -c.halfSize.x, (k & 2) ? c.halfSize.y : -c.halfSize.y,
                                 (k & 4) ? c.halfSize.z : -c.halfSize.z);
            STVertex v;
            CMini3D::rotatePoint(&corner.x, &v);
            // A clipped corner may have no screen position, and the part cut off would not be
            // drawn, so the comparison would mean nothing.
            ASSERT_EQ(0u, v.clipCode) << c.what << " corner " << k;
            lo[0] = v.sx < lo[0] ? v.sx : lo[0];
            lo[1] = v.sy < lo[1] ? v.sy : lo[1];
            hi[0] = v.sx > hi[0] ? v.sx : hi[0];
            hi[1] = v.sy > hi[1] ? v.sy : hi[1];
        }
        // Popped after the corners are projected, since they need the same instance as the drawn
        // box.
        CMini3D::instanceRestore();

        int drawn[4];
        ASSERT_TRUE(drawnBounds(c.window, drawn)) << c.what;
        // A pixel is drawn when its area reaches into the projected shape:
        // the first and last pixel lie within one of the projected extremes.
        EXPECT_NEAR(lo[0], drawn[0], 1.0f) << c.what;
        EXPECT_NEAR(lo[1], drawn[1], 1.0f) << c.what;
        // The last drawn pixel is inclusive, so its far edge is one further. A shape from 300.2 to
        // 339.6 covers pixels 300 to 339 and is compared as 300 with 300.2 and 340 with 339.6.
        EXPECT_NEAR(hi[0], drawn[2] + 1, 1.0f) << c.what;
        EXPECT_NEAR(hi[1], drawn[3] + 1, 1.0f) << c.what;
    }
}

// Pins the 2D shapes to the pixel. A fill whose two corners coincide is one pixel, which shows
// that both ends are included.
TEST_F(Mini3DRender, BoxesFillExactlyTheirPixels)
{
    CMini3D::setARGB(0xFF000000u);
    CMini3D::clear(1 | 2 | 16);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::boxFill(10, 20, 10, 20);
    CMini3D::boxOutline(100, 100, 109, 109);
    struct SCase {
        int x, y;
        bool lit;
    };
    // The outline from 100 to 109 is two pixels thick and grows inward: 100, 101, 108 and 109 are
    // lit along row 105, while 99, 102, 107 and 110 stay dark.
    const SCase cases[] = {
        {10, 20, true},   {9, 20, false},   {11, 20, false},  {10, 19, false},  {10, 21, false},
        {100, 100, true}, {109, 109, true}, {101, 105, true}, {102, 105, false}, {107, 105, false},
        {108, 105, true}, {105, 101, true}, {105, 102, false}, {105, 108, true}, {110, 105, false},
        {105, 99, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.lit, gxEfbColor(c.x, c.y).r > 128) << c.x << "," << c.y;
}

}   // namespace
