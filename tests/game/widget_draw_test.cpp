// What the drawing widgets hand the renderer: text lines placed by their
// justification, the frame's nine slices and background, the button bar and
// the image button's pictures, highlight, caption and pulse.
#include "game/game.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "support/ui_fixture.h"
#include "ui/uiparts_lists.h"

namespace {

// The running minimum starts at a huge value so that the first vertex replaces it. An empty list
// therefore returns 1e30, which is why the tests assert a vertex count or a non-empty list before
// calling this.
float spanMin(const std::vector<SD3DTLVertex>& v)
{
    float m = 1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::min(m, p.x);
    return m;
}

// Mirrors spanMin with a huge negative start, so an empty list gives -1e30.
float spanMax(const std::vector<SD3DTLVertex>& v)
{
    float m = -1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::max(m, p.x);
    return m;
}

TEST_F(UIDrawTest, TextStandsAgainstItsXByItsJustification)
{
    const u32 kColour = 0xFF102030u;
    const struct {
        EJustifyText justify;
        // A value of -1 marks a side that is not checked, because it depends on the width of the
        // glyphs. The tests of c.left and c.right against zero below skip it.
        float left, right;   // where the text's glyphs begin and end, within a pixel
    } kCases[] = {
        { eJustifyLeft, 100, -1 },
        { eJustifyRight, -1, 101 },   // the last column drawn is 100
    };
    for (const auto& c : kCases) {
        CTextItem text;
        text.setFont(font);
        text.setText("AAA", c.justify);
        text.setBounds(100, 40, 200, 20);
        text.setForegroundColor(kColour);
        text.render(false);
        // takeDrawn hands over what was drawn since the last call and leaves nothing behind, so
        // each case sees its own text alone. Filtering by the unusual colour then picks out the
        // glyph vertices.
        const std::vector<SD3DTLVertex> v = verticesOfColour(takeDrawn(), kColour);
        ASSERT_FALSE(v.empty()) << c.justify;
        if (c.left >= 0) {
            EXPECT_NEAR(c.left, spanMin(v), 1.0f) << c.justify;
        }
        if (c.right >= 0) {
            EXPECT_NEAR(c.right, spanMax(v), 1.0f) << c.justify;
        }
    }
    CTextItem centred;
    centred.setFont(font);
    centred.setText("AAA", eJustifyCentre);
    centred.setBounds(100, 40, 200, 20);
    centred.setForegroundColor(kColour);
    centred.render(false);
    const std::vector<SD3DTLVertex> v = verticesOfColour(takeDrawn(), kColour);
    ASSERT_FALSE(v.empty());
    // For centred text the x of the bounds is the middle of the line, not its left edge: the
    // midpoint is expected at 100 although the bounds are 200 wide. Comparing the midpoint keeps
    // the check independent of the glyph widths.
    EXPECT_NEAR(100.0f, (spanMin(v) + spanMax(v)) / 2.0f, 1.5f);
}

TEST_F(UIDrawTest, SelectedTextDrawsABarBehindItAndPutsTheStatesBack)
{
    CTextItem text;
    text.setFont(font);
    text.setText("AA", eJustifyLeft);
    text.setBounds(50, 60, 100, 12);
    // Distinctive values are set first so that the checks after the drawing can tell a restored
    // state from one the widget left behind.
    CMini3D::setARGB(0xFF445566u);
    CMini3D::setDestBlend(1);
    text.renderSelected();
    const std::vector<SDrawnList> lists = takeDrawn();
    // The bar is found by its own colour, half transparent with alpha 0x80, and has to be a single
    // quad of four vertices.
    const std::vector<SD3DTLVertex> bar = verticesOfColour(lists, 0x801932FFu);
    ASSERT_EQ(4u, bar.size());
    EXPECT_EQ(48.0f, spanMin(bar)) << "two pixels left of the text";
    EXPECT_FALSE(verticesOfColour(lists, text.foregroundColour).empty());
    EXPECT_EQ(0xFF445566u, CMini3D::constantColorARGB);
    EXPECT_EQ(1, CMini3D::destBlendFlag);
    EXPECT_FALSE(text.selectedDrawing);
}

TEST_F(UIDrawTest, AnEmptyFrameStillHasItsCornersAndABackground)
{
    CMenuFrame frame;
    frame.cache();
    // With no width or height, what remains is the fixed size of the corners: 102.4 across,
    // centred on x = 300, so from 248.8 to 351.2.
    frame.setBounds(300, 200, 0, 0);
    // Both flags get known values before the drawing, and the end of this block checks that render
    // leaves them as they were.
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0x40;
    frame.render(false);
    const std::vector<SDrawnList> lists = takeDrawn();
    // The order matters as well as the count: the background comes first, so the slices are drawn
    // over it.
    ASSERT_EQ(2u, lists.size());
    const SDrawnList& background = lists[0];
    ASSERT_EQ(4u, background.v.size());
    EXPECT_NEAR(51.2f, background.maxX() - background.minX(), 0.01f);
    EXPECT_NEAR(76.8f, background.maxY() - background.minY(), 0.01f);
    EXPECT_EQ(0xE0u, background.alpha());
    const SDrawnList& slices = lists[1];
    // Sixteen vertices are four quads, one for each corner; the edges and the middle add no
    // geometry at zero size.
    ASSERT_EQ(16u, slices.v.size());
    EXPECT_NEAR(102.4f, slices.maxX() - slices.minX(), 0.01f);
    EXPECT_NEAR(102.4f, slices.maxY() - slices.minY(), 0.01f);
    EXPECT_NEAR(300.0f, (slices.maxX() + slices.minX()) / 2.0f, 0.01f) << "centred on its position";
    EXPECT_EQ(0, CMini3D::blendFlag);
    EXPECT_EQ(0x40u, CMini3D::polyFlag);

    // Both sources of geometry are switched off together, since either one alone would still
    // produce a list.
    frame.frame = nullptr;
    frame.hasBackground = false;
    frame.render(false);
    EXPECT_TRUE(takeDrawn().empty()) << "neither a frame texture nor a background";
}

TEST_F(UIDrawTest, AButtonBarWithoutAFontDrawsNothing)
{
    CMenuButtonBar bar;
    bar.setText("A to choose");
    bar.setBounds(20, 440, 600, 20);
    bar.render(false);
    EXPECT_TRUE(takeDrawn().empty());
    // The text and bounds set before the font must survive the render that drew nothing, as they
    // are not set again.
    bar.setFont(font);
    bar.render(false);
    EXPECT_FALSE(verticesOfColour(takeDrawn(), 0xFFFFFFFFu).empty()) << "white text with a font";
}

TEST_F(UIDrawTest, ArrowButtonDrawsItsArrowsBesideColumn540)
{
    CMenuFrame shared;
    shared.cache();
    CButtonItem button;
    button.setFont(font);
    button.setText("AA");
    button.setBounds(10, 100, 80, 20);
    button.renderSelected();
    const std::vector<SD3DTLVertex> arrows = verticesOfColour(takeDrawn(), 0xFF782828u);
    // Two arrows of one quad each give eight vertices.
    ASSERT_EQ(8u, arrows.size());
    // The column is cut to a whole pixel, which allows exact comparison below. It depends on 540
    // and the width of "QQ", not on the button's own bounds of 10 to 90. The pair spans 72 pixels,
    // 36 to each side.
    const float xr = (float)(int)(540 + font->getTextWidth("QQ"));
    EXPECT_EQ(xr - 36, spanMin(arrows));
    EXPECT_EQ(xr + 36, spanMax(arrows));
}

// Adds four pictures and points the global gRuvuFont at the fixture's font for the duration of a
// test. The tests built on it give their buttons no font of their own, yet expect captions. The
// base SetUp runs first because the font and the pictures rely on it; TearDown restores the global
// before the base cleans up.
class ImageButtonDraw : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // The pictures are registered with a forward slash and no extension, while the buttons ask
        // for names such as ui\b0.tga; both forms have to lead to the same picture.
        for (const char* name : { "ui/b0", "ui/b1", "ui/b2", "ui/b_hl" })
            addPicture(name, 0xFF808080u);
        gRuvuFontSaved = gRuvuFont;
        gRuvuFont = font;
    }
    void TearDown() override
    {
        gRuvuFont = gRuvuFontSaved;
        UIDrawTest::TearDown();
    }
    ITextFont* gRuvuFontSaved = nullptr;
};

TEST_F(ImageButtonDraw, NothingIsDrawnUntilCached)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\b0.tga", "", false, 3, 1);
    button.setBounds(10, 10, 50, 30);
    button.render(false);
    button.renderSelected();
    // One check covers both renders above, plain and selected, because neither may leave a list
    // behind.
    EXPECT_TRUE(takeDrawn().empty());
    button.cache();
    button.render(false);
    const std::vector<SDrawnList> lists = takeDrawn();
    ASSERT_EQ(1u, lists.size());
    // The picture fills the bounds exactly: 10 + 50 = 60 on the right and 10 + 30 = 40 at the
    // bottom.
    EXPECT_EQ(10.0f, lists[0].minX());
    EXPECT_EQ(60.0f, lists[0].maxX());
    EXPECT_EQ(40.0f, lists[0].maxY());
}

TEST_F(ImageButtonDraw, SelectedWithAHighlightShowsItAndTheCaptionInItsSelectedColour)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\b0.tga", "ui\\b_hl.tga", false, 3, 1);
    button.setButtonText("AA");
    button.SetButtonTextColorSelected(0xFF00FF00u);
    button.setBounds(100, 100, 80, 40);
    button.cache();
    button.renderSelected();
    const std::vector<SDrawnList> lists = takeDrawn();
    ASSERT_FALSE(lists.empty());
    // White vertices belong to pictures here, since the caption is green. Four make one quad; if
    // the plain picture were drawn under the highlight there would be eight.
    const std::vector<SD3DTLVertex> pictures = verticesOfColour(lists, 0xFFFFFFFFu);
    EXPECT_EQ(4u, pictures.size()) << "the highlight alone";
    EXPECT_TRUE(verticesOfColour(lists, 0x502F6100u).empty()) << "no shading box over a highlight";
    EXPECT_FALSE(verticesOfColour(lists, 0xFF00FF00u).empty()) << "the caption";
}

// A caption reads cleanly: a light one over a black shadow, a dark one
// (the highlighted buttons' black) over none, which would only smear it.
TEST_F(ImageButtonDraw, OnlyALightCaptionHasADarkShadow)
{
    // The cases show that one channel does not decide: 0xFF00CCFF counts as light with no red at
    // all, and 0xFF2F3F6F as dark in spite of its blue of 0x6F.
    const struct {
        u32 colour;
        bool shadow;
    } kCases[] = {
        { 0xFFFFFFFFu, true }, { 0xFFEEEEEEu, true }, { 0xFF00CCFFu, true },
        { 0xFF101010u, false }, { 0xFF2F3F6Fu, false },
    };
    for (const auto& c : kCases) {
        CImageButtonItem button;
        button.setImageTexture("ui\\b0.tga", "ui\\b_hl.tga", false, 3, 1);
        button.setButtonText("START");
        button.SetButtonTextColor(c.colour);
        button.setBounds(100, 100, 80, 40);
        button.cache();
        button.render(false);
        const std::vector<SDrawnList> lists = takeDrawn();
        EXPECT_FALSE(verticesOfColour(lists, c.colour).empty()) << std::hex << c.colour;
        // Pure black identifies the shadow. No caption in the table is pure black, the darkest
        // being 0xFF101010, so a caption cannot be mistaken for its own shadow.
        EXPECT_EQ(c.shadow, !verticesOfColour(lists, 0xFF000000u).empty()) << std::hex << c.colour;
    }
}

TEST_F(ImageButtonDraw, SelectedWithoutHighlightIsShaded)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\b0.tga", "", false, 3, 1);
    // The half pixel makes the truncation visible. On the left 98.5 becomes 98, plus 3 is 101; on
    // the right 183.5 becomes 183, minus 3 is 180, and the inclusive corner makes it 181.
    button.setBounds(100.5f, 100, 80, 40);
    button.cache();
    button.renderSelected();
    const std::vector<SD3DTLVertex> box = verticesOfColour(takeDrawn(), 0x502F6100u);
    ASSERT_EQ(4u, box.size());
    EXPECT_EQ(101.0f, spanMin(box)) << "trunc(x - 2) + 3";
    EXPECT_EQ(181.0f, spanMax(box)) << "trunc(x + w + 3) - 3, and one pixel for the inclusive corner";
}

TEST_F(ImageButtonDraw, TwoRecordsNeitherPulseNorShowTheCaption)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\b0.tga", "", true, 3, 1);
    // This is the second record, the first being the picture given to setImageTexture.
    button.addImageTextureSequence("ui\\b1.tga");
    button.setButtonText("AA");
    button.setBounds(100, 100, 80, 40);
    button.cache();
    // Several drawings are needed because a pulse would show as an alpha or frame that changes
    // from one to the next. A caption would add to the two lists, although text and font are both
    // present.
    for (int i = 0; i < 3; i++) {
        button.renderSelected();
        const std::vector<SDrawnList> lists = takeDrawn();
        ASSERT_EQ(2u, lists.size()) << "the picture and its shading";
        EXPECT_EQ(0xFFu, lists[0].alpha());
        EXPECT_EQ(0, button.getCurrentFrame());
    }
}

TEST_F(ImageButtonDraw, ThreeRecordsPulseTheirFramesInAndOut)
{
    CImageButtonItem button;
    button.setImageTexture("ui\\b0.tga", "", true, 3, 1);
    button.addImageTextureSequence("ui\\b1.tga");
    button.addImageTextureSequence("ui\\b2.tga");
    button.setBounds(100, 100, 80, 40);
    button.cache();
    // The pulse is shared by every button: run to its next bottom, 10 %.
    struct SStep {
        // Despite its name, percent holds the alpha byte of the pulse, 0 to 255: 10 % is stored as
        // 25 and 15 % as 38, the fractions being cut off.
        int frame, percent;
    };
    std::vector<SStep> steps;
    // The four cycles checked below take 4 * 38 = 152 drawings. With a start of at most 39 the
    // last index read is 190, inside these 200.
    for (int i = 0; i < 200; i++) {
        button.renderSelected();
        const std::vector<SDrawnList> lists = takeDrawn();
        ASSERT_EQ(3u, lists.size()) << "the pulse, the picture, the shading";
        steps.push_back({ button.getCurrentFrame(), (int)lists[0].alpha() });
    }
    // A cycle starts rising from 10 % with the next frame.
    size_t start = 0;
    // The bottom appears twice in a row, as the end of one cycle and the start of the next. Only
    // the second 25 is followed by 38, so the pair finds the true start; on the way down the order
    // is 38, then 25.
    while (start + 1 < steps.size() && !(steps[start].percent == 25 && steps[start + 1].percent == 38))
        start++;
    ASSERT_LT(start, 40u);
    const int firstFrame = steps[start].frame;
    ASSERT_TRUE(firstFrame == 1 || firstFrame == 2) << "the plain picture takes no part";
    // 10 % up to 100 % (held for one more drawing as it turns) and down to
    // 10 % again in steps of 5: 38 drawings a cycle.
    for (int cycle = 0; cycle < 4; cycle++) {
        // Frames 1 and 2 alternate from cycle to cycle, and 3 - firstFrame gives the other one.
        const int frame = cycle % 2 == 0 ? firstFrame : 3 - firstFrame;
        for (int k = 0; k < 38; k++) {
            const SStep& s = steps[start + cycle * 38 + k];
            // Steps 0 to 18 rise from 10 to 100. Step 19 repeats 100, and step 37 is back at 100 -
            // 5 * 18 = 10.
            const int percent = k <= 18 ? 10 + 5 * k : 100 - 5 * (k - 19);
            EXPECT_EQ((int)(255.0f * percent / 100.0f), s.percent) << "cycle " << cycle << " step " << k;
            EXPECT_EQ(frame, s.frame) << "cycle " << cycle << " step " << k;
        }
    }
}

} // namespace
