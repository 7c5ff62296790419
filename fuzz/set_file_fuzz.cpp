// Feeds outside bytes to the level set's binary file reader, as the set's
// loader hands it the opened file: a file that loads keeps its rooms within
// the table, every refusal says why and leaves nothing cached.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"
#include "world/portal_set.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzDirectoryAsDisc();
    writeFuzzStockMaterials({});
    CMaterialCache::init();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    CStrList warnings;
    if (gPortalSet->loadBstStream(in, "Fuzz", error, warnings)) {
        if (gPortalSet->getRoomCount() > CPortalSet::kMaxRooms)
            abort();
    } else if (error.isEmpty()) {
        abort();       // a refusal always says why
    }
    gPortalSet->unload();
    CMaterialCache::removeUnused(false);
    return 0;
}
