// The disc builder's samples: WAV files read (mixed down, loops from their
// smpl chunk) or refused with their reason, resampled to the console's
// 32000 Hz without folding what lies above its half back down, encoded and
// read back by the engine; and every WAV of the sample disc builds.

#include "discbuild/sample_build.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "sound/st_sample.h"

namespace {

// WAV numbers are stored low byte first, whatever the host's order: 44100 is 0xAC44 and is written
// as 44 AC 00 00.
void putWord(std::string& b, u32 v)
{
    for (int i = 0; i < 4; i++)
        b += (char)(v >> (8 * i));
}

void putHalf(std::string& b, u16 v)
{
    b += (char)v;
    b += (char)(v >> 8);
}

// The defaults describe a file the reader accepts, 16-bit mono PCM without loops, so a test sets
// only the fields it is about. loopEnd is the last frame inside the loop, not the one after it.
struct SWavShape {
    u16 format = 1;
    u16 channels = 1;
    u32 rate = 44100;
    u16 bits = 16;
    int loops = 0;
    u32 loopStart = 0, loopEnd = 0;
};

// A WAV file of interleaved frames in the shape.
std::string wav(const std::vector<s16>& samples, const SWavShape& s)
{
    // RIFF and its size, WAVE, and the "fmt " chunk of 8 + 16 bytes come to 36 bytes in the
    // finished file. The refusal test cuts there to get a file without a data chunk.
    std::string body = "WAVEfmt ";
    putWord(body, 16);
    putHalf(body, s.format);
    putHalf(body, s.channels);
    putWord(body, s.rate);
    // Bytes per second, then bytes per frame: 44100 * 1 * 16 / 8 = 88200 and 2 for the default
    // shape.
    putWord(body, s.rate * s.channels * s.bits / 8);
    putHalf(body, (u16)(s.channels * s.bits / 8));
    putHalf(body, s.bits);
    if (s.loops) {
        body += "smpl";
        // The fixed part is nine words, 36 bytes: seven zeros, the loop count and another zero. A
        // loop adds six words, 24 bytes.
        putWord(body, 36 + 24 * s.loops);
        for (int i = 0; i < 7; i++)
            putWord(body, 0);
        putWord(body, s.loops);
        putWord(body, 0);
        for (int l = 0; l < s.loops; l++) {
            putWord(body, l);
            putWord(body, 0);
            // Later loops start one frame further on, so a test can tell which of them the reader
            // kept.
            putWord(body, s.loopStart + l);
            putWord(body, s.loopEnd);
            putWord(body, 0);
            putWord(body, 0);
        }
    }
    body += "data";
    // Samples are written as two bytes each even when the header claims 8 or 32 bits, which is
    // enough for files that are refused for their header. The size is also even, so the chunk
    // needs no padding byte.
    putWord(body, (u32)samples.size() * 2);
    for (s16 v : samples)
        putHalf(body, (u16)v);
    std::string file = "RIFF";
    // The RIFF size counts what follows it, the word "WAVE" included.
    putWord(file, (u32)body.size());
    return file + body;
}

std::vector<s16> tone(double frequency, u32 rate, int count, int level = 10000)
{
    std::vector<s16> s(count);
    for (int i = 0; i < count; i++)
        s[i] = (s16)lround(level * sin(2.0 * M_PI * frequency * i / rate));
    return s;
}

// Works on the samples from "from" up to but not including "to", and needs at least one, since it
// divides by their count. Squares are summed as doubles, because a long loud sound would overflow
// an int.
double rms(const std::vector<s16>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += (double)s[i] * s[i];
    return sqrt(sum / (to - from));
}

// A sine passes from negative to zero or above once a cycle, so over one second the count is its
// frequency in Hz.
int upwardCrossings(const std::vector<s16>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); i++)
        n += s[i - 1] < 0 && s[i] >= 0;
    return n;
}

TEST(WavSource, ChannelsAreMixedDownAndTheFirstLoopIsKept)
{
    std::vector<s16> stereo;
    for (int i = 0; i < 100; i++) {
        stereo.push_back((s16)(100 * i));
        // The two channels cancel except for the 1, so their mean is 0.5 at every frame: at frame
        // 50, (5000 - 4999) / 2. Rounding gives 1 where cutting off would give 0.
        stereo.push_back((s16)(-100 * i + 1));
    }
    SWavShape shape;
    shape.channels = 2;
    shape.loops = 2;
    shape.loopStart = 10;
    shape.loopEnd = 90;
    SWavSound sound;
    std::string error;
    ASSERT_TRUE(readWav(wav(stereo, shape), sound, error)) << error;
    EXPECT_EQ(44100u, sound.rate);
    // The channel count is still the source's, although the samples are already mixed down to one
    // per frame.
    EXPECT_EQ(2, sound.channels);
    ASSERT_EQ(100u, sound.samples.size());
    EXPECT_EQ(1, sound.samples[0]) << "the mean, rounded";
    EXPECT_EQ(1, sound.samples[50]);
    EXPECT_TRUE(sound.loop);
    EXPECT_EQ(10u, sound.loopStart);
    EXPECT_EQ(90u, sound.loopEnd);
}

TEST(WavSource, WhatCannotBeConvertedIsRefusedWithItsReason)
{
    const std::vector<s16> samples = tone(440, 44100, 50);
    const std::string good = wav(samples, SWavShape());
    SWavShape eightBit;
    eightBit.bits = 8;
    SWavShape floats;
    floats.format = 3;
    floats.bits = 32;
    SWavShape badLoop;
    badLoop.loops = 1;
    badLoop.loopStart = 10;
    // With 50 samples the last frame is 49, so a loop end of 50 is the smallest that lies outside.
    badLoop.loopEnd = 50;
    SWavShape slow;
    slow.rate = 100;
    struct SCase {
        const char* what;
        std::string bytes;
        const char* reason;
    } const cases[] = {
        { "8-bit", wav(samples, eightBit), "only 16-bit PCM sound can be converted" },
        { "floating point", wav(samples, floats), "only 16-bit PCM sound can be converted" },
        { "a cut data chunk", good.substr(0, good.size() - 1), "the chunk 'data' is cut short" },
        { "no data", good.substr(0, 36), "no data chunk" },
        { "no sound", wav({}, SWavShape()), "the WAV file holds no sound" },
        { "a loop past the end", wav(samples, badLoop), "the loop lies outside the sound" },
        { "a rate of 100 Hz", wav(samples, slow), "the sample rate 100 Hz is out of range" },
        { "not RIFF", "RIFX" + good.substr(4), "not a WAV file" },
        { "nothing", "", "not a WAV file" },
    };
    for (const SCase& c : cases) {
        SWavSound sound;
        std::string error;
        EXPECT_FALSE(readWav(c.bytes, sound, error)) << c.what;
        EXPECT_EQ(c.reason, error) << c.what;
    }
}

TEST(WavSource, ResamplingKeepsWhatTheNewRateCanHoldAndDropsTheRest)
{
    struct SCase {
        // A tone is kept if it lies below 16000 Hz, half of the new rate. One above would fold
        // back to 32000 less its frequency, so 18000 would be heard at 14000.
        u32 rate;
        double frequency;
        bool kept;
    } const cases[] = {
        { 44100, 1000.0, true }, { 48000, 1000.0, true }, { 22050, 1000.0, true }, { 16000, 3000.0, true },
        { 48000, 20000.0, false },   // above 16 kHz: it would fold down to 12 kHz
        { 44100, 18000.0, false },
    };
    for (const SCase& c : cases) {
        const std::vector<s16> in = tone(c.frequency, c.rate, (int)c.rate);   // a second
        const std::vector<s16> out = resampleTo32000(in, c.rate);
        ASSERT_EQ(32000u, out.size()) << c.rate;
        // The first and last 1000 samples are left out, since near the ends the resampler has no
        // sound on one side to work with.
        const double level = rms(out, 1000, 31000);
        if (c.kept) {
            // A sine's RMS is its peak divided by the square root of 2, here about 7071, and 150
            // allows some 2 percent. The crossings check the pitch as well, with 2 to spare for
            // cycles cut at the ends.
            EXPECT_NEAR(10000.0 / sqrt(2.0), level, 150.0) << c.rate << " Hz: " << c.frequency;
            EXPECT_NEAR(c.frequency, upwardCrossings(out), 2.0) << c.rate << " Hz: " << c.frequency;
        } else {
            EXPECT_LT(level, 100.0) << c.rate << " Hz: " << c.frequency;
        }
    }
    const std::vector<s16> same = tone(500, 32000, 100);
    EXPECT_EQ(same, resampleTo32000(same, 32000)) << "32 kHz passes as it is";
}

TEST(WavSource, ASampleIsBuiltAt32000HzWithItsLoopScaled)
{
    // 48000 to 32000 is a factor of 2/3: the loop start 12000 becomes 8000, and the end 47999
    // becomes 31999.33, cut to 31999, the last of the 32000 samples.
    SWavShape shape;
    shape.rate = 48000;
    shape.loops = 1;
    shape.loopStart = 12000;
    shape.loopEnd = 47999;
    std::string bytes, error;
    ASSERT_TRUE(buildSample(wav(tone(1000, 48000, 48000), shape), bytes, error)) << error;
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CSample sample;
    DynamicString readError;
    CStrList warnings;
    ASSERT_TRUE(sample.readSmpHeader(in, readError, warnings)) << (const char*)readError;
    EXPECT_EQ(32000, sample.sampleCount);
    EXPECT_EQ(32000, sample.format.sampleRate);
    // What follows the 160 bytes of header is all sample data.
    EXPECT_EQ((int)bytes.size() - 160, sample.dataSize);
    DSPADPCM h = sample.format.getDspAdpcmHeader();
    FixBytes(h);
    EXPECT_EQ(1, h.loop_flag);
    // Loop points in the DSP header are nibble addresses, which also count the header nibbles of
    // the ADPCM frames, so sample numbers have to be converted before comparing.
    EXPECT_EQ(dspAdpcmNibbleOfSample(8000), h.sa) << "the loop starts a quarter in";
    EXPECT_EQ(dspAdpcmNibbleOfSample(31999), h.ea);
}

TEST(WavSource, EveryWavOfTheSampleDiscBuilds)
{
    const std::string folder = RUVU_SOURCE_DIR "/disc-src/pods/WIISOUND.POD/sound/sfx";
    DIR* dir = opendir(folder.c_str());
    ASSERT_TRUE(dir);
    int built = 0;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // The length is tested first because size() - 4 would wrap round for a shorter name such
        // as "." and substr would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".wav")
            continue;
        std::string wavBytes, bytes, error;
        ASSERT_TRUE(readHostFile(folder + "/" + name, wavBytes));
        // EXPECT lets the loop go on after a sound that fails, so one run names all of those that
        // do not build.
        EXPECT_TRUE(buildSample(wavBytes, bytes, error)) << name << ": " << error;
        built++;
    }
    closedir(dir);
    // Without a minimum, a folder with no WAV files in it would pass.
    EXPECT_GE(built, 6);
}

} // namespace
