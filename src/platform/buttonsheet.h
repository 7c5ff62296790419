// The controller button pictures the ROM font inlines ("{A}" and the other
// tags): the game's texture "controller_buttons.tga" once the renderer's
// texture cache holds it, and before that (a disc-error screen can come
// before anything is cached) a sheet the platform draws in code, in the
// same 256 x 128 layout the tag rectangles address. The sheet is a 4-bit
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
