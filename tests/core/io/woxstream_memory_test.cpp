/*
 * Exercises the byte streams kept in memory: one reading a caller's bytes, one writing to a fixed
 * or a growing buffer, one counting only, one that reports debug text, and a line filter laid over
 * another input stream. The checks lean on position state, so the order of calls within a test
 * matters: each expected value follows from the reads, writes and seeks before it. Failure is told
 * by return value, with -1 for the end of data or a full buffer and -2 for reading or seeking a
 * closed stream. The line filter instead ends the process on operations it does not support.
 */
#include "core/io/woxstream_memory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "console/host.h"
#include "core/io/woxstream_text.h"
#include "core/memory/woxiheap.h"
#include "support/test_support.h"

namespace {

TEST(InStreamMemory, Reading)
{
    const char data[] = "abc";
    CInStreamMemory in(data, 3);
    EXPECT_EQ(in.getChar(), 'a');
    EXPECT_EQ(in.ungetChar('z'), 1);   // the byte is not checked
    EXPECT_EQ(in.getChar(), 'a');      // the byte read, not z
    EXPECT_EQ(in.peek(), 'b');
    EXPECT_EQ(in.getCharAt(2), 'c');
    EXPECT_EQ(in.getCharAt(3), -1);
    EXPECT_EQ(in.getCharAt(-1), -1);
    EXPECT_EQ(in.ungetChar(256), 0);
    EXPECT_EQ(in.tell(), 1);
    EXPECT_EQ(in.bytesLeft(), 2);
    char buf[8];
    // A short read returns what is left, here 2 of the 8 bytes asked for; -1 comes only once
    // nothing remains.
    EXPECT_EQ(in.read(buf, 8), 2);
    EXPECT_EQ(in.read(buf, 8), -1);
    EXPECT_EQ(in.seek(0, 0), 1);
    EXPECT_EQ(in.ungetChar('a'), 0);   // at position 0
    // Origin 2 counts from the end. Position 3, just after the last byte, is allowed; one further
    // is refused, as is anything before the start.
    EXPECT_EQ(in.seek(0, 2), 1);
    EXPECT_EQ(in.eof(), 1);
    EXPECT_EQ(in.getChar(), -1);
    EXPECT_EQ(in.seek(1, 2), 0);
    EXPECT_EQ(in.seek(-1, 0), 0);
    EXPECT_EQ(in.seek(0, 3), 0);

    CInStreamMemory closed;
    EXPECT_EQ(closed.read(buf, 1), -2);
    EXPECT_EQ(closed.seek(0, 0), -2);
    EXPECT_EQ(closed.getChar(), -1);
    EXPECT_EQ(closed.peek(), -1);
    EXPECT_EQ(closed.tell(), -1);
    EXPECT_EQ(closed.eof(), -1);
    EXPECT_EQ(closed.getCharAt(0), -1);
    EXPECT_EQ(closed.ungetChar('a'), 0);
    EXPECT_EQ(closed.ok(), 0);
}

TEST(OutStreamMemory, FixedBuffer)
{
    char buffer[4];
    COutStreamMemory out(buffer, 4);
    EXPECT_EQ(out.write("abcdef", 6), 4);
    EXPECT_EQ(out.write("x", 1), -1);
    EXPECT_EQ(out.putChar('y'), -1);
    EXPECT_EQ(memcmp(buffer, "abcd", 4), 0);
    EXPECT_EQ(out.seek(5, 0), 0);          // past a fixed buffer
    // One back from the end of 4 bytes is position 3, so a full buffer accepts a write again, over
    // its last byte.
    EXPECT_EQ(out.seek(-1, 2), 1);
    EXPECT_EQ(out.putChar('Z'), 0);
    EXPECT_EQ(buffer[3], 'Z');
}

TEST(OutStreamMemory, GrowableBuffer)
{
    COutStreamMemory out;
    EXPECT_EQ(out.putChar('a'), 0);
    EXPECT_EQ(out.getCapacity(), 16384);
    // Seeking past the size is allowed here. The size follows at the next write: one byte at
    // position 100 makes it 101.
    EXPECT_EQ(out.seek(100, 0), 1);
    EXPECT_EQ(out.putChar('b'), 0);
    EXPECT_EQ(out.getSize(), 101);
    EXPECT_EQ(out.seek(20000, 0), 1);     // beyond the capacity: the next write grows to it
    EXPECT_EQ(out.write("cd", 2), 2);
    EXPECT_EQ(out.getSize(), 20002);
    CInStreamMemory in;
    out.detachToInStreamMemory(in);
    EXPECT_EQ(out.getSize(), 0);
    EXPECT_EQ(in.getCharAt(0), 'a');
    EXPECT_EQ(in.getCharAt(50), 0);        // the gap reads as zeros
    EXPECT_EQ(in.getCharAt(100), 'b');
    EXPECT_EQ(in.getCharAt(20001), 'd');
    EXPECT_EQ(in.getCharAt(20002), -1);

    // The target still holds the earlier data, yet detaching a stream that was not written to
    // leaves it closed.
    COutStreamMemory empty;
    empty.detachToInStreamMemory(in);
    EXPECT_EQ(in.ok(), 0);
}

TEST(OutStreamCount, Limits)
{
    COutStreamCount limited(10);
    // The length given exceeds the literal, so this works only because the count stream does not
    // read the data. Of 25 bytes the limit admits 10.
    EXPECT_EQ(limited.write("x", 25), 10);
    EXPECT_EQ(limited.write("x", 1), -1);
    EXPECT_EQ(limited.putChar('x'), -1);
    EXPECT_EQ(limited.seek(11, 0), 0);
    EXPECT_EQ(limited.seek(-3, 2), 1);
    EXPECT_EQ(limited.tell(), 7);
    COutStreamCount unlimited(-1);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(unlimited.write("x", 1000), 1000);
    EXPECT_EQ(unlimited.getSize(), 100000);
}

TEST(OutStreamDebug, SendsWholeLines)
{
    std::string report = captureReport([] {
        gOutStreamDebug.write("first ", 6);
        gOutStreamDebug.printf("line %d\nsecond", 1);
        gOutStreamDebug.putChar('\n');
    });
    EXPECT_NE(report.find("first line 1\n"), std::string::npos);
    EXPECT_NE(report.find("second\n"), std::string::npos);
}

TEST(InStreamText, LinesCommentsAndLineNumbers)
{
    const char source[] = "  a = 1 // note\r\n\n\tb";
    CInStreamMemory raw(source, (int)strlen(source));
    CInStreamText text(raw, kTextStripLeading | kTextStripTrailing | kTextStripComments | kTextSkipEmpty, 512);
    EXPECT_EQ(text.getLineNumber(), 1);
    std::string first;
    // Six characters are the five of "a = 1" and one line feed; the indent, the comment, the space
    // before it and the CR are gone.
    for (int i = 0; i < 6; i++)
        first += (char)text.getChar();
    EXPECT_EQ(first, "a = 1\n");
    EXPECT_EQ(text.getLineNumber(), 3);
    EXPECT_EQ(text.getChar(), 'b');
    EXPECT_EQ(text.ungetChar('b'), 1);
    EXPECT_EQ(text.getChar(), 'b');
    // The source ends without a line feed, but the filter still supplies one.
    EXPECT_EQ(text.getChar(), '\n');
    EXPECT_EQ(text.getChar(), -1);
    EXPECT_EQ(text.eof(), 1);

    const char blanks[] = "\n\nthird\n";
    CInStreamMemory raw2(blanks, (int)strlen(blanks));
    CInStreamText skipping(raw2, kTextSkipEmpty, 512);
    EXPECT_EQ(skipping.getLineNumber(), 3);
}

TEST(InStreamText, LongLinesAreCut)
{
    // A buffer of 6 bytes keeps 4 characters of text a line; a line that
    // lost text says so, unless a comment that starts in what it kept took
    // the rest anyway.
    struct SCase {
        const char* source;
        int flags;
        const char* kept;
        bool cut;
    } const kCases[] = {
        { "0123456789\nnext", 0, "0123", true },
        { "0123\nnext", 0, "0123", false },
        { "01234\nnext", 0, "0123", true },
        { "01//456789\nnext", kTextStripComments, "01", false },
        { "0123//6789\nnext", kTextStripComments, "0123", true },
        { "  0123456\nnext", kTextStripLeading, "01", true },
    };
    // The limit applies before stripping: "  0123456" is first held to "  01" and then loses its
    // indent, leaving "01". Reading the second line as well shows that the excess is dropped and
    // the cut mark is cleared.
    for (const SCase& c : kCases) {
        CInStreamMemory raw(c.source, (int)strlen(c.source));
        CInStreamText text(raw, c.flags, 6);
        char line[16];
        EXPECT_EQ(text.getLine(line, sizeof line), (int)strlen(c.kept)) << c.source;
        EXPECT_STREQ(line, c.kept);
        EXPECT_EQ(text.lineWasCut(), c.cut) << c.source;
        EXPECT_EQ(text.getLine(line, sizeof line), 4) << c.source;
        EXPECT_STREQ(line, "next");
        EXPECT_FALSE(text.lineWasCut()) << c.source;
    }
}

TEST(InStreamTextDeathTest, UnsupportedOperationsAreFatal)
{
    const char source[] = "x\n";
    EXPECT_EXIT({ CInStreamMemory raw(source, 2); CInStreamText t(raw, 0, 64); t.tell(); },
                testing::ExitedWithCode(kHostExitFatal), "seek/tell not supported for CInStreamText");
    EXPECT_EXIT({ CInStreamMemory raw(source, 2); CInStreamText t(raw, 0, 64); t.peek(); t.ungetChar('x'); },
                testing::ExitedWithCode(kHostExitFatal), "CInStreamText::ungetChar- not supported at end of line");
}

} // namespace
