// The special-texture table: the render textures a level asks for. The game
// and the renderer fill the user part before the back end builds its
// render-texture pool (APIDLLcreateSpecialTextures), which reads the count and
// the sizes and clears the renderer's five single words. It is the back end's
// record, kept here so that the renderer reaches it from above.
#pragma once

#include "console/types.h"

enum {
    kMaxSpecialUserTextures = 32,
    kSpecialTextureSingleWords = 5,
};

struct SSpecialTextures {
    s32 userTextureCount;                              // at most 32
    s32 userTextureSize[kMaxSpecialUserTextures][2];   // width, height
    s32 userTextureWord[kMaxSpecialUserTextures];      // the renderer's, one per user texture
    s32 singleWord[kSpecialTextureSingleWords];        // the renderer's; cleared when the pool is built
};

extern SSpecialTextures gSpecialTextures;

// What the back end made of the request: the user render textures it created
// (0 before the pool is built, and when it refused the request), which the
// texture cache registers as "renderTexture%d", and the render cube maps
// ("renderCubeMap%d"), which this console does not have.
int renderTexturesCreated();
int renderCubeMapsCreated();
