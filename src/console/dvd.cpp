#include "console/dvd.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "console/host.h"

namespace {

// Files found so far, by entry number: their resolved host paths. The table
// belongs to one disc root and is emptied when the root changes. It is kept
// with malloc so that the drive never touches the engine's heaps.
struct SEntryTable {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    char root[PATH_MAX];     // the root the entries were found under, as given
    char** paths;
    int count;
    int capacity;
};

SEntryTable gEntries;
std::atomic<int> gFailReads;
std::atomic<int> gReadCount;
std::atomic<s32> gDriveStatus;

const int kMaxEntries = 1 << 20;

bool isDiscProblem(s32 status)
{
    return status == kDVDStateFatalError || status == kDVDStateNoDisc || status == kDVDStateWrongDisc ||
           status == kDVDStateRetry;
}

void clearEntries()
{
    for (int i = 0; i < gEntries.count; i++)
        free(gEntries.paths[i]);
    free(gEntries.paths);
    gEntries.paths = nullptr;
    gEntries.count = gEntries.capacity = 0;
}

// Keeps the table for the current root; call with the mutex held.
void checkRoot()
{
    const char* root = hostOptions().discRoot;
    if (strcmp(root, gEntries.root) != 0) {
        clearEntries();
        snprintf(gEntries.root, sizeof gEntries.root, "%s", root);
    }
}

// The name in dir that equals part ignoring case: an exact match first,
// else the smallest such name, so the choice does not depend on the order
// the host lists the directory in.
bool findInDirectory(const char* dir, const char* part, size_t partLength, char* found, size_t foundSize)
{
    DIR* d = opendir(dir);
    if (!d)
        return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (strlen(e->d_name) != partLength || strncasecmp(e->d_name, part, partLength) != 0)
            continue;
        if (strncmp(e->d_name, part, partLength) == 0) {
            snprintf(found, foundSize, "%s", e->d_name);
            any = true;
            break;
        }
        if (!any || strcmp(e->d_name, found) < 0) {
            snprintf(found, foundSize, "%s", e->d_name);
            any = true;
        }
    }
    closedir(d);
    return any;
}

// Resolves a disc name to the real host path of a regular file inside the
// root; false when there is none or the name would leave the root.
bool resolve(const char* name, char* out)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        return false;
    char rootReal[PATH_MAX];
    if (!realpath(hostOptions().discRoot, rootReal))
        return false;
    char path[PATH_MAX];
    int length = snprintf(path, sizeof path, "%s", rootReal);
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        size_t n = (size_t)(end - p);
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        if (n > 0) {
            char entry[NAME_MAX + 1];
            if (n > NAME_MAX || !findInDirectory(path, p, n, entry, sizeof entry))
                return false;
            int added = snprintf(path + length, sizeof path - length, "/%s", entry);
            if (added < 0 || added >= (int)(sizeof path - length))
                return false;
            length += added;
        }
        p = *end ? end + 1 : end;
    }
    // Links are followed, but what they lead to must lie inside the root.
    char real[PATH_MAX];
    if (!realpath(path, real))
        return false;
    size_t rootLength = strlen(rootReal);
    if (strncmp(real, rootReal, rootLength) != 0 || real[rootLength] != '/')
        return false;
    struct stat st;
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    strcpy(out, real);
    return true;
}

} // namespace

void DVDInit()
{
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback)
{
    struct stat st;
    s32 result = stat(hostOptions().discRoot, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    if (block) {
        block->state = kDVDStateEnd;
        block->callback = callback;
    }
    if (callback)
        callback(result, block);
    return TRUE;
}

s32 DVDConvertPathToEntrynum(const char* path)
{
    char real[PATH_MAX];
    pthread_mutex_lock(&gEntries.mutex);
    checkRoot();
    s32 entry = -1;
    if (resolve(path, real)) {
        for (int i = 0; i < gEntries.count; i++) {
            if (strcmp(gEntries.paths[i], real) == 0) {
                entry = i;
                break;
            }
        }
        if (entry < 0 && gEntries.count < kMaxEntries) {
            if (gEntries.count == gEntries.capacity) {
                int grown = gEntries.capacity ? gEntries.capacity * 2 : 64;
                char** paths = (char**)realloc(gEntries.paths, grown * sizeof(char*));
                if (paths) {
                    gEntries.paths = paths;
                    gEntries.capacity = grown;
                }
            }
            char* copy = gEntries.count < gEntries.capacity ? strdup(real) : nullptr;
            if (copy) {
                gEntries.paths[gEntries.count] = copy;
                entry = gEntries.count++;
            }
        }
    }
    pthread_mutex_unlock(&gEntries.mutex);
    return entry;
}

BOOL DVDFastOpen(s32 entry, DVDFileInfo* file)
{
    if (!file)
        return FALSE;
    file->hostFile = -1;
    char path[PATH_MAX];
    pthread_mutex_lock(&gEntries.mutex);
    checkRoot();
    bool known = entry >= 0 && entry < gEntries.count;
    if (known)
        snprintf(path, sizeof path, "%s", gEntries.paths[entry]);
    pthread_mutex_unlock(&gEntries.mutex);
    if (!known)
        return FALSE;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FALSE;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFE0) {
        close(fd);
        return FALSE;
    }
    file->block.state = kDVDStateEnd;
    file->block.callback = nullptr;
    file->block.userData = nullptr;
    file->startAddress = 0;
    file->length = (u32)st.st_size;
    file->callback = nullptr;
    file->entry = entry;
    file->hostFile = fd;
    return TRUE;
}

BOOL DVDOpen(const char* path, DVDFileInfo* file)
{
    s32 entry = DVDConvertPathToEntrynum(path);
    if (entry < 0) {
        if (file)
            file->hostFile = -1;
        return FALSE;
    }
    return DVDFastOpen(entry, file);
}

BOOL DVDClose(DVDFileInfo* file)
{
    if (!file || file->hostFile < 0)
        return FALSE;
    close(file->hostFile);
    file->hostFile = -1;
    file->block.state = kDVDStateEnd;
    return TRUE;
}

s32 DVDReadPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, s32 priority)
{
    (void)priority;
    if (!file || file->hostFile < 0 || !buffer)
        return kDVDResultFatalError;
    gReadCount++;
    file->block.state = kDVDStateBusy;
    s32 result = kDVDResultFatalError;
    long long roundedEnd = ((long long)file->length + 31) / 32 * 32;
    bool aligned = ((uintptr_t)buffer % 32) == 0 && length % 32 == 0 && offset % 4 == 0;
    bool inside = length >= 0 && offset >= 0 && (long long)offset + length <= roundedEnd;
    int failing = gFailReads.load();
    while (failing > 0 && !gFailReads.compare_exchange_weak(failing, failing - 1)) {
    }
    // While the drive reports a disc problem, commands end in that state.
    s32 drive = gDriveStatus.load();
    if (isDiscProblem(drive)) {
        file->block.state = drive;
        return kDVDResultFatalError;
    }
    if (aligned && inside && failing <= 0) {
        u8* out = (u8*)buffer;
        s32 done = 0;
        bool ok = true;
        while (done < length) {
            ssize_t n = pread(file->hostFile, out + done, length - done, (off_t)offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;   // the end of the file: the rest reads as zeros
            done += (s32)n;
        }
        if (ok) {
            memset(out + done, 0, length - done);
            result = length;
        }
    }
    file->block.state = kDVDStateEnd;
    return result;
}

s32 DVDRead(DVDFileInfo* file, void* buffer, s32 length, s32 offset)
{
    return DVDReadPrio(file, buffer, length, offset, 2);
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block)
{
    if (!block)
        return kDVDStateFatalError;
    // A command stopped by a disc problem has ended once the problem is gone.
    s32 state = block->state;
    if (isDiscProblem(state) && gDriveStatus.load() != state) {
        const_cast<DVDCommandBlock*>(block)->state = kDVDStateEnd;
        return kDVDStateEnd;
    }
    return state;
}

s32 DVDGetDriveStatus()
{
    return gDriveStatus.load();
}

void DVDHostFailNextReads(int count)
{
    gFailReads = count;
}

int DVDHostReadCount()
{
    return gReadCount.load();
}

void DVDHostSetDriveStatus(s32 status)
{
    gDriveStatus = status;
}
