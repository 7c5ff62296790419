// The wide copy's span body of a chain of three maps (the lamps' passes:
// falloff, gobo and a map of one texel) with two colour channels, in the marked pass.
// Each of the four three-map bodies is one large function, so each is made
// in a file of its own and the four compile side by side.

#include "console/gx_pixel_shade.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPAN_MADE_HERE(2, 3, 3, true, true)

}  // namespace GX_PIXEL_NAMESPACE
#endif
