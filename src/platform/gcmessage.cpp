/*
 * Breaks a message into lines and keeps each line as an owned, measured copy that can be drawn.
 * Callers pass a text to wrapText, hand each resulting line to setText, and then draw it or read
 * its text and size. Widths come from the shared gROMFont, which must exist by then: setText
 * measures at scale 1.0, wrapText at whatever scale the font has when it is called.
 */
#include "platform/gcmessage.h"

#include <float.h>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/romfont.h"

CMessage::CMessage()
    : width(0.0f), height(0.0f), text(nullptr), flags(0)
{
}

CMessage::~CMessage()
{
    // Clearing frees the copy and returns before the ROM font is touched.
    setText(nullptr);
}

void CMessage::setText(const char* newText)
{
    bool newEmpty = !newText || !*newText;
    bool oldEmpty = !text || !*text;
    if (!newEmpty && !oldEmpty && strcmp(newText, text) == 0)
        return;
    if (newEmpty && oldEmpty) {
        ourFree(text);
        text = nullptr;
        return;
    }
    width = height = 0.0f;
    // The old copy goes before the new one is made, so newText must not point into the middle of
    // it.
    ourFree(text);
    text = nullptr;
    if (newEmpty)
        return;
    size_t length = strlen(newText);
    text = (char*)ourMalloc((int)length + 1);
    if (!text)
        GTFO("Out of memory");
    memcpy(text, newText, length + 1);

    // The font is shared, so its scale is put back after measuring at 1.0. A text "a\nb" has one
    // newline and gets a height of twice the leading.
    float savedScale = gROMFont->scale;
    gROMFont->scale = 1.0f;
    width = gROMFont->getTextWidth(text);
    int newlines = 0;
    for (const char* p = text; *p; p++)
        newlines += *p == '\n';
    height = (1 + newlines) * (float)gROMFont->header()->leading;
    gROMFont->scale = savedScale;
}

void CMessage::draw(float x, float y) const
{
    if (!text)
        return;
    // The stored height is for scale 1.0: a height of 24 at font scale 0.5 moves y up by 6.
    if (flags & kMessageRaised)
        y -= 0.5f * height * gROMFont->scale;
    if (flags & kMessageCentred)
        gROMFont->drawStringC(x, y, text);
    else
        gROMFont->drawString(x, y, text);
}

namespace {

// Measures copy[start, end) with the ROM font.
float measure(char* copy, int start, int end)
{
    // The text is cut in place for the measurement, so copy must be writable; end may be the index
    // of its terminator.
    char saved = copy[end];
    copy[end] = 0;
    float w = gROMFont->getTextWidth(copy + start);
    copy[end] = saved;
    return w;
}

void addLine(CStrList& lines, char* copy, int start, int end, float width, float& shortest)
{
    char saved = copy[end];
    copy[end] = 0;
    lines.add(copy + start);
    copy[end] = saved;
    // Blank lines have no width and are left out, otherwise one paragraph break would force all
    // the narrower passes.
    if (width > 0.0f && width < shortest)
        shortest = width;
}

} // namespace

void wrapText(const char* text, CStrList& lines, float maxWidth)
{
    if (!text)
        text = "";
    int length = (int)strlen(text);
    char* copy = (char*)ourMalloc(length + 1);
    if (!copy)
        GTFO("Out of memory");
    memcpy(copy, text, length + 1);

    for (int pass = 0; pass < 5; pass++) {
        lines.removeAll();
        if (length == 0)
            break;   // no lines: the screens refuse an empty message
        float shortest = FLT_MAX;
        int lineStart = 0;
        int lastSpace = -1;
        for (int i = lineStart; ; i++) {
            char c = copy[i];
            if (c != ' ' && c != '\n' && c != 0)
                continue;
            float w = measure(copy, lineStart, i);
            if (w <= maxWidth) {
                if (c == '\n') {
                    addLine(lines, copy, lineStart, i, w, shortest);
                    lineStart = i + 1;
                    lastSpace = -1;
                } else if (c == ' ') {
                    lastSpace = i;
                } else {
                    addLine(lines, copy, lineStart, i, w, shortest);
                    break;
                }
                continue;
            }
            // Without a space since lineStart a single word is too wide. A word must also fit the
            // narrowed passes, the fifth at about 66 % of the caller's width.
            if (lastSpace < 0) {
                char saved = copy[i];
                copy[i] = 0;
                GTFO("wrapText message string too long: \"%s\"", copy + lineStart);
                copy[i] = saved;
            }
            // With room for seven letters, "aaa bbb ccc" fails at its end with lastSpace 7: "aaa
            // bbb" becomes a line and scanning resumes at index 8.
            addLine(lines, copy, lineStart, lastSpace, measure(copy, lineStart, lastSpace), shortest);
            lineStart = lastSpace + 1;
            lastSpace = -1;
            // The breaking character is looked at again against the new line.
            i = lineStart - 1;
        }
        // From 500 the width drops to 450, and a shortest line under 90 starts another pass.
        maxWidth *= 0.9f;
        if (!(shortest < 0.2f * maxWidth))
            break;
    }
    ourFree(copy);
}
