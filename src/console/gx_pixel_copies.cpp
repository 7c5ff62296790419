// Which copy of the pixel stages draws: the wide one where the host runs
// it, as start-up picks and the tests may change between frames.

#include "console/gx_pixel_copies.h"

#include <atomic>

#include "console/host_cpu.h"

namespace {

struct SPixelCopy {
    u32 (*rasterRows)(const SGXTriangle& t, int ya, int yb);
    void (*drawMarkedRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks);
    u32 (*markRows)(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks);
};

const SPixelCopy kBaselineCopy = { gxRasterRowsBaseline, gxDrawMarkedRowsBaseline, gxMarkRowsBaseline };
#if GX_PIXEL_HAS_WIDE
const SPixelCopy kWideCopy = { gxRasterRowsWide, gxDrawMarkedRowsWide, gxMarkRowsWide };
#endif

const SPixelCopy* pickedCopy(bool wide)
{
#if GX_PIXEL_HAS_WIDE
    if (wide && hostRunsX86V3())
        return &kWideCopy;
#endif
    return &kBaselineCopy;
}

// Read by the rasterising threads at each primitive's rows; changed only
// between frames (gxUseWidePixelStages), when no thread draws. The baseline
// from the start (a constant), the wide copy once start-up picks it.
std::atomic<const SPixelCopy*> gPixelCopy{ &kBaselineCopy };
const bool gPickedWide = gxUseWidePixelStages(true);

}  // namespace

std::atomic<bool> gGXGeneralSpans{ false };

void gxUseGeneralSpans(bool general) { gGXGeneralSpans.store(general, std::memory_order_relaxed); }

bool gxWidePixelStagesAvailable() { return pickedCopy(true) != &kBaselineCopy; }

bool gxUseWidePixelStages(bool wide)
{
    const SPixelCopy* copy = pickedCopy(wide);
    gPixelCopy.store(copy, std::memory_order_relaxed);
    return copy != &kBaselineCopy;
}

u32 gxRasterRows(const SGXTriangle& t, int ya, int yb)
{
    return gPixelCopy.load(std::memory_order_relaxed)->rasterRows(t, ya, yb);
}

void gxDrawMarkedRows(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    gPixelCopy.load(std::memory_order_relaxed)->drawMarkedRows(t, ya, yb, index, marks);
}

u32 gxMarkRows(const SGXTriangle& t, int ya, int yb, u32 index, const SGXBandMarks& marks)
{
    return gPixelCopy.load(std::memory_order_relaxed)->markRows(t, ya, yb, index, marks);
}
