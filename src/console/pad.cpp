#include "console/pad.h"

BOOL PADRecalibrate(u32)
{
    return TRUE;
}
