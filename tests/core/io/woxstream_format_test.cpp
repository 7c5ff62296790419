// Formatted reading and writing: the engine's own scanner, the line readers,
// and the directive-by-directive writer compared with the C library.

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "support/test_support.h"

namespace {

std::string rest(CInStream& in)
{
    std::string s;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        s += (char)c;
    return s;
}

// Destinations of a scan, one per letter of `kinds`: i int, h short, l long,
// f float, d double, s a character buffer. Unstored ones show as "-".
struct SScanSlots {
    int ints[4];
    short shorts[4];
    long longs[4];
    float floats[4];
    double doubles[4];
    char texts[4][32];
    void* pointers[4];

    explicit SScanSlots(const char* kinds)
    {
        memset(texts, 0, sizeof texts);
        for (int i = 0; i < 4; i++) {
            pointers[i] = nullptr;
            ints[i] = -999;
            shorts[i] = -999;
            longs[i] = -999;
            floats[i] = -999.0f;
            doubles[i] = -999.0;
        }
        for (int i = 0; kinds[i]; i++) {
            switch (kinds[i]) {
            case 'i': pointers[i] = &ints[i]; break;
            case 'h': pointers[i] = &shorts[i]; break;
            case 'l': pointers[i] = &longs[i]; break;
            case 'f': pointers[i] = &floats[i]; break;
            case 'd': pointers[i] = &doubles[i]; break;
            default:  pointers[i] = texts[i]; break;
            }
        }
    }

    std::string describe(const char* kinds) const
    {
        std::string out;
        char item[64];
        for (int i = 0; kinds[i]; i++) {
            switch (kinds[i]) {
            case 'i': snprintf(item, sizeof item, "%d", ints[i]); break;
            case 'h': snprintf(item, sizeof item, "%d", shorts[i]); break;
            case 'l': snprintf(item, sizeof item, "%ld", longs[i]); break;
            case 'f': snprintf(item, sizeof item, "%g", floats[i]); break;
            case 'd': snprintf(item, sizeof item, "%g", doubles[i]); break;
            default:  snprintf(item, sizeof item, "%s", texts[i]); break;
            }
            bool unset = kinds[i] == 's' ? texts[i][0] == 0 : strcmp(item, "-999") == 0;
            out += std::string(i ? "|" : "") + (unset ? "-" : item);
        }
        return out;
    }
};

TEST(Scanf, Cases)
{
    struct SCase {
        const char* format;
        const char* input;
        int result;
        const char* kinds;
        const char* values;
        const char* left;   // what the stream still holds
    };
    const SCase cases[] = {
        { "%d %d", "12 34", 2, "ii", "12|34", "" },
        { "%d %d", "12", 1, "ii", "12|-", "" },
        { "%d %d", "", -1, "ii", "-|-", "" },
        { "%d", "12A", 1, "i", "12", "A" },
        { "%d", "x", 0, "i", "-", "x" },
        { "%x", "0x1F", 1, "i", "31", "" },
        { "%x", "ff g", 1, "i", "255", " g" },
        { "%o", "-17", 1, "i", "-15", "" },
        { "%i", "017", 1, "i", "15", "" },
        { "%i", "0x10", 1, "i", "16", "" },
        { "%i", "25", 1, "i", "25", "" },
        { "%i", "0", 1, "i", "0", "" },
        { "%u", "-5", 0, "i", "-", "-5" },             // no sign for %u
        { "%d", "4294967297", 1, "i", "1", "" },        // 32-bit arithmetic wraps
        { "%hd", "70000", 1, "h", "4464", "" },
        { "%ld", "-5", 1, "l", "-5", "" },
        { "%3d", "12345", 1, "i", "123", "45" },         // field widths
        { "%2s", "abc", 1, "s", "ab", "c" },
        { "%s", "  word next", 1, "s", "word", " next" },
        { "%c", " x", 1, "s", " ", "x" },               // %c does not skip white space
        { "%5c", "abcdefg", 1, "s", "abcde", "fg" },
        { "%[^,],%d", "abc,5", 2, "si", "abc|5", "" },
        { "%[^,];%d", "abc,5", 1, "si", "abc|-", ",5" }, // a literal mismatch stops the scan
        { "%[a-c]", "abcabcd", 1, "s", "abcabc", "d" },
        { "%[c-a]x", "bax", 1, "s", "ba", "" },         // a range in either order
        { "%[]x]", "]x]y", 1, "s", "]x]", "y" },          // a leading ] belongs to the set
        { "%3[^=]=%d", "abcd=1", 1, "si", "abc|-", "d=1" },
        { "%*d %d", "7 8", 1, "i", "8", "" },
        { "%d %n%d", "1   23", 2, "iii", "1|1|23", "" },  // %n does not count skipped white space
        { "%s%n", "abc de", 1, "si", "abc|3", " de" },
        { "%d %s", "x abc", 1, "is", "-|x", " abc" },     // a failed field keeps its argument
        { "%f", "-1.5e2", 1, "f", "-150", "" },
        { "%f", "+3.5e+1", 1, "f", "35", "" },
        { "%f", ".5x", 1, "f", "0.5", "x" },
        { "%lf", "2.25", 1, "d", "2.25", "" },
        { "%5f", "123.456", 1, "f", "123.4", "56" },
        { "%f", "1e99999999999999999999", 1, "f", "inf", "" },
        { "%f", "0e99999999999999999999", 1, "f", "0", "" },
        { "%lf", "5e-99999999999999999999", 1, "d", "0", "" },
        { "%%%d", "%5", 1, "i", "5", "" },
        { "\n%d", "skip me\n42", 1, "i", "42", "" },       // a leading line feed skips a line
        { "%y", "yz", 0, "", "", "z" },                   // not a conversion: a literal
        { "a %d", "b 1", 0, "i", "-", "b 1" },
    };
    for (const SCase& c : cases) {
        CInStreamMemory in(c.input, (int)strlen(c.input));
        SScanSlots slots(c.kinds);
        int result = in.scanf(c.format, slots.pointers[0], slots.pointers[1], slots.pointers[2], slots.pointers[3]);
        EXPECT_EQ(result, c.result) << c.format << " on " << c.input;
        EXPECT_EQ(slots.describe(c.kinds), c.values) << c.format << " on " << c.input;
        EXPECT_EQ(rest(in), c.left) << c.format << " on " << c.input;
    }
}

// Numbers at the edges of the float range are stored as the C library's
// scanner stores them: the decimal value rounded to the nearest float, and
// infinity only from the midpoint between FLT_MAX and 2^128 on.
TEST(Scanf, FloatsRoundAsTheCLibraryDoes)
{
    const char* const inputs[] = {
        "3.4028235e38", "-3.4028235e38", "3.40282356e38", "-3.40282356e38",
        "3.40282357e38", "-3.40282357e38", "3.4028236e38", "1e39", "-1e39",
        "340282346638528859811704183484516925440", "3.4e38", "1e38",
        "1.17549435e-38", "1.4e-45", "7e-46", "1e-46", "-1e-46",
        "16777217", "0.1", "0.5", "2.5e-3", "123456.789",
    };
    for (const char* input : inputs) {
        float engine = -1.0f;
        float reference = -2.0f;
        CInStreamMemory in(input, (int)strlen(input));
        EXPECT_EQ(in.scanf("%f", &engine), 1) << input;
        ASSERT_EQ(sscanf(input, "%f", &reference), 1) << input;
        EXPECT_EQ(memcmp(&engine, &reference, sizeof engine), 0)
            << input << ": " << engine << " where the C library reads " << reference;
    }
}

TEST(Scanf, WidthBoundsTheBuffer)
{
    // Only the width keeps a field inside a fixed buffer.
    std::string longName(200, 'n');
    std::string line = longName + "=1.5";
    CInStreamMemory in(line.data(), (int)line.size());
    char name[8];
    memset(name, 'G', sizeof name);
    float value = 0;
    EXPECT_EQ(in.scanf("%7[^=]=%f", name, &value), 1);
    EXPECT_STREQ(name, "nnnnnnn");
}

TEST(GetLine, Cases)
{
    const char text[] = "0123456789\r\nnext\n\r\nlast";
    CInStreamMemory in(text, (int)strlen(text));
    char line[4];
    EXPECT_EQ(in.getLine(line, 4), 3);
    EXPECT_STREQ(line, "012");
    char big[32];
    EXPECT_EQ(in.getLine(big, sizeof big), 4);
    EXPECT_STREQ(big, "next");
    EXPECT_EQ(in.getLine(big, sizeof big), 0);   // a CR LF alone
    EXPECT_EQ(in.getLine(big, sizeof big), 4);   // the last line without a line feed
    EXPECT_STREQ(big, "last");
    EXPECT_EQ(in.getLine(big, sizeof big), -1);
    EXPECT_STREQ(big, "");

    CInStreamMemory closed;
    EXPECT_EQ(closed.getLine(big, sizeof big), -1);
}

TEST(SkipLine, Cases)
{
    const char text[] = "a\nb\nc";
    CInStreamMemory in(text, (int)strlen(text));
    EXPECT_EQ(in.skipLine(0), 0);
    EXPECT_EQ(in.skipLine(2), 2);
    EXPECT_EQ(in.peek(), 'c');
    EXPECT_EQ(in.skipLine(1), -1);
}

// ---- Writing -----------------------------------------------------------------

int printRaw(COutStream& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = out.vprintf(format, args);
    va_end(args);
    return n;
}

#define PRINT_CASE(...) \
    { #__VA_ARGS__, [](COutStream& o) { return o.printf(__VA_ARGS__); }, \
      [](char* b, size_t n) { return snprintf(b, n, __VA_ARGS__); } }

TEST(Printf, MatchesTheCLibrary)
{
    struct SCase {
        const char* text;
        int (*engine)(COutStream&);
        int (*reference)(char*, size_t);
    };
    const SCase cases[] = {
        PRINT_CASE("plain text"),
        PRINT_CASE("%d apples", 12),
        PRINT_CASE("%5.2f|%-6s|%x", 3.14159, "ab", 255),
        PRINT_CASE("%s %ld %lld %hd %hhu", "mix", 123456789012L, -5LL, (short)7, (unsigned char)200),
        PRINT_CASE("%*d|%-*.*f|%d", 6, 42, 8, 3, 2.5, 9),
        PRINT_CASE("%c%c%%%e", 'o', 'k', 1e-10),
        PRINT_CASE("%10.4g %G %p", 0.000123456, 1e20, (void*)0x1234),
        PRINT_CASE("%zu %td %jd %s", (size_t)99, (ptrdiff_t)-3, (intmax_t)77, "end"),
        PRINT_CASE("%Lf %d", (long double)1.5, 3),
        PRINT_CASE("%08.3f|%+d|% d|%#x|%#o|%X", -3.5, 5, 5, 255, 8, 0xABCu),
        PRINT_CASE("%u %i %E %F", 4000000000u, -7, 12345.678, 0.5),
    };
    for (const SCase& c : cases) {
        CCaptureOutStream out;
        char expected[512];
        int n = c.reference(expected, sizeof expected);
        EXPECT_EQ(c.engine(out), n) << c.text;
        EXPECT_EQ(out.text, expected) << c.text;
    }
}

TEST(Printf, CountsAndFailures)
{
    CCaptureOutStream out;
    int count = -1;
    EXPECT_EQ(out.printf("abc%n%d", &count, 5), 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out.text, "abc5");

    CCaptureOutStream partial;
    EXPECT_EQ(printRaw(partial, "ab%"), 3);   // an unfinished directive is written as it stands
    EXPECT_EQ(partial.text, "ab%");

    char buffer[5];
    COutStreamMemory full(buffer, sizeof buffer);
    EXPECT_EQ(full.printf("abcdefg"), -1);
    EXPECT_EQ(memcmp(buffer, "abcde", 5), 0);

    // A directive's text is cut at 2047 characters rather than overrunning.
    std::string wide(3000, 'w');
    CCaptureOutStream cut;
    EXPECT_EQ(cut.printf("%s!", wide.c_str()), 2048);
    std::string expected(2047, 'w');
    expected += '!';
    EXPECT_EQ(cut.text, expected);
}

int formatRaw(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// %n stores the count at the width its length modifier names, byte for byte
// as the C library does; a length the writer cannot store at is a bad
// conversion that touches neither the destination nor the output.
TEST(Printf, CountsAtTheArgumentsWidth)
{
    struct SCase {
        const char* format;
        bool accepted;
    };
    const SCase cases[] = {
        { "ab%nc", true },   { "ab%hnc", true },  { "ab%lnc", true },  { "ab%llnc", true },
        { "ab%qnc", true },  { "ab%jnc", true },  { "ab%hhnc", false }, { "ab%znc", false },
        { "ab%tnc", false }, { "ab%Lnc", false }, { "ab%hlnc", false }, { "ab%lllnc", false },
    };
    // The destination sits between guard bytes, aligned for the widest.
    for (const SCase& c : cases) {
        alignas(8) u8 stored[24];
        memset(stored, 0xAB, sizeof stored);
        CCaptureOutStream out;
        int n = printRaw(out, c.format, stored + 8);
        if (c.accepted) {
            alignas(8) u8 expected[24];
            memset(expected, 0xAB, sizeof expected);
            char text[16];
            int m = formatRaw(text, sizeof text, c.format, expected + 8);
            EXPECT_EQ(n, m) << c.format;
            EXPECT_EQ(out.text, text) << c.format;
            EXPECT_EQ(memcmp(stored, expected, sizeof stored), 0) << c.format;
        } else {
            EXPECT_EQ(n, -2) << c.format;
            EXPECT_EQ(out.text, "ab") << c.format;
            for (u8 b : stored)
                EXPECT_EQ(b, 0xAB) << c.format;
        }
    }
}

// Other directives refuse lengths they cannot read their argument at, so
// that the arguments after them are never read at the wrong place; the
// capital D and O are the int conversions d and o.
TEST(Printf, LengthsTheWriterCannotReadAreRefused)
{
    struct SCase {
        const char* format;
        int result;
        const char* text;
    };
    const SCase cases[] = {
        { "%D|%O|%d", 8, "12|17|99" },
        { "%5D|%d", 8, "   12|15" },
        { "x%Ld|%d", -2, "x" },
        { "x%hf|%d", -2, "x" },
        { "x%llf|%d", -2, "x" },
        { "x%zs|%d", -2, "x" },
        { "x%lp|%d", -2, "x" },
        { "x%hC|%d", -2, "x" },
        { "x%hlld|%d", -2, "x" },
    };
    for (const SCase& c : cases) {
        CCaptureOutStream out;
        EXPECT_EQ(printRaw(out, c.format, 12, 15, 99), c.result) << c.format;
        EXPECT_EQ(out.text, c.text) << c.format;
    }
}

} // namespace
