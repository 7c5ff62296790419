#include "core/text/tagged_text.h"
#include "core/text/newmsg.h"

#include <stdio.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

ITextFont* gTitleFont;
ITextPolyDrawer* gTextPolyDrawer;
STextIconTexture controllerIconsTexture;

// The icons' picture is a 4 x 4 grid of quarters: A, B, 1 and 2 along its
// top; PLUS, MINUS and the two sticks below them; HOME, Z, C and the
// +Control Pad; and the four big arrows along the bottom, after an empty
// quarter. The right arrow has a slot of its own (the table once gave it
// the span of the three others).
const STagLayoutInfo kTagBigArrowLayoutInfo[4] = {
    {"BigArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1.0f, 0, 0, 0, 0, ""},
    {"BigArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1.0f, 0, 0, 0, 0, ""},
    {"BigArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1.0f, 0, 0, 0, 0, ""},
    {"BigArrowRight", 0, 48, 48, 0.8125f, 0.99609375f, 0.75f, 1.0f, 0, 0, 0, 0, ""},
};

const STagLayoutInfo kTagAxisLayoutInfo[4] = {
    {"AxisXLeft", 11, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYLeft", 12, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisXRight", 8, 64, 64, 0.75f, 1.0f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYRight", 9, 64, 64, 0.75f, 1.0f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
};

// The physical buttons (platform/wiicont.cpp numbers them): the remote's
// and the nunchuk's by their pictures, the directions by the big arrows;
// those without a picture (the classic controller's, HOME's shake) by a
// label. 28 to 31 are A, 1, 2 and B whichever controller pressed them.
#define TAG_CELL(column, row) 0.25f * (column), 0.25f * ((column) + 1), 0.25f * (row), 0.25f * ((row) + 1)
#define TAG_ARROW(index)                                                                              \
    kTagBigArrowLayoutInfo[index].u0, kTagBigArrowLayoutInfo[index].u1, kTagBigArrowLayoutInfo[index].v0, \
        kTagBigArrowLayoutInfo[index].v1
const STagLayoutInfo kTagButtonLayoutInfo[kTagButtonRecords] = {
    {"A", 0, 64, 64, TAG_CELL(0, 0), 0, 0, 0, 0, ""},
    {"B", 1, 64, 64, TAG_CELL(1, 0), 0, 0, 0, 0, ""},
    {"1", 2, 64, 64, TAG_CELL(2, 0), 0, 0, 0, 0, ""},
    {"2", 3, 64, 64, TAG_CELL(3, 0), 0, 0, 0, 0, ""},
    {"Plus", 4, 64, 64, TAG_CELL(0, 1), 0, 0, 0, 0, ""},
    {"Minus", 5, 64, 64, TAG_CELL(1, 1), 0, 0, 0, 0, ""},
    {"Left", 6, 48, 48, TAG_ARROW(2), 0, 0, 0, 0, ""},
    {"Right", 7, 48, 48, TAG_ARROW(3), 0, 0, 0, 0, ""},
    {"Up", 8, 48, 48, TAG_ARROW(0), 0, 0, 0, 0, ""},
    {"Down", 9, 48, 48, TAG_ARROW(1), 0, 0, 0, 0, ""},
    {"Z", 10, 64, 64, TAG_CELL(1, 2), 0, 0, 0, 0, ""},
    {"C", 11, 64, 64, TAG_CELL(2, 2), 0, 0, 0, 0, ""},
    {"Home", 12, 64, 64, TAG_CELL(0, 2), 0, 0, 0, 0, ""},
    {"ShakeX", 13, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "Shake"},
    {"ShakeY", 14, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "Shake"},
    {"ShakeZ", 15, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "Shake"},
    {"ClassicL", 16, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "L"},
    {"ClassicR", 17, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "R"},
    {"ClassicLeft", 18, 48, 48, TAG_ARROW(2), 0, 0, 0, 0, ""},
    {"ClassicRight", 19, 48, 48, TAG_ARROW(3), 0, 0, 0, 0, ""},
    {"ClassicUp", 20, 48, 48, TAG_ARROW(0), 0, 0, 0, 0, ""},
    {"ClassicDown", 21, 48, 48, TAG_ARROW(1), 0, 0, 0, 0, ""},
    {"ClassicA", 22, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "a"},
    {"ClassicB", 23, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "b"},
    {"ClassicX", 24, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "x"},
    {"ClassicY", 25, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "y"},
    {"ClassicZL", 26, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "ZL"},
    {"ClassicZR", 27, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "ZR"},
    {"Ok", 28, 64, 64, TAG_CELL(0, 0), 0, 0, 0, 0, ""},
    {"Ok2", 29, 64, 64, TAG_CELL(2, 0), 0, 0, 0, 0, ""},
    {"Ok3", 30, 64, 64, TAG_CELL(3, 0), 0, 0, 0, 0, ""},
    {"Cancel", 31, 64, 64, TAG_CELL(1, 0), 0, 0, 0, 0, ""},
    {"ClassicPlus", 32, 64, 64, TAG_CELL(0, 1), 0, 0, 0, 0, ""},
};
#undef TAG_CELL
#undef TAG_ARROW

const STagLayoutInfo kTagArrowUpLayoutInfo = {"ArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1.0f, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowDownLayoutInfo = {"ArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1.0f, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowLeftLayoutInfo = {"ArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1.0f, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowRightLayoutInfo = {"ArrowRight", 0, 48, 48, 0.25f, 0.8125f, 0.75f, 1.0f, 0, 0, 0, 0, ""};

int getTaggedTextLanguage()
{
    return (int)getCurrentLanguage();
}

namespace {

const int kLanguageFrench = 1;
// Text is drawn over a black shadow unless told otherwise.
const u32 kDefaultShadowColor = 0xFF000000u;
// Icons are drawn 30 pixels high at a font scale of 1.
const float kIconHeight = 30.0f;
// A tag needs this much room beyond its own width to stay on a line.
const int kTagMargin = 10;
// Error messages quote at most this much of the text, so a long text cannot
// make the message itself too long to format.
const int kMaxQuoted = 1000;

bool isTagStart(const char* p)
{
    return p[0] == '@' && p[1] == '@';
}

void trimTrailingSpace(char* s)
{
    int n = (int)strlen(s);
    while (n > 0 && isWhiteSpace(s[n - 1]))
        s[--n] = 0;
}

// Where a line may be broken: the text position to resume at and how much of
// the elements to keep, either a whole number of elements (run < 0) or the
// elements up to and including run, whose text is cut to runLength.
struct SBreakPoint {
    const char* pos;
    int count;
    int run;
    int runLength;
};

SBreakPoint breakBefore(const char* pos, int count)
{
    SBreakPoint b = {pos, count, -1, 0};
    return b;
}

} // namespace

// ---- Elements -----------------------------------------------------------------

static u32 fadeAlpha(u32 colour, float opacity)
{
    float alpha = (float)(colour >> 24);
    u32 a = (u32)(255.0f * (alpha / 255.0f * opacity));
    return (colour & 0x00FFFFFF) | a << 24;
}

static void drawIconPoly(float x, float y, float w, float h, const STagLayoutInfo* rect, float u0, float v0,
                         float u1, float v1, u32 colour, int alignX, int alignY, const STextIconTexture* texture)
{
    STextPoly poly;
    poly.x = x;
    poly.y = y;
    poly.width = w;
    poly.height = h;
    if (rect) {
        poly.u0 = rect->u0;
        poly.v0 = rect->v0;
        poly.u1 = rect->u1;
        poly.v1 = rect->v1;
    } else {
        poly.u0 = u0;
        poly.v0 = v0;
        poly.u1 = u1;
        poly.v1 = v1;
    }
    poly.colour = colour;
    poly.alignX = alignX;
    poly.alignY = alignY;
    poly.texture = texture;
    gTextPolyDrawer->drawPoly(poly);
}

void CTaggedTextElement::render() const
{
    u32 c = fadeAlpha(color, opacity);
    if (kind == eKindText) {
        u32 shadow = shadowColor ? fadeAlpha(shadowColor, opacity) : 0;
        if (font)
            font->drawText(x, y, c, shadow, text);
        return;
    }
    if (!gTextPolyDrawer)
        return;
    float fx = (float)x;
    float fy = (float)y;
    float w = (float)width;
    float h = (float)height;
    drawIconPoly(fx, fy, w, h, nullptr, u0, v0, u1, v1, c, 1, 3, &texture);
    // Arrows sit on the icon's edges, 48 pixels square whatever its size.
    if (arrowUp)
        drawIconPoly(fx + w / 2, fy - h / 2, 48, 48, &kTagArrowUpLayoutInfo, 0, 0, 0, 0, c, 3, 1, &texture);
    if (arrowDown)
        drawIconPoly(fx + w / 2, fy + h / 2, 48, 48, &kTagArrowDownLayoutInfo, 0, 0, 0, 0, c, 3, 2, &texture);
    if (arrowLeft)
        drawIconPoly(fx, fy, 48, 48, &kTagArrowLeftLayoutInfo, 0, 0, 0, 0, c, 1, 3, &texture);
    if (arrowRight)
        drawIconPoly(fx + w, fy, 48, 48, &kTagArrowRightLayoutInfo, 0, 0, 0, 0, c, 2, 3, &texture);
}

// ---- The parser -----------------------------------------------------------------

CTaggedTextParser::CTaggedTextParser()
{
    elements.setMinAlloc(0);
    elements.setMaxAlloc(0x7FFFFFFF);
    setDefaults();
}

void CTaggedTextParser::setDefaults()
{
    font = gTitleFont;
    opacity = 1.0f;
    color = 0xFFFFFFFF;
    shadowColor = kDefaultShadowColor;
    shadowType = eFontShadowNone;
    language = getTaggedTextLanguage();
    elements.empty();
}

void CTaggedTextParser::cache()
{
    controllerIconsTexture.slot = 0;
    snprintf(controllerIconsTexture.name, sizeof controllerIconsTexture.name, "%s", kControllerIconsPicture);
}

int CTaggedTextParser::fontHeight() const
{
    return font ? (int)((float)font->getNominalHeight() * font->getScale()) : 0;
}

bool CTaggedTextParser::parse(const char* text, int width, String& err)
{
    if (!text)
        text = "";
    if (!font) {
        err.printf("No font to lay out text '%.*s'", kMaxQuoted, text);
        return false;
    }
    const char* p = text;
    int line = 0;
    int lineY = 0;
    int lineWidth = 0;
    int lineHeight = 0;
    bool atLineStart = true;
    int lineStart = elements.n();   // the first element of the current line
    const int first = elements.n();
    SBreakPoint brk = breakBefore(p, first);

    auto endLine = [&]() {
        lineY += lineHeight;
        line++;
        lineWidth = 0;
        lineHeight = 0;
        atLineStart = true;
    };
    // Takes the elements back to the break point: later elements go, and a
    // run the break point lies in loses what follows it.
    auto cutBack = [&](const SBreakPoint& b) {
        if (b.run < 0) {
            elements.n(b.count);
            return;
        }
        elements.n(b.run + 1);
        CTaggedTextElement& run = elements[b.run];
        run.text[b.runLength] = 0;
        trimTrailingSpace(run.text);
        run.width = (int)font->getTextWidth(run.text);
    };

    for (;;) {
        if (atLineStart) {
            while (isWhiteSpace(*p))
                p++;
            atLineStart = false;
            lineStart = elements.n();
            brk = breakBefore(p, lineStart);
        }
        if (!*p)
            return true;

        if (isTagStart(p)) {
            // The name runs to the next at-sign, which must open the closing
            // pair. The length is known before anything is copied, so a long
            // or unterminated tag never runs past the name buffer.
            const char* nameStart = p + 2;
            const char* close = strchr(nameStart, '@');
            if (!close || close == nameStart || close[1] != '@') {
                err.printf("Syntax error starting at '%20.*s'", kMaxQuoted, p);
                return false;
            }
            const char* next = close + 2;
            if (next - p > kMaxTagLength) {
                err.printf("Buffer overrun");
                return false;
            }
            char name[kMaxTagLength + 1];
            int nameLength = (int)(close - nameStart);
            memcpy(name, nameStart, nameLength);
            name[nameLength] = 0;
            trimSpace(name);

            if (!__zevi_stricmp(name, "newline") || !__zevi_stricmp(name, "nl")) {
                p = next;
                endLine();
                continue;
            }
            if (!__zevi_stricmp(name, "doubleNewLine")) {
                // Only an element of the line this tag ends grows: on an
                // empty line (a second tag in a row) the last element sits
                // on an earlier line, and doubling it again for each tag
                // would grow it without bound.
                if (elements.n() > first && elements[elements.n() - 1].line == line) {
                    CTaggedTextElement& last = elements[elements.n() - 1];
                    last.height *= 2;
                    if (last.height > lineHeight)
                        lineHeight = last.height;
                } else {
                    debugPrintf("**** PARSE WARNING **** @@doubleNewLine@@ tag has no effect at start of line\n");
                }
                p = next;
                endLine();
                continue;
            }

            int index = elements.n();
            CTaggedTextElement* e = elements.add();
            e->line = line;
            e->y = lineY;
            e->color = 0xFFFFFFFF;
            e->opacity = opacity;
            if (!parseTag(name, e, err)) {
                elements.n(index);
                return false;
            }
            if (lineWidth + e->width + kTagMargin > width) {
                bool breakAtLineStart = brk.run < 0 && brk.count == lineStart;
                if (index == lineStart || breakAtLineStart) {
                    // Nothing before it on the line can move down: the symbol
                    // stays, over the width.
                    if (e->height > lineHeight)
                        lineHeight = e->height;
                    p = next;
                } else {
                    // The symbol and whatever follows the last break point go
                    // to the next line together.
                    cutBack(brk);
                    p = brk.pos;
                }
                endLine();
                continue;
            }
            lineWidth += e->width;
            if (e->height > lineHeight)
                lineHeight = e->height;
            p = next;
            brk = breakBefore(p, elements.n());
            continue;
        }

        // A run of text up to the next tag or the end.
        const char* runStart = p;
        int index = elements.n();
        CTaggedTextElement* e = elements.add();
        e->line = line;
        e->y = lineY;
        e->kind = CTaggedTextElement::eKindText;
        e->color = color;
        e->opacity = opacity;
        e->font = font;
        e->shadowColor = shadowColor;
        e->height = fontHeight();
        int length = 0;
        bool cut = false;
        while (*p && !isTagStart(p)) {
            if (length == CTaggedTextElement::kMaxText) {
                cut = true;
                break;
            }
            char c = *p++;
            e->text[length++] = c;
            e->text[length] = 0;
            if (isWhiteSpace(c) && !(language == kLanguageFrench && (*p == '!' || *p == '?'))) {
                brk.pos = p;
                brk.count = index + 1;
                brk.run = index;
                brk.runLength = length;
            }
            if (lineWidth + (int)font->getTextWidth(e->text) > width) {
                cut = true;
                break;
            }
        }
        if (cut) {
            e->text[brk.run == index ? brk.runLength : 0] = 0;
            trimTrailingSpace(e->text);
            p = brk.run == index ? brk.pos : runStart;
        }
        if (!e->text[0]) {
            if (index == lineStart) {
                // Not even the first word fits on an empty line; it never will.
                elements.n(index);
                err.printf("Width of %d could not fit text '%.*s'", width, kMaxQuoted, text);
                return false;
            }
            // The run starts after a symbol that leaves no room: it stays as an
            // empty element and the text goes on on the next line.
            if (e->height > lineHeight)
                lineHeight = e->height;
            endLine();
            continue;
        }
        e->width = (int)font->getTextWidth(e->text);
        lineWidth += e->width;
        if (e->height > lineHeight)
            lineHeight = e->height;
        if (cut)
            endLine();
    }
}

bool CTaggedTextParser::parseTag(const char* name, CTaggedTextElement* element, String& err)
{
    if (!__zevi_stricmp(name, "startButtonName")) {
        fillInPhysicalButtonElement(4, element);
        return true;
    }
    char tag[kMaxTagLength + 1];
    std::__zevi_sprintf(tag, sizeof tag, "@@%s@@", name);
    int number = getAxisMappingForTaggedText(tag);
    if (number >= 0) {
        fillInPhysicalAxisElement(number, element);
        return true;
    }
    number = getButtonMappingForTaggedText(tag);
    if (number >= 0) {
        fillInPhysicalButtonElement(number, element);
        return true;
    }
    if (!__zevi_stricmp(name, "selectButtonName")) {
        fillInTextElement(messageLookup("BACK"), element);
        return true;
    }
    for (int i = 0; i < 4; i++) {
        if (!__zevi_stricmp(name, kTagBigArrowLayoutInfo[i].name)) {
            fillInBigArrowElement(i, element);
            return true;
        }
    }
    err.printf("Unknown tag '%s'", name);
    return false;
}

void CTaggedTextParser::fillInPhysicalButtonElement(int number, CTaggedTextElement* element)
{
    const STagLayoutInfo* info = nullptr;
    for (const STagLayoutInfo& r : kTagButtonLayoutInfo)
        if (r.number == number)
            info = &r;
    fillInElement(info, element);
}

void CTaggedTextParser::fillInPhysicalAxisElement(int number, CTaggedTextElement* element)
{
    const STagLayoutInfo* info = nullptr;
    for (const STagLayoutInfo& r : kTagAxisLayoutInfo)
        if (r.number == number)
            info = &r;
    fillInElement(info, element);
}

void CTaggedTextParser::fillInBigArrowElement(int index, CTaggedTextElement* element)
{
    fillInElement(&kTagBigArrowLayoutInfo[index], element);
}

// A record with a label, and a control in no record, show as text; any
// other record as an icon 30 pixels high at the font's scale.
void CTaggedTextParser::fillInElement(const STagLayoutInfo* info, CTaggedTextElement* element)
{
    if (!info) {
        fillInTextElement("???", element);
        return;
    }
    if (info->label && info->label[0]) {
        fillInTextElement(messageLookup(info->label), element);
        return;
    }
    float scale = font ? font->getScale() : 1.0f;
    element->kind = CTaggedTextElement::eKindIcon;
    element->texture = controllerIconsTexture;
    element->u0 = info->u0;
    element->v0 = info->v0;
    element->u1 = info->u1;
    element->v1 = info->v1;
    element->arrowUp = info->arrowUp;
    element->arrowDown = info->arrowDown;
    element->arrowLeft = info->arrowLeft;
    element->arrowRight = info->arrowRight;
    element->width = (int)(info->width * kIconHeight / info->height * scale);
    element->height = (int)(kIconHeight * scale);
}

void CTaggedTextParser::fillInTextElement(const char* text, CTaggedTextElement* element)
{
    element->kind = CTaggedTextElement::eKindText;
    element->font = font;
    element->shadowColor = shadowColor;
    if (!text)
        text = "";
    strncpy(element->text, text, CTaggedTextElement::kMaxText);
    element->text[CTaggedTextElement::kMaxText] = 0;
    element->width = font ? (int)font->getTextWidth(element->text) : 0;
    element->height = fontHeight();
}

void CTaggedTextParser::position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY)
{
    int left = x;
    int right = x + width;
    if (alignX == eTextAlignX_Center) {
        left = x - width / 2;
        right = x + width / 2;
    } else if (alignX == eTextAlignX_Right) {
        left = x - width;
        right = x;
    }

    // Each line in turn: place its elements from its start and stack it.
    int n = elements.n();
    int total = 0;
    for (int i = 0; i < n;) {
        int end = i;
        int lineWidth = 0;
        int lineHeight = 0;
        while (end < n && elements[end].line == elements[i].line) {
            lineWidth += elements[end].width;
            if (elements[end].height > lineHeight)
                lineHeight = elements[end].height;
            end++;
        }
        int at = left;
        if (alignX == eTextAlignX_Center)
            at = (left + right - lineWidth) / 2;
        else if (alignX == eTextAlignX_Right)
            at = right - lineWidth;
        for (int k = i; k < end; k++) {
            CTaggedTextElement& e = elements[k];
            e.x = at;
            at += e.width;
            if (e.kind == CTaggedTextElement::eKindIcon)
                e.y = total + lineHeight / 2;
            else
                e.y = total + lineHeight - e.height;
        }
        total += lineHeight;
        i = end;
    }

    int top = y;
    if (alignY == eTextAlignY_Center)
        top = y - total / 2;
    else if (alignY == eTextAlignY_Bottom)
        top = y - total;
    for (int k = 0; k < n; k++)
        elements[k].y += top;
}

void CTaggedTextParser::render()
{
    EFontShadowType saved = eFontShadowNone;
    if (font) {
        saved = font->getShadowType();
        font->setShadowType(shadowType);
    }
    for (int i = 0; i < elements.n(); i++) {
        elements[i].color = color;
        elements[i].render();
    }
    if (font)
        font->setShadowType(saved);
}

int CTaggedTextParser::getWidth() const
{
    int counter = 0;
    int sum = 0;
    int widest = 0;
    for (int i = 0; i < elements.n(); i++) {
        if (elements[i].line != counter) {
            counter++;
            sum = 0;
        }
        sum += elements[i].width;
        if (sum > widest)
            widest = sum;
    }
    return widest;
}

int CTaggedTextParser::getHeight() const
{
    int next = 0;
    int total = 0;
    for (int i = 0; i < elements.n(); i++) {
        if (elements[i].line == next) {
            total += elements[i].height;
            next++;
        }
    }
    return total;
}

void renderTaggedText(const char* text, ITextFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY, unsigned int color)
{
    renderTaggedText(text, font, x, y, width, alignX, alignY, color, kDefaultShadowColor);
}

void renderTaggedText(const char* text, ITextFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY, unsigned int color, unsigned int shadowColor)
{
    CTaggedTextParser parser;
    parser.setFont(font);
    parser.setShadowColor(shadowColor);
    DynamicString err;
    if (parser.parse(text, width, err)) {
        parser.setColor(color);
        parser.position(x, y, width, alignX, alignY);
        parser.render();
    } else if (font) {
        font->drawText(x, y, color, 0, err);
    }
}

// ---- Script bindings ------------------------------------------------------------------

void TaggedTextGlobals::initClass()
{
    scriptExportEnum("ETextAlignX");
    scriptExportEnumValue("ETextAlignX", "eTextAlignX_Left", eTextAlignX_Left);
    scriptExportEnumValue("ETextAlignX", "eTextAlignX_Center", eTextAlignX_Center);
    scriptExportEnumValue("ETextAlignX", "eTextAlignX_Right", eTextAlignX_Right);
    scriptExportEnum("ETextAlignY");
    scriptExportEnumValue("ETextAlignY", "eTextAlignY_Top", eTextAlignY_Top);
    scriptExportEnumValue("ETextAlignY", "eTextAlignY_Center", eTextAlignY_Center);
    scriptExportEnumValue("ETextAlignY", "eTextAlignY_Bottom", eTextAlignY_Bottom);
}
