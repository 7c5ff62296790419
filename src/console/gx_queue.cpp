// The queue between triangle set-up and the pixels. Triangles are kept in
// the order they came, sorted into bands of EFB rows, in batches. A batch
// ends where something must happen to the pixels in order (a copy out of
// the EFB, which rides at the batch's end as its command) or where the
// caller needs them (a read of the EFB, the end of drawing). Batches are
// rasterised in their order by a render thread, with a pool of host
// threads, while the caller goes on setting up the next ones: it waits only
// where it reads what the pixels make. A band's triangles are drawn in
// their order and no two bands share a pixel, so the picture is the same
// with any number of threads and wherever the batches end.

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <linux/futex.h>
#include <sys/syscall.h>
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
// A batch is handed on past these, so that a program that never copies its
// frame does not grow it without end.
const u32 kMaxQueuedTriangles = 1u << 16;
// A batch is also handed on early once its triangles' boxes hold this many
// pixels while the render thread has nothing left to draw, so that the
// pixels of a frame are drawn while the caller sets up the rest of it,
// rather than after it. Where batches end changes no pixel and no count.
const u64 kFeedArea = 1u << 15;
const size_t kChunkBytes = 1u << 20;
// Batches handed on and not yet drawn, at most: the caller waits for the
// oldest past these, as a full command FIFO stalls the console's CPU. A
// frame makes a few (one for each copy, and the end of drawing).
const u64 kMaxBatchesInFlight = 16;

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

// Triangles and, at the end, at most one command, drawn and run in order.
struct SBatch {
    SBatch* next = nullptr;         // in the render thread's list or the free list
    u64 number = 0;                 // batches are numbered from 1 in the order they are handed on
    SList<u8*> chunks;              // triangle records, kept for later batches
    u32 chunk = 0;                  // the one being filled
    size_t chunkUsed = 0;
    SList<SGXTriangle*> triangles;
    SList<u32> bands[kBands];       // triangle indices by band
    u64 area = 0;                   // pixels in the triangles' boxes
    u64 bandArea[kBands];           // the same by band: what a band's drawing costs, about
    u32 fillsFrom = 0;              // the first of the plain fills that end the list (mergeFills)
    u64 leftOutWritten = 0;         // pixels the fills left out would have written
    void (*command)(void* payload) = nullptr;
    alignas(16) u8 payload[kGXCommandBytes];

    void clear()
    {
        triangles.count = 0;
        area = 0;
        fillsFrom = 0;
        leftOutWritten = 0;
        for (SList<u32>& band : bands)
            band.count = 0;
        memset(bandArea, 0, sizeof bandArea);
        chunk = 0;
        chunkUsed = 0;
        command = nullptr;
    }
};

// A draw setup and the last batch whose triangles may read it: it is freed
// once that batch is drawn, unless it is still the one being drawn with.
struct SSetupRecord {
    SGXDrawSetup setup;
    u64 lastBatch;
};

// Host memory a queued command writes (a copy) or reads (a texture decoded
// from what a copy writes).
struct SPendingWrite {
    const u8 *begin, *end;
    u64 batch;
    bool writes;
};

struct SQueue {
    SBatch* filling = nullptr;      // the batch being filled, numbered `handed + 1`
    SBatch* free = nullptr;         // drawn batches, to be cleared and filled again
    u64 handed = 0;                 // batches handed on
    u64 drawnUpTo = 0;              // batches known drawn
    SList<SSetupRecord*> setups;    // the last is the one being drawn with
    SList<SPendingWrite> writes;    // memory the commands of batches not known drawn write or read
};

SQueue gQueue;

// The memory the queued commands use, as other threads see it: the caller
// (the one thread that draws) changes `writes` only with this lock held, and
// keeps the span of its ranges in `watchBegin .. watchEnd`, so that a free
// outside that span costs two loads.
std::mutex gWritesLock;
std::atomic<uintptr_t> gWatchBegin{UINTPTR_MAX}, gWatchEnd{0};

// Called with gWritesLock held, after `writes` changed.
void watchWrites()
{
    const SList<SPendingWrite>& writes = gQueue.writes;
    uintptr_t begin = UINTPTR_MAX, end = 0;
    for (u32 i = 0; i < writes.count; i++) {
        begin = (uintptr_t)writes.items[i].begin < begin ? (uintptr_t)writes.items[i].begin : begin;
        end = (uintptr_t)writes.items[i].end > end ? (uintptr_t)writes.items[i].end : end;
    }
    gWatchBegin.store(begin, std::memory_order_release);
    gWatchEnd.store(end, std::memory_order_release);
}

// Whether this thread draws queued batches (the render thread and the
// pools' helpers): it never waits for a batch to be drawn.
thread_local bool tDraws;

void* chunkSpace(SBatch& b, size_t bytes)
{
    bytes = (bytes + 15) & ~(size_t)15;
    if (!b.chunks.count || b.chunkUsed + bytes > kChunkBytes) {
        u32 next = b.chunks.count ? b.chunk + 1 : 0;
        if (next >= b.chunks.count) {
            u8* block = (u8*)malloc(kChunkBytes);
            if (!block)
                OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
            b.chunks.push(block);
        }
        b.chunk = next;
        b.chunkUsed = 0;
    }
    void* p = b.chunks.items[b.chunk] + b.chunkUsed;
    b.chunkUsed += bytes;
    return p;
}

SBatch& filling()
{
    SQueue& q = gQueue;
    if (!q.filling) {
        SBatch* b = q.free;
        if (b) {
            q.free = b->next;
        } else {
            void* memory = malloc(sizeof(SBatch));
            if (!memory)
                OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
            b = new (memory) SBatch;
        }
        b->clear();
        b->next = nullptr;
        b->number = q.handed + 1;
        q.filling = b;
    }
    return *q.filling;
}

void releaseSetup(SSetupRecord* s)
{
    for (const SGXSampler& sampler : s->setup.samplers)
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

// Worker threads sleep until a job is handed to them, help with it and
// go back to sleep. Each worker sleeps on a word of its own, so that a job
// wakes exactly the workers it wants and no other: the sleeping and the
// waking are the kernel's futex calls on that word, and a wake is asked of
// the kernel only for a worker that said it sleeps. A worker spins on
// nothing: its CPU time is the job's alone. A pool is never destroyed:
// threads still waiting when the process ends simply end with it. The
// render thread has a pool of its own, so that the caller's vertex and
// texture work can use the host's threads while a batch is drawn.
//
// A job (a parallel loop) is kept in its pool, and the items are taken
// from its count of items left: a helper that wakes after the last item
// was taken finds none and touches nothing else of the job, so the caller
// waits only for the items being run, never for a helper to wake up (on a
// busy host that takes up to milliseconds).
const int kMaxWorkers = 64;

void futexWait(std::atomic<u32>& word, u32 expected)
{
    static_assert(sizeof(std::atomic<u32>) == sizeof(u32), "a futex is a plain 32-bit word");
    syscall(SYS_futex, (u32*)&word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<u32>& word)
{
    syscall(SYS_futex, (u32*)&word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

struct alignas(64) SWorker {
    std::atomic<u32> ticket{0};     // raised to wake the worker for a job
    std::atomic<u32> sleeping{0};   // 1 while the worker is asleep on ticket, or about to be
};

struct SPool {
    SWorker worker[kMaxWorkers];
    // The job: its items are items − left .. items − 1 still to take.
    // run, context and items change only between jobs, when no item is
    // left or being run: a thread that took an item reads them after.
    alignas(64) std::atomic<u32> left{0};
    std::atomic<u32> unfinished{0};           // items taken or to take, not yet run
    std::atomic<u32> callerSleeping{0};       // 1 while the caller is asleep on unfinished, or about to be
    void (*run)(int item, void* context) = nullptr;
    void* context = nullptr;
    u32 items = 0;
    int workers = 0;                          // threads started
    pid_t owner = 0;                          // a child after fork() has none of its parent's threads
};

enum { kCallerPool, kRenderPool, kPools };
SPool* gPools[kPools];
thread_local int tPool = kCallerPool;
// Whether this thread runs items of a pool's job (a worker always; a
// caller during its loop): a loop started inside an item runs on this
// thread alone, for the pool is busy with the job the item belongs to.
thread_local bool tInLoop;

// Runs items of the pool's job until none is left to take; answers how
// many it ran.
u32 runItems(SPool& p)
{
    u32 ran = 0;
    u32 left = p.left.load(std::memory_order_acquire);
    while (left) {
        if (!p.left.compare_exchange_weak(left, left - 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;
        p.run((int)(p.items - left), p.context);
        ran++;
        left = p.left.load(std::memory_order_acquire);
    }
    return ran;
}

// Each side of a hand-over first publishes its own word and then reads the
// other's (both sequentially consistent), so that of a sleeper and its
// waker at least one sees the other: the sleeper the word it waits for
// changed, or the waker that it must wake the sleeper. The kernel sleeps
// only while the word still holds what the sleeper saw.
void workerMain(SPool* pool, int index)
{
    SWorker& self = pool->worker[index];
    tDraws = true;
    tInLoop = true;
    u32 seen = 0;
    for (;;) {
        u32 ticket = self.ticket.load(std::memory_order_acquire);
        if (ticket == seen) {
            self.sleeping.store(1, std::memory_order_seq_cst);
            if (self.ticket.load(std::memory_order_seq_cst) == seen)
                futexWait(self.ticket, seen);
            self.sleeping.store(0, std::memory_order_relaxed);
            continue;
        }
        seen = ticket;
        if (u32 ran = runItems(*pool)) {
            if (pool->unfinished.fetch_sub(ran, std::memory_order_seq_cst) == ran &&
                pool->callerSleeping.load(std::memory_order_seq_cst))
                futexWake(pool->unfinished);
        }
    }
}

SPool* pool(int helpers)
{
    SPool*& p = gPools[tPool];
    if (!p || p->owner != getpid()) {
        void* memory = malloc(sizeof(SPool));
        if (!memory)
            return nullptr;
        p = new (memory) SPool;
        p->owner = getpid();
    }
    while (p->workers < helpers) {
        std::thread worker(workerMain, p, p->workers);
        worker.detach();
        p->workers++;
    }
    return p;
}

// Checks of the helpers' progress before the caller sleeps until they are
// done: about 20 µs on a processor whose pause takes 20 ns. The items still
// running then are long ones (a costly band), and a longer spin would be
// CPU time spent on nothing.
const int kFinishSpins = 1000;

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Pixels below which a pass is drawn faster than the helpers would wake up.
const u64 kPixelsWorthThreads = 8192;

// ---- Drawing a batch -----------------------------------------------------------------------

struct SBandPass {
    const SBatch* batch;
    std::atomic<u32> written;
    u8 order[kBands];   // the bands with triangles, the costliest first
};
static_assert(kBands <= 256, "a band's number fits a byte");

// The marks of the band a thread draws (gx_internal.h): each thread draws
// one band at a time.
thread_local u32 tLast[kBandRows * SGXBandMarks::kStride];
thread_local u32 tDepthAfter[kBandRows * SGXBandMarks::kStride];
thread_local u32 tDepth[kBandRows * SGXBandMarks::kStride];

inline const SGXTriangle& bandTriangle(const SBatch& b, const SList<u32>& list, u32 i)
{
    return *b.triangles.items[list.items[i]];
}

// Draws triangles first..end − 1 of a band's list, all markable, with
// hidden-surface removal: each pixel is drawn from the last triangle that
// replaces it on.
u32 rasteriseMarkedRun(const SBatch& b, const SList<u32>& list, u32 first, u32 end, int top, int bottom)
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
        const SGXTriangle& t = bandTriangle(b, list, i);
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
        const SGXTriangle& t = bandTriangle(b, list, i);
        written += gxMarkRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, marks);
    }
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(b, list, i);
        gxDrawMarkedRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom, i - first, marks);
    }
    return written;
}

// What a run's triangles leave in a band's rows, 64 pixels to a word (rows
// of kCoverWords words): the pixels they cover, a bit each, and the
// farthest depth they may leave there (above 1 where one draws without
// writing the depth, leaving what was there before).
const int kCoverWords = (kGXEfbMaxWidth + 63) / 64;
thread_local u64 tCover[kBandRows * kCoverWords];
thread_local f32 tFarthest[kBandRows * kCoverWords];
const int kWorthRowStep = 4;

// The depth a triangle's plane gives at the centre of pixel x of row y
// (0..1), as the pixel stages take it but for their rounding.
inline f32 depthAt(const SGXTriangle& t, s64 x, int y)
{
    const f32 d = t.plane[0].a0 + t.plane[0].dx * ((f32)x + 0.5f) + t.plane[0].dy * ((f32)y + 0.5f);
    return d < 0 ? 0 : d > 1 ? 1 : d;
}

// The pixels of a row inside a triangle, lo..hi, found with the edges'
// reciprocals (inv[i] = 1 / ex[i], 0 for an edge level with the rows): the
// pixels the pixel stages draw, give or take one at an end. Inside edge i:
// e + ex·(x − x0) ≥ threshold, need[i] being the row's threshold − e.
// False when there are none.
inline bool rowAbout(const SGXTriangle& t, const double inv[3], const s64 need[3], s64& lo, s64& hi)
{
    double first = (double)t.x0, last = (double)t.x1;
    for (int i = 0; i < 3; i++) {
        if (t.ex[i] == 0) {
            if (need[i] > 0)
                return false;
        } else if (t.ex[i] > 0) {
            const double x = (double)t.x0 + ceil((double)need[i] * inv[i]);
            first = x > first ? x : first;
        } else {
            const double x = (double)t.x0 + floor((double)need[i] * inv[i]);
            last = x < last ? x : last;
        }
    }
    lo = (s64)first;
    hi = (s64)last;
    return lo <= hi;
}

// Whether marking triangles first..end − 1 of a band's list is worth its
// cost: the pixels of the run that a later triangle replacing pixels whole
// covers again, and may pass the depth test at, are at least an eighth of
// those the run covers. The marks cost a pass over every pixel of the run
// and a look at them for each quad drawn; a quad left out saves its
// shading, a few times that. Where no such triangle covers an earlier
// one's pixel (the two halves of a quad drawn over the screen, tiles side
// by side) nothing can be left out; where one whose test passes only at or
// before the depth stored lies behind what the earlier ones leave in a
// word (a room drawn after the people in front of it), nothing is. Either
// way of drawing leaves the same pixels: this only picks the cheaper one.
// The count looks at every kWorthRowStep-th row of the band from its top
// (a band's rows are alike enough that the two counts over those rows
// keep the ratio they have over all of them), at that share of the cost.
bool runWorthMarking(const SBatch& b, const SList<u32>& list, u32 first, u32 end, int top, int bottom)
{
    // Beyond the roundings of the pixels' depths.
    const f32 kMargin = 1.0f / 4096;
    s32 x0 = kGXEfbMaxWidth, x1 = -1;
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(b, list, i);
        x0 = t.x0 < x0 ? t.x0 : x0;
        x1 = t.x1 > x1 ? t.x1 : x1;
    }
    const int w0 = x0 >> 6, w1 = x1 >> 6;
    for (int y = top; y <= bottom; y += kWorthRowStep) {
        memset(&tCover[(y - top) * kCoverWords + w0], 0, (size_t)(w1 - w0 + 1) * sizeof(u64));
        for (int w = w0; w <= w1; w++)
            tFarthest[(y - top) * kCoverWords + w] = -1;
    }
    u64 covered = 0, again = 0;
    for (u32 i = first; i < end; i++) {
        const SGXTriangle& t = bandTriangle(b, list, i);
        const SGXDrawSetup& s = *t.setup;
        const bool replaces = i > first && s.opaque;
        // The test passes only where the depth is at most the one stored.
        const bool nearerOnly = s.zEnable && (s.zFunc == GX_LESS || s.zFunc == GX_LEQUAL || s.zFunc == GX_EQUAL);
        const bool writesDepth = s.zEnable && s.zUpdate;
        // The row's depths are read for the test of a replacing triangle and
        // for the depth a triangle that writes it leaves.
        const bool depths = writesDepth || (replaces && nearerOnly);
        int ya = t.y0 > top ? t.y0 : top;
        const int yb = t.y1 < bottom ? t.y1 : bottom;
        ya += (kWorthRowStep - (ya - top) % kWorthRowStep) % kWorthRowStep;
        if (ya > yb)
            continue;
        const double inv[3] = { t.ex[0] ? 1.0 / (double)t.ex[0] : 0, t.ex[1] ? 1.0 / (double)t.ex[1] : 0,
                                t.ex[2] ? 1.0 / (double)t.ex[2] : 0 };
        // Each edge's shortfall at the first row's first pixel, less by ey
        // a row.
        s64 need[3], step[3];
        for (int k = 0; k < 3; k++) {
            need[k] = t.threshold[k] - (t.e0[k] + t.ey[k] * (ya - t.y0));
            step[k] = t.ey[k] * kWorthRowStep;
        }
        for (int y = ya; y <= yb; y += kWorthRowStep) {
            s64 lo, hi;
            const bool inside = rowAbout(t, inv, need, lo, hi);
            for (int k = 0; k < 3; k++)
                need[k] -= step[k];
            if (!inside)
                continue;
            covered += (u64)(hi - lo + 1);
            // The nearest and farthest depths along the row's pixels (the
            // plane is flat: its ends), where they are read.
            f32 nearest = 0, leaves = 2.0f;
            if (depths) {
                const f32 da = depthAt(t, lo, y), dz = depthAt(t, hi, y);
                nearest = da < dz ? da : dz;
                leaves = writesDepth ? (da < dz ? dz : da) : 2.0f;
            }
            u64* row = tCover + (y - top) * kCoverWords;
            f32* farthest = tFarthest + (y - top) * kCoverWords;
            const int wa = (int)(lo >> 6), wb = (int)(hi >> 6);
            // The bits of the row's first and last words.
            const u64 head = ~(u64)0 << (lo & 63), tail = ~(u64)0 >> (63 - (hi & 63));
            for (int w = wa; w <= wb; w++) {
                const u64 bits = (w == wa ? head : ~(u64)0) & (w == wb ? tail : ~(u64)0);
                if (replaces && (row[w] & bits) && (!nearerOnly || nearest <= farthest[w] + kMargin))
                    again += (u64)__builtin_popcountll(row[w] & bits);
                row[w] |= bits;
                farthest[w] = leaves > farthest[w] ? leaves : farthest[w];
            }
        }
    }
    return again && again * 8 >= covered;
}

// A band's triangles in their order. A run of markable triangles in which
// a triangle after the first replaces pixels whole, over enough pixels of
// the run's earlier ones (runWorthMarking), is drawn with hidden-surface
// removal up to the last such triangle; the rest as they come.
void rasteriseBand(int item, void* context)
{
    SBandPass& pass = *(SBandPass*)context;
    const SBatch& b = *pass.batch;
    const int band = pass.order[item];
    int top = band * kBandRows, bottom = top + kBandRows - 1;
    const SList<u32>& list = b.bands[band];
    u32 written = 0;
    for (u32 i = 0; i < list.count;) {
        u32 end = i, lastReplacing = i;
        while (end < list.count && bandTriangle(b, list, end).setup->markable) {
            if (bandTriangle(b, list, end).setup->opaque)
                lastReplacing = end;
            end++;
        }
        if (lastReplacing > i && runWorthMarking(b, list, i, lastReplacing + 1, top, bottom)) {
            written += rasteriseMarkedRun(b, list, i, lastReplacing + 1, top, bottom);
            i = lastReplacing + 1;
            continue;
        }
        // Nothing after the first of the run replaces a pixel, or too few
        // of the earlier ones' to pay for the marks.
        for (const u32 stop = end > i ? end : i + 1; i < stop; i++) {
            const SGXTriangle& t = bandTriangle(b, list, i);
            written += gxRasterRows(t, t.y0 > top ? t.y0 : top, t.y1 < bottom ? t.y1 : bottom);
        }
    }
    pass.written += written;
}

void drawBatch(SBatch& b)
{
    if (b.triangles.count) {
        SBandPass pass;
        pass.batch = &b;
        pass.written = 0;
        // The threads take the bands in this order: the costliest first, so
        // that the last ones taken are short and the threads end together.
        int bands = 0;
        for (int band = 0; band < kBands; band++) {
            if (!b.bands[band].count)
                continue;
            int at = bands++;
            for (; at > 0 && b.bandArea[pass.order[at - 1]] < b.bandArea[band]; at--)
                pass.order[at] = pass.order[at - 1];
            pass.order[at] = (u8)band;
        }
        gxParallelFor(bands, rasteriseBand, &pass, b.area);
        gGXCounters.pixelsWritten += pass.written;
    }
    gGXCounters.pixelsWritten += (u32)b.leftOutWritten;
    if (b.command)
        b.command(b.payload);
}

// ---- The render thread ---------------------------------------------------------------------
// Draws the batches handed to it in their order. Everything it touches (the
// EFB, the counter of pixels written, the memory a copy writes) is read by
// the caller only after waiting for the batch concerned; the texture images
// and setups the batches read are released by the caller, once drawn.

struct SRender {
    std::mutex mutex;
    std::condition_variable handed, drawn;
    SBatch* first = nullptr;        // handed on, not yet taken
    SBatch* last = nullptr;
    SBatch* done = nullptr;         // drawn, for the caller to take back
    std::atomic<u64> drawnUpTo{0};  // batches 1..drawnUpTo are drawn
    bool started = false;
    pid_t owner = 0;
};

SRender* gRender;

void renderMain(SRender* r)
{
    tPool = kRenderPool;
    tDraws = true;
    std::unique_lock<std::mutex> lock(r->mutex);
    for (;;) {
        while (!r->first)
            r->handed.wait(lock);
        SBatch* b = r->first;
        r->first = b->next;
        if (!r->first)
            r->last = nullptr;
        lock.unlock();
        drawBatch(*b);
        lock.lock();
        b->next = r->done;
        r->done = b;
        r->drawnUpTo.store(b->number, std::memory_order_release);
        r->drawn.notify_all();
    }
}

// A fork() copies no thread: the parent waits until its render thread is
// idle and keeps its lock across the fork, and the child starts afresh.
void beforeFork()
{
    gWritesLock.lock();   // held across the fork
    if (!gRender)
        return;
    std::unique_lock<std::mutex> lock(gRender->mutex);
    gRender->drawn.wait(lock, [] { return !gRender->first && gRender->drawnUpTo >= gQueue.handed; });
    lock.release();   // held across the fork
}

void afterForkParent()
{
    gWritesLock.unlock();
    if (gRender)
        gRender->mutex.unlock();
}

void afterForkChild()
{
    new (&gWritesLock) std::mutex;
    if (!gRender)
        return;
    SBatch* done = gRender->done;
    u64 drawnUpTo = gRender->drawnUpTo.load();
    gRender = new (gRender) SRender;
    gRender->done = done;
    gRender->drawnUpTo.store(drawnUpTo);
}

void reclaim();
void waitFor(u64 number);

// The program's memory is released at exit (the objects of static
// storage, the heaps): whatever is still queued is drawn first.
void finishAtExit()
{
    waitFor(gQueue.handed);
    reclaim();
}

SRender& render()
{
    if (!gRender) {
        void* memory = malloc(sizeof(SRender));
        if (!memory)
            OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
        gRender = new (memory) SRender;
        // The batches before the one being handed on were drawn by the caller.
        gRender->drawnUpTo.store(gQueue.handed - 1);
        pthread_atfork(beforeFork, afterForkParent, afterForkChild);
        atexit(finishAtExit);
    }
    if (!gRender->started) {
        gRender->started = true;
        gRender->owner = getpid();
        std::thread thread(renderMain, gRender);
        thread.detach();
    }
    return *gRender;
}

// With one thread to draw with, batches are drawn by the caller as they are
// handed on.
bool drawsAlone()
{
    return threadCount() <= 1;
}

// Takes back the batches drawn and frees the setups no batch still to be
// drawn may read.
void reclaim()
{
    SQueue& q = gQueue;
    u64 drawnUpTo = q.handed;
    if (gRender) {
        std::lock_guard<std::mutex> lock(gRender->mutex);
        while (SBatch* b = gRender->done) {
            gRender->done = b->next;
            b->next = q.free;
            q.free = b;
        }
        drawnUpTo = gRender->drawnUpTo;
    }
    q.drawnUpTo = drawnUpTo;
    u32 pending = 0;
    for (u32 i = 0; i < q.writes.count; i++)
        if (q.writes.items[i].batch > drawnUpTo)
            pending++;
    if (pending < q.writes.count) {
        std::lock_guard<std::mutex> lock(gWritesLock);
        pending = 0;
        for (u32 i = 0; i < q.writes.count; i++)
            if (q.writes.items[i].batch > drawnUpTo)
                q.writes.items[pending++] = q.writes.items[i];
        q.writes.count = pending;
        watchWrites();
    }
    if (q.setups.count > 1) {
        u32 kept = 0;
        for (u32 i = 0; i + 1 < q.setups.count; i++) {
            SSetupRecord* s = q.setups.items[i];
            if (s->lastBatch <= drawnUpTo)
                releaseSetup(s);
            else
                q.setups.items[kept++] = s;
        }
        q.setups.items[kept++] = q.setups.items[q.setups.count - 1];
        q.setups.count = kept;
    }
}

// Waits until batches 1..number are drawn.
void waitFor(u64 number)
{
    if (!gRender)
        return;
    std::unique_lock<std::mutex> lock(gRender->mutex);
    gRender->drawn.wait(lock, [number] { return gRender->drawnUpTo >= number; });
}

// Hands the batch being filled on (a batch with nothing in it stays).
void handOn()
{
    SQueue& q = gQueue;
    SBatch* b = q.filling;
    if (!b || (!b->triangles.count && !b->command))
        return;
    q.filling = nullptr;
    q.handed = b->number;
    // The setup being drawn with may be read by this batch.
    if (q.setups.count)
        q.setups.items[q.setups.count - 1]->lastBatch = b->number;
    if (drawsAlone()) {
        // Batches handed on earlier (with more threads) come first.
        waitFor(b->number - 1);
        drawBatch(*b);
        b->next = q.free;
        q.free = b;
        if (gRender) {
            std::lock_guard<std::mutex> lock(gRender->mutex);
            gRender->drawnUpTo.store(b->number, std::memory_order_release);
        }
    } else {
        SRender& r = render();
        if (b->number > kMaxBatchesInFlight)
            waitFor(b->number - kMaxBatchesInFlight);
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.last)
            r.last->next = b;
        else
            r.first = b;
        r.last = b;
        r.handed.notify_one();
    }
    reclaim();
}

// ---- Fills of the same pixels in a row -------------------------------------------------------
// A clear is drawn as a quad of one colour; a frame often clears the same
// rectangle twice in a row (the depth, then the colour; or the same clear
// from two callers). A plain fill sets bytes of the pixels it covers to
// values that do not depend on the EFB, so two of them over the same pixels
// are one: the later one's bytes, and the earlier one's where the later one
// leaves them (its colour, or its depth). The two are drawn as that one.

// The depth test passes everywhere, nothing is blended and the alpha test
// passes: the pixels' bytes are set, whatever they held.
bool plainFill(const SGXDrawSetup& s)
{
    return s.constantColor && s.constantPasses && !s.fog && s.pixelFmt == GX_PF_RGB8_Z24 &&
           (!s.zEnable || s.zFunc == GX_ALWAYS) && (!s.colorUpdate || s.blendMode == GX_BM_NONE);
}

// The pixels inside a triangle (its box's rows, each cut by the three edges
// as the pixel stages cut it).
u64 pixelsInside(const SGXTriangle& t)
{
    u64 pixels = 0;
    for (s32 y = t.y0; y <= t.y1; y++) {
        s64 lo = t.x0, hi = t.x1;
        for (int i = 0; i < 3 && lo <= hi; i++) {
            // Inside when e + ex·(x − x0) reaches the threshold.
            const s64 ex = t.ex[i], need = t.threshold[i] - t.e0[i] - t.ey[i] * (y - t.y0);
            if (ex == 0) {
                if (need > 0)
                    hi = lo - 1;
            } else if (ex > 0) {
                const s64 steps = need >= 0 ? (need + ex - 1) / ex : -(-need / ex);
                lo = t.x0 + steps > lo ? t.x0 + steps : lo;
            } else {
                const s64 steps = need <= 0 ? -need / -ex : -((need - ex - 1) / -ex);
                hi = t.x0 + steps < hi ? t.x0 + steps : hi;
            }
        }
        pixels += hi >= lo ? (u64)(hi - lo + 1) : 0;
    }
    return pixels;
}

// Whether b covers exactly the pixels a covers.
bool sameTriangle(const SGXTriangle& a, const SGXTriangle& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && !memcmp(a.e0, b.e0, sizeof a.e0) &&
           !memcmp(a.ex, b.ex, sizeof a.ex) && !memcmp(a.ey, b.ey, sizeof a.ey) &&
           !memcmp(a.threshold, b.threshold, sizeof a.threshold);
}

inline bool writesDepth(const SGXDrawSetup& s)
{
    return s.zEnable && s.zUpdate;
}

// The pixels of a triangle's box in a band's rows.
inline u64 boxInBand(const SGXTriangle& t, int band)
{
    const s32 top = band * kBandRows > t.y0 ? band * kBandRows : t.y0;
    const s32 bottom = band * kBandRows + kBandRows - 1 < t.y1 ? band * kBandRows + kBandRows - 1 : t.y1;
    return (u64)(t.x1 - t.x0 + 1) * (u64)(bottom - top + 1);
}

void pushTriangle(SBatch& b, SGXTriangle* t)
{
    u32 index = b.triangles.count;
    b.triangles.push(t);
    b.area += (u64)(t->x1 - t->x0 + 1) * (u64)(t->y1 - t->y0 + 1);
    for (int band = t->y0 / kBandRows; band <= t->y1 / kBandRows; band++) {
        b.bands[band].push(index);
        b.bandArea[band] += boxInBand(*t, band);
    }
}

// Takes the last `count` triangles off the batch (each is the last of its
// bands' lists).
void popTriangles(SBatch& b, u32 count)
{
    for (u32 i = 0; i < count; i++) {
        const SGXTriangle* t = b.triangles.items[--b.triangles.count];
        b.area -= (u64)(t->x1 - t->x0 + 1) * (u64)(t->y1 - t->y0 + 1);
        for (int band = t->y0 / kBandRows; band <= t->y1 / kBandRows; band++) {
            b.bands[band].count--;
            b.bandArea[band] -= boxInBand(*t, band);
        }
    }
}

// Clears are one or two triangles: longer runs are not compared.
const u32 kLongestFill = 4;

// The fill that draws plain fill a and then b, both over the same pixels:
// b where it writes at least what a writes, else a copy of the one whose
// colour is kept, with the other's depth.
SGXTriangle* mergedFill(SBatch& batch, SGXTriangle* a, SGXTriangle* b)
{
    const SGXDrawSetup &sa = *a->setup, &sb = *b->setup;
    if ((sb.colorUpdate || !sa.colorUpdate) && (writesDepth(sb) || !writesDepth(sa)))
        return b;
    const SGXTriangle* colour = sb.colorUpdate ? b : a;
    const SGXTriangle* depth = writesDepth(sb) ? b : a;
    // Kept with the batch's triangles: a one-colour fill samples no map,
    // so the setup holds no image.
    SGXDrawSetup* setup = (SGXDrawSetup*)chunkSpace(batch, sizeof(SGXDrawSetup));
    memcpy(setup, colour->setup, sizeof(SGXDrawSetup));
    setup->zEnable = depth->setup->zEnable;
    setup->zFunc = depth->setup->zFunc;
    setup->zUpdate = depth->setup->zUpdate;
    const size_t bytes = sizeof(SGXTriangle) + sizeof(SGXPlane) * (setup->planes > 1 ? setup->planes - 1 : 0);
    SGXTriangle* merged = (SGXTriangle*)chunkSpace(batch, bytes);
    memcpy(merged, colour, bytes);
    merged->setup = setup;
    merged->plane[0] = depth->plane[0];
    return merged;
}

// With the list ending in plain fills A then B of the same triangles, each
// pair is drawn as one (mergedFill).
void mergeFills(SBatch& b)
{
    const u32 run = b.triangles.count - b.fillsFrom;
    for (u32 half = 1; half <= kLongestFill && 2 * half <= run; half++) {
        SGXTriangle** later = b.triangles.items + b.triangles.count - half;
        SGXTriangle** a = later - half;
        u32 i = 0;
        while (i < half && sameTriangle(*a[i], *later[i]))
            i++;
        if (i < half)
            continue;
        SGXTriangle* kept[kLongestFill];
        for (i = 0; i < half; i++)
            kept[i] = mergedFill(b, a[i], later[i]);
        // The counts stay those of drawing them both: a plain fill writes
        // every pixel inside it.
        for (i = 0; i < half; i++)
            b.leftOutWritten += pixelsInside(*a[i]);
        gGXCounters.fillsLeftOut += half;
        popTriangles(b, 2 * half);
        for (i = 0; i < half; i++)
            pushTriangle(b, kept[i]);
        return;
    }
}

// Whether the batch should go to a render thread that has drawn everything
// handed to it: it holds enough to be worth waking it for, and does not end
// in a fill that the next triangle may merge with.
bool feedsIdleRender(const SBatch& b)
{
    return b.area >= kFeedArea && b.fillsFrom == b.triangles.count && gRender && !drawsAlone() &&
           gRender->drawnUpTo.load(std::memory_order_acquire) >= gQueue.handed;
}

}  // namespace

SGXTriangle* gxQueueSpace(int planes)
{
    size_t bytes = sizeof(SGXTriangle) + sizeof(SGXPlane) * (planes > 1 ? planes - 1 : 0);
    return (SGXTriangle*)chunkSpace(filling(), bytes);
}

void gxQueueTriangle(SGXTriangle* t)
{
    SBatch& b = filling();
    pushTriangle(b, t);
    if (!plainFill(*t->setup))
        b.fillsFrom = b.triangles.count;
    else
        mergeFills(b);
    if (b.triangles.count >= kMaxQueuedTriangles || feedsIdleRender(b))
        handOn();
}

const SGXDrawSetup* gxQueueSetup(const SGXDrawSetup& setup)
{
    SQueue& q = gQueue;
    if (q.setups.count && !memcmp(&q.setups.items[q.setups.count - 1]->setup, &setup, sizeof setup))
        return &q.setups.items[q.setups.count - 1]->setup;
    // The setup it replaces may have been read by the batch being filled.
    if (q.setups.count)
        q.setups.items[q.setups.count - 1]->lastBatch = filling().number;
    SSetupRecord* copy = (SSetupRecord*)malloc(sizeof(SSetupRecord));
    if (!copy)
        OSPanic(__FILE__, __LINE__, "out of host memory for queued drawing");
    memcpy(&copy->setup, &setup, sizeof setup);
    copy->lastBatch = filling().number;
    for (const SGXSampler& sampler : copy->setup.samplers)
        gxHoldTexImage(sampler.image);
    q.setups.push(copy);
    return &copy->setup;
}

const SGXDrawSetup* gxQueueBatchSetup(const SGXDrawSetup& setup)
{
    SGXDrawSetup* copy = (SGXDrawSetup*)chunkSpace(filling(), sizeof(SGXDrawSetup));
    memcpy(copy, &setup, sizeof setup);
    return copy;
}

u64 gxQueueFillingBatch()
{
    return filling().number;
}

u64 gxQueueCommand(void (*run)(void* payload), const void* payload, size_t bytes, const void* memory,
                   size_t memoryBytes, bool writes)
{
    if (bytes > kGXCommandBytes)
        OSPanic(__FILE__, __LINE__, "a queued command is too large");
    SBatch& b = filling();
    b.command = run;
    memcpy(b.payload, payload, bytes);
    const u64 number = b.number;
    if (memory && memoryBytes) {
        std::lock_guard<std::mutex> lock(gWritesLock);
        gQueue.writes.push({ (const u8*)memory, (const u8*)memory + memoryBytes, number, writes });
        watchWrites();
    }
    handOn();
    return number;
}

void gxAwaitWritesTo(const void* p, size_t bytes)
{
    const SQueue& q = gQueue;
    const u8 *begin = (const u8*)p, *end = begin + bytes;
    u64 last = 0;
    for (u32 i = 0; i < q.writes.count; i++) {
        const SPendingWrite& w = q.writes.items[i];
        if (w.writes && w.begin < end && begin < w.end && w.batch > last)
            last = w.batch;
    }
    if (last > q.drawnUpTo)
        gxAwaitBatch(last);
}

bool gxWritesPending(const void* p, size_t bytes)
{
    const SQueue& q = gQueue;
    const u8 *begin = (const u8*)p, *end = begin + bytes;
    for (u32 i = 0; i < q.writes.count; i++) {
        const SPendingWrite& w = q.writes.items[i];
        if (w.writes && w.begin < end && begin < w.end && !gxBatchDrawn(w.batch))
            return true;
    }
    return false;
}

bool gxBatchDrawn(u64 number)
{
    return !gRender || gRender->drawnUpTo.load(std::memory_order_acquire) >= number;
}

void gxAwaitMemoryUse()
{
    const SQueue& q = gQueue;
    u64 last = 0;
    for (u32 i = 0; i < q.writes.count; i++)
        last = q.writes.items[i].batch > last ? q.writes.items[i].batch : last;
    if (last > q.drawnUpTo)
        gxAwaitBatch(last);
}

void gxAwaitRelease(const void* p, size_t bytes)
{
    const uintptr_t begin = (uintptr_t)p, end = begin + bytes;
    if (tDraws || !bytes || end <= gWatchBegin.load(std::memory_order_acquire) ||
        begin >= gWatchEnd.load(std::memory_order_acquire))
        return;
    u64 last = 0;
    {
        std::lock_guard<std::mutex> lock(gWritesLock);
        const SList<SPendingWrite>& writes = gQueue.writes;
        for (u32 i = 0; i < writes.count; i++) {
            const SPendingWrite& w = writes.items[i];
            if ((uintptr_t)w.begin < end && begin < (uintptr_t)w.end && w.batch > last)
                last = w.batch;
        }
    }
    // Every command is handed on as it is queued: waiting for its batch
    // needs nothing of the caller's queue, so any thread may wait here.
    waitFor(last);
}

void gxSubmitDrawing()
{
    handOn();
}

void gxAwaitBatch(u64 number)
{
    if (gQueue.filling && number >= gQueue.filling->number)
        handOn();
    waitFor(number);
    reclaim();
}

void gxAwaitDrawn(u64 number)
{
    waitFor(number);
}

void gxFinishDrawing()
{
    handOn();
    waitFor(gQueue.handed);
    reclaim();
}

bool gxParallelShares(int items, u64 pixels)
{
    return threadCount() > 1 && items > 1 && pixels >= kPixelsWorthThreads && !tInLoop;
}

void gxParallelFor(int items, void (*run)(int item, void* context), void* context, u64 pixels)
{
    int helpers = threadCount() - 1;
    if (helpers > items - 1)
        helpers = items - 1;
    SPool* p = helpers > 0 && pixels >= kPixelsWorthThreads && !tInLoop ? pool(helpers) : nullptr;
    if (!p) {
        for (int i = 0; i < items; i++)
            run(i, context);
        return;
    }
    p->run = run;
    p->context = context;
    p->items = (u32)items;
    p->unfinished.store((u32)items, std::memory_order_relaxed);
    p->left.store((u32)items, std::memory_order_seq_cst);
    for (int i = 0; i < helpers; i++) {
        SWorker& w = p->worker[i];
        w.ticket.fetch_add(1, std::memory_order_seq_cst);
        if (w.sleeping.load(std::memory_order_seq_cst))
            futexWake(w.ticket);
    }
    tInLoop = true;
    const u32 ran = runItems(*p);
    tInLoop = false;
    if (p->unfinished.fetch_sub(ran, std::memory_order_acq_rel) == ran)
        return;
    // The items still being run usually end close behind the caller's: a
    // short spin saves the caller going to sleep and being woken again.
    for (int i = 0; i < kFinishSpins; i++) {
        if (!p->unfinished.load(std::memory_order_acquire))
            return;
        spinPause();
    }
    p->callerSleeping.store(1, std::memory_order_seq_cst);
    for (u32 unfinished; (unfinished = p->unfinished.load(std::memory_order_seq_cst)) != 0;)
        futexWait(p->unfinished, unfinished);
    p->callerSleeping.store(0, std::memory_order_relaxed);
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
