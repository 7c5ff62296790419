// The disc drive: a host directory stands for the disc.
#pragma once

#include "console/types.h"

struct DVDCommandBlock;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
    volatile s32 state;
    DVDCBCallback callback;
    void* userData;
};

void DVDInit();
// Checks that the disc is in the drive; the callback gets 1 when it is.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);
