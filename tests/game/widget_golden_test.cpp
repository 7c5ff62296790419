// The widgets drawn through the GX back end and kept as golden pictures: a
// table of image buttons with one selected, a frame with a button bar, a
// scroll list with its scroll bar and selection bar, the ruvu HUD's message
// windows in their five styles and an option list with its second option
// selected.
#include <memory>
#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "core/text/strlist.h"
#include "game/hud/Dialogue.h"
#include "game/game.h"
#include "platform/gx/wiirend.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/font_support.h"
#include "support/golden_support.h"
#include "support/material_support.h"
#include "ui/hud_widgets/TextureCatalog.h"
#include "ui/menu_seam.h"
#include "ui/uiparts_lists.h"

namespace {

// A square picture of one colour with a lighter border two texels wide.
std::vector<u8> borderedPicture(int size, u32 fill, u32 border)
{
    std::vector<u8> rgba(size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // The border is two texels deep on each side: at size 16 that is columns and rows 0,
            // 1, 14 and 15. Passing the same colour for fill and border gives a plain picture.
            const bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            const u32 c = edge ? border : fill;
            u8* p = &rgba[(y * size + x) * 4];
            // Colours come in as 0xAARRGGBB and are stored as red, green, blue, alpha, so
            // 0xFF2F6FB0 becomes the bytes 2F 6F B0 FF.
            p[0] = (u8)(c >> 16);
            p[1] = (u8)(c >> 8);
            p[2] = (u8)c;
            p[3] = (u8)(c >> 24);
        }
    return rgba;
}

// Each test builds its widgets, calls beginFrame, renders, and ends with expectGolden, which
// closes the frame and compares it. The textures and the font are set up afresh for each test,
// while the back end is started once per suite, which includes the suite of the derived fixture.
class WidgetGolden : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(startBackend()); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDrawnRenderer());
        addBuiltInTextures(disc);
        // The game's black texture is opaque black (the built-in fixture's
        // is a grey type whose alpha follows its black).
        disc.addFile("art/_swatch_gray_000.tex", textureFileBytes(3, 8, 8, borderedPicture(8, 0xFF000000u, 0xFF000000u)));
        addGameFont(disc);
        // The inside has zero alpha, so only the two-texel rim of the frame picture is opaque and
        // the frame's background can show through.
        disc.addFile("art/ui/menu_frame.tex", textureFileBytes(3, 32, 32, borderedPicture(32, 0x00000000u, 0xFFE0C060u)));
        disc.addFile("art/ui/hud_up_arrow.tex", textureFileBytes(3, 16, 16, borderedPicture(16, 0xFFFFFFFFu, 0xFFFFFFFFu)));
        disc.addFile("art/ui/menu_slider.tex", textureFileBytes(3, 16, 16, borderedPicture(16, 0xFFFFFFFFu, 0xFFFFFFFFu)));
        disc.addFile("art/ui/button.tex", textureFileBytes(3, 32, 32, borderedPicture(32, 0xFF2F6FB0u, 0xFFA0C8F0u)));
        disc.addFile("art/ui/button_hl.tex", textureFileBytes(3, 32, 32, borderedPicture(32, 0xFFF0B030u, 0xFFFFF0C0u)));
        // Caching comes after the files have been added to the disc, so new pictures for these
        // tests belong above this line.
        CMini3D::cache2DTextures();
        font = new CBitFont;
        ASSERT_TRUE(font->loadFnt("ui\\RuvuFont.fnt"));
        font->cacheUngracefully();
        savedMedium = gMediumFont;
        savedRuvu = gRuvuFont;
        // Both globals share the one font object, which the fixture owns and deletes in TearDown.
        gMediumFont = gRuvuFont = font;
    }
    void TearDown() override
    {
        // The globals go back to their earlier fonts before the delete, so they are not left
        // pointing at a freed object.
        gMediumFont = savedMedium;
        gRuvuFont = savedRuvu;
        delete font;
        enableVSync = 1;
        CMini3D::setDefaultMaterialStates();
        killTexture();
    }
    static void beginFrame()
    {
        CMini3D::beginScene();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        // setARGB supplies the colour that clear uses, a dark blue here. It is set back to white
        // afterwards so that the background colour does not carry over into the widgets.
        CMini3D::setARGB(0xFF102040u);
        CMini3D::clear(0x13);
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    static void expectGolden(const char* name)
    {
        // Text still held by the fonts has to be flushed before the scene ends, or it would be
        // absent from the picture. The display picture is read after toggle, once the finished
        // frame has been passed on.
        flushAllFonts();
        CMini3D::endScene();
        CMini3D::toggle();
        const SGXPicture picture = gxDisplayPicture(nullptr);
        expectGoldenImage(goldenPath(__FILE__, name), name, picture.rgba, picture.width, picture.height, "ui_");
    }

    CScopedDiscRoot disc;
    CBitFont* font = nullptr;
    ITextFont* savedMedium = nullptr;
    ITextFont* savedRuvu = nullptr;
};

TEST_F(WidgetGolden, ATableOfImageButtonsWithOneSelected)
{
    // The table receives raw pointers while this vector keeps ownership. Being declared before the
    // table, it is destroyed after it, so the buttons outlive the table.
    std::vector<std::unique_ptr<CImageButtonItem>> buttons;
    CMenuTable table;
    table.setTableSize(3, 3);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            buttons.emplace_back(new CImageButtonItem);
            CImageButtonItem* b = buttons.back().get();
            b->setImageTexture("ui\\button.tga", "ui\\button_hl.tga", false, 3, 1);
            b->setButtonText(c == 1 ? "Aa" : "A");
            // A step of 140 with a width of 120 leaves gaps of 20 between columns, and 110 with a
            // height of 80 leaves 30 between rows. The last button ends at 520 by 390, inside the
            // 640 by 480 window.
            b->setBounds(120.0f + 140.0f * c, 90.0f + 110.0f * r, 120.0f, 80.0f);
            // An image button draws nothing until it is cached, so leaving this out would give an
            // empty table.
            b->cache();
            table.addItem(b, r, c);
        }
    table.setSelection(1, 2);
    beginFrame();
    table.render(false);
    expectGolden("table_of_buttons");
}

TEST_F(WidgetGolden, AFrameWithAButtonBar)
{
    CMenuFrame frame;
    frame.cache();
    // A frame is centred on its position, so this one reaches about 140 to 500 across and 120 to
    // 320 down, and the bar at y = 400 lies below it.
    frame.setBounds(320.0f, 220.0f, 360.0f, 200.0f);
    CMenuButtonBar bar;
    bar.setFont(font);
    bar.setText("A aA AAA");
    bar.setBounds(150.0f, 400.0f, 340.0f, 24.0f);
    CTextItem title;
    title.setFont(font);
    title.setText("AaA", eJustifyCentre);
    title.setBounds(320.0f, 150.0f, 200.0f, 16.0f);
    beginFrame();
    // The title lies within the frame's area, so the frame has to be drawn first or its background
    // would cover the text.
    frame.render(false);
    title.render(false);
    bar.render(false);
    expectGolden("frame_with_button_bar");
}

TEST_F(WidgetGolden, AScrollListWithItsBars)
{
    CMenuScrollList list;
    const char* texts[] = { "A", "Aa", "AaA", "aA", "AAA", "a", "Aaa", "AA", "aa", "aAa" };
    for (const char* t : texts) {
        CTextItem* row = new CTextItem;
        row->setFont(font);
        row->setText(t, eJustifyLeft);
        // Ten rows of 24 make 240, more than the list's height of 150, so the list has something
        // to scroll.
        row->setSize(300.0f, 24.0f);
        list.addItem(row);
    }
    list.setHighlightSelection(true);
    list.setWrap(false);
    list.setBounds(170.0f, 120.0f, 300.0f, 150.0f);
    // The view holds six whole rows (150 / 24 = 6.25). Seven steps take the selection beyond the
    // first six, so the picture shows a scrolled list.
    for (int i = 0; i < 7; i++)
        list.selectNext();
    beginFrame();
    list.render(false);
    expectGolden("scroll_list");
}

// The HUD windows' pictures: for each style a rounded slice set in its own
// colour (corners cut round, a light rim on the outer edges), the A mark's
// two frames and the arrows.
class HUDWindowGolden : public WidgetGolden {
protected:
    void SetUp() override
    {
        // The base goes first because it prepares the disc and creates the font used below.
        WidgetGolden::SetUp();
        static const struct {
            const char* folder;
            u32 fill;
        } kStyles[] = { { "voice", 0xE0284878u }, { "info", 0xE01E5A50u }, { "messageBG", 0xE03C325Au },
                        { "alert", 0xE8822828u }, { "Option", 0xC8323C50u } };
        static const char* const kPieces[] = { "TR_Corner", "BR_Corner", "TL_Corner", "BL_Corner", "HT_Edge",
                                               "HB_Edge",   "VR_Edge",   "VL_Edge",   "Fill",      "ICON" };
        const std::string folder = "art/ui/Interface/IngameHUD/MessageDialog/";
        for (const auto& style : kStyles)
            for (const char* piece : kPieces) {
                // The middle piece gets its own fill as border, so no rim shows inside a window.
                // The other nine pieces, the icon included, have the light rim on all four sides.
                const bool fill = strcmp(piece, "Fill") == 0;
                const u32 border = fill ? style.fill : 0xFFF0E0B0u;
                // Five styles with ten pieces each make fifty files, with paths ending for example
                // in voice/Fill.tex.
                disc.addFile(folder + style.folder + "/" + piece + ".tex",
                             textureFileBytes(3, 16, 16, borderedPicture(16, style.fill, border)));
            }
        disc.addFile(folder + "a_btn.tex", textureFileBytes(3, 16, 16, borderedPicture(16, 0xFF3C6EC8u, 0xFFFFFFFFu)));
        disc.addFile(folder + "a_btnSel.tex", textureFileBytes(3, 16, 16, borderedPicture(16, 0xFF78AAFAu, 0xFFFFFFFFu)));
        for (const char* arrow : { "arrows", "up_arrow", "down_arrow" })
            disc.addFile(folder + arrow + ".tex", textureFileBytes(3, 16, 16, borderedPicture(16, 0xFFFAD26Eu, 0xFFFAD26Eu)));
        savedTitle = gTitleFont;
        gTitleFont = font;
        // This comes last, when the window pictures are on the disc and the title font is set.
        CDialogue::cache();
    }
    void TearDown() override
    {
        // The catalogue is deleted before the base runs killTexture, and gTitleFont is restored
        // before the base deletes the font it points to.
        CTextureCatalog::DeleteInstance();
        gTitleFont = savedTitle;
        WidgetGolden::TearDown();
    }

    ITextFont* savedTitle = nullptr;
};

TEST_F(HUDWindowGolden, MessageWindowsOfTheFiveStyles)
{
    CDialogue windows[5];
    const char* texts[5] = { "A aA", "AaA aA", "AAA", "aA A", "A" };
    for (int style = 0; style < 5; style++) {
        CDialogue& w = windows[style];
        // The loop index is cast straight to the type, so the styles are the enum values 0 to 4
        // and the order of texts follows them.
        w.create((CDialogue::eDlgType)style);
        w.AddText(texts[style], 502);
        // The last window alone is given an arrow style of 2; the other four get -1.
        w.SetArrowStyle(style == 4 ? 2 : -1);
        w.update(0.0f);
        // Each window sits 20 further right and 88 lower than the one before, the fifth at (140,
        // 382), which spreads them over the 480 lines. An update follows the move so that drawing
        // comes after the new position has been processed.
        w.setPos(CVector(60.0f + 20.0f * style, 30.0f + 88.0f * style, 0.0f));
        w.update(0.0f);
    }
    beginFrame();
    for (CDialogue& w : windows)
        w.draw();
    expectGolden("hud_message_windows");
}

TEST_F(HUDWindowGolden, AnOptionListWithTheSecondSelected)
{
    Menu list;
    list.create(CDialogue::eDlgOption);
    for (const char* option : { "A aA", "AaA", "aA" })
        list.AddOption(option);
    // The index counts from zero, so 1 selects "AaA". It is set before the updates, so they
    // already run with that selection.
    list.selected = 1;
    list.update(0.0f);
    list.update(0.0f);
    list.setPos(CVector(200.0f, 160.0f, 0.0f));
    list.update(0.0f);
    beginFrame();
    list.draw();
    expectGolden("hud_option_list");
}

} // namespace
