// The hall visit as heard: the ctest "ruvu_walks_the_entrance_into_the_hall"
// writes the visit's sound and the remotes' speakers, and this test, run
// with the two WAVs in RUVU_HALL_WAV and RUVU_HALL_WAV_REMOTES, checks that
// music or ambience plays from the end of the entrance's film on (only the
// loads between levels may fall silent, briefly), and that the pose room's
// chime sounds on the player's remote alone, while the visit is in the room.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/types.h"

namespace {

// The samples of a WAV the game wrote (its header is the game's own, 44
// bytes).
std::vector<s16> wavSamples(const char* variable)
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

TEST(HallRunSound, DISABLED_MusicPlaysThroughTheVisitAndTheChimeOnRemoteOneAlone)
{
    // 48 kHz stereo: the longest silence after the film, which ends before
    // 6 s. A level's load stops its music a tenth of a second or so.
    const std::vector<s16> main = wavSamples("RUVU_HALL_WAV");
    const size_t frames = main.size() / 2, from = 6 * 48000 + 4800;
    ASSERT_GT(frames, (size_t)60 * 48000) << "the visit lasts over a minute";
    size_t longest = 0, quiet = 0, at = 0;
    for (size_t i = from; i < frames; i++) {
        quiet = main[2 * i] || main[2 * i + 1] ? 0 : quiet + 1;
        if (quiet > longest) {
            longest = quiet;
            at = i + 1 - quiet;
        }
    }
    EXPECT_LT(longest, (size_t)12000) << "a silence of " << longest / 48.0 << " ms at " << at / 48000.0 << " s";

    // 6 kHz, four channels, remote 1's first: the pose room is entered at
    // about 43 s and left before 53 s.
    const std::vector<s16> remotes = wavSamples("RUVU_HALL_WAV_REMOTES");
    const size_t remoteFrames = remotes.size() / 4;
    ASSERT_GT(remoteFrames, (size_t)60 * 6000);
    size_t first[4] = { remoteFrames, remoteFrames, remoteFrames, remoteFrames };
    for (size_t i = 0; i < remoteFrames; i++)
        for (int r = 0; r < 4; r++)
            if (remotes[4 * i + r] && first[r] == remoteFrames)
                first[r] = i;
    EXPECT_GE(first[0], (size_t)40 * 6000) << "the chime sounds in the pose room";
    EXPECT_LT(first[0], (size_t)53 * 6000) << "the chime sounds in the pose room";
    for (int r = 1; r < 4; r++)
        EXPECT_EQ(remoteFrames, first[r]) << "remote " << r + 1 << " sounds";
}

} // namespace
