/*
 * Checks a global stack of scratch memory on which each push moves the top up by the size rounded
 * to 16 plus a 16-byte guard. Pops must come in reverse order and repeat the size of their push,
 * since the top moves back by the same amount and the guard is verified on the way. Each test
 * starts with a fresh stack and has to leave one that can be killed. Fatal errors are provoked
 * inside EXPECT_EXIT, which runs the statement in a child process, so the parent's stack is not
 * changed by them.
 */
#include "core/memory/scratch.h"

#include <string.h>

#include "console/host.h"
#include "support/test_support.h"

namespace {

class ScratchTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
    // Counts guards and rounding as well as the blocks themselves.
    static long used() { return gScratchMemoryStackPtr - gScratchMemory; }
    // Meaningful only after a push, because on an empty stack these 16 bytes would lie below the
    // base.
    static bool guardBelowTop()
    {
        u32 words[4];
        memcpy(words, gScratchMemoryStackPtr - 16, sizeof words);
        return words[0] == 0xDEADBEEF && words[1] == 0xDEADBEEF && words[2] == 0xDEADBEEF &&
               words[3] == 0xDEADBEEF;
    }
};

TEST_F(ScratchTest, InitialisedStackIsAlignedAndEmpty)
{
    ASSERT_NE(nullptr, gScratchMemoryAlloc);
    EXPECT_EQ(0u, (uintptr_t)gScratchMemory % 16);
    EXPECT_GE(gScratchMemory, (u8*)gScratchMemoryAlloc);
    // Aligning the raw allocation to 16 can skip at most 15 bytes.
    EXPECT_LT(gScratchMemory, (u8*)gScratchMemoryAlloc + 16);
    EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr);
    killScratchMemory();
    EXPECT_EQ(nullptr, gScratchMemoryAlloc);
    EXPECT_EQ(nullptr, gScratchMemory);
    EXPECT_EQ(nullptr, gScratchMemoryStackPtr);
    initScratchMemory();   // for TearDown
}

TEST_F(ScratchTest, PushMovesTopBySizeRoundedTo16PlusGuard)
{
    struct Case { int size; long step; };
    // A size of 17 rounds to 32 and the guard makes it 48; 1000 rounds to 1008 and gives 1024. An
    // empty block still takes 16 for its guard.
    const Case cases[] = { { 0, 16 }, { 1, 32 }, { 15, 32 }, { 16, 32 }, { 17, 48 }, { 1000, 1024 } };
    for (const Case& c : cases) {
        u8* before = gScratchMemoryStackPtr;
        void* block = pushScratchMemory(c.size);
        EXPECT_EQ(before, block) << c.size;
        EXPECT_EQ(c.step, gScratchMemoryStackPtr - before) << c.size;
        EXPECT_TRUE(guardBelowTop()) << c.size;
        memset(block, 0x5A, c.size);   // the whole block is usable
        // The pop also shows that filling the block left the guard intact.
        EXPECT_EQ(before, popScratchMemory(c.size)) << c.size;
        EXPECT_EQ(before, gScratchMemoryStackPtr) << c.size;
    }
}

TEST_F(ScratchTest, NestedBlocksPopInReverseOrder)
{
    u8* a = (u8*)pushScratchMemory(100);
    u8* b = (u8*)pushScratchMemory(10);
    // 100 rounds up to 112, and the guard brings the distance to 128.
    EXPECT_EQ(a + 128, b);
    memset(a, 1, 100);
    memset(b, 2, 10);
    EXPECT_EQ(b, popScratchMemory(10));
    EXPECT_EQ(a, popScratchMemory(100));
    EXPECT_EQ(0, used());
}

TEST_F(ScratchTest, TwoLargestPushesFillTheStackExactly)
{
    // 32752 is a multiple of 16, so with its guard each push takes 32768 bytes, half of the stack.
    pushScratchMemory(32752);
    pushScratchMemory(32752);
    EXPECT_EQ(65536, used());
    EXPECT_EXIT(pushScratchMemory(1), testing::ExitedWithCode(kHostExitFatal),
                "Msg: pushScratchMemory - stack overflow\n");
    // Even an empty block needs room for its guard.
    EXPECT_EXIT(pushScratchMemory(0), testing::ExitedWithCode(kHostExitFatal),
                "pushScratchMemory - stack overflow");
    popScratchMemory(32752);
    popScratchMemory(32752);
}

TEST_F(ScratchTest, OverflowNamesTheCaller)
{
    // The requested bytes alone would fill the empty stack, so there is no room for the guard. The
    // pattern allows other text between the line that names the caller and the fatal message.
    EXPECT_EXIT(pushScratchMemory(65536), testing::ExitedWithCode(kHostExitFatal),
                "pushScratchMemory\\(65536\\) from .*scratch_test.cpp, line [0-9]+\n"
                "(.|\n)*pushScratchMemory - stack overflow");
}

TEST_F(ScratchTest, NegativePushIsFatal)
{
    // It would otherwise move the top down over blocks still in use.
    EXPECT_EXIT(pushScratchMemory(-64), testing::ExitedWithCode(kHostExitFatal),
                "pushScratchMemory - stack overflow");
}

TEST_F(ScratchTest, WritingPastABlockIsCaughtAtItsPop)
{
    u8* block = (u8*)pushScratchMemory(16);
    memset(block, 0, 16);
    EXPECT_EQ(block, popScratchMemory(16));   // writing inside the block is fine

    block = (u8*)pushScratchMemory(16);
    // The size is already a multiple of 16, so index 16 is the first byte of the guard. With a
    // size of 10, the rounding would absorb a write just past the end.
    block[16] = 0;
    EXPECT_EXIT(popScratchMemory(16), testing::ExitedWithCode(kHostExitFatal),
                "Msg: popScratchMemory - Overrun detected\n");
    block[16] = 0xEF;   // little-endian low byte of the guard word: intact again
    EXPECT_EQ(block, popScratchMemory(16));
}

TEST_F(ScratchTest, UnbalancedPopsAreFatal)
{
    EXPECT_EXIT(popScratchMemory(16), testing::ExitedWithCode(kHostExitFatal),
                "Msg: popScratchMemory - stack imbalance\n");
    pushScratchMemory(16);
    // A pop of 17 would take back 48 bytes, but only 32 are in use.
    EXPECT_EXIT(popScratchMemory(17), testing::ExitedWithCode(kHostExitFatal),
                "Msg: popScratchMemory - stack imbalance\n");
    // A negative size must not pass as a pop, since it could move the top up instead of down.
    EXPECT_EXIT(popScratchMemory(-32), testing::ExitedWithCode(kHostExitFatal),
                "Msg: popScratchMemory - stack imbalance\n");
    popScratchMemory(16);
}

TEST_F(ScratchTest, PushBeforeTheStackExistsIsFatal)
{
    killScratchMemory();
    EXPECT_EXIT(pushScratchMemory(16), testing::ExitedWithCode(kHostExitFatal),
                "pushScratchMemory - stack overflow");
    EXPECT_EXIT(popScratchMemory(16), testing::ExitedWithCode(kHostExitFatal),
                "popScratchMemory - stack imbalance");
    // Gives TearDown a stack to kill again.
    initScratchMemory();
}

struct SQueryRecord {
    // Points to a counter outside the scratch stack, so the count can be read after the object is
    // popped. It must be set before reset runs, which dereferences it.
    int* hits = nullptr;
    void reset() { *hits += 1; }
};

// Has no reset method, so the cleanup helper must also accept a type that offers none and just pop
// it.
struct SPlainRecord {
    char bytes[40];
};

TEST_F(ScratchTest, CleanupHelperResetsAndPopsItsObject)
{
    int hits = 0;
    {
        // Placement new builds the object in the pushed block. The pointer fits in 16 bytes, so
        // block and guard take 32.
        SQueryRecord* query = new (pushScratchMemory(sizeof(SQueryRecord))) SQueryRecord;
        query->hits = &hits;
        CScratchLocalCleanupHelper<SQueryRecord> cleanup(query);
        EXPECT_EQ(32, used());
    }
    EXPECT_EQ(1, hits);
    EXPECT_EQ(0, used());
    {
        SPlainRecord* plain = (SPlainRecord*)pushScratchMemory(sizeof(SPlainRecord));
        CScratchLocalCleanupHelper<SPlainRecord> cleanup(plain);
        // 40 bytes round to 48, and the guard makes 64.
        EXPECT_EQ(64, used());
    }
    EXPECT_EQ(0, used());
}

TEST_F(ScratchTest, CleanupHelperCatchesAnOverrunOfItsObject)
{
    // The overrun is found when the helper's destructor pops the object at the end of the inner
    // block.
    EXPECT_EXIT(
        {
            SPlainRecord* plain = (SPlainRecord*)pushScratchMemory(sizeof(SPlainRecord));
            CScratchLocalCleanupHelper<SPlainRecord> cleanup(plain);
            memset(plain, 0, 56);   // 40 bytes and the 8 of rounding, then into the guard
        },
        testing::ExitedWithCode(kHostExitFatal), "popScratchMemory - Overrun detected");
}

} // namespace
