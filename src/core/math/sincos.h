// The sine and cosine of one angle together, as the skeletal animation and
// the texture transforms take them.
#pragma once

// s = sin(angle), c = cos(angle); angle in radians.
void sinCos(float& s, float& c, float angle);
