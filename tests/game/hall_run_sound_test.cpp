// The hall visit as heard: the ctest "ruvu_walks_the_entrance_into_the_hall"
// writes the visit's sound and the remotes' speakers, and this test, run
// with the two WAVs in RUVU_HALL_WAV and RUVU_HALL_WAV_REMOTES, checks that
// music or ambience plays from the end of the entrance's film through the
// first floor (only the loads between levels may fall silent, briefly), and
// that the pose room's chime sounds on the player's remote alone, while the
// visit is in the room.

#include <gtest/gtest.h>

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
    // 66.7 s; the upper floors have no music yet). A level's load stops its
    // music a tenth of a second or so.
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

} // namespace
