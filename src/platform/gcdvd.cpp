// The checked synchronous disc read that the raw file stream goes through.
// For now it waits while the drive is not ready and reports a failed read
// as -1; the disc-error screens (which show the player what to do while the
// drive reports trouble) will be shown from here.

#include "console/dvd.h"
#include "core/io/woxstream_file.h"
#include "core/system.h"
#include "platform/gcrun.h"

int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int size, int offset)
{
    size &= ~31;
    if (size < 0)
        return -1;
    for (s32 status = DVDGetDriveStatus(); status != kDVDStateEnd && status != kDVDStatePausing;
         status = DVDGetDriveStatus()) {
        checkTheDamnResetButton2();
        sleepThread(0.01);
    }
    s32 got = DVDReadPrio(file, buffer, size, offset, 2);
    return got == size ? got : -1;
}
