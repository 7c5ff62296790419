// The engine's texture types (ETextureType) and the size rules of their data:
// the contract between the texture cache and its loaders above (render/
// resources/texture_*) and the GX back end below, which turns each loadable
// type into a texture the console's graphics processor samples.
//
// In-memory layouts, as the loaders hand them to the back end's upload
// (levels always follow one another from the top level down; level k is
// width >> k by height >> k):
//   1, 8    a 1024-byte palette block (256 entries of red, green, blue, then
//           256 alpha bytes, 255 each for type 1) and one index byte a texel
//   2       as type 1, with a second plane of one opacity byte a texel
//   3       one host-order 32-bit word a texel, 0xAARRGGBB
//   24, 53  as type 3, six faces (+x, -x, +y, -y, +z, -z) one after another,
//           each with all of its levels
//   23, 50  DXT3 / DXT5 blocks of 16 bytes, 43 DXT1 blocks of 8 bytes: per
//           level max(1, width / 4) x max(1, height / 4) blocks in rows,
//           little-endian colours, as the file stores them
//   47      one host-order 16-bit value a texel: x in the low byte, y in the
//           high byte, each 0..255 for -1..1
//   11, 17, 18, 19, 42, 56, 59
//           the console's own tiled layouts, exactly as the file stores them:
//           the palette (512 bytes of big-endian 16-bit entries for 18 and
//           19, 32 for 42) separately, then the levels
// The ".tex" file holds the same data (types 1, 2, 8 with 768 palette bytes,
// type 8 followed by its 256 alpha bytes); its 32- and 16-bit values are
// little-endian.
#pragma once

#include "console/types.h"
#include "platform/gx/apidll_table.h"

enum ETextureType {
    eTextureTypeUnknown = 0,
    eTextureTypePaletted24 = 1,
    eTextureTypeOpacityMap = 2,
    eTextureType32Bit = 3,
    eTextureType565 = 4,
    eTextureTypePaletted32 = 8,
    eTextureTypeGCCompressed = 11,
    eTextureTypeGC32Bit = 17,
    eTextureTypeGCPaletted24 = 18,
    eTextureTypeGCPaletted32 = 19,
    eTextureTypeRenderTexture = 20,
    eTextureTypeRenderCubeMap = 21,
    eTextureTypeDXT3 = 23,
    eTextureTypeCubeMap32Bit = 24,
    eTextureTypeGCPaletted4 = 42,
    eTextureTypeDXT1 = 43,
    eTextureTypeXYNormalMap = 47,
    eTextureTypeDXT5 = 50,
    eTextureTypeWiiCubeMap8888 = 53,
    eTextureTypeGCGrayscale = 56,
    eTextureTypeGCGrayscaleAlpha = 59,
    eTextureTypeCount = 60,
};

enum {
    kMaxTextureSize = 1024,
    kTexturePaletteBlockSize = 1024,   // the in-memory palette of types 1, 2, 8
    kTextureFilePaletteSize = 768,     // 256 entries of three bytes in a ".tex" file
    kCubeFaces = 6,
};

// The name of a type; "(unknown format)" for codes without one.
const char* getTextureTypeName(int type);
// 2 for the cube-map types (21, 24, 25, 27, 38, 53, 54, 58), 0 for the rest.
int getTextureClassForTextureType(int type);

// True for the types the loaders read from ".tex" files: 1, 2, 3, 8, 11, 17,
// 18, 19, 23, 24, 42, 43, 47, 50, 53, 56, 59.
bool isLoadableTextureType(int type);
// True for the console's own layouts, read and uploaded by the back end's
// loader as stored: 11, 17, 18, 19, 42, 56, 59.
bool isConsoleTextureType(int type);

// Whether a file's sizes can be a texture: width and height powers of two from
// 1 to 1024 and mipLevels from 0 to log2 of the smaller side, so that every
// level is at least 1 x 1. Every size rule below assumes a valid format.
bool isValidTextureSize(const SAPITextureFormat& format);

// Bytes of one level of the DXT types (blocks of 16 bytes, 8 for type 43),
// the levels summed.
int dxtTextureSize(const SAPITextureFormat& format);
// Bytes of the texel data of a ".tex" file after its header; -1 for a type
// the loaders do not read.
int textureFileDataSize(const SAPITextureFormat& format);
// Bytes of a console type's palette (512 for 18 and 19, 32 for 42, else 0).
int consoleTexturePaletteSize(int type);
// Bytes of level `level` of a console type's data, as stored (n texels times
// the type's size; half a byte for 11 and 42).
int consoleTextureLevelSize(int type, int width, int height, int level);
