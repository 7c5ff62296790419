// The span bodies of the stacks of maps the rooms light their walls with (a
// stage for each coordinate, or two maps over one coordinate), made here.

#include "console/gx_pixel_shade.h"

namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPANS_MAPS(GX_SHADE_SPAN_MADE_HERE)

}  // namespace GX_PIXEL_NAMESPACE
