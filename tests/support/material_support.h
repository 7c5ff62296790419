// Fixture builders for materials and textures: ".mtb" records and ".tex"
// files written by the engine's own writers, and the stock materials the
// material cache loads at start-up.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "render/resources/material.h"

class CScopedDiscRoot;

// A material with the cached marker set and diffuse 0 named (may be empty).
CMaterialGen2 makeMaterial(const char* diffuse0, u32 flags = 0, int alphaMode = kMaterialAlphaOpaque);
std::string materialFileBytes(const CMaterialGen2& material, const std::vector<std::string>& dependencies = {});

// A ".tex" file of the type from one RGBA picture (six for the cube types);
// the test fails when the writer refuses.
std::string textureFileBytes(int type, int width, int height, const std::vector<u8>& rgba, int mipLevels = 0,
                             int alphaKind = 0, const std::vector<std::string>& dependencies = {});
// A picture of two colours (0xAARRGGBB) in squares of `square` texels.
std::vector<u8> checkerPicture(int width, int height, int square, u32 light, u32 dark);

// "materials/stock/*.mtb" as the start-up needs them, and "art/" textures
// for the built-in handles and the stock materials' textures.
void addStockMaterials(CScopedDiscRoot& disc);
void addBuiltInTextures(CScopedDiscRoot& disc);

// The wrist-strap reminder of every console language, plain
// kStrapPictureColour, as the front end caches it before anything else, and
// the load screen's background and nine pictures, which every level caches,
// and every picture of the menus' screens.
enum : u32 { kStrapPictureColour = 0xFF3070B0u };
void addFrontEndPictures(CScopedDiscRoot& disc);
