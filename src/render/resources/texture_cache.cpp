#include "render/resources/texture_cache.h"

#include "core/memory/debug_print.h"

void (*gTextureFailHook)(const char* reason);

static int slotCountTotal;

void initTexture(int cacheSlots)
{
    debugPrintf("TEXTURE: init(size=%d)\n", cacheSlots);
    slotCountTotal = cacheSlots > 0 ? cacheSlots : 0;
}

void killTexture()
{
    slotCountTotal = 0;
}

int getTextureCacheSlotCount()
{
    return slotCountTotal;
}
