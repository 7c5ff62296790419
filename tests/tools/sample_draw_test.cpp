// The sample disc's font and models, built by the disc builder from their
// sources and drawn by the rasteriser through the engine's loaders: a
// paragraph in the baked font, and the room shell and the mat
// lit by two lights.
#include <unistd.h>

#include <string>
#include <vector>

#include "core/math/dirmat.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "draw_fixture.h"
#include "font_build.h"
#include "host_file.h"
#include "material_build.h"
#include "model_build.h"
#include "render/resources/font.h"
#include "render/resources/material_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/model_instance.h"
#include "support/disc_source_paths.h"
#include "support/material_support.h"
#include "texture_build.h"

namespace {

// Both tests follow one path: convert sources onto the test disc, load them back through the
// engine, draw, then compare the flipped frame with its golden picture.
class SampleDraw : public ToolsDrawTest {
protected:
    // The caches are started here, before a test body adds its own converted files, so each test
    // converts first and only then loads.
    void SetUp() override
    {
        ToolsDrawTest::SetUp();
        addStockMaterials(disc);
        addBuiltInTextures(disc);
        CMaterialCache::init();
        CModelCache::init();
        beginPicture(0xFF203040u);
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: models, then materials, then the base
        // fixture.
        CModelCache::kill();
        CMaterialCache::kill();
        ToolsDrawTest::TearDown();
    }
};

TEST_F(SampleDraw, AParagraphInTheBakedFont)
{
    // mkdtemp writes the directory's real name over the six X characters, so this must be a
    // writable array.
    char work[] = "/tmp/font-bake-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::vector<SBakedFile> files;
    std::string error;
    ASSERT_TRUE(bakeFontSource(kSources + "COMMON.POD/data/ui/RuvuFont.font", "data/ui/RuvuFont.font", work, files,
                               error))
        << error;
    for (const SBakedFile& f : files) {
        // The length check keeps the unsigned subtraction from wrapping on short names. Pictures
        // go through the texture builder; other baked files are copied byte for byte.
        if (f.discName.size() > 4 && f.discName.compare(f.discName.size() - 4, 4, ".png") == 0) {
            convert(f.path, f.discName, buildTextureSource);
        } else {
            std::string bytes;
            ASSERT_TRUE(readHostFile(f.path, bytes));
            disc.addFile(f.discName, bytes);
        }
        // rmdir removes only an empty directory, so each file is deleted once its content is on
        // the disc.
        unlink(f.path.c_str());
    }
    rmdir(work);

    CBitFont font;
    ASSERT_TRUE(font.loadFnt("ui\\RuvuFont.fnt"));
    font.setSpaceWidth(5);
    font.cacheUngracefully();
    ASSERT_TRUE(font.isCached());
    // The escapes are UTF-8 for en dashes, a capital E acute, an ellipsis and curly quotes. A hex
    // escape swallows every hex digit after it, so the character following one must not be 0-9 or
    // a-f.
    const char* paragraph =
        "Sit tall, feet together, and let the breath settle. Lift the arms "
        "slowly over the head \xE2\x80\x93 palms facing \xE2\x80\x93 and hold for five breaths. "
        "\xC3\x89tirez-vous doucement\xE2\x80\xA6 \xE2\x80\x9CStrength\xE2\x80\x9D is only 21% of it!";
    // The 8 and 96 passed to wrapText must match this array. Width 560 from x 40 ends at 600,
    // where the right-aligned line also ends.
    char rows[8][96];
    const int count = font.wrapText(paragraph, &rows[0][0], 8, 96, 560);
    ASSERT_GE(count, 3);
    // After the loop y is one line step below the last row: three rows at a step of 20 would leave
    // 100, putting the centred line at 120.
    int y = 40;
    for (int i = 0; i < count; i++, y += font.lineHeight + font.lineSpacing)
        font.drawText(rows[i], 40, y, 0xFFFFFFFF, 0xFF000000);
    font.drawTextC(320, y + 20, 0xFFFFD040, 0, "Centred, in gold");
    font.setShadowType(eFontShadowOutline);
    font.drawTextR(600, y + 50, 0xFF60C0FF, 0xFF102040, "Right-aligned with an outline");
    font.setShadowType(eFontShadowNone);
    font.setScale(2.0f);
    font.drawTextF(40, y + 90, 0xFFFFFFFF, 0xFF000000, "Breath %d of %d", 3, 5);
    // The batch draws in the glyphs' own colours whatever the renderer's
    // colour is at the frame's end.
    CMini3D::setARGB(0xFF405060u);
    flipAndExpectGolden("tools_font_paragraph");
}

TEST_F(SampleDraw, TheSampleModelsLit)
{
    const char* const pictures[] = { "floor", "wall", "practice_mat" };
    for (const char* p : pictures)
        convert(kSources + "WIIART.POD/art/" + p + ".png", std::string("art/") + p + ".png", buildTextureSource);
    for (const char* m : pictures)
        convert(kSources + "WIIMODEL.POD/materials/" + m + ".mat", std::string("materials/") + m + ".mat",
                buildMaterialSource);
    const char* const models[] = { "room_shell", "mat" };
    for (const char* m : models)
        convert(kSources + "WIIMODEL.POD/models/" + m + ".gltf", std::string("models/") + m + ".gltf",
                buildModelSource);

    // These locals are destroyed when the test body ends, before TearDown kills the caches they
    // loaded from.
    CModelInstance room, mat;
    CModelInstance* instances[] = { &room, &mat };
    // The index ties instances, models and places together: 0 is the room, 1 the mat.
    for (int i = 0; i < 2; i++) {
        instances[i]->setModelName(models[i]);
        DynamicString reason;
        CStrList warnings;
        ASSERT_TRUE(instances[i]->cache(reason, warnings, false)) << models[i] << ": " << (const char*)reason;
    }

    // The camera in a corner of the room, looking at the mat.
    lookAcrossTheSampleRoom(CVector(5.25f, 4.9f, -10.5f));
    const CVector places[2] = { CVector(0, 0, 0), CVector(0, 0, 0.66f) };
    for (int i = 0; i < 2; i++) {
        CMatrix facing;
        facing.identity();
        CMini3D::instance(facing, places[i]);
        instances[i]->render();
        CMini3D::instanceRestore();
    }
    flipAndExpectGolden("tools_models_lit");
}

} // namespace
