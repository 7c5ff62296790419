// The disc builder's texture and material converters: their settings, the
// types picked for pictures, and what the rasteriser draws of every loadable
// texture type and of an animated material, loaded by the engine from the
// files the converters wrote.
#include "texture_build.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/png_file.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "material_build.h"
#include "platform/gx/texture_formats.h"
#include "platform/gx/wiirend.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/material_writer.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "support/test_support.h"
#include "draw_fixture.h"

namespace {

// ---- Settings and sources -----------------------------------------------------------------

TEST(TextureBuild, SettingsAndTheirRefusals)
{
    // The three numbers are checked only in accepted rows; the zeros of refused rows are fillers.
    // An absent setting leaves type at -1, mips at 0 and alpha at -1, and "mips = max" is stored
    // as -1.
    struct SCase {
        const char* text;
        bool ok;
        int type, mips, alpha;
        const char* error;
    };
    const SCase cases[] = {
        {"# comment\n\ntype = gc-compressed\nmips = max\n", true, 11, -1, -1, ""},
        {"type = 43\nmips = 2\nalpha = cutout\n", true, 43, 2, 1, ""},
        {"alpha = blend", true, -1, 0, 2, ""},
        {"type = 7\n", false, 0, 0, 0, "line 1: '7' is not a texture type the game loads"},
        {"type = rgb\n", false, 0, 0, 0, "line 1: 'rgb' is not a texture type the game loads"},
        {"\nmips = lots\n", false, 0, 0, 0, "line 2: mips is a number or \"max\""},
        {"alpha = some\n", false, 0, 0, 0, "line 1: alpha is none, cutout or blend"},
        {"size = 3\n", false, 0, 0, 0, "line 1: unknown setting 'size'"},
        {"type gc-compressed\n", false, 0, 0, 0, "line 1: expected KEY = VALUE"},
    };
    for (const SCase& c : cases) {
        // New settings for each row, since the expected values include the defaults of whatever
        // the text doesn't mention.
        STextureSettings s;
        std::string error;
        EXPECT_EQ(c.ok, parseTextureSettings(c.text, s, error)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.type, s.type) << c.text;
            EXPECT_EQ(c.mips, s.mipLevels) << c.text;
            EXPECT_EQ(c.alpha, s.alphaKind) << c.text;
        } else {
            EXPECT_EQ(c.error, error);
        }
    }
}

// Reads the type number out of a built file's header, at byte 24. memcpy avoids an unaligned read,
// and the file must hold at least 28 bytes.
int typeOfFile(const std::vector<u8>& file)
{
    s32 type;
    memcpy(&type, &file[24], 4);
    return type;
}

TEST(TextureBuild, PicturesWithoutSettingsTakeAConsoleType)
{
    struct SCase {
        const char* what;
        u32 light, dark;
        int type, alphaKind;
    };
    // Colours have alpha in the top byte. Colour type 11 is kept while alpha is only 0 or 255, as
    // in the row with holes; the in-between value 0x80 moves the picture to type 17. Both rows
    // still report alpha kind 1.
    const SCase cases[] = {
        {"grey", 0xFFFFFFFF, 0xFF404040, 56, 0},
        {"grey with alpha", 0x80FFFFFF, 0xFF404040, 59, 1},
        {"coloured", 0xFFFF8000, 0xFF0080FF, 11, 0},
        {"coloured with holes", 0x00FF8000, 0xFF0080FF, 11, 1},
        {"coloured, soft edges", 0x80FF8000, 0xFF0080FF, 17, 1},
    };
    for (const SCase& c : cases) {
        std::vector<u8> out;
        std::string error;
        // Default settings leave the type open, so the converter has to choose it from the texels.
        ASSERT_TRUE(convertPicture(checkerPicture(16, 16, 4, c.light, c.dark), 16, 16, STextureSettings(), out, error))
            << error;
        EXPECT_EQ(c.type, typeOfFile(out)) << c.what;
        s32 alpha;
        // The alpha kind stands at byte 36 of the header, and the number of mip levels, read
        // further down, at byte 40.
        memcpy(&alpha, &out[36], 4);
        EXPECT_EQ(c.alphaKind, alpha) << c.what;
    }
    // "max" levels of a console type stop at a whole tile.
    STextureSettings s;
    s.type = 11;
    s.mipLevels = -1;
    std::vector<u8> out;
    std::string error;
    ASSERT_TRUE(convertPicture(checkerPicture(64, 32, 4, 0xFFFF0000, 0xFF00FF00), 64, 32, s, out, error));
    s32 mips;
    memcpy(&mips, &out[40], 4);
    // The count leaves out the picture itself. 64x32 halves to 32x16 and then 16x8; the next
    // level, 8x4, would be lower than the 8 by 8 tile of this compressed type.
    EXPECT_EQ(2, mips);
    // A cube map needs a width of six times its height, and 64x32 is not that. The drawing test
    // below passes 192x32.
    s.type = 24;
    EXPECT_FALSE(convertPicture(checkerPicture(64, 32, 4, 0xFFFF0000, 0xFF00FF00), 64, 32, s, out, error));
    EXPECT_EQ("a cube map's picture is six square faces side by side", error);
}

TEST(MaterialBuild, SourcesAndTheirRefusals)
{
    CMaterialGen2 m;
    std::string error;
    ASSERT_TRUE(parseMaterialText("# sky\ndiffuse0 = sky.tga\nbump1 = flat.tga\nalpha = cutout\nflags = unlit two-sided 0x4\n"
                                  "clamp = 3\nspecular-power = 12.5\nuv-channels = 0x100\nframes = 4 2\n"
                                  "key = 1 0.5\nkey = 6 1.0\nrotation = sine 0 10 0.25 0.5\n",
                                  m, error))
        << error;
    EXPECT_STREQ("sky.tga", m.textures[eMaterialDiffuse0].name);
    EXPECT_STREQ("flat.tga", m.textures[eMaterialBump1].name);
    EXPECT_EQ(kMaterialAlphaCutOut, m.alphaMode);
    // Flag names and plain numbers can be mixed on one line, and their bits are joined with OR.
    EXPECT_EQ((u32)(kMaterialUnlit | kMaterialTwoSided | 0x4), m.flags);
    EXPECT_EQ(3, m.clampMode);
    EXPECT_EQ(12.5f, m.maxSpecularPower);
    EXPECT_EQ(0x100u, m.uvChannels);
    EXPECT_EQ(2, m.transform.keyCount);
    EXPECT_EQ(1, m.cachedMarker);
    // No line of the source asks for kTimeVarying by name. The parser has to add it for a
    // transform that changes with time.
    EXPECT_EQ(C2DTransform::kRotation | C2DTransform::kAnimationFrames | C2DTransform::kTimeVarying, m.transform.flags);
    EXPECT_EQ(eWaveType_Sine, m.transform.controllers[e2DTransformController_Rotation].type);

    struct SCase {
        const char* text;
        const char* error;
    };
    // The second number of a key is its time, so 0.25 after 0.5 is out of order although the first
    // numbers rise. Messages are compared whole, and the row with two lines shows that the later
    // line is blamed.
    const SCase cases[] = {
        {"diffuse0 = two words.tga\n", "line 1: a texture name is one word of at most 63 characters"},
        {"alpha = translucent\n", "line 1: alpha is opaque, cutout or blend"},
        {"flags = shiny\n", "line 1: 'shiny' is not a material flag"},
        {"frames = 0 2\n", "line 1: frames are COLUMNS ROWS, each 1 to 1024"},
        {"key = 1 0.5\nkey = 2 0.25\n", "line 2: keys are in time order"},
        {"rotation = wobble 0 1 1 0\n", "line 1: a waveform control is WAVE BIAS AMPLITUDE FREQUENCY PHASE"},
        {"specular-power = high\n", "line 1: specular-power is a number"},
        {"shininess = 3\n", "line 1: unknown setting 'shininess'"},
        {"diffuse0\n", "line 1: expected KEY = VALUE"},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(parseMaterialText(c.text, m, error)) << c.text;
        EXPECT_EQ(c.error, error);
    }
}

// The sample disc's pictures and materials all convert.
TEST(TextureBuild, TheSampleDiscSourcesConvert)
{
    const char* const pictures[] = {"floor", "wall", "sky", "logo", "controller_buttons", "white", "whitecube"};
    for (const char* p : pictures) {
        std::string name = std::string("art/") + p + ".png", bytes, error;
        // The path must be made before the call, because buildTextureSource replaces the name with
        // that of the built file.
        const std::string path = std::string(RUVU_SOURCE_DIR "/disc-src/pods/WIIART.POD/") + name;
        ASSERT_TRUE(buildTextureSource(path, name, bytes, error)) << p << ": " << error;
        EXPECT_EQ(std::string("art/") + p + ".tex", name);
    }
    std::string name = "materials/sky.mat", bytes, error;
    ASSERT_TRUE(buildMaterialSource(RUVU_SOURCE_DIR "/disc-src/pods/WIIMODEL.POD/materials/sky.mat", name, bytes,
                                    error))
        << error;
    EXPECT_EQ("materials/sky.mtb", name);
}

// ---- Drawn by the rasteriser ------------------------------------------------------------------

// The test picture: four coloured quarters, a white diagonal, and alpha
// falling off to the right (0 in the last column of texels).
std::vector<u8> testPicture(int size)
{
    // Four bytes a texel, red first and alpha last, rows from the top.
    std::vector<u8> rgba((size_t)size * size * 4);
    const u8 quarters[4][3] = {{230, 60, 50}, {60, 170, 80}, {50, 90, 220}, {240, 200, 40}};
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            u8* p = &rgba[((size_t)y * size + x) * 4];
            // The two comparisons make a number from 0 to 3: at size 32, the texel x 20, y 5 gives
            // 0 * 2 + 1, the second colour.
            const u8* q = quarters[(y >= size / 2) * 2 + (x >= size / 2)];
            // A distance of up to one texel makes the line three texels wide, so that it stays
            // visible after compression.
            const bool diagonal = abs(x - y) <= 1;
            for (int c = 0; c < 3; c++)
                p[c] = diagonal ? 255 : q[c];
            // The last eighth of the width is fully transparent. At size 32 that is columns 28 to
            // 31, and column 27 still has 255 - 108 = 147. The slope suits widths up to 64; much
            // wider pictures would go below zero and wrap in the cast.
            p[3] = x >= size - size / 8 ? 0 : (u8)(255 - x * 4);
        }
    return rgba;
}

// Gives each drawing test a cleared picture with the checker already in it, so a test only adds
// its own squares.
class TextureDraw : public ToolsDrawTest {
protected:
    void SetUp() override
    {
        ToolsDrawTest::SetUp();
        startPicture();
    }
    // Separate from SetUp because a test that compares more than one picture has to start each of
    // them anew.
    static void startPicture()
    {
        beginPicture(0xFF000000u);
        drawBackground();
    }

    // A grey checker behind everything, so that transparency shows.
    static void drawBackground()
    {
        // With the stage left on, the boxes would be drawn with whatever texture was bound last.
        CMini3D::disableTextureStage(0);
        for (int y = 0; y < 480; y += 40)
            for (int x = 0; x < 640; x += 40) {
                // Adding x and y before dividing makes neighbours differ both across and down:
                // cell 0,0 gives 0, while 40,0 and 0,40 give 1.
                CMini3D::setARGB(((x + y) / 40) & 1 ? 0xFF505050u : 0xFF707070u);
                CMini3D::boxFill(x, y, x + 39, y + 39);
            }
    }

    // A screen square textured with stage 0, blended over what is there.
    static void drawSquare(float x, float y, float size, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
    {
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::blendFlag = 1;
        // Corners run from top left over top right and bottom right to bottom left, already in
        // screen coordinates. The index list below cuts the square into two triangles along the
        // first and third corner.
        SD3DTLVertex v[4] = {
            {x, y, 1, 1, 0xFFFFFFFF, 0, u0, v0},
            {x + size, y, 1, 1, 0xFFFFFFFF, 0, u1, v0},
            {x + size, y + size, 1, 1, 0xFFFFFFFF, 0, u1, v1},
            {x, y + size, 1, 1, 0xFFFFFFFF, 0, u0, v1},
        };
        static const u16 index[6] = {0, 1, 2, 0, 2, 3};
        // polyFlag is put back after the call, whereas blendFlag is simply left at 0.
        const u32 savedPoly = CMini3D::polyFlag;
        CMini3D::polyFlag = 0;
        // The last number counts triangles, not indices: 2 for the six entries of the list.
        CMini3D::polyList(v, 4, index, 2);
        CMini3D::polyFlag = savedPoly;
        CMini3D::blendFlag = 0;
    }

};

// Every type the game loads, written by the disc builder from one picture,
// loaded through the texture cache and drawn: six to a row, in the order
// of the type numbers.
TEST_F(TextureDraw, EveryLoadableTypeDrawsThePicture)
{
    // The place in this list decides the place in the picture, so adding or moving a type changes
    // the golden picture too.
    const int types[] = {1, 2, 3, 8, 11, 17, 18, 19, 23, 24, 42, 43, 47, 50, 53, 56, 59};
    const std::vector<u8> picture = testPicture(32);
    for (size_t i = 0; i < sizeof types / sizeof types[0]; i++) {
        const int type = types[i];
        STextureSettings settings;
        settings.type = type;
        // No smaller levels, so the picture at its full size is what gets sampled.
        settings.mipLevels = 0;
        std::vector<u8> rgba = picture;
        int width = 32;
        // Class 2 marks the cube maps, which the converter takes only as six square faces side by
        // side.
        if (getTextureClassForTextureType(type) == 2) {
            // Six faces; the first is the picture, the others plain.
            rgba.clear();
            width = 32 * 6;
            // The strip is stored row by row, so each row passes through all six faces before the
            // next one starts. That is why the face loop sits inside the y loop.
            for (int y = 0; y < 32; y++)
                for (int f = 0; f < 6; f++)
                    for (int x = 0; x < 32; x++) {
                        const u8* p = f == 0 ? &picture[(y * 32 + x) * 4] : (const u8*)"\x80\x80\x80\xff";
                        rgba.insert(rgba.end(), p, p + 4);
                    }
        }
        std::vector<u8> file;
        std::string error;
        ASSERT_TRUE(convertPicture(rgba, width, 32, settings, file, error)) << type << ": " << error;
        const std::string name = "type" + std::to_string(type);
        disc.addFile("art/" + name + ".tex", std::string(file.begin(), file.end()));
        textureStruct h;
        // The texture is asked for as .tga although the disc holds only a .tex, so this also
        // covers the cache's step from one name to the other. A name of its own for each type
        // keeps them from sharing a cache entry.
        h.setName((name + ".tga").c_str());
        CMini3D::cacheTextureUngracefully(&h);
        CMini3D::texture(&h, 0);
        // 17 types fill three rows. The last column ends at 16 + 5 * 104 + 96 = 632 and the last
        // row at 16 + 2 * 150 + 96 = 412, both inside 640 by 480.
        drawSquare(16 + (float)(i % 6) * 104, 16 + (float)(i / 6) * 150, 96);
    }
    flipAndExpectGolden("tools_texture_types");
}

// A material whose texture slides and turns, drawn at two times of the
// material clock.
TEST_F(TextureDraw, AWaveformTransformMovesTheTextureWithTime)
{
    // Everything the material needs goes onto the disc before loadByName asks for it.
    addStockMaterials(disc);
    addBuiltInTextures(disc);
    std::string bytes, error, name = "art/floor.png";
    ASSERT_TRUE(buildTextureSource(RUVU_SOURCE_DIR "/disc-src/pods/WIIART.POD/art/floor.png", name, bytes, error))
        << error;
    disc.addFile("art/floor.tex", bytes);
    // The numbers after a wave are bias, amplitude, frequency and phase. Time times frequency
    // comes to 0.125 and 0.3125 for the sideways movement, and 0.25 and 0.625 for the other two,
    // so the two pictures catch every control at different points.
    CMaterialGen2 source;
    ASSERT_TRUE(parseMaterialText("diffuse0 = floor.tga\nflags = unlit\nu-translate = saw 0 1 0.25 0\n"
                                  "rotation = sine 0 20 0.5 0\nu-scale = triangle 1 1 0.5 0\n",
                                  source, error))
        << error;
    disc.addFile("materials/turning.mtb", materialFileBytes(source));
    CMaterialCache::init();
    DynamicString reason;
    CMaterial* m = CMaterialCache::loadByName("turning", kAllGeometryTypes, reason);
    ASSERT_NE(nullptr, m) << (const char*)reason;
    m->cacheUngracefully();
    // The clock is shared by all materials, so its value is put back at the end.
    const float saved = CMaterial::currentTime;
    for (float time : {0.5f, 1.25f}) {
        startPicture();
        CMaterial::currentTime = time;
        // The time has to be set before select, which applies the transform for the moment the
        // clock shows.
        m->select();
        drawSquare(120, 40, 400);
        flipAndExpectGolden(time < 1 ? "tools_material_transform_a" : "tools_material_transform_b");
        // Without this the next round would draw its checker under the states this material left
        // behind.
        CMini3D::setDefaultMaterialStates();
    }
    CMaterial::currentTime = saved;
    // Gives back the reference from loadByName before the cache itself is shut down; m must not be
    // used afterwards.
    CMaterialCache::removeReference(m);
    CMaterialCache::kill();
}

} // namespace
