// Laid-out text drawn with the ROM font and the back end's polygons, through
// the renderer, the GX back end and the GX stand-in's rasteriser.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/gx_state.h"
#include "console/host.h"
#include "core/text/strutil.h"
#include "core/text/tagged_text.h"
#include "core/text/woxstring.h"
#include "gamebase/gamebase.h"
#include "platform/golden_compare.h"
#include "platform/buttonsheet.h"
#include "platform/platform_hooks.h"
#include "platform/romfont.h"
#include "platform/romfont_text.h"
#include "platform/textpoly_draw.h"
#include "render/resources/apidll.h"
#include "render/resources/mini3d.h"
#include "platform/screen_recorder.h"
#include "support/backend_support.h"

namespace {

// ---- The font adaptor -------------------------------------------------------

struct SWidthCase {
    const char* text;
    float scale;
};

TEST(ROMTextFont, WidthsAreTheROMFontsAtTheAdaptorsScale)
{
    const SWidthCase cases[] = {
        { "", 1.0f },
        { "Hello, world", 1.0f },
        { "Press {A} to jump", 1.0f },
        { "{ZL}{ZR} {GA}", 1.0f },
        { "Hello, world", 1.5f },
        { "Press {A} to jump", 2.0f },
        { "mixed {+} and {-} buttons", 0.75f },
    };
    for (const SWidthCase& c : cases) {
        CROMTextFont font(gROMFont, c.scale);
        float romScale = gROMFont->scale;
        gROMFont->scale = c.scale;
        float expected = gROMFont->getTextWidth(c.text);
        gROMFont->scale = romScale;
        EXPECT_FLOAT_EQ(font.getTextWidth(c.text), expected) << c.text << " at " << c.scale;
        // The shared font is left at its own scale.
        EXPECT_FLOAT_EQ(gROMFont->scale, romScale);
        if (c.text[0] && c.scale != 1.0f) {
            EXPECT_NE(font.getTextWidth(c.text), gROMFont->getTextWidth(c.text)) << c.text;
        }
    }
}

TEST(ROMTextFont, HeightIsTheLineBoxAndShadowTypeIsKept)
{
    CROMTextFont font(gROMFont, 1.5f);
    EXPECT_EQ(font.getNominalHeight(), gROMFont->header()->ascent + gROMFont->header()->descent);
    EXPECT_FLOAT_EQ(font.getScale(), 1.5f);
    EXPECT_EQ(font.getShadowType(), eFontShadowNone);
    font.setShadowType((EFontShadowType)2);
    EXPECT_EQ(font.getShadowType(), (EFontShadowType)2);
}

TEST(ROMTextFont, DrawsInTheGivenColoursAndPutsTheFontBack)
{
    CScopedScreenRecorder recorder;
    gROMFont->colour = 0xFF123456;
    gROMFont->shadowColour = 0;
    CROMTextFont font(gROMFont, 2.0f);
    font.drawText(30, 40, 0x80FFFFFF, 0xFF000000, "ab");
    const auto& quads = CScopedScreenRecorder::record().quads;
    // Two shadow glyphs, offset by the font's shadow offset, then two glyphs.
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[0].v[0].diffuse, 0xFF000000u);
    EXPECT_FLOAT_EQ(quads[0].v[0].x, 32.0f);
    EXPECT_FLOAT_EQ(quads[0].v[0].y, 42.0f);
    EXPECT_EQ(quads[2].v[0].diffuse, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(quads[2].v[0].x, 30.0f);
    EXPECT_FLOAT_EQ(quads[2].v[0].y, 40.0f);
    // Drawn at the adaptor's scale: the cell is twice the line box high.
    float box = (float)(gROMFont->header()->ascent + gROMFont->header()->descent);
    EXPECT_FLOAT_EQ(quads[2].v[2].y - quads[2].v[0].y, 2.0f * box);
    // The second glyph starts where the first one's measured width ends.
    EXPECT_FLOAT_EQ(quads[3].v[0].x, 30.0f + font.getTextWidth("a"));
    EXPECT_EQ(gROMFont->colour, 0xFF123456u);
    EXPECT_EQ(gROMFont->shadowColour, 0u);
    EXPECT_FLOAT_EQ(gROMFont->scale, 1.0f);
    gROMFont->colour = 0xFFFFFFFF;
}

// ---- Drawing through the renderer --------------------------------------------

// Maps the parser tag "@@Steer@@" to the left stick's x axis.
class CSteeringGame : public CGameBase {
public:
    int init() override { return 1; }
    int run() override { return 0; }
    void kill() override {}
    void simulate() override {}
    void gameLoop() override {}
    int getAxisMappingForLogicalControl(const char* tag, int player) const override
    {
        return player == 0 && !__zevi_stricmp(tag, "@@Steer@@") ? 11 : -1;
    }
};

class TaggedTextRender : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRendererAccelerator());
        savedGame = gGameBase;
        gGameBase = &game;
        savedDrawer = gTextPolyDrawer;
        gTextPolyDrawer = &gGXTextPolyDrawer;
        beginFrame();
    }
    static void beginFrame()
    {
        CMini3D::beginScene();
        CMini3D::clear(3);
    }
    void TearDown() override
    {
        gGameBase = savedGame;
        gTextPolyDrawer = savedDrawer;
    }
    // Ends the frame and answers the picture, kept past the next frame.
    SGXPicture finish()
    {
        CMini3D::endScene();
        CMini3D::toggle();
        SGXPicture pic = gxDisplayPicture(nullptr);
        if (pic.rgba) {
            pixels.assign(pic.rgba, pic.rgba + pic.width * pic.height * 4);
            pic.rgba = pixels.data();
        }
        return pic;
    }
    static const u8* at(const SGXPicture& pic, int x, int y) { return pic.rgba + (y * pic.width + x) * 4; }

    static void fill(float x, float y, float w, float h, u32 colour)
    {
        STextPoly p = {};
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.colour = colour;
        p.alignX = p.alignY = 1;
        gGXTextPolyDrawer.drawPoly(p);
    }

    // Lays the text out in the frame and draws it; the elements stay in parser.
    static void draw(CTaggedTextParser& parser, ITextFont* font, const char* text, int x, int y, int width,
                     ETextAlignX alignX, u32 colour = 0xFFFFFFFF)
    {
        DynamicString err;
        parser.setFont(font);
        parser.setColor(colour);
        ASSERT_TRUE(parser.parse(text, width, err)) << (const char*)err;
        parser.position(x, y, width, alignX, eTextAlignY_Top);
        parser.render();
    }

    CSteeringGame game;
    CGameBase* savedGame;
    ITextPolyDrawer* savedDrawer;
    std::vector<u8> pixels;
};

struct SInk {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;   // inclusive
};

SInk inkBox(const SGXPicture& pic, int threshold = 128)
{
    SInk ink;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            if (pic.rgba[(y * pic.width + x) * 4] > threshold) {
                ink.left = x < ink.left ? x : ink.left;
                ink.right = x > ink.right ? x : ink.right;
                ink.top = y < ink.top ? y : ink.top;
                ink.bottom = y > ink.bottom ? y : ink.bottom;
            }
    return ink;
}

struct SAlignCase {
    ETextAlignX align;
    int x;              // the frame's left edge, centre or right edge
    int expectedLeft;   // where the line must start, -1: centred on x
};

TEST_F(TaggedTextRender, TextInkLandsWhereTheLayoutPutIt)
{
    const char* text = "Where the layout said";
    const SAlignCase cases[] = {
        { eTextAlignX_Left, 40, 40 },
        { eTextAlignX_Center, 320, -1 },
        { eTextAlignX_Right, 600, -2 },
    };
    bool first = true;
    for (const SAlignCase& c : cases) {
        if (!first)
            beginFrame();
        first = false;
        CTaggedTextParser parser;
        parser.setShadowColor(0);
        draw(parser, &gROMTitleFont, text, c.x, 200, 400, c.align);
        SGXPicture pic = finish();
        ASSERT_TRUE(pic.rgba);
        ASSERT_EQ(pic.width, PIXX);
        ASSERT_EQ(pic.height, PIXY);
        ASSERT_EQ(parser.elements.n(), 1);
        const CTaggedTextElement& e = parser.elements[0];
        int width = (int)gROMTitleFont.getTextWidth(text);
        EXPECT_EQ(e.width, width);
        int left = c.expectedLeft >= 0 ? c.expectedLeft : c.expectedLeft == -1 ? c.x - width / 2 : c.x - width;
        EXPECT_NEAR(e.x, left, 1) << c.align;
        // The ink starts at the element's left, ends within its last glyph's
        // advance and stays inside its line box.
        SInk ink = inkBox(pic);
        EXPECT_GE(ink.left, e.x) << c.align;
        EXPECT_LE(ink.left, e.x + 3) << c.align;
        EXPECT_LT(ink.right, e.x + e.width) << c.align;
        EXPECT_GT(ink.right, e.x + e.width - 6) << c.align;
        EXPECT_GE(ink.top, e.y) << c.align;
        EXPECT_LT(ink.bottom, e.y + e.height) << c.align;
        EXPECT_GT(ink.bottom - ink.top, e.height / 2) << c.align;
    }
}

TEST_F(TaggedTextRender, WrappedLinesStackOneLineBoxApart)
{
    CTaggedTextParser parser;
    parser.setShadowColor(0);
    draw(parser, &gROMTitleFont, "one two three four five six", 100, 100, 120, eTextAlignX_Left);
    SGXPicture pic = finish();
    ASSERT_TRUE(pic.rgba);
    ASSERT_GE(parser.elements.n(), 2);
    int box = gROMTitleFont.getNominalHeight();
    for (int i = 0; i < parser.elements.n(); i++) {
        const CTaggedTextElement& e = parser.elements[i];
        EXPECT_EQ(e.y, 100 + i * box);
        EXPECT_LE(e.x + e.width, 220);
        // Each line has ink in its own box.
        int ink = 0;
        for (int y = e.y; y < e.y + e.height; y++)
            for (int x = e.x; x < e.x + e.width; x++)
                ink += at(pic, x, y)[0] > 128;
        EXPECT_GT(ink, 20) << e.text;
    }
    // Nothing right of the frame.
    EXPECT_LE(inkBox(pic).right, 220);
}

// ---- The polygon drawer ---------------------------------------------------------

struct SPolyAlignCase {
    s32 alignX, alignY;
    float left, top;   // for a 40 x 20 polygon at (100, 50)
};

TEST(GXTextPolyDrawer, AlignmentPlacesTheRectangle)
{
    const SPolyAlignCase cases[] = {
        { 1, 1, 100, 50 }, { 2, 2, 60, 30 }, { 3, 3, 80, 40 }, { 1, 3, 100, 40 }, { 3, 2, 80, 30 },
    };
    for (const SPolyAlignCase& c : cases) {
        STextPoly p = {};
        p.x = 100;
        p.y = 50;
        p.width = 40;
        p.height = 20;
        p.alignX = c.alignX;
        p.alignY = c.alignY;
        float l, t, r, b;
        textPolyRect(p, l, t, r, b);
        EXPECT_FLOAT_EQ(l, c.left) << c.alignX << "," << c.alignY;
        EXPECT_FLOAT_EQ(t, c.top) << c.alignX << "," << c.alignY;
        EXPECT_FLOAT_EQ(r, c.left + 40);
        EXPECT_FLOAT_EQ(b, c.top + 20);
    }
}

TEST(GXTextPolyDrawerDeathTest, BadAlignmentIsFatal)
{
    STextPoly p = {};
    p.width = p.height = 10;
    p.colour = 0xFFFFFFFF;
    p.alignX = 1;
    p.alignY = 4;
    EXPECT_EXIT(gGXTextPolyDrawer.drawPoly(p), testing::ExitedWithCode(kHostExitFatal),
                "Invalid alignment in your CHUDPoly");
}

TEST_F(TaggedTextRender, UntexturedPolyIsBlendedOverItsRectangleOnly)
{
    fill(0, 0, 640, 480, 0xFF0000FF);
    fill(100, 120, 40, 30, 0x80FF0000);
    fill(300, 300, 0, 30, 0xFFFFFFFF);     // no width: nothing
    fill(300, 300, 30, 30, 0x00FFFFFF);    // alpha 0: nothing
    SGXPicture pic = finish();
    ASSERT_TRUE(pic.rgba);
    // Half red over blue inside, blue just outside each edge.
    const u8* in = at(pic, 100, 120);
    EXPECT_NEAR(in[0], 128, 4);
    EXPECT_NEAR(in[2], 127, 4);
    EXPECT_NEAR(at(pic, 139, 149)[0], 128, 4);
    for (auto xy : { std::pair<int, int>{ 99, 130 }, { 140, 130 }, { 120, 119 }, { 120, 150 }, { 310, 310 } }) {
        EXPECT_EQ(at(pic, xy.first, xy.second)[0], 0) << xy.first << "," << xy.second;
        EXPECT_EQ(at(pic, xy.first, xy.second)[2], 255) << xy.first << "," << xy.second;
    }
}

TEST_F(TaggedTextRender, ButtonPictureIconSamplesTheSheet)
{
    float l, t, r, b, s;
    ASSERT_TRUE(gROMFont->getButtonTex(kWiiAButton, l, t, r, b, s));
    // One texel of the sheet per two pixels.
    STextPoly p = {};
    p.x = 200;
    p.y = 100;
    p.width = 2.0f * 255.0f * (r - l);
    p.height = 2.0f * 127.0f * (b - t);
    p.u0 = l;
    p.v0 = t;
    p.u1 = r;
    p.v1 = b;
    p.colour = 0xFFFFFFFF;
    p.alignX = p.alignY = 1;
    STextIconTexture sheet = { 0, kButtonPicturesTextureName };
    p.texture = &sheet;
    gGXTextPolyDrawer.drawPoly(p);
    // The same rectangle with a texture the platform does not have is plain.
    STextIconTexture other = { 0, "some_other.tga" };
    p.x = 300;
    p.texture = &other;
    p.colour = 0xFF00FF00;
    gGXTextPolyDrawer.drawPoly(p);
    SGXPicture pic = finish();
    ASSERT_TRUE(pic.rgba);
    int matches = 0, samples = 0, label = 0;
    for (int ty = 59; ty < 92; ty += 3)
        for (int tx = 2; tx < 36; tx += 3) {
            u32 want = screenPalette()[buttonSheetTexel(tx, ty)];
            const u8* got = at(pic, 200 + 2 * tx + 1, 100 + 2 * (ty - 57) + 1);
            if (!(want >> 24))
                continue;   // clear texels show the black background
            samples++;
            label += buttonSheetTexel(tx, ty) == kScreenPaletteWhite;
            matches += abs(got[0] - (int)((want >> 16) & 255)) <= 8 && abs(got[1] - (int)((want >> 8) & 255)) <= 8 &&
                       abs(got[2] - (int)(want & 255)) <= 8;
        }
    EXPECT_GT(samples, 40);
    EXPECT_GT(label, 0);
    EXPECT_GE(matches, samples * 9 / 10);
    const u8* plain = at(pic, 300 + 10, 100 + 10);
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[1], 255);
}

// Once the renderer's texture cache holds the pictures, its seam selects
// them in place of the platform's sheet: here a seam whose "pictures" are
// no texture at all, so the icon is its plain colour.
TEST_F(TaggedTextRender, ButtonPictureIconTakesTheRenderersPictures)
{
    static int asked;
    asked = 0;
    static const SButtonPictures kPictures = { [](int stage) {
        asked++;
        pAPIDLLdisableTextureStage(stage);
        return true;
    } };
    const SButtonPictures* installed = gButtonPictures.isInstalled() ? gButtonPictures.get() : nullptr;
    gButtonPictures.install(&kPictures);
    STextPoly p = {};
    p.x = 200;
    p.y = 100;
    p.width = p.height = 40;
    p.u1 = p.v1 = 0.25f;
    p.colour = 0xFF00FF00;
    p.alignX = p.alignY = 1;
    STextIconTexture sheet = { 0, kButtonPicturesTextureName };
    p.texture = &sheet;
    gGXTextPolyDrawer.drawPoly(p);
    gButtonPictures.install(installed);
    SGXPicture pic = finish();
    ASSERT_TRUE(pic.rgba);
    EXPECT_EQ(asked, 1);
    const u8* inside = at(pic, 220, 120);
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], 255);
    EXPECT_EQ(inside[2], 0);
}

// ---- The golden picture -------------------------------------------------------

void guide(float x, float y, float h)
{
    STextPoly p = {};
    p.x = x;
    p.y = y;
    p.width = 1;
    p.height = h;
    p.colour = 0xFF70809A;
    p.alignX = p.alignY = 1;
    gGXTextPolyDrawer.drawPoly(p);
}

TEST_F(TaggedTextRender, WrappingAlignmentAndControllerSymbols)
{
    // A dark background, so the text's black shadows show.
    fill(0, 0, 640, 480, 0xFF203048);

    // A paragraph wrapped in a 280-pixel frame, its edges drawn as guides.
    CTaggedTextParser paragraph;
    draw(paragraph, &gROMTitleFont,
         "Tagged text wraps at the spaces between its words: this paragraph is longer than its frame, so it "
         "is broken into lines that each stay inside the width.",
         24, 24, 280, eTextAlignX_Left);
    ASSERT_GE(paragraph.getHeight(), 4 * gROMTitleFont.getNominalHeight());
    guide(23, 20, paragraph.getHeight() + 8);
    guide(304, 20, paragraph.getHeight() + 8);

    // Left, centred and right in the frame from 336 to 616.
    guide(335, 20, 200);
    guide(476, 20, 200);
    guide(616, 20, 200);
    CTaggedTextParser left, centre, right, twoLines;
    draw(left, &gROMTitleFont, "Left aligned", 336, 32, 280, eTextAlignX_Left, 0xFFFFE070);
    draw(centre, &gROMTitleFont, "Centred", 476, 72, 280, eTextAlignX_Center, 0xFFFFE070);
    draw(right, &gROMTitleFont, "Right aligned", 616, 112, 280, eTextAlignX_Right, 0xFFFFE070);
    draw(twoLines, &gROMTitleFont, "Two lines@@nl@@centred together", 476, 152, 280, eTextAlignX_Center,
         0xFFA0FFA0);

    // Controller symbols: the ROM font's button pictures inline, the big
    // arrows and a mapped stick as icons (plain: no controller texture here).
    CTaggedTextParser symbols, wrappedSymbols;
    draw(symbols, &gROMTitleFont,
         "Press {A} to jump, {B} to duck, @@BigArrowLeft@@ @@BigArrowRight@@ to move and @@Steer@@ to steer.", 24,
         250, 592, eTextAlignX_Left);
    draw(wrappedSymbols, &gROMTitleFont,
         "Hold {Z} and shake, then press {1} or {2}; {+} pauses the game and {-} goes back to the map.", 320, 300,
         400, eTextAlignX_Center);
    int icons = 0;
    for (int i = 0; i < symbols.elements.n(); i++)
        icons += symbols.elements[i].kind == CTaggedTextElement::eKindIcon;
    EXPECT_EQ(icons, 3);
    EXPECT_GE(wrappedSymbols.getHeight(), 2 * gROMTitleFont.getNominalHeight());

    // The same font at one and a half times the size.
    CROMTextFont large(gROMFont, 1.5f);
    CTaggedTextParser scaled;
    draw(scaled, &large, "Larger {GA} text @@BigArrowUp@@", 620, 380, 500, eTextAlignX_Right, 0xFFFFFFFF);

    // An icon from the button pictures with the four arrows around it.
    CTaggedTextElement icon = {};
    icon.kind = CTaggedTextElement::eKindIcon;
    icon.x = 80;
    icon.y = 420;
    icon.width = 40;
    icon.height = 40;
    icon.color = 0xFFFFFFFF;
    icon.opacity = 1.0f;
    strcpy(icon.texture.name, kButtonPicturesTextureName);
    float s;
    gROMFont->getButtonTex(kWiiGCAButton, icon.u0, icon.v0, icon.u1, icon.v1, s);
    icon.render();
    CTaggedTextElement arrows = {};
    arrows.kind = CTaggedTextElement::eKindIcon;
    arrows.x = 220;
    arrows.y = 420;
    arrows.width = 30;
    arrows.height = 30;
    arrows.color = 0xFFFFFFFF;
    arrows.opacity = 0.5f;
    arrows.arrowUp = arrows.arrowDown = arrows.arrowLeft = arrows.arrowRight = 1;
    arrows.render();

    expectGolden("tagged_text", finish());
}

} // namespace
