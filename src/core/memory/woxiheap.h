// The engine heaps: two best-fit allocators with boundary tags, laid over the
// console's two memory arenas, and the global entry points that every other
// part of the engine allocates through.
#pragma once

#include <stddef.h>

#include "console/types.h"

class COutStream;

// Bins of the free-block index: one for each block size up to 8216 bytes,
// then four for each doubling up to 2 GB.
enum {
    kHeapExactBins = 256,
    kHeapBins = kHeapExactBins + 4 * 19,
    kHeapBinWords = (kHeapBins + 63) / 64,
};

// One heap. Block layout, in address order from firstBlock to the end marker:
// an 8-byte header {size, prevSize} then the payload. size has bit 31 set while
// the block is allocated and is 0 for the end marker. A free block keeps in
// its first payload words two 32-bit free-list links (previous, next), two
// 32-bit links in its bin (previous, next) and its 64-bit push number.
//
// Best fit takes the smallest free block that serves, and among equal sizes
// the one nearest the head of the free list. The bins find it without walking
// the list: each holds its blocks by size and, among equal sizes, by push
// number, newest first; a block's push number is the count of pushes at the
// head of the free list when it went there, so the order of the numbers is
// the list's order.
struct SHeap {
    s32 usedBytes;        // payload bytes of allocated blocks, alignment padding included
    s32 freeBytes;        // payload bytes of free blocks
    s32 overheadBytes;    // 8 per header, the end marker's included
    s32 usedBlocks;
    s32 totalBlocks;      // headers, the end marker included
    s32 peakUsedBytes;
    s32 peakUsedBlocks;
    s32 peakTotalBlocks;
    u8* memory;           // what the heap was laid over
    u8* firstBlock;       // header of the first block
    u8* freeList;         // header of the first free block, null when none
    s32 ownsMemory;       // 1 when initHeap took the memory from the OS heap
    u8* end;              // just past the end marker; tells which heap owns an address
    u64 pushCount;                  // blocks pushed at the head of the free list
    u64 binMap[kHeapBinWords];      // bit set: the bin holds a block
    u32 bins[kHeapBins];            // 32-bit address of each bin's first block, 0 empty
};

// Heap dump flags.
enum {
    kHeapStatsSummary = 1,
    kHeapStatsUsed    = 2,
    kHeapStatsFree    = 4,
};

// The two engine heaps: heap 1 over the first arena, heap 2 over the second.
extern SHeap gOurHeap;
extern SHeap gOurMem2Heap;
extern bool  ourHeapInitted;

// Carves the console's two arenas into the heaps on its first call (before
// main runs, and whenever something allocates first); later calls return at
// once. The first arena's lowest 2 MB stay out of heap 1 for the graphics
// FIFO, which the platform's video set-up takes (fifoBuffer).
void initPlatformHeap();
extern void* fifoBuffer;   // the 2 MB graphics FIFO, 32-byte aligned
extern int mem2Size;       // bytes of heap 2

// ---- Per-heap primitives (no locking) -------------------------------------------
// Lays the heap over memory[0, size); with null memory, takes size + 31 bytes
// from the current OS heap. The memory must lie below 4 GB. 1 on success.
int   initHeap(SHeap* heap, int size, void* memory);
// A payload of at least size bytes on a multiple of the alignment (at least
// 32); null when no free block serves or size < 1.
void* heapAllocAligned(SHeap* heap, int size, int alignment);
void  heapFree(SHeap* heap, void* block);   // null is ignored
// Always moves the block (alignment 8); null when it fails, the old block
// then still valid. A size of 0 releases the block; a negative size fails.
void* heapRealloc(SHeap* heap, void* block, int size);
void  dumpHeapStats(SHeap* heap, int flags, COutStream* out);
// The payload size of an allocated block (bit 31 cleared).
int   heapBlockSize(const void* block);
// Walks the heap and checks every invariant; 1 when the heap is sound.
int   heapCheck(const SHeap* heap);

// ---- Global entry points (under the heap mutex) ---------------------------------
// Requests below 64 KB try heap 1 first, larger ones heap 2 first; each falls
// back to the other. Null when neither can serve; nothing is printed.
void* ourMalloc(int size);
void* ourMemAlign(int alignment, int size);
void  ourFree(void* block);
void* ourRealloc(void* block, int size);
// A block of heap 1 alone, the first memory's (no fall-back): what the
// memory reports of the first memory probe with. Released with ourFree.
void* ourMallocOnMem1(int size);
// The twins the texture, sound, video, save and controller code calls.
void* ourMalloc2(int size);
void* ourMemAlign2(int alignment, int size);
void  ourFree2(void* block);

// While one lives, this thread holds the heaps, and what it allocates and
// frees does not count toward their peaks: the memory reports probe the
// largest free block by allocating it, which is not the game's use.
class CHeapPeaksKept {
public:
    CHeapPeaksKept();
    ~CHeapPeaksKept();
    CHeapPeaksKept(const CHeapPeaksKept&) = delete;
    CHeapPeaksKept& operator=(const CHeapPeaksKept&) = delete;

private:
    s32 peaks[2][3];   // heap 1, heap 2: used bytes, used blocks, total blocks
};

// While one lives, the blocks this thread takes from heap 2 are counted as
// `use` (what the loader loads; its first 31 characters name it, and it
// must live as long as the object), so that the memory report can break the
// second arena down. Uses nest: the innermost counts.
class CHeapUse {
public:
    explicit CHeapUse(const char* use);
    ~CHeapUse();
    CHeapUse(const CHeapUse&) = delete;
    CHeapUse& operator=(const CHeapUse&) = delete;

    // The use this thread counts under now (null outside every use). A host
    // that returns from a fatal exit by a long jump, past the scopes that
    // would have ended their uses, keeps a scope of this one around the jump
    // so that the thread does not go on naming a dead loader's buffer.
    static const char* current();

private:
    const char* outer;
};

// What heap 2 holds now for one use: its blocks and their payload bytes.
struct SHeapUseFigure {
    const char* use;
    s32 blocks;
    s32 bytes;
};
// Fills at most `max` figures, one for each use that holds blocks of heap 2
// now, in the order the uses first took a block; answers how many. A
// figure's text lives until the program ends. Blocks taken outside any use
// are heap 2's used bytes less the figures' bytes.
int heapUsesOfMem2(SHeapUseFigure* figures, int max);

// The heap that owns an address: heap 2 for an address inside its range,
// heap 1 for anything else (null included).
SHeap* ourHeapOf(const void* block);
