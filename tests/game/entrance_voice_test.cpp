// The entrance's host as heard: the ctests "ruvu_speaks_the_welcome_en" and
// "ruvu_speaks_the_welcome_fr" start the floor entrance in English and in
// French and write its first ten seconds of sound; this test, run with the
// two WAVs in RUVU_WELCOME_WAV_EN and RUVU_WELCOME_WAV_FR, takes the sound
// after the floor's film, where the host's first line starts over the
// entrance's music, and compares it, sample for sample, with the mix kept
// for each language (a cue whose sample names the English recording plays
// the French one in French, over the same music).

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/sound_support.h"

namespace {

// The 48 kHz stereo samples of a run's WAV (its header is the game's own,
// 44 bytes).
std::vector<s16> runSound(const char* variable)
{
    std::vector<s16> samples;
    const char* path = getenv(variable);
    EXPECT_NE(path, nullptr) << variable << " names the run's sound";
    if (!path)
        return samples;
    FILE* f = fopen(path, "rb");
    EXPECT_TRUE(f) << path;
    if (!f)
        return samples;
    std::string bytes;
    char block[65536];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.append(block, n);
    fclose(f);
    if (bytes.size() > 44) {
        samples.resize((bytes.size() - 44) / 2);
        memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    }
    return samples;
}

// The line that starts after the film: from the first sounding sample frame
// after `from` seconds, `seconds` long.
std::vector<s16> lineAfter(const std::vector<s16>& stereo, double from, double seconds)
{
    const size_t start = (size_t)(from * 48000) * 2;
    if (stereo.size() <= start)
        return {};
    const std::vector<s16> rest(stereo.begin() + start, stereo.end());
    const size_t first = firstSoundingFrame(rest);
    const size_t count = (size_t)(seconds * 48000) * 2;
    if (2 * first + count > rest.size())
        return {};
    return std::vector<s16>(rest.begin() + 2 * first, rest.begin() + 2 * first + count);
}

TEST(EntranceRun, DISABLED_TheHostsWelcomeIsHeardInTheAudioLanguage)
{
    // The film ends before 6 s, the music starts with the game's first frame
    // after it, the host's text at frame 179 (6.02 s) and its voice a frame
    // later, and its line lasts about 2 s in either language.
    const std::vector<s16> english = lineAfter(runSound("RUVU_WELCOME_WAV_EN"), 6.0, 1.5);
    const std::vector<s16> french = lineAfter(runSound("RUVU_WELCOME_WAV_FR"), 6.0, 1.5);
    ASSERT_FALSE(english.empty()) << "no line after the film in English";
    ASSERT_FALSE(french.empty()) << "no line after the film in French";
    EXPECT_NE(english, french) << "both runs played the same recording";
    expectGoldenSound(__FILE__, "host_welcome_en", english, 48000, 2);
    expectGoldenSound(__FILE__, "host_welcome_fr", french, 48000, 2);
}

} // namespace
