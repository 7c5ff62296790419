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

#include <stdlib.h>

#include <string>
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

// "ruvu_burns_the_pose_room_effects" writes a picture every 30 frames;
// "pose_room_effects_are_on_screen" runs this test with their folder in
// RUVU_EFFECTS_FRAMES: the incense's smoke and the lamps' flames at 10 and
// at 15 seconds, each particle a textured quad of its own age.
TEST(PoseRoomEffects, DISABLED_SmokeAndFlamesBurn)
{
    const char* folder = getenv("RUVU_EFFECTS_FRAMES");
    ASSERT_NE(folder, nullptr) << "RUVU_EFFECTS_FRAMES names the run's frames";
    for (const char* frame : { "000300", "000450" }) {
        const std::string path = std::string(folder) + "/frame_" + frame + ".png";
        const std::string golden = std::string("pose_room_effects_") + frame;
        std::vector<u8> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(pngRead(path.c_str(), rgba, &width, &height)) << path;
        expectGoldenImage(goldenPath(__FILE__, golden.c_str()), golden.c_str(), rgba.data(), width, height,
                          "effects_");
    }
}

} // namespace
