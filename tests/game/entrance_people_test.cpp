// The entrance's people as seen: the ctest "ruvu_speaks_the_welcome_en"
// also writes two frames of the host's first line, a second and a half
// apart, while the host and the four guides stand and wait; this test, run
// with their folder in RUVU_WELCOME_FRAMES, finds each person's head and
// body changed between them: they breathe, sway and blink where they stand.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/png_file.h"

namespace {

TEST(EntrancePeople, DISABLED_ThePeopleMoveWhileTheyStand)
{
    const char* folder = getenv("RUVU_WELCOME_FRAMES");
    ASSERT_NE(folder, nullptr) << "RUVU_WELCOME_FRAMES names the run's frames";
    std::vector<u8> frames[2];
    int width = 0, height = 0;
    const char* const kFrames[2] = { "000200", "000245" };
    for (int i = 0; i < 2; i++) {
        const std::string path = std::string(folder) + "/frame_" + kFrames[i] + ".png";
        ASSERT_TRUE(pngRead(path.c_str(), frames[i], &width, &height)) << path;
    }
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // Each person's head and upper body in the entrance's picture, clear of
    // the others and of the message under them.
    const struct {
        const char* who;
        int x0, y0, x1, y1;
    } kPeople[] = {
        { "guide 1", 47, 228, 117, 330 }, { "guide 2", 195, 228, 265, 330 }, { "the host", 280, 222, 360, 330 },
        { "guide 3", 373, 228, 443, 330 }, { "guide 4", 521, 228, 591, 330 },
    };
    for (const auto& p : kPeople) {
        int changed = 0;
        for (int y = p.y0; y < p.y1; y++)
            for (int x = p.x0; x < p.x1; x++)
                changed += memcmp(&frames[0][4 * (y * width + x)], &frames[1][4 * (y * width + x)], 3) != 0;
        EXPECT_GT(changed, 300) << p.who << " stands still";
    }
}

} // namespace
