// The pixel stages built again for hosts with AVX2 (see gx_pixel.cpp).
#define GX_PIXEL_WIDE 1
#include "console/gx_pixel_copies.h"
#if GX_PIXEL_HAS_WIDE
#include "gx_pixel.cpp"
#endif
