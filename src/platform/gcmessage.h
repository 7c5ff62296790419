// Prepared text lines of the platform screens, and the word wrap that breaks
// a message into them.
#pragma once

#include "console/types.h"
#include "core/text/strlist.h"

// Draw flags of a CMessage.
enum {
    kMessageCentred = 2,    // centred on the given x
    kMessageRaised = 4,     // moved up by half its height x the font scale
};

// One line of text, measured with the ROM font at scale 1.0.
class CMessage {
public:
    CMessage();
    ~CMessage();
    // Copies the text and measures it; null or empty clears it.
    void setText(const char* text);
    // Draws with the ROM font at (x, y) as the flags say.
    void draw(float x, float y) const;

    float width;    // pixels at scale 1.0
    float height;   // (1 + newlines) x the font's leading
    char* text;     // owned; null when empty
    u32 flags;

private:
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;
};

// Breaks text into lines no wider than maxWidth (ROM font pixels at its
// current scale) at spaces and newlines, and narrows the width (90 % a pass,
// at most five passes) while the shortest line is much shorter than the
// others. A word that fits no line is the fatal error
// "wrapText message string too long". An empty text gives no lines.
void wrapText(const char* text, CStrList& lines, float maxWidth);
