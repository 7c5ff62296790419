/*
 * Checks how a growable array sizes its block, builds and destroys its elements and stops the
 * program at its limits, then how two fixed-capacity containers behave when full. The array tests
 * compare the element count with the allocated count, since spare room is what lets later adds
 * skip a reallocation. Lifetimes are followed through a shared live-object counter and through
 * string reference counts. Fatal cases run as death tests because they end the process.
 */
#include "core/containers/woxarray.h"

#include <gtest/gtest.h>

#include "console/host.h"
#include "core/text/woxstring.h"

namespace {

// 52 divides neither 256 nor 4194304, so the steps expected for this type also show the rounding
// down.
struct SBig {
    char bytes[52];
};

// Counts live objects so that construction and destruction can be checked.
struct SCounted {
    static int live;
    int value;
    SCounted() : value(0) { live++; }
    SCounted(const SCounted& o) : value(o.value) { live++; }
    ~SCounted() { live--; }
};
int SCounted::live = 0;

TEST(Array, GrowthSteps)
{
    EXPECT_EQ(Array<int>::growthStep(1), 65);            // 256 / 4 + 1 at least
    // Between the bounds the step is a third of the count plus one: 3000 / 3 + 1 = 1001.
    EXPECT_EQ(Array<int>::growthStep(3000), 1001);
    // The step is capped at 4 MB of elements plus one: 4194304 / 4 + 1 here, and 4194304 / 52 + 1
    // = 80660 for SBig.
    EXPECT_EQ(Array<int>::growthStep(0x7FFFFFF0), 1048577);
    EXPECT_EQ(Array<SBig>::growthStep(1), 5);
    EXPECT_EQ(Array<SBig>::growthStep(1000000), 80660);

    Array<int> added;
    EXPECT_EQ(added.add(7), 0);
    EXPECT_EQ(added.allocated, 66);                      // the first add
    Array<int> sized;
    sized.n(10);
    EXPECT_EQ(sized.allocated, 10);                      // exactly, from empty
    sized.n(11);
    EXPECT_EQ(sized.allocated, 76);                      // 11 + 65
    for (int i = 0; i < 66; i++)
        added.add(i);
    // The 67th element no longer fits in 66, so the block becomes 67 plus a step of 65, making
    // 132.
    EXPECT_EQ(added.allocated, 67 + 65);
    EXPECT_EQ(added[66], 65);
}

TEST(Array, ConstructsAndDestroysElements)
{
    SCounted::live = 0;
    {
        // The inner scope destroys both arrays before the final check that no element is left
        // alive.
        Array<SCounted> a;
        a.n(5);
        EXPECT_EQ(SCounted::live, 5);
        int allocation = a.allocated;
        a.n(3);
        EXPECT_EQ(SCounted::live, 3);
        EXPECT_EQ(a.allocated, allocation);              // shrinking keeps the block
        a.add()->value = 9;
        EXPECT_EQ(a[3].value, 9);
        Array<SCounted> copy = a;
        // Four elements in each array: three kept by the shrink plus one added, then copied.
        EXPECT_EQ(SCounted::live, 8);
        EXPECT_EQ(copy[3].value, 9);
    }
    EXPECT_EQ(SCounted::live, 0);
}

TEST(Array, HoldsStrings)
{
    Array<FastString> names;
    for (int i = 0; i < 100; i++)
        names.add(FastStringf("name%d", i));
    EXPECT_STREQ(names[99], "name99");
    names.n(3);   // the strings past the count are released
    EXPECT_STREQ(names[2], "name2");
    // Adding one of the array's own elements survives the move of the block.
    Array<FastString> self;
    self.add(FastString("first"));
    for (int i = 0; i < 200; i++)
        self.add(self[0]);
    EXPECT_STREQ(self[200], "first");
    // The 201 elements share one string buffer, so copying them raised its count and moving the
    // block left it unchanged.
    EXPECT_EQ(String::fastRefCount(self[0]), 201);
}

TEST(Array, MinimumAllocation)
{
    Array<int> a;
    a.setMinAlloc(8);
    for (int i = 0; i < 100; i++)
        a.add(i);
    // Emptying goes back to the minimum block of 8, while freeMemory below gives up even that.
    a.empty();
    EXPECT_EQ(a.n(), 0);
    EXPECT_EQ(a.allocated, 8);
    EXPECT_NE(a.data, nullptr);
    a.freeMemory();
    EXPECT_EQ(a.allocated, 0);
    EXPECT_EQ(a.data, nullptr);
}

TEST(ArrayDeathTest, GrowingPastTheMaximumIsFatal)
{
    EXPECT_EXIT(
        {
            Array<int> a;
            a.setMaxAlloc(4);
            for (int i = 0; i < 5; i++)
                a.add(i);
        },
        testing::ExitedWithCode(kHostExitFatal), "Attempt to grow array beyond max allowed allocation size of 4");
    EXPECT_EXIT(
        {
            Array<int> a;
            a.setMaxAlloc(4);
            a.n(5);
        },
        testing::ExitedWithCode(kHostExitFatal), "Attempt to grow array beyond max allowed allocation size of 4");
}

TEST(ArrayDeathTest, OutOfMemoryIsFatal)
{
    // The request is 134217727 * 52 bytes, about 6.5 GB, which does not fit in 32 bits.
    EXPECT_EXIT(
        {
            Array<SBig> a;
            a.n(0x7FFFFFF);
        },
        testing::ExitedWithCode(kHostExitFatal), "Out of memory allocating");
}

TEST(StaticHeap, TakesAndReturnsNodes)
{
    StaticHeap<int, 2> pool;
    EXPECT_EQ(pool.maxSize(), 2);
    EXPECT_FALSE(pool.isFull());
    int* first = pool.add();
    *first = 1;
    int* second = pool.add();
    *second = 2;
    EXPECT_TRUE(pool.isFull());
    EXPECT_EQ(pool.add(), nullptr);
    EXPECT_EQ(pool.getFirst(), second);          // the one added last
    EXPECT_EQ(pool.getNext(second), first);
    EXPECT_EQ(pool.getNext(first), nullptr);
    pool.remove(first);
    EXPECT_FALSE(pool.isFull());
    EXPECT_EQ(pool.getFirst(), second);
    EXPECT_EQ(pool.getNext(second), nullptr);
    // With two nodes and second still in use, first is the one free node, and it returns to the
    // head of the list.
    EXPECT_EQ(pool.add(), first);                // the node is reused
    pool.remove(second);
    pool.remove(second);                         // a second removal is ignored
    EXPECT_EQ(pool.getFirst(), first);
    EXPECT_EQ(pool.getNext(first), nullptr);
}

TEST(StaticArray, FixedCapacity)
{
    StaticArray<int, 3> a;
    for (int i = 0; i < 3; i++)
        *a.add() = i * 10;
    EXPECT_TRUE(a.isFull());
    EXPECT_EQ(a.add(), nullptr);
    EXPECT_EQ(a[2], 20);
    a.empty();
    EXPECT_EQ(a.n(), 0);
}

} // namespace
