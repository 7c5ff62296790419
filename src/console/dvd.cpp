#include "console/dvd.h"

#include <sys/stat.h>

#include "console/host.h"

void DVDInit()
{
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback)
{
    struct stat st;
    s32 result = stat(hostOptions().discRoot, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    if (block) {
        block->state = 0;
        block->callback = callback;
    }
    if (callback)
        callback(result, block);
    return TRUE;
}
