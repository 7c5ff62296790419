// The platform screens drawn through the renderer, the GX back end and the
// GX stand-in's rasteriser, compared with the PNGs in tests/platform/golden/
// within a small tolerance. RUVU_UPDATE_GOLDEN=1 writes the pictures instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/font.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/sc.h"
#include "core/text/woxstring.h"
#include "platform/golden_compare.h"
#include "platform/buttonsheet.h"
#include "platform/gcdvd.h"
#include "platform/romfont.h"
#include "platform/wiihome.h"
#include "console/hbm.h"
#include "console/gx.h"
#include "platform/gx/wiirend.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "support/backend_support.h"
#include "support/input_support.h"

namespace {

class ScreensRender : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
        savedLanguage = hostOptions().language;
        hostInputReset();
    }
    void TearDown() override
    {
        hostInputReset();
        hostOptions().language = savedLanguage;
    }
    void script(const char* text)
    {
        ASSERT_NO_FATAL_FAILURE(inputScript(text));
        hostInputUpdate();
    }
    int savedLanguage;
};

TEST_F(ScreensRender, InsertDiscScreen)
{
    hostOptions().language = SC_LANG_FRENCH;
    script("disc nodisc\n@+3\ndisc ready\n");
    u32 before = gxCounters().dispCopies;
    EXPECT_FALSE(checkDVDStatusCode(kDVDStateNoDisc));
    EXPECT_GE(gxCounters().dispCopies - before, 3u);
    SGXPicture pic = gxDisplayPicture(nullptr);
    // White text on black, centred: the middle row of the text block has ink
    // on both sides of the centre and none at the screen's edges.
    ASSERT_TRUE(pic.rgba);
    int inkLeft = 0, inkRight = 0, inkEdge = 0;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            bool ink = pic.rgba[(y * pic.width + x) * 4] > 128;
            (x < 40 || x >= pic.width - 40 ? inkEdge : x < pic.width / 2 ? inkLeft : inkRight) += ink;
        }
    EXPECT_GT(inkLeft, 100);
    EXPECT_GT(inkRight, 100);
    EXPECT_EQ(inkEdge, 0);
    expectGolden("insert_disc_fr", pic);
}

TEST_F(ScreensRender, ButtonPicturesInText)
{
    CMini3D::beginScene();
    CMini3D::clear(3);
    gROMFont->scale = 1.0f;
    gROMFont->colour = 0xFFFFFFFF;
    gROMFont->drawString(40.0f, 60.0f, "Press {A} or {+}, {<} {>} {1} {2} {ZL}");
    CMini3D::setARGB(0x80402010u);
    CMini3D::blendFlag = 0;
    gROMFont->drawStringC(320.0f, 200.0f, "Centred {B}\nline two");
    // The renderer's own colour and blend switch are put back.
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80402010u);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::endScene();
    CMini3D::toggle();
    expectGolden("button_pictures", gxDisplayPicture(nullptr));
}

// One frame of the HOME-button menu in the GX state the glue sets up, drawn
// for a console language: its picture's pixels.
std::vector<u8> homeMenuPicture(int language, int* width, int* height)
{
    HBMDataInfo info = {};
    static u8 memory[64];
    info.mem = memory;
    info.region = language;
    HBMCreate(&info);
    HBMInit();
    CMini3D::beginScene();
    CMini3D::clear(3);
    wiiHomeButtonInitGX();
    HBMDraw();
    CMini3D::endScene();
    CMini3D::toggle();
    HBMDelete();
    SGXPicture pic = gxDisplayPicture(nullptr);
    *width = pic.width;
    *height = pic.height;
    std::vector<u8> pixels(pic.rgba, pic.rgba + pic.width * pic.height * 4);
    wiiReInit(true);
    return pixels;
}

TEST_F(ScreensRender, HomeMenuFrame)
{
    SGXPicture pic = {};
    std::vector<u8> pixels = homeMenuPicture(SC_LANG_JAPANESE, &pic.width, &pic.height);
    pic.rgba = pixels.data();
    // The highlighted first box is brighter than the others (away from the labels).
    auto at = [&](int x, int y) { return pic.rgba[(y * pic.width + x) * 4]; };
    EXPECT_GT(at(180, pic.height / 2 - 95), at(180, pic.height / 2 + 95));
    expectGolden("home_menu", pic);
}

TEST_F(ScreensRender, HomeMenuLabelsAreInTheConsoleLanguage)
{
    struct Case { int language; const char* middle; };
    const Case cases[] = {
        { SC_LANG_ENGLISH, "Reset" }, { SC_LANG_JAPANESE, "Reset" }, { SC_LANG_GERMAN, "Neu starten" },
        { SC_LANG_FRENCH, "R\xE9initialiser" }, { SC_LANG_SPANISH, "Reiniciar" }, { SC_LANG_ITALIAN, "Riavvia" },
        { SC_LANG_DUTCH, "Opnieuw opstarten" },
    };
    for (const Case& c : cases) {
        int width, height;
        std::vector<u8> pixels = homeMenuPicture(c.language, &width, &height);
        // The middle box's label: the columns whose pixels differ from the
        // box's own colour, found along the box's middle rows.
        const int boxLeft = width / 2 - 150, boxRight = width / 2 + 150;
        const u8 boxRed = pixels[((height / 2 - 25) * width + boxLeft + 2) * 4];
        int first = width, last = -1;
        for (int y = height / 2 - 20; y < height / 2 + 20; y++)
            for (int x = boxLeft; x < boxRight; x++)
                if (abs(pixels[(y * width + x) * 4] - boxRed) > 40) {
                    first = x < first ? x : first;
                    last = x > last ? x : last;
                }
        s32 advances = 0;
        for (const char* p = c.middle; *p;) {
            s32 advance;
            p = OSGetFontWidth(p, &advance);
            advances += advance;
        }
        // A font pixel is a unit of the menu's 608-unit-wide space; the last
        // glyph's advance holds a blank column.
        const float expected = (advances - 2) * width / 608.0f;
        ASSERT_GE(last, first) << c.middle << ": no label drawn";
        EXPECT_NEAR(expected, last - first + 1, 4.0f) << c.middle;
        EXPECT_NEAR(width / 2.0f, (first + last + 1) / 2.0f, 3.0f) << c.middle << ": centred";
    }
}

TEST(ButtonSheet, PicturesFillTheirRectanglesWithALabel)
{
    // The A button: a body with a white label in it.
    int white = 0, body = 0;
    for (int y = 57; y < 93; y++)
        for (int x = 0; x < 37; x++) {
            white += buttonSheetTexel(x, y) == kScreenPaletteWhite;
            body += buttonSheetTexel(x, y) == kScreenPaletteBody;
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(body, 400);
    // Outside every rectangle the sheet is clear.
    EXPECT_EQ(buttonSheetTexel(250, 125), kScreenPaletteClear);
    EXPECT_EQ(buttonSheetTexel(240, 20), kScreenPaletteClear);
}

} // namespace
