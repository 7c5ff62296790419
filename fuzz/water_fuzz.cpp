// Feeds outside bytes to the ".wdf" water reader, as the level's loader
// hands it the opened file. Water that loads answers height queries across
// its grid and steps its animation past the wrap; every patch pattern must
// stay inside its patch.

#include <stdlib.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "world/portal_set.h"
#include "world/water.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    gPortalSet->waterPresent = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    bool loaded = false;
    std::string fatal;
    // A frame count the engine's memory cannot hold is the allocation's
    // fatal exit, as for every level buffer.
    if (catchFatalExit([&] { loaded = gWater->loadBinary(in, error); }, &fatal)) {
        expectFatalMessage(fatal, {"Out of memory"});
        gWater->kill();
        return 0;
    }
    if (!loaded) {
        if (error.isEmpty() || gWater->getFrameCount() != 0)
            abort();
        return 0;
    }
    const int n = gWater->getGridSize();
    for (int step = 0; step <= gWater->getFrameCount() && step < 4; step++) {
        for (float x = -3.0f * n; x <= 3.0f * n; x += 1.7f * n) {
            const CVector p(x, 0.0f, -x * 0.5f);
            gWater->getDynamicHeight(&p);
        }
        gWater->process(0.0f);
    }
    for (int level = 0; level < CWater::kLevels; level++) {
        const int vertices = ((1 << level) + 1) * ((1 << level) + 1);
        for (int mask = 0; mask < CWater::kMasks; mask++) {
            const SWaterPatch& p = CWater::pat[level][mask];
            for (int i = 0; i < p.triangleCount * 3; i++)
                if (p.indices[i] >= vertices)
                    abort();
        }
    }
    gWater->kill();
    return 0;
}
