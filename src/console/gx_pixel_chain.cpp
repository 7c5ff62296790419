// The wide copy's span bodies of the chains of two maps (gx_pixel_shade.h,
// gx_pixel_chain.h), made here; the drawing pass of a one-map chain's
// marked runs is made in gx_pixel_chain_one_marked.cpp.

#include "console/gx_pixel_shade.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

// The chains of one map are made in gx_pixel_chain_one.cpp, those of three
// maps in gx_pixel_chain_three_*.cpp, one body a file.
GX_SHADE_SPAN_MADE_HERE(1, 1, 2, false, true)
GX_SHADE_SPAN_MADE_HERE(1, 1, 2, true, true)
GX_SHADE_SPAN_MADE_HERE(2, 1, 2, false, true)
GX_SHADE_SPAN_MADE_HERE(2, 1, 2, true, true)

}  // namespace GX_PIXEL_NAMESPACE
#endif
