#include "effects/vizarovev.h"

#include <stdint.h>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"

bool CVizarovev::initialised;
void* CVizarovev::heapBlock;

void CVizarovev::init()
{
    if (initialised)
        kill();
    heapBlock = ourMalloc(kHeapSize + kHeapAlignment);
    if (!heapBlock)
        GTFO("VIZAROVEV: Unable to allocate heap");
    const uintptr_t base = ((uintptr_t)heapBlock + kHeapAlignment - 1) & ~(uintptr_t)(kHeapAlignment - 1);
    gVizarovevHeap.init((unsigned)base, kHeapSize, kHeapAlignment, kHeapMaxBlocks);
    nameVizarovevConstants();
    initialised = true;
}

void CVizarovev::kill()
{
    gVizarovevHeap.kill();
    ourFree(heapBlock);
    heapBlock = nullptr;
    initialised = false;
}

bool CVizarovev::isInitialised()
{
    return initialised;
}
