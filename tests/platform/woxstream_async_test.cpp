#include "platform/woxstream_async.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "core/io/woxstream_file.h"
#include "platform/system.h"
#include "support/codec_support.h"
#include "support/disc_support.h"
#include "support/kvz_support.h"
#include "support/test_support.h"

namespace {

// Every poll below follows the drive's finishing what was asked of it, so
// no test races the drive's thread; the bound only stops a stream that
// never delivers.
const long kPolls = 10000;

// Waits for the drive, then collects what it read.
void pollAfterTheDrive(CInStreamFileAsync& in)
{
    DVDHostWaitUntilIdle();
    in.poll();
}

// Reads to the end in chunks, polling whenever nothing is available.
std::string readAllAsync(CInStreamFileAsync& in, int chunk)
{
    std::string out;
    std::vector<char> buffer(chunk);
    for (long i = 0; i < kPolls && in.eof() == 0;) {
        int n = in.read(buffer.data(), chunk);
        if (n > 0) {
            out.append(buffer.data(), n);
        } else {
            EXPECT_EQ(n, 0);
            pollAfterTheDrive(in);
            i++;
        }
    }
    return out;
}

// The next byte, polling until it has arrived.
int waitForChar(CInStreamFileAsync& in)
{
    for (long i = 0; i < kPolls; i++) {
        int c = in.getChar();
        if (c != -1 || in.eof())
            return c;
        pollAfterTheDrive(in);
    }
    return -100;
}

std::string readAllSync(const char* name)
{
    CInStreamFile in;
    if (!in.open(name, eFileModeBinary))
        return "<not found>";
    std::string out;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        out += (char)c;
    return out;
}

class AsyncStream : public testing::Test {
protected:
    void SetUp() override { initAsyncIO(); }
    void TearDown() override
    {
        stream.close();
        killAsyncIO();
    }
    SFileInfo find(const char* name)
    {
        SFileInfo info;
        EXPECT_TRUE(lookUpFile(nullptr, name, &info)) << name;
        return info;
    }

    CScopedDiscRoot disc;
    CScopedKvzLookup lookup;
    CInStreamFileAsync stream;
};

TEST_F(AsyncStream, ReadsWhatTheSyncStreamReads)
{
    std::string plain = randomBytes(20000, 11);
    std::string text = textBytes(30000);
    disc.addFile("plain.bin", plain);
    disc.addFile("text.txt.kvz", kvzFileBytes(eCompressionLZW, text));
    disc.addFile("bw.txt.kvz", kvzFileBytes(eCompressionBZipHuffman, text.substr(0, 9000)));
    disc.addFile("tiny.bin", "abc");
    struct SCase { const char* name; int bufferSize; int chunk; int slack; };
    const SCase cases[] = {
        { "plain.bin", 4096, 1000, 0 }, { "plain.bin", 4096, 5000, 512 }, { "plain.bin", 1000, 7, 100 },
        { "text.txt", 4096, 1000, 0 },  { "text.txt", 512, 3000, 10 },   { "bw.txt", 2048, 64, 0 },
        { "tiny.bin", 64, 10, 0 },
    };
    for (const SCase& c : cases) {
        std::string expected = readAllSync(c.name);
        ASSERT_TRUE(stream.open(find(c.name), c.bufferSize, nullptr, c.slack)) << c.name;
        EXPECT_EQ(readAllAsync(stream, c.chunk), expected) << c.name << " " << c.bufferSize << " " << c.chunk;
        EXPECT_EQ(stream.eof(), 1);
        EXPECT_EQ(stream.read(nullptr, 1), -1);
        EXPECT_EQ(stream.peek(), -1);
        stream.close();
    }
    EXPECT_EQ(stream.ok(), 0);
    EXPECT_EQ(stream.peek(), -2);
    EXPECT_EQ(stream.eof(), -1);
}

TEST_F(AsyncStream, NothingIsThereBeforeAPollCollectsIt)
{
    disc.addFile("f.bin", randomBytes(100, 12));
    int reads = DVDHostReadCount();
    std::string report = captureReport([&] {
        ASSERT_TRUE(stream.open(find("f.bin"), 1024, nullptr, 0));
        EXPECT_EQ(stream.peek(), -1);   // starts the read; nothing is collected yet
    });
    // A file shorter than a half is one read of its length in whole 32-byte
    // units, which the platform takes without a bounce.
    EXPECT_EQ(report.find("unaligned"), std::string::npos) << report;
    int c = -1;
    for (long i = 0; i < kPolls && c == -1; i++) {
        pollAfterTheDrive(stream);
        c = stream.peek();
    }
    EXPECT_EQ(c, (u8)randomBytes(100, 12)[0]);
    EXPECT_EQ(DVDHostReadCount() - reads, 1);
}

TEST_F(AsyncStream, AReadTakesFromBothHalvesInOneCall)
{
    std::string file = randomBytes(1000, 13);
    disc.addFile("f.bin", file);
    ASSERT_TRUE(stream.open(find("f.bin"), 128, nullptr, 0));
    EXPECT_EQ(waitForChar(stream), (u8)file[0]);   // the first half holds 0..63
    for (long i = 0; i < kPolls && stream.getLookahead() < 127; i++)
        pollAfterTheDrive(stream);                               // the second, 64..127
    ASSERT_EQ(stream.getLookahead(), 127);
    char out[100];
    EXPECT_EQ(stream.read(out, 100), 100);
    EXPECT_EQ(std::string(out, 100), file.substr(1, 100));
    EXPECT_EQ(stream.tell(), 101);
}

TEST_F(AsyncStream, SeekingBackRefillsTheHalfFartherAhead)
{
    std::string file = randomBytes(1000, 14);
    disc.addFile("f.bin", file);
    alignas(32) static u8 buffer[128];
    ASSERT_TRUE(stream.open(find("f.bin"), 128, buffer, 0));
    // Reads start on the disc's 32-byte units: a half holds 288..351, from
    // the unit that holds 300, and the other 352..415.
    ASSERT_EQ(stream.seek(300, 0), 1);
    EXPECT_EQ(waitForChar(stream), (u8)file[300]);
    for (long i = 0; i < kPolls && stream.getLookahead() < 115; i++)
        pollAfterTheDrive(stream);
    ASSERT_EQ(stream.getLookahead(), 115);
    int ahead = memcmp(buffer, file.data() + 352, 64) == 0 ? 0 : 1;
    ASSERT_EQ(memcmp(buffer + 64 * ahead, file.data() + 352, 64), 0);
    // The seek starts the refill. Seen once it is on the buffer and before
    // a poll collects it: the poll that does reads ahead into the kept half.
    ASSERT_EQ(stream.seek(10, 0), 1);
    DVDHostWaitUntilIdle();
    EXPECT_EQ(memcmp(buffer + 64 * ahead, file.data(), 64), 0);               // refilled from 0
    EXPECT_EQ(memcmp(buffer + 64 * (1 - ahead), file.data() + 288, 64), 0);   // kept
    EXPECT_EQ(waitForChar(stream), (u8)file[10]);
    // Seeks from the position and from the end, and out of range.
    EXPECT_EQ(stream.seek(-11, 1), 1);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.seek(-1, 2), 1);
    EXPECT_EQ(waitForChar(stream), (u8)file[999]);
    EXPECT_EQ(stream.seek(1, 2), 0);
    EXPECT_EQ(stream.seek(-1, 0), 0);
    EXPECT_EQ(stream.tell(), 1000);
}

TEST_F(AsyncStream, CompressedFilesSeekBothWays)
{
    std::string text = textBytes(20000);
    disc.addFile("t.txt.kvz", kvzFileBytes(eCompressionHuffman, text));
    ASSERT_TRUE(stream.open(find("t.txt"), 1024, nullptr, 0));
    const int positions[] = { 15000, 15001, 100, 19999, 0, 8000, 7000 };
    for (int p : positions) {
        ASSERT_EQ(stream.seek(p, 0), 1);
        EXPECT_EQ(waitForChar(stream), (u8)text[p]) << p;
        char out[300];
        int n = 0;
        for (long i = 0; i < kPolls && n == 0; i++) {
            n = stream.read(out, 300);
            pollAfterTheDrive(stream);
        }
        int expected = p + 1 + 300 <= 20000 ? 300 : 20000 - p - 1;
        if (expected > 0) {
            ASSERT_GT(n, 0) << p;
            EXPECT_EQ(std::string(out, n), text.substr(p + 1, n)) << p;
        }
    }
}

TEST_F(AsyncStream, OpeningWarningsAndRefusals)
{
    disc.addFile("f.bin", "abcdef");
    std::string report = captureReport([&] { stream.open(find("f.bin"), 64, nullptr, 32); });
    EXPECT_NE(report.find("WARNING: Fixing Async File Read Poll Slack Size"), std::string::npos);
    EXPECT_EQ(waitForChar(stream), 'a');
    SFileInfo odd = find("f.bin");
    odd.compressionType = 11;
    report = captureReport([&] { EXPECT_FALSE(stream.open(odd, 64, nullptr, 0)); });
    EXPECT_NE(report.find("unknown compression type 11"), std::string::npos);
    EXPECT_EQ(stream.ok(), 0);
}

TEST_F(AsyncStream, ACompressedFileThatEndsShortFailsItsReads)
{
    // Cut in half: the LZW decoder ends cleanly, short of the length; the
    // run-length decoder reports the damage, which is fatal as in the
    // synchronous stream.
    std::string text = textBytes(5000);
    std::string whole = kvzFileBytes(eCompressionLZW, text);
    disc.addFile("cut.txt.kvz", whole.substr(0, 12 + (whole.size() - 12) / 2));
    std::string rle = kvzFileBytes(eCompressionRLE, text);
    disc.addFile("bad.txt.kvz", rle.substr(0, 12 + (rle.size() - 12) / 2));
    ASSERT_TRUE(stream.open(find("cut.txt"), 1024, nullptr, 0));
    std::string got;
    int last = 0;
    std::string report = captureReport([&] {
        char out[256];
        for (long i = 0; i < kPolls; i++) {
            last = stream.read(out, sizeof out);
            if (last > 0)
                got.append(out, last);
            else if (last < 0)
                break;
            pollAfterTheDrive(stream);
        }
    });
    EXPECT_EQ(last, -2);
    EXPECT_EQ(stream.eof(), 1);
    EXPECT_EQ(stream.peek(), -2);
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size()));
    EXPECT_NE(report.find("cut.txt decodes to"), std::string::npos) << report;
    stream.close();
    EXPECT_EXIT(
        {
            stream.open(find("bad.txt"), 1024, nullptr, 0);
            char out[256];
            // Bounded, so that a read that never fails ends the child
            // with a wrong code rather than never.
            for (const time_t end = time(nullptr) + 120; time(nullptr) < end;) {
                stream.read(out, sizeof out);
                stream.poll();
            }
            exit(0);
        },
        testing::ExitedWithCode(kHostExitFatal), "Codec failure in CInStreamFileAsync reading bad.txt");
}

TEST_F(AsyncStream, AFailedReadIsFatal)
{
    disc.addFile("f.bin", "abcdef");
    EXPECT_EXIT(
        {
            stream.open(find("f.bin"), 64, nullptr, 0);
            DVDHostFailNextReads(1);
            for (const time_t end = time(nullptr) + 120; time(nullptr) < end;) {
                stream.poll();
                stream.peek();
            }
            exit(0);
        },
        testing::ExitedWithCode(kHostExitFatal), "Error with async read request from 'f.bin'");
    EXPECT_EXIT(stream.getCharAt(0), testing::ExitedWithCode(kHostExitFatal),
                "CInStreamFileAsync does not support getCharAt");
}

} // namespace
