// The wide copy's spans and rows of texels passed through
// (gx_pixel_unlit.h), made here.

#include "console/gx_pixel_unlit.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

template u32 unlitSpan<false>(const SGXTriangle&, SQuad&, const SPlaneLanes*, int, int, int, const u32*, const u32*,
                              u32);
template u32 unlitSpan<true>(const SGXTriangle&, SQuad&, const SPlaneLanes*, int, int, int, const u32*, const u32*,
                             u32);
template u32 unlitRows<kWrapClamp>(const SGXTriangle&, int, int);
template u32 unlitRows<kWrapPow2>(const SGXTriangle&, int, int);
template u32 unlitRows<kWrapAny>(const SGXTriangle&, int, int);

}  // namespace GX_PIXEL_NAMESPACE
#endif
