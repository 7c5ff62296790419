// Small graphics types shared by the OS and GX stand-ins.
#pragma once

#include "console/types.h"

struct GXColor {
    u8 r, g, b, a;
};
