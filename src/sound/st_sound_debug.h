// The layout every sound debug page shares: from the top left corner of the
// screen's safe area, in the debug font, one line per line of the font;
// titles in blue, labels and values in white, values in a column 400 units
// of a 1280-unit-wide screen right of the labels. Everything is drawn
// through the sound device's text, gauge and box operations, into the
// display list when one is given and at once otherwise.
#pragma once

#include <stdarg.h>

#include "console/types.h"

class CDisplayList;
class ITextFont;

class CSoundDebugPage {
public:
    enum : u32 {
        kTitleColour = 0xFF2040F0u,
        kTextColour = 0xFFFFFFFFu,
        kStyleFlags = 0xFF000000u,   // the text's shadow
        kAlertColour = 0xFFF02020u,
    };

    explicit CSoundDebugPage(CDisplayList* list);

    // A whole line in the title colour.
    void title(const char* text);
    // A line of a label and its value (formatted, cut at 1023 characters).
    void value(const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void valueIn(u32 colour, const char* label, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // A text at a column (in layout units from the page's left edge) of the
    // current line, which does not move on.
    void text(int column, u32 colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void newLine() { y += lineHeight; }
    // Layout units (of a 1280-unit-wide screen) in pixels of the window.
    int scaled(float units) const { return (int)(units * scale); }

    CDisplayList* list;
    ITextFont* font;
    int x;            // the page's left edge
    int y;            // the current line's top
    int lineHeight;   // pixels

private:
    void line(u32 colour, const char* label, const char* format, va_list args);
    float scale;
};
