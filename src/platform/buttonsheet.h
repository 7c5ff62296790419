// The controller button pictures the ROM font inlines ("{A}" and the other
// tags): until the game's texture "controller_buttons.tga" can be loaded
// through a texture cache, the platform draws its own sheet in code, in the
// same 256 x 128 layout the tag rectangles address. It is a 4-bit
// colour-indexed image (the console's C4 tiles) over the screens' palette.
#pragma once

#include "console/types.h"

enum {
    kButtonSheetWidth = 256,
    kButtonSheetHeight = 128,
    // Palette indices shared by the button sheet and the font sheet (which
    // uses 0 and 15 only).
    kScreenPaletteClear = 0,
    kScreenPaletteBody = 8,
    kScreenPaletteWhite = 15,
};

// The sheet, drawn on first use; kButtonSheetWidth x kButtonSheetHeight / 2 bytes.
const u8* buttonSheet();
// The 16 colours (0xAARRGGBB) of the palette.
const u32* screenPalette();
// The palette index of the sheet's texel at (x, y), for tests.
int buttonSheetTexel(int x, int y);
