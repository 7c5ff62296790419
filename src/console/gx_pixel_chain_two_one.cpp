// The wide copy's span body of a chain of two maps over one coordinate with
// one colour channel, outside the marked pass. Each of the chains' span
// bodies of two and of three maps is made in a file of its own, so that
// they compile side by side.

#include "console/gx_pixel_shade.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

GX_SHADE_SPAN_MADE_HERE(1, 1, 2, false, true)

}  // namespace GX_PIXEL_NAMESPACE
#endif
