/*
 * Exercises a heap that hands out addresses from a range it does not touch, with its bookkeeping
 * in a separate array of records. Most tests set the heap up with a base, size, granularity and
 * block limit, then work through exact addresses and counters that follow from best fit, splitting
 * and merging. Calls that must change nothing are checked by comparing raw copies of the record
 * array before and after. A random workload is compared with a simple model that recomputes the
 * free gaps from the live blocks. The fixture ends each of its tests with the heap's own
 * consistency check, so a test must leave the records sound.
 */
#include "core/memory/remheap.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory/garbage.h"
#include "core/memory/profile.h"
#include "support/test_support.h"

namespace {

// The tags logged while fn runs, as "name+" on entry and "name-" on exit.
template <typename F>
std::vector<std::string> profiledTags(F fn)
{
    PROFILE_RESET();
    PROFILE_START();
    int start = bufferInfo;   // after the profiler's own calibration events
    fn();
    PROFILE_STOP();
    std::vector<std::string> tags;
    for (int i = start; i < bufferInfo; i++) {
        // The low 14 bits of an event's code select the tag and the kProfileEnter bit tells entry
        // from exit. An event whose index matches no listed tag adds nothing.
        u32 code = eventBuf[i].code;
        for (ProfileTag* tag = profileTagListFirst; tag; tag = tag->next) {
            if (tag->index == (int)(code & 0x3FFF))
                tags.push_back(std::string(tag->name) + ((code & kProfileEnter) ? "+" : "-"));
        }
    }
    PROFILE_RESET();
    return tags;
}

// The heap never touches its range, so the tests give it addresses in the
// first page, which nothing can map: a stray access would crash.
const unsigned kBase = 0x1000;

class RemoteHeapTest : public testing::Test {
protected:
    // Runs after the test body, so it also covers a heap that the test has killed or whose records
    // it broke and restored.
    void TearDown() override { EXPECT_TRUE(heap.sanityCheck()); }
    // Allocation that must succeed.
    unsigned take(int size)
    {
        // A failed allocation is recorded but does not stop the test, which then goes on with
        // address 0.
        unsigned address = heap.allocMemory(size);
        EXPECT_NE(0u, address) << size;
        return address;
    }
    // Copies the whole record array byte for byte, spare records included. Two equal copies show
    // that a call left links, colours and sizes alone, which the counters could not show.
    std::vector<u8> recordBytes() const
    {
        const u8* p = (const u8*)heap.getRecords();
        return std::vector<u8>(p, p + heap.getRecordCount() * sizeof(SRemoteHeapRecord));
    }
    CRemoteHeap heap;
};

TEST_F(RemoteHeapTest, NewHeapIsOneFreeBlock)
{
    heap.init(kBase, 1000, 1, 10);
    // Ten blocks need eleven records, because one record serves as the leaf of the trees. The
    // initial free block uses one of the ten, which leaves nine spare.
    EXPECT_EQ(11, heap.getRecordCount());
    EXPECT_EQ(1, heap.getFreeBlocks());
    EXPECT_EQ(1000, heap.getFreeBytes());
    EXPECT_EQ(0, heap.getUsedBlocks());
    EXPECT_EQ(0, heap.getUsedBytes());
    EXPECT_EQ(9, heap.getFreeRecordCount());
    EXPECT_TRUE(heap.sanityCheck());
    EXPECT_EQ(kBase, heap.allocMemory(1000));   // the whole range, no split
    EXPECT_EQ(0, heap.getFreeBlocks());
    EXPECT_EQ(0u, heap.allocMemory(1));
}

TEST_F(RemoteHeapTest, RoomForTwoBlocks)
{
    heap.init(kBase, 1000, 1, 2);
    EXPECT_EQ(kBase, heap.allocMemory(100));   // the block and its remainder
    EXPECT_EQ(0, heap.getFreeRecordCount());
    std::vector<u8> before = recordBytes();
    int freeBytes = heap.getFreeBytes();

    // Starts at a value other than 0, so that the 0 expected below can only come from the call.
    unsigned address = 1;
    // The free block has 900 bytes, but taking 50 would split it and need a third block record.
    // The refusal is thus about records, not bytes.
    std::string report = captureReport([&] { address = heap.allocMemory(50); });
    EXPECT_EQ(0u, address);
    EXPECT_NE(std::string::npos, report.find("CRemoteHeap::allocMemory - out of blocks\n"));
    EXPECT_EQ(before, recordBytes());
    EXPECT_EQ(freeBytes, heap.getFreeBytes());
    EXPECT_EQ(1, heap.getFreeBlocks());
    EXPECT_EQ(1, heap.getUsedBlocks());
    EXPECT_TRUE(heap.sanityCheck());

    EXPECT_EQ(kBase + 100, heap.allocMemory(900));   // an exact fit needs no record
}

TEST_F(RemoteHeapTest, BestFitTakesTheSmallestSufficientBlock)
{
    // Free blocks of 300, 100, 200 and 150 bytes between used ones, then the tail.
    heap.init(kBase, 10000, 1, 64);
    unsigned h300 = take(300);
    // The 10-byte blocks stay in use, so the blocks freed on either side of them cannot merge.
    take(10);
    unsigned h100 = take(100);
    take(10);
    unsigned h200 = take(200);
    take(10);
    unsigned h150 = take(150);
    take(10);
    // The eight blocks above take 300 + 10 + 100 + 10 + 200 + 10 + 150 + 10 = 790 bytes.
    const unsigned tail = kBase + 790;
    for (unsigned h : { h300, h100, h200, h150 })
        heap.freeMemory(h);
    EXPECT_EQ(5, heap.getFreeBlocks());

    struct Case { int request; unsigned expected; };
    // The order matters, since later cases use what earlier ones left. Taking 120 from the 150
    // leaves 30, 250 from the 300 leaves 50 and 199 from the 200 leaves 1; the requests for 30, 50
    // and 1 then fit those remainders exactly.
    const Case cases[] = {
        { 120, h150 },         // 150 is the smallest that fits
        { 100, h100 },         // exact
        { 250, h300 },
        { 30, h150 + 120 },    // what 120 left of the 150
        { 199, h200 },
        { 301, tail },         // nothing but the tail is large enough
        { 50, h300 + 250 },
        { 1, h200 + 199 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, heap.allocMemory(c.request)) << c.request;
        EXPECT_EQ(c.request, heap.getMemorySize(c.expected)) << c.request;
        EXPECT_TRUE(heap.sanityCheck()) << c.request;
    }
    // The four freed blocks and their remainders are used up, so only the rest of the tail is
    // free.
    EXPECT_EQ(1, heap.getFreeBlocks());
}

TEST_F(RemoteHeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree)
{
    heap.init(kBase, 1000, 1, 16);
    unsigned a = take(100);
    unsigned b = take(100);
    unsigned c = take(100);
    // Stays in use between c and the tail; without it, freeing c would merge it with the tail and
    // the counts below would differ.
    take(100);
    heap.freeMemory(a);
    heap.freeMemory(c);
    EXPECT_EQ(3, heap.getFreeBlocks());   // a, c and the tail
    int spares = heap.getFreeRecordCount();

    heap.freeMemory(b);
    EXPECT_EQ(2, heap.getFreeBlocks());
    // Three records become one when b joins a and c, so two go back to the spares.
    EXPECT_EQ(spares + 2, heap.getFreeRecordCount());
    EXPECT_EQ(1, heap.getUsedBlocks());
    EXPECT_TRUE(heap.sanityCheck());
    // The request equals the merged size, and the tail of 600 bytes is a worse fit.
    EXPECT_EQ(a, heap.allocMemory(300));   // the merged block starts where a did
}

// A block freed next to a free one merges with it; the merged block may stay
// below the next larger free block or grow past it, and best fit must find it
// either way.
TEST_F(RemoteHeapTest, AMergedBlockIsFoundByBestFitWhateverItsSize)
{
    struct Case { int middle; int request; };
    const Case cases[] = {
        { 100, 101 },   // 150 merged: still smaller than the 200 block
        { 180, 201 },   // 230 merged: now larger than the 200 block
    };
    for (const Case& c : cases) {
        // Setting up the same heap again drops the blocks of the previous case.
        heap.init(kBase, 2000, 1, 16);
        unsigned a = take(50);
        unsigned b = take(c.middle);
        take(10);
        unsigned h200 = take(200);
        take(10);
        // With a free before b, releasing b has to enlarge a block that is already ordered by its
        // old size of 50. The h200 block is free by then too, so the growth either stays below it
        // or passes it.
        heap.freeMemory(a);
        heap.freeMemory(h200);
        heap.freeMemory(b);
        EXPECT_TRUE(heap.sanityCheck()) << c.middle;
        EXPECT_EQ(a, heap.allocMemory(c.request)) << c.middle;
        // The merged block has only 49 or 29 bytes left after the first request, so 200 must come
        // from h200, an exact fit.
        EXPECT_EQ(h200, heap.allocMemory(200)) << c.middle;
    }
}

TEST_F(RemoteHeapTest, FreeingNextToTheTailMergesWithIt)
{
    heap.init(kBase, 1000, 1, 16);
    take(100);
    unsigned b = take(100);
    heap.freeMemory(b);
    // The 100 bytes of b and the 800 of the tail form one block, which starts at b.
    EXPECT_EQ(1, heap.getFreeBlocks());
    EXPECT_EQ(900, heap.getFreeBytes());
    EXPECT_EQ(b, heap.allocMemory(900));
}

TEST_F(RemoteHeapTest, SizesRoundToTheGranularity)
{
    struct Case { int granularity; int request; int taken; };
    // With a granularity of 16, a request for 17 takes 32 bytes. Granularities of 0 and -1 act
    // like 1, so 7 stays 7.
    const Case cases[] = {
        { 16, 1, 16 }, { 16, 16, 16 }, { 16, 17, 32 }, { 1, 7, 7 }, { -1, 7, 7 }, { 0, 7, 7 },
    };
    for (const Case& c : cases) {
        heap.init(kBase, 1000, c.granularity, 8);
        unsigned address = heap.allocMemory(c.request);
        EXPECT_EQ(kBase, address) << c.granularity << " " << c.request;
        EXPECT_EQ(c.taken, heap.getMemorySize(address)) << c.granularity << " " << c.request;
        EXPECT_EQ(c.taken, heap.getUsedBytes());
        EXPECT_EQ(kBase + c.taken, heap.allocMemory(1));   // the remainder follows at once
    }
}

TEST_F(RemoteHeapTest, RequestsThatCannotBeMetChangeNothing)
{
    heap.init(kBase, 1000, 16, 8);
    // This takes 608 bytes, 38 units of 16, so at most 392 of the 1000 remain. That is why 393,
    // rounded up to 400, cannot be met.
    take(600);
    std::vector<u8> before = recordBytes();
    const int requests[] = { 0, -1, 1001, 401 /* more than is free */, 393 /* 400 after rounding */ };
    for (int request : requests) {
        EXPECT_EQ(0u, heap.allocMemory(request)) << request;
        EXPECT_EQ(before, recordBytes()) << request;
    }
}

TEST_F(RemoteHeapTest, ReleasesOfNoUsedBlockAreIgnored)
{
    heap.init(kBase, 1000, 1, 8);
    unsigned a = take(100);
    take(100);
    heap.freeMemory(a);
    std::vector<u8> before = recordBytes();
    // In turn: zero, a block already freed, an address inside that block, the start of the free
    // tail, and an address beyond the range.
    const unsigned addresses[] = { 0, a, a + 1, kBase + 200, kBase + 5000 };
    for (unsigned address : addresses) {
        heap.freeMemory(address);
        EXPECT_EQ(before, recordBytes()) << address;
        EXPECT_EQ(0, heap.getMemorySize(address)) << address;
    }
}

TEST_F(RemoteHeapTest, AtMost32767Blocks)
{
    // The range has bytes enough for more blocks, so the cap on the record count is what limits
    // this heap.
    heap.init(kBase, 40000, 1, 40000);
    EXPECT_EQ(32768, heap.getRecordCount());   // the leaf and 32,767 blocks
    // Each step splits one byte off the tail. After 32,766 of them the tail holds the last record,
    // and another split is impossible although 7,234 bytes are free.
    for (int i = 0; i < 32766; i++)
        ASSERT_EQ(kBase + i, heap.allocMemory(1)) << i;
    EXPECT_EQ(0, heap.getFreeRecordCount());
    unsigned address = 1;
    captureReport([&] { address = heap.allocMemory(1); });
    EXPECT_EQ(0u, address);
    // Asks for exactly the 7,234 bytes of the tail, which needs no split and so works with no
    // spare record.
    EXPECT_EQ(kBase + 32766, heap.allocMemory(40000 - 32766));
    EXPECT_EQ(32767, heap.getUsedBlocks());
    ASSERT_TRUE(heap.sanityCheck());

    // Every second block goes first, so the neighbours of each freed block are still in use and
    // nothing merges.
    for (int i = 0; i < 32766; i += 2)
        heap.freeMemory(kBase + i);
    ASSERT_TRUE(heap.sanityCheck());
    // Now the freed blocks have free neighbours on both sides, except that the last one still
    // borders the used block at 32,766. Freeing that one leaves a single block and 32,767 - 1
    // spare records.
    for (int i = 1; i < 32766; i += 2)
        heap.freeMemory(kBase + i);
    heap.freeMemory(kBase + 32766);
    EXPECT_EQ(1, heap.getFreeBlocks());
    EXPECT_EQ(40000, heap.getFreeBytes());
    EXPECT_EQ(32766, heap.getFreeRecordCount());
}

TEST_F(RemoteHeapTest, ResetForgetsEveryBlock)
{
    heap.init(kBase, 1000, 1, 8);
    take(100);
    take(200);
    heap.reset();
    EXPECT_EQ(0, heap.getUsedBlocks());
    EXPECT_EQ(1, heap.getFreeBlocks());
    EXPECT_EQ(7, heap.getFreeRecordCount());
    EXPECT_EQ(kBase, heap.allocMemory(1000));
}

TEST_F(RemoteHeapTest, EmptyHeapsServeNothing)
{
    EXPECT_EQ(0u, heap.allocMemory(1));   // constructed, never set up
    heap.init(kBase, 0, 1, 8);
    EXPECT_EQ(0u, heap.allocMemory(1));
    heap.init(kBase, 1000, 1, 0);         // no room for even one block
    EXPECT_EQ(0u, heap.allocMemory(1));
    // The size and record count must drop to zero, and the check in TearDown must still pass on
    // the killed heap.
    heap.kill();
    EXPECT_EQ(0, heap.getSize());
    EXPECT_EQ(0, heap.getRecordCount());
}

// Free gaps between the live blocks, which is what the heap's free blocks
// must be, since it merges neighbours.
struct SLive {
    // The pair describes a live block or, in the result of gapsBetween, a free gap.
    unsigned address;
    int size;
};

// Takes the list by value because it sorts it; the caller's order stays as it was. With live
// blocks at offsets 0 and 30 of 10 bytes each in a range of 50, the gaps are 20 bytes at offset 10
// and 10 bytes at offset 40. An empty list gives one gap over the whole range.
std::vector<SLive> gapsBetween(std::vector<SLive> live, unsigned base, int size)
{
    std::sort(live.begin(), live.end(), [](const SLive& a, const SLive& b) { return a.address < b.address; });
    std::vector<SLive> gaps;
    unsigned at = base;
    for (const SLive& l : live) {
        if (l.address > at)
            gaps.push_back({ at, (int)(l.address - at) });
        at = l.address + l.size;
    }
    if (at < base + size)
        gaps.push_back({ at, (int)(base + size - at) });
    return gaps;
}

TEST_F(RemoteHeapTest, RandomWorkMatchesAModelOfBestFit)
{
    const int kSize = 50000;
    heap.init(kBase, kSize, 4, 48);
    std::vector<SLive> live;
    u32 seed = 987654321;
    // A generator with a fixed seed, giving 0 to 32767, so a failing step number can be
    // reproduced.
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    // Running out of records is expected here, and its messages are captured. A failed ASSERT
    // inside leaves only this lambda, which ends the loop.
    captureReport([&] {
        for (int step = 0; step < 4000; step++) {
            if (next() % 3 != 0 || live.empty()) {
                int request = 1 + next() % 3000;
                // Rounds up to the heap's granularity of 4, so 5 becomes 8.
                int need = (request + 3) & ~3;
                std::vector<SLive> gaps = gapsBetween(live, kBase, kSize);
                int bestGap = 0;
                bool exact = false;
                for (const SLive& g : gaps) {
                    // Only the size is kept: when several gaps share the best size, the heap may
                    // choose any of them.
                    if (g.size >= need && (bestGap == 0 || g.size < bestGap))
                        bestGap = g.size;
                    exact = exact || g.size == need;
                }
                unsigned address = heap.allocMemory(request);
                if (address == 0) {
                    // Refused only when nothing fits, or when a split needs a
                    // record and none is spare.
                    ASSERT_TRUE(bestGap == 0 || (!exact && heap.getFreeRecordCount() == 0)) << step;
                    continue;
                }
                auto gap = std::find_if(gaps.begin(), gaps.end(), [&](const SLive& g) { return g.address == address; });
                ASSERT_NE(gaps.end(), gap) << "block does not start a free gap, step " << step;
                ASSERT_EQ(bestGap, gap->size) << "not the best fit, step " << step;
                ASSERT_EQ(need, heap.getMemorySize(address)) << step;
                // Stores the rounded size, since the gaps must be computed from the bytes really
                // taken.
                live.push_back({ address, need });
            } else {
                size_t i = next() % live.size();
                heap.freeMemory(live[i].address);
                live.erase(live.begin() + i);
            }
            ASSERT_TRUE(heap.sanityCheck()) << step;
            ASSERT_EQ((int)live.size(), heap.getUsedBlocks()) << step;
            ASSERT_EQ((int)gapsBetween(live, kBase, kSize).size(), heap.getFreeBlocks()) << step;
        }
    });
}

TEST_F(RemoteHeapTest, SanityCheckFindsBrokenRecords)
{
    heap.init(kBase, 1000, 1, 8);
    unsigned a = take(100);
    take(100);
    SRemoteHeapRecord* records = const_cast<SRemoteHeapRecord*>(heap.getRecords());
    struct Case {
        const char* fault;
        void (*breakIt)(SRemoteHeapRecord* r, int block);
    };
    const Case cases[] = {
        { "block does not follow the one before", [](SRemoteHeapRecord* r, int b) { r[b].size += 1; } },
        { "root is red", [](SRemoteHeapRecord* r, int b) { r[b].colour ^= 1; } },   // a is the used tree's root
    };
    // Finds the record that describes a as a used block. Index 0 means not found, so the search
    // starts at 1, and a record flagged free does not count even if it holds the same address.
    int block = 0;
    for (int i = 1; i < heap.getRecordCount(); i++) {
        if (records[i].address == a && !(records[i].size & CRemoteHeap::kFreeFlag))
            block = i;
    }
    ASSERT_NE(0, block);
    for (const Case& c : cases) {
        std::vector<u8> saved = recordBytes();
        c.breakIt(records, block);
        bool sound = true;
        std::string report = captureReport([&] { sound = heap.sanityCheck(); });
        EXPECT_FALSE(sound) << c.fault;
        EXPECT_NE(std::string::npos, report.find(c.fault)) << report;
        // Puts the sound records back, for the next case and for the check in TearDown.
        memcpy(records, saved.data(), saved.size());
    }
}

// Both special heaps log their operations to the profiler; neither touches
// the range in these operations, so the compacting heap may use it too.
TEST(SpecialHeapProfiling, OperationsLogTheirTags)
{
    CRemoteHeap remote;
    remote.init(kBase, 1000, 1, 8);
    CGarbageHeap garbage;
    garbage.init(kBase, 1000, 16, 8);
    struct Case {
        std::vector<std::string> tags;
        std::vector<std::string> expected;
    };
    // The work runs while this array is being built, in the order written, and the loop below only
    // compares the results.
    const Case cases[] = {
        { profiledTags([&] {
              unsigned address = remote.allocMemory(10);
              remote.getMemorySize(address);
              remote.freeMemory(address);
              remote.sanityCheck();
          }),
          { "CRemoteHeap_allocMemory+", "CRemoteHeap_allocMemory-", "CRemoteHeap_getMemorySize+",
            "CRemoteHeap_getMemorySize-", "CRemoteHeap_freeMemory+", "CRemoteHeap_freeMemory-",
            "CRemoteHeap_sanityCheck+", "CRemoteHeap_sanityCheck-" } },
        { profiledTags([&] {
              // The inner allocation is evaluated first, so its two tags come before those of the
              // release.
              garbage.freeMemory(garbage.allocMemory(10));
              garbage.sanityCheck();
          }),
          { "CGarbageHeap_allocMemory+", "CGarbageHeap_allocMemory-", "CGarbageHeap_freeMemory+",
            "CGarbageHeap_freeMemory-", "CGarbageHeap_sanityCheck+", "CGarbageHeap_sanityCheck-" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.tags);
}

} // namespace
