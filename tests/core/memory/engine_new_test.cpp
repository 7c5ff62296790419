// The engine's operator new when the heaps are full, as each compiler the
// project builds with compiles a test of its result: new (std::nothrow)
// answers null and constructs nothing, and the test after it is kept; a
// plain new that cannot be met is the fatal exit, never a write through
// null. (The fuzz build, made with the other compiler, runs this file too.)

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "console/host.h"
#include "core/memory/woxiheap.h"

namespace {

struct SConstructed {
    static int count;
    int values[6];
    SConstructed()
    {
        values[0] = 1;
        values[5] = 6;
        count++;
    }
};
int SConstructed::count;

// Takes everything both engine heaps can still give, largest blocks first,
// and gives it back at the end of the scope.
class CHeapsFilled {
public:
    CHeapsFilled()
    {
        for (int size = 1 << 26; size >= 8; size /= 2)
            while (void* block = ourMalloc(size))
                keep(block);
    }
    ~CHeapsFilled()
    {
        for (int i = 0; i < count; i++)
            ourFree(blocks[i]);
        free(blocks);
    }

private:
    // The list lives in the C library's heap: the engine's are full.
    void keep(void* block)
    {
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 1024;
            blocks = (void**)realloc(blocks, capacity * sizeof(void*));
            ASSERT_NE(nullptr, blocks);
        }
        blocks[count++] = block;
    }

    void** blocks = nullptr;
    int count = 0, capacity = 0;
};

// The object the test keeps alive, out of the optimiser's sight.
SConstructed* volatile gKept;

TEST(EngineNew, NothrowAnswersNullWhenTheHeapsAreFullAndConstructsNothing)
{
    SConstructed::count = 0;
    bool oneFailed, manyFailed;
    {
        // Nothing may allocate while the heaps are full: the checks follow.
        CHeapsFilled full;
        SConstructed* one = new (std::nothrow) SConstructed;
        oneFailed = !one;
        SConstructed* many = new (std::nothrow) SConstructed[64];
        manyFailed = !many;
        delete one;
        delete[] many;
    }
    EXPECT_TRUE(oneFailed);
    EXPECT_TRUE(manyFailed);
    EXPECT_EQ(0, SConstructed::count);
    // With room again, the same expressions construct.
    SConstructed* one = new (std::nothrow) SConstructed;
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(6, one->values[5]);
    EXPECT_EQ(1, SConstructed::count);
    delete one;
}

TEST(EngineNew, ARequestNoHeapCanMeetIsNullForNothrow)
{
    // Past what a heap holds at all, whatever is free.
    volatile size_t huge = (size_t)1 << 31;
    SConstructed::count = 0;
    SConstructed* many = new (std::nothrow) SConstructed[huge / sizeof(SConstructed)];
    EXPECT_EQ(nullptr, many);
    EXPECT_EQ(0, SConstructed::count);
    char* bytes = new (std::nothrow) char[huge];
    EXPECT_EQ(nullptr, bytes);
}

TEST(EngineNew, APlainNewThatCannotBeMetIsTheFatalExit)
{
    EXPECT_EXIT(
        {
            CHeapsFilled full;
            gKept = new SConstructed;
            gKept->values[2] = 3;
            _exit(0);
        },
        testing::ExitedWithCode(kHostExitFatal), "Out of memory allocating 24 bytes");
    EXPECT_EXIT(
        {
            volatile size_t huge = (size_t)1 << 31;
            gKept = new SConstructed[huge / sizeof(SConstructed)];
            gKept->values[2] = 3;
            _exit(0);
        },
        testing::ExitedWithCode(kHostExitFatal), "Out of memory allocating");
}

} // namespace
