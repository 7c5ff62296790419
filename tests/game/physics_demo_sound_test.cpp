// The physics demo as heard: the ctest "ruvu_plays_the_physics_demo" writes
// the run's sound, and this test, run with the WAV in RUVU_PHYSICS_DEMO_WAV,
// checks that the room's air plays from the level's first frame (the level
// shows from about 6 s, after the strap reminder and the logo film) to the
// run's end, that the pile's clatter is heard as the blocks land and that
// the pane's break (the ball reaches it at about 7.3 s) stands well above
// the air.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "console/types.h"

namespace {

const double kRate = 48000.0;

// The run's sound as one channel (both sides summed), 48 kHz stereo after
// the game's 44-byte header.
std::vector<double> runSound()
{
    std::vector<double> mix;
    const char* path = getenv("RUVU_PHYSICS_DEMO_WAV");
    EXPECT_NE(path, nullptr) << "RUVU_PHYSICS_DEMO_WAV names the run's sound";
    FILE* f = path ? fopen(path, "rb") : nullptr;
    EXPECT_TRUE(f) << (path ? path : "no path");
    if (!f)
        return mix;
    std::vector<s16> block(2 * 4096);
    if (fseek(f, 44, SEEK_SET) == 0)
        for (size_t n; (n = fread(block.data(), 4, 4096, f)) > 0;)
            for (size_t i = 0; i < n; i++)
                mix.push_back((double)block[2 * i] + block[2 * i + 1]);
    fclose(f);
    return mix;
}

double rms(const std::vector<double>& mix, double from, double to)
{
    double sum = 0.0;
    const size_t a = (size_t)(from * kRate), b = (size_t)(to * kRate);
    for (size_t i = a; i < b; i++)
        sum += mix[i] * mix[i];
    return sqrt(sum / (double)(b - a));
}

double peak(const std::vector<double>& mix, double from, double to)
{
    double p = 0.0;
    for (size_t i = (size_t)(from * kRate); i < (size_t)(to * kRate); i++)
        p = std::max(p, fabs(mix[i]));
    return p;
}

TEST(PhysicsDemoSound, DISABLED_TheRoomIsHeardTheWholeRunAndItsEventsAboveIt)
{
    const std::vector<double> mix = runSound();
    ASSERT_GT(mix.size(), (size_t)(40 * kRate)) << "the run lasts over 40 s";

    // Never digital silence once the level shows: the longest run of zero
    // samples from 6.3 s to the end.
    size_t longest = 0, quiet = 0;
    for (size_t i = (size_t)(6.3 * kRate); i < mix.size(); i++) {
        quiet = mix[i] == 0.0 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, (size_t)(0.02 * kRate)) << "a silence of " << longest / kRate << " s";

    // The air alone: the loudest quarter second between 20 and 30 s, after
    // the pile has slid and before anything else happens.
    double air = 0.0, airPeak = peak(mix, 20.0, 30.0);
    for (double t = 20.0; t < 30.0; t += 0.25)
        air = std::max(air, rms(mix, t, t + 0.25));
    EXPECT_GT(air, 30.0) << "the room's air is heard";

    // The pile lands in its first half second, the pane breaks between 7
    // and 8.5 s.
    EXPECT_GT(peak(mix, 6.0, 6.6), 4.0 * airPeak) << "the pile's clatter";
    double breakLoudness = 0.0;
    for (double t = 7.0; t < 8.5; t += 0.25)
        breakLoudness = std::max(breakLoudness, rms(mix, t, t + 0.25));
    EXPECT_GT(breakLoudness, 4.0 * air) << "the pane's break";
}

} // namespace
