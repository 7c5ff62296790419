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

// Worker threads sleep until a job is handed to them, help with it and
// report when done. Each worker has its own ticket: a job wakes exactly the
// workers it wants, each by its ticket, and a wake meant for one can never
// be taken by another. The caller sleeps on the count of helpers still
// busy. The pool is never destroyed: threads still waiting when the process
// ends simply end with it.
const int kMaxWorkers = 64;

struct alignas(64) SWorker {
    std::atomic<u64> ticket{0};   // raised to hand the worker `job`
    SJob* job = nullptr;
};

struct SPool {
    SWorker worker[kMaxWorkers];
    std::atomic<int> busy{0};     // helpers still in the current job
    int workers = 0;              // threads started
    pid_t owner = 0;              // a child after fork() has none of its parent's threads
};

SPool* gPool;

void workerMain(SPool* pool, int index)
{
    SWorker& self = pool->worker[index];
    u64 seen = 0;
    for (;;) {
        u64 ticket;
        while ((ticket = self.ticket.load(std::memory_order_acquire)) == seen)
            self.ticket.wait(seen, std::memory_order_acquire);
        seen = ticket;
        runItems(*self.job);
        if (pool->busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
            pool->busy.notify_one();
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
        std::thread worker(workerMain, gPool, gPool->workers);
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

// The marks of the band a thread draws (gx_internal.h): each thread draws
// one band at a time.
thread_local u32 tLast[kBandRows * SGXBandMarks::kStride];
thread_local u32 tDepthAfter[kBandRows * SGXBandMarks::kStride];
thread_local u32 tDepth[kBandRows * SGXBandMarks::kStride];

inline const SGXTriangle& bandTriangle(const SList<u32>& list, u32 i)
{
    return *gQueue.triangles.items[list.items[i]];
}

// Draws triangles first..end − 1 of a band's list, all markable, with
// hidden-surface removal: each pixel is drawn from the last triangle that
// replaces it on.
u32 rasteriseMarkedRun(const SList<u32>& list, u32 first, u32 end, int top, int bottom)
{
    SGXBandMarks marks;
    marks.top = top;
    marks.last = tLast;
    marks.depthAfter = tDepthAfter;
    marks.depth = tDepth;
    // Only the columns the run covers are set up: the depth as it is, and
    // no marks.
    s32 x0 = kGXEfbMaxWidth, x1 = -1;
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(list, i);
        x0 = t.x0 < x0 ? t.x0 : x0;
        x1 = t.x1 > x1 ? t.x1 : x1;
    }
    const size_t columns = (size_t)(x1 - x0 + 1);
    for (int y = top; y <= bottom; y++) {
        const size_t row = (size_t)(y - top) * SGXBandMarks::kStride + x0;
        memcpy(tDepth + row, &gGXEfbDepth[y][x0], columns * sizeof(u32));
        memset(tLast + row, 0xFF, columns * sizeof(u32));
    }
    u32 written = 0;
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(list, i);
        written += gxMarkRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, marks);
    }
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(list, i);
        gxDrawMarkedRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, marks);
    }
    return written;
}

// A band's triangles in their order. A run of markable triangles in which
// a triangle after the first replaces pixels whole is drawn with
// hidden-surface removal up to the last such triangle; the rest as they
// come.
void rasteriseBand(int band, void* context)
{
    int top = band * kBandRows, bottom = top + kBandRows - 1;
    const SList<u32>& list = gQueue.bands[band];
    u32 written = 0;
    for (u32 i = 0; i < list.count;) {
        u32 end = i, lastReplacing = i;
        while (end < list.count && bandTriangle(list, end).setup->markable) {
            if (bandTriangle(list, end).setup->opaque)
                lastReplacing = end;
            end++;
        }
        if (lastReplacing > i) {
            written += rasteriseMarkedRun(list, i, lastReplacing + 1, top, bottom);
            i = lastReplacing + 1;
            continue;
        }
        // Nothing after the first of the run replaces a pixel: none is hidden.
        for (const u32 stop = end > i ? end : i + 1; i < stop; i++) {
            const SGXTriangle& t = bandTriangle(list, i);
            written += gxRasterRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom);
        }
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
        p->busy.store(helpers, std::memory_order_relaxed);
        for (int i = 0; i < helpers; i++) {
            SWorker& w = p->worker[i];
            w.job = &job;
            w.ticket.fetch_add(1, std::memory_order_release);
            w.ticket.notify_one();
        }
    }
    runItems(job);
    if (p) {
        // The helpers usually finish close behind the caller: a short spin
        // saves the caller going to sleep and being woken again.
        for (int i = 0; i < kFinishSpins && p->busy.load(std::memory_order_acquire); i++)
            spinPause();
        for (int busy; (busy = p->busy.load(std::memory_order_acquire)) != 0;)
            p->busy.wait(busy, std::memory_order_acquire);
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
