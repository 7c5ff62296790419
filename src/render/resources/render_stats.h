// The render counters an actor keeps of its own drawing: what its last
// frames cost the renderer.
#pragma once

#include <string.h>

#include "console/types.h"

struct SRenderStats {
    u32 vertices;
    u32 polygons;
    u32 nodes;
    u32 materials;
    u32 frames;

    SRenderStats() { reset(); }
    void reset() { memset(this, 0, sizeof *this); }
};
