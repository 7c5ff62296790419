// The cache of bitmap fonts (".fnt").
#pragma once

#include "render/resources/asset_cache.h"

struct SFontCacheKind {
    static constexpr const char* kName = "CFontCache";
};
typedef CAssetCache<SFontCacheKind> CFontCache;
