// PNG files of RGBA pictures (libpng): the host's screenshots and the
// reference pictures of the rasteriser's tests.
#pragma once

#include <vector>

#include "console/types.h"

// Writes width × height RGBA bytes as an 8-bit RGB (opaque) or RGBA PNG.
// Answers false when the file cannot be written.
bool pngWrite(const char* path, const u8* rgba, int width, int height, bool keepAlpha);

// Reads any 8-bit or 16-bit PNG into RGBA bytes. Answers false for a missing,
// damaged or oversized file (more than 16384 pixels a side).
bool pngRead(const char* path, std::vector<u8>& rgba, int* width, int* height);
