// The last screen of every fatal error, as the program leaves it: the frame
// writer's last frame of a run that ends on the fatal drive error.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/frame_writer.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/png_file.h"
#include "console/sc.h"
#include "console/vi.h"
#include "golden_compare.h"
#include "platform/gcdvd.h"

namespace {

// The directory a death test's child writes its output to: named after the
// parent test process, which both sides can tell whichever way the child is
// started.
std::string deathOutputDir(pid_t parent)
{
    return "/tmp/ruvu-fatal-error-" + std::to_string((long)parent);
}

TEST(FatalErrorScreenDeathTest, TheFatalDriveErrorEndsWhiteOnBlackAsTheLastFrame)
{
    std::string dir = deathOutputDir(getpid());
    std::string file = dir + "/last_frame.png";
    // The child makes the directory: the test's own start runs again in the
    // child, so anything made here would be made there too and left behind.
    remove(file.c_str());
    EXPECT_EXIT(
        {
            std::string out = deathOutputDir(getppid());
            mkdir(out.c_str(), 0777);
            snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", out.c_str());
            hostOptions().language = SC_LANG_ENGLISH;
            VIConfigure(&GXNtsc480IntDf);
            frameWriterLastOption(nullptr);
            checkDVDStatusCode(kDVDStateFatalError);
        },
        testing::ExitedWithCode(kHostExitFatal), "An error has occurred\\.\n\nPress the Eject Button");

    std::vector<u8> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(pngRead(file.c_str(), rgba, &w, &h)) << "the fatal screen was not the last frame";
    remove(file.c_str());
    rmdir(dir.c_str());
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // reportError asks for white on black; the ROM font's glyphs are solid.
    int white = 0, other = 0;
    for (int i = 0; i < w * h; i++) {
        const u8* p = &rgba[(size_t)i * 4];
        bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
        bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
        white += isWhite;
        other += !isWhite && !isBlack;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, 3000);   // six lines of text
    expectGolden("fatal_screen", SGXPicture{ w, h, rgba.data(), 1 });
}

} // namespace
