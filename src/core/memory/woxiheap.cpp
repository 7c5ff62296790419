#include "core/memory/woxiheap.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#include "console/gx_state.h"
#include "console/os.h"
#include "core/core_hooks.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/sanitizer.h"
#include "core/memory/word_lock.h"
#include "core/memory/woxiheap_recorder.h"

#ifdef RUVU_ASAN
// Under AddressSanitizer the payloads of free blocks and the slack behind
// each allocation are poisoned, so engine memory is checked like malloc's.
#define POISON(p, n)   ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n)   ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#ifdef RUVU_HEAP_RECORDER
#define RECORD(call) call
#else
#define RECORD(call) ((void)0)
#endif

SHeap gOurHeap;
SHeap gOurMem2Heap;
bool  ourHeapInitted;

namespace {

const u32 kAllocated = 0x80000000u;
const u32 kHeaderBytes = 8;

// Header and link words. Links are 32-bit addresses: engine memory lies low.
inline u32& sizeWord(u8* b)     { return ((u32*)b)[0]; }
inline u32& prevSizeWord(u8* b) { return ((u32*)b)[1]; }
inline u32& prevFreeWord(u8* b) { return ((u32*)b)[2]; }
inline u32& nextFreeWord(u8* b) { return ((u32*)b)[3]; }
inline u32& prevInBinWord(u8* b) { return ((u32*)b)[4]; }
inline u32& nextInBinWord(u8* b) { return ((u32*)b)[5]; }
inline u64& pushNumber(u8* b)   { return *(u64*)(b + 24); }   // payloads are 32-byte aligned

// Header and free-block words that stay addressable while a block is free.
const u32 kFreeWordsBytes = 32;

inline u32 blockSize(u8* b)   { return sizeWord(b) & ~kAllocated; }
inline bool isFree(u8* b)     { return (s32)sizeWord(b) > 0; }
inline u8* nextBlock(u8* b)   { return b + kHeaderBytes + blockSize(b); }
inline u8* prevBlock(u8* b)   { return b - kHeaderBytes - prevSizeWord(b); }
inline u8* toPtr(u32 a)       { return (u8*)(uintptr_t)a; }
inline u32 toAddr(u8* p)      { return (u32)(uintptr_t)p; }

inline uintptr_t roundUp(uintptr_t v, uintptr_t a)   { return (v + a - 1) / a * a; }
inline uintptr_t roundDown(uintptr_t v, uintptr_t a) { return v / a * a; }

// A free block keeps its header, links and push number addressable, the rest
// poisoned.
inline void poisonFree(u8* b)
{
    UNPOISON(b, kFreeWordsBytes);
    POISON(b + kFreeWordsBytes, blockSize(b) + kHeaderBytes - kFreeWordsBytes);
}

// An allocated block is addressable up to the size asked for.
inline void unpoisonUsed(u8* b, u32 asked)
{
    UNPOISON(b + kHeaderBytes, asked);
    POISON(b + kHeaderBytes + asked, blockSize(b) - asked);
}

// ---- The bins ----------------------------------------------------------------------
// Block sizes are 8 less than a multiple of 32. The bin of a size that a
// request needs (a multiple of 8) is the first bin that can hold a block of
// that size or more, so bins above it hold only blocks that serve.

const u32 kExactLimit = 32 * (kHeapExactBins + 1);   // size + 8 of the largest exact bin

inline int binOf(u64 size)
{
    u64 v = size + 8;
    if (v <= kExactLimit)
        return (int)((v + 31) / 32) - 2;
    int e = 63 - __builtin_clzll(v);
    return kHeapExactBins + 4 * (e - 13) + (int)((v >> (e - 2)) & 3);
}

inline void markBin(SHeap* heap, int bin)   { heap->binMap[bin >> 6] |= 1ull << (bin & 63); }
inline void unmarkBin(SHeap* heap, int bin) { heap->binMap[bin >> 6] &= ~(1ull << (bin & 63)); }

// The first bin from `bin` on that holds a block; -1 when none does.
int firstBinFrom(const SHeap* heap, int bin)
{
    int word = bin >> 6;
    if (word >= kHeapBinWords)
        return -1;
    u64 bits = heap->binMap[word] & (~0ull << (bin & 63));
    while (!bits) {
        if (++word == kHeapBinWords)
            return -1;
        bits = heap->binMap[word];
    }
    return word * 64 + __builtin_ctzll(bits);
}

// Whether block a comes before block b in its bin.
inline bool binOrderBefore(u8* a, u8* b)
{
    u32 sa = sizeWord(a), sb = sizeWord(b);
    return sa < sb || (sa == sb && pushNumber(a) > pushNumber(b));
}

// Puts block b behind the first block of its bin, head, at the place its
// size and push number give.
__attribute__((noinline)) void binInsertBehind(SHeap* heap, u8* b, u8* head)
{
    u8* prev = head;
    u8* next = toPtr(nextInBinWord(head));
    while (next && binOrderBefore(next, b)) {
        prev = next;
        next = toPtr(nextInBinWord(next));
    }
    prevInBinWord(b) = toAddr(prev);
    nextInBinWord(b) = toAddr(next);
    nextInBinWord(prev) = toAddr(b);
    if (next)
        prevInBinWord(next) = toAddr(b);
}

// Puts a block into its bin at the place its size and push number give.
// A block just pushed at the list head goes first among its size, so most
// go first in their bin.
inline __attribute__((always_inline)) void binInsert(SHeap* heap, u8* b)
{
    int bin = binOf(blockSize(b));
    u8* head = toPtr(heap->bins[bin]);
    if (head && binOrderBefore(head, b)) {
        binInsertBehind(heap, b, head);
        return;
    }
    prevInBinWord(b) = 0;
    nextInBinWord(b) = toAddr(head);
    heap->bins[bin] = toAddr(b);
    markBin(heap, bin);
    if (head)
        prevInBinWord(head) = toAddr(b);
}

inline __attribute__((always_inline)) void binRemove(SHeap* heap, u8* b)
{
    u8* prev = toPtr(prevInBinWord(b));
    u8* next = toPtr(nextInBinWord(b));
    if (prev) {
        nextInBinWord(prev) = toAddr(next);
    } else {
        int bin = binOf(blockSize(b));
        heap->bins[bin] = toAddr(next);
        if (!next)
            unmarkBin(heap, bin);
    }
    if (next)
        prevInBinWord(next) = toAddr(prev);
}

// ---- The free list ---------------------------------------------------------------

void unlinkFree(SHeap* heap, u8* b)
{
    u8* prev = toPtr(prevFreeWord(b));
    u8* next = toPtr(nextFreeWord(b));
    if (prev)
        nextFreeWord(prev) = toAddr(next);
    else
        heap->freeList = next;
    if (next)
        prevFreeWord(next) = toAddr(prev);
    binRemove(heap, b);
}

void pushFree(SHeap* heap, u8* b)
{
    prevFreeWord(b) = 0;
    nextFreeWord(b) = toAddr(heap->freeList);
    if (heap->freeList)
        prevFreeWord(heap->freeList) = toAddr(b);
    heap->freeList = b;
    pushNumber(b) = ++heap->pushCount;
    binInsert(heap, b);
}

// The padding that puts block b's payload on the alignment.
inline u32 paddingOf(u8* b, u32 alignment)
{
    return (u32)(roundUp((uintptr_t)b + 8, (uintptr_t)alignment) - ((uintptr_t)b + 8));
}

// Best fit: the first block in bin order from the request's bin on that has
// at least need bytes and can take the padding the alignment asks for.
// Padding joins the block before, so the first block cannot be padded.
u8* findBestFit(const SHeap* heap, u64 need, u32 alignment, u32* padOut)
{
    for (int bin = firstBinFrom(heap, binOf(need)); bin >= 0; bin = firstBinFrom(heap, bin + 1)) {
        for (u8* b = toPtr(heap->bins[bin]); b; b = toPtr(nextInBinWord(b))) {
            u64 s = sizeWord(b);
            if (s < need)
                continue;   // smaller sizes share a bin only above the exact bins
            u32 pad = alignment > 32 ? paddingOf(b, alignment) : 0;
            if (pad == 0 || (prevSizeWord(b) != 0 && s >= need + pad)) {
                *padOut = pad;
                return b;
            }
        }
    }
    return nullptr;
}

void raisePeaks(SHeap* heap)
{
    if (heap->usedBytes > heap->peakUsedBytes)
        heap->peakUsedBytes = heap->usedBytes;
    if (heap->usedBlocks > heap->peakUsedBlocks)
        heap->peakUsedBlocks = heap->usedBlocks;
    if (heap->totalBlocks > heap->peakTotalBlocks)
        heap->peakTotalBlocks = heap->totalBlocks;
}

} // namespace

int initHeap(SHeap* heap, int size, void* memory)
{
    memset(heap, 0, sizeof *heap);
    u8* base;
    u64 usable;
    u64 given;
    if (memory) {
        heap->ownsMemory = 0;
        if (size > 0)
            gxAwaitRelease(memory, (size_t)size);   // a heap laid anew over memory a copy still writes
        base = (u8*)memory;
        usable = size > 32 ? (u64)size - 32 : 0;
        given = size > 0 ? (u64)size : 0;
    } else {
        heap->ownsMemory = 1;
        base = size > 0 ? (u8*)OSAllocFromHeap(__OSCurrHeap, (u32)size + 31) : nullptr;
        if (!base)
            return 0;
        usable = (u64)size;
        given = (u64)size + 31;
    }
    if ((uintptr_t)base + given > 0x100000000ull || usable < 8)
        return 0;   // the free-list links are 32-bit addresses
    heap->memory = base;

    u8* payload = (u8*)roundUp((uintptr_t)base + 8, 128);
    u8* first = payload - kHeaderBytes;
    u64 arena = roundDown(usable - 8, 128);
    while (arena > 0 && (uintptr_t)first + arena + kHeaderBytes > (uintptr_t)base + given)
        arena -= 128;
    if (arena < 128)
        return 0;

    UNPOISON(first, arena + kHeaderBytes);
    sizeWord(first) = (u32)arena - 8;
    prevSizeWord(first) = 0;
    heap->firstBlock = first;
    pushFree(heap, first);

    u8* marker = first + arena;
    sizeWord(marker) = 0;
    prevSizeWord(marker) = (u32)arena - 8;
    heap->end = marker + kHeaderBytes;
    poisonFree(first);

    heap->usedBytes = 0;
    heap->freeBytes = (s32)arena - 8;
    heap->overheadBytes = 16;
    heap->usedBlocks = 0;
    heap->totalBlocks = 2;
    heap->peakUsedBytes = 0;
    heap->peakUsedBlocks = 0;
    heap->peakTotalBlocks = 2;
    return 1;
}

void* heapAllocAligned(SHeap* heap, int size, int alignment)
{
    if (size < 1)
        return nullptr;
    if (alignment < 32)
        alignment = 32;
    u64 need = roundUp((u64)size, 8);
    if (need < 32)
        need = 32;

    u32 bestPad = 0;
    u8* best = findBestFit(heap, need, (u32)alignment, &bestPad);
    if (!best)
        return nullptr;

    u8* b = best;
    unlinkFree(heap, b);

    if (bestPad > 0) {
        u8* prev = prevBlock(b);
        u32 oldSize = blockSize(b);
        u32 newSize = oldSize - bestPad;
        u8* following = nextBlock(b);
        sizeWord(prev) += bestPad;          // stays allocated
        POISON(b, bestPad);                  // the old header is the block before's slack now
        b += bestPad;
        UNPOISON(b, 16);
        sizeWord(b) = newSize;
        prevSizeWord(b) = blockSize(prev);
        prevSizeWord(following) = newSize;
        heap->usedBytes += bestPad;
        heap->freeBytes -= bestPad;
    }

    // Split off the rest when it can hold a block of its own.
    u8* following = nextBlock(b);
    uintptr_t restPayload = roundUp((uintptr_t)b + 16 + need, 32);
    s64 restSize = (s64)(uintptr_t)following - (s64)restPayload;
    if (restSize >= 32) {
        u8* rest = (u8*)restPayload - kHeaderBytes;
        u32 chosenSize = (u32)(rest - b - kHeaderBytes);
        UNPOISON(rest, kFreeWordsBytes);
        sizeWord(rest) = (u32)restSize;
        prevSizeWord(rest) = chosenSize;
        prevSizeWord(following) = (u32)restSize;
        sizeWord(b) = chosenSize;
        heap->overheadBytes += 8;
        heap->freeBytes -= 8;
        heap->totalBlocks += 1;
        pushFree(heap, rest);
        // Behind its header words the rest lies in the free block's
        // payload, poisoned already: poisoning it again would cost a pass
        // over the whole free block at each allocation.
    }

    u32 s = blockSize(b);
    heap->usedBytes += s;
    heap->usedBlocks += 1;
    heap->freeBytes -= s;
    raisePeaks(heap);
    sizeWord(b) = s | kAllocated;
    unpoisonUsed(b, (u32)size);
    return b + kHeaderBytes;
}

void heapFree(SHeap* heap, void* block)
{
    if (!block)
        return;
    u8* b = (u8*)block - kHeaderBytes;
    u32 s = blockSize(b);
    // The bytes that become a free payload: the block's own behind its
    // header words, its header words too when the block before takes it in,
    // and the header words of a free block after it that it takes in. The
    // payloads of free neighbours are poisoned already.
    u8* poisonFrom = b + kFreeWordsBytes;
    u8* poisonTo = b + kHeaderBytes + s;
    sizeWord(b) = s;
    heap->usedBytes -= s;
    heap->freeBytes += s;
    heap->usedBlocks -= 1;
    UNPOISON(b + kHeaderBytes, kFreeWordsBytes - kHeaderBytes);

    u8* next = nextBlock(b);
    if (isFree(next)) {
        poisonTo = next + kFreeWordsBytes;
        unlinkFree(heap, next);
        s += blockSize(next) + kHeaderBytes;
        sizeWord(b) = s;
        prevSizeWord(nextBlock(b)) = s;
        heap->overheadBytes -= 8;
        heap->freeBytes += 8;
        heap->totalBlocks -= 1;
    }

    if (prevSizeWord(b) != 0 && sizeWord(prevBlock(b)) == prevSizeWord(b)) {
        // The block before is free: it takes this one in and keeps its place
        // in the list (so its push number), but moves to its new size's place
        // in the bins.
        u8* prev = prevBlock(b);
        binRemove(heap, prev);
        sizeWord(prev) += blockSize(b) + kHeaderBytes;
        prevSizeWord(nextBlock(prev)) = sizeWord(prev);
        heap->overheadBytes -= 8;
        heap->freeBytes += 8;
        heap->totalBlocks -= 1;
        binInsert(heap, prev);
        poisonFrom = b;
    } else {
        pushFree(heap, b);
    }
    POISON(poisonFrom, poisonTo - poisonFrom);
}

int heapBlockSize(const void* block)
{
    return (int)blockSize((u8*)block - kHeaderBytes);
}

void* heapRealloc(SHeap* heap, void* block, int size)
{
    if (!block)
        return size > 0 ? heapAllocAligned(heap, size, 8) : nullptr;
    if (size < 0)
        return nullptr;   // a failed request: the block stays as it was
    if (size == 0) {
        heapFree(heap, block);
        return nullptr;
    }
    void* moved = heapAllocAligned(heap, size, 8);
    if (!moved)
        return nullptr;
    u32 old = (u32)heapBlockSize(block);
    UNPOISON(block, old);
    memcpy(moved, block, old < (u32)size ? old : (u32)size);
    heapFree(heap, block);
    return moved;
}

int heapCheck(const SHeap* heap)
{
    if (!heap->firstBlock)
        return 0;
    s64 used = 0, freeBytes = 0;
    int usedBlocks = 0, total = 0, freeBlocks = 0;
    u32 prevSize = 0;
    bool prevWasFree = false;
    u8* b = heap->firstBlock;
    for (;;) {
        if (b < heap->firstBlock || b + kHeaderBytes > heap->end)
            return 0;
        total++;
        if (prevSizeWord(b) != prevSize)
            return 0;
        if (sizeWord(b) == 0)
            break;
        bool free = isFree(b);
        if (free && prevWasFree)
            return 0;   // two free neighbours should have merged
        if ((((uintptr_t)b + kHeaderBytes) & 31) != 0 || (blockSize(b) + 8) % 32 != 0)
            return 0;
        if (free) {
            freeBytes += blockSize(b);
            freeBlocks++;
        } else {
            used += blockSize(b);
            usedBlocks++;
        }
        prevWasFree = free;
        prevSize = blockSize(b);
        b = nextBlock(b);
    }
    if (b + kHeaderBytes != heap->end)
        return 0;
    // The free list, its push numbers falling from the head.
    int listed = 0;
    u8* prev = nullptr;
    for (u8* f = heap->freeList; f; f = toPtr(nextFreeWord(f))) {
        if (!isFree(f) || toPtr(prevFreeWord(f)) != prev || ++listed > freeBlocks)
            return 0;
        if (prev ? pushNumber(f) >= pushNumber(prev) : pushNumber(f) > heap->pushCount)
            return 0;
        prev = f;
    }
    // The bins: each block free, in the bin of its size, in bin order.
    int binned = 0;
    for (int bin = 0; bin < kHeapBins; bin++) {
        bool marked = (heap->binMap[bin >> 6] >> (bin & 63)) & 1;
        if (marked != (heap->bins[bin] != 0))
            return 0;
        prev = nullptr;
        for (u8* f = toPtr(heap->bins[bin]); f; f = toPtr(nextInBinWord(f))) {
            if (f < heap->firstBlock || f + kHeaderBytes > heap->end || !isFree(f) || binOf(blockSize(f)) != bin
                || toPtr(prevInBinWord(f)) != prev || (prev && !binOrderBefore(prev, f)) || ++binned > freeBlocks)
                return 0;
            prev = f;
        }
    }
    return listed == freeBlocks && binned == freeBlocks && used == heap->usedBytes && freeBytes == heap->freeBytes
        && usedBlocks == heap->usedBlocks && total == heap->totalBlocks
        && heap->overheadBytes == 8 * total;
}

static void heapLine(COutStream* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void heapLine(COutStream* out, const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (out)
        out->write(line, (int)strlen(line));
    else
        debugText("SYSTEM", "%s", line);
}

void dumpHeapStats(SHeap* heap, int flags, COutStream* out)
{
    int freeBlocks = 0;
    int largest = 0;
    if (flags & (kHeapStatsUsed | kHeapStatsFree)) {
        debugText("SYSTEM", "SLOW HEAP WALK FOLLOWS\n");
        for (u8* b = heap->firstBlock; sizeWord(b) != 0; b = nextBlock(b)) {
            if (!isFree(b)) {
                if (flags & kHeapStatsUsed)
                    heapLine(out, "%p: USED%9d bytes\n", (void*)(b + kHeaderBytes), (int)blockSize(b));
                continue;
            }
            freeBlocks++;
            if ((int)blockSize(b) > largest)
                largest = (int)blockSize(b);
            if (flags & kHeapStatsFree)
                heapLine(out, "%p: FREE%9d bytes\n", (void*)(b + kHeaderBytes), (int)blockSize(b));
        }
    } else {
        for (u8* b = heap->freeList; b; b = toPtr(nextFreeWord(b))) {
            freeBlocks++;
            if ((int)blockSize(b) > largest)
                largest = (int)blockSize(b);
        }
    }
    if (flags & kHeapStatsSummary) {
        heapLine(out, "USED: %d blocks, %d bytes\n", heap->usedBlocks, heap->usedBytes);
        heapLine(out, "FREE: %d blocks, %d bytes, largest block is %d bytes\n", freeBlocks, heap->freeBytes, largest);
        heapLine(out, "OVER: %d bytes overhead\n", heap->overheadBytes);
        heapLine(out, "MAX: %d blocks allocated, %d bytes allocated\n", heap->peakUsedBlocks, heap->peakUsedBytes);
    }
}

// ---- Global entry points -----------------------------------------------------

namespace {

// The heap lock. Recursive, because a thread that holds the heaps
// (CHeapPeaksKept) allocates under it: a thread that already holds it only
// counts, and only the outermost holder takes and gives back the word.
struct SHeapLock {
    u8 initialised;
    SWordLock word;
    std::atomic<const void*> owner;    // the holder's marker, null when free
    u32 depth;                         // the holder's nesting
};

// The lock lives in heap 1's first block. That block's size shows in every
// figure the memory reports give, so it is fixed here and does not follow
// the structure.
const int kHeapLockBlockBytes = 48;
static_assert(sizeof(SHeapLock) <= kHeapLockBlockBytes, "the heap lock outgrew its block");

SHeapLock* ourHeapLock;

// Each thread's address for the lock's owner word.
thread_local char tHeapThread;

// Builds the heaps and the lock; the first allocation's work.
__attribute__((noinline)) void makeHeapLock()
{
    initPlatformHeap();
    void* block = heapAllocAligned(&gOurHeap, kHeapLockBlockBytes, 8);
    if (!block) {
        static const char kMessage[] = "woxiheap: no memory for the heap lock\n";
        osDebugPrint(kMessage);
        reportError(kMessage);
    }
    ourHeapLock = new (block) SHeapLock();
    ourHeapLock->initialised = 1;
    ourHeapInitted = true;
}

// Builds the heaps and the lock on first use, then takes the lock.
inline void lockHeaps()
{
    if (__builtin_expect(!ourHeapInitted, 0))
        makeHeapLock();
    SHeapLock* lock = ourHeapLock;
    const void* self = &tHeapThread;
    // Only this thread can have put its own marker there.
    if (lock->owner.load(std::memory_order_relaxed) == self) {
        lock->depth++;
        return;
    }
    lock->word.acquire();
    lock->owner.store(self, std::memory_order_relaxed);
    lock->depth = 1;
}

inline void unlockHeaps()
{
    SHeapLock* lock = ourHeapLock;
    if (--lock->depth)
        return;
    lock->owner.store(nullptr, std::memory_order_relaxed);
    lock->word.release();
}

// ---- Uses of heap 2 (under the heap lock) --------------------------------------
// Each block of heap 2 taken under a use has a slot in an open-addressed
// table keyed by its offset in the heap; the uses' totals follow the slots.

thread_local const char* tHeapUse;

const int kMaxHeapUses = 48;
const u32 kUseSlotBits = 14;
const u32 kUseSlots = 1u << kUseSlotBits;

struct SUseSlot {
    u32 key;     // the block's offset / 8 + 1; 0 for an empty slot
    u32 bytes;
    u8 use;
};

struct SHeapUses {
    SUseSlot slots[kUseSlots];
    u32 filled;
    char names[kMaxHeapUses][32];     // copied: a use's text may be a loader's buffer
    s32 blocks[kMaxHeapUses];
    s32 bytes[kMaxHeapUses];
    int count;
};

SHeapUses gHeapUses;

u32 useKey(const void* block)
{
    return (u32)(((const u8*)block - gOurMem2Heap.memory) >> 3) + 1;
}

u32 useHome(u32 key)
{
    return (key * 2654435761u) >> (32 - kUseSlotBits);
}

int useIndex(const char* name)
{
    SHeapUses& u = gHeapUses;
    for (int i = 0; i < u.count; i++)
        if (strncmp(u.names[i], name, sizeof u.names[i] - 1) == 0)
            return i;
    if (u.count == kMaxHeapUses)
        return -1;
    snprintf(u.names[u.count], sizeof u.names[u.count], "%s", name);
    u.blocks[u.count] = u.bytes[u.count] = 0;
    return u.count++;
}

// A block of heap 2 just taken under the thread's use; a full table leaves
// it outside every use.
void noteUse(void* block, const char* name)
{
    SHeapUses& u = gHeapUses;
    if (!block || !name || ourHeapOf(block) != &gOurMem2Heap || u.filled >= kUseSlots * 3 / 4)
        return;
    const int use = useIndex(name);
    if (use < 0)
        return;
    const u32 key = useKey(block);
    u32 i = useHome(key);
    while (u.slots[i].key)
        i = (i + 1) & (kUseSlots - 1);
    const u32 bytes = (u32)heapBlockSize(block);
    u.slots[i] = { key, bytes, (u8)use };
    u.filled++;
    u.blocks[use]++;
    u.bytes[use] += (s32)bytes;
}

// A block of heap 2 about to be given back: its use, or null.
const char* forgetUse(void* block)
{
    SHeapUses& u = gHeapUses;
    if (!block || !u.filled || ourHeapOf(block) != &gOurMem2Heap)
        return nullptr;
    const u32 key = useKey(block);
    u32 i = useHome(key);
    while (u.slots[i].key && u.slots[i].key != key)
        i = (i + 1) & (kUseSlots - 1);
    if (!u.slots[i].key)
        return nullptr;
    const SUseSlot gone = u.slots[i];
    u.blocks[gone.use]--;
    u.bytes[gone.use] -= (s32)gone.bytes;
    u.filled--;
    // The slots after it that would not be found past the hole move back.
    for (u32 j = (i + 1) & (kUseSlots - 1); u.slots[j].key; j = (j + 1) & (kUseSlots - 1)) {
        const u32 home = useHome(u.slots[j].key);
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!between) {
            u.slots[i] = u.slots[j];
            i = j;
        }
    }
    u.slots[i].key = 0;
    return u.names[gone.use];
}

void* allocBySize(int alignment, int size)
{
    SHeap* first = size < 65536 ? &gOurHeap : &gOurMem2Heap;
    SHeap* second = size < 65536 ? &gOurMem2Heap : &gOurHeap;
    lockHeaps();
    void* p = heapAllocAligned(first, size, alignment);
    if (!p)
        p = heapAllocAligned(second, size, alignment);
    RECORD(recordHeapAlloc(p, size, alignment));
    if (tHeapUse)
        noteUse(p, tHeapUse);
    unlockHeaps();
    return p;
}

} // namespace

CHeapPeaksKept::CHeapPeaksKept()
{
    lockHeaps();
    SHeap* heaps[2] = { &gOurHeap, &gOurMem2Heap };
    for (int i = 0; i < 2; i++) {
        peaks[i][0] = heaps[i]->peakUsedBytes;
        peaks[i][1] = heaps[i]->peakUsedBlocks;
        peaks[i][2] = heaps[i]->peakTotalBlocks;
    }
}

CHeapPeaksKept::~CHeapPeaksKept()
{
    // What is still allocated now (a block the holder kept) counts as usual.
    SHeap* heaps[2] = { &gOurHeap, &gOurMem2Heap };
    for (int i = 0; i < 2; i++) {
        SHeap* h = heaps[i];
        h->peakUsedBytes = peaks[i][0] > h->usedBytes ? peaks[i][0] : h->usedBytes;
        h->peakUsedBlocks = peaks[i][1] > h->usedBlocks ? peaks[i][1] : h->usedBlocks;
        h->peakTotalBlocks = peaks[i][2] > h->totalBlocks ? peaks[i][2] : h->totalBlocks;
    }
    unlockHeaps();
}

CHeapUse::CHeapUse(const char* use) : outer(tHeapUse)
{
    tHeapUse = use;
}

CHeapUse::~CHeapUse()
{
    tHeapUse = outer;
}

const char* CHeapUse::current()
{
    return tHeapUse;
}

int heapUsesOfMem2(SHeapUseFigure* figures, int max)
{
    lockHeaps();
    int n = 0;
    const SHeapUses& u = gHeapUses;
    for (int i = 0; i < u.count && n < max; i++)
        if (u.blocks[i] > 0)
            figures[n++] = { u.names[i], u.blocks[i], u.bytes[i] };
    unlockHeaps();
    return n;
}

SHeap* ourHeapOf(const void* block)
{
    const u8* p = (const u8*)block;
    if (p && p >= gOurMem2Heap.memory && p < gOurMem2Heap.end)
        return &gOurMem2Heap;
    return &gOurHeap;
}

void* ourMalloc(int size)                    { return allocBySize(8, size); }

void* ourMallocOnMem1(int size)
{
    lockHeaps();
    void* p = heapAllocAligned(&gOurHeap, size, 8);
    RECORD(recordHeapAlloc(p, size, 8));
    unlockHeaps();
    return p;
}

void* ourMemAlign(int alignment, int size)   { return allocBySize(alignment, size); }
void* ourMalloc2(int size)                   { return allocBySize(8, size); }
void* ourMemAlign2(int alignment, int size)  { return allocBySize(alignment, size); }

// A block a queued copy still writes, or a queued draw still reads, is
// taken back once they are done (before the heaps are locked: the drawing
// may allocate).
static void awaitRelease(void* block)
{
    if (block)
        gxAwaitRelease(block, (size_t)heapBlockSize(block));
}

void ourFree(void* block)
{
    awaitRelease(block);
    lockHeaps();
    RECORD(recordHeapFree(block));
    if (gHeapUses.filled)
        forgetUse(block);
    heapFree(ourHeapOf(block), block);
    unlockHeaps();
}

void ourFree2(void* block)
{
    ourFree(block);
}

void* ourRealloc(void* block, int size)
{
    awaitRelease(block);
    lockHeaps();
    SHeap* own = ourHeapOf(block);
    SHeap* other = own == &gOurHeap ? &gOurMem2Heap : &gOurHeap;
    // The block keeps its use where it moves (or the thread's, if it had none).
    const char* use = forgetUse(block);
    void* result = heapRealloc(own, block, size);
    if (!result && size > 0) {
        result = heapAllocAligned(other, size, 32);
        if (result && block) {
            int old = heapBlockSize(block);
            UNPOISON(block, old);
            memcpy(result, block, old < size ? old : size);
            heapFree(own, block);
        }
    }
    RECORD(recordHeapRealloc(block, result, size));
    if (result)
        noteUse(result, use ? use : tHeapUse);
    else if (use && size > 0)
        noteUse(block, use);   // the old block stays
    unlockHeaps();
    return result;
}

// The engine's objects live in the engine heaps. A request of 0 bytes still
// gets a block of its own, as the language requires.
static void* newBlock(size_t size)
{
    if (size > 0x7FFFFFFF)
        return nullptr;
    return ourMalloc(size ? (int)size : 1);
}

// Every compiler takes a plain new-expression to yield an object, and drops
// a test of its result: plain new never answers null, a failure is the
// fatal exit. Code that tests for null allocates with new (std::nothrow),
// which may answer null, and whose object is then not constructed.
static void* newBlockOrDie(size_t size)
{
    void* block = newBlock(size);
    if (!block)
        GTFO("Out of memory allocating %zu bytes", size);
    return block;
}

void* operator new(size_t size)            { return newBlockOrDie(size); }
void* operator new[](size_t size)          { return newBlockOrDie(size); }
// The nothrow forms must come from the same heaps, since delete goes there.
void* operator new(size_t size, const std::nothrow_t&) noexcept   { return newBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newBlock(size); }
void  operator delete(void* p, const std::nothrow_t&) noexcept    { if (p) ourFree(p); }
void  operator delete[](void* p, const std::nothrow_t&) noexcept  { if (p) ourFree(p); }
void  operator delete(void* p) noexcept    { if (p) ourFree(p); }
void  operator delete[](void* p) noexcept  { if (p) ourFree(p); }
void  operator delete(void* p, size_t) noexcept   { if (p) ourFree(p); }
void  operator delete[](void* p, size_t) noexcept { if (p) ourFree(p); }
