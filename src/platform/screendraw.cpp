#include "platform/screendraw.h"

#include "console/vi.h"
#include "core/system.h"

namespace {

int virtualWidth() { return 640; }
int virtualHeight() { return 480; }
void noReset() {}
void noClear() {}
void noFontSheet(void*, OSFontHeader*) {}
void noButtons() {}
void noQuad(const SScreenVertex*) {}
f32 fixedZ() { return 1.0f; }

void retraceFlip()
{
    VIWaitForRetrace();
    VIFlush();
    idleCheck();
}

} // namespace

SScreenDraw screenDrawStandIns()
{
    return SScreenDraw{ virtualWidth, virtualHeight, noReset, noClear, noFontSheet, noButtons, noQuad, fixedZ, retraceFlip };
}

SScreenDraw gScreenDraw = screenDrawStandIns();
