// The checked synchronous disc read that the raw file stream goes through,
// and the handling of the drive's problems that the asynchronous reads share.
// For now both wait while the drive is not ready and report a failed read
// as -1; the disc-error screens (which show the player what to do while the
// drive reports trouble) will be shown from here.

#include "platform/gcdvd.h"

#include "console/dvd.h"
#include "core/io/woxstream_file.h"
#include "core/system.h"
#include "platform/gcrun.h"

bool checkDVDStatusCode(int status)
{
    bool restart = false;
    for (;;) {
        checkTheDamnResetButton2();
        if (status == kDVDStateFatalError)
            reportError("An error has occurred.\n\nPress the Eject Button, remove the Disc,\nand turn off the "
                        "power to the console.\nPlease read the Wii Operations Manual\nfor further instructions.");
        if (status == kDVDStateWrongDisc)
            restart = true;
        if (status != kDVDStateWrongDisc && status != kDVDStateNoDisc && status != kDVDStateRetry)
            break;
        // The screen would stay up while the drive still reports the problem
        // (or is busy getting over it).
        s32 now = DVDGetDriveStatus();
        while (now == status || now == kDVDStateBusy) {
            checkTheDamnResetButton2();
            sleepThread(0.01);
            now = DVDGetDriveStatus();
        }
        status = now;
    }
    return restart;
}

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
