// CGarbageHeap: a best-fit allocator over a caller's address range, with a
// compaction step for streamed data. The block table covers the range without
// gaps and stays sorted by address, so a release is a binary search. The
// compaction slides every used block down to the base, in order, copies its
// data and tells the owner about each move so that it can fix its pointers.
//
// Addresses are 32-bit values (engine memory lies below 2 GB); the range must
// be real memory, since compaction moves the data in it.
#pragma once

#include "console/types.h"

struct SGarbageBlock {
    u32 address;
    u32 size;   // bit 31 set while the block is free
};

class CGarbageHeap {
public:
    enum { kFreeFlag = 0x80000000u };

    CGarbageHeap();
    ~CGarbageHeap();
    // Releases the block table and returns to the state after construction.
    void kill();

    // Manages [base, base + size): sizes are rounded up to a multiple of the
    // alignment (-1 for no rounding), and at most maxBlocks blocks (used and
    // free together) can exist. A table that cannot be allocated is fatal.
    void init(unsigned base, int size, int alignment, int maxBlocks);

    // The address of a block of at least size bytes, or 0 when no free block
    // is large enough or the block table is full.
    unsigned allocMemory(int size);
    // Releases the block that starts at the address; 0, an address that starts
    // no block and a block already free are ignored.
    void freeMemory(unsigned address);
    int totalFreeBytes() const;

    // Packs every used block down from the base in its former order, leaving
    // the free space at the end; moved(newAddress, oldAddress) is called after
    // each block's data has been copied. moved may be null.
    void garbageCollect(void (*moved)(unsigned newAddress, unsigned oldAddress));

    // Walks the block table and checks that it covers the range in order with
    // no gaps, no overlaps and no two free blocks side by side. Prints the first
    // fault found on the "SYSTEM" channel; true when the heap is sound.
    bool sanityCheck() const;

    int getNumBlocks() const { return numBlocks; }
    const SGarbageBlock& getBlock(int index) const { return blocks[index]; }
    unsigned getBase() const { return base; }
    int getSize() const { return size; }

private:
    static bool isFree(const SGarbageBlock& b) { return (b.size & kFreeFlag) != 0; }
    static u32 sizeOf(const SGarbageBlock& b) { return b.size & ~kFreeFlag; }
    unsigned allocBlock(int size);
    void freeBlock(unsigned address);
    void insertRecord(int index, u32 address, u32 size);   // the table must have room
    void removeRecord(int index);
    int findRecord(unsigned address) const;                // -1 when none starts there

    int alignment;
    int maxBlocks;
    int numBlocks;
    unsigned base;
    int size;
    SGarbageBlock* blocks;
};
