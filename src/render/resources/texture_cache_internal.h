// What the texture cache's files share and nothing else includes: the slot
// table, the profile tags of the texture operations in the order the static
// initialiser creates them, and the steps every operation on a slot uses.
#pragma once

#include "core/memory/profile.h"
#include "render/resources/texture_cache.h"

enum ETextureTag {
    eTagUploadTexture,
    eTagTextureCacheFind,
    eTagTextureCacheLoad,
    eTagTextureCacheSelect,
    eTagMini3DTexture,
    eTagSelectRenderTexture,
    eTagMemoryTexture,
    eTagMemoryTextureBGRA,
    eTagCopyBackBufferToRenderTexture,
    eTagCopyBackBufferToRenderTextureBW,
    eTagSetMultiTextureBlend,
    eTagEndRenderToTexture,
    eTagEndCubeMapRender,
    eTagEndShadowMapRender,
    eTagEndShadowCubeRender,
    eTagBeginShadowCubeRender,
    eTagBeginShadowMapRender,
    eTagBeginCubeMapRender,
    eTagBeginRenderToTexture,
    eTagSetDefaultMaterialStates,
    eTextureTagCount
};
extern ProfileTag gTextureTags[eTextureTagCount];

// Logs the tag's entry now and its exit at the end of the scope.
struct STextureTimed {
    explicit STextureTimed(ETextureTag tag) : tag(gTextureTags[tag]) { PROFILE_ENTER(this->tag); }
    ~STextureTimed() { PROFILE_EXIT(tag); }
    ProfileTag& tag;
};

// Every stage forgets the slot it holds, so that the next CMini3D::texture
// reaches the back end whatever it believes is bound.
void forgetTextureStages();
// Releases the slot's texture and clears the entry whole.
void emptyTextureSlot(STextureEntry& entry);
// Opens "art\<name>.tex" (the name's extension replaced) and loads it into the
// slot as a static texture; false when it cannot be opened or loaded, or the
// name would leave the art directory.
bool loadTextureFile(STextureEntry& entry, const char* name);
// Frees a background load's state (texture_load.cpp).
void endAsyncState(STextureEntry& entry);
