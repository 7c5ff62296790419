/*
 * Tests a compacting heap that keeps its block records in a table apart from the memory it
 * manages. Each record holds an address and a size with a free bit, and the records follow one
 * another without gaps. The tests call init, then allocate, free and compact, and compare the
 * table through layout() and the bytes through filled(). Compaction reports each move to a
 * callback, which either logs it in gMoves or updates the owners in gOwned. Every test ends with a
 * sanity check in TearDown, so it must leave the table sound.
 */
#include "core/memory/garbage.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/memory/woxiheap.h"
#include "support/test_support.h"

// Found by argument lookup, so they live beside the record's own namespace.
static bool operator==(const SGarbageBlock& a, const SGarbageBlock& b)
{
    // The size includes the free bit, so a used and a free block of equal length differ.
    return a.address == b.address && a.size == b.size;
}

// Called by the test library when a comparison fails. The free bit is masked off and shown as a
// word, since it would otherwise make the size unreadable.
static void PrintTo(const SGarbageBlock& b, std::ostream* out)
{
    *out << "{" << b.address << ", " << (b.size & ~CGarbageHeap::kFreeFlag)
         << ((b.size & CGarbageHeap::kFreeFlag) ? " free}" : "}");
}

namespace {

const int kRange = 4096;

struct SMove {
    unsigned newAddress;
    unsigned oldAddress;
};
// The move callback receives two addresses and no context, so its log has to live at file scope.
// SetUp empties it before each test.
std::vector<SMove> gMoves;

void recordMove(unsigned newAddress, unsigned oldAddress)
{
    gMoves.push_back({ newAddress, oldAddress });
}

// A heap over real engine memory, since compaction moves the data.
class GarbageHeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        memory = (u8*)ourMalloc(kRange);
        ASSERT_NE(nullptr, memory);
        // The heap works with 32-bit addresses, so the memory must lie low enough for the cast
        // below to keep the whole pointer.
        ASSERT_LT((uintptr_t)memory, 0x80000000u);
        base = (unsigned)(uintptr_t)memory;
        gMoves.clear();
    }
    void TearDown() override
    {
        // Runs after every test, so one that damages the table on purpose must repair it first.
        // The heap is then shut down before its memory is given back.
        EXPECT_TRUE(heap.sanityCheck());
        heap.kill();
        ourFree(memory);
    }
    // Turns a heap address back into a pointer; it holds only for addresses inside the range that
    // starts at base.
    u8* at(unsigned address) { return memory + (address - base); }
    bool filled(unsigned address, int size, u8 value)
    {
        for (int i = 0; i < size; i++) {
            if (at(address)[i] != value)
                return false;
        }
        return true;
    }
    // Every record, as {offset from the base, size with the free bit}.
    std::vector<SGarbageBlock> layout()
    {
        // Offsets replace addresses so that the expected tables do not depend on where ourMalloc
        // placed the range.
        std::vector<SGarbageBlock> out;
        for (int i = 0; i < heap.getNumBlocks(); i++)
            out.push_back({ heap.getBlock(i).address - base, heap.getBlock(i).size });
        return out;
    }
    static u32 freeSize(u32 size) { return size | CGarbageHeap::kFreeFlag; }

    u8* memory = nullptr;
    unsigned base = 0;
    CGarbageHeap heap;
};

TEST_F(GarbageHeapTest, FirstAllocationTakesTheBaseAndSplitsTheRest)
{
    // 1000 bytes from base, aligned to 16, with room for 8 records. A request for 10 takes 16, and
    // the remaining 984 become a second, free record.
    heap.init(base, 1000, 16, 8);
    EXPECT_EQ(1000, heap.totalFreeBytes());
    EXPECT_EQ(base, heap.allocMemory(10));
    std::vector<SGarbageBlock> expected = { { 0, 16 }, { 16, freeSize(984) } };
    EXPECT_EQ(expected, layout());
    EXPECT_EQ(984, heap.totalFreeBytes());
}

TEST_F(GarbageHeapTest, SizesRoundToTheAlignment)
{
    struct Case { int alignment; int request; u32 taken; };
    // An alignment of -1 acts like 1 and leaves sizes alone. With 16, a request for 17 takes 32,
    // while one for 16 is already aligned and does not grow.
    const Case cases[] = {
        { 16, 1, 16 }, { 16, 16, 16 }, { 16, 17, 32 }, { 1, 10, 10 }, { -1, 10, 10 }, { 128, 1, 128 },
    };
    for (const Case& c : cases) {
        // Starting over discards the block of the previous case, so each request again meets one
        // free block at the base.
        heap.init(base, 1000, c.alignment, 8);
        EXPECT_EQ(base, heap.allocMemory(c.request)) << c.alignment << " " << c.request;
        EXPECT_EQ(c.taken, heap.getBlock(0).size) << c.alignment << " " << c.request;
        EXPECT_EQ(1000 - (int)c.taken, heap.totalFreeBytes());
    }
}

TEST_F(GarbageHeapTest, RequestsThatCannotBeMetChangeNothing)
{
    heap.init(base, 1000, 16, 8);
    heap.allocMemory(100);
    std::vector<SGarbageBlock> before = layout();
    // The first allocation took 112 bytes and left 888. 1001 and 993 both round to 1008, more than
    // the whole heap, while 900 rounds to 912, which the heap could hold but the free block
    // cannot.
    const int requests[] = { 0, -1, 1001, 993 /* 1008 after rounding */, 900 /* larger than the free block */ };
    for (int request : requests) {
        EXPECT_EQ(0u, heap.allocMemory(request)) << request;
        EXPECT_EQ(before, layout()) << request;
    }
}

TEST_F(GarbageHeapTest, BestFitTakesTheSmallestSufficientHole)
{
    // Holes of 64, 32 and 48 bytes between used blocks, then the free tail.
    heap.init(base, 1000, 16, 16);
    // The 16-byte blocks between the holes stay in use, so the holes cannot merge when released.
    // The blocks end at 64 + 16 + 32 + 16 + 48 + 16 = 192, where the tail begins.
    unsigned hole64 = heap.allocMemory(64);
    heap.allocMemory(16);
    unsigned hole32 = heap.allocMemory(32);
    heap.allocMemory(16);
    unsigned hole48 = heap.allocMemory(48);
    heap.allocMemory(16);
    heap.freeMemory(hole64);
    heap.freeMemory(hole32);
    heap.freeMemory(hole48);

    struct Case { int request; unsigned expected; };
    // The order matters, as each request works on what the ones before it left. Taking 48 from the
    // 64 hole leaves 16 at offset 48, which the next request then fills exactly.
    const Case cases[] = {
        { 40, hole48 },        // 48 fits better than 64 and the tail
        { 32, hole32 },        // an exact fit
        { 33, hole64 },        // rounds to 48; only 64 is left that fits
        { 16, hole64 + 48 },   // the 16 bytes left of the 64 hole
        { 1, base + 192 },     // only the tail is left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, heap.allocMemory(c.request)) << c.request;
        EXPECT_TRUE(heap.sanityCheck()) << c.request;
    }
}

TEST_F(GarbageHeapTest, ReleaseMergesWithFreeNeighbours)
{
    heap.init(base, 1000, 16, 8);
    unsigned a = heap.allocMemory(16);
    unsigned b = heap.allocMemory(32);
    unsigned c = heap.allocMemory(48);
    heap.freeMemory(a);
    // The blocks take 16 + 32 + 48 = 96 bytes and leave a tail of 904, so the merged block has 48
    // + 904 = 952. Block a stays apart from it because b is still in use.
    heap.freeMemory(c);   // merges with the free tail
    std::vector<SGarbageBlock> expected = { { 0, freeSize(16) }, { 16, 32 }, { 48, freeSize(952) } };
    EXPECT_EQ(expected, layout());

    heap.freeMemory(b);   // between two free blocks: all three become one
    expected = { { 0, freeSize(1000) } };
    EXPECT_EQ(expected, layout());
    EXPECT_EQ(1000, heap.totalFreeBytes());
}

TEST_F(GarbageHeapTest, ReleasesOfNoBlockAreIgnored)
{
    heap.init(base, 1000, 16, 8);
    unsigned a = heap.allocMemory(16);
    heap.allocMemory(16);
    heap.freeMemory(a);
    std::vector<SGarbageBlock> before = layout();
    // In turn: null, a block already free, an address inside a block, one inside the free tail,
    // and one past the end of the heap. Only the start of a used block may release anything.
    const unsigned addresses[] = { 0, a, a + 1, base + 500, base + 2000 };
    for (unsigned address : addresses) {
        heap.freeMemory(address);
        EXPECT_EQ(before, layout()) << address - base;
    }
}

TEST_F(GarbageHeapTest, FullTableRefusesASplitButNotAnExactFit)
{
    // Two records in all: the first allocation fills the table, and another split would need a
    // third. Taking all 984 bytes only turns the free record into a used one, so that still works.
    heap.init(base, 1000, 8, 2);
    EXPECT_EQ(base, heap.allocMemory(10));   // 16 bytes and a free block of 984
    std::vector<SGarbageBlock> before = layout();
    // Starts at a value the heap would not return, so the zero checked below must come from the
    // failed call.
    unsigned address = 1;
    std::string report = captureReport([&] { address = heap.allocMemory(10); });
    EXPECT_EQ(0u, address);
    EXPECT_NE(std::string::npos, report.find("CGarbageHeap::allocMemory - out of blocks\n"));
    EXPECT_EQ(before, layout());
    EXPECT_EQ(base + 16, heap.allocMemory(984));
    EXPECT_EQ(0, heap.totalFreeBytes());
}

TEST_F(GarbageHeapTest, CompactionMovesTheThirdBlockOnce)
{
    // The blocks take 112, 208 and 304 bytes and leave 376 free. Block c slides from offset 320 to
    // 112, and since its new place reaches to 416 it overlaps the old one, so the copy must cope
    // with overlap. The free space becomes 208 + 376 = 584.
    heap.init(base, 1000, 16, 8);
    unsigned a = heap.allocMemory(100);
    unsigned b = heap.allocMemory(200);
    unsigned c = heap.allocMemory(300);
    memset(at(a), 0xAA, 100);
    memset(at(c), 0xCC, 300);
    heap.freeMemory(b);

    heap.garbageCollect(recordMove);
    ASSERT_EQ(1u, gMoves.size());
    EXPECT_EQ(b, gMoves[0].newAddress);
    EXPECT_EQ(c, gMoves[0].oldAddress);
    EXPECT_TRUE(filled(a, 100, 0xAA));
    EXPECT_TRUE(filled(b, 300, 0xCC));
    std::vector<SGarbageBlock> expected = { { 0, 112 }, { 112, 304 }, { 416, freeSize(584) } };
    EXPECT_EQ(expected, layout());
}

TEST_F(GarbageHeapTest, CompactionOfAPackedHeapMovesNothing)
{
    heap.init(base, 1000, 16, 8);
    heap.allocMemory(100);
    heap.allocMemory(200);
    std::vector<SGarbageBlock> before = layout();
    heap.garbageCollect(recordMove);
    EXPECT_TRUE(gMoves.empty());
    EXPECT_EQ(before, layout());

    heap.init(base, 1000, 16, 8);   // one free block
    // With a single free block there is nothing to move, so no callback is needed and the record
    // must survive as it is.
    heap.garbageCollect(nullptr);
    EXPECT_EQ(1, heap.getNumBlocks());
}

TEST_F(GarbageHeapTest, CompactionWithAFullTableAndNoFreeTail)
{
    // Used, free, used, with the table full and no free space at the end:
    // the free space must still end up at the end.
    heap.init(base, 96, 16, 3);
    // Three blocks of 32 use up all 96 bytes and all three records. Freeing the middle one leaves
    // no spare record, so compaction has to reorder the ones it has.
    unsigned a = heap.allocMemory(32);
    unsigned b = heap.allocMemory(32);
    unsigned c = heap.allocMemory(32);
    memset(at(c), 0x33, 32);
    heap.freeMemory(b);
    heap.garbageCollect(recordMove);
    std::vector<SGarbageBlock> expected = { { 0, 32 }, { 32, 32 }, { 64, freeSize(32) } };
    EXPECT_EQ(expected, layout());
    EXPECT_EQ(1u, gMoves.size());
    EXPECT_TRUE(filled(a + 32, 32, 0x33));
}

// Owners follow their blocks through the move callback; after every
// compaction each block must be found, intact, where the owner now thinks it is.
struct SOwned {
    unsigned address;
    int size;
    u8 fill;
};
// At file scope for the same reason as gMoves: followMove is a plain function and has to reach it.
std::vector<SOwned> gOwned;

void followMove(unsigned newAddress, unsigned oldAddress)
{
    // No match means a block moved that nobody holds; two would mean that owners share an address.
    int found = 0;
    for (SOwned& o : gOwned) {
        if (o.address == oldAddress) {
            o.address = newAddress;
            found++;
        }
    }
    EXPECT_EQ(1, found) << "move of an address no owner holds";
}

TEST_F(GarbageHeapTest, RandomWorkWithCompactionKeepsEveryBlockIntact)
{
    heap.init(base, kRange, 8, 64);
    gOwned.clear();
    // A fixed seed makes every run take the same steps, so a failing step number can be reached
    // again.
    u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        // Takes the upper bits, giving 0 to 32767, because the low bits of such a generator repeat
        // after very few steps.
        return (seed >> 16) & 0x7FFF;
    };
    for (int step = 0; step < 3000; step++) {
        // 0 to 5 allocate, 6 to 8 release a random block, and 9 compacts. A release with nothing
        // owned also falls through to compaction.
        int op = next() % 10;
        if (op < 6) {
            int size = 1 + next() % 300;
            unsigned address = heap.allocMemory(size);
            // Zero means that no free block or record would do, which is expected in a crowded
            // heap; the step then changes nothing.
            if (address) {
                ASSERT_GE(address, base);
                ASSERT_LE(address + size, base + kRange);
                u8 fill = (u8)next();
                memset(at(address), fill, size);
                gOwned.push_back({ address, size, fill });
            }
        } else if (op < 9 && !gOwned.empty()) {
            int i = next() % gOwned.size();
            heap.freeMemory(gOwned[i].address);
            gOwned.erase(gOwned.begin() + i);
        } else {
            heap.garbageCollect(followMove);
            // Everything used is packed from the base; the free space is one block at the end.
            int n = heap.getNumBlocks();
            // The last record is skipped, as it may be the free block. Any free record before it
            // would mean that the used blocks are not packed.
            for (int i = 0; i + 1 < n; i++)
                ASSERT_EQ(0u, heap.getBlock(i).size & CGarbageHeap::kFreeFlag) << step;
        }
        ASSERT_TRUE(heap.sanityCheck()) << step;
        int used = 0;
        for (const SOwned& o : gOwned) {
            ASSERT_TRUE(filled(o.address, o.size, o.fill)) << step;
            // Rounds up to the alignment of 8 as the heap does: 13 becomes (13 + 7) & ~7 = 16.
            // Used and free bytes must then add up to the whole range, so none are lost by
            // splitting, merging or moving.
            used += (o.size + 7) & ~7;
        }
        ASSERT_EQ(kRange - used, heap.totalFreeBytes()) << step;
    }
}

TEST_F(GarbageHeapTest, SanityCheckFindsABrokenTable)
{
    heap.init(base, 1000, 16, 8);
    heap.allocMemory(100);
    heap.allocMemory(100);
    SGarbageBlock& second = const_cast<SGarbageBlock&>(heap.getBlock(1));
    second.address += 16;   // a gap after the first block
    std::string report;
    bool sound = true;
    report = captureReport([&] { sound = heap.sanityCheck(); });
    EXPECT_FALSE(sound);
    EXPECT_NE(std::string::npos, report.find("CGarbageHeap::sanityCheck - block does not follow the one before"));
    // Repairs the table, since the check in TearDown must pass.
    second.address -= 16;
}

TEST_F(GarbageHeapTest, KillReturnsToTheEmptyState)
{
    heap.init(base, 1000, 16, 8);
    heap.allocMemory(100);
    // Shuts the heap down with a block still in use. TearDown does so once more, so a repeated
    // kill must be harmless.
    heap.kill();
    EXPECT_EQ(0, heap.getNumBlocks());
    EXPECT_EQ(0, heap.getSize());
    EXPECT_EQ(0u, heap.allocMemory(1));
    EXPECT_EQ(0, heap.totalFreeBytes());
}

} // namespace
