// Feeds outside bytes to the material loader as a package's "_mat" chunk (the
// record ".mtb" files hold). A version word the loader treats as a fatal
// error (the record's, the transform's, a waveform control's) ends the input
// early: the record is first read through the same reader without the fatal
// exit, and only inputs it does not refuse go, unchanged, to the chunk
// handler. The material's transform is then evaluated across time.

#include <math.h>
#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static bool quiet = false;
    if (!quiet) {
        setChannelStatus(DEBUG_CHANNEL_MATERIAL, 2);
        quiet = true;
    }
    {
        CInStreamMemory probe(data, (int)size);
        CMaterialGen2 record;
        DynamicString refusal;
        if (record.readBinary(probe, refusal) == eBinaryReadRefused)
            return 0;
    }
    CInStreamMemory in(data, (int)size);
    CMaterialCache::packageHandler__mat(0, "materials\\fuzz.mtb", in);
    CMaterialCacheEntry* m = CMaterialCache::getEntry(CMaterialCache::getCount() - 1);
    if (!m || CMaterialCache::getCount() != 1)
        abort();
    if (m->transform.uFrames < 1 || m->transform.vFrames < 1 || m->transform.keyCount > C2DTransform::kMaxKeys)
        abort();
    if (m->flags & kMaterialVertexAlpha && m->alphaMode != kMaterialAlphaBlend)
        abort();
    for (float t = -2.0f; t <= 3.0f; t += 0.75f) {
        float matrix[8];
        m->transform.computeTransform(t, matrix);
        m->transform.computeFrame(t);
    }
    m->transform.slam();
    // The entry leaves the cache with its last reference.
    m->referenceCount = 1;
    CMaterialCache::removeReference(m);
    if (CMaterialCache::getCount() != 0)
        abort();
    return 0;
}
