#include "core/memory/run.h"

#include <string.h>

#include "core/memory/woxiheap.h"
#include "support/test_support.h"

namespace {

TEST(MemoryReports, LargestBlockIsTheLargestThatFits)
{
    int largest = getLargestAvailableMemoryBlock(0);
    ASSERT_GT(largest, 0);
    EXPECT_EQ(0, largest % 1024);
    void* p = ourMalloc(largest);
    EXPECT_NE(nullptr, p);
    ourFree(p);
    EXPECT_EQ(nullptr, ourMalloc(largest + 1024));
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
