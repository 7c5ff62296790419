#include "render/resources/material_cache.h"

#include "core/memory/debug_print.h"

int CMaterialCache::count;
bool CMaterialCache::initialised;

void CMaterialCache::init()
{
    count = 0;
    initialised = true;
}

void CMaterialCache::kill()
{
    count = 0;
    initialised = false;
}

void CMaterialCache::removeUnused(bool listRemaining)
{
    if (listRemaining)
        debugPrintf("CMaterialCache: %d entries remain\n", count);
}

int CMaterialCache::getCount()
{
    return count;
}

bool CMaterialCache::isInitialised()
{
    return initialised;
}
