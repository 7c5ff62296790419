#include "console/frame_writer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "console/gx_state.h"
#include "console/host.h"
#include "console/png_file.h"

namespace {

int gEvery;
bool gLastHookAdded;

// Frames written whatever the step: a run checked only at a few frames
// encodes no others.
const int kMaxListed = 64;
int gListed[kMaxListed];
int gListedCount;

bool listed(int frame)
{
    for (int i = 0; i < gListedCount; i++)
        if (gListed[i] == frame)
            return true;
    return false;
}

// Whether a frame this run will write lies in [first, last]: a listed one,
// a step's, or any when the last frame is kept (which only the run's end
// tells).
bool writesBetween(int first, int last)
{
    if (gLastHookAdded)
        return true;
    for (int i = 0; i < gListedCount; i++)
        if (gListed[i] >= first && gListed[i] <= last)
            return true;
    if (gEvery > 0) {
        const int next = (first + gEvery - 1) / gEvery * gEvery;
        if (next <= last)
            return true;
    }
    return false;
}

// ---- Reporting ------------------------------------------------------------------

std::mutex gFailureMutex;
bool gFailed;        // a frame could not be written: reported, and the run ends
bool gFailureSeen;   // the game has been ended for it

void reportFailure(const char* name, int error)
{
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (gFailed)
        return;
    gFailed = true;
    fprintf(stderr, "ruvu: can't write the frame %s: %s\n", name, strerror(error));
}

bool failed()
{
    std::lock_guard<std::mutex> lock(gFailureMutex);
    return gFailed;
}

bool writeBytes(const char* name, const u8* bytes, size_t size)
{
    char path[2048];
    errno = 0;
    int error = 0;
    if (!hostOutputPath(name, path, sizeof path)) {
        reportFailure(name, errno ? errno : EINVAL);
        return false;
    }
    if (!pngWriteFile(path, bytes, size, &error)) {
        reportFailure(name, error);
        return false;
    }
    return true;
}

bool writePicture(const SGXPicture& picture, const char* name)
{
    size_t size = 0;
    u8* bytes = pngEncode(picture.rgba, picture.width, picture.height, false, &size);
    if (!bytes) {
        reportFailure(name, ENOMEM);
        return false;
    }
    bool ok = writeBytes(name, bytes, size);
    free(bytes);
    return ok;
}

// ---- Writing beside the game --------------------------------------------------------
// Frames are encoded by host threads while the game goes on. A frame the
// same as the one before it is not encoded again: its file gets the same
// bytes. The game waits only when the pictures waiting to be encoded fill
// their memory (about eighty full frames), so memory stays bounded. Each
// picture is copied once: the frame's job and the test for a repeat share
// the copy.

const size_t kMaxWaitingBytes = 96u << 20;

struct SEncoded {
    int refs;
    bool done, ok;
    u8* bytes;
    size_t size;
};

// A copy of a frame's picture, its bytes after the structure.
struct SPicture {
    int refs;
    int width, height;
    size_t size;
    u8* rgba;
};

struct SFrameJob {
    SFrameJob* next;
    char name[64];
    SPicture* picture;  // null for a frame the same as the one before
    SEncoded* encoded;  // shared with the frames that repeat it
};

struct SWriter {
    std::mutex mutex;
    std::condition_variable work, space, idle;
    SFrameJob* head = nullptr;
    SFrameJob* tail = nullptr;
    int queued = 0, busy = 0, threads = 0;
    size_t waitingBytes = 0;   // pictures copied and not yet encoded
    pid_t owner = 0;    // a child after fork() has none of its parent's threads
    // The last frame handed over, to tell a repeat.
    SPicture* last = nullptr;
    SEncoded* lastEncoded = nullptr;
};

SWriter* gWriter;

// Called with the writer's mutex held.
void release(SEncoded* e)
{
    if (e && --e->refs == 0) {
        free(e->bytes);
        free(e);
    }
}

// Called with the writer's mutex held.
void release(SPicture* p)
{
    if (p && --p->refs == 0)
        free(p);
}

// A copy of the picture that one holder refers to; null when memory is short.
SPicture* copyPicture(const SGXPicture& picture)
{
    size_t size = (size_t)picture.width * picture.height * 4;
    SPicture* p = (SPicture*)malloc(sizeof(SPicture) + size);
    if (!p)
        return nullptr;
    p->refs = 1;
    p->width = picture.width;
    p->height = picture.height;
    p->size = size;
    p->rgba = (u8*)(p + 1);
    memcpy(p->rgba, picture.rgba, size);
    return p;
}

bool samePicture(const SPicture* p, const SGXPicture& picture)
{
    return p && p->width == picture.width && p->height == picture.height && !memcmp(p->rgba, picture.rgba, p->size);
}

void writeJob(SWriter& w, SFrameJob* job)
{
    SEncoded* e = job->encoded;
    if (SPicture* p = job->picture) {
        size_t size = 0;
        u8* bytes = failed() ? nullptr : pngEncode(p->rgba, p->width, p->height, false, &size);
        std::lock_guard<std::mutex> lock(w.mutex);
        e->bytes = bytes;
        e->size = size;
        e->ok = bytes != nullptr;
        e->done = true;
        w.idle.notify_all();
    } else {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.idle.wait(lock, [&] { return e->done; });
    }
    if (!failed()) {
        if (e->ok)
            writeBytes(job->name, e->bytes, e->size);
        else
            reportFailure(job->name, ENOMEM);
    }
}

void writerMain(SWriter* w)
{
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->work.wait(lock, [&] { return w->head != nullptr; });
        SFrameJob* job = w->head;
        w->head = job->next;
        if (!w->head)
            w->tail = nullptr;
        w->queued--;
        w->busy++;
        lock.unlock();
        writeJob(*w, job);
        lock.lock();
        if (job->picture) {
            w->waitingBytes -= job->picture->size;
            w->space.notify_one();
        }
        release(job->picture);
        release(job->encoded);
        free(job);
        w->busy--;
        w->idle.notify_all();
    }
}

// One for each CPU the process may use: the game thread is mostly waiting
// for the rasteriser's threads or for its next frame.
int writerThreads()
{
    int cpus = hostUsableCpus();
    return cpus > 16 ? 16 : cpus;
}

SWriter* writer()
{
    if (gWriter && gWriter->owner == getpid())
        return gWriter;
    // The writer lives until the process ends, outside the engine's heaps.
    void* memory = malloc(sizeof(SWriter));
    if (!memory)
        return nullptr;
    gWriter = new (memory) SWriter;
    gWriter->owner = getpid();
    return gWriter;
}

// Hands a frame to the writing threads; false when it cannot.
bool queueFrame(const SGXPicture& picture, const char* name)
{
    SWriter* w = writer();
    SFrameJob* job = w ? (SFrameJob*)calloc(1, sizeof(SFrameJob)) : nullptr;
    if (!job)
        return false;
    snprintf(job->name, sizeof job->name, "%s", name);
    // Only this thread replaces the last picture, and its reference keeps
    // it: it is compared and copied without holding up the writing threads.
    SPicture* copy = nullptr;
    SEncoded* e = nullptr;
    if (!samePicture(w->last, picture)) {
        copy = copyPicture(picture);
        e = (SEncoded*)calloc(1, sizeof(SEncoded));
        if (!copy || !e) {
            free(copy);
            free(e);
            free(job);
            return false;
        }
    }
    std::unique_lock<std::mutex> lock(w->mutex);
    if (copy) {
        release(w->last);
        release(w->lastEncoded);
        w->last = copy;
        e->refs = 1;
        w->lastEncoded = e;
        copy->refs++;
        job->picture = copy;
    }
    job->encoded = w->lastEncoded;
    job->encoded->refs++;
    static const int threads = writerThreads();
    while (w->threads < threads) {
        std::thread t(writerMain, w);
        t.detach();
        w->threads++;
    }
    size_t waiting = copy ? copy->size : 0;
    w->space.wait(lock, [&] { return w->waitingBytes + waiting <= kMaxWaitingBytes || w->waitingBytes == 0; });
    w->waitingBytes += waiting;
    if (w->tail)
        w->tail->next = job;
    else
        w->head = job;
    w->tail = job;
    w->queued++;
    w->work.notify_one();
    return true;
}

// A failed frame ends the run, from the game's side.
void endRunIfFailed()
{
    {
        std::lock_guard<std::mutex> lock(gFailureMutex);
        if (!gFailed || gFailureSeen)
            return;
        gFailureSeen = true;
    }
    hostExit(kHostExitFatal);
}

// The display copy has just counted its picture as the run's frame.
void onDisplayCopy(const SGXPicture& picture)
{
    endRunIfFailed();
    int frame = hostFrameCount();
    if ((gEvery <= 0 || frame % gEvery) && !listed(frame))
        return;
    char name[64];
    snprintf(name, sizeof name, "frames/frame_%06d.png", frame);
    if (!queueFrame(picture, name))
        writePicture(picture, name);
}

void waitForFrames()
{
    SWriter* w = gWriter && gWriter->owner == getpid() ? gWriter : nullptr;
    if (!w)
        return;
    std::unique_lock<std::mutex> lock(w->mutex);
    w->idle.wait(lock, [&] { return w->queued == 0 && w->busy == 0; });
}

void finishAtExit()
{
    waitForFrames();
    // The run is ending anyway; a frame that failed now makes its status
    // a failure.
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (gFailed)
        hostSetFailureStatus(kHostExitFatal);
}

void writeLastAtExit()
{
    frameWriterWriteLast();
    finishAtExit();
}

}  // namespace

void frameWriterFlush()
{
    waitForFrames();
    endRunIfFailed();
}

bool frameWriterWriteLast()
{
    SGXPicture picture = gxDisplayPicture(nullptr);
    if (!picture.rgba) {
        fprintf(stderr, "ruvu: no frame was copied for display; last_frame.png not written\n");
        return false;
    }
    return writePicture(picture, "last_frame.png");
}

static void writeFramesFromNowOn()
{
    gxSetDisplayCopyHook(onDisplayCopy);
    static bool hookAdded;
    if (!hookAdded) {
        hookAdded = true;
        hostAddExitHook(finishAtExit);
    }
}

bool frameWriterEveryOption(const char* value)
{
    char* end;
    errno = 0;
    long n = strtol(value, &end, 10);
    if (errno || end == value || *end || n < 1 || n > 1000000)
        return false;
    gEvery = (int)n;
    writeFramesFromNowOn();
    return true;
}

bool frameWriterAtOption(const char* value)
{
    int frames[kMaxListed];
    int count = 0;
    const char* p = value;
    for (;;) {
        // Digits only: strtol would let a sign or spaces through.
        if (*p < '0' || *p > '9' || count == kMaxListed)
            return false;
        char* end;
        errno = 0;
        long n = strtol(p, &end, 10);
        if (errno || n < 1 || n > 1000000000)
            return false;
        frames[count++] = (int)n;
        if (*end == 0)
            break;
        if (*end != ',')
            return false;
        p = end + 1;
    }
    memcpy(gListed, frames, sizeof frames[0] * count);
    gListedCount = count;
    writeFramesFromNowOn();
    return true;
}

bool frameWriterLastOption(const char*)
{
    if (!gLastHookAdded) {
        gLastHookAdded = true;
        hostAddExitHook(writeLastAtExit);
    }
    return true;
}

bool frameWriterWritesBetween(int first, int last)
{
    return first <= last && writesBetween(first, last);
}
