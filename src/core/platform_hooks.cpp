/*
 * Sends fatal errors and disc reads to the installed platform table, or to the console's own calls
 * while there is none.
 */
#include "core/platform_hooks.h"

#include "console/dvd.h"
#include "console/os.h"

TSeam<const SPlatformHooks> gPlatformHooks("gPlatformHooks", "platform");

void reportError(const char* text)
{
    if (gPlatformHooks)
        gPlatformHooks->showFatalScreen(text);
    OSFatal(GXColor{ 255, 255, 255, 255 }, GXColor{ 0, 0, 0, 255 }, text);
}

int readDiscChecked(DVDFileInfo* file, void* buffer, int size, int offset)
{
    if (gPlatformHooks)
        return gPlatformHooks->readDisc(file, buffer, size, offset);
    // Rounds down to a multiple of 32: 100 becomes 96 and 31 becomes 0, while a negative size
    // stays negative and is refused below.
    size &= ~31;
    if (size < 0 || !file)
        return -1;
    const int got = DVDRead(file, buffer, size, offset);
    return got < 0 ? -1 : got;
}
