// The software rasteriser (in progress): counts what it is given.
#include "console/gx_internal.h"

void gxDrawPrimitive(u8, const SGXVertex*, int)
{
}
