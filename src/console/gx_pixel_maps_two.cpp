// The span bodies of the stacks of maps (gx_pixel_maps.cpp) of two colour
// channels, made here.

#include "console/gx_pixel_shade.h"

namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPAN_MADE_HERE(2, 2, 2, false, false)
GX_SHADE_SPAN_MADE_HERE(2, 2, 2, true, false)
GX_SHADE_SPAN_MADE_HERE(2, 3, 3, false, false)
GX_SHADE_SPAN_MADE_HERE(2, 3, 3, true, false)
GX_SHADE_SPAN_MADE_HERE(2, 1, 2, false, false)
GX_SHADE_SPAN_MADE_HERE(2, 1, 2, true, false)

}  // namespace GX_PIXEL_NAMESPACE
