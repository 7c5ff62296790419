// The cache of materials (".mtb" in "materials").
#pragma once

#include "render/resources/asset_cache.h"

struct SMaterialCacheKind {
    static constexpr const char* kName = "CMaterialCache";
};
typedef CAssetCache<SMaterialCacheKind> CMaterialCache;
