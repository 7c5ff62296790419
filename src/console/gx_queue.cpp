// The queue between triangle set-up and the pixels. Triangles are kept in
// the order they came, sorted into bands of EFB rows; when something needs
// the pixels (a copy, a read of the EFB, the end of drawing) the bands are
// rasterised by a pool of host threads. A band's triangles are drawn in
// their order and no two bands share a pixel, so the picture is the same
// with any number of threads.

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "console/gx_internal.h"
#include "console/host.h"
#include "console/os.h"

namespace {

const int kBandRows = 16;
const int kBands = (kGXEfbMaxHeight + kBandRows - 1) / kBandRows;
// The queue is rasterised early past these, so that a program that never
// copies its frame does not grow it without end.
const u32 kMaxQueuedTriangles = 1u << 16;
const size_t kChunkBytes = 1u << 20;

// A growable array kept outside the engine's heaps.
template <typename T>
struct SList {
    T* items = nullptr;
    u32 count = 0, capacity = 0;

    void push(const T& v)
    {
        if (count == capacity) {
            u32 grown = capacity ? capacity * 2 : 64;
            T* bigger = (T*)realloc(items, sizeof(T) * grown);
            if (!bigger)
                OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
            items = bigger;
            capacity = grown;
        }
        items[count++] = v;
    }
};

struct SQueue {
    SList<u8*> chunks;              // triangle records, kept for the next frames
    u32 chunk = 0;                  // the one being filled
    size_t chunkUsed = 0;
    SList<SGXTriangle*> triangles;
    SList<u32> bands[kBands];       // triangle indices by band
    SList<SGXDrawSetup*> setups;    // the last is the one being drawn with
    u64 area = 0;                   // pixels in the triangles' boxes
};

SQueue gQueue;

void* chunkSpace(size_t bytes)
{
    SQueue& q = gQueue;
    bytes = (bytes + 15) & ~(size_t)15;
    if (!q.chunks.count || q.chunkUsed + bytes > kChunkBytes) {
        u32 next = q.chunks.count ? q.chunk + 1 : 0;
        if (next >= q.chunks.count) {
            u8* block = (u8*)malloc(kChunkBytes);
            if (!block)
                OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
            q.chunks.push(block);
        }
        q.chunk = next;
        q.chunkUsed = 0;
    }
    void* p = q.chunks.items[q.chunk] + q.chunkUsed;
    q.chunkUsed += bytes;
    return p;
}

void releaseSetup(SGXDrawSetup* s)
{
    for (const SGXSampler& sampler : s->samplers)
        gxReleaseTexImage(sampler.image);
    free(s);
}

// ---- Host threads -----------------------------------------------------------------------

int gThreadsWanted;   // 0: one for each CPU the process may use
int gThreadsUsable;   // those CPUs (at most 16), asked once; 0 until then

int threadCount()
{
    if (gThreadsWanted > 0)
        return gThreadsWanted;
    if (gThreadsUsable == 0) {
        int cpus = hostUsableCpus();
        gThreadsUsable = cpus > 16 ? 16 : cpus;
    }
    return gThreadsUsable;
}

// A parallel loop: items taken by whichever thread is free.
struct SJob {
    void (*run)(int item, void* context);
    void* context;
    int items;
    std::atomic<int> next;
};

void runItems(SJob& job)
{
    for (;;) {
        int item = job.next.fetch_add(1);
        if (item >= job.items)
            break;
        job.run(item, job.context);
    }
}

// Worker threads wait for a job, help with it and report when done. A job
// wakes only the workers it wants: each worker woken takes one of its places
// while any are left. The pool is never destroyed: threads still waiting
// when the process ends simply end with it.
struct SPool {
    std::mutex mutex;
    std::condition_variable wake, finished;
    SJob* job = nullptr;
    u64 generation = 0;
    int places = 0;      // workers the current job still wants
    std::atomic<int> busy{0};   // workers still in the current job; changed under the mutex
    int workers = 0;     // threads started
    pid_t owner = 0;     // a child after fork() has none of its parent's threads
};

SPool* gPool;

void workerMain(SPool* pool)
{
    u64 seen = 0;
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->wake.wait(lock, [&] { return pool->generation != seen && pool->places > 0; });
        seen = pool->generation;
        pool->places--;
        SJob* job = pool->job;
        lock.unlock();
        runItems(*job);
        lock.lock();
        if (--pool->busy == 0)
            pool->finished.notify_one();
    }
}

SPool* pool(int helpers)
{
    if (!gPool || gPool->owner != getpid()) {
        void* memory = malloc(sizeof(SPool));
        if (!memory)
            return nullptr;
        gPool = new (memory) SPool;
        gPool->owner = getpid();
    }
    while (gPool->workers < helpers) {
        std::thread worker(workerMain, gPool);
        worker.detach();
        gPool->workers++;
    }
    return gPool;
}

// Checks of the helpers' progress before the caller sleeps until they are
// done: some tens of microseconds, as long as a pause takes on the host's
// processor (about 45 µs where a pause is 40 cycles).
const int kFinishSpins = 4000;

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Pixels below which a pass is drawn faster than the helpers would wake up.
const u64 kPixelsWorthThreads = 8192;

struct SBandPass {
    std::atomic<u32> written;
};

// The owners of a band's pixels while a run of opaque triangles is drawn;
// each thread draws one band at a time.
thread_local u32 tOwners[kBandRows * kGXOwnerStride];

// Draws triangles first..end − 1 of a band's list, all opaque, by
// hidden-surface removal: each pixel is shaded once, for the last triangle
// that writes it.
u32 rasteriseOpaqueRun(const SList<u32>& list, u32 first, u32 end, int top, int bottom)
{
    const SQueue& q = gQueue;
    memset(tOwners, 0xFF, sizeof tOwners);
    u32 written = 0;
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = *q.triangles.items[list.items[i]];
        written += gxDepthRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, tOwners, top);
    }
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = *q.triangles.items[list.items[i]];
        gxShadeOwnedRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, tOwners, top);
    }
    return written;
}

void rasteriseBand(int band, void* context)
{
    const SQueue& q = gQueue;
    int top = band * kBandRows, bottom = top + kBandRows - 1;
    const SList<u32>& list = q.bands[band];
    u32 written = 0;
    for (u32 i = 0; i < list.count;) {
        const SGXTriangle& t = *q.triangles.items[list.items[i]];
        u32 end = i + 1;
        if (t.setup->opaque)
            while (end < list.count && q.triangles.items[list.items[end]]->setup->opaque)
                end++;
        if (end - i > 1) {
            written += rasteriseOpaqueRun(list, i, end, top, bottom);
        } else {
            written += gxRasterRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom);
        }
        i = end;
    }
    ((SBandPass*)context)->written += written;
}

void rasteriseQueue()
{
    SBandPass pass;
    pass.written = 0;
    gxParallelFor(kBands, rasteriseBand, &pass, gQueue.area);
    gGXCounters.pixelsWritten += pass.written;
}

}  // namespace

SGXTriangle* gxQueueSpace(int planes)
{
    size_t bytes = sizeof(SGXTriangle) + sizeof(SGXPlane) * (planes > 1 ? planes - 1 : 0);
    return (SGXTriangle*)chunkSpace(bytes);
}

void gxQueueTriangle(SGXTriangle* t)
{
    SQueue& q = gQueue;
    u32 index = q.triangles.count;
    q.triangles.push(t);
    q.area += (u64)(t->x1 - t->x0 + 1) * (u64)(t->y1 - t->y0 + 1);
    for (int band = t->y0 / kBandRows; band <= t->y1 / kBandRows; band++)
        q.bands[band].push(index);
    if (q.triangles.count >= kMaxQueuedTriangles)
        gxFinishDrawing();
}

const SGXDrawSetup* gxQueueSetup(const SGXDrawSetup& setup)
{
    SQueue& q = gQueue;
    if (q.setups.count && !memcmp(q.setups.items[q.setups.count - 1], &setup, sizeof setup))
        return q.setups.items[q.setups.count - 1];
    SGXDrawSetup* copy = (SGXDrawSetup*)malloc(sizeof setup);
    if (!copy)
        OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
    memcpy(copy, &setup, sizeof setup);
    for (const SGXSampler& sampler : copy->samplers)
        gxHoldTexImage(sampler.image);
    q.setups.push(copy);
    return copy;
}

void gxFinishDrawing()
{
    SQueue& q = gQueue;
    if (q.triangles.count)
        rasteriseQueue();
    q.triangles.count = 0;
    q.area = 0;
    for (SList<u32>& band : q.bands)
        band.count = 0;
    q.chunk = 0;
    q.chunkUsed = 0;
    // The last setup stays: the primitive being drawn may still use it.
    if (q.setups.count > 1) {
        SGXDrawSetup* last = q.setups.items[q.setups.count - 1];
        for (u32 i = 0; i + 1 < q.setups.count; i++)
            releaseSetup(q.setups.items[i]);
        q.setups.items[0] = last;
        q.setups.count = 1;
    }
}

void gxParallelFor(int items, void (*run)(int item, void* context), void* context, u64 pixels)
{
    SJob job;
    job.run = run;
    job.context = context;
    job.items = items;
    job.next = 0;
    int helpers = threadCount() - 1;
    if (helpers > items - 1)
        helpers = items - 1;
    SPool* p = helpers > 0 && pixels >= kPixelsWorthThreads ? pool(helpers) : nullptr;
    if (p) {
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            p->job = &job;
            p->places = helpers;
            p->busy = helpers;
            p->generation++;
        }
        // One call wakes them all when all are wanted.
        if (helpers == p->workers)
            p->wake.notify_all();
        else
            for (int i = 0; i < helpers; i++)
                p->wake.notify_one();
    }
    runItems(job);
    if (p) {
        // The helpers usually finish close behind the caller: a short spin
        // saves the caller going to sleep and being woken again.
        for (int i = 0; i < kFinishSpins && p->busy.load(std::memory_order_acquire); i++)
            spinPause();
        if (p->busy.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> lock(p->mutex);
            p->finished.wait(lock, [&] { return p->busy == 0; });
        }
    }
}

void gxSetRasterThreads(int count)
{
    gxFinishDrawing();
    gThreadsWanted = count < 0 ? 0 : count > 64 ? 64 : count;
    // The process's CPUs are asked again: its affinity may have changed.
    gThreadsUsable = 0;
}

int gxRasterThreads()
{
    return threadCount();
}
