// Feeds outside bytes to the render-packet path of the GX back end. The first
// byte picks the packet kind (bit 0: skinned) and the bone count (bits 1-7);
// the next four give the vertex and face counts (16-bit each, big-endian);
// the rest is the packet's data block, header first. A block that the data
// check accepts is drawn through the packet list, so the header, the display
// list, the arrays and (skinned) the skin records all come from the input.
// Nothing may read outside the block or the bone list. The packets are drawn
// into the frame under way, never flipped to the screen (a frame's copy for
// display costs far more than drawing a packet and tells nothing of it), and
// into a small corner of it.

#include <stdlib.h>
#include <string.h>

#include "console/gx.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/renderpacket.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUpFuzzTarget();
        CMini3D::init();
        setupScreen();
        enableVSync = 0;
        // A small corner of the screen: the packets' lists and arrays are
        // read whole, while the rasteriser fills few pixels of each triangle.
        GXSetViewport(0, 0, 8, 8, 0, 1);
        GXSetScissor(0, 0, 8, 8);
        for (int b = 0; b < CMini3D::kMaxBones; b++)
            for (int r = 0; r < 3; r++)
                CMini3D::theBoneList[b].m[r][r] = 1.0f;
        ready = true;
    }
    if (size < 5 || size > (1 << 20))
        return 0;
    const bool skinned = data[0] & 1;
    const int bones = data[0] >> 1;
    const int vertices = data[1] << 8 | data[2];
    const int faces = data[3] << 8 | data[4];
    const int blockSize = (int)size - 5;

    // The block sits alone in a C allocation of its exact size, so the
    // sanitizer catches a read past it.
    u8* block = (u8*)malloc(blockSize > 0 ? blockSize : 1);
    if (!block)
        return 0;
    memcpy(block, data + 5, blockSize);
    DynamicString error;
    if (CRenderPacket::checkData(block, blockSize, error)) {
        CRenderPacket packet;
        packet.kind = skinned ? CRenderPacket::kSkinned : 0;
        packet.vertexCount = vertices;
        packet.faceCount = faces;
        packet.data = (const SGCPacketHeader*)block;
        packet.dataSize = blockSize;
        packet.indices = nullptr;
        CMini3D::theBoneCount = bones;
        CMini3D::boneCacheID = (u32)(size & 3);
        CRenderPacket* list[2] = {&packet, &packet};
        CRenderPacket::renderPacketList(list, 2);
        GXDrawDone();
    }
    free(block);
    return 0;
}
