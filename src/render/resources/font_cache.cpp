#include "render/resources/font_cache.h"

#include "core/memory/debug_print.h"

int CFontCache::count;
bool CFontCache::initialised;

void CFontCache::init()
{
    count = 0;
    initialised = true;
}

void CFontCache::kill()
{
    count = 0;
    initialised = false;
}

void CFontCache::removeUnused(bool listRemaining)
{
    if (listRemaining)
        debugPrintf("CFontCache: %d entries remain\n", count);
}

int CFontCache::getCount()
{
    return count;
}

bool CFontCache::isInitialised()
{
    return initialised;
}
