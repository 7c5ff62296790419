// The last screen of every fatal error.

#include "console/os.h"
#include "platform/gcflags.h"
#include "platform/system.h"

void showFatalScreen(const char* text)
{
    inFatalError = true;
    while (inWiiHomeButtonThreaded)
        OSSleepTicks(OSMillisecondsToTicks(1));
    OSFatal(GXColor{ 255, 255, 255, 255 }, GXColor{ 0, 0, 0, 255 }, text);
}
