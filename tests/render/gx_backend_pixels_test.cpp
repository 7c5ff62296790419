// Pixels drawn through the back end by the GX stand-in's rasteriser.
#include <stdlib.h>
#include <string.h>

#include "console/gx_state.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "core/text/woxstring.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "support/backend_support.h"
#include "support/test_support.h"

namespace {

class GXBackendPixels : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
        // The renderer bound to the back end, as the game runs it.
        bindRendererTable();
    }

    static void TearDownTestSuite()
    {
        unloadDLL();
    }

    void SetUp() override
    {
        resetBackendScene();
        APIDLLenableCulling(2);
        APIDLLsetAmbientLightColor(0, 0, 0);
        CMini3D::useLighting = 1;
        APIDLLclear(3, 0xFF102030);
    }

    void TearDown() override
    {
        APIDLLenableCulling(0);
        APIDLLsetAmbientLightColor(0.5f, 0.5f, 0.5f);
    }

    static void expectColour(GXColor c, int r, int g, int b, int tolerance, const char* where)
    {
        EXPECT_LE(abs(c.r - r), tolerance) << where << " red " << (int)c.r;
        EXPECT_LE(abs(c.g - g), tolerance) << where << " green " << (int)c.g;
        EXPECT_LE(abs(c.b - b), tolerance) << where << " blue " << (int)c.b;
    }
};

TEST_F(GXBackendPixels, TexturedLitTriangle)
{
    // A uniform 8 x 8 intensity texture of 200 (I8: one byte a texel in any
    // tile order).
    SAPITextureFormat f = {56, 8, 8, 0, 0, 0, 0};
    const int slot = APIDLLallocateTexture(&f, 0);
    static u8 texels[64];
    memset(texels, 200, sizeof(texels));
    SAPITexture t = {f, texels, nullptr, nullptr};
    APIDLLuploadTexture(slot, &t);
    ASSERT_EQ(1, APIDLLselectTexture(slot, 0));

    // One light from behind the eye, coloured (1, 0.5, 0.25), on a face that
    // looks at the eye: full diffuse.
    APIDLLenableLighting(1);
    APIDLLsetLightColor(0, 1.0f, 0.5f, 0.25f);
    CMini3D::setLightVector(CVector(0, 0, 1), 0);

    static const SVertex v[3] = {
        {-2, -2, 5, 0, 0, -1, 0, 0},
        {2, -2, 5, 0, 0, -1, 1, 0},
        {0, 2, 5, 0, 0, -1, 0.5f, 1},
    };
    static const u16 idx[3] = {0, 1, 2};
    ASSERT_EQ(1, APIDLLpolyListV(v, 3, idx, 1, 0xC0));

    // Texture 200/255 times the light: (200, 100, 50); the clear colour outside.
    expectColour(gxEfbColor(320, 240), 200, 100, 50, 2, "centre");
    expectColour(gxEfbColor(10, 10), 0x10, 0x20, 0x30, 0, "corner");

    // Lighting off: the texture times the constant colour.
    APIDLLenableLighting(0);
    CMini3D::setARGB(1, 0.5f, 1, 1);
    ASSERT_EQ(1, APIDLLpolyListV(v, 3, idx, 1, 0xC0 & ~0x40));
    expectColour(gxEfbColor(320, 240), 100, 200, 200, 2, "unlit");

    // The frame flip copies the picture out for the display.
    enableVSync = 0;
    APIDLLtoggle();
    enableVSync = 1;
    SGXPicture picture = gxDisplayPicture(nullptr);
    ASSERT_NE(nullptr, picture.rgba);
    ASSERT_EQ(640, picture.width);
    const u8* centre = picture.rgba + (240 * picture.width + 320) * 4;
    const u8* corner = picture.rgba + (10 * picture.width + 10) * 4;
    expectColour(GXColor{centre[0], centre[1], centre[2], 255}, 100, 200, 200, 6, "copied centre");
    expectColour(GXColor{corner[0], corner[1], corner[2], 255}, 0x10, 0x20, 0x30, 6, "copied corner");
    APIDLLfreeTexture(slot);
}

TEST_F(GXBackendPixels, ClearFillsTheScreenAndSpritesDrawInScreenSpace)
{
    expectColour(gxEfbColor(0, 0), 0x10, 0x20, 0x30, 0, "top left");
    expectColour(gxEfbColor(639, 479), 0x10, 0x20, 0x30, 0, "bottom right");

    // A sprite over (100, 100)-(200, 150), no texture. Its vertices carry the
    // constant colour, and pre-lit vertex colour is multiplied by the material
    // (constant) colour: (1, 0.5, 0) squared.
    CMini3D::setARGB(0xFFFF8000);
    const int screen[4] = {100, 100, 100, 50};
    const int source[4] = {0, 0, 64, 64};
    APIDLLsetDestBlend(4);   // source over nothing: the colour itself
    APIDLLsetSrcBlend(1);
    APIDLLdrawSprite(screen, source, 0, 0);
    APIDLLsetDestBlend(0);
    APIDLLsetSrcBlend(0);
    expectColour(gxEfbColor(150, 125), 255, 64, 0, 1, "inside");
    expectColour(gxEfbColor(90, 125), 0x10, 0x20, 0x30, 0, "left of it");
    expectColour(gxEfbColor(150, 160), 0x10, 0x20, 0x30, 0, "below it");
    CMini3D::setARGB(0xFFFFFFFF);
}

TEST_F(GXBackendPixels, SpriteFlagsMirrorTheTexture)
{
    // 8 x 4 intensity texels (one I8 tile, row by row): left half black and
    // right half white; a second texture with the top half black.
    static u8 leftRight[32], topBottom[32];
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            leftRight[y * 8 + x] = x < 4 ? 0 : 255;
            topBottom[y * 8 + x] = y < 2 ? 0 : 255;
        }
    SAPITextureFormat f = {56, 8, 4, 0, 0, 0, 0};
    const int lr = APIDLLallocateTexture(&f, 0);
    const int tb = APIDLLallocateTexture(&f, 0);
    SAPITexture t1 = {f, leftRight, nullptr, nullptr};
    SAPITexture t2 = {f, topBottom, nullptr, nullptr};
    APIDLLuploadTexture(lr, &t1);
    APIDLLuploadTexture(tb, &t2);

    struct Case {
        int texture;
        int flags;
        int x1, y1, x2, y2;   // two pixels of the sprite (100, 100)-(300, 200)
        int v1, v2;           // their intensity
    };
    const Case cases[] = {
        {lr, 0, 140, 150, 260, 150, 0, 255},
        {lr, 1, 140, 150, 260, 150, 255, 0},
        {tb, 0, 200, 115, 200, 185, 0, 255},
        {tb, 2, 200, 115, 200, 185, 255, 0},
        {tb, 1, 200, 115, 200, 185, 0, 255},
    };
    APIDLLsetSrcBlend(1);
    APIDLLsetDestBlend(4);
    for (const Case& c : cases) {
        APIDLLclear(1, 0xFF808080);
        APIDLLselectTexture(c.texture, 0);
        const int screen[4] = {100, 100, 200, 100};
        const int source[4] = {0, 0, 8, 4};
        APIDLLdrawSprite(screen, source, 0, c.flags);
        EXPECT_NEAR(c.v1, gxEfbColor(c.x1, c.y1).r, 2) << c.flags;
        EXPECT_NEAR(c.v2, gxEfbColor(c.x2, c.y2).r, 2) << c.flags;
    }
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    APIDLLfreeTexture(lr);
    APIDLLfreeTexture(tb);
}

}   // namespace
