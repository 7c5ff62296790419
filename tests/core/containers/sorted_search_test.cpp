/*
 * Checks a search over sorted entries, which it reaches through a callback comparing entry i with
 * the key, and the number comparison that callback uses.
 */
#include "core/containers/sorted_search.h"

#include <gtest/gtest.h>

namespace {

TEST(SortedSearch, FindsEveryEntryAndNothingBetween)
{
    const int kTable[] = { -7, 2, 5, 9, 40 };
    struct SCase {
        int count;   // the first count entries of the table
        int key;
        int index;
    } const kCases[] = {
        { 0, 2, -1 },  { 1, -7, 0 },  { 1, 3, -1 },   { 5, -7, 0 },  { 5, 2, 1 },  { 5, 5, 2 },
        { 5, 9, 3 },   { 5, 40, 4 },  { 5, -8, -1 },  { 5, 3, -1 },  { 5, 41, -1 }, { 4, 40, -1 },
    };
    // With a count of 4, key 40 gives -1 although kTable[4] holds it: entries past the count must
    // not be found.
    for (const SCase& c : kCases) {
        const int found = findSorted(c.count, [&](int i) { return compareNumbers(kTable[i], c.key); });
        EXPECT_EQ(found, c.index) << "key " << c.key << " in " << c.count;
    }
}

TEST(SortedSearch, ComparesUnsignedNumbersWithoutWrapping)
{
    EXPECT_LT(compareNumbers<unsigned>(1u, 0x80000000u), 0);
    // Subtraction would give 0xFFFFFFFF, which is -1 as an int and the wrong sign.
    EXPECT_GT(compareNumbers<unsigned>(0xFFFFFFFFu, 0u), 0);
    EXPECT_EQ(compareNumbers<unsigned>(7u, 7u), 0);
}

} // namespace
