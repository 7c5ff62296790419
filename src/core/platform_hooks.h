// What the engine core needs of the platform layer above it: the screen the
// fatal exit ends in and disc reads that show the disc-error screens until
// they succeed. The platform installs its functions at start-up
// (installPlatformSeams, platform/platform_seams.h). Without them, as in the
// core's own tests, the fatal exit ends in the console's fatal screen at
// once and a disc read fails when the drive fails.
#pragma once

#include "core/seam.h"

struct DVDFileInfo;

struct SPlatformHooks {
    // Shows the text on the platform's fatal screen; does not return.
    void (*showFatalScreen)(const char* text);
    // A synchronous read of size bytes (rounded down to a multiple of 32) at
    // offset: the number of bytes read, or -1.
    int (*readDisc)(DVDFileInfo* file, void* buffer, int size, int offset);
};

extern TSeam<const SPlatformHooks> gPlatformHooks;

// Shows the text on the fatal screen; never returns.
[[noreturn]] void reportError(const char* text);
// The disc read of gPlatformHooks, or one plain read of the drive.
int readDiscChecked(DVDFileInfo* file, void* buffer, int size, int offset);
