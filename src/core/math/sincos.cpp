/*
 * Takes both values from the C library's single-precision functions, one call each.
 */
#include "core/math/sincos.h"

#include <math.h>

void sinCos(float& s, float& c, float angle)
{
    s = sinf(angle);
    c = cosf(angle);
}
