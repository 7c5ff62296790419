// A light probe gives back each of its resources once, in its order.
#include <string>
#include <vector>

#include "core/memory/woxiheap.h"
#include "mini3d_fixture.h"
#include "render/resources/renderpacket.h"
#include "render/scene/dynamic_light_probe.h"

namespace {

class LightProbe : public Mini3DRecorded {};

TEST_F(LightProbe, ReleasesEachResourceOnceInItsOrder)
{
    bindRecordingEntries(recordingEntries(), 1);
    CDynamicLightProbe* probe = new CDynamicLightProbe;
    probe->textures[0] = 5;
    probe->textures[1] = 6;
    probe->packetBlocks[0] = CRenderPacket::allocPacketMemory(64);
    probe->packetBlocks[2] = CRenderPacket::allocPacketMemory(64);
    probe->heapBlock = ourMalloc(32);
    takeRecordedCalls();
    probe->freeMemory();
    const std::vector<std::string> expected = {"unregisterTexture(5)", "freeTexture(5)", "unregisterTexture(6)",
                                               "freeTexture(6)"};
    EXPECT_EQ(expected, takeRecordedCalls());
    EXPECT_EQ(0, probe->textures[0]);
    EXPECT_EQ(0, probe->textures[1]);
    for (unsigned char* b : probe->packetBlocks)
        EXPECT_EQ(nullptr, b);
    EXPECT_EQ(nullptr, probe->heapBlock);
    // Nothing is given back twice, also not by the destructor.
    probe->freeMemory();
    delete probe;
    EXPECT_TRUE(takeRecordedCalls().empty());
}

}   // namespace
