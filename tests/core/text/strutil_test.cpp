#include "core/text/strutil.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

TEST(CharTables, Classes)
{
    EXPECT_EQ(gCharToLowerTable['Q'], 'q');
    EXPECT_EQ(gCharToLowerTable['q'], 'q');
    EXPECT_EQ(gCharToUpperTable['q'], 'Q');
    EXPECT_EQ(gCharToUpperTable[0xE9], 0xE9);
    EXPECT_EQ(gCharTypeTable['\t'], kCharWhite | kCharControl);
    EXPECT_EQ(gCharTypeTable[' '], kCharWhite);
    EXPECT_EQ(gCharTypeTable['a'], kCharLower | kCharAlpha | kCharHex);
    EXPECT_EQ(gCharTypeTable['G'], kCharUpper | kCharAlpha);
    EXPECT_EQ(gCharTypeTable['7'], kCharDigit | kCharHex);
    EXPECT_EQ(gCharTypeTable['~'], kCharPunct);
    EXPECT_EQ(gCharTypeTable[127], kCharControl);
    EXPECT_EQ(gCharTypeTable[200], 0);
}

TEST(StringCompare, IgnoringCase)
{
    struct SCase { const char* a; const char* b; int expected; };
    const SCase cases[] = {
        { "abc", "ABC", 0 },
        { nullptr, nullptr, -1 },
        { nullptr, "a", -1 },
        { "a", nullptr, 1 },
        { "\xe9", "a", -1 },      // bytes above 127 order before the rest
        { "abc", "abd", -1 },
        { "abcd", "ABC", 1 },
        { "", "", 0 },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(__zevi_stricmp(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    EXPECT_EQ(__zevi_strnicmp("Hello world", "HELLO there", 5), 0);
    EXPECT_EQ(__zevi_strnicmp("abc", "xyz", 0), 0);
    EXPECT_EQ(__zevi_strnicmp(nullptr, "x", 0), -1);
    EXPECT_EQ(__zevi_memicmp("AbC", "aBc", 3), 0);
    EXPECT_NE(__zevi_memicmp("AbC", "aBd", 3), 0);
}

TEST(StringSearch, Stristr)
{
    const char* text = "The Quick Fox";
    EXPECT_EQ(stristr(text, "quick"), text + 4);
    EXPECT_EQ(stristr(text, ""), text);
    EXPECT_EQ(stristr("ab", "abc"), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr(text, nullptr), nullptr);
}

TEST(StringHash, MatchesTheStoredHashes)
{
    // Reference values computed independently with the stored arithmetic:
    // 64-bit, the upper-cased byte sign-extended, times 314159821 modulo 2^64,
    // then modulo 4294967291.
    EXPECT_EQ(computeStringHashIgnoreCase("a", 0), 3240519201u);
    EXPECT_EQ(computeStringHashIgnoreCase("A", 0), 3240519201u);
    EXPECT_EQ(computeStringHashIgnoreCase("Level", 0), 3428796466u);
    EXPECT_EQ(computeStringHashIgnoreCase("\xe9t\xe9", 0), 1148595026u);
    EXPECT_EQ(computeStringHashIgnoreCase("x", -5), 305461397u);
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, 77), 77u);
    EXPECT_EQ(computeStringHashIgnoreCase("", 9), 9u);
}

// The stored arithmetic spelled out plainly, one division a character.
u32 plainStringHash(const char* s, int seed)
{
    if (!s)
        return (u32)seed;
    u64 h = (u64)(s64)seed;
    for (; *s; s++) {
        const char upper = *s >= 'a' && *s <= 'z' ? (char)(*s - 32) : *s;
        h = ((h + (u64)(s64)(s8)upper) * 314159821ull) % 4294967291ull;
    }
    return (u32)h;
}

TEST(StringHash, AgreesWithThePlainArithmetic)
{
    // Runs of plain characters (taken four at a time), bytes of 128 and up
    // (negative, so their sums wrap modulo 2^64) in any place, and seeds
    // whose sign extension fills the high word.
    const int seeds[] = { 0, 1, -1, -5, 127, -128, 0x7fffffff, (int)0x80000000, 123456789, -987654321 };
    u32 state = 12345;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int run = 0; run < 20000; run++) {
        const int length = (int)(next() % 41);
        const int kind = run % 4;
        std::string text;
        for (int i = 0; i < length; i++) {
            u32 r = next();
            char c;
            if (kind == 0)
                c = (char)(32 + r % 95);                       // printable only
            else if (kind == 1)
                c = (char)(1 + r % 255);                       // any byte
            else if (kind == 2)
                c = (r % 7) ? (char)('a' + r % 26) : (char)(0x80 + r % 128);
            else
                c = "Room_\\x9Zq"[r % 10];
            text += c;
        }
        const int seed = run < 1000 ? seeds[run % 10] : (int)(next() * 2654435761u);
        ASSERT_EQ(computeStringHashIgnoreCase(text.c_str(), seed), plainStringHash(text.c_str(), seed))
            << "run " << run << " seed " << seed;
    }
}

TEST(StringHash, NegativeByteAfterASmallValueWrapsAsStored)
{
    // A seed that leaves the hash below 128 after "a", so that the negative
    // byte after it takes the sum below zero, where it wraps modulo 2^64.
    const u64 prime = 4294967291ull;
    auto power = [&](u64 base, u64 exponent) {
        u64 result = 1;
        for (; exponent; exponent >>= 1, base = (u64)((unsigned __int128)base * base % prime))
            if (exponent & 1)
                result = (u64)((unsigned __int128)result * base % prime);
        return result;
    };
    const u64 inverse = power(314159821ull, prime - 2);
    int found = 0;
    for (u64 small = 0; small < 128; small++) {
        const u64 sum = (u64)((unsigned __int128)small * inverse % prime);   // seed + 'A'
        if (sum < 'A' || sum - 'A' > 0x7fffffff)
            continue;
        const int seed = (int)(sum - 'A');
        ASSERT_EQ(plainStringHash("a", seed), (u32)small);
        for (const char* tail : { "\x80", "\xff", "\xe9t\xe9", "\xe9" "Bcdefgh", "bcd\xe9" }) {
            const std::string text = std::string("a") + tail;
            EXPECT_EQ(computeStringHashIgnoreCase(text.c_str(), seed), plainStringHash(text.c_str(), seed))
                << "seed " << seed << " tail " << tail;
        }
        found++;
    }
    EXPECT_GT(found, 10);
}

TEST(PatternMatch, Cases)
{
    struct SCase { const char* pattern; const char* text; bool caseSensitive; bool expected; };
    const SCase cases[] = {
        { "*.txt", "readme.TXT", false, true },
        { "*.txt", "readme.TXT", true, false },
        { "a?b", "ab", false, false },     // ? is exactly one character
        { "a?b", "axb", false, true },
        { "*", "", false, true },
        { "*", "anything", false, true },
        { "abc*", "abc", false, true },    // a star matches the empty run
        { "a*c*e", "abcde", false, true },
        { "a*c", "abcd", false, false },
        { "", "", true, true },
        { "", "x", true, false },
        { "level?.lvl", "LEVEL1.LVL", false, true },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(simplePatternMatch(c.pattern, c.text, c.caseSensitive), c.expected) << c.pattern << " / " << c.text;
}

TEST(InPlaceEdits, Cases)
{
    struct SCase { void (*edit)(char*); const char* in; const char* out; };
    const SCase cases[] = {
        { trimSpace, "  \t a b \r\n", "a b" },
        { trimSpace, " \t ", "" },
        { trimSpace, "x", "x" },
        { removeCPlusPlusComments, "a = 1 // note", "a = 1 " },
        { removeCPlusPlusComments, "http:/x", "http:/x" },
        { swapSlashesDosToUnix, "a\\b\\c", "a/b/c" },
        { __zevi_strupr, "mixed Case 1", "MIXED CASE 1" },
        { decodeEscapeSequences, "a\\nb", "a\nb" },
        { decodeEscapeSequences, "\\t\\\"\\'\\\\", "\t\"'\\" },
        { decodeEscapeSequences, "a\\xb", "a\\xb" },
        { decodeEscapeSequences, "end\\", "end\\" },
    };
    for (const SCase& c : cases) {
        char buffer[64];
        strcpy(buffer, c.in);
        c.edit(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

// A field of 5 bytes after a copy: the text cut to 4 characters and the
// rest zeros, whatever was there; the source, unterminated, is read no
// further than the field takes.
TEST(InPlaceEdits, CopyCutFillsTheFieldAndReadsNoFurther)
{
    struct SCase { const char* from; size_t readable; const char out[5]; };
    const SCase cases[] = {
        { "ab", 3, { 'a', 'b', 0, 0, 0 } },
        { "", 1, { 0, 0, 0, 0, 0 } },
        { "abcd", 5, { 'a', 'b', 'c', 'd', 0 } },
        { "abcdefgh", 4, { 'a', 'b', 'c', 'd', 0 } },   // four bytes, no terminator
    };
    for (const SCase& c : cases) {
        // The source alone in a buffer of its readable bytes, for the
        // sanitizers to see any read past them.
        std::vector<char> from(c.from, c.from + c.readable);
        char field[5];
        memset(field, 'x', sizeof field);
        copyCut(field, sizeof field, from.data());
        EXPECT_EQ(memcmp(field, c.out, sizeof field), 0) << c.from;
    }
}

TEST(Formatting, BoundedByTheCallersBuffer)
{
    char buffer[8];
    EXPECT_EQ(std::__zevi_sprintf(buffer, sizeof buffer, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buffer, "12-ab");
    // A longer text is cut, always terminated, and the answer tells so.
    EXPECT_EQ(std::__zevi_sprintf(buffer, sizeof buffer, "%s", "0123456789"), 10);
    EXPECT_STREQ(buffer, "0123456");
}

} // namespace
