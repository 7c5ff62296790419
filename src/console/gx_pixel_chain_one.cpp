// The wide copy's span bodies of a chain of one map (the one-map runs of
// every write, wrap and projection, gx_pixel_chain.h), outside the marked
// pass and in it, made in a file of their own so that they compile beside
// the other chains.

#include "console/gx_pixel_shade.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPAN_MADE_HERE(1, 1, 1, false, true)
GX_SHADE_SPAN_MADE_HERE(1, 1, 1, true, true)

}  // namespace GX_PIXEL_NAMESPACE
#endif
