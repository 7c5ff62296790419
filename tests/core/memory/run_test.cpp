#include "core/memory/run.h"

#include <string.h>

#include "core/memory/woxiheap.h"
#include "support/test_support.h"

namespace {

TEST(MemoryReports, LargestBlockIsTheLargestThatFitsInTheFirstMemory)
{
    int largest = getLargestAvailableMemoryBlock(0);
    ASSERT_GT(largest, 0);
    EXPECT_EQ(0, largest % 1024);
    EXPECT_LE(largest, gOurHeap.freeBytes);
    void* p = ourMallocOnMem1(largest);
    EXPECT_EQ(&gOurHeap, ourHeapOf(p));
    EXPECT_NE(nullptr, p);
    ourFree(p);
    EXPECT_EQ(nullptr, ourMallocOnMem1(largest + 1024));
}

// The reports' probes allocate the largest free block; the heaps' peaks
// stay the game's, while a block kept past the probe counts.
TEST(MemoryReports, ProbingTheLargestBlockLeavesThePeaksAsTheyWere)
{
    void* warm = ourMallocOnMem1(64);   // the heaps and their lock set up
    ourFree(warm);
    struct SCase {
        const char* what;
        bool keepABlock;
    };
    const SCase kCases[] = { { "a probe alone", false }, { "a block kept past the probe", true } };
    for (const SCase& c : kCases) {
        const s32 peakBytes = gOurHeap.peakUsedBytes, peakBlocks = gOurHeap.peakUsedBlocks;
        void* kept = nullptr;
        {
            CHeapPeaksKept hold;
            ASSERT_GT(getLargestAvailableMemoryBlock(0), gOurHeap.freeBytes / 2) << c.what;
            if (c.keepABlock)
                kept = ourMallocOnMem1(gOurHeap.freeBytes / 2 > peakBytes ? peakBytes + 4096 : 4096);
        }
        if (c.keepABlock) {
            ASSERT_NE(nullptr, kept);
            EXPECT_GE(gOurHeap.peakUsedBytes, gOurHeap.usedBytes) << c.what;
            EXPECT_GE(gOurHeap.peakUsedBlocks, gOurHeap.usedBlocks) << c.what;
            ourFree(kept);
        } else {
            EXPECT_EQ(peakBytes, gOurHeap.peakUsedBytes) << c.what;
            EXPECT_EQ(peakBlocks, gOurHeap.peakUsedBlocks) << c.what;
        }
        // Without the keeper the probe itself holds the peaks.
        const s32 before = gOurHeap.peakUsedBytes;
        getLargestAvailableMemoryBlock(0);
        EXPECT_EQ(before, gOurHeap.peakUsedBytes) << c.what;
    }
}

// A trial allocator that can give any size up to a limit.
int gTrialLimit;
int gTrials;
u8 gTrialBlock[1];

void* trialAllocate(int size)
{
    gTrials++;
    return size <= gTrialLimit ? gTrialBlock : nullptr;
}

void trialRelease(void*) {}

TEST(MemoryReports, LargestBlockSearchBounds)
{
    const struct {
        int minimum, upper, limit;
        int expected;
    } cases[] = {
        { 0, 0x20000000, 300 << 10, 300 << 10 },
        { 1 << 20, 0x20000000, 300 << 10, 0 },                  // not even the minimum fits
        { 0x7FFFFBFF, 0x20000000, 0x7FFFFFFF, 0 },              // minimums above the bound
        { 0x7FFFFC00, 0x20000000, 0x7FFFFFFF, 0 },
        { 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0 },
        { 0x7FFF0000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFC00 },    // near the top of the range
    };
    for (const auto& c : cases) {
        gTrialLimit = c.limit;
        gTrials = 0;
        EXPECT_EQ(c.expected, findLargestBlockByTrial(c.minimum, c.upper, trialAllocate, trialRelease))
            << c.minimum;
        EXPECT_LE(gTrials, 32) << c.minimum;
    }
}

TEST(MemoryReports, FragmentationReportLeavesTheHeapsAsTheyWere)
{
    CCaptureOutStream out;
    out.text.reserve(4096);   // the captured text must not allocate while the heaps are compared
    SHeap before1 = gOurHeap;
    SHeap before2 = gOurMem2Heap;
    // Only blocks of 4 MB and more, so the list is short.
    dumpMemoryFragmentationReport(out, 4 << 20);
    EXPECT_EQ(0, out.text.find("Largest available memory blocks:\n\n-- Size --   Address\n"));
    EXPECT_NE(std::string::npos, out.text.find("K   0x"));
    EXPECT_EQ(out.text.size() - 22, out.text.rfind("----------   --------\n"));
    EXPECT_EQ(before1.usedBlocks, gOurHeap.usedBlocks);
    EXPECT_EQ(before1.freeBytes, gOurHeap.freeBytes);
    EXPECT_EQ(before2.usedBlocks, gOurMem2Heap.usedBlocks);
    EXPECT_EQ(before2.freeBytes, gOurMem2Heap.freeBytes);
}

TEST(MemoryReports, RevisionLine)
{
    CCaptureOutStream out;
    printRevisionInfo(out);
    EXPECT_EQ(0, out.text.find("run compiled "));
    EXPECT_EQ('\n', out.text.back());
}

} // namespace
