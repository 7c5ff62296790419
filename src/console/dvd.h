// The disc drive: a host directory stands for the disc.
//
// Names are relative to the disc root, with slashes or backslashes, and are
// matched case-insensitively, part by part. A name that would leave the root
// (a ".." or "." part, an absolute path, a drive, or a link that resolves
// outside the root) is not found. Each file found gets an entry number for
// the run, which opens it again without a lookup.
//
// Reads are synchronous here. A read must go to a 32-byte aligned buffer, in
// a multiple of 32 bytes, at an offset that is a multiple of 4; it may run
// past the end of the file up to the next 32-byte boundary, and those bytes
// read as zeros, as the drive delivers them.
#pragma once

#include "console/types.h"

// Drive and command-block states.
enum {
    kDVDStateFatalError   = -1,
    kDVDStateEnd          = 0,    // idle, or the command finished
    kDVDStateBusy         = 1,
    kDVDStateWaiting      = 2,
    kDVDStateNoDisc       = 4,
    kDVDStateWrongDisc    = 6,
    kDVDStateMotorStopped = 7,
    kDVDStatePausing      = 8,
    kDVDStateIgnored      = 9,
    kDVDStateCanceled     = 10,
    kDVDStateRetry        = 11,
};

// Results of a read.
enum {
    kDVDResultFatalError = -1,
};

struct DVDCommandBlock;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
    volatile s32 state;
    DVDCBCallback callback;
    void* userData;
};

struct DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* file);

// An open file. The command block comes first so that a block's address is
// its file's.
struct DVDFileInfo {
    DVDCommandBlock block;
    u32 startAddress;      // where the file starts on the disc (0 here)
    u32 length;            // bytes
    DVDCallback callback;  // of an asynchronous read
    s32 entry;             // host: the entry number it was opened by
    int hostFile;          // host: the open descriptor, -1 when closed
};

void DVDInit();
// Checks that the disc is in the drive; the callback gets 1 when it is.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

// The entry number of a file, or -1 when there is no such file on the disc.
s32  DVDConvertPathToEntrynum(const char* path);
BOOL DVDFastOpen(s32 entry, DVDFileInfo* file);
BOOL DVDOpen(const char* path, DVDFileInfo* file);
BOOL DVDClose(DVDFileInfo* file);
// Reads length bytes at offset; the count read, or kDVDResultFatalError.
s32  DVDReadPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, s32 priority);
s32  DVDRead(DVDFileInfo* file, void* buffer, s32 length, s32 offset);
s32  DVDGetCommandBlockStatus(const DVDCommandBlock* block);
s32  DVDGetDriveStatus();

// ---- Host test hooks ---------------------------------------------------------
// The next count reads fail as a damaged disc would.
void DVDHostFailNextReads(int count);
// Reads the drive has carried out (failed ones included) since the start.
int  DVDHostReadCount();
// The drive status DVDGetDriveStatus reports (kDVDStateEnd normally). While
// it is a disc problem (no disc, wrong disc, retry, fatal error) every read
// fails and leaves its command block in that state; the block reports the
// command ended once the drive status changes.
void DVDHostSetDriveStatus(s32 status);
