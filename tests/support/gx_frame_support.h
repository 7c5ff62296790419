// The start of a frame for the rasteriser's tests.
#pragma once

#include "console/gx.h"

// GXInit, then a width × height frame in the 8-bit RGB format cleared to
// `clear` (depth at the far end), seen by a perspective camera at the
// origin looking down -Z (60° high, from 1 to 100), with identity position
// and normal matrices and nothing culled.
void beginGXFrame(int width, int height, GXColor clear);

// The size of the frame most of the rasteriser's tests draw into.
inline constexpr int kW = 160;
inline constexpr int kH = 120;
