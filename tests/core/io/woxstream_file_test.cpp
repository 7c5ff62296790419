/*
 * Exercises the file streams by building small files in a scoped disc root or output directory,
 * then checking the bytes, positions and return codes the streams give. The input tests share one
 * convention: getChar gives a byte, -1 at the end of the data and -2 when nothing is open. Text
 * mode folds CR LF and lone CR into a line feed, while positions still count stored bytes. Each
 * scoped directory is declared before its streams, so the streams are destroyed first.
 */
#include "core/io/woxstream_file.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "console/dvd.h"
#include "core/codec/codec.h"
#include "core/io/woxstream_memory.h"
#include "console/host.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// The i / 251 term keeps the bytes from repeating every 256, as i * 7 alone would. Byte 0 is 0 but
// byte 256 is 1793 truncated to 1, so data taken from a wrong multiple of 256 shows up as a
// mismatch.
std::string pattern(int n)
{
    std::string s(n, 0);
    for (int i = 0; i < n; i++)
        s[i] = (char)(i * 7 + i / 251);
    return s;
}

TEST(InStreamFile, MissingFile)
{
    CScopedDiscRoot disc;
    CInStreamFile in;
    EXPECT_FALSE(in.open("data", "missing.txt", eFileModeBinary));
    // The missing file must leave the stream in the not-open state, so this expects -2 and not the
    // -1 of an exhausted file.
    EXPECT_EQ(in.getChar(), -2);
    EXPECT_EQ(in.eof(), -1);
    EXPECT_EQ(in.ok(), 0);
}

TEST(InStreamFile, TextAndBinaryModes)
{
    CScopedDiscRoot disc;
    disc.addFile("t.txt", "a\r\nb\rc");
    struct SCase { EFileMode mode; const char* expected; };
    const SCase cases[] = {
        { eFileModeText, "a\nb\nc" },
        { eFileModeBinary, "a\r\nb\rc" },
    };
    for (const SCase& c : cases) {
        CInStreamFile in;
        // The file was added as t.txt, so this open also shows that the lookup ignores case.
        ASSERT_TRUE(in.open("T.TXT", c.mode));
        EXPECT_EQ(readEveryChar(in), c.expected);
        EXPECT_EQ(in.eof(), 1);
        char buffer[16];
        ASSERT_EQ(in.seek(0, 0), 1);
        EXPECT_EQ(in.read(buffer, sizeof buffer), 6);   // read is always binary
        EXPECT_EQ(std::string(buffer, 6), "a\r\nb\rc");
    }
    // Putting back the line feed of a CR LF pair steps back over both.
    CInStreamFile in;
    EXPECT_EQ(-1, in.bytesLeft()) << "not open";
    ASSERT_TRUE(in.open("t.txt", eFileModeText));
    EXPECT_EQ(6, in.bytesLeft());
    EXPECT_EQ(in.getChar(), 'a');
    EXPECT_EQ(5, in.bytesLeft());
    EXPECT_EQ(in.getChar(), '\n');
    // One character was returned but two bytes were consumed: 'a' ends at 1, and the CR LF pair
    // takes the position to 3.
    EXPECT_EQ(in.tell(), 3);
    EXPECT_EQ(in.ungetChar('\n'), 1);
    EXPECT_EQ(in.tell(), 1);
    EXPECT_EQ(in.peek(), '\n');
    char line[8];
    // The stream still stands on the CR LF at position 1, since peek consumes nothing, so the
    // first line is empty. The next is "b", ended by the lone CR.
    EXPECT_EQ(in.getLine(line, sizeof line), 0);
    EXPECT_EQ(in.getLine(line, sizeof line), 1);
    EXPECT_STREQ(line, "b");
}

TEST(InStreamRawFile, WindowsAreRefilledOn32ByteBoundaries)
{
    CScopedDiscRoot disc;
    std::string data = pattern(200000);
    disc.addFile("big.bin", data);
    CInStreamRawFile raw;
    ASSERT_TRUE(raw.open("big.bin"));
    // Bytes come back as 0 to 255, so the expected char is cast to u8; a plain char may be signed
    // and compare as negative.
    EXPECT_EQ(raw.getCharAt(199999), (u8)data[199999]);
    EXPECT_EQ(raw.getCharAt(200000), -1);
    EXPECT_EQ(raw.getCharAt(-1), -1);
    // Going back to byte 5 after byte 199999 needs data from before the window just used.
    EXPECT_EQ(raw.getCharAt(5), (u8)data[5]);

    // Sequential reading costs one disc read per 128 KB window.
    CInStreamRawFile fresh;
    ASSERT_TRUE(fresh.open("big.bin"));
    int before = DVDHostReadCount();
    std::string copy(200000, 0);
    // The request exceeds both the file and the 200000-byte string, so the read must stop at the
    // end of the file and return what it got. With 131072-byte windows that is 131072 + 68928
    // bytes, hence two disc reads.
    EXPECT_EQ(fresh.read(&copy[0], 300000), 200000);
    EXPECT_EQ(DVDHostReadCount() - before, 2);
    EXPECT_TRUE(copy == data);
    EXPECT_EQ(fresh.read(&copy[0], 1), -1);
    EXPECT_EQ(fresh.eof(), 1);
    EXPECT_EQ(fresh.seek(1, 2), 0);
}

TEST(InStreamRawFile, RecordsInsideALargerFile)
{
    CScopedDiscRoot disc;
    std::string data = pattern(1000);
    disc.addFile("pack.bin", data);
    SFileInfo info = {};
    info.setName(nullptr, "inner");
    strcpy(info.physicalName, "pack.bin");
    info.offset = 13;   // not on a 32-byte boundary
    // The record covers bytes 13 to 912 of the 1000-byte file. With a size of 1000 it would end at
    // 1013, which is why the later open is refused.
    info.storedSize = 900;
    CInStreamRawFile raw;
    ASSERT_TRUE(raw.open(info));
    std::string got = readEveryChar(raw);
    EXPECT_TRUE(got == data.substr(13, 900));
    EXPECT_EQ(raw.getCharAt(0), (u8)data[13]);

    // A record that reaches past the end of its file does not open.
    info.storedSize = 1000;
    EXPECT_FALSE(raw.open(info));
    // The stream was open from the earlier success, and a failed open must not leave it usable on
    // the old record.
    EXPECT_EQ(raw.ok(), 0);
    info.storedSize = -1;
    EXPECT_FALSE(raw.open(info));
}

// Byte by byte through a record that starts off a 32-byte boundary and runs
// past the first 128 KB window: a CR LF pair split by the window's end, a
// lone CR, the file's bytes behind the record never read, the end reported
// again and again, a seek back into the first window, and a closed stream.
TEST(InStreamFile, BytesAcrossWindowsOfARecord)
{
    CScopedDiscRoot disc;
    const int kOffset = 13, kSize = 140000;
    // Windows are aligned in the disc file, not in the record, so the offset is subtracted: 131072
    // - 13 - 1 = 131058.
    const int kSplit = CInStreamRawFile::kWindowSize - kOffset - 1;   // the first window's last byte
    std::string record(kSize, 'x');
    // Scattered letters among the 'x' filler reveal shifted data. The '#' bytes around the record
    // occur nowhere inside it, so reading outside its bounds shows as well.
    for (int i = 0; i < kSize; i += 97)
        record[i] = (char)('a' + i % 26);
    record[kSplit] = '\r';
    record[kSplit + 1] = '\n';
    record[kSize - 2] = '\r';
    disc.addFile("pack.bin", std::string(kOffset, '#') + record + std::string(40, '#'));
    SFileInfo info = {};
    info.setName(nullptr, "inner");
    strcpy(info.physicalName, "pack.bin");
    info.offset = kOffset;
    info.storedSize = kSize;

    std::string text = record;
    text.replace(kSplit, 2, "\n");
    // The replacement above shortened the text by one, so size() - 2 now names the character that
    // stands for the lone CR at kSize - 2 in the record.
    text[text.size() - 2] = '\n';
    struct SCase { EFileMode mode; const std::string* expected; };
    const SCase cases[] = { { eFileModeBinary, &record }, { eFileModeText, &text } };
    for (const SCase& c : cases) {
        CInStreamFile in;
        ASSERT_TRUE(in.open(info, c.mode));
        EXPECT_TRUE(readEveryChar(in) == *c.expected) << c.mode;
        EXPECT_EQ(-1, in.getChar()) << c.mode;
        EXPECT_EQ(-1, in.getChar()) << c.mode;
        EXPECT_EQ(kSize, in.tell()) << c.mode;
        ASSERT_EQ(1, in.seek(kSplit - 1, 0));
        EXPECT_EQ((u8)record[kSplit - 1], in.getChar()) << c.mode;
        if (c.mode == eFileModeText) {
            EXPECT_EQ('\n', in.getChar());   // the pair the window's end splits reads as one
        } else {
            EXPECT_EQ('\r', in.getChar());
            EXPECT_EQ('\n', in.getChar());
        }
        // Both modes arrive at the same position, because tell counts the two stored bytes even
        // where text mode returned one character.
        EXPECT_EQ(kSplit + 2, in.tell()) << c.mode;
        EXPECT_EQ((u8)record[kSplit + 2], in.getChar()) << c.mode;
        in.close();
        EXPECT_EQ(-2, in.getChar()) << c.mode;
    }
}

TEST(InStreamRawFile, ReadErrorsAreRetried)
{
    CScopedDiscRoot disc;
    disc.addFile("f.bin", "retried data");
    CInStreamFile in;
    ASSERT_TRUE(in.open("f.bin", eFileModeBinary));
    int before = DVDHostReadCount();
    // Armed after the open so that the failures hit the data reads. The count includes failed
    // attempts: three failures and one success make 4.
    DVDHostFailNextReads(3);
    EXPECT_EQ(readEveryChar(in), "retried data");
    EXPECT_EQ(DVDHostReadCount() - before, 4);
}

TEST(InStreamRawFileDeathTest, LimitsAreFatal)
{
    // EXPECT_EXIT runs its block in a child process, so the fatal exit and any global it changes
    // do not reach the other tests. The streams in the array stay alive through the loop, so no
    // slot is given back between opens.
    EXPECT_EXIT(
        {
            CScopedDiscRoot disc;
            disc.addFile("f.bin", "x");
            CInStreamRawFile files[4];
            for (CInStreamRawFile& f : files)
                f.open("f.bin");
        },
        testing::ExitedWithCode(kHostExitFatal), "Too many files open, can't open f.bin");
    EXPECT_EXIT(
        {
            CScopedDiscRoot disc;
            disc.addFile("f.bin", "x");
            SFileInfo info = {};
            getFileInfo((info.setName(nullptr, "f.bin"), &info));
            gShouldNotHitTheDisk = true;
            CInStreamRawFile raw;
            raw.open(info);
        },
        testing::ExitedWithCode(kHostExitFatal), "Opening file f.bin synchronously!");
    EXPECT_EXIT({ CScopedDiscRoot disc; CInStreamFile in("nothing.txt", eFileModeText); },
                testing::ExitedWithCode(kHostExitFatal), "Can't open 'nothing.txt' for reading");
}

std::string encode(ECompressionType type, const std::string& plain)
{
    CCodec* encoder = getCompressor(type, true);
    CInStreamMemory in(plain.data(), (int)plain.size());
    COutStreamMemory out;
    encoder->start();
    EXPECT_EQ(1, encoder->convertData(in, out));
    // Output the codec still holds is written by end, so the buffer may be taken only afterwards.
    EXPECT_EQ(1, encoder->end(out));
    releaseCodec(encoder);
    return std::string((const char*)out.getBuffer(), out.getSize());
}

// Builds a 12-byte header followed by the packed data: six signature bytes, the type, a zero byte
// and the decoded size in four bytes, lowest first. A 38-byte text gives 26 00 00 00 in hex.
std::string kvzFile(int type, const std::string& plain, const std::string& data)
{
    // The explicit length is needed because the constructor would otherwise stop at the first zero
    // byte.
    std::string packed = std::string("kvz\0\0\0", 6);
    packed += (char)type;
    packed += '\0';
    for (int i = 0; i < 4; i++)
        packed += (char)(plain.size() >> (8 * i));
    return packed + data;
}

TEST(InStreamFile, CompressedFilesAreDecoded)
{
    CScopedDiscRoot disc;
    std::string plain = "line one\r\nline two, line two, line two";
    for (ECompressionType type : { eCompressionLZW, eCompressionRLE, eCompressionBZipHuffman }) {
        disc.addFile("doc.txt.kvz", kvzFile(type, plain, encode(type, plain)));
        SFileInfo info = {};
        info.setName(nullptr, "doc.txt");
        // Only doc.txt.kvz exists on the disc; the plain name is resolved to it here, which fills
        // in the info that open needs.
        ASSERT_TRUE(getKVZFileInfo(&info, getLocalFileInfo));
        CInStreamFile in;
        ASSERT_TRUE(in.open(info, eFileModeText)) << type;
        // bytesLeft counts decoded bytes before line-end folding, so it is 38 although text mode
        // then returns 37 characters.
        EXPECT_EQ((int)plain.size(), in.bytesLeft()) << "the decoded length, known without decoding";
        EXPECT_EQ(readEveryChar(in), "line one\nline two, line two, line two") << type;
        EXPECT_EQ(in.eof(), 1) << type;
        EXPECT_EQ(0, in.bytesLeft()) << type;
        in.close();
    }
}

TEST(InStreamFile, UnknownCompressionTypesDoNotOpen)
{
    SFileInfo info = {};
    info.setName(nullptr, "doc.txt");
    info.compressionType = 11;
    CInStreamFile in;
    // Unlike the limits above, a bad type is reported and open returns false, so the test can go
    // on.
    std::string report = captureReport([&] { EXPECT_FALSE(in.open(info, eFileModeBinary)); });
    EXPECT_NE(report.find("unknown compression type 11"), std::string::npos);
    EXPECT_EQ(-2, in.getChar());
}

// ---- Output ------------------------------------------------------------------

TEST(OutStreamFile, TextModeAndSeeking)
{
    CScopedOutputDir dir;
    {
        COutStreamFile out;
        ASSERT_TRUE(out.open("logs", "t.txt", "wt"));
        // printf returns the 4 characters it was given, while the position moves by 6 because each
        // line feed is stored as CR LF.
        EXPECT_EQ(out.printf("a\nb\n"), 4);
        EXPECT_EQ(out.tell(), 6);
        EXPECT_EQ(out.seek(0, 2), 0);
        EXPECT_EQ(out.tell(), 6);
        // Steps back over the 6 stored bytes to the start, so the 'A' overwrites the 'a'. The
        // enclosing block then destroys the stream before the file is read back.
        EXPECT_EQ(out.seek(-6, 1), 1);
        EXPECT_EQ(out.putChar('A'), 0);
    }
    EXPECT_EQ(readHostFile(dir.file("logs/t.txt")), "A\r\nb\r\n");
}

TEST(OutStreamFile, FifthFileFails)
{
    CScopedOutputDir dir;
    COutStreamFile files[4];
    for (int i = 0; i < 4; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%d.txt", i);
        ASSERT_TRUE(files[i].open(name, "w"));
    }
    COutStreamFile fifth;
    // Starts as true so that the check below passes only if open really returned false.
    bool opened = true;
    std::string report = captureReport([&] { opened = fifth.open("fifth.txt", "w"); });
    EXPECT_FALSE(opened);
    EXPECT_NE(report.find("FAILED TO OPEN 'fifth.txt'.  Too many other files open for writing"), std::string::npos);
    EXPECT_EQ(fifth.isOpen(), 0);
    // Closing one stream frees its slot, and the same object that failed before can then open.
    files[0].close();
    EXPECT_TRUE(fifth.open("fifth.txt", "w"));
}

TEST(OutStreamFileDeathTest, PlusModeIsFatal)
{
    // The expected text is a regular expression, so the plus sign is escaped.
    EXPECT_EXIT({ CScopedOutputDir dir; COutStreamFile out("x.txt", "w+"); },
                testing::ExitedWithCode(kHostExitFatal), "'\\+' mode specifier not supported");
}

} // namespace
