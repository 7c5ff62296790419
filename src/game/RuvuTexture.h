// A texture the ruvu game draws as a HUD picture: the texture handle and
// the width and height the texture cache reported when it was loaded (both
// 0 while it is not loaded).
// Loading goes through the renderer's texture cache, which reads the disc's
// ".tex" file of the name ("art\<name>" with the extension ".tex").
#pragma once

#include "console/types.h"
#include "render/resources/texture_struct.h"

struct RuvuTexture {
    textureStruct tex;
    u32 width = 0;
    u32 height = 0;
};

// Names the texture, caches it and keeps its size; a texture that cannot be
// loaded is fatal with the texture loader's message.
void loadRuvuTexture(RuvuTexture& t, const char* name);
// Lets the texture go and clears it: no name, size 0.
void releaseRuvuTexture(RuvuTexture& t);
// Caches a plain handle by its name; fatal when it cannot be loaded.
void cacheTextureByName(textureStruct& t, const char* name);
// Whether the handle's texture is in the texture cache now.
bool isRuvuTextureInCache(const textureStruct& t);

// Draws a cached texture as a HUD polygon (pixels) in white with the alpha,
// alpha-blended, its coordinates clamped. Alignment 1 puts the left or top
// edge at the position, 2 the right or bottom edge, 3 the centre. A texture
// not in the cache draws nothing.
void drawRuvuPicture(const textureStruct& texture, float x, float y, float width, float height, int alignX,
                     int alignY, u8 alpha);
