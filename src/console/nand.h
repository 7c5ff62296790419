// The console's internal memory: a host directory ("--nand DIR", by default
// "nand" in the output directory) stands for it. NAND paths use '/', start
// at that directory when absolute and at the current directory otherwise.
//
// A file opened for writing is written aside (a hidden file next to it) and
// replaces the file only when it is closed: the aside file is flushed to the
// disk, then renamed over the file. A crash at any point therefore leaves
// either the old file or the new one, never a mixture. A write session in
// which a write failed is dropped at the close, keeping the old file.
//
// Opening for reading and writing starts the aside file as a copy of the
// file; opening for writing alone starts it empty, so the close replaces the
// whole file with what the session wrote (whatever its old length).
#pragma once

#include "console/types.h"

// Results.
enum {
    NAND_RESULT_OK = 0,
    NAND_RESULT_ACCESS = -1,        // no permission
    NAND_RESULT_ALLOC_FAILED = -2,  // the library ran out of memory
    NAND_RESULT_BAD_DATA = -3,      // the file's data cannot be read back
    NAND_RESULT_DAMAGED = -4,       // the memory itself is damaged
    NAND_RESULT_ECC = -5,           // a read failed its check
    NAND_RESULT_EXISTS = -6,
    NAND_RESULT_INVALID = -8,       // a bad parameter or name
    NAND_RESULT_NO_SPACE = -9,      // out of blocks
    NAND_RESULT_MAX_HANDLES = -10,
    NAND_RESULT_MAX_FILES = -11,    // out of file entries
    NAND_RESULT_NOT_FOUND = -12,
    NAND_RESULT_NOT_EMPTY = -13,
    NAND_RESULT_OPENED = -14,       // the file is open
    NAND_RESULT_AUTHENTICATION = -15,
    NAND_RESULT_UNKNOWN = -64,
    NAND_RESULT_FATAL = -128,
};

enum {
    NAND_MAX_NAME = 12,         // characters of one path part
    NAND_MAX_PATH = 64,         // bytes of a path, its NUL included
    NAND_MAX_OPEN = 15,
    NAND_BLOCK_SIZE = 16384,
};

enum {
    NAND_ACCESS_READ = 1,
    NAND_ACCESS_WRITE = 2,
    NAND_ACCESS_RW = 3,
};

enum {
    NAND_SEEK_SET = 0,
    NAND_SEEK_CUR = 1,
    NAND_SEEK_END = 2,
};

// Bits of NANDCheck's answer.
enum {
    NAND_CHECK_HOME_NO_SPACE = 0x1,
    NAND_CHECK_HOME_NO_INODES = 0x2,
    NAND_CHECK_SYS_NO_SPACE = 0x4,
    NAND_CHECK_SYS_NO_INODES = 0x8,
};

struct NANDFileInfo {
    int fd;                     // -1 while closed
    int asideFd;                // the write session's file, -1 when reading only
    s32 position;
    u8 access;
    bool dirty;                 // the session wrote something
    bool writeFailed;           // a write failed: the close drops the session
    char path[1024];            // host paths
    char asidePath[1024];
};

struct NANDCommandBlock {
    void* userData;
};

typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

// The game's home directory, into path (NAND_MAX_PATH bytes).
s32 NANDGetHomeDir(char* path);
s32 NANDGetCurrentDir(char* path);
s32 NANDChangeDir(const char* path);
// A new empty file; NAND_RESULT_EXISTS when the name is taken.
s32 NANDCreate(const char* name, u8 permissions, u8 attributes);
s32 NANDDelete(const char* name);
s32 NANDOpen(const char* name, NANDFileInfo* info, u8 access);
// Ends a write session by replacing the file (see above).
s32 NANDClose(NANDFileInfo* info);
// Bytes read (fewer at the end of the file) or a result below 0.
s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length);
// The new position or a result below 0.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 origin);
// The host reads at once and calls the callback (with the byte count or a
// result below 0) before answering NAND_RESULT_OK.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback,
                  NANDCommandBlock* block);
// Whether blocks (of NAND_BLOCK_SIZE bytes) and file entries can still be
// had, in the memory's own count and on the host's disk under it; *answer
// gets NAND_CHECK_* bits, 0 when there is room.
s32 NANDCheck(u32 blocks, u32 entries, u32* answer);
// With null names, *count becomes the number of entries of the directory;
// otherwise up to *count names are written, NAND_MAX_NAME + 1 bytes each,
// and *count becomes the number written.
s32 NANDReadDir(const char* path, char* names, u32* count);

// ---- The save banner --------------------------------------------------------------
// What the data management screen shows of a game's data. Numbers are
// big-endian and texts 16-bit big-endian characters.
enum {
    NAND_BANNER_TEXTURE_SIZE = 192 * 64 * 2,
    NAND_BANNER_ICON_SIZE = 48 * 48 * 2,
    NAND_BANNER_ICON_COUNT = 8,
    NAND_BANNER_FLAG_NO_COPY = 0x10,
};

struct NANDBanner {
    u8 signature[4];
    u8 flags[4];          // byte 4
    u8 iconSpeed[2];      // byte 8; 2 bits per icon, the first in the lowest
    u8 reserved[22];
    u8 title[64];         // byte 32: 32 characters
    u8 subtitle[64];      // byte 96
    u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];          // byte 160
    u8 iconTexture[NAND_BANNER_ICON_COUNT][NAND_BANNER_ICON_SIZE];   // byte 24736
};

// The size of the banner file with the given number of icons.
#define NAND_BANNER_FILE_SIZE(icons) (160 + NAND_BANNER_TEXTURE_SIZE + NAND_BANNER_ICON_SIZE * (icons))

// Clears the record and fills its head: signature, flags, the icon speed of
// an animation and the two texts (NUL-terminated, at most 31 characters kept).
void NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* subtitle);

// ---- Host side -----------------------------------------------------------------
enum ENandHostCall {
    kNandCallCreate,
    kNandCallDelete,
    kNandCallOpen,
    kNandCallClose,
    kNandCallRead,
    kNandCallWrite,
    kNandCallSeek,
    kNandCallReadAsync,
    kNandCallCheck,
    kNandCallReadDir,
    kNandCallChangeDir,
    kNandCallCount,
};

// The "--nand DIR" option.
bool nandHostOption(const char* dir);
// The host directory of the console memory.
const char* nandHostRoot();
// True when "--nand" named the directory (else it is "nand" in the output
// directory).
bool nandHostRootGiven();
// The host path of a NAND path (absolute or relative to the current
// directory); false when the path is not a valid NAND path.
bool nandHostPath(const char* nandPath, char* path, int size);
// Makes the game's home directory in the console memory; false when it
// cannot be made.
bool nandHostMakeHome();
// What NANDCheck measures against; the memory starts with 2048 blocks and
// 1000 entries free.
void nandHostSetFree(u32 blocks, u32 entries);
// The call after `skip` more calls of the kind answers `result` and does
// nothing else (a failed write also dooms its session).
void nandHostFailCall(ENandHostCall call, s32 result, int skip = 0);
// The next replacing close ends the process with kNandHostCrashStatus right
// after the aside file is flushed, before the rename: a crash mid-save.
void nandHostCrashBeforeCommit();
enum { kNandHostCrashStatus = 86 };
// The directory, the current directory ("/"), faults and free space back to
// their start.
void nandHostReset();
