// The hall visit as heard: the ctest "ruvu_ends_the_visit_on_the_top_floor"
// writes the visit's sound and the remotes' speakers, and this test, run
// with the two WAVs in RUVU_HALL_WAV and RUVU_HALL_WAV_REMOTES, checks that
// music or ambience plays from the end of the entrance's film through the
// first floor (only the loads between levels may fall silent, briefly),
// that the pose room's chime sounds on the player's remote alone, while the
// visit is in the room, that no sample of the mix reaches full scale,
// that each upper floor plays its own music, that the first hall's
// blocks knock as the pushed ball strikes their stack, and that the hall's
// clock ticks louder as the player walks up to it.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "console/types.h"

namespace {

// Reads the samples of a WAV the game wrote (its header is the game's own, 44
// bytes) a block at a time, handing each whole sample frame of `channels`
// to `each` with its index; the run's sound is too long to hold at once.
// The number of frames read.
template <typename Each>
size_t eachFrame(const char* variable, int channels, Each each)
{
    const char* path = getenv(variable);
    EXPECT_NE(path, nullptr) << variable << " names the run's sound";
    FILE* f = path ? fopen(path, "rb") : nullptr;
    EXPECT_TRUE(f) << (path ? path : variable);
    if (!f)
        return 0;
    size_t frames = 0;
    std::vector<s16> block(4096 * channels);
    if (fseek(f, 44, SEEK_SET) == 0) {
        for (size_t n; (n = fread(block.data(), 2 * channels, 4096, f)) > 0;)
            for (size_t i = 0; i < n; i++)
                each(frames++, &block[i * channels]);
    }
    fclose(f);
    return frames;
}

TEST(HallRunSound, DISABLED_MusicPlaysThroughTheVisitAndTheChimeOnRemoteOneAlone)
{
    // 48 kHz stereo: the longest silence after the entrance's film, which
    // ends before 6 s, until the first floor is left (after frame 2000,
    // 66.7 s; the upper floors' own music is held against its notes below).
    // A level's load stops its music a tenth of a second or so.
    const size_t from = 6 * 48000 + 4800, to = 2000 * 48000 / 30;
    size_t longest = 0, quiet = 0, at = 0;
    const size_t frames = eachFrame("RUVU_HALL_WAV", 2, [&](size_t i, const s16* lr) {
        if (i < from || i >= to)
            return;
        quiet = lr[0] || lr[1] ? 0 : quiet + 1;
        if (quiet > longest) {
            longest = quiet;
            at = i + 1 - quiet;
        }
    });
    ASSERT_GT(frames, (size_t)60 * 48000) << "the visit lasts over a minute";
    EXPECT_LT(longest, (size_t)12000) << "a silence of " << longest / 48.0 << " ms at " << at / 48000.0 << " s";

    // 6 kHz, four channels, remote 1's first: the pose room is entered at
    // about 43 s and left before 53 s.
    const size_t none = ~(size_t)0;
    size_t first[4] = { none, none, none, none };
    const size_t remoteFrames = eachFrame("RUVU_HALL_WAV_REMOTES", 4, [&](size_t i, const s16* r) {
        for (int k = 0; k < 4; k++)
            if (r[k] && first[k] == none)
                first[k] = i;
    });
    ASSERT_GT(remoteFrames, (size_t)60 * 6000);
    EXPECT_GE(first[0], (size_t)40 * 6000) << "the chime sounds in the pose room";
    EXPECT_LT(first[0], (size_t)53 * 6000) << "the chime sounds in the pose room";
    for (int k = 1; k < 4; k++)
        EXPECT_EQ(none, first[k]) << "remote " << k + 1 << " sounds";
}

TEST(HallRunSound, DISABLED_TheMixStaysBelowFullScale)
{
    // A voice line over the music once summed past full scale and was cut
    // off there, tens of samples a second.
    size_t clipped = 0, first = 0;
    const size_t frames = eachFrame("RUVU_HALL_WAV", 2, [&](size_t i, const s16* lr) {
        for (int c = 0; c < 2; c++)
            if ((lr[c] >= 32767 || lr[c] <= -32767) && clipped++ == 0)
                first = i;
    });
    ASSERT_GT(frames, (size_t)60 * 48000);
    EXPECT_EQ(clipped, (size_t)0) << "the first at " << first / 48000.0 << " s";
}

// The notes told apart: floor 1's A3, the door's pulse on D3, and the first
// notes of the upper floors' music, D4, F4 and G4.
const int kNoteCount = 5;
const double kNotes[kNoteCount] = { 220.0, 146.83, 293.66, 349.23, 392.0 };
const int kDoorNote = 1;

// The mean amplitude of each note in the mix (both sides) from `from` to
// `to` seconds, by one step of the discrete Fourier transform each.
struct SNoteWindow {
    double from, to;
    double re[kNoteCount] = {}, im[kNoteCount] = {};
    size_t count = 0;

    void add(double t, double x)
    {
        for (int k = 0; k < kNoteCount; k++) {
            re[k] += x * cos(2.0 * M_PI * kNotes[k] * t);
            im[k] += x * sin(2.0 * M_PI * kNotes[k] * t);
        }
        count++;
    }
    double amplitude(int k) const { return count ? hypot(re[k], im[k]) / count : 0.0; }
};

TEST(HallRunSound, DISABLED_EachUpperFloorPlaysItsOwnMusic)
{
    // Each floor's first second, before its guide's first line (the visit's
    // golden pictures show each floor's first frame: 2070, 2780 and 3490),
    // holds the first note of the floor's music above every other; music
    // left over from the floor below (the door's pulse) is no more than a
    // tenth of it.
    const double kFrame = 1001.0 / 30000.0;
    struct SCase {
        const char* floor;
        double from, to;
        int note;   // of kNotes
    } const kCases[] = {
        { "Floor_2_Hall", 2072 * kFrame, 2078 * kFrame, 2 },
        { "Floor_3_Hall", 2782 * kFrame, 2815 * kFrame, 3 },
        { "Floor_4_Hall", 3492 * kFrame, 3526 * kFrame, 4 },
    };
    SNoteWindow windows[3] = { { kCases[0].from, kCases[0].to }, { kCases[1].from, kCases[1].to },
                                { kCases[2].from, kCases[2].to } };
    eachFrame("RUVU_HALL_WAV", 2, [&](size_t i, const s16* lr) {
        const double t = i / 48000.0;
        for (SNoteWindow& w : windows)
            if (t >= w.from && t < w.to)
                w.add(t, (lr[0] + lr[1]) * 0.5);
    });
    for (int w = 0; w < 3; w++) {
        const SCase& c = kCases[w];
        ASSERT_GT(windows[w].count, (size_t)4800) << c.floor;
        const double own = windows[w].amplitude(c.note);
        EXPECT_GT(own, 100.0) << c.floor << ": its music's first note is heard";
        for (int k = 0; k < kNoteCount; k++) {
            if (k != c.note) {
                EXPECT_GT(own, windows[w].amplitude(k)) << c.floor << " at " << kNotes[k] << " Hz";
            }
        }
        EXPECT_GT(own, 10.0 * windows[w].amplitude(kDoorNote)) << c.floor << ": the door's music plays on";
    }
}

TEST(HallRunSound, DISABLED_TheBlocksKnockAsTheBallStrikesTheStack)
{
    // The ball first touches a block of the stack in the visit's frame 853
    // (at 30000/1001 frames a second), which ends at 853 frame times. The
    // knock is found by its shape: the mix (both sides summed) against the
    // block's knock as the sample synthesises it (partials of 260 and 610 Hz
    // dying in 35 and 15 ms), their normalised correlation over its first
    // 60 ms. It matches where the knock starts (by 0.6 or more) and
    // nowhere in the half second of music before (0.14 at most).
    const double kFrame = 1001.0 / 30000.0;
    const double kRate = 48000.0;
    const double strike = 853.0 * kFrame;
    const size_t kShape = 2880;
    std::vector<double> shape(kShape);
    double shapeNorm = 0.0;
    for (size_t k = 0; k < kShape; k++) {
        const double t = k / kRate;
        shape[k] = exp(-t / 0.035) * sin(2.0 * M_PI * 466.0 * t) + 0.4 * exp(-t / 0.015) * sin(2.0 * M_PI * 622.0 * t);
        shapeNorm += shape[k] * shape[k];
    }
    const size_t from = (size_t)((strike - 0.5) * kRate), to = (size_t)((strike + 2 * kFrame) * kRate);
    std::vector<double> mix;
    eachFrame("RUVU_HALL_WAV", 2, [&](size_t i, const s16* lr) {
        if (i >= from && i < to + kShape)
            mix.push_back((double)lr[0] + lr[1]);
    });
    ASSERT_EQ(to + kShape - from, mix.size()) << "the run reaches the strike";
    const double kMatch = 0.6;
    double before = 0.0;
    size_t onset = 0;
    for (size_t i = 0; i + from < to && !onset; i++) {
        double dot = 0.0, energy = 0.0;
        for (size_t k = 0; k < kShape; k++) {
            dot += mix[i + k] * shape[k];
            energy += mix[i + k] * mix[i + k];
        }
        const double match = energy > 0.0 ? dot / sqrt(energy * shapeNorm) : 0.0;
        if (match >= kMatch)
            onset = i + from;
        else if ((i + from + kShape) / kRate < strike - kFrame)
            before = match > before ? match : before;
    }
    ASSERT_NE(onset, (size_t)0) << "no knock near " << strike << " s";
    EXPECT_NEAR(strike, onset / kRate, kFrame) << "the knock at " << onset / kRate << " s";
    EXPECT_LT(before, kMatch / 2) << "the music before matches the knock";
}


TEST(HallRunSound, DISABLED_TheClockTicksLouderAsThePlayerWalksUpToIt)
{
    // Back from the pose room, the player walks from the room's door (28
    // ft from the clock) to beside the clock (14 ft) from 52.9 s to 58.9 s
    // of the visit. The clock's tick is found by its click: a 9 kHz ring
    // dying in 4 ms, a band where nothing else in the hall sounds; its
    // strength is the mix's correlation with that ring in both phases (so
    // that where within a cycle it starts does not matter). The loop lasts
    // a second exactly, so the ticks come at one place within each second:
    // the place where the six seconds' correlations add up most. There the
    // tick grows second by second, to many times what it was at the door
    // and to many times the strongest match anywhere else in the walk.
    const double kRate = 48000.0;
    const size_t kSecond = 48000, kRing = 480;
    const size_t from = (size_t)(52.9 * kRate);
    const size_t seconds = 6;
    std::vector<double> ringSin(kRing), ringCos(kRing);
    double ringNorm = 0.0;
    for (size_t k = 0; k < kRing; k++) {
        const double t = k / kRate;
        const double env = (t < 0.0005 ? t / 0.0005 : 1.0) * exp(-t / 0.004);
        ringSin[k] = env * sin(2.0 * M_PI * 9000.0 * t);
        ringCos[k] = env * cos(2.0 * M_PI * 9000.0 * t);
        ringNorm += ringSin[k] * ringSin[k];
    }
    std::vector<double> mix;
    eachFrame("RUVU_HALL_WAV", 2, [&](size_t i, const s16* lr) {
        if (i >= from && i < from + seconds * kSecond + kRing)
            mix.push_back((double)lr[0] + lr[1]);
    });
    ASSERT_EQ(seconds * kSecond + kRing, mix.size()) << "the run reaches the clock";
    // The ring's strength starting at each sample of the walk.
    std::vector<double> strength(seconds * kSecond);
    for (size_t i = 0; i < strength.size(); i++) {
        double s = 0.0, c = 0.0;
        for (size_t k = 0; k < kRing; k++) {
            s += mix[i + k] * ringSin[k];
            c += mix[i + k] * ringCos[k];
        }
        strength[i] = hypot(s, c) / ringNorm;
    }
    size_t phase = 0;
    double bestSum = 0.0;
    for (size_t p = 0; p < kSecond; p++) {
        double sum = 0.0;
        for (size_t n = 0; n < seconds; n++)
            sum += strength[p + n * kSecond];
        if (sum > bestSum) {
            bestSum = sum;
            phase = p;
        }
    }
    // Each tick's strength (the best within a quarter millisecond of its
    // place), and the best anywhere at least 20 ms away from every tick.
    double tick[seconds] = {}, elsewhere = 0.0;
    for (size_t n = 0; n < seconds; n++) {
        const size_t at = phase + n * kSecond;
        for (size_t i = at > 12 ? at - 12 : 0; i <= at + 12 && i < strength.size(); i++)
            tick[n] = strength[i] > tick[n] ? strength[i] : tick[n];
    }
    for (size_t i = 0; i < strength.size(); i++) {
        const size_t within = (i + kSecond - phase) % kSecond;
        if (within >= 960 && within <= kSecond - 960)
            elsewhere = strength[i] > elsewhere ? strength[i] : elsewhere;
    }
    for (size_t n = 1; n < seconds; n++)
        EXPECT_GT(tick[n], 0.9 * tick[n - 1]) << "the tick at " << 52.9 + (phase + n * kSecond) / kRate << " s";
    EXPECT_GT(tick[seconds - 1], 8.0 * tick[0]) << "beside the clock against at the door";
    EXPECT_GT(tick[seconds - 1], 5.0 * elsewhere) << "the tick against the rest of the walk";
}

} // namespace
