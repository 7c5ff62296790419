#include "render/resources/model_cache.h"

#include "core/memory/debug_print.h"

int CModelCache::count;
bool CModelCache::initialised;

void CModelCache::init()
{
    count = 0;
    initialised = true;
}

void CModelCache::kill()
{
    count = 0;
    initialised = false;
}

void CModelCache::removeUnused(bool listRemaining)
{
    if (listRemaining)
        debugPrintf("CModelCache: %d entries remain\n", count);
}

int CModelCache::getCount()
{
    return count;
}

bool CModelCache::isInitialised()
{
    return initialised;
}
