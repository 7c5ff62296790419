// The DSP-ADPCM encoder of the sample writer: what it encodes decodes close
// to the samples, silence stays silent, loud squares never wrap, the header
// says where playing starts, loops and ends, and the loop context is the
// decoder's state at the loop's start.

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "sound/sample_writer.h"
#include "support/sound_support.h"

namespace {

// Ratio of signal energy to error energy in decibels: an error with a millionth of the signal's
// energy gives 60. Equal inputs return 999, since dividing by zero noise has no usable result. The
// loop runs over a's size, so b must be at least as long.
double snrDb(const std::vector<s16>& a, const std::vector<s16>& b)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < a.size(); i++) {
        signal += (double)a[i] * a[i];
        noise += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
    }
    return noise == 0 ? 999.0 : 10.0 * log10(signal / noise);
}

// A linear congruential generator with a fixed seed, so each run encodes the same samples. The
// value comes from the upper 16 bits, because the low bits of such a generator repeat after few
// steps. With level 8000 the remainder is 0 to 16000, which becomes -8000 to 8000.
std::vector<s16> noise(int count, int level)
{
    std::vector<s16> s(count);
    u32 x = 12345;
    for (int i = 0; i < count; i++) {
        x = x * 1103515245 + 12345;
        s[i] = (s16)((int)((x >> 16) % (2 * level + 1)) - level);
    }
    return s;
}

TEST(DspAdpcmEncoder, SoundsDecodeCloseToWhatWasEncoded)
{
    // The phase grows with the square of time, so the pitch heard is its derivative, 50 + 8000 * i
    // / 32000: from 50 Hz up to about 8050 Hz at the end, twice the slope the formula seems to
    // show.
    std::vector<s16> sweep(32000);
    for (int i = 0; i < 32000; i++)
        sweep[i] = (s16)lround(12000.0 * sin(2.0 * M_PI * (50.0 + 4000.0 * i / 32000.0) * i / 32000.0));
    struct SCase {
        const char* what;
        std::vector<s16> samples;
        // The floor follows how well two past samples predict the next: high for steady sines, low
        // for noise, where prediction helps little.
        double minimumDb;
    } const cases[] = {
        { "a 1 kHz sine", sineSamples(1000.0, 16000, 16000), 60.0 },
        { "a quiet 200 Hz sine", sineSamples(200.0, 300, 16000), 60.0 },
        { "a sweep", sweep, 36.0 },
        { "noise", noise(16000, 8000), 20.0 },
    };
    for (const SCase& c : cases) {
        const SDspAdpcm encoded = encodeDspAdpcm({ c.samples });
        const std::vector<s16> decoded = decodeDspAdpcm(encoded.header, encoded.data);
        // Stops the test on a length mismatch, because snrDb indexes decoded by the original's
        // size.
        ASSERT_EQ(c.samples.size(), decoded.size()) << c.what;
        EXPECT_GT(snrDb(c.samples, decoded), c.minimumDb) << c.what;
    }
}

TEST(DspAdpcmEncoder, SilenceStaysSilentAndFullScaleNeverWraps)
{
    const std::vector<s16> silence(140, 0);
    const SDspAdpcm quiet = encodeDspAdpcm({ silence });
    EXPECT_EQ(silence, decodeDspAdpcm(quiet.header, quiet.data));
    EXPECT_EQ(0u, quiet.header.coef[0]);
    EXPECT_EQ(0u, quiet.header.coef[1]) << "pair 0 stays the silent predictor";

    // A half period of 35 samples is two and a half frames of 14, so edges fall both on frame
    // borders (sample 70) and inside frames (sample 35).
    std::vector<s16> square(700);
    for (size_t i = 0; i < square.size(); i++)
        square[i] = (i / 35) % 2 ? 32767 : -32768;
    const SDspAdpcm loud = encodeDspAdpcm({ square });
    const std::vector<s16> decoded = decodeDspAdpcm(loud.header, loud.data);
    // An overshoot past the 16-bit range that wrapped instead of being clamped would change sign,
    // so comparing signs finds it.
    for (size_t i = 0; i < square.size(); i++)
        ASSERT_EQ(square[i] > 0, decoded[i] > 0) << "sample " << i << " wrapped to the other side";
    EXPECT_GT(snrDb(square, decoded), 15.0);
}

TEST(DspAdpcmEncoder, TheHeaderSaysWherePlayingStartsLoopsAndEnds)
{
    struct SCase {
        int samples;
        bool loop;
        u32 loopStart, loopEnd;
        // Nibble addresses: a frame is 16 nibbles, of which the first two are its header, so
        // sample 0 is at 2 and sample 13 at 15.
        u32 sa, ea;
    } const cases[] = {
        { 100, false, 0, 0, 2, dspAdpcmNibbleOfSample(99) },
        { 14, false, 0, 0, 2, 15 },
        { 100, true, 30, 80, dspAdpcmNibbleOfSample(30), dspAdpcmNibbleOfSample(80) },
        { 100, true, 30, 500, dspAdpcmNibbleOfSample(30), dspAdpcmNibbleOfSample(99) },   // kept within
    };
    for (const SCase& c : cases) {
        SSampleSource source;
        source.samples = sineSamples(300.0, 9000, c.samples);
        source.loop = c.loop;
        source.loopStart = c.loopStart;
        source.loopEnd = c.loopEnd;
        const SDspAdpcm e = encodeDspAdpcm(source);
        // Rounded up to whole frames: 100 samples take 8 frames, 64 bytes.
        EXPECT_EQ((size_t)(c.samples + 13) / 14 * 8, e.data.size()) << c.samples;
        EXPECT_EQ((u32)c.samples, e.header.num_samples);
        EXPECT_EQ(2u, e.header.ca) << "playing starts at the first sample";
        EXPECT_EQ(c.sa, e.header.sa) << c.samples;
        EXPECT_EQ(c.ea, e.header.ea) << c.samples;
        EXPECT_EQ(c.loop ? 1 : 0, e.header.loop_flag);
        EXPECT_EQ(32000u, e.header.sample_rate);
        EXPECT_EQ(e.data[0], e.header.ps) << "the first frame's header";
    }
    EXPECT_TRUE(writeSampleFile(SSampleSource()).empty()) << "no samples, no file";
}

TEST(DspAdpcmEncoder, TheLoopContextIsTheDecodersStateAtTheLoopStart)
{
    SSampleSource source;
    source.samples = sineSamples(440.0, 10000, 1400);
    source.loop = true;
    // 537 = 38 * 14 + 5, so the loop starts at the sixth sample of frame 38, whose header is byte
    // 304.
    source.loopStart = 537;   // in the middle of a frame
    source.loopEnd = 1399;
    const SDspAdpcm e = encodeDspAdpcm(source);
    const std::vector<s16> decoded = decodeDspAdpcm(e.header, e.data);
    EXPECT_EQ(decoded[536], (s16)e.header.lyn1);
    EXPECT_EQ(decoded[535], (s16)e.header.lyn2);
    EXPECT_EQ(e.data[537 / 14 * 8], e.header.lps) << "the header of the loop start's frame";
    // Decoding from the loop start with that context gives the same samples.
    DSPADPCM fromLoop = e.header;
    // A start inside a frame never passes that frame's header byte, so the predictor and scale
    // must come from lps and the two past samples from lyn1 and lyn2. The end address stays, which
    // leaves 1400 - 537 = 863 samples.
    fromLoop.ca = e.header.sa;
    fromLoop.ps = e.header.lps;
    fromLoop.yn1 = e.header.lyn1;
    fromLoop.yn2 = e.header.lyn2;
    const std::vector<s16> again = decodeDspAdpcm(fromLoop, e.data);
    ASSERT_EQ(decoded.size() - 537, again.size());
    for (size_t i = 0; i < again.size(); i++)
        ASSERT_EQ(decoded[537 + i], again[i]) << i;
}

} // namespace
