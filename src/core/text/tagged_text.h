// Tagged text: on-screen text with inline tags between double at-signs, for
// line breaks and controller symbols (the physical button or stick a logical
// control is mapped to, direction arrows). A parser lays such a text out in
// lines no wider than a width, as runs of text drawn with a font and icons
// drawn as 2D polygons; renderTaggedText parses, places and draws in one go.
//
// Tags: "@@nl@@" or "@@newline@@" end the line; "@@doubleNewLine@@" ends it
// and doubles the height of the last element; "@@startButtonName@@",
// "@@selectButtonName@@", the big arrows ("@@BigArrowUp@@" and its siblings)
// and the parser tags of the logical controls show symbols. Names compare
// ignoring case and surrounding blanks. A whole tag is shorter than 64
// characters.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/text_font.h"

class String;

enum ETextAlignX {
    eTextAlignX_Left = 0,
    eTextAlignX_Center = 1,
    eTextAlignX_Right = 2,
};

enum ETextAlignY {
    eTextAlignY_Top = 0,
    eTextAlignY_Center = 1,
    eTextAlignY_Bottom = 2,
};

// Gives scripts the two alignment enumerations, under these names.
class TaggedTextGlobals {
public:
    static void initClass();
};

class CTaggedTextElement {
public:
    enum EKind {
        eKindText = 0,
        eKindIcon = 1,
    };
    enum { kMaxText = 127 };

    // Draws the element with its colour's alpha (and its shadow colour's,
    // unless 0) scaled by its opacity. An icon is centred vertically on y and
    // its arrow flags add arrows on its edges.
    void render() const;

    // Pixels. After parsing, positions are relative to the text's top left
    // corner; after CTaggedTextParser::position they are on the screen. A
    // text element's y is its top, an icon's y its vertical centre.
    s32 x, y, width, height;
    s32 line;        // line index, from 0
    s32 kind;        // EKind
    u32 color;       // 0xAARRGGBB
    f32 opacity;

    // Text elements.
    ITextFont* font;
    u32 shadowColor;
    char text[kMaxText + 1];

    // Icon elements.
    STextIconTexture texture;
    f32 u0, v0, u1, v1;   // texture rectangle: left, top, right, bottom
    u8 arrowUp, arrowDown, arrowLeft, arrowRight;
};

// One symbol of the icon tables: the physical control it shows, its size
// before scaling and where it lies in the controller icon texture.
struct STagLayoutInfo {
    const char* name;
    s32 number;              // physical control number; -1 none
    f32 width, height;
    f32 u0, u1, v0, v1;      // left u, right u, top v, bottom v
    u8 arrowUp, arrowDown, arrowLeft, arrowRight;
    const char* label;       // a message key shown instead of the icon; empty for none
};

enum { kTagButtonRecords = 33 };   // the physical buttons 0 to 32

extern const STagLayoutInfo kTagBigArrowLayoutInfo[4];
extern const STagLayoutInfo kTagAxisLayoutInfo[4];
extern const STagLayoutInfo kTagButtonLayoutInfo[kTagButtonRecords];
extern const STagLayoutInfo kTagArrowUpLayoutInfo;
extern const STagLayoutInfo kTagArrowDownLayoutInfo;
extern const STagLayoutInfo kTagArrowLeftLayoutInfo;
extern const STagLayoutInfo kTagArrowRightLayoutInfo;

// The texture every icon samples: the controller icons' picture, named by
// CTaggedTextParser::cache (empty until then, which draws the icons
// untextured).
extern STextIconTexture controllerIconsTexture;
#define kControllerIconsPicture "ui\\Interface\\Common\\ControllerIcons.tga"

class CTaggedTextParser {
public:
    enum { kMaxTagLength = 63 };   // a whole tag, at-signs included

    CTaggedTextParser();

    // Appends the elements of the text laid out in lines no wider than width.
    // False on a fault, with the reason in err and the elements placed so far
    // kept: a tag without its closing at-signs or longer than kMaxTagLength,
    // an unknown tag name, or a word that fits on no line.
    bool parse(const char* text, int width, String& err);
    // Places the lines in the frame: x is the frame's left edge, centre or
    // right edge by alignX, y its top, middle or bottom by alignY. Lines are
    // aligned within the width; text is bottom-aligned in its line and icons
    // centred.
    void position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY);
    // Draws every element in the parser's colour, with the font's shadow
    // type set to the parser's for the duration.
    void render();

    // The widest line's width and the sum of line heights. Both count lines
    // by walking the elements, so they match the layout only when line
    // indexes have no gaps (and for the height, when each line's first
    // element is its tallest).
    int getWidth() const;
    int getHeight() const;

    void setFont(ITextFont* f) { font = f; }
    void setOpacity(float o) { opacity = o; }
    void setColor(u32 c) { color = c; }
    void setShadowColor(u32 c) { shadowColor = c; }
    void setShadowType(EFontShadowType t) { shadowType = t; }
    // The language whose wrapping rules apply (ELanguage); setDefaults takes
    // the current text language.
    void setLanguage(int l) { language = l; }
    // The default settings and no elements.
    void setDefaults();

    // Names the controller icons' picture as the icons' texture.
    static void cache();

    Array<CTaggedTextElement> elements;
    ITextFont* font;           // default gTitleFont
    float opacity;             // default 1
    u32 color;                 // default 0xFFFFFFFF
    u32 shadowColor;           // default 0xFF000000
    EFontShadowType shadowType;
    int language;

private:
    bool parseTag(const char* name, CTaggedTextElement* element, String& err);
    void fillInPhysicalButtonElement(int number, CTaggedTextElement* element);
    void fillInPhysicalAxisElement(int number, CTaggedTextElement* element);
    void fillInBigArrowElement(int index, CTaggedTextElement* element);
    void fillInElement(const STagLayoutInfo* info, CTaggedTextElement* element);
    void fillInTextElement(const char* text, CTaggedTextElement* element);
    int fontHeight() const;
};

// Parses the text with a default parser using the font, places it and draws
// it in the colour, its text over the parser's black shadow (the font's
// shadow type none for the duration); when the text cannot be parsed, draws
// the reason at (x, y) instead.
void renderTaggedText(const char* text, ITextFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY, unsigned int color);
// The same with the text's shadow in shadowColor (0 for none).
void renderTaggedText(const char* text, ITextFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY, unsigned int color, unsigned int shadowColor);

// ---- Seams -----------------------------------------------------------------
// The physical axis or button mapped to the logical control whose parser tag
// ("@@name@@", at-signs included) is given, for player 0; -1 when none or
// while there is no game base (gGameHooks, core/core_hooks.h).
int getAxisMappingForTaggedText(const char* tag);
int getButtonMappingForTaggedText(const char* tag);
// The current text language (ELanguage); in French a blank before an
// exclamation or question mark is not a place to wrap: the message table's
// current language.
int getTaggedTextLanguage();
