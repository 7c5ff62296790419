/*
 * Makes material and texture files in memory with the engine's writers and puts a stock set of
 * them on a test disc. makeMaterial and checkerPicture supply the contents, and materialFileBytes
 * and textureFileBytes turn these into file bytes. The .tga names in the stock materials have .tex
 * files of the same base name among the built-in textures, so a renamed texture must change in
 * both places.
 */
#include "support/material_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material_writer.h"
#include "render/resources/texture_writer.h"
#include "support/disc_support.h"

CMaterialGen2 makeMaterial(const char* diffuse0, u32 flags, int alphaMode)
{
    CMaterialGen2 m;
    m.cachedMarker = 1;
    m.flags = flags;
    m.alphaMode = alphaMode;
    if (diffuse0 && diffuse0[0])
        m.textures[eMaterialDiffuse0].setName(diffuse0);
    return m;
}

std::string materialFileBytes(const CMaterialGen2& material, const std::vector<std::string>& dependencies)
{
    std::vector<u8> bytes;
    writeMaterialBinary(bytes, material, dependencies);
    return std::string(bytes.begin(), bytes.end());
}

std::string textureFileBytes(int type, int width, int height, const std::vector<u8>& rgba, int mipLevels,
                             int alphaKind, const std::vector<std::string>& dependencies)
{
    STextureWriteOptions options;
    options.type = type;
    options.mipLevels = mipLevels;
    options.alphaKind = alphaKind;
    options.dependencies = dependencies;
    const u8* faces[6];
    const size_t face = (size_t)width * height * 4;
    // A picture large enough for six faces is read as six in a row; otherwise all the pointers
    // share the one picture. At 8 × 4 a face is 128 bytes, so 768 bytes make a full set.
    for (int f = 0; f < 6; f++)
        faces[f] = rgba.data() + (rgba.size() >= 6 * face ? f * face : 0);
    std::vector<u8> out;
    DynamicString error;
    // An ASSERT can't be used in a function that returns a value, so after a refusal the test is
    // marked as failed and whatever is in out is still returned.
    EXPECT_TRUE(writeTextureFile(faces, width, height, options, out, error)) << (const char*)error;
    return std::string(out.begin(), out.end());
}

std::vector<u8> checkerPicture(int width, int height, int square, u32 light, u32 dark)
{
    std::vector<u8> rgba((size_t)width * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The sum of the square's column and row is odd for every other square: with squares
            // of 2, texel (2, 0) gives 1 and is dark, and (2, 2) gives 2 and is light.
            const u32 c = ((x / square + y / square) & 1) ? dark : light;
            u8* p = &rgba[((size_t)y * width + x) * 4];
            // The bytes go out as red, green, blue, alpha, so 0xFFFF00FF is stored as FF 00 FF FF.
            p[0] = (u8)(c >> 16);
            p[1] = (u8)(c >> 8);
            p[2] = (u8)c;
            p[3] = (u8)(c >> 24);
        }
    return rgba;
}

void addStockMaterials(CScopedDiscRoot& disc)
{
    disc.addFile("materials/stock/white_diffuse.mtb", materialFileBytes(makeMaterial("white.tga")));
    disc.addFile("materials/stock/white_self_illuminated.mtb",
                 materialFileBytes(makeMaterial("white.tga", kMaterialUnlit)));
    disc.addFile("materials/stock/black.mtb", materialFileBytes(makeMaterial("_swatch_gray_000.tga", kMaterialUnlit)));
    disc.addFile("materials/stock/heinous.mtb", materialFileBytes(makeMaterial("heinous.tga", kMaterialUnlit)));
    disc.addFile("materials/stock/texture_diffuse.mtb", materialFileBytes(makeMaterial("")));
}

void addBuiltInTextures(CScopedDiscRoot& disc)
{
    // A square as wide as the picture leaves a single plain colour.
    const std::vector<u8> white = checkerPicture(8, 8, 8, 0xFFFFFFFF, 0xFFFFFFFF);
    const std::vector<u8> black = checkerPicture(8, 8, 8, 0xFF000000, 0xFF000000);
    disc.addFile("art/white.tex", textureFileBytes(56, 8, 4, white));
    disc.addFile("art/_swatch_gray_000.tex", textureFileBytes(56, 8, 4, black));
    disc.addFile("art/heinous.tex", textureFileBytes(17, 8, 8, checkerPicture(8, 8, 2, 0xFFFF00FF, 0xFF00FF00)));
}
