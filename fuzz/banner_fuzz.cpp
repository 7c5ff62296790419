// Feeds arbitrary bytes, unchanged, to the readers of the save banner's
// pictures, as the disc files they read (from an in-memory disc): the TGA
// file, whose chain of blocks is walked with offsets and sizes from the
// file, and the raw ARGB picture, each at the banner's size and the icon's.
// A reader fills exactly the destination or fails; nothing is read or
// written outside it.

#include <stdlib.h>
#include <string.h>

#include "console/dvd.h"
#include "console/nand.h"
#include "fuzz_support.h"
#include "platform/wiimu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    DVDHostSetMemoryFile("fuzz.tga", data, (u32)size);
    DVDHostSetMemoryFile("fuzz.raw", data, (u32)size);
    for (unsigned int pictureSize : { (unsigned int)NAND_BANNER_TEXTURE_SIZE, (unsigned int)NAND_BANNER_ICON_SIZE }) {
        // Each destination alone in an allocation of its exact size.
        char* destination = (char*)malloc(pictureSize);
        int got = getTgaTexData("fuzz.tga", destination, pictureSize);
        if (got != -1 && got != (int)pictureSize)
            abort();
        got = getARGBTexData("fuzz.raw", destination, pictureSize);
        if (got != -1 && got != 0)
            abort();
        free(destination);
    }
    return 0;
}
