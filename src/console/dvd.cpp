#include "console/dvd.h"

#include <ctype.h>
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

// Files held in memory (DVDHostSetMemoryFile), guarded by the entry table's
// mutex. An entry of one is named kMemoryPrefix and its name; its open
// descriptor is kMemoryDescriptor plus its index.
struct SMemoryFile {
    char* name;   // slashes, lower case
    u8* data;
    u32 size;
};
SMemoryFile* gMemoryFiles;
int gMemoryFileCount;
const char kMemoryPrefix[] = ":memory:/";
const int kMemoryDescriptor = 1 << 28;
std::atomic<int> gFailReads;
std::atomic<int> gReadCount;
std::atomic<s32> gDriveStatus;
std::atomic<int> gDriveStatusQueries;

enum EDriveCommand {
    eCommandNone = 0,
    eCommandRead = 1,
    eCommandCheckDisk = 2,
};

// The drive's queue of asynchronous commands and its thread. A command is
// queued, then current (taken by the thread: transferring, or held on a disc
// problem) until its callback has returned. The block's fields are written
// under the mutex; its state is also read without it, atomically.
struct SDriveQueue {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    DVDCommandBlock* first[4];   // one list per priority
    DVDCommandBlock* current;
    DVDCommandBlock* callingBack;   // the command whose callback is running; it may be queued again
    pthread_t thread;
    bool cancelCurrent;          // the current command is to stop while it is held
    bool currentHeld;
    bool currentStopped;         // held by DVDHostStopNextAsyncReads, not by the drive status
    int stopCount;               // DVDHostStopNextAsyncReads
    s32 stopStatus;
    bool threadStarted;
};

SDriveQueue gQueue;

const int kMaxEntries = 1 << 20;

void setState(DVDCommandBlock* block, s32 state)
{
    __atomic_store_n(&block->state, state, __ATOMIC_RELEASE);
}

s32 getState(const DVDCommandBlock* block)
{
    return __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
}

bool isDiscProblem(s32 status)
{
    return status == kDVDStateFatalError || status == kDVDStateNoDisc || status == kDVDStateCoverOpen ||
           status == kDVDStateWrongDisc || status == kDVDStateRetry;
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

// The part of a disc name at p, up to the next slash or backslash (empty
// for two separators in a row); p moves past it and its separator. False
// for a "." or ".." part, which no name on the disc may hold.
bool takePart(const char*& p, const char** part, size_t* length)
{
    const char* end = p;
    while (*end && *end != '/' && *end != '\\')
        end++;
    *part = p;
    *length = (size_t)(end - p);
    p = *end ? end + 1 : end;
    return !((*length == 1 && (*part)[0] == '.') || (*length == 2 && (*part)[0] == '.' && (*part)[1] == '.'));
}

// A disc name as memory files are kept: parts joined by single slashes, in
// lower case. False for a name that resolve would refuse as leaving the root
// (absolute, a drive, a "." or ".." part) or that does not fit.
bool memoryName(const char* name, char* out, size_t size)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || name[1] == ':')
        return false;
    size_t n = 0;
    const char* part;
    size_t length;
    for (const char* p = name; *p;) {
        if (!takePart(p, &part, &length))
            return false;
        if (length > 0) {
            if (n + (n > 0) + length + 1 > size)
                return false;
            if (n > 0)
                out[n++] = '/';
            for (size_t i = 0; i < length; i++)
                out[n++] = (char)tolower((unsigned char)part[i]);
        }
    }
    out[n] = 0;
    return n > 0;
}

// The index of the memory file of that name (as memoryName gives it), or -1.
// Mutex held.
int findMemoryFile(const char* name)
{
    for (int i = 0; i < gMemoryFileCount; i++) {
        if (gMemoryFiles[i].name && strcmp(gMemoryFiles[i].name, name) == 0)
            return i;
    }
    return -1;
}

// Copies from a memory file; the count copied, the rest of the buffer zero.
s32 transferFromMemory(int index, u8* out, s32 length, s32 offset)
{
    pthread_mutex_lock(&gEntries.mutex);
    s32 done = 0;
    if (index >= 0 && index < gMemoryFileCount && gMemoryFiles[index].name && (u32)offset < gMemoryFiles[index].size) {
        u32 available = gMemoryFiles[index].size - (u32)offset;
        done = (u32)length < available ? length : (s32)available;
        memcpy(out, gMemoryFiles[index].data + offset, done);
    }
    pthread_mutex_unlock(&gEntries.mutex);
    memset(out + done, 0, length - done);
    return length;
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
    const char* part;
    size_t n;
    while (*p) {
        if (!takePart(p, &part, &n))
            return false;
        if (n > 0) {
            char entry[NAME_MAX + 1];
            if (n > NAME_MAX || !findInDirectory(path, part, n, entry, sizeof entry))
                return false;
            int added = snprintf(path + length, sizeof path - length, "/%s", entry);
            if (added < 0 || added >= (int)(sizeof path - length))
                return false;
            length += added;
        }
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

// True when a read is to fail as a damaged disc would (DVDHostFailNextReads).
bool consumeFailure()
{
    int failing = gFailReads.load();
    while (failing > 0 && !gFailReads.compare_exchange_weak(failing, failing - 1)) {
    }
    return failing > 0;
}

// Carries out one read: the count read, or kDVDResultFatalError.
s32 transfer(DVDFileInfo* file, void* buffer, s32 length, s32 offset)
{
    gReadCount++;
    long long roundedEnd = ((long long)file->length + 31) / 32 * 32;
    bool aligned = ((uintptr_t)buffer % 32) == 0 && length % 32 == 0 && offset % 4 == 0;
    bool inside = length >= 0 && offset >= 0 && (long long)offset + length <= roundedEnd;
    bool failing = consumeFailure();
    if (!aligned || !inside || failing)
        return kDVDResultFatalError;
    if (file->hostFile >= kMemoryDescriptor)
        return transferFromMemory(file->hostFile - kMemoryDescriptor, (u8*)buffer, length, offset);
    u8* out = (u8*)buffer;
    s32 done = 0;
    while (done < length) {
        ssize_t n = pread(file->hostFile, out + done, length - done, (off_t)offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kDVDResultFatalError;
        if (n == 0)
            break;   // the end of the file: the rest reads as zeros
        done += (s32)n;
    }
    memset(out + done, 0, length - done);
    return length;
}

bool discPresent()
{
    struct stat st;
    return stat(hostOptions().discRoot, &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the most urgent queued command off the queue; call with the mutex held.
DVDCommandBlock* popCommand()
{
    for (DVDCommandBlock*& head : gQueue.first) {
        if (DVDCommandBlock* block = head) {
            head = block->next;
            block->next = nullptr;
            return block;
        }
    }
    return nullptr;
}

// Removes a queued command; false when it is not queued. Mutex held.
bool unqueue(DVDCommandBlock* block)
{
    for (DVDCommandBlock*& head : gQueue.first) {
        for (DVDCommandBlock** link = &head; *link; link = &(*link)->next) {
            if (*link == block) {
                *link = block->next;
                block->next = nullptr;
                return true;
            }
        }
    }
    return false;
}

bool isQueued(const DVDCommandBlock* block)
{
    for (DVDCommandBlock* head : gQueue.first)
        for (DVDCommandBlock* b = head; b; b = b->next)
            if (b == block)
                return true;
    return false;
}

void callBack(DVDCommandBlock* block, s32 command, s32 result)
{
    if (command == eCommandRead) {
        DVDFileInfo* file = (DVDFileInfo*)block;
        if (file->callback)
            file->callback(result, file);
    } else if (block->callback) {
        block->callback(result, block);
    }
}

// Holds the current read while the drive reports a disc problem or a test
// stopped it; false when it was cancelled meanwhile. Mutex held.
bool holdWhileProblem(DVDCommandBlock* block)
{
    bool stopped = false;
    if (gQueue.stopCount > 0) {
        gQueue.stopCount--;
        stopped = true;
    }
    gQueue.currentStopped = stopped;
    for (;;) {
        if (gQueue.cancelCurrent)
            return false;
        s32 status = stopped ? gQueue.stopStatus : gDriveStatus.load();
        if (!stopped && !isDiscProblem(status))
            break;
        setState(block, status);
        if (!gQueue.currentHeld) {
            gQueue.currentHeld = true;
            pthread_cond_broadcast(&gQueue.changed);
        }
        pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
    }
    gQueue.currentHeld = false;
    setState(block, kDVDStateBusy);
    return true;
}

void* driveThread(void*)
{
    pthread_mutex_lock(&gQueue.mutex);
    for (;;) {
        DVDCommandBlock* block = popCommand();
        if (!block) {
            pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
            continue;
        }
        gQueue.current = block;
        gQueue.cancelCurrent = false;
        setState(block, kDVDStateBusy);
        s32 command = block->command;
        s32 result;
        if (command == eCommandRead && !holdWhileProblem(block)) {
            gQueue.currentHeld = false;
            setState(block, kDVDStateCanceled);
            result = kDVDResultCanceled;
        } else {
            pthread_mutex_unlock(&gQueue.mutex);
            if (command == eCommandRead)
                result = transfer((DVDFileInfo*)block, block->addr, block->length, block->offset);
            else
                result = discPresent() ? 1 : 0;
            pthread_mutex_lock(&gQueue.mutex);
            block->transferredSize = result > 0 && command == eCommandRead ? result : 0;
            setState(block, kDVDStateEnd);
        }
        block->command = eCommandNone;
        gQueue.current = nullptr;
        gQueue.callingBack = block;
        pthread_mutex_unlock(&gQueue.mutex);
        callBack(block, command, result);
        pthread_mutex_lock(&gQueue.mutex);
        gQueue.callingBack = nullptr;
        pthread_cond_broadcast(&gQueue.changed);
    }
    return nullptr;
}

// A forked child has no drive thread: it starts its own with an empty queue.
void forgetDriveInChild()
{
    pthread_mutex_init(&gQueue.mutex, nullptr);
    pthread_cond_init(&gQueue.changed, nullptr);
    for (DVDCommandBlock*& head : gQueue.first)
        head = nullptr;
    gQueue.current = gQueue.callingBack = nullptr;
    gQueue.currentHeld = gQueue.currentStopped = gQueue.cancelCurrent = false;
    gQueue.threadStarted = false;
}

// Queues a command; false when the block is queued or current already.
bool queueCommand(DVDCommandBlock* block, s32 command, s32 priority)
{
    pthread_mutex_lock(&gQueue.mutex);
    if (gQueue.current == block || isQueued(block)) {
        pthread_mutex_unlock(&gQueue.mutex);
        return false;
    }
    if (!gQueue.threadStarted) {
        static bool atForkSet;
        if (!atForkSet) {
            pthread_atfork(nullptr, nullptr, forgetDriveInChild);
            atForkSet = true;
        }
        if (pthread_create(&gQueue.thread, nullptr, driveThread, nullptr) != 0) {
            pthread_mutex_unlock(&gQueue.mutex);
            return false;
        }
        pthread_detach(gQueue.thread);
        gQueue.threadStarted = true;
    }
    if (priority < 0)
        priority = 0;
    if (priority > 3)
        priority = 3;
    block->command = command;
    block->priority = priority;
    block->next = nullptr;
    block->transferredSize = 0;
    setState(block, kDVDStateWaiting);
    DVDCommandBlock** link = &gQueue.first[priority];
    while (*link)
        link = &(*link)->next;
    *link = block;
    pthread_cond_broadcast(&gQueue.changed);
    pthread_mutex_unlock(&gQueue.mutex);
    return true;
}

} // namespace

void DVDInit()
{
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback)
{
    if (!block)
        return FALSE;
    block->callback = callback;
    return queueCommand(block, eCommandCheckDisk, 0) ? TRUE : FALSE;
}

s32 DVDConvertPathToEntrynum(const char* path)
{
    char real[PATH_MAX];
    pthread_mutex_lock(&gEntries.mutex);
    checkRoot();
    s32 entry = -1;
    char name[PATH_MAX - sizeof kMemoryPrefix];
    bool inMemory = memoryName(path, name, sizeof name) && findMemoryFile(name) >= 0;
    if (inMemory)
        snprintf(real, sizeof real, "%s%s", kMemoryPrefix, name);
    if (inMemory || resolve(path, real)) {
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
    int fd = -1;
    long long size = 0;
    if (known && strncmp(path, kMemoryPrefix, sizeof kMemoryPrefix - 1) == 0) {
        int index = findMemoryFile(path + sizeof kMemoryPrefix - 1);
        if (index >= 0) {
            fd = kMemoryDescriptor + index;
            size = gMemoryFiles[index].size;
        }
        known = false;   // nothing more to open on the host
    }
    pthread_mutex_unlock(&gEntries.mutex);
    if (known) {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return FALSE;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFE0) {
            close(fd);
            return FALSE;
        }
        size = st.st_size;
    }
    if (fd < 0)
        return FALSE;
    setState(&file->block, kDVDStateEnd);
    file->block.callback = nullptr;
    file->block.userData = nullptr;
    file->block.next = nullptr;
    file->block.command = eCommandNone;
    file->startAddress = 0;
    file->length = (u32)size;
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
    DVDCancel(&file->block);
    if (file->hostFile < kMemoryDescriptor)
        close(file->hostFile);
    file->hostFile = -1;
    setState(&file->block, kDVDStateEnd);
    return TRUE;
}

s32 DVDReadPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, s32 priority)
{
    (void)priority;
    if (!file || file->hostFile < 0 || !buffer)
        return kDVDResultFatalError;
    setState(&file->block, kDVDStateBusy);
    // While the drive reports a disc problem, a read ends in that state.
    s32 drive = gDriveStatus.load();
    if (isDiscProblem(drive)) {
        gReadCount++;
        consumeFailure();
        setState(&file->block, drive);
        return kDVDResultFatalError;
    }
    s32 result = transfer(file, buffer, length, offset);
    setState(&file->block, kDVDStateEnd);
    return result;
}

s32 DVDRead(DVDFileInfo* file, void* buffer, s32 length, s32 offset)
{
    return DVDReadPrio(file, buffer, length, offset, 2);
}

BOOL DVDReadAsyncPrio(DVDFileInfo* file, void* buffer, s32 length, s32 offset, DVDCallback callback,
                      s32 priority)
{
    if (!file || file->hostFile < 0 || !buffer || length < 0 || offset < 0)
        return FALSE;
    pthread_mutex_lock(&gQueue.mutex);
    bool pending = gQueue.current == &file->block || isQueued(&file->block);
    pthread_mutex_unlock(&gQueue.mutex);
    if (pending)
        return FALSE;
    file->callback = callback;
    file->block.addr = buffer;
    file->block.length = length;
    file->block.offset = offset;
    return queueCommand(&file->block, eCommandRead, priority) ? TRUE : FALSE;
}

BOOL DVDReadAsync(DVDFileInfo* file, void* buffer, s32 length, s32 offset, DVDCallback callback)
{
    return DVDReadAsyncPrio(file, buffer, length, offset, callback, 2);
}

BOOL DVDCancel(DVDCommandBlock* block)
{
    if (!block)
        return TRUE;
    pthread_mutex_lock(&gQueue.mutex);
    if (unqueue(block)) {
        s32 command = block->command;
        block->command = eCommandNone;
        setState(block, kDVDStateCanceled);
        pthread_mutex_unlock(&gQueue.mutex);
        callBack(block, command, kDVDResultCanceled);
        return TRUE;
    }
    if (gQueue.current == block) {
        gQueue.cancelCurrent = true;
        pthread_cond_broadcast(&gQueue.changed);
    }
    // A callback that cancels its own block must not wait for itself.
    bool onDrive = gQueue.threadStarted && pthread_equal(pthread_self(), gQueue.thread);
    while (gQueue.current == block || (gQueue.callingBack == block && !onDrive))
        pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
    pthread_mutex_unlock(&gQueue.mutex);
    return TRUE;
}

void DVDDumpWaitingQueue()
{
    for (;;) {
        pthread_mutex_lock(&gQueue.mutex);
        DVDCommandBlock* block = popCommand();
        pthread_mutex_unlock(&gQueue.mutex);
        if (!block)
            return;
        // Queued again by nobody meanwhile: cancel it as DVDCancel would.
        s32 command = block->command;
        block->command = eCommandNone;
        setState(block, kDVDStateCanceled);
        callBack(block, command, kDVDResultCanceled);
    }
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block)
{
    if (!block)
        return kDVDStateFatalError;
    // A synchronous read stopped by a disc problem has ended once the problem
    // is gone. (An asynchronous one is held by the drive meanwhile.)
    s32 state = getState(block);
    if (isDiscProblem(state) && gDriveStatus.load() != state) {
        pthread_mutex_lock(&gQueue.mutex);
        bool async = block->command != eCommandNone || gQueue.current == block;
        pthread_mutex_unlock(&gQueue.mutex);
        if (!async) {
            setState(const_cast<DVDCommandBlock*>(block), kDVDStateEnd);
            return kDVDStateEnd;
        }
    }
    return state;
}

s32 DVDGetDriveStatus()
{
    gDriveStatusQueries++;
    return gDriveStatus.load();
}

void DVDHostFailNextReads(int count)
{
    gFailReads = count;
}

void DVDHostStopNextAsyncReads(int count, s32 status)
{
    pthread_mutex_lock(&gQueue.mutex);
    gQueue.stopCount = count;
    gQueue.stopStatus = status;
    pthread_mutex_unlock(&gQueue.mutex);
}

int DVDHostReadCount()
{
    return gReadCount.load();
}

void DVDHostSetDriveStatus(s32 status)
{
    pthread_mutex_lock(&gQueue.mutex);
    gDriveStatus = status;
    // A held read shows the new state at once, before its thread wakes, so a
    // poller never sees a problem that is over.
    if (gQueue.current && gQueue.currentHeld && !gQueue.currentStopped)
        setState(gQueue.current, isDiscProblem(status) ? status : kDVDStateBusy);
    pthread_cond_broadcast(&gQueue.changed);
    pthread_mutex_unlock(&gQueue.mutex);
}

void DVDHostWaitForHeldRead()
{
    pthread_mutex_lock(&gQueue.mutex);
    while (!gQueue.currentHeld)
        pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
    pthread_mutex_unlock(&gQueue.mutex);
}

// Nothing queued, under way or calling back. Mutex held.
static bool driveIdle()
{
    for (DVDCommandBlock* list : gQueue.first)
        if (list)
            return false;
    return !gQueue.current && !gQueue.callingBack;
}

void DVDHostWaitUntilIdle()
{
    pthread_mutex_lock(&gQueue.mutex);
    while (!driveIdle())
        pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
    pthread_mutex_unlock(&gQueue.mutex);
}

void DVDHostWaitUntilSettled()
{
    pthread_mutex_lock(&gQueue.mutex);
    while (!driveIdle() && !(gQueue.current && gQueue.currentHeld))
        pthread_cond_wait(&gQueue.changed, &gQueue.mutex);
    pthread_mutex_unlock(&gQueue.mutex);
}

int DVDHostDriveStatusQueries()
{
    return gDriveStatusQueries.load();
}

void DVDHostSetMemoryFile(const char* name, const void* data, u32 size)
{
    char key[PATH_MAX - sizeof kMemoryPrefix];
    if (!memoryName(name, key, sizeof key) || size > 0x7FFFFFE0)
        return;
    pthread_mutex_lock(&gEntries.mutex);
    int index = findMemoryFile(key);
    if (index < 0 && data) {
        for (index = 0; index < gMemoryFileCount && gMemoryFiles[index].name; index++) {
        }
        if (index == gMemoryFileCount) {
            SMemoryFile* grown = (SMemoryFile*)realloc(gMemoryFiles, (index + 1) * sizeof(SMemoryFile));
            if (!grown) {
                pthread_mutex_unlock(&gEntries.mutex);
                return;
            }
            gMemoryFiles = grown;
            gMemoryFiles[gMemoryFileCount++] = SMemoryFile{ nullptr, nullptr, 0 };
        }
        gMemoryFiles[index].name = strdup(key);
    }
    if (index >= 0) {
        SMemoryFile& f = gMemoryFiles[index];
        free(f.data);
        f.data = nullptr;
        f.size = 0;
        if (data) {
            f.data = (u8*)malloc(size ? size : 1);
            if (f.data) {
                memcpy(f.data, data, size);
                f.size = size;
            }
        }
        if (!data || !f.data) {
            free(f.name);
            f.name = nullptr;
        }
    }
    pthread_mutex_unlock(&gEntries.mutex);
}
