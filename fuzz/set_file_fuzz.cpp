// Feeds outside bytes to the level set's binary file reader, as the set's
// loader hands it the opened file: a file that loads keeps its rooms within
// the table, every refusal says why and leaves nothing cached. Every
// material a set names by a short name is a plain one, so that a set of the
// sample disc (and a damaged copy of one) is read past its materials.

#include <stdlib.h>
#include <string.h>

#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"
#include "world/portal_set.h"
#include "fuzz_support.h"

namespace {

const char kAnyMaterial[] = "any_name";

// "materials\<name>.mtb" that the disc lacks is the plain material.
bool lookUpAnyMaterial(SFileInfo* info)
{
    const size_t length = strlen(info->name);
    if (strncmp(info->name, "materials\\", 10) != 0 || length < 4 || strcmp(info->name + length - 4, ".mtb") != 0)
        return false;
    char asked[sizeof info->name];
    memcpy(asked, info->name, sizeof asked);
    snprintf(info->name, sizeof info->name, "materials\\%s.mtb", kAnyMaterial);
    const bool found = getLocalFileInfo(info);
    memcpy(info->name, asked, sizeof asked);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzDirectoryAsDisc();
    writeFuzzStockMaterials({ kAnyMaterial });
    addGetFileInfoHook(getLocalFileInfo);
    addGetFileInfoHook(lookUpAnyMaterial);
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
