// Feeds outside bytes, unchanged, to the texture loader as a package's "1tex"
// chunk (the loader ".tex" files go through too), with the GX back end bound:
// a texture that loads is converted to its native form, selected and drawn,
// then removed. An odd input length loads with the top level dropped
// ("skipmip.yes"). Textures load static, as every load of the game's does:
// the cache's managed form, which nothing loads, keeps its full-size texture
// without memory to upload into. The drawing is waited for, not shown: a
// display copy of the whole frame after every input would take most of the
// target's time, and one thread draws, so that no input waits on waking
// others.

#include <stdlib.h>

#include "console/gx.h"
#include "console/gx_state.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/text/woxstring.h"
#include "gamebase/gamebase.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUpFuzzTarget();
        setChannelStatus(DEBUG_CHANNEL_TEXTURE, 2);
        gxSetRasterThreads(1);
        CMini3D::init();
        setupScreen();
        enableVSync = 0;
        initTexture(768);
        DynamicString error;
        if (!CMini3D::setAcceleration(error))
            abort();
        ready = true;
    }
    if (size > (4 << 20))
        return 0;
    gForceSkipFirstMIP = (size & 1) != 0;
    CInStreamMemory in(data, (int)size);
    if (cacheOptimizedTexture("fuzz.tga", false, in)) {
        textureStruct h;
        h.setName("fuzz.tga");
        if (!CMini3D::isTextureInCache(&h))
            abort();   // a load that answers true leaves the texture cached
        CMini3D::texture(&h, 0);
        static const SD3DTLVertex quad[4] = {
            {0, 0, 1, 1, 0xFFFFFFFF, 0, 0, 0},
            {64, 0, 1, 1, 0xFFFFFFFF, 0, 1, 0},
            {64, 64, 1, 1, 0xFFFFFFFF, 0, 1, 1},
            {0, 64, 1, 1, 0xFFFFFFFF, 0, 0, 1},
        };
        static const u16 index[6] = {0, 1, 2, 0, 2, 3};
        CMini3D::polyList(quad, 4, index, 2);
        CMini3D::removeTextureFromCache(&h);
        GXDrawDone();
    }
    return 0;
}
