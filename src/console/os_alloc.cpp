// The OS allocator: a few first-fit heaps carved from an arena, for the
// console libraries' own memory.

#include <pthread.h>
#include <string.h>

#include "console/gx_state.h"
#include "console/os.h"

namespace {

// A cell is a header followed by its payload; sizes include the header.
struct SCell {
    SCell* prev;
    SCell* next;
    u32 size;
};

const u32 kHeaderSize = 32;  // the header rounded up, so payloads stay 32-byte aligned
static_assert(sizeof(SCell) <= kHeaderSize, "cell header");
const int kMaxHeaps = 8;

struct SOSHeap {
    SCell* free;        // address order
    SCell* allocated;   // any order
    bool used;
};

SOSHeap gHeaps[kMaxHeaps];
int gMaxHeaps;
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

uintptr_t roundUp(uintptr_t v, uintptr_t a)   { return (v + a - 1) & ~(a - 1); }
uintptr_t roundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }

bool validHeap(OSHeapHandle heap)
{
    return heap >= 0 && heap < gMaxHeaps && gHeaps[heap].used;
}

void unlink(SCell** list, SCell* cell)
{
    if (cell->prev)
        cell->prev->next = cell->next;
    else
        *list = cell->next;
    if (cell->next)
        cell->next->prev = cell->prev;
}

void pushFront(SCell** list, SCell* cell)
{
    cell->prev = nullptr;
    cell->next = *list;
    if (*list)
        (*list)->prev = cell;
    *list = cell;
}

// Inserts in address order and merges with neighbours that touch.
void insertFree(SCell** list, SCell* cell)
{
    SCell* before = nullptr;
    SCell* after = *list;
    while (after && after < cell) {
        before = after;
        after = after->next;
    }
    cell->prev = before;
    cell->next = after;
    if (before)
        before->next = cell;
    else
        *list = cell;
    if (after)
        after->prev = cell;
    if (after && (u8*)cell + cell->size == (u8*)after) {
        cell->size += after->size;
        unlink(list, after);
    }
    if (before && (u8*)before + before->size == (u8*)cell) {
        before->size += cell->size;
        unlink(list, cell);
    }
}

} // namespace

volatile OSHeapHandle __OSCurrHeap = -1;

// Memory the heaps take back or lay out anew is first let go by the queued
// drawing (gxAwaitRelease): a copy still queued may write it.
void* OSInitAlloc(void* lo, void* hi, int maxHeaps)
{
    if (hi > lo)
        gxAwaitRelease(lo, (size_t)((u8*)hi - (u8*)lo));
    pthread_mutex_lock(&gLock);
    gMaxHeaps = maxHeaps < kMaxHeaps ? maxHeaps : kMaxHeaps;
    memset(gHeaps, 0, sizeof gHeaps);
    __OSCurrHeap = -1;
    pthread_mutex_unlock(&gLock);
    return (void*)roundUp((uintptr_t)lo, 32);
}

OSHeapHandle OSCreateHeap(void* start, void* end)
{
    uintptr_t lo = roundUp((uintptr_t)start, 32);
    uintptr_t hi = roundDown((uintptr_t)end, 32);
    if (hi <= lo || hi - lo < 2 * kHeaderSize)
        return -1;
    gxAwaitRelease((void*)lo, hi - lo);
    pthread_mutex_lock(&gLock);
    OSHeapHandle handle = -1;
    for (int i = 0; i < gMaxHeaps; i++) {
        if (!gHeaps[i].used) {
            handle = i;
            break;
        }
    }
    if (handle >= 0) {
        SCell* cell = (SCell*)lo;
        cell->prev = cell->next = nullptr;
        cell->size = (u32)(hi - lo);
        gHeaps[handle] = { cell, nullptr, true };
    }
    pthread_mutex_unlock(&gLock);
    return handle;
}

OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap)
{
    OSHeapHandle old = __OSCurrHeap;
    __OSCurrHeap = heap;
    return old;
}

void* OSAllocFromHeap(OSHeapHandle heap, u32 size)
{
    u64 need = roundUp((u64)size + kHeaderSize, 32);
    void* result = nullptr;
    pthread_mutex_lock(&gLock);
    if (validHeap(heap) && need <= 0xFFFFFFFFu) {
        SOSHeap& h = gHeaps[heap];
        for (SCell* cell = h.free; cell; cell = cell->next) {
            if (cell->size < need)
                continue;
            unlink(&h.free, cell);
            if (cell->size - need >= 2 * kHeaderSize) {
                SCell* rest = (SCell*)((u8*)cell + need);
                rest->size = cell->size - (u32)need;
                insertFree(&h.free, rest);
                cell->size = (u32)need;
            }
            pushFront(&h.allocated, cell);
            result = (u8*)cell + kHeaderSize;
            break;
        }
    }
    pthread_mutex_unlock(&gLock);
    return result;
}

void OSFreeToHeap(OSHeapHandle heap, void* block)
{
    if (!block)
        return;
    SCell* cell = (SCell*)((u8*)block - kHeaderSize);
    // Only a block the heap gave out is looked at; the wait happens unlocked.
    u32 size = 0;
    pthread_mutex_lock(&gLock);
    if (validHeap(heap))
        for (SCell* c = gHeaps[heap].allocated; c && !size; c = c->next)
            size = c == cell ? cell->size : 0;
    pthread_mutex_unlock(&gLock);
    if (!size)
        return;
    gxAwaitRelease(block, size - kHeaderSize);
    pthread_mutex_lock(&gLock);
    if (validHeap(heap)) {
        SOSHeap& h = gHeaps[heap];
        for (SCell* c = h.allocated; c; c = c->next) {
            if (c == cell) {
                unlink(&h.allocated, cell);
                insertFree(&h.free, cell);
                break;
            }
        }
    }
    pthread_mutex_unlock(&gLock);
}

long OSCheckHeap(OSHeapHandle heap)
{
    long total = -1;
    pthread_mutex_lock(&gLock);
    if (validHeap(heap)) {
        total = 0;
        for (SCell* cell = gHeaps[heap].free; cell; cell = cell->next)
            total += cell->size - kHeaderSize;
    }
    pthread_mutex_unlock(&gLock);
    return total;
}
