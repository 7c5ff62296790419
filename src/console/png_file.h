// PNG files of RGBA pictures (libpng): the host's screenshots and the
// reference pictures of the rasteriser's tests.
#pragma once

#include <stddef.h>

#include <vector>

#include "console/types.h"

// Encodes width × height RGBA bytes as the bytes of an 8-bit RGB (opaque) or
// RGBA PNG file, into a buffer of malloc's that *size bytes fill; the caller
// frees it. Answers null when it cannot.
u8* pngEncode(const u8* rgba, int width, int height, bool keepAlpha, size_t* size);

// Writes width × height RGBA bytes as an 8-bit RGB (opaque) or RGBA PNG.
// Answers false when the file cannot be written, with the reason (an errno
// value) in *error when error is not null.
bool pngWrite(const char* path, const u8* rgba, int width, int height, bool keepAlpha, int* error = nullptr);
// Writes bytes as a file (an encoded PNG): whole under a hidden name beside
// it, then renamed, so that a failed write leaves no part of a file and an
// older file of that name stays. False and the errno value in *error when it
// cannot.
bool pngWriteFile(const char* path, const u8* bytes, size_t size, int* error);

// Reads any 8-bit or 16-bit PNG into RGBA bytes. Answers false for a missing,
// damaged or oversized file (more than 16384 pixels a side).
bool pngRead(const char* path, std::vector<u8>& rgba, int* width, int* height);
