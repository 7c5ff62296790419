// Feeds outside bytes to the level set's description reader, as the set's
// loader hands it the opened file. The disc holds no models, so a room's
// model never loads: a description that loads has no rooms, every refusal
// says why, and nothing stays cached after the set is unloaded.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "render/resources/model_cache.h"
#include "world/portal_set.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzDirectoryAsDisc();
    CModelCache::init();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    if (gPortalSet->loadSetText(in, error)) {
        if (gPortalSet->getRoomCount() != 0)
            abort();   // no model can load
    } else if (error.isEmpty()) {
        abort();       // a refusal always says why
    }
    gPortalSet->unload();
    if (CModelCache::getCount() != 0)
        abort();       // the set keeps no model it did not use
    return 0;
}
