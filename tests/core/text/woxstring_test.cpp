#include "core/text/woxstring.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/host.h"
#include "core/io/woxstream_memory.h"

namespace {

bool insidePool(const char* text)
{
    return text >= String::fastMemoryPool && text < String::fastMemoryPool + String::kFastPoolSize;
}

TEST(StringPool, CopiesShareOneCountedBlock)
{
    int blocksBefore;
    {
        FastString original = "shared name";
        blocksBefore = String::fastPoolBlocksInUse();
        FastString a, b, c;
        a = original;
        b = original;
        c = original;
        EXPECT_EQ(String::fastRefCount(original), 4);
        EXPECT_EQ(a.text, original.text);
        EXPECT_EQ(c.text, original.text);
        EXPECT_EQ(String::fastPoolBlocksInUse(), blocksBefore);   // no characters copied

        a.empty();
        b.empty();
        c.empty();
        EXPECT_EQ(String::fastRefCount(original), 1);
        EXPECT_EQ(a.text, String::fastEmptyString);
    }
    EXPECT_EQ(String::fastPoolBlocksInUse(), blocksBefore - 1);   // the last holder freed it
}

TEST(StringPool, TheAddressTellsTheMode)
{
    FastString fast = "pooled";
    DynamicString dynamic = "on the heap";
    EXPECT_TRUE(insidePool(fast.text));
    EXPECT_TRUE(String::isFastText(fast.text));
    EXPECT_FALSE(fast.isDynamic());
    EXPECT_FALSE(insidePool(dynamic.text));
    EXPECT_FALSE(String::isFastText(dynamic.text));
    EXPECT_TRUE(dynamic.isDynamic());
    // The two empty texts keep the mode of an emptied string.
    EXPECT_TRUE(String::isFastText(String::fastEmptyString));
    EXPECT_FALSE(String::isFastText(String::dynamicEmptyString));
    EXPECT_TRUE(String::isFastText(String::fastMemoryPool + String::kFastPoolSize - 1));
    EXPECT_FALSE(String::isFastText(String::fastMemoryPool + String::kFastPoolSize));
    // A pool text is preceded by its count, the block is n + 5 bytes.
    EXPECT_EQ(String::fastRefCount(fast), 1);
}

// Only the first character of a live block's text is a live text: a freed
// block, a text's inside and addresses off the pool's word grid are not.
TEST(StringPool, LiveTextsAreTheStartsOfLiveBlocks)
{
    FastString kept = "kept text";
    char* freed;
    {
        FastString gone = "gone text";
        freed = gone.text;
        EXPECT_TRUE(String::isLiveFastText(freed));
    }
    struct SCase {
        const char* what;
        const char* text;
        bool live;
    } const kCases[] = {
        { "a live text", kept.text, true },
        { "a freed text", freed, false },
        { "inside a text", kept.text + 1, false },
        { "a word inside a text", kept.text + 4, false },
        { "its count", kept.text - 4, false },
        { "the empty text", String::fastEmptyString, false },
        { "the pool's first block word", String::fastMemoryPool + 4, false },
        { "past the pool", String::fastMemoryPool + String::kFastPoolSize, false },
        { "a heap text", String::dynamicEmptyString, false },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(String::isLiveFastText(c.text), c.live) << c.what;
}

// A freed block is free at once in the pool's figures, at its own size even
// when its text was written over shorter in place, as scripts do.
TEST(StringPool, FreedBlocksCountAsFreeAtOnce)
{
    struct SCase {
        int length;
        int shortenedTo;   // -1: left as made
    } const kCases[] = {
        { 1, -1 }, { 3, -1 }, { 40, -1 }, { 40, 2 }, { 250, 130 }, { 251, -1 },
        { 252, -1 }, { 252, 10 }, { 2000, 1 }, { 3000, -1 },
    };
    for (const SCase& c : kCases) {
        const int freeBefore = String::fastPoolFreeBytes();
        const int blocksBefore = String::fastPoolBlocksInUse();
        char* text = String::allocFast(c.length);
        memset(text, 'n', c.length);
        text[c.length] = 0;
        EXPECT_EQ(String::fastPoolFreeBytes(), freeBefore - (c.length + 5 + 3) / 4 * 4) << c.length;
        if (c.shortenedTo >= 0)
            text[c.shortenedTo] = 0;
        String::decFastRef(text);
        EXPECT_EQ(String::fastPoolFreeBytes(), freeBefore) << c.length << " " << c.shortenedTo;
        EXPECT_EQ(String::fastPoolBlocksInUse(), blocksBefore) << c.length;
        EXPECT_FALSE(String::isLiveFastText(text)) << c.length;
    }
}

// Freed blocks kept for reuse must never make the pool refuse a block that
// its free bytes could give: filled to the last bytes, with the newest blocks
// freed again, the pool still gives a long text made of their room.
TEST(StringPool, KeptBlocksNeverRefuseAnAllocation)
{
    const int freeBefore = String::fastPoolFreeBytes();
    const int blocksBefore = String::fastPoolBlocksInUse();
    std::vector<char*> texts, crumbs;
    while (String::fastPoolFreeBytes() >= 16384)
        texts.push_back(String::allocFast(200));   // 208-byte blocks
    while (String::fastPoolFreeBytes() >= 64)
        crumbs.push_back(String::allocFast(3));    // the smallest blocks fill what is left
    ASSERT_GT(texts.size(), 64u);
    for (int i = 0; i < 64; i++) {
        String::decFastRef(texts.back());
        texts.pop_back();
    }
    const int roomLeft = String::fastPoolFreeBytes();
    EXPECT_GE(roomLeft, 64 * 208);
    char* longText = String::allocFast(1000);
    EXPECT_TRUE(String::isLiveFastText(longText));
    EXPECT_EQ(String::fastPoolFreeBytes(), roomLeft - 1008);
    String::decFastRef(longText);
    for (char* text : texts)
        String::decFastRef(text);
    for (char* text : crumbs)
        String::decFastRef(text);
    EXPECT_EQ(String::fastPoolFreeBytes(), freeBefore);
    EXPECT_EQ(String::fastPoolBlocksInUse(), blocksBefore);
}

// The pool is shared by threads: texts made, shared and dropped on several
// at once keep their characters, their counts and the pool's figures.
TEST(StringPool, ThreadsShareThePool)
{
    const int freeBefore = String::fastPoolFreeBytes();
    const int blocksBefore = String::fastPoolBlocksInUse();
    FastString shared = "a name every thread holds for a moment";
    bool intact[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &shared, &intact] {
            bool ok = true;
            char text[300];
            for (int i = 0; i < 5000; i++) {
                const int length = 1 + (i * 7 + t * 13) % 290;   // small and larger blocks
                memset(text, 'a' + t, length);
                text[length] = 0;
                FastString made = text;
                FastString copy = shared;
                ok = ok && strcmp(made, text) == 0 && copy.text == shared.text;
            }
            intact[t] = ok;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; t++)
        EXPECT_TRUE(intact[t]) << t;
    EXPECT_EQ(String::fastRefCount(shared), 1);
    shared.empty();
    EXPECT_EQ(String::fastPoolBlocksInUse(), blocksBefore);
    EXPECT_EQ(String::fastPoolFreeBytes(), freeBefore);
}

// A thread started while the pool's lock is held waits for it and is woken
// when it is let go. Run on its own (as its suite is), the lock is taken
// while the process has one thread, when taking it is a plain store.
TEST(StringLock, AThreadStartedWhileItIsHeldWaitsForIt)
{
    std::atomic<int> stage{ 0 };
    std::thread other;
    {
        String::CPoolLock hold;
        other = std::thread([&stage] {
            stage = 1;
            FastString made = "made on the other thread";
            stage = strcmp(made, "made on the other thread") == 0 ? 2 : 3;
        });
        while (stage.load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(stage.load(), 1);   // still waiting for the lock
    }
    other.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST(StringPool, EmptyAssignmentsAllocateNothing)
{
    FastString fast = "x";
    DynamicString dynamic = "y";
    int blocks = String::fastPoolBlocksInUse();
    fast = "";
    EXPECT_EQ(fast.text, String::fastEmptyString);
    fast = (const char*)nullptr;
    EXPECT_EQ(fast.text, String::fastEmptyString);
    dynamic = "";
    EXPECT_EQ(dynamic.text, String::dynamicEmptyString);
    dynamic = (const char*)nullptr;
    EXPECT_EQ(dynamic.text, String::dynamicEmptyString);
    EXPECT_EQ(String::fastPoolBlocksInUse(), blocks - 1);

    // Assigning a string to itself, or its own text, changes nothing.
    FastString self = "self";
    char* before = self.text;
    self = self;
    self = (const char*)self.text;
    EXPECT_EQ(self.text, before);
    EXPECT_EQ(String::fastRefCount(self), 1);
}

TEST(StringPool, AssignmentKeepsTheMode)
{
    FastString fast;
    DynamicString dynamic;
    String& asFast = fast;
    String& asDynamic = dynamic;
    asFast = "text";
    asDynamic = "text";
    EXPECT_FALSE(fast.isDynamic());
    EXPECT_TRUE(dynamic.isDynamic());
    asDynamic = fast;   // a fast text copied into a dynamic string
    EXPECT_TRUE(dynamic.isDynamic());
    EXPECT_NE(dynamic.text, fast.text);
    asFast = dynamic;   // a dynamic text copied into the pool
    EXPECT_FALSE(fast.isDynamic());
    asFast += " more";
    asDynamic += " more";
    EXPECT_STREQ(fast, "text more");
    EXPECT_STREQ(dynamic, "text more");
    EXPECT_FALSE(fast.isDynamic());
    EXPECT_TRUE(dynamic.isDynamic());
    // Building always gives fast strings.
    FastString sum = dynamic + "!";
    EXPECT_FALSE(sum.isDynamic());
    EXPECT_STREQ(sum, "text more!");
}

TEST(StringPool, DynamicStringReusesASameLengthBlock)
{
    DynamicString s = "abc";
    char* block = s.text;
    s = "xyz";
    EXPECT_EQ(s.text, block);
    EXPECT_STREQ(s, "xyz");
    s = "abcd";
    EXPECT_NE(s.text, block);
    EXPECT_STREQ(s, "abcd");
}

TEST(StringPool, ComparisonIgnoresCase)
{
    FastString level = "Level";
    EXPECT_TRUE(level == "LEVEL");
    EXPECT_TRUE(level == level.text);
    EXPECT_FALSE(level == "Levels");
    EXPECT_FALSE(level == (const char*)nullptr);
    DynamicString other = "level";
    EXPECT_TRUE(level == other);
}

TEST(StringPool, ConcatenationSharesAnEmptySide)
{
    FastString a = "name";
    FastString empty;
    FastString left = a + empty;
    EXPECT_EQ(left.text, a.text);          // shared, not copied
    FastString right = "" + a;
    EXPECT_EQ(right.text, a.text);
    FastString both = empty + "";
    EXPECT_EQ(both.text, String::fastEmptyString);
    FastString joined = "pre" + a;
    EXPECT_STREQ(joined, "prename");
}

TEST(StringPool, Substring)
{
    struct SCase { int start, length; const char* expected; };
    const SCase cases[] = {
        { -3, 2, "ab" },   // start below 0 counts as 0
        { 3, 10, "de" },   // cut at the end
        { 7, 2, "" },
        { 1, 0, "" },
        { 1, -4, "" },
        { 0, 5, "abcde" },
        { 2, 0x7FFFFFFF, "cde" },
    };
    FastString five = "abcde";
    for (const SCase& c : cases) {
        FastString sub = five.substring(c.start, c.length);
        EXPECT_STREQ(sub, c.expected) << c.start << "," << c.length;
        if (!*c.expected) {
            EXPECT_EQ(sub.text, String::fastEmptyString);
        }
    }
}

TEST(StringPool, Printf)
{
    FastStringf made("%s-%03d", "id", 7);
    EXPECT_STREQ(made, "id-007");
    DynamicString d;
    EXPECT_EQ(d.printf("%d", 12345), 5);
    EXPECT_TRUE(d.isDynamic());
    EXPECT_STREQ(d, "12345");
    d.printf("%s", "");
    EXPECT_EQ(d.text, String::dynamicEmptyString);
    // The string's own text may be an argument.
    d = "ab";
    d.printf("%s%s", d.text, d.text);
    EXPECT_STREQ(d, "abab");
}

TEST(StringPoolDeathTest, FormattingOverrunIsFatal)
{
    std::string wide(5000, 'w');
    EXPECT_EXIT(
        {
            FastString s;
            s.printf("%s", wide.c_str());
        },
        testing::ExitedWithCode(kHostExitFatal), "FastString::vsprintf - string buffer overrun");
}

TEST(StringPoolDeathTest, PoolExhaustionIsFatal)
{
    EXPECT_EXIT(String::allocFast(String::kFastPoolSize), testing::ExitedWithCode(kHostExitFatal),
                "Unable to allocate 1048581 bytes.  String heap full");
}

// ---- Binary strings ----------------------------------------------------------

TEST(StringReadBinary, Cases)
{
    struct SCase {
        std::string bytes;
        int alignment;
        const char* expected;
        int consumed;
        bool complete;
    };
    std::string padded = std::string("abc\0", 4) + "XXXXXXXX";
    const SCase cases[] = {
        { padded, 0, "abc", 4, true },
        { padded, -4, "abc", 4, true },                                // already aligned
        { std::string("abcd\0", 5) + "PPPZ", -4, "abcd", 8, true },    // padded to 8
        { std::string("ab\0", 3) + std::string(13, 'P') + "Z", 16, "ab", 16, true },   // a fixed field
        { std::string("\0", 1) + "PPPZ", -4, "", 4, true },
        { "abc", 0, "abc", 3, false },                                 // the data ends before the NUL
        { std::string("ab\0", 3), -4, "ab", 3, false },                // ... or before the padding
        { "", -4, "", 0, false },
    };
    for (const SCase& c : cases) {
        CInStreamMemory in(c.bytes.data(), (int)c.bytes.size());
        FastString s = "old";
        EXPECT_EQ(s.readBinary(in, c.alignment), c.complete) << c.expected;
        EXPECT_STREQ(s, c.expected);
        EXPECT_EQ(in.tell(), c.consumed) << c.expected;
    }
}

TEST(StringReadBinary, LongStringsAreReadWhole)
{
    std::string text(600, 'q');
    text[0] = 'A';
    text[599] = 'Z';
    std::string bytes = text + std::string("\0PPP", 4);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    FastString s;
    EXPECT_TRUE(s.readBinary(in, -4));
    EXPECT_EQ(std::string(s.text), text);
    EXPECT_EQ(in.tell(), 604);
}

TEST(StringReadBinary, DynamicKeepsItsMode)
{
    std::string bytes = std::string("name\0", 5) + "PPP";
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString s;
    EXPECT_TRUE(s.readBinary(in, -4));
    EXPECT_TRUE(s.isDynamic());
    EXPECT_STREQ(s, "name");
}

TEST(StringReadBinaryDeathTest, StringLongerThanItsFieldIsFatal)
{
    std::string bytes = std::string("abcdef\0", 7);
    EXPECT_EXIT(
        {
            CInStreamMemory in(bytes.data(), (int)bytes.size());
            FastString s;
            s.readBinary(in, 4);
        },
        testing::ExitedWithCode(kHostExitFatal), "FastString - Alignment error");
}

} // namespace
