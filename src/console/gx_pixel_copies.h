// The pixel stages' two builds (gx_pixel_*): one for every x86-64 host and
// one for hosts with AVX2, which draw the same pixels to the bit. The
// rasteriser runs the wide one where the host has it.
#pragma once

#include <atomic>

#include "console/gx_internal.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GX_PIXEL_HAS_WIDE 1
#else
#define GX_PIXEL_HAS_WIDE 0
#endif

#ifndef GX_PIXEL_WIDE
#define GX_PIXEL_WIDE 0
#endif

// Whether this host can run the wide build.
bool gxWidePixelStagesAvailable();
// Draws with the wide build (where the host has it) or the other; answers
// whether the wide one is now in use. Only between frames: no thread may be
// drawing.
bool gxUseWidePixelStages(bool wide);

// Every draw through the span function that reads its counts and stages
// from the draw, none through those made for common draws, and every blend
// of eight-bit channels through one body, none through those made for the
// common blends (which must all draw the same pixels); for tests. Only
// between frames, as above.
void gxUseGeneralSpans(bool general);
extern std::atomic<bool> gGXGeneralSpans;

// Each build's entry points, behind gxRasterRows, gxDrawMarkedRows and
// gxMarkRows.
u32 gxRasterRowsBaseline(const SGXTriangle& t, int y0, int y1);
void gxDrawMarkedRowsBaseline(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
u32 gxMarkRowsBaseline(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
u32 gxRasterRowsWide(const SGXTriangle& t, int y0, int y1);
void gxDrawMarkedRowsWide(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
u32 gxMarkRowsWide(const SGXTriangle& t, int y0, int y1, u32 index, const SGXBandMarks& marks);
