/*
 * Manages an address range entirely from a separate record array, without touching the memory it
 * hands out. Each block's record sits in a list in address order and in one of two red-black
 * trees: used blocks by address, free blocks by size. Allocation takes the smallest fitting block
 * from the free tree, splits it and moves it to the used tree; release finds the block there,
 * merges it with free neighbours and returns it. Records without a block wait in a spare list.
 * Tree keys are read from the records, so a record's key may change only where the tree's order
 * survives it.
 */
#include "core/memory/remheap.h"

#include <string.h>

#include <new>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

static ProfileTag gTagRemoteAlloc("CRemoteHeap_allocMemory");
static ProfileTag gTagRemoteFree("CRemoteHeap_freeMemory");
static ProfileTag gTagRemoteSanity("CRemoteHeap_sanityCheck");
static ProfileTag gTagRemoteSize("CRemoteHeap_getMemorySize");

namespace {

// Black is 0, so a record cleared by memset is black, as the shared leaf must be.
enum { kBlack = 0, kRed = 1 };
// The values are 0 and 1 so that !side names the other side, and one routine serves both mirror
// cases.
enum { kLeft = 0, kRight = 1 };

// sanityCheck's marks of each record.
enum { kMarkUsed = 1, kMarkFree = 2, kMarkSpare = 3, kMarkKind = 3, kMarkInTree = 4 };

} // namespace

CRemoteHeap::CRemoteHeap()
    : granularity(1), recordCount(0), base(0), size(0), records(nullptr), firstBlock(-1),
      freeRecords(-1), usedBytes(0), usedBlocks(0), freeBytes(0), freeBlocks(0),
      freeRecordCount(0), usedRoot(0), freeRoot(0)
{
}

CRemoteHeap::~CRemoteHeap()
{
    kill();
}

void CRemoteHeap::kill()
{
    delete[] records;
    granularity = 1;
    recordCount = 0;
    base = 0;
    size = 0;
    records = nullptr;
    // In the address and spare lists -1 ends the chain, while the trees use 0, the index of the
    // shared leaf.
    firstBlock = -1;
    freeRecords = -1;
    usedBytes = usedBlocks = freeBytes = freeBlocks = freeRecordCount = 0;
    usedRoot = 0;
    freeRoot = 0;
}

void CRemoteHeap::init(unsigned heapBase, int heapSize, int heapGranularity, int maxBlocks)
{
    kill();
    // Record indices must fit the signed 16-bit address links.
    if (maxBlocks > kMaxBlocks)
        maxBlocks = kMaxBlocks;
    if (maxBlocks < 0)
        maxBlocks = 0;
    // One record more than the blocks asked for, because index 0 is the leaf and never describes a
    // block.
    records = new (std::nothrow) SRemoteHeapRecord[maxBlocks + 1];
    if (!records)
        GTFO("out of memory");
    recordCount = maxBlocks + 1;
    memset(records, 0, recordCount * sizeof(SRemoteHeapRecord));   // record 0: the black leaf
    granularity = heapGranularity;
    base = heapBase;
    size = heapSize > 0 ? heapSize : 0;
    reset();
}

void CRemoteHeap::reset()
{
    // Without a range or without room for one block there is nothing to hand out.
    if (size == 0 || recordCount < 2)
        return;
    // Forgets every block at once. With 4 records, record 1 becomes the whole free range, 2 and 3
    // form the spare list, and freeRecordCount is 2.
    memset(records, 0, recordCount * sizeof(SRemoteHeapRecord));
    SRemoteHeapRecord& whole = records[1];
    whole.address = base;
    whole.size = (u32)size | kFreeFlag;
    whole.next = -1;
    whole.prev = -1;
    whole.colour = kBlack;
    firstBlock = 1;
    freeRoot = 1;
    usedRoot = 0;
    for (int i = 2; i < recordCount; i++) {
        records[i].next = (s16)(i + 1 < recordCount ? i + 1 : -1);
        records[i].prev = -1;
    }
    // With only two records there is no spare, so only a request for the whole range can succeed.
    freeRecords = recordCount > 2 ? 2 : -1;
    freeRecordCount = recordCount - 2;
    usedBytes = 0;
    usedBlocks = 0;
    freeBytes = size;
    freeBlocks = 1;
}

unsigned CRemoteHeap::allocMemory(int request)
{
    PROFILE_ENTER(gTagRemoteAlloc);
    unsigned address = allocBlock(request);
    PROFILE_EXIT(gTagRemoteAlloc);
    return address;
}

unsigned CRemoteHeap::allocBlock(int request)
{
    if (request <= 0 || request > size || request > freeBytes || freeRoot == 0)
        return 0;
    unsigned long long need = (unsigned long long)request;
    if (granularity > 1) {
        // A power of two rounds with a mask: a 64-bit division costs more
        // than the rest of a small allocation.
        unsigned long long g = (unsigned long long)granularity;
        // Granularity 32 turns 33 into (33 + 31) & ~31 = 64, while 24 takes the division and gives
        // 56 / 24 * 24 = 48.
        if ((g & (g - 1)) == 0)
            need = (need + g - 1) & ~(g - 1);
        else
            need = (need + g - 1) / g * g;
    }
    // Rounding may have lifted the size above what is free. Past this test it also fits 32 bits
    // with the flag bit clear.
    if (need > (unsigned long long)freeBytes)
        return 0;

    int best = findSmallestFreeBlock((u32)need);
    if (best == 0)
        return 0;

    SRemoteHeapRecord& chosen = records[best];
    u32 rest = sizeOf(chosen) - (u32)need;
    if (rest > 0) {
        int next = chosen.next;
        if (next >= 0 && isFree(records[next])) {
            deleteFreeBlock(next);
            records[next].address -= rest;
            records[next].size += rest;
            insertBlockIntoBinaryTree(next, false);
            deleteFreeBlock(best);
        } else {
            // The record is taken before any link changes, so running out here leaves the heap
            // untouched.
            int spare = takeSpareRecord();
            if (spare < 0) {
                debugPrintf("CRemoteHeap::allocMemory - out of blocks\n");
                return 0;
            }
            SRemoteHeapRecord& remainder = records[spare];
            remainder.address = chosen.address + (u32)need;
            remainder.size = rest | kFreeFlag;
            remainder.prev = (s16)best;
            remainder.next = chosen.next;
            if (chosen.next >= 0)
                records[chosen.next].prev = (s16)spare;
            // The list now runs from the chosen block to the remainder to the former next block,
            // with both directions set.
            chosen.next = (s16)spare;
            // Most often the remainder is still no smaller than the next
            // smaller free block and takes the chosen block's place in the
            // tree as it is, with no search and no rebalancing.
            if (freeSizeFits(best, rest)) {
                replaceInTree(best, spare, freeRoot);
            } else {
                // The chosen block is still in the tree during this insertion and is compared by
                // its old size, which is why its size is changed only further down.
                insertBlockIntoBinaryTree(spare, false);
                deleteFreeBlock(best);
            }
            // Balances the decrement below: a split trades one free block for another, and only an
            // exact fit lowers the count.
            freeBlocks++;
        }
    } else {
        deleteFreeBlock(best);
    }
    chosen.size = (u32)need;
    // The used tree is keyed by address, which the split did not change, as the request takes the
    // low end of the block.
    insertBlockIntoBinaryTree(best, true);
    usedBytes += (int)need;
    usedBlocks++;
    freeBytes -= (int)need;
    freeBlocks--;
    return chosen.address;
}

void CRemoteHeap::freeMemory(unsigned address)
{
    PROFILE_ENTER(gTagRemoteFree);
    freeBlock(address);
    PROFILE_EXIT(gTagRemoteFree);
}

void CRemoteHeap::freeBlock(unsigned address)
{
    if (address == 0)
        return;
    // The search covers used blocks only, so an address inside a block or one already released
    // finds nothing and is ignored.
    int b = findUsedBlock(address);
    if (b == 0)
        return;
    // The record must leave the used tree before its address can change in a merge with the block
    // before it, and before its tree links serve the free tree.
    deleteBlockFromBinaryTree(b, usedRoot);
    SRemoteHeapRecord& block = records[b];
    u32 released = sizeOf(block);
    usedBytes -= (int)released;
    usedBlocks--;
    freeBytes += (int)released;
    freeBlocks++;

    int next = block.next;
    int prev = block.prev;
    bool nextFree = next >= 0 && isFree(records[next]);
    bool prevFree = prev >= 0 && isFree(records[prev]);
    // The neighbours' sizes are added up now, because releaseRecord clears their records later. A
    // 64-byte block between free blocks of 32 and 128 gives 224.
    u32 merged = released + (nextFree ? sizeOf(records[next]) : 0) + (prevFree ? sizeOf(records[prev]) : 0);
    // The merged block takes the tree place of a free neighbour it swallows
    // when its size keeps the tree's order there; otherwise it is inserted.
    int place = nextFree ? next : prevFree ? prev : 0;
    // With two free neighbours only the next one's place can be reused. The previous one leaves
    // first, so that the test below does not meet it as a tree neighbour.
    if (nextFree && prevFree)
        deleteFreeBlock(prev);
    // The merged block is larger than the neighbour, so the next larger free block decides. If 224
    // is to replace 128 and the next larger is 200, the order would break and the block is
    // inserted afresh.
    bool placed = place != 0 && freeSizeFits(place, merged);
    if (placed)
        replaceInTree(place, b, freeRoot);
    else if (place != 0)
        deleteFreeBlock(place);

    // The neighbour's record is out of the tree by now, so it can be unlinked from the address
    // list and cleared.
    if (nextFree) {
        block.next = records[next].next;
        if (block.next >= 0)
            records[block.next].prev = (s16)b;
        releaseRecord(next);
        freeBlocks--;
    }
    // The releasing record survives and takes over the start of the block before it; if that was
    // the first block, the list head moves too.
    if (prevFree) {
        block.address = records[prev].address;
        block.prev = records[prev].prev;
        if (block.prev >= 0)
            records[block.prev].next = (s16)b;
        else
            firstBlock = b;
        releaseRecord(prev);
        // The count rose by one above and falls by one for each neighbour swallowed, so a release
        // between two free blocks lowers it by one overall.
        freeBlocks--;
    }
    block.size = merged | kFreeFlag;
    // Inserted only after the size is stored, since the size is the key.
    if (!placed)
        insertBlockIntoBinaryTree(b, false);
}

int CRemoteHeap::getMemorySize(unsigned address) const
{
    PROFILE_ENTER(gTagRemoteSize);
    int b = address ? findUsedBlock(address) : 0;
    // This is the size after rounding to the granularity, or 0 when no used block starts at the
    // address.
    int blockSize = b ? (int)sizeOf(records[b]) : 0;
    PROFILE_EXIT(gTagRemoteSize);
    return blockSize;
}

u32 CRemoteHeap::keyOf(int record, bool usedTree) const
{
    // Several free blocks may share a size, so free keys can repeat; used addresses cannot.
    return usedTree ? records[record].address : sizeOf(records[record]);
}

int CRemoteHeap::findUsedBlock(unsigned address) const
{
    int node = usedRoot;
    while (node != 0) {
        u32 key = records[node].address;
        if (address == key)
            return node;
        node = address < key ? records[node].left : records[node].right;
    }
    return 0;
}

int CRemoteHeap::takeSpareRecord()
{
    int spare = freeRecords;
    if (spare >= 0) {
        freeRecords = records[spare].next;
        freeRecordCount--;
    }
    return spare;
}

void CRemoteHeap::releaseRecord(int record)
{
    // Clearing also resets the tree links and colour, so the record must already be out of its
    // tree.
    memset(&records[record], 0, sizeof(SRemoteHeapRecord));
    records[record].prev = -1;
    records[record].next = (s16)freeRecords;
    freeRecords = record;
    freeRecordCount++;
}

// ---- Red-black trees ---------------------------------------------------------
// Record 0 is the shared leaf: always black, its children always 0. Deletion
// may set its parent for the moment of the rebalancing, as the standard
// procedure does.

int CRemoteHeap::findSmallestFreeBlock(u32 request) const
{
    int best = 0;
    u32 bestSize = 0xFFFFFFFFu;
    int node = freeRoot;
    while (node != 0) {
        u32 blockSize = sizeOf(records[node]);
        // A fitting block is remembered and the search goes left for a tighter one. With 128 at
        // the root over 64 and 256, a request of 100 notes 128, tries 64, finds nothing to its
        // right and answers 128.
        if (blockSize >= request && blockSize < bestSize) {
            best = node;
            bestSize = blockSize;
            if (blockSize == request)
                break;
        }
        // In order of the tree no size on the right is smaller and none on the
        // left is larger.
        node = blockSize > request ? records[node].left : records[node].right;
    }
    return best;
}

// The record next to this one in the tree's order on the given side; 0 when
// none.
int CRemoteHeap::treeNeighbour(int record, int side) const
{
    int node = side ? records[record].right : records[record].left;
    // With a subtree on that side, the neighbour is its innermost record: one step to the side,
    // then as far as possible the other way.
    if (node != 0) {
        for (int inner = side ? records[node].left : records[node].right; inner != 0;
             inner = side ? records[node].left : records[node].right)
            node = inner;
        return node;
    }
    node = record;
    int parent = records[node].parent;
    // Otherwise it is the first ancestor reached from its other side. Climbing past the root gives
    // 0, which relies on the root's parent being 0.
    while (parent != 0 && node == (side ? records[parent].right : records[parent].left)) {
        node = parent;
        parent = records[node].parent;
    }
    return parent;
}

// True when a block of the given size may stand at the free-tree record's
// place: no smaller than the record before it, no larger than the one after.
bool CRemoteHeap::freeSizeFits(int record, u32 blockSize) const
{
    int lower = treeNeighbour(record, kLeft);
    if (lower != 0 && sizeOf(records[lower]) > blockSize)
        return false;
    int upper = treeNeighbour(record, kRight);
    return upper == 0 || sizeOf(records[upper]) >= blockSize;
}

// Puts a record that is in no tree at another's place, with its links and
// colour; the other leaves the tree.
void CRemoteHeap::replaceInTree(int from, int to, int& root)
{
    SRemoteHeapRecord& f = records[from];
    SRemoteHeapRecord& t = records[to];
    // Copying the colour and links leaves shape and black heights alone, so no rebalancing
    // follows. The caller must have made sure that the new key fits.
    t.parent = f.parent;
    t.left = f.left;
    t.right = f.right;
    t.colour = f.colour;
    if (f.parent == 0)
        root = to;
    else if (records[f.parent].left == from)
        records[f.parent].left = (u16)to;
    else
        records[f.parent].right = (u16)to;
    // The tests keep the shared leaf's parent from being written.
    if (f.left != 0)
        records[f.left].parent = (u16)to;
    if (f.right != 0)
        records[f.right].parent = (u16)to;
    f.parent = 0;
    f.left = 0;
    f.right = 0;
}

void CRemoteHeap::insertBlockIntoBinaryTree(int record, bool usedTree)
{
    int& root = usedTree ? usedRoot : freeRoot;
    u32 key = keyOf(record, usedTree);
    int parent = 0;
    int node = root;
    while (node != 0) {
        parent = node;
        // Equal keys go to the right.
        node = key < keyOf(node, usedTree) ? records[node].left : records[node].right;
    }
    SRemoteHeapRecord& r = records[record];
    r.parent = (u16)parent;
    r.left = 0;
    r.right = 0;
    // A red record leaves the black heights unchanged, so the only rules it can break are a red
    // parent or a red root, which insertFixup mends.
    r.colour = kRed;
    if (parent == 0)
        root = record;
    else if (key < keyOf(parent, usedTree))
        records[parent].left = (u16)record;
    else
        records[parent].right = (u16)record;
    insertFixup(record, root);
}

void CRemoteHeap::insertFixup(int z, int& root)
{
    // The root's parent is the black leaf, so the loop also stops when z reaches the root.
    while (records[records[z].parent].colour == kRed) {
        int p = records[z].parent;
        int g = records[p].parent;   // a red parent is never the root
        int side = p == records[g].left ? kLeft : kRight;
        int uncle = child(g, !side);
        // Red parent and red uncle: both turn black and the grandparent red, which keeps the black
        // heights and moves the possible conflict two levels up.
        if (records[uncle].colour == kRed) {
            records[p].colour = kBlack;
            records[uncle].colour = kBlack;
            records[g].colour = kRed;
            z = g;
        } else {
            // When z is the inner grandchild, a first rotation makes it the outer one, the shape
            // the final rotation needs. The parent must be read again afterwards.
            if (z == child(p, !side)) {
                z = p;
                rotate(z, side, root);
                p = records[z].parent;
            }
            records[p].colour = kBlack;
            records[g].colour = kRed;
            rotate(g, !side, root);
        }
    }
    // The recolouring may have reached the root and made it red; blackening it adds one to every
    // path alike.
    records[root].colour = kBlack;
}

void CRemoteHeap::deleteFreeBlock(int record)
{
    deleteBlockFromBinaryTree(record, freeRoot);
}

void CRemoteHeap::transplant(int from, int to, int& root)
{
    int parent = records[from].parent;
    if (parent == 0)
        root = to;
    else if (from == records[parent].left)
        records[parent].left = (u16)to;
    else
        records[parent].right = (u16)to;
    // Written even when the replacement is the leaf, because deleteFixup starts from x and has to
    // find its parent.
    records[to].parent = (u16)parent;
}

void CRemoteHeap::deleteBlockFromBinaryTree(int z, int& root)
{
    int y = z;
    // If the colour that vanishes from its place is red, no path loses a black record and nothing
    // needs rebalancing.
    int removedColour = records[y].colour;
    int x;
    if (records[z].left == 0) {
        x = records[z].right;
        transplant(z, x, root);
    } else if (records[z].right == 0) {
        x = records[z].left;
        transplant(z, x, root);
    } else {
        // Two children: the lowest record of the right subtree takes z's place.
        y = records[z].right;
        while (records[y].left != 0)
            y = records[y].left;
        removedColour = records[y].colour;
        x = records[y].right;
        // When y is z's own child, x already hangs below it. The assignment matters when x is the
        // leaf, whose parent would otherwise not be set.
        if (records[y].parent == z) {
            records[x].parent = (u16)y;
        } else {
            transplant(y, x, root);
            records[y].right = records[z].right;
            records[records[y].right].parent = (u16)y;
        }
        transplant(z, y, root);
        records[y].left = records[z].left;
        records[records[y].left].parent = (u16)y;
        // With z's colour in z's place, the only spot that can lack a black record is the one y
        // came from.
        records[y].colour = records[z].colour;
    }
    if (removedColour == kBlack)
        deleteFixup(x, root);
    records[z].parent = 0;
    records[z].left = 0;
    records[z].right = 0;
    // Returns the shared leaf to its resting state after its temporary use.
    records[0].parent = 0;
}

void CRemoteHeap::deleteFixup(int x, int& root)
{
    // x stands for a side that is one black record short. A red x or the root ends the loop, and
    // so does a tree that has just become empty, where both are 0.
    while (x != root && records[x].colour == kBlack) {
        int p = records[x].parent;
        // This works for the leaf as well: its sibling is a real record, so only one of the two
        // links can be 0.
        int side = x == records[p].left ? kLeft : kRight;
        int w = child(p, !side);   // never the leaf: x's side lacks a black record
        // A red sibling is rotated above the parent, which gives x a black sibling and leads to
        // one of the cases below.
        if (records[w].colour == kRed) {
            records[w].colour = kBlack;
            records[p].colour = kRed;
            rotate(p, side, root);
            w = child(p, !side);
        }
        // With no red child to lend, the sibling turns red. Both sides are then equally short, and
        // the shortage moves up to the parent.
        if (records[records[w].left].colour == kBlack && records[records[w].right].colour == kBlack) {
            records[w].colour = kRed;
            x = p;
        } else {
            // Only the near child is red, so a rotation moves the red to the far side, where the
            // last step needs it.
            if (records[child(w, !side)].colour == kBlack) {
                records[child(w, side)].colour = kBlack;
                records[w].colour = kRed;
                rotate(w, !side, root);
                w = child(p, !side);
            }
            // The sibling takes the parent's place and colour, and the parent and far child turn
            // black. That makes up the missing record, and x = root ends the loop.
            records[w].colour = records[p].colour;
            records[p].colour = kBlack;
            records[child(w, !side)].colour = kBlack;
            rotate(p, side, root);
            x = root;
        }
    }
    // A red x absorbs the missing black here.
    records[x].colour = kBlack;
}

// Turns x down towards the given side; its child on the other side takes its place.
void CRemoteHeap::rotate(int x, int side, int& root)
{
    // This child must be a real record, since it moves up into x's place.
    int y = child(x, !side);
    int inner = child(y, side);
    child(x, !side) = (u16)inner;
    // The leaf may be carrying a parent set by a deletion in progress, so it is skipped.
    if (inner != 0)
        records[inner].parent = (u16)x;
    // Must come before x's parent link is overwritten, because transplant reads it to find the
    // place above.
    transplant(x, y, root);
    child(y, side) = (u16)x;
    records[x].parent = (u16)y;
}

void CRemoteHeap::rotateLeft(int record, int& root)
{
    rotate(record, kLeft, root);
}

void CRemoteHeap::rotateRight(int record, int& root)
{
    rotate(record, kRight, root);
}

// ---- Checking ----------------------------------------------------------------

// Checks the subtree under node and answers its black height, or -1 with the
// fault set. Every key must lie in [low, high]; count counts the records met.
int CRemoteHeap::checkTree(int node, bool usedTree, u32 low, u32 high, u8* marks, int& count,
                           const char*& fault) const
{
    if (node == 0)
        return 1;
    if (node < 0 || node >= recordCount) {
        fault = "tree link out of range";
        return -1;
    }
    if (++count > recordCount) {
        fault = "tree has a cycle";
        return -1;
    }
    const SRemoteHeapRecord& r = records[node];
    int kind = usedTree ? kMarkUsed : kMarkFree;
    // The marks come from the earlier walk over the address list, so a spare record or a block of
    // the other kind is caught here.
    if ((marks[node] & kMarkKind) != kind) {
        fault = usedTree ? "used tree holds a record that is not a used block"
                         : "free tree holds a record that is not a free block";
        return -1;
    }
    if (marks[node] & kMarkInTree) {
        fault = "record twice in a tree";
        return -1;
    }
    marks[node] |= kMarkInTree;
    u32 key = keyOf(node, usedTree);
    // Both ends count as inside, because rotations can leave equal sizes on either side of each
    // other.
    if (key < low || key > high) {
        fault = "tree keys out of order";
        return -1;
    }
    if (r.colour != kRed && r.colour != kBlack) {
        fault = "bad colour";
        return -1;
    }
    if ((r.left != 0 && records[r.left].parent != node) || (r.right != 0 && records[r.right].parent != node)) {
        fault = "child's parent link is wrong";
        return -1;
    }
    if (r.colour == kRed && (records[r.left].colour == kRed || records[r.right].colour == kRed)) {
        fault = "red record with a red child";
        return -1;
    }
    int leftHeight = checkTree(r.left, usedTree, low, key, marks, count, fault);
    if (leftHeight < 0)
        return -1;
    int rightHeight = checkTree(r.right, usedTree, key, high, marks, count, fault);
    if (rightHeight < 0)
        return -1;
    if (leftHeight != rightHeight) {
        fault = "black heights differ";
        return -1;
    }
    // The leaf counts as 1, so a single black record answers 2 and a red one 1. The record's own
    // colour is added only after both sides agree.
    return leftHeight + (r.colour == kBlack ? 1 : 0);
}

bool CRemoteHeap::sanityCheck() const
{
    PROFILE_ENTER(gTagRemoteSanity);
    const char* fault = nullptr;
    int at = -1;
    // One byte for each record, filled in stages: the address list marks used and free, the spare
    // list marks spares, and the tree walks rely on both.
    u8* marks = recordCount > 0 ? new (std::nothrow) u8[recordCount] : nullptr;
    if (recordCount > 0 && !marks) {
        fault = "no memory for the check";
    } else if (recordCount > 0) {
        memset(marks, 0, recordCount);
    }

    // The blocks in address order.
    int blocks = 0, used = 0, freeCount = 0;
    long long usedSum = 0, freeSum = 0;
    u32 expected = base;
    int prev = -1;
    for (int b = firstBlock; !fault && b != -1; b = records[b].next) {
        at = b;
        if (b <= 0 || b >= recordCount)
            fault = "block link out of range";
        else if (marks[b])
            fault = "address list has a cycle";
        else if (records[b].prev != prev)
            fault = "previous-block link is wrong";
        else if (records[b].address != expected)
            fault = "block does not follow the one before";
        else if (sizeOf(records[b]) == 0)
            fault = "empty block";
        else if (prev >= 0 && isFree(records[b]) && isFree(records[prev]))
            fault = "two free blocks side by side";
        if (fault)
            break;
        marks[b] = isFree(records[b]) ? kMarkFree : kMarkUsed;
        expected += sizeOf(records[b]);
        blocks++;
        if (isFree(records[b])) {
            freeCount++;
            freeSum += sizeOf(records[b]);
        } else {
            used++;
            usedSum += sizeOf(records[b]);
        }
        prev = b;
    }
    // The index is dropped once a walk succeeds, so faults of the heap as a whole are printed
    // without a record number.
    if (!fault)
        at = -1;
    if (!fault && blocks > 0 && expected != base + (u32)size)
        fault = "blocks do not end at the end of the range";
    if (!fault && (used != usedBlocks || usedSum != usedBytes))
        fault = "used statistics disagree with the blocks";
    if (!fault && (freeCount != freeBlocks || freeSum != freeBytes))
        fault = "free statistics disagree with the blocks";

    // The spare records.
    int spares = 0;
    for (int s = freeRecords; !fault && s != -1; s = records[s].next) {
        at = s;
        if (s <= 0 || s >= recordCount)
            fault = "spare link out of range";
        else if (marks[s])
            fault = "spare record is also a block, or the spare list has a cycle";
        else {
            marks[s] = kMarkSpare;
            spares++;
        }
    }
    if (!fault)
        at = -1;
    if (!fault && spares != freeRecordCount)
        fault = "spare count disagrees with the spare list";
    // The 1 is the shared leaf. A heap without a range has no blocks and an empty spare list, so
    // the sum is not tested there.
    if (!fault && blocks > 0 && blocks + spares + 1 != recordCount)
        fault = "records lost: neither block nor spare";

    // The trees.
    if (!fault && recordCount > 0) {
        const SRemoteHeapRecord& leaf = records[0];
        if (leaf.colour != kBlack || leaf.left != 0 || leaf.right != 0)
            fault = "shared leaf disturbed";
    }
    const bool usedTreeFlags[2] = { true, false };
    for (bool usedTree : usedTreeFlags) {
        if (fault)
            break;
        int root = usedTree ? usedRoot : freeRoot;
        if (root != 0 && (records[root].colour != kBlack || records[root].parent != 0)) {
            fault = "root is red or has a parent";
            break;
        }
        int count = 0;
        if (checkTree(root, usedTree, 0, 0xFFFFFFFFu, marks, count, fault) < 0)
            break;
        // No record is counted twice and the block totals already match the address list, so equal
        // counts mean that the tree holds every block of its kind.
        if (count != (usedTree ? usedBlocks : freeBlocks))
            fault = usedTree ? "used tree misses blocks" : "free tree misses blocks";
    }

    if (fault && at >= 0)
        debugText(DEBUG_CHANNEL_SYSTEM, "CRemoteHeap::sanityCheck - %s (record %d)\n", fault, at);
    else if (fault)
        debugText(DEBUG_CHANNEL_SYSTEM, "CRemoteHeap::sanityCheck - %s\n", fault);
    delete[] marks;
    PROFILE_EXIT(gTagRemoteSanity);
    return fault == nullptr;
}
