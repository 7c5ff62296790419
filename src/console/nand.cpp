/*
 * Keeps the console's file system as plain directories and files below a root on the host. Names
 * are checked and made absolute against the current directory, then mapped to host paths. A file
 * opened for writing is worked on in an aside file next to it, which NANDClose renames over the
 * real one once its data is on the disk, so that the file changes as a whole or not at all. The
 * path, fault and free-space state is shared and guarded by one mutex; faults can be armed for
 * chosen calls to try out failures.
 */
#include "console/nand.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "console/byte_order.h"
#include "console/host.h"

namespace {

const char kHomeDir[] = "/title/ruvu/data";

// Recursive because locked calls nest: hostPathOf calls nandHostRoot, which locks again.
pthread_mutex_t gMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
char gRootOption[1024];          // empty: "nand" in the output directory
char gCurrentDir[NAND_MAX_PATH] = "/";
// Raised at the end of a successful NANDOpen and lowered by closeInfo; a file with two descriptors
// counts once.
int gOpenFiles;
// The room NANDCheck reports from. Set by nandHostSetFree and not lowered by writing or creating
// files.
u32 gFreeBlocks = 2048;
u32 gFreeEntries = 1000;

// One pending failure for a kind of call: skip calls go through first, then one answers result.
struct SFault {
    bool armed;
    int skip;
    s32 result;
};
SFault gFaults[kNandCallCount];
bool gCrashBeforeCommit;

struct SLock {
    SLock() { pthread_mutex_lock(&gMutex); }
    ~SLock() { pthread_mutex_unlock(&gMutex); }
};

// An armed fault of the call kind that is due answers its result.
bool injectedFault(ENandHostCall call, s32* result)
{
    // With skip at 2, two calls pass, the third fails and disarms the fault, and the fourth passes
    // again.
    SFault& f = gFaults[call];
    if (!f.armed)
        return false;
    if (f.skip > 0) {
        f.skip--;
        return false;
    }
    f.armed = false;
    *result = f.result;
    return true;
}

// Pass errno straight after the call that failed, since a later close or unlink may change it.
s32 resultOfErrno(int error)
{
    switch (error) {
    case ENOENT:  return NAND_RESULT_NOT_FOUND;
    case EEXIST:  return NAND_RESULT_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:   return NAND_RESULT_ACCESS;
    case ENOSPC:
    case EDQUOT:  return NAND_RESULT_NO_SPACE;
    case ENOMEM:  return NAND_RESULT_ALLOC_FAILED;
    case EMFILE:
    case ENFILE:  return NAND_RESULT_MAX_HANDLES;
    case ENOTEMPTY: return NAND_RESULT_NOT_EMPTY;
    case EIO:     return NAND_RESULT_ECC;
    case EINVAL:
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR:  return NAND_RESULT_INVALID;
    default:      return NAND_RESULT_UNKNOWN;
    }
}

// Creates the directory path and those above it.
bool makeDirectories(const char* path)
{
    char p[1024];
    // The slash at the end makes the last part count as a parent, so it is created too.
    if (snprintf(p, sizeof p, "%s/", path) >= (int)sizeof p)
        return false;
    return hostMakeParentDirectories(p);
}

// A valid part of a NAND path: 1 to 12 printable characters, no slash or
// backslash, not "." or "..", and not starting with '.', which marks the
// host's aside files.
bool validPart(const char* p, int n)
{
    if (n < 1 || n > NAND_MAX_NAME || p[0] == '.')
        return false;
    for (int i = 0; i < n; i++)
        if (p[i] <= ' ' || p[i] > '~' || p[i] == '\\')
            return false;
    return true;
}

// The absolute NAND path of a name, checked part by part.
bool absolutePath(const char* name, char* out)
{
    if (!name || !*name)
        return false;
    // Room for the current directory, a slash and a name. snprintf answers the full length even
    // when it cuts, so the check below also refuses what did not fit.
    char full[2 * NAND_MAX_PATH];
    int n = name[0] == '/' ? snprintf(full, sizeof full, "%s", name)
          : snprintf(full, sizeof full, "%s%s%s", gCurrentDir, strcmp(gCurrentDir, "/") ? "/" : "", name);
    if (n < 0 || n >= NAND_MAX_PATH)
        return false;
    const char* p = full + 1;
    while (*p) {
        const char* end = strchr(p, '/');
        int len = end ? (int)(end - p) : (int)strlen(p);
        // Two slashes in a row give a part of length 0, which is refused here.
        if (!validPart(p, len))
            return false;
        p += len + (end ? 1 : 0);
        if (end && !*p)
            return false;   // a trailing slash
    }
    memcpy(out, full, n + 1);
    return true;
}

bool hostPathOf(const char* absolute, char* path, int size)
{
    // The NAND root is the host root itself, so nothing is appended for "/".
    int n = snprintf(path, size, "%s%s", nandHostRoot(), strcmp(absolute, "/") ? absolute : "");
    return n > 0 && n < size;
}

// The console's memory always has the game's home directory.
void ensureHome()
{
    char path[1024];
    if (hostPathOf(kHomeDir, path, sizeof path))
        makeDirectories(path);
}

// Turns "dir/save" into "dir/.save.new". In the same directory the later rename stays within one
// file system, and the leading dot keeps the name apart from NAND names and out of NANDReadDir's
// list.
bool asidePathOf(const char* path, char* aside, int size)
{
    const char* slash = strrchr(path, '/');
    int dirLength = slash ? (int)(slash - path) + 1 : 0;
    int n = snprintf(aside, size, "%.*s.%s.new", dirLength, path, path + dirLength);
    return n > 0 && n < size;
}

bool copyFile(int from, int to)
{
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(from, buffer, sizeof buffer, offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // A short write counts as a failure, since an incomplete copy must not replace the file
        // later.
        if (pwrite(to, buffer, n, offset) != n)
            return false;
        offset += n;
    }
}

// A new, renamed or removed name is an entry in its directory, which needs an fsync of its own to
// last through a power cut. Failures here are not reported.
void syncDirectoryOf(const char* path)
{
    char dir[1024];
    snprintf(dir, sizeof dir, "%s", path);
    char* slash = strrchr(dir, '/');
    if (!slash)
        return;
    *slash = 0;
    // For a file directly below "/", cutting at the slash leaves an empty string.
    int fd = open(dir[0] ? dir : "/", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

void closeInfo(NANDFileInfo* info)
{
    if (info->fd >= 0)
        close(info->fd);
    if (info->asideFd >= 0)
        close(info->asideFd);
    // With both at -1 isOpen answers false, so a second close is refused and the count is not
    // lowered twice. The paths stay, as NANDClose still needs them.
    info->fd = info->asideFd = -1;
    gOpenFiles--;
}

bool isOpen(const NANDFileInfo* info)
{
    return info && (info->fd >= 0 || info->asideFd >= 0);
}

} // namespace

// ---- Directories ------------------------------------------------------------------

s32 NANDGetHomeDir(char* path)
{
    SLock lock;
    ensureHome();
    snprintf(path, NAND_MAX_PATH, "%s", kHomeDir);
    return NAND_RESULT_OK;
}

s32 NANDGetCurrentDir(char* path)
{
    SLock lock;
    snprintf(path, NAND_MAX_PATH, "%s", gCurrentDir);
    return NAND_RESULT_OK;
}

s32 NANDChangeDir(const char* path)
{
    SLock lock;
    s32 fault;
    if (injectedFault(kNandCallChangeDir, &fault))
        return fault;
    ensureHome();
    char absolute[NAND_MAX_PATH];
    if (path && !strcmp(path, "/")) {
        strcpy(gCurrentDir, "/");
        return NAND_RESULT_OK;
    }
    if (!absolutePath(path, absolute))
        return NAND_RESULT_INVALID;
    char host[1024];
    // The current directory changes only after the host has confirmed that the target exists and
    // is a directory.
    struct stat st;
    if (!hostPathOf(absolute, host, sizeof host) || stat(host, &st) != 0)
        return NAND_RESULT_NOT_FOUND;
    if (!S_ISDIR(st.st_mode))
        return NAND_RESULT_INVALID;
    strcpy(gCurrentDir, absolute);
    return NAND_RESULT_OK;
}

s32 NANDReadDir(const char* path, char* names, u32* count)
{
    SLock lock;
    s32 fault;
    if (injectedFault(kNandCallReadDir, &fault))
        return fault;
    if (!count)
        return NAND_RESULT_INVALID;
    char absolute[NAND_MAX_PATH];
    if (!strcmp(path, ".") || !strcmp(path, "./"))
        strcpy(absolute, gCurrentDir);
    else if (!strcmp(path, "/"))
        strcpy(absolute, "/");
    else if (!absolutePath(path, absolute))
        return NAND_RESULT_INVALID;
    char host[1024];
    if (!hostPathOf(absolute, host, sizeof host))
        return NAND_RESULT_INVALID;
    DIR* dir = opendir(host);
    if (!dir)
        return resultOfErrno(errno);
    // Sorted output keeps listings the same on every host.
    char found[256][NAND_MAX_NAME + 1];
    u32 n = 0;
    while (dirent* e = readdir(dir)) {
        int len = (int)strlen(e->d_name);
        // Passes over "." and "..", aside files and host names the console could not have. The
        // length check also ensures that the copy below fits its row; names past the 256th are
        // dropped.
        if (!validPart(e->d_name, len) || n == 256)
            continue;
        memcpy(found[n++], e->d_name, len + 1);
    }
    closedir(dir);
    // Sorted before the list is cut to the caller's size, so a short buffer gets the first names
    // in order.
    qsort(found, n, sizeof found[0], [](const void* a, const void* b) {
        return strcmp((const char*)a, (const char*)b);
    });
    // Without a buffer only the number of names is answered. With one, count is also an input: the
    // number of names it has room for.
    if (!names) {
        *count = n;
        return NAND_RESULT_OK;
    }
    u32 written = n < *count ? n : *count;
    for (u32 i = 0; i < written; i++) {
        memset(names + i * (NAND_MAX_NAME + 1), 0, NAND_MAX_NAME + 1);
        strcpy(names + i * (NAND_MAX_NAME + 1), found[i]);
    }
    *count = written;
    return NAND_RESULT_OK;
}

s32 NANDCheck(u32 blocks, u32 entries, u32* answer)
{
    SLock lock;
    s32 fault;
    if (injectedFault(kNandCallCheck, &fault))
        return fault;
    if (!answer)
        return NAND_RESULT_INVALID;
    *answer = 0;
    // Being short of room is reported in the answer's bits, with the call itself still succeeding.
    // Asking for exactly what is free is not too much.
    if (blocks > gFreeBlocks)
        *answer |= NAND_CHECK_HOME_NO_SPACE;
    if (entries > gFreeEntries)
        *answer |= NAND_CHECK_HOME_NO_INODES;
    // The host's own room counts too: a memory on a full disk is a full
    // memory, told before anything is written rather than met mid-write.
    ensureHome();
    char root[1024];
    struct statvfs fs;
    if (hostPathOf("/", root, sizeof root) && statvfs(root, &fs) == 0) {
        // Widened before multiplying, so that the size of a large disk does not overflow.
        const unsigned long long hostBlocks = (unsigned long long)fs.f_bavail * fs.f_frsize / NAND_BLOCK_SIZE;
        if (blocks > hostBlocks)
            *answer |= NAND_CHECK_HOME_NO_SPACE;
        // Some file systems have no fixed number of entries and report none.
        if (fs.f_files != 0 && entries > fs.f_favail)
            *answer |= NAND_CHECK_HOME_NO_INODES;
    }
    return NAND_RESULT_OK;
}

// ---- Files ------------------------------------------------------------------------

s32 NANDCreate(const char* name, u8, u8)
{
    SLock lock;
    s32 fault;
    if (injectedFault(kNandCallCreate, &fault))
        return fault;
    char absolute[NAND_MAX_PATH], host[1024];
    if (!absolutePath(name, absolute) || !hostPathOf(absolute, host, sizeof host))
        return NAND_RESULT_INVALID;
    // O_EXCL makes the test and the creation one step: an existing file is left alone and answers
    // NAND_RESULT_EXISTS.
    int fd = open(host, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return resultOfErrno(errno);
    fsync(fd);
    close(fd);
    syncDirectoryOf(host);
    return NAND_RESULT_OK;
}

s32 NANDDelete(const char* name)
{
    SLock lock;
    s32 fault;
    if (injectedFault(kNandCallDelete, &fault))
        return fault;
    char absolute[NAND_MAX_PATH], host[1024], aside[1024];
    if (!absolutePath(name, absolute) || !hostPathOf(absolute, host, sizeof host))
        return NAND_RESULT_INVALID;
    struct stat st;
    if (stat(host, &st) != 0)
        return resultOfErrno(errno);
    // rmdir takes only an empty directory; otherwise its error becomes NAND_RESULT_NOT_EMPTY.
    if (S_ISDIR(st.st_mode) ? rmdir(host) != 0 : unlink(host) != 0)
        return resultOfErrno(errno);
    if (asidePathOf(host, aside, sizeof aside))
        unlink(aside);   // what a crashed session left
    syncDirectoryOf(host);
    return NAND_RESULT_OK;
}

s32 NANDOpen(const char* name, NANDFileInfo* info, u8 access)
{
    SLock lock;
    if (!info)
        return NAND_RESULT_INVALID;
    // Done before anything can fail, so that after a refused open isOpen sees a closed file
    // instead of whatever the memory held.
    info->fd = info->asideFd = -1;
    s32 fault;
    if (injectedFault(kNandCallOpen, &fault))
        return fault;
    if (access < NAND_ACCESS_READ || access > NAND_ACCESS_RW)
        return NAND_RESULT_INVALID;
    char absolute[NAND_MAX_PATH];
    if (!absolutePath(name, absolute) || !hostPathOf(absolute, info->path, sizeof info->path) ||
        !asidePathOf(info->path, info->asidePath, sizeof info->asidePath))
        return NAND_RESULT_INVALID;
    if (gOpenFiles >= NAND_MAX_OPEN)
        return NAND_RESULT_MAX_HANDLES;
    struct stat st;
    if (stat(info->path, &st) != 0)
        return resultOfErrno(errno);
    if (!S_ISREG(st.st_mode))
        return NAND_RESULT_INVALID;
    info->position = 0;
    info->access = access;
    info->dirty = false;
    info->writeFailed = false;
    // Read-only even when writing was asked for: changes go to the aside file, and this one keeps
    // the old contents until the rename.
    info->fd = open(info->path, O_RDONLY);
    if (info->fd < 0)
        return resultOfErrno(errno);
    if (access & NAND_ACCESS_WRITE) {
        // Readable too, as NANDRead uses it in a read and write session. O_TRUNC empties one left
        // by a crash. Write access alone starts from an empty file, read and write access from a
        // copy of the old contents.
        info->asideFd = open(info->asidePath, O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (info->asideFd < 0 || (access == NAND_ACCESS_RW && !copyFile(info->fd, info->asideFd))) {
            // Taken before the cleanup below can change errno.
            s32 result = resultOfErrno(errno);
            if (info->asideFd >= 0)
                close(info->asideFd);
            unlink(info->asidePath);
            close(info->fd);
            info->fd = info->asideFd = -1;
            return result;
        }
    }
    gOpenFiles++;
    return NAND_RESULT_OK;
}

s32 NANDClose(NANDFileInfo* info)
{
    SLock lock;
    if (!isOpen(info))
        return NAND_RESULT_INVALID;
    s32 fault;
    // An injected failure does not stop the cleanup: the descriptors are closed either way, and
    // the fault is answered afterwards.
    bool failed = injectedFault(kNandCallClose, &fault);
    // Opened for reading only, so there is nothing to put in place.
    if (info->asideFd < 0) {
        closeInfo(info);
        return failed ? fault : NAND_RESULT_OK;
    }
    // A session without a successful write leaves the old file as it was, even with write access
    // alone, where the aside file is empty.
    if (failed || info->writeFailed || !info->dirty) {
        // Nothing new, or nothing that may replace the file.
        closeInfo(info);
        unlink(info->asidePath);
        if (failed)
            return fault;
        return info->writeFailed ? NAND_RESULT_UNKNOWN : NAND_RESULT_OK;
    }
    // The data must be on the disk before the rename; otherwise a power cut could leave the new
    // name with missing contents.
    if (fsync(info->asideFd) != 0) {
        s32 result = resultOfErrno(errno);
        closeInfo(info);
        unlink(info->asidePath);
        return result;
    }
    // Acts only on a close that has something to commit. The old file stays in place with the
    // aside file beside it, as after a real crash.
    if (gCrashBeforeCommit) {
        // The aside file is on the disk; the process dies before the rename.
        _exit(kNandHostCrashStatus);
    }
    closeInfo(info);
    // Replaces the old file in one step, so a reader finds either the old contents or the new.
    if (rename(info->asidePath, info->path) != 0) {
        s32 result = resultOfErrno(errno);
        unlink(info->asidePath);
        return result;
    }
    syncDirectoryOf(info->path);
    return NAND_RESULT_OK;
}

s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length)
{
    SLock lock;
    if (!isOpen(info) || !(info->access & NAND_ACCESS_READ) || !buffer)
        return NAND_RESULT_INVALID;
    s32 fault;
    if (injectedFault(kNandCallRead, &fault))
        return fault;
    if (length > 0x7FFFFFFF)
        return NAND_RESULT_INVALID;
    // While writing, reads come from the aside file and so see what this session has written.
    int fd = info->asideFd >= 0 ? info->asideFd : info->fd;
    // The position is kept in info, not in the descriptor. At the end of the file this reads 0
    // bytes, which is not an error.
    ssize_t n = pread(fd, buffer, length, info->position);
    if (n < 0)
        return resultOfErrno(errno);
    info->position += (s32)n;
    return (s32)n;
}

s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length)
{
    SLock lock;
    if (!isOpen(info) || info->asideFd < 0 || !buffer || length > 0x7FFFFFFF)
        return NAND_RESULT_INVALID;
    s32 fault;
    if (injectedFault(kNandCallWrite, &fault)) {
        // Lasts for the whole session: even if later writes succeed, NANDClose discards the aside
        // file and answers an error.
        info->writeFailed = true;
        return fault;
    }
    ssize_t n = pwrite(info->asideFd, buffer, length, info->position);
    // A partial write means the disk is full. The position stays where it was.
    if (n != (ssize_t)length) {
        info->writeFailed = true;
        return n < 0 ? resultOfErrno(errno) : NAND_RESULT_NO_SPACE;
    }
    info->position += (s32)n;
    // A write of length 0 also gets here, so it is enough to make NANDClose replace the file.
    info->dirty = true;
    return (s32)n;
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 origin)
{
    SLock lock;
    if (!isOpen(info))
        return NAND_RESULT_INVALID;
    s32 fault;
    if (injectedFault(kNandCallSeek, &fault))
        return fault;
    struct stat st;
    if (fstat(info->asideFd >= 0 ? info->asideFd : info->fd, &st) != 0)
        return resultOfErrno(errno);
    // Reckoned in 64 bits so that adding the offset cannot overflow. In a file of 100 bytes, -20
    // from the end gives 80; an unknown origin gives -1 and is refused.
    s64 base = origin == NAND_SEEK_SET ? 0 : origin == NAND_SEEK_CUR ? info->position
             : origin == NAND_SEEK_END ? (s64)st.st_size : -1;
    if (base < 0)
        return NAND_RESULT_INVALID;
    s64 position = base + offset;
    // A position past the end is allowed; a write there leaves a gap that reads as zeros.
    if (position < 0 || position > 0x7FFFFFFF)
        return NAND_RESULT_INVALID;
    info->position = (s32)position;
    return info->position;
}

s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback, NANDCommandBlock* block)
{
    {
        // Failures found in this block are returned and the callback is not called.
        SLock lock;
        s32 fault;
        if (injectedFault(kNandCallReadAsync, &fault))
            return fault;
        if (!isOpen(info) || !callback)
            return NAND_RESULT_INVALID;
    }
    // Reads at once, so the callback runs before this call returns, outside the lock taken above.
    // A failed read reaches the callback as its result, while the call itself answers
    // NAND_RESULT_OK.
    s32 result = NANDRead(info, buffer, length);
    callback(result, block);
    return NAND_RESULT_OK;
}

// ---- Banner -----------------------------------------------------------------------

static void putText16(u8* out, int characters, const u16* text)
{
    // Stores the high byte first, 0x0041 as 00 41. Stops one character early to keep a zero at the
    // end, which relies on the caller having cleared the field; a null text leaves it empty.
    for (int i = 0; text && i < characters - 1 && text[i]; i++) {
        out[2 * i] = (u8)(text[i] >> 8);
        out[2 * i + 1] = (u8)text[i];
    }
}

void NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* subtitle)
{
    // Also supplies the zeros that end both texts.
    memset(banner, 0, sizeof *banner);
    memcpy(banner->signature, "BNR1", 4);
    storeBE32(banner->flags, flags);
    // Every icon at the slowest speed (3) until the caller chooses otherwise.
    banner->iconSpeed[0] = 0xFF;
    banner->iconSpeed[1] = 0xFF;
    putText16(banner->title, 32, title);
    putText16(banner->subtitle, 32, subtitle);
}

// ---- Host side -----------------------------------------------------------------

bool nandHostOption(const char* dir)
{
    SLock lock;
    // A path that is too long is refused rather than cut, since a cut one would name another
    // directory.
    if (!*dir || strlen(dir) >= sizeof gRootOption)
        return false;
    strcpy(gRootOption, dir);
    return true;
}

bool nandHostRootGiven()
{
    SLock lock;
    return gRootOption[0] != 0;
}

const char* nandHostRoot()
{
    // Shared by all callers: the next call writes over it, so the result must be used or copied
    // before then.
    static char root[1100];
    SLock lock;
    if (gRootOption[0])
        snprintf(root, sizeof root, "%s", gRootOption);
    else
        snprintf(root, sizeof root, "%s/nand", hostOptions().outputDir);
    size_t n = strlen(root);
    // NAND paths bring their own leading slash, so those at the end of the root are cut:
    // "out/nand//" becomes "out/nand". A root of "/" alone is kept.
    while (n > 1 && root[n - 1] == '/')
        root[--n] = 0;
    return root;
}

bool nandHostPath(const char* nandPath, char* path, int size)
{
    SLock lock;
    char absolute[NAND_MAX_PATH];
    if (!strcmp(nandPath, "/"))
        return hostPathOf("/", path, size);
    return absolutePath(nandPath, absolute) && hostPathOf(absolute, path, size);
}

bool nandHostMakeHome()
{
    SLock lock;
    ensureHome();
    char path[1024];
    struct stat st;
    // ensureHome does not report failure, so the directory is looked up to find out whether it is
    // there.
    return hostPathOf(kHomeDir, path, sizeof path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void nandHostSetFree(u32 blocks, u32 entries)
{
    SLock lock;
    gFreeBlocks = blocks;
    gFreeEntries = entries;
}

void nandHostFailCall(ENandHostCall call, s32 result, int skip)
{
    SLock lock;
    // Replaces a fault already pending for the same kind of call.
    gFaults[call] = { true, skip, result };
}

void nandHostCrashBeforeCommit()
{
    SLock lock;
    gCrashBeforeCommit = true;
}

// Puts paths, faults and free room back to their starting values. Open files are not closed and
// still count towards NAND_MAX_OPEN.
void nandHostReset()
{
    SLock lock;
    gRootOption[0] = 0;
    strcpy(gCurrentDir, "/");
    memset(gFaults, 0, sizeof gFaults);
    gCrashBeforeCommit = false;
    gFreeBlocks = 2048;
    gFreeEntries = 1000;
}
