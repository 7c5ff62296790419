// The wide copy's run of a chain of three maps whose colour goes straight to
// the EFB added (threeMapRunOf, gx_pixel_three_run.h), made here for the
// span bodies of one and of two colour channels.

#include "console/gx_pixel_three_run.h"

#if GX_PIXEL_WIDE
namespace GX_PIXEL_NAMESPACE {

template int threeMapRunOf<kLaneBlendAdd>(const SGXTriangle&, const SSpanKinds&, const SChainTop*, SWideQuad&,
                                          const SPlaneLanes*, int, int, int, u32&);

}  // namespace GX_PIXEL_NAMESPACE
#endif
