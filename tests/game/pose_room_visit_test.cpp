// The frame of the sample pose room's visit that shows the board's
// feedback (the ctest "ruvu_visits_the_pose_room" plays the visit and
// writes it; "pose_room_visit_shows_the_feedback" runs this test with the
// frame's path in RUVU_VISIT_FRAME): the quadrants of both feet, coloured
// by the player's lean against the weight recorded at step-on, the
// breathing picture and the pose's board icon, over the guru drawn as its
// body model from the level's camera spot.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "console/png_file.h"
#include "support/golden_support.h"

namespace {

TEST(PoseRoomVisit, DISABLED_TheBoardsFeedbackIsOnScreen)
{
    const char* path = getenv("RUVU_VISIT_FRAME");
    ASSERT_NE(path, nullptr) << "RUVU_VISIT_FRAME names the visit's frame";
    std::vector<u8> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(pngRead(path, rgba, &width, &height)) << path;
    expectGoldenImage(goldenPath(__FILE__, "pose_room_feedback"), "pose_room_feedback", rgba.data(), width,
                      height, "visit_");
}

} // namespace
