// The cache of models (".smb" in "models").
#pragma once

#include "render/resources/asset_cache.h"

struct SModelCacheKind {
    static constexpr const char* kName = "CModelCache";
};
typedef CAssetCache<SModelCacheKind> CModelCache;
