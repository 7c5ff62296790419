/*
 * Checks an owning string list: how its storage grows and empties, that added text is copied, how
 * lookups ignore case, and which bad indexes end the process. The tests build their own lists and
 * share no state. The search test carries one list through sorting, searching and duplicate
 * removal, so its expected positions depend on that order.
 */
#include "core/text/strlist.h"

#include <gtest/gtest.h>

#include <string>

#include "console/host.h"

namespace {

std::string joined(const CStrList& list)
{
    std::string s;
    for (int i = 0; i < list.n(); i++)
        s += std::string(i ? "," : "") + list[i];
    return s;
}

TEST(StrList, GrowsTwentySlotsAtATime)
{
    CStrList list;
    EXPECT_EQ(list.getCapacity(), 0);
    list.add("first");
    EXPECT_EQ(list.getCapacity(), 21);
    for (int i = 1; i < 21; i++)
        list.add("x");
    EXPECT_EQ(list.getCapacity(), 21);
    // Twenty-one items fill the first block, so this add takes capacity to 42. Removing an item
    // gives no slots back; removeAll drops them.
    list.add("22nd");
    EXPECT_EQ(list.getCapacity(), 42);
    list.remove(0);
    EXPECT_EQ(list.getCapacity(), 42);
    EXPECT_STREQ(list[0], "x");
    list.removeAll();
    EXPECT_EQ(list.n(), 0);
    EXPECT_EQ(list.getCapacity(), 0);
}

TEST(StrList, ItemsAreOwnedCopies)
{
    char text[] = "mutable";
    CStrList list;
    list.add(text);
    text[0] = 'X';
    EXPECT_STREQ(list[0], "mutable");
    std::string wide(2000, 'w');
    list.addf("%s", wide.c_str());
    EXPECT_EQ(std::string(list[1]).size(), 1023u);   // addf cuts at 1023 characters
    // Adding a list to itself must take the two original items once, not chase its own growing
    // count.
    list.addList(list);
    EXPECT_EQ(list.n(), 4);
    EXPECT_STREQ(list[2], "mutable");
}

TEST(StrList, FindSortAndDuplicates)
{
    CStrList list;
    for (const char* s : { "B", "a", "b", "A" })
        list.add(s);
    // The first match ignoring case wins: "a" at 1, before the exact "A" at 3.
    EXPECT_EQ(list.find("A"), 1);
    EXPECT_EQ(list.find("missing"), -1);
    list.removeDuplicates(false);
    EXPECT_EQ(joined(list), "B,a");

    CStrList sorted;
    for (const char* s : { "delta", "Alpha", "charlie", "bravo", "ALPHA", "Charlie" })
        sorted.add(s);
    sorted.sort();
    EXPECT_EQ(sorted.findInSortedRange("BRAVO", 0, sorted.n() - 1), 2);
    EXPECT_EQ(sorted.findInSortedRange("echo", 0, sorted.n() - 1), -1);
    // Six sorted items become alpha, bravo, charlie, delta at 0 to 3, the positions the ranges
    // below expect.
    sorted.removeDuplicates(true);
    EXPECT_EQ(sorted.n(), 4);
    EXPECT_EQ(sorted.findInSortedRange("delta", 0, sorted.n() - 1), 3);
    // Part of the list: the index is still the list's, and ends past the list are cut to it.
    struct SRange {
        const char* key;
        // Both ends are inclusive; a range left empty, such as 3..2 or 5..9, gives -1.
        int first, last, found;
    } const kRanges[] = {
        { "alpha", 1, 3, -1 }, { "CHARLIE", 1, 3, 2 }, { "bravo", 1, 1, 1 }, { "delta", 2, 9, 3 },
        { "alpha", -4, 0, 0 }, { "delta", 3, 2, -1 }, { "charlie", 5, 9, -1 },
    };
    for (const SRange& r : kRanges)
        EXPECT_EQ(sorted.findInSortedRange(r.key, r.first, r.last), r.found)
            << r.key << " " << r.first << ".." << r.last;
    // This breaks the sorted order, so it has to follow the searches.
    sorted.swap(0, 3);
    EXPECT_STREQ(sorted[0], "delta");
    EXPECT_EQ(CStrList().findInSortedRange("a", 0, 5), -1);
}

TEST(StrListDeathTest, BadIndexesAreFatal)
{
    // A one-item list has only index 0. EXPECT_EXIT runs the statement in a child process, so the
    // fatal exit does not end the test run.
    EXPECT_EXIT({ CStrList l; l.add("a"); l.remove(1); }, testing::ExitedWithCode(kHostExitFatal),
                "CStrList::remove - invalid range");
    EXPECT_EXIT({ CStrList l; l.add("a"); l.swap(0, -1); }, testing::ExitedWithCode(kHostExitFatal),
                "CStrList::swap - invalid indices");
    EXPECT_EXIT({ CStrList l; l.add("a"); l.sortRange(0, 1); }, testing::ExitedWithCode(kHostExitFatal),
                "CStrList::sort - invalid range!");
}

} // namespace
