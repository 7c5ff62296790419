#include "core/math/mathutil.h"

u32 gRandomNumber;
