// Samples and the sample file: the header read from a file or a package
// chunk, its refusals, and the conversions between bytes, samples, seconds
// and fractions that every playing voice uses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/dosio.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "sound/sample_writer.h"
#include "sound/st_sample.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// A repeatable sawtooth between -1000 and 999 in steps of 37: sample 0 is -1000, sample 54 is 998,
// and sample 55 wraps to -965. It gives the encoder something other than silence.
std::vector<s16> ramp(int n)
{
    std::vector<s16> s(n);
    for (int i = 0; i < n; i++)
        s[i] = (s16)(i * 37 % 2000 - 1000);
    return s;
}

// The length is passed along with the pointer, so zero bytes inside the header don't end the input
// and a shortened string really runs out where it was cut. Warnings are dropped; callers look at
// the result and the error text.
bool readHeader(const std::string& bytes, CSample& sample, DynamicString& error)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CStrList warnings;
    return sample.readSmpHeader(in, error, warnings);
}

TEST(SampleFile, TheHeaderReadsItsFieldsAndLeavesAChunkAtItsData)
{
    SSampleSource source;
    source.samples = ramp(100);
    const std::string file = writeSampleFile(source);
    // Stopping here on a wrong size also protects the read of file[160] at the end of the test.
    ASSERT_EQ(160u + 64u, file.size()) << "100 samples are 8 frames of 8 bytes after the 160-byte header";
    CInStreamMemory in(file.data(), (int)file.size());
    CSample s;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(s.readSmpHeader(in, error, warnings)) << (const char*)error;
    EXPECT_EQ(100, s.sampleCount);
    EXPECT_EQ(160, s.dataOffset);
    EXPECT_EQ(64, s.dataSize);
    EXPECT_EQ(eSampleEncoding_DspAdpcm, s.format.encoding);
    EXPECT_EQ(1, s.format.channels);
    EXPECT_EQ(32000, s.format.sampleRate);
    EXPECT_EQ(160, in.tell()) << "the stream stands at the first data byte";
    // h is a separate copy, so FixBytes converts it in place without changing what the sample
    // holds. The fields are compared only after that call.
    DSPADPCM h = s.format.getDspAdpcmHeader();
    FixBytes(h);
    EXPECT_EQ(100u, h.num_samples);
    EXPECT_EQ(2u, h.ca);
    // Sample 99 is the second sample of frame 7, so its nibble is 7 * 16 + 2 + 1 = 115.
    EXPECT_EQ(dspAdpcmNibbleOfSample(99), h.ea);
    // The file is a string of char, which may be signed; without the cast a header byte of 0x80 or
    // more could compare unequal to the same bits in h.ps.
    EXPECT_EQ(file[160], (char)h.ps) << "the header's predictor is the first frame's";
}

TEST(SampleFile, DamagedHeadersAreRefusedWithTheirReason)
{
    // 28 samples are exactly two frames, 16 bytes, which are the count and size the cases below
    // pass. Each damaged field is thus the only thing wrong in its file, and the error can be
    // traced to it.
    const SDspAdpcm good = encodeDspAdpcm({ ramp(28) });
    struct SCase {
        const char* what;
        // The cut cases keep a valid beginning: 30 bytes end among the plain fields, 100 bytes
        // inside the codec block of the 160-byte header. The dependency case builds its version
        // number with an explicit length of 4, since the zero bytes after the 6 would otherwise
        // end the string at once.
        std::string bytes;
        const char* error;
    } const cases[] = {
        { "version 5", writeSampleFile(5, 28, 160, 16, 2, 1, 4, 32000, good.header, good.data),
          "Wrong sample binary version 5, should be 6" },
        { "version 7", writeSampleFile(7, 28, 160, 16, 2, 1, 4, 32000, good.header, good.data),
          "Wrong sample binary version 7, should be 6" },
        { "a rate of 0", writeSampleFile(6, 28, 160, 16, 2, 1, 4, 0, good.header, good.data),
          "The sample header has a sample rate of 0" },
        { "a negative rate", writeSampleFile(6, 28, 160, 16, 2, 1, 4, -32000, good.header, good.data),
          "The sample header has a sample rate of -32000" },
        { "a negative data size", writeSampleFile(6, 28, 160, -16, 2, 1, 4, 32000, good.header, good.data),
          "The sample header has a negative size" },
        { "a negative sample count", writeSampleFile(6, -1, 160, 16, 2, 1, 4, 32000, good.header, good.data),
          "The sample header has a negative size" },
        { "a negative data offset", writeSampleFile(6, 28, -160, 16, 2, 1, 4, 32000, good.header, good.data),
          "The sample header has a negative size" },
        { "cut in the codec block", writeSampleFile({ ramp(28) }).substr(0, 100), "The sample header is cut short" },
        { "cut in the fields", writeSampleFile({ ramp(28) }).substr(0, 30), "The sample header is cut short" },
        { "a dependency name without its end", std::string("\x06\0\0\0", 4) + std::string(16, '\0') + "abc",
          "The sample's dependency list is damaged" },
        { "empty", "", "The sample header is cut short" },
    };
    for (const SCase& c : cases) {
        // A new sample and error for each case, so that no field or message is carried over from
        // the one before.
        CSample s;
        DynamicString error;
        EXPECT_FALSE(readHeader(c.bytes, s, error)) << c.what;
        EXPECT_STREQ(c.error, (const char*)error) << c.what;
    }
}

TEST(SampleFile, BytesBecomeSamplesByWholePacketsUpOrDownOrExactly)
{
    struct SCase {
        // rounding chooses what happens to a part packet: -1 drops it, 1 counts it as a whole one,
        // and 0 converts in proportion. For stereo the packet covers both channels, so 304 bytes
        // of encoding 1 are one packet of 2 * 152 bytes and give 1024 samples, not 2048.
        int encoding, channels, bits, bytes, rounding, samples;
    } const cases[] = {
        { 2, 1, 4, 100, -1, 168 },    // down to 96 bytes: 12 packets of 14
        { 2, 1, 4, 100, 0, 175 },     // 100 * 14 / 8
        { 2, 1, 4, 100, 1, 182 },     // up to 104 bytes
        { 2, 1, 4, 96, 1, 168 },      // already whole
        { 8, 2, 16, 100, -1, 25 },    // 16-bit stereo: packets of one 4-byte sample
        { 8, 2, 16, 102, 1, 26 },
        { 5, 1, 8, 10, 0, 10 },
        { 6, 1, 4, 33, -1, 56 },      // 2 packets of 16 bytes, 28 samples each
        { 1, 2, 16, 304, 0, 1024 },   // 152 bytes a channel a packet
        { 4, 1, 16, 134, 0, 256 },
        { 2, 1, 4, 0x7FFFFFF8, 0, (int)((s64)0x7FFFFFF8 * 14 / 8) },   // the product needs 64 bits
    };
    for (const SCase& c : cases) {
        CSampleFormat f;
        f.encoding = c.encoding;
        f.channels = c.channels;
        f.bitsPerSample = c.bits;
        EXPECT_EQ(c.samples, f.bytesToSamples(c.bytes, c.rounding))
            << "encoding " << c.encoding << ", " << c.bytes << " bytes, rounding " << c.rounding;
    }
    // Starting at -1 shows that getPacketSize wrote both outputs. A 16-bit stereo packet is one
    // sample per channel: 2 * 16 / 8 = 4 bytes.
    int samples = -1, bytes = -1;
    CSampleFormat stereo16;
    stereo16.encoding = 8;
    stereo16.channels = 2;
    stereo16.bitsPerSample = 16;
    stereo16.getPacketSize(&samples, &bytes);
    EXPECT_EQ(1, samples);
    EXPECT_EQ(4, bytes);
    stereo16.getPacketSize(nullptr, &bytes);   // a null output is skipped
}

TEST(SampleFile, EncodingsWithoutPacketsCountNoSamplesAndSaySo)
{
    for (int encoding : { 0, 3, 7, 9, -1 }) {
        CSampleFormat f;
        f.encoding = encoding;
        f.channels = 1;
        f.bitsPerSample = 16;
        // The expected result is 0, so the outputs start at -1; a call that left them alone would
        // not pass.
        int samples = -1, bytes = -1;
        f.getPacketSize(&samples, &bytes);
        EXPECT_EQ(0, samples) << encoding;
        EXPECT_EQ(0, bytes) << encoding;
        int result = -1;
        // The lambda sets result by reference while the report is being captured, so one call
        // yields both the value and the message. With a packet size of 0 there is nothing to
        // divide by, hence the report and a count of 0.
        const std::string said = captureReport([&] { result = f.bytesToSamples(100, 0); });
        EXPECT_EQ(0, result) << encoding;
        EXPECT_NE(std::string::npos, said.find("Could not calculate packet size\n")) << said;
    }
}

TEST(SampleFile, TimeConversionsUseTheRecordsCountAndRate)
{
    CSample s;
    // An odd count makes the truncation visible: half of 1001 is 500.5 and must give 500. In the
    // same way 0.00099 s at 32000 Hz is 31.68 samples and gives 31.
    s.sampleCount = 1001;
    s.format.sampleRate = 32000;
    EXPECT_EQ(500, s.percentToSamples(0.5f)) << "truncated toward zero";
    EXPECT_FLOAT_EQ(0.5f, s.samplesToSeconds(16000));
    EXPECT_EQ(16000, s.secondsToSamples(0.5f));
    EXPECT_EQ(31, s.secondsToSamples(0.00099f));
    // Despite its name the value is a fraction: the full count gives 1.0, not 100.
    EXPECT_FLOAT_EQ(1.0f, s.samplesToPercent(1001));
    CSample empty;
    // Compared exactly, which also rules out a NaN, as that equals nothing.
    EXPECT_EQ(0.0f, empty.samplesToPercent(10)) << "no samples: no fraction, not a division by zero";
    EXPECT_EQ(0.0f, empty.samplesToSeconds(10));
}

TEST(SampleFile, FilesAreFoundByLookupAndOnlyDotSmpIsRead)
{
    CScopedDiscRoot disc;
    // The same valid bytes are stored under all three names, so only the extension can decide the
    // outcome, and its case must not matter.
    const std::string file = writeSampleFile({ ramp(50) });
    disc.addFile("sound/a.smp", file);
    disc.addFile("sound/b.wav", file);
    disc.addFile("sound/c.SMP", file);
    struct SCase {
        const char* name;
        bool ok;
        const char* error;
    } const cases[] = {
        { "sound\\a.smp", true, "" },
        { "sound\\c.SMP", true, "" },
        { "sound\\b.wav", false, "Unknown file extension '.wav'" },
    };
    for (const SCase& c : cases) {
        SFileInfo info;
        // The lookup has to succeed for the .wav too; otherwise the refusal below would not show
        // that the extension was the cause.
        ASSERT_TRUE(lookUpFile("", c.name, &info)) << c.name;
        CSample s;
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(c.ok, s.getSampleInfoFromFile(info, error, warnings)) << c.name;
        EXPECT_STREQ(c.error, (const char*)error) << c.name;
        if (c.ok) {
            EXPECT_EQ(50, s.sampleCount);
        }
    }
    // Filled in by hand because the disc holds no such file to look up. The name ends in .smp, so
    // the extension check passes and opening is the step that fails.
    SFileInfo missing;
    memset(&missing, 0, sizeof missing);
    strcpy(missing.name, "sound\\none.smp");
    CSample s;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(s.getSampleInfoFromFile(missing, error, warnings));
    EXPECT_STREQ("Can't open file 'sound\\none.smp'", (const char*)error);
}

TEST(SampleFile, TheFileNameIsInTheSoundDirectoryAndNeverOverflows)
{
    CSample s;
    s.name = "sfx\\click.smp";
    char out[kMaxPath];
    ASSERT_TRUE(s.getFilename(out));
    EXPECT_STREQ("sound\\sfx\\click.smp", out);
    EXPECT_FALSE(s.getFilename(nullptr));
    // kMaxPath characters leave no room for the terminator, let alone for the directory in front.
    s.name = std::string(kMaxPath, 'x').c_str();
    EXPECT_FALSE(s.getFilename(out)) << "a name too long for the path is refused";
    // Even after a refusal the buffer must hold a terminated string within its bounds.
    EXPECT_LT(strlen(out), (size_t)kMaxPath);
}

} // namespace
