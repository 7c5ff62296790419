// The console's fatal screen: a text in one colour on another over the whole
// screen, in the console's ROM font (the glyph sheet OSInitFont lays out).
// OSFatal shows it and halts.
#pragma once

#include "console/gx_types.h"
#include "console/types.h"

// The largest display the screen is painted for (the widest and tallest
// frame buffers of the console's video modes).
enum { kFatalScreenMaxWidth = 720, kFatalScreenMaxHeight = 576 };

// Paints the fatal screen into rgba, width × height pixels of 4 bytes (red,
// green, blue, alpha; rows top to bottom): the background everywhere, the
// text in the foreground inside a margin from the top-left corner, one font
// line per text line. A line that would run past the right margin breaks at
// its last space, or inside a word that is wider than a whole line; lines
// that do not fit above the bottom margin are left out, and nothing is
// painted outside the picture. Glyph edges mix the two colours by the
// sheet's intensity and the foreground's alpha; the picture is opaque.
// Control characters other than the newline show as spaces.
void fatalScreenPaint(GXColor foreground, GXColor background, const char* text, u8* rgba, int width,
                      int height);

// Paints the fatal screen at the size of the display the video interface is
// configured for (640 × 480 before that; at most the largest display) into
// storage of its own and makes it the displayed picture, the one a
// screenshot of the last frame keeps. Allocates nothing, so it works when
// the heaps are what failed.
void fatalScreenShow(GXColor foreground, GXColor background, const char* text);
