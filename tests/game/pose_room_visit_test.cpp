// Frames of the sample level's headless runs against their golden pictures.
// The ctest "ruvu_visits_the_pose_room" plays a visit of the sample pose
// room and writes the frame that shows the board's feedback;
// "pose_room_visit_shows_the_feedback" runs the first test with the frame's
// path in RUVU_VISIT_FRAME: the quadrants of both feet, coloured by the
// player's lean against the weight recorded at step-on, the breathing
// picture and the pose's board icon, over the guru drawn as its body model
// in the room. "ruvu_loads_the_sample_level" writes a frame of the
// welcome; "sample_level_shows_the_room" runs the second test with its path
// in RUVU_LEVEL_FRAME: the room seen from the level's camera spot, its
// walls, floor and ceiling lit by its lamps, the guru standing in it.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "console/png_file.h"
#include "support/golden_support.h"

namespace {

void expectRunFrame(const char* variable, const char* golden, const char* prefix)
{
    const char* path = getenv(variable);
    ASSERT_NE(path, nullptr) << variable << " names the run's frame";
    std::vector<u8> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(pngRead(path, rgba, &width, &height)) << path;
    expectGoldenImage(goldenPath(__FILE__, golden), golden, rgba.data(), width, height, prefix);
}

TEST(PoseRoomVisit, DISABLED_TheBoardsFeedbackIsOnScreen)
{
    expectRunFrame("RUVU_VISIT_FRAME", "pose_room_feedback", "visit_");
}

TEST(SampleLevelRun, DISABLED_TheRoomIsOnScreen)
{
    expectRunFrame("RUVU_LEVEL_FRAME", "sample_level_room", "level_");
}

// The same run writes its sound (RUVU_LEVEL_WAV): the logo films' sound, from
// its first sounding sample frame to the silence after the films, is what
// the films hold, as the game wrote it before the sound device played beside
// them (its FNV-1a hash and length are that recording's). It starts when the films' first
// block follows the mixer's block in play, within 3 ms of 2.923 s (the
// publisher's film rings its first bell 50 ms in).
TEST(SampleLevelRun, DISABLED_TheFilmsAreHeard)
{
    const char* path = getenv("RUVU_LEVEL_WAV");
    ASSERT_NE(path, nullptr) << "RUVU_LEVEL_WAV names the run's sound";
    FILE* f = fopen(path, "rb");
    ASSERT_TRUE(f) << path;
    std::vector<u8> bytes;
    u8 block[65536];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    ASSERT_GT(bytes.size(), 44u);
    const size_t frames = (bytes.size() - 44) / 4;
    auto sounds = [&](size_t frame) {
        for (int i = 0; i < 4; i++)
            if (bytes[44 + 4 * frame + i])
                return true;
        return false;
    };
    size_t first = 0;
    while (first < frames && !sounds(first))
        first++;
    // The films end where a quarter second of silence begins: the level
    // that follows them plays its own ambience and chime.
    size_t last = first, quiet = 0;
    for (size_t i = first; i < frames && quiet < 12000; i++) {
        quiet = sounds(i) ? 0 : quiet + 1;
        if (!quiet)
            last = i + 1;
    }
    ASSERT_LT(first, frames) << "the run is silent";
    EXPECT_GE(first, 140321u);
    EXPECT_LE(first, 140321u + 144);
    EXPECT_EQ(133438u, last - first);
    u64 hash = 0xcbf29ce484222325ull;
    for (size_t i = 44 + 4 * first; i < 44 + 4 * last; i++)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    EXPECT_EQ(0xdce8c837d3f680ddull, hash);
}

} // namespace
