// Writes ".tex" files (texture_cache.h) of every type the loaders read, from
// RGBA pictures: the mip levels are made by averaging 2 x 2 texels, the
// palettes of the paletted types by median cut over every level's texels,
// the DXT and the console's compressed blocks by fitting each 4 x 4 block's
// colours to a line. Used by the disc builder and by tests that need real
// files.
//
// What each type keeps of the picture: the 32-bit, cube, DXT3 and DXT5 types
// all of it (DXT lossy); DXT1 and the console's compressed type one bit of
// alpha (below 128 is transparent); the paletted types 256 colours (16 for
// "GC paletted (4)"; 24-bit palettes drop alpha, "8-bit w/ opac map" keeps it
// per texel); the grey types the luminance (and alpha); the normal map the
// red and green channels as x and y.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

class String;

struct STextureWriteOptions {
    int type = 17;            // ETextureType
    int mipLevels = 0;        // levels below the top one
    int alphaKind = 0;        // the format's transparency kind (1 cut-out)
    std::vector<std::string> dependencies;
};

// The most levels below the top one a type can have for a picture of this
// size: down to 1 x 1, and for the console's tiled types down to one whole
// tile (a smaller level does not fit the file's size rule).
int maxTextureMipLevels(int type, int width, int height);

// Writes the file into out (replaced). faces holds one RGBA picture (width x
// height x 4 bytes, rows from the top), or six for the cube types (+x, -x,
// +y, -y, +z, -z). False with the reason for a type the loaders do not
// read, a size that is not a power of two from 1 to 1024, or too many levels.
bool writeTextureFile(const u8* const* faces, int width, int height, const STextureWriteOptions& options,
                      std::vector<u8>& out, String& error);
