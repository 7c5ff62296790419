// The console's tiled texel layouts, written from plain rows: what the back
// end's upload and the texture writer (render/resources/texture_writer.h)
// make of linear texels. A level is a grid of tiles in rows; a tile holds its
// texels row by row. Sizes are those of GXGetTexBufferSize: a level smaller
// than a tile still takes a whole one.
#pragma once

#include "console/types.h"

struct STileShape {
    int width, height;   // texels of a tile
    int bits;            // bits of a texel: 4, 8, 16 or 32
};

// The tile of a GX texture format: 8 x 8 for the 4-bit ones (I4, C4, CMPR),
// 8 x 4 for the 8-bit ones (I8, IA4, C8), 4 x 4 for the 16-bit ones and RGBA8.
// False for a format that is not a texture format.
bool consoleTileShape(u32 gxFormat, STileShape& shape);

// Bytes of one level of a GX format (whole tiles).
int consoleLevelSize(u32 gxFormat, int width, int height);

// Texels of 4, 8 or 16 bits in rows (4-bit ones two to a byte, the first in
// the high half; 16-bit ones as two bytes in the order they are to be
// stored) into the format's tiles. tiled holds consoleLevelSize bytes; the
// texels a partial tile does not cover are left as they were.
void tileTexels(u32 gxFormat, const u8* rows, int width, int height, u8* tiled);

// RGBA bytes into RGBA8 tiles: each 4 x 4 tile holds its alpha and red pairs,
// then its green and blue pairs.
void tileRGBA8(const u8* rgba, int width, int height, u8* tiled);

// One level of DXT1 blocks (max(1, width / 4) x max(1, height / 4) of them,
// little-endian colours, indices from the low bits) as the console's
// compressed tiles: 8 x 8 texels, four blocks in the order top left, top
// right, bottom left, bottom right, colours big-endian, indices from the high
// bits.
void dxt1ToConsoleTiles(const u8* blocks, int width, int height, u8* tiled);
