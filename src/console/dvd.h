// The disc drive: a host directory stands for the disc.
//
// Names are relative to the disc root, with slashes or backslashes, and are
// matched case-insensitively, part by part. A name that would leave the root
// (a ".." or "." part, an absolute path, a drive, or a link that resolves
// outside the root) is not found. Each file found gets an entry number for
// the run, which opens it again without a lookup.
//
// A read must go to a 32-byte aligned buffer, in a multiple of 32 bytes, at
// an offset that is a multiple of 4; it may run past the end of the file up to
// the next 32-byte boundary, and those bytes read as zeros, as the drive
// delivers them. Synchronous reads run on the caller's thread. Asynchronous
// commands (reads and the disc check) wait in the drive's queue, most urgent
// priority (0) first and in order within a priority, and are carried out one
// at a time by the drive's own thread, which then calls their callback: the
// callbacks run on that thread, as they run in interrupt context on the
// console, so they must only record results.
#pragma once

#include "console/types.h"

// Drive and command-block states.
enum {
    kDVDStateFatalError   = -1,
    kDVDStateEnd          = 0,    // idle, or the command finished
    kDVDStateBusy         = 1,
    kDVDStateWaiting      = 2,
    kDVDStateNoDisc       = 4,
    kDVDStateCoverOpen    = 5,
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
    kDVDResultCanceled   = -3,
};

struct DVDCommandBlock;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);

// A command. The drive reads and writes its state from its own thread: read
// it with DVDGetCommandBlockStatus. The other fields belong to the drive
// while a command is queued or running.
struct DVDCommandBlock {
    s32 state;
    DVDCBCallback callback;
    void* userData;
    DVDCommandBlock* next;   // host: the drive's queue
    s32 command;             // host: what the block asks for
    s32 priority;
    void* addr;
    s32 length;
    s32 offset;
    s32 transferredSize;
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
// Checks that the disc is in the drive; the callback gets 1 when it is, 0
// when not. Queued like a read; FALSE when the block is already busy.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

// The entry number of a file, or -1 when there is no such file on the disc.
s32  DVDConvertPathToEntrynum(const char* path);
BOOL DVDFastOpen(s32 entry, DVDFileInfo* file);
BOOL DVDOpen(const char* path, DVDFileInfo* file);
// Cancels the file's command first (see DVDCancel).
BOOL DVDClose(DVDFileInfo* file);
// Reads length bytes at offset; the count read, or kDVDResultFatalError.
s32  DVDReadPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, s32 priority);
s32  DVDRead(DVDFileInfo* file, void* buffer, s32 length, s32 offset);
// Queues a read with the same rules as DVDReadPrio. The block's state is
// waiting, then busy, then the end state (or a disc problem, while the drive
// has one), and the callback gets the count read or kDVDResultFatalError.
// Priorities 0 (most urgent) to 3. FALSE when the read was not queued (bad
// arguments, a closed file, or a command of the file still pending).
BOOL DVDReadAsyncPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, DVDCallback callback,
                      s32 priority);
BOOL DVDReadAsync(DVDFileInfo* file, void* buffer, s32 length, s32 offset, DVDCallback callback);
// Stops a command and returns when the drive is done with it: a queued or
// held command ends in kDVDStateCanceled and its callback gets
// kDVDResultCanceled (on the caller's thread when it was still queued); a
// transfer under way is allowed to finish. Afterwards the drive no longer
// touches the block, its file or its buffer. TRUE.
BOOL DVDCancel(DVDCommandBlock* block);
// Cancels every queued command that has not started.
void DVDDumpWaitingQueue();
s32  DVDGetCommandBlockStatus(const DVDCommandBlock* block);
s32  DVDGetDriveStatus();

// ---- Host test hooks ---------------------------------------------------------
// The next count reads (synchronous or not) fail as a damaged disc would: the
// count read is kDVDResultFatalError and the command ends normally.
void DVDHostFailNextReads(int count);
// The next count asynchronous reads stop on a disc problem: the command
// stays in the given state, with no transfer and no callback, until it is
// cancelled (DVDCancel, DVDClose), as a command the drive gave up on.
void DVDHostStopNextAsyncReads(int count, s32 status);
// Reads the drive has carried out (failed ones included) since the start.
int  DVDHostReadCount();
// The drive status DVDGetDriveStatus reports (kDVDStateEnd normally). While
// it is a disc problem (no disc, wrong disc, retry, cover open, fatal error)
// a synchronous read fails and leaves its command block in that state, which
// reports the command ended once the drive status changes; an asynchronous
// read the drive takes up is held in that state and goes on by itself once
// the status is kDVDStateEnd or kDVDStatePausing again.
void DVDHostSetDriveStatus(s32 status);
// Waits until the drive holds an asynchronous read in a problem state.
void DVDHostWaitForHeldRead();
// Waits until the drive has carried out every queued command and returned
// from its callback, so a test can poll for what it read without racing
// the drive's thread. A held read is never finished: don't wait on one.
void DVDHostWaitUntilIdle();
// Waits until the drive has nothing it can carry out: every queued command
// done and its callback returned, or the drive holding a read on a disc
// problem (which goes on only when the problem ends, or is cancelled). A
// run on the virtual clock calls it at each retrace, before the clock moves,
// so that a read takes at most one frame however loaded the host is and the
// run stays the same from one time to the next.
void DVDHostWaitUntilSettled();
// How many times DVDGetDriveStatus was asked, so a test can tell that a
// waiting screen has looked at the drive.
int  DVDHostDriveStatusQueries();
// Puts a file held in memory on the disc, in front of the root directory's
// files: the name as on the disc (slashes or backslashes, any letter case),
// the bytes copied. The same name again replaces the bytes; null data takes
// the file off. For programs that change small disc files thousands of
// times a second (the fuzz targets) without writing the host's disk.
void DVDHostSetMemoryFile(const char* name, const void* data, u32 size);
