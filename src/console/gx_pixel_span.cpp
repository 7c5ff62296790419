// The general span body and those of draws of one stage (gx_pixel_shade.h),
// made here.

#include "console/gx_pixel_shade.h"

namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPANS_GENERAL(GX_SHADE_SPAN_MADE_HERE)

}  // namespace GX_PIXEL_NAMESPACE
