// Feeds outside bytes to the mesh loader (the mesh header, the render packet
// header with its morph targets, then the packet data and the morph
// vertices), through the reader the game's loader wraps: where the game stops
// with a fatal error this answers false with the same reason. A mesh that
// loads is drawn through the GX back end.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mesh.h"
#include "render/resources/mini3d.h"
#include "render/resources/morph.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUpFuzzTarget();
        CMini3D::init();
        setupScreen();
        enableVSync = 0;
        ready = true;
    }
    if (size > (1 << 20))
        return 0;
    CInStreamMemory in(data, (int)size);
    CMesh mesh;
    DynamicString refusal;
    if (!mesh.readHeader(in, refusal))
        return refusal.isEmpty() ? (abort(), 0) : 0;
    if (!mesh.readData(in, refusal))
        return refusal.isEmpty() ? (abort(), 0) : 0;
    if (!mesh.isStreamingDataLoaded() || in.tell() > (int)size)
        abort();
    for (int i = 0; i < mesh.morphTargetCount; i++)
        if (mesh.morphTargets[i].getVertexCount() < 0)
            abort();
    if (mesh.kind != CRenderPacket::kSkinned) {
        mesh.render();
        APIDLLtoggle();
    }
    return 0;
}
