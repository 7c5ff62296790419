/*
 * Releases the textures, render-packet memory and heap block a light probe holds; a new probe
 * holds nothing, and the destructor runs the same release as a direct call. Each field is zeroed
 * once freed, so freeMemory may run again, or before the destructor, without releasing anything
 * twice.
 */
#include "render/scene/dynamic_light_probe.h"

#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/renderpacket.h"

static ProfileTag gTagUpdate("CDynamicLightProbe_update");
static ProfileTag gTagUnpackDXT1("CDynamicLightProbe_unpackDXT1");
static ProfileTag gTagBlendEnv("CDynamicLightProbe_blendEnv");

CDynamicLightProbe::CDynamicLightProbe() : textures{0, 0}, packetBlocks{nullptr, nullptr, nullptr}, heapBlock(nullptr) {}

CDynamicLightProbe::~CDynamicLightProbe()
{
    freeMemory();
}

static void freeTexture(int* handle)
{
    if (!*handle)
        return;
    // Either function may be absent from the table; the handle is cleared regardless.
    if (pAPIDLLunregisterTexture)
        pAPIDLLunregisterTexture(*handle);
    if (pAPIDLLfreeTexture)
        pAPIDLLfreeTexture(*handle);
    *handle = 0;
}

static void freePacketBlock(unsigned char** block)
{
    if (!*block)
        return;
    CRenderPacket::freePacketMemory(*block);
    *block = nullptr;
}

void CDynamicLightProbe::freeMemory()
{
    freeTexture(&textures[0]);
    freePacketBlock(&packetBlocks[0]);
    freePacketBlock(&packetBlocks[1]);
    freeTexture(&textures[1]);
    freePacketBlock(&packetBlocks[2]);
    if (heapBlock) {
        ourFree(heapBlock);
        heapBlock = nullptr;
    }
}
