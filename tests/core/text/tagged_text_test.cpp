// Tagged text layout: wrapping, tags, symbols, alignment and the faults a
// text can carry, measured with a fixed-advance font so every position can
// be worked out by hand (10 pixels a character, 20 pixels a line at scale 1).

#include "core/text/tagged_text.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/core_hooks.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "support/test_support.h"

const char* messageLookup(const char* key);

namespace {

struct SDrawnText {
    int x, y;
    u32 colour, shadow;
    std::string text;
    EFontShadowType shadowType;
};

class CFixedFont : public ITextFont {
public:
    float getTextWidth(const char* text) const override { return 10.0f * scale * (float)strlen(text); }
    int getNominalHeight() const override { return 20; }
    float getScale() const override { return scale; }
    void setScale(float s) override { scale = s; }
    EFontShadowType getShadowType() const override { return shadowType; }
    void setShadowType(EFontShadowType type) override { shadowType = type; }
    void drawText(int x, int y, u32 colour, u32 shadow, const char* text) const override
    {
        drawn.push_back({x, y, colour, shadow, text, shadowType});
    }

    float scale = 1.0f;
    EFontShadowType shadowType = eFontShadowNone;
    mutable std::vector<SDrawnText> drawn;
};

class CPolyRecorder : public ITextPolyDrawer {
public:
    void drawPoly(const STextPoly& poly) override { polys.push_back(poly); }
    std::vector<STextPoly> polys;
};

// The game base's control mappings as the texts see them (core/core_hooks.h):
// "@@Look@@" is the left stick's x axis (11), "@@Jump@@" button 2,
// "@@Throw@@" the classic controller's a (22), "@@Far@@" button 40, which no
// record shows, and the button bars' tags their default buttons; the tags
// asked for are kept.
std::vector<std::string> gAskedTags;

int buttonMappingForTag(const char* tag)
{
    static const struct {
        const char* tag;
        int button;
    } kButtons[] = { { "@@Jump@@", 2 }, { "@@Throw@@", 22 }, { "@@Far@@", 40 }, { "@@okButtonName@@", 28 },
                     { "@@cancelButtonName@@", 31 }, { "@@TagButtonName@@", 5 }, { "@@ok2ButtonName@@", 29 } };
    for (const auto& b : kButtons)
        if (!__zevi_stricmp(tag, b.tag))
            return b.button;
    return -1;
}

const SGameHooks kMappingHooks = {
    []() { return false; },
    [](const char*) {},
    []() { return 0.0f; },
    []() { return 0.0f; },
    []() {},
    [](const char* tag) {
        gAskedTags.push_back(tag);
        return !__zevi_stricmp(tag, "@@Look@@") ? 11 : -1;
    },
    buttonMappingForTag,
};

class TaggedText : public testing::Test {
protected:
    void SetUp() override
    {
        gAskedTags.clear();
        gGameHooks.install(&kMappingHooks);
        gTextPolyDrawer = &polys;
    }
    void TearDown() override
    {
        gGameHooks.install(nullptr);
        gTextPolyDrawer = nullptr;
    }

    // Parses and places at the top left of a frame of the width; answers
    // each element as "line:x,y,w,h:text" ('#' for an icon), joined by '|'.
    std::string layout(const char* text, int width, int language = 0)
    {
        CTaggedTextParser parser;
        parser.setFont(&font);
        parser.setLanguage(language);
        DynamicString err;
        bool ok = parser.parse(text, width, err);
        EXPECT_TRUE(ok) << text << ": " << (const char*)err;
        parser.position(0, 0, width, eTextAlignX_Left, eTextAlignY_Top);
        return describe(parser);
    }

    static std::string describe(const CTaggedTextParser& parser)
    {
        std::string out;
        for (int i = 0; i < parser.elements.n(); i++) {
            const CTaggedTextElement& e = parser.elements[i];
            char buf[256];
            snprintf(buf, sizeof buf, "%s%d:%d,%d,%d,%d:%s", i ? "|" : "", e.line, e.x, e.y, e.width, e.height,
                     e.kind == CTaggedTextElement::eKindIcon ? "#" : e.text);
            out += buf;
        }
        return out;
    }

    CFixedFont font;
    CPolyRecorder polys;
};

TEST_F(TaggedText, LayoutOfWordsTagsAndSymbols)
{
    struct SCase {
        const char* text;
        int width;
        int language;
        const char* expected;
    };
    const SCase kCases[] = {
        {"hello world", 200, 0, "0:0,0,110,20:hello world"},
        // Wraps at the last blank that fits; the blank is dropped at the cut.
        {"hello world foo", 100, 0, "0:0,0,50,20:hello|1:0,20,90,20:world foo"},
        {"  leading blanks", 200, 0, "0:0,0,140,20:leading blanks"},
        // In French the blank before a question mark does not break the line.
        {"Oui Quoi ?", 85, 0, "0:0,0,80,20:Oui Quoi|1:0,20,10,20:?"},
        {"Oui Quoi ?", 85, 1, "0:0,0,30,20:Oui|1:0,20,60,20:Quoi ?"},
        {"Oui Quoi !", 85, 1, "0:0,0,30,20:Oui|1:0,20,60,20:Quoi !"},
        {"a@@nl@@b", 100, 0, "0:0,0,10,20:a|1:0,20,10,20:b"},
        {"a@@ NewLine @@   b", 100, 0, "0:0,0,10,20:a|1:0,20,10,20:b"},
        // An empty line index takes no height.
        {"a@@nl@@@@nl@@b", 100, 0, "0:0,0,10,20:a|2:0,20,10,20:b"},
        {"a@@doubleNewLine@@b", 100, 0, "0:0,0,10,40:a|1:0,40,10,20:b"},
        {"@@doubleNewLine@@b", 100, 0, "1:0,0,10,20:b"},
        // A tag on an empty line doubles nothing: the element above keeps
        // its height however many follow.
        {"a@@doubleNewLine@@@@doubleNewLine@@b", 100, 0, "0:0,0,10,40:a|2:0,40,10,20:b"},
        {"a@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@"
         "@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@@@doubleNewLine@@b",
         100, 0, "0:0,0,10,40:a|10:0,40,10,20:b"},
        {"a@@nl@@@@doubleNewLine@@b", 100, 0, "0:0,0,10,20:a|2:0,20,10,20:b"},
        // Text is bottom-aligned in its line and icons centred on it.
        {"Press @@BigArrowLeft@@ now", 300, 0, "0:0,10,60,20:Press |0:60,15,30,30:#|0:90,10,40,20: now"},
        {"@@bigarrowup@@@@BigArrowDown@@@@BigArrowRight@@", 300, 0,
         "0:0,15,30,30:#|0:30,15,30,30:#|0:60,15,30,30:#"},
        // A symbol that does not fit takes the word before it to the next
        // line, and that word is laid out once.
        {"ab cd@@BigArrowUp@@", 60, 0, "0:0,0,20,20:ab|1:0,30,20,20:cd|1:20,35,30,30:#"},
        // A symbol needs 10 pixels of room beyond its width.
        {"a bc@@BigArrowUp@@", 75, 0, "0:0,0,10,20:a|1:0,30,20,20:bc|1:20,35,30,30:#"},
        {"a bc@@BigArrowUp@@", 80, 0, "0:0,10,40,20:a bc|0:40,15,30,30:#"},
        // A symbol that fits on no line stays on its own, over the width.
        {"@@BigArrowUp@@ x", 20, 0, "0:0,15,30,30:#|1:0,30,10,20:x"},
        // A word with no break before it keeps the symbol on its line rather
        // than moving both down for ever.
        {"longword@@BigArrowUp@@", 90, 0, "0:0,10,80,20:longword|0:80,15,30,30:#"},
        // A symbol with no room after it pushes the next word down, leaving
        // an empty run.
        {"@@BigArrowUp@@wordy", 60, 0, "0:0,15,30,30:#|0:30,10,0,20:|1:0,30,50,20:wordy"},
        // Buttons show their icons, a classic controller's its label, and a
        // button no record shows "???"; the stick has an icon.
        {"@@startButtonName@@", 200, 0, "0:0,15,30,30:#"},
        {"@@Jump@@ up", 200, 0, "0:0,15,30,30:#|0:30,10,30,20: up"},
        {"@@Throw@@", 200, 0, "0:0,0,10,20:a"},
        {"@@Far@@", 200, 0, "0:0,0,30,20:???"},
        {"@@ look @@!", 200, 0, "0:0,15,30,30:#|0:30,10,10,20:!"},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(c.expected, layout(c.text, c.width, c.language)) << c.text << " in " << c.width;
}

TEST_F(TaggedText, RunsAreCutAtTheirLengthLimit)
{
    // 60 words of 3 characters and a blank: 240 characters in a wide frame.
    std::string text;
    for (int i = 0; i < 60; i++)
        text += "abc ";
    CTaggedTextParser parser;
    parser.setFont(&font);
    DynamicString err;
    ASSERT_TRUE(parser.parse(text.c_str(), 100000, err)) << (const char*)err;
    std::string joined;
    for (int i = 0; i < parser.elements.n(); i++) {
        const CTaggedTextElement& e = parser.elements[i];
        EXPECT_LE(strlen(e.text), 127u);
        EXPECT_EQ(i, e.line);
        joined += std::string(i ? " " : "") + e.text;
    }
    EXPECT_EQ(text, joined);
    EXPECT_EQ(2, parser.elements.n());
}

TEST_F(TaggedText, SymbolsLookUpTheirControlsAndScaleWithTheFont)
{
    CTaggedTextParser parser;
    parser.setFont(&font);
    DynamicString err;
    ASSERT_TRUE(parser.parse("@@Look@@@@selectButtonName@@", 1000, err));
    ASSERT_EQ(2, parser.elements.n());
    const CTaggedTextElement& stick = parser.elements[0];
    EXPECT_EQ(CTaggedTextElement::eKindIcon, stick.kind);
    EXPECT_EQ(0.5f, stick.u0);
    EXPECT_EQ(0.25f, stick.v0);
    EXPECT_EQ(0.75f, stick.u1);
    EXPECT_EQ(0.5f, stick.v1);
    EXPECT_EQ(std::vector<std::string>({"@@Look@@", "@@selectButtonName@@"}), gAskedTags);
    EXPECT_STREQ(messageLookup("BACK"), parser.elements[1].text);

    font.scale = 2.0f;
    parser.setDefaults();
    parser.setFont(&font);
    ASSERT_TRUE(parser.parse("@@BigArrowLeft@@", 1000, err));
    ASSERT_EQ(1, parser.elements.n());
    EXPECT_EQ(60, parser.elements[0].width);
    EXPECT_EQ(60, parser.elements[0].height);
    EXPECT_EQ(0.625f, parser.elements[0].u0);
    EXPECT_EQ(0.80859375f, parser.elements[0].u1);
}

// The button bars' hints: each default button's icon, from the icons'
// picture (A, B, 1 along its top row, MINUS below B).
TEST_F(TaggedText, TheButtonBarsButtonsShowTheirIcons)
{
    const struct {
        const char* tag;
        float u0, v0;
    } kCases[] = {
        {"@@okButtonName@@", 0.0f, 0.0f},
        {"@@cancelButtonName@@", 0.25f, 0.0f},
        {"@@ok2ButtonName@@", 0.5f, 0.0f},
        {"@@TagButtonName@@", 0.25f, 0.25f},
    };
    CTaggedTextParser::cache();
    for (const auto& c : kCases) {
        CTaggedTextParser parser;
        parser.setFont(&font);
        DynamicString err;
        ASSERT_TRUE(parser.parse(c.tag, 1000, err)) << c.tag << ": " << (const char*)err;
        ASSERT_EQ(1, parser.elements.n()) << c.tag;
        const CTaggedTextElement& e = parser.elements[0];
        EXPECT_EQ(CTaggedTextElement::eKindIcon, e.kind) << c.tag;
        EXPECT_EQ(c.u0, e.u0) << c.tag;
        EXPECT_EQ(c.v0, e.v0) << c.tag;
        EXPECT_EQ(c.u0 + 0.25f, e.u1) << c.tag;
        EXPECT_EQ(c.v0 + 0.25f, e.v1) << c.tag;
        EXPECT_STREQ(kControllerIconsPicture, e.texture.name) << c.tag;
    }
    controllerIconsTexture.name[0] = 0;
}

TEST_F(TaggedText, FaultsAreReportedAndBounded)
{
    const std::string longName(59, 'x');    // "@@" + 59 + "@@" = 63 characters
    const std::string tooLong(60, 'x');     // 64 characters
    const std::string tag63 = "ok @@" + longName + "@@";
    const std::string tag64 = "ok @@" + tooLong + "@@";
    const std::string unterminated = "ok @@" + std::string(5000, 'a');
    struct SCase {
        std::string text;
        int width;
        std::string error;   // a prefix of the reason
        int kept;            // elements left in the parser
    };
    const SCase kCases[] = {
        {"x @@BigArrowUp", 200, "Syntax error starting at '        @@BigArrowUp'", 1},
        {"@@nl@ x", 200, "Syntax error starting at '             @@nl@ x'", 0},
        {"@@@@", 200, "Syntax error starting at '                @@@@'", 0},
        {"@@Bogus@@", 200, "Unknown tag 'Bogus'", 0},
        {tag63, 10000, "Unknown tag '" + longName + "'", 1},
        {tag64, 10000, "Buffer overrun", 1},
        {unterminated, 100000, "Syntax error starting at '@@aaaa", 1},
        {"Supercalifragilistic", 50, "Width of 50 could not fit text 'Supercalifragilistic'", 0},
        {"hello Supercalifragilistic", 60, "Width of 60 could not fit text 'hello Supercalifragilistic'", 1},
        {std::string(200, 'w'), 100000, "Width of 100000 could not fit text 'www", 0},
    };
    for (const SCase& c : kCases) {
        CTaggedTextParser parser;
        parser.setFont(&font);
        DynamicString err;
        EXPECT_FALSE(parser.parse(c.text.c_str(), c.width, err)) << c.text;
        EXPECT_EQ(0, strncmp(err, c.error.c_str(), c.error.size())) << (const char*)err;
        // The quoted text is bounded, so any text gives a short message.
        EXPECT_LT(err.length(), 1100);
        EXPECT_EQ(c.kept, parser.elements.n()) << c.text;
    }
}

TEST_F(TaggedText, PositionAlignsLinesInTheFrame)
{
    struct SCase {
        ETextAlignX alignX;
        ETextAlignY alignY;
        const char* expected;
    };
    // Lines 20 and 40 pixels wide, 20 high, in a frame 100 wide at (100, 200).
    const SCase kCases[] = {
        {eTextAlignX_Left, eTextAlignY_Top, "0:100,200,20,20:ab|1:100,220,40,20:abcd"},
        {eTextAlignX_Center, eTextAlignY_Center, "0:90,180,20,20:ab|1:80,200,40,20:abcd"},
        {eTextAlignX_Right, eTextAlignY_Bottom, "0:80,160,20,20:ab|1:60,180,40,20:abcd"},
    };
    for (const SCase& c : kCases) {
        CTaggedTextParser parser;
        parser.setFont(&font);
        DynamicString err;
        ASSERT_TRUE(parser.parse("ab@@nl@@abcd", 100, err));
        parser.position(100, 200, 100, c.alignX, c.alignY);
        EXPECT_EQ(c.expected, describe(parser));
        EXPECT_EQ(40, parser.getWidth());
        EXPECT_EQ(40, parser.getHeight());
    }
}

TEST_F(TaggedText, SizesCountLinesByWalkingTheElements)
{
    CTaggedTextParser parser;
    parser.setFont(&font);
    EXPECT_EQ(0, parser.getWidth());
    EXPECT_EQ(0, parser.getHeight());
    DynamicString err;
    // Lines 0 and 2: the walk counts the second line as line 1 and stops
    // summing heights at the missing index.
    ASSERT_TRUE(parser.parse("a@@nl@@@@nl@@bcd@@BigArrowUp@@", 1000, err));
    EXPECT_EQ(30, parser.getWidth());
    EXPECT_EQ(20, parser.getHeight());
    parser.setDefaults();
    parser.setFont(&font);
    ASSERT_TRUE(parser.parse("@@BigArrowUp@@ab@@nl@@abcdef", 1000, err));
    EXPECT_EQ(60, parser.getWidth());
    EXPECT_EQ(50, parser.getHeight());
}

TEST_F(TaggedText, RenderFadesColoursAndRestoresTheShadowType)
{
    CTaggedTextParser parser;
    parser.setFont(&font);
    parser.setOpacity(0.5f);
    parser.setShadowColor(0xFF102030);
    parser.setShadowType((EFontShadowType)2);
    parser.setColor(0xFF112233);
    font.shadowType = (EFontShadowType)5;
    DynamicString err;
    ASSERT_TRUE(parser.parse("hi @@BigArrowUp@@", 200, err));
    parser.position(10, 20, 200, eTextAlignX_Left, eTextAlignY_Top);
    parser.render();
    ASSERT_EQ(1u, font.drawn.size());
    const SDrawnText& t = font.drawn[0];
    EXPECT_EQ("hi ", t.text);
    EXPECT_EQ(10, t.x);
    EXPECT_EQ(30, t.y);
    EXPECT_EQ(0x7F112233u, t.colour);   // 255 × (255/255 × 0.5) truncated
    EXPECT_EQ(0x7F102030u, t.shadow);
    EXPECT_EQ(2, t.shadowType);
    EXPECT_EQ(5, font.shadowType);
    ASSERT_EQ(1u, polys.polys.size());
    const STextPoly& p = polys.polys[0];
    EXPECT_EQ(40.0f, p.x);
    EXPECT_EQ(35.0f, p.y);
    EXPECT_EQ(30.0f, p.width);
    EXPECT_EQ(1, p.alignX);
    EXPECT_EQ(3, p.alignY);
    EXPECT_EQ(0x7F112233u, p.colour);
    EXPECT_EQ(0.25f, p.u0);
    EXPECT_EQ(&parser.elements[1].texture, p.texture);
}

TEST_F(TaggedText, ArrowFlagsAddArrowsOnTheIconEdges)
{
    CTaggedTextElement e = {};
    e.kind = CTaggedTextElement::eKindIcon;
    e.x = 100;
    e.y = 50;
    e.width = 40;
    e.height = 30;
    e.color = 0xFFFFFFFF;
    e.opacity = 1.0f;
    e.arrowUp = e.arrowDown = e.arrowLeft = e.arrowRight = 1;
    e.render();
    ASSERT_EQ(5u, polys.polys.size());
    struct SExpected {
        float x, y;
        int alignX, alignY;
        float u0;
    };
    const SExpected kArrows[4] = {
        {120, 35, 3, 1, 0.25f}, {120, 65, 3, 2, 0.4375f}, {100, 50, 1, 3, 0.625f}, {140, 50, 2, 3, 0.25f},
    };
    for (int i = 0; i < 4; i++) {
        const STextPoly& p = polys.polys[i + 1];
        EXPECT_EQ(kArrows[i].x, p.x) << i;
        EXPECT_EQ(kArrows[i].y, p.y) << i;
        EXPECT_EQ(48.0f, p.width) << i;
        EXPECT_EQ(kArrows[i].alignX, p.alignX) << i;
        EXPECT_EQ(kArrows[i].alignY, p.alignY) << i;
        EXPECT_EQ(kArrows[i].u0, p.u0) << i;
    }
    // Without a polygon drawer icons are skipped.
    gTextPolyDrawer = nullptr;
    e.render();
    EXPECT_EQ(5u, polys.polys.size());
}

TEST_F(TaggedText, RenderTaggedTextDrawsTheTextOrTheReason)
{
    font.shadowType = (EFontShadowType)3;
    renderTaggedText("one two", &font, 320, 240, 200, eTextAlignX_Center, eTextAlignY_Center, 0xFF00FF00);
    ASSERT_EQ(1u, font.drawn.size());
    EXPECT_EQ(285, font.drawn[0].x);
    EXPECT_EQ(230, font.drawn[0].y);
    EXPECT_EQ(0xFF00FF00u, font.drawn[0].colour);
    EXPECT_EQ(0xFF000000u, font.drawn[0].shadow);
    EXPECT_EQ(0, font.drawn[0].shadowType);
    EXPECT_EQ(3, font.shadowType);

    font.drawn.clear();
    renderTaggedText("bad @@Nonsense@@", &font, 320, 240, 200, eTextAlignX_Center, eTextAlignY_Center, 0xFF00FF00);
    ASSERT_EQ(1u, font.drawn.size());
    EXPECT_EQ("Unknown tag 'Nonsense'", font.drawn[0].text);
    EXPECT_EQ(320, font.drawn[0].x);
    EXPECT_EQ(240, font.drawn[0].y);
    EXPECT_EQ(0u, font.drawn[0].shadow);
}

TEST_F(TaggedText, DefaultsAndTheStartOfLineWarning)
{
    CFixedFont title;
    ITextFont* saved = gTitleFont;
    gTitleFont = &title;
    CTaggedTextParser parser;
    EXPECT_EQ(&title, parser.font);
    EXPECT_EQ(1.0f, parser.opacity);
    EXPECT_EQ(0xFFFFFFFFu, parser.color);
    EXPECT_EQ(0xFF000000u, parser.shadowColor);
    EXPECT_EQ(eFontShadowNone, parser.shadowType);
    DynamicString err;
    std::string report = captureReport([&] { EXPECT_TRUE(parser.parse("@@doubleNewLine@@", 100, err)); });
    EXPECT_NE(std::string::npos,
              report.find("**** PARSE WARNING **** @@doubleNewLine@@ tag has no effect at start of line"));
    EXPECT_EQ(0, parser.elements.n());
    parser.setOpacity(0.25f);
    parser.setFont(&font);
    ASSERT_TRUE(parser.parse("x", 100, err));
    parser.setDefaults();
    EXPECT_EQ(0, parser.elements.n());
    EXPECT_EQ(1.0f, parser.opacity);
    EXPECT_EQ(&title, parser.font);
    gTitleFont = saved;
}

} // namespace
