// CRemoteHeap: a best-fit allocator over an address range that it never reads
// or writes, for memory the processor should not touch or that belongs to
// someone else (the fast-string pool, codec work memory, the script machine's
// memory, sound, controller and graphics back-end memory).
//
// Every block is described by a record in a table of its own. Blocks are
// linked in address order; free blocks sit in a red-black tree by size (for
// best fit in logarithmic time) and used blocks in a second one by address
// (for release). Record 0 is the shared empty leaf of both trees. The links
// are 16-bit, so one heap describes at most 32,767 blocks.
#pragma once

#include "console/types.h"

struct SRemoteHeapRecord {
    u32 address;
    u32 size;      // bit 31 set while the block is free
    s16 next;      // next block in address order, -1 none; for a spare record the next spare
    s16 prev;      // previous block in address order, -1 none
    u16 parent;    // tree links: record indices, 0 = none
    u16 left;
    u16 right;
    u16 colour;    // 1 red, 0 black
};

class CRemoteHeap {
public:
    enum {
        kMaxBlocks = 32767,
    };
    static const u32 kFreeFlag = 0x80000000u;

    CRemoteHeap();
    ~CRemoteHeap();
    // Releases the record table and returns to the state after construction.
    void kill();

    // Manages [base, base + size): sizes are rounded up to a multiple of the
    // granularity (-1 for no rounding), and at most maxBlocks blocks (used and
    // free together, never more than kMaxBlocks) can exist. A table that
    // cannot be allocated is fatal.
    void init(unsigned base, int size, int granularity, int maxBlocks);
    // Forgets every block: one free block covers the whole range again.
    void reset();

    // The address of the smallest free block of at least size bytes, or 0 when
    // none is large enough or no spare record is left for the remainder.
    unsigned allocMemory(int size);
    // Releases the used block that starts at the address; 0 and an address
    // that starts no used block are ignored.
    void freeMemory(unsigned address);
    // The size of the used block that starts at the address, 0 when none does.
    int getMemorySize(unsigned address) const;

    // Walks the address list, the spare list and both trees and checks every
    // invariant (contiguous blocks covering the range, no two free blocks side
    // by side, the statistics, the red-black rules and key order). Prints the
    // first fault found on the "SYSTEM" channel; true when the heap is sound.
    bool sanityCheck() const;

    unsigned getBase() const { return base; }
    int getSize() const { return size; }
    int getUsedBytes() const { return usedBytes; }
    int getUsedBlocks() const { return usedBlocks; }
    int getFreeBytes() const { return freeBytes; }
    int getFreeBlocks() const { return freeBlocks; }
    int getFreeRecordCount() const { return freeRecordCount; }   // spare records
    int getRecordCount() const { return recordCount; }
    const SRemoteHeapRecord* getRecords() const { return records; }

private:
    static bool isFree(const SRemoteHeapRecord& r) { return (r.size & kFreeFlag) != 0; }
    static u32 sizeOf(const SRemoteHeapRecord& r) { return r.size & ~kFreeFlag; }
    u32 keyOf(int record, bool usedTree) const;
    unsigned allocBlock(int size);
    void freeBlock(unsigned address);
    int findUsedBlock(unsigned address) const;   // 0 when none
    int takeSpareRecord();                       // -1 when none
    void releaseRecord(int record);

    // The smallest free block of at least size bytes; 0 when none.
    int findSmallestFreeBlock(u32 size) const;
    int treeNeighbour(int record, int side) const;
    bool freeSizeFits(int record, u32 blockSize) const;
    void replaceInTree(int from, int to, int& root);
    void insertBlockIntoBinaryTree(int record, bool usedTree);
    void deleteBlockFromBinaryTree(int record, int& root);
    void deleteFreeBlock(int record);
    void rotateLeft(int record, int& root);
    void rotateRight(int record, int& root);
    void rotate(int record, int side, int& root);
    u16& child(int record, int side) { return side ? records[record].right : records[record].left; }
    void insertFixup(int record, int& root);
    void deleteFixup(int record, int& root);
    void transplant(int from, int to, int& root);
    int checkTree(int node, bool usedTree, u32 low, u32 high, u8* marks, int& count, const char*& fault) const;

    int granularity;
    int recordCount;
    unsigned base;
    int size;
    SRemoteHeapRecord* records;
    int firstBlock;
    int freeRecords;
    int usedBytes;
    int usedBlocks;
    int freeBytes;
    int freeBlocks;
    int freeRecordCount;
    int usedRoot;
    int freeRoot;
};
