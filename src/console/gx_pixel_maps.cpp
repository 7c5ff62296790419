// The span bodies of the stacks of maps the rooms light their walls with (a
// stage for each coordinate, or two maps over one coordinate) of one colour
// channel, made here; those of two channels in gx_pixel_maps_two.cpp, so
// that the two compile side by side.

#include "console/gx_pixel_shade.h"

namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPAN_MADE_HERE(1, 2, 2, false, false)
GX_SHADE_SPAN_MADE_HERE(1, 2, 2, true, false)
GX_SHADE_SPAN_MADE_HERE(1, 3, 3, false, false)
GX_SHADE_SPAN_MADE_HERE(1, 3, 3, true, false)
GX_SHADE_SPAN_MADE_HERE(1, 1, 2, false, false)
GX_SHADE_SPAN_MADE_HERE(1, 1, 2, true, false)

}  // namespace GX_PIXEL_NAMESPACE
