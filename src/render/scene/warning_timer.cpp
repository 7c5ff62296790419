#include "render/scene/warning_timer.h"

#include "platform/system.h"

bool CWarningTimer::due()
{
    const u32 now = getTime();
    if (!started) {
        started = true;
        stamp = now;
        return false;
    }
    // The clock wraps: earlier and later are judged by the signed difference.
    if ((s32)(now - stamp) < 0)
        stamp = now;
    if (now - stamp >= kOneSecond) {
        stamp = now;
        return true;
    }
    return false;
}
