/*
 * Rearranges plain rows of texels, or rows of DXT1 blocks, into the console's tiles. Each writer
 * finds the tile by dividing the coordinates by the tile size, and the place inside it from the
 * remainders. tileTexels takes the tile size from consoleTileShape, while the other two have
 * theirs built in. The output size is not checked, so the caller must provide room for whole
 * tiles.
 */
#include "platform/gx/texture_tiles.h"

#include "console/gx.h"

bool consoleTileShape(u32 format, STileShape& shape)
{
    switch (format) {
    case GX_TF_I4: case GX_TF_C4: case GX_TF_CMPR:
        shape = {8, 8, 4};
        return true;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_C8:
        shape = {8, 4, 8};
        return true;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_C14X2:
        shape = {4, 4, 16};
        return true;
    case GX_TF_RGBA8:
        shape = {4, 4, 32};
        return true;
    default:
        return false;
    }
}

int consoleLevelSize(u32 format, int width, int height)
{
    // Asks for a single level, without mipmaps; the sizes are narrowed to 16 bits on the way.
    return (int)GXGetTexBufferSize((u16)width, (u16)height, format, GX_FALSE, 0);
}

void tileTexels(u32 format, const u8* rows, int width, int height, u8* tiled)
{
    STileShape t;
    if (!consoleTileShape(format, t))
        return;
    // Rounds up to whole tiles: a width of 10 in tiles 8 wide gives 2.
    const int tilesX = (width + t.width - 1) / t.width;
    const int tileBytes = t.width * t.height * t.bits / 8;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // For 8 x 4 tiles of 8 bits and width 16, texel (9, 5) lies in tile 1 * 2 + 1 = 3,
            // which starts at byte 96; its place i is 9, so it lands at byte 105.
            u8* tile = tiled + ((y / t.height) * tilesX + x / t.width) * tileBytes;
            const int i = (y % t.height) * t.width + x % t.width;
            const int at = y * width + x;
            if (t.bits == 4) {
                // The source is packed without padding between rows, so with an odd width a row
                // can begin in the low half of a byte.
                const u8 v = (rows[at / 2] >> (at & 1 ? 0 : 4)) & 15;
                u8& b = tile[i / 2];
                // Two texels share the byte, so only this texel's half may change.
                b = i & 1 ? (u8)((b & 0xF0) | v) : (u8)((b & 0x0F) | v << 4);
            } else {
                const int n = t.bits / 8;
                for (int k = 0; k < n; k++)
                    tile[i * n + k] = rows[at * n + k];
            }
        }
    }
}

void tileRGBA8(const u8* rgba, int width, int height, u8* tiled)
{
    const int tilesX = (width + 3) / 4;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            u8* tile = tiled + ((y / 4) * tilesX + x / 4) * 64;
            const int i = (y % 4) * 4 + x % 4;
            const u8* c = rgba + (y * width + x) * 4;
            // Texel 5 of a tile fills bytes 10 and 11 with alpha and red, and bytes 42 and 43 with
            // green and blue.
            tile[i * 2] = c[3];
            tile[i * 2 + 1] = c[0];
            tile[32 + i * 2] = c[1];
            tile[32 + i * 2 + 1] = c[2];
        }
    }
}

void dxt1ToConsoleTiles(const u8* blocks, int width, int height, u8* tiled)
{
    const int bw = width / 4 > 1 ? width / 4 : 1, bh = height / 4 > 1 ? height / 4 : 1;
    const int tilesX = (width + 7) / 8;
    for (int by = 0; by < bh; by++) {
        for (int bx = 0; bx < bw; bx++) {
            const u8* in = blocks + (by * bw + bx) * 8;
            // In a level 16 wide, block (3, 1) goes to tile 1 at byte 32, quarter 1 * 2 + 1 = 3,
            // so byte 56.
            u8* out = tiled + ((by / 2) * tilesX + bx / 2) * 32 + ((by & 1) * 2 + (bx & 1)) * 8;
            // Only the bytes within each colour are swapped. The two colours keep their order,
            // because which one is larger selects the block's three- or four-colour mode.
            out[0] = in[1];
            out[1] = in[0];
            out[2] = in[3];
            out[3] = in[2];
            for (int row = 0; row < 4; row++) {
                const u8 b = in[4 + row];
                // Reverses the four 2-bit indices of a row: 0xE4 becomes 0x1B.
                out[4 + row] = (u8)((b & 3) << 6 | ((b >> 2) & 3) << 4 | ((b >> 4) & 3) << 2 | (b >> 6));
            }
        }
    }
}
