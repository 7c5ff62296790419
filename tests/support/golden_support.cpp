/*
 * Finds the golden PNG that belongs to a test's source, then either writes the drawn picture there
 * or reads the PNG back and counts the pixels that differ. An environment variable, read again at
 * each comparison, picks between the two. An unreadable PNG or a wrong size ends the check at
 * once, while too many differing pixels are recorded without stopping, so that the picture can
 * still be saved.
 */
#include "support/golden_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "console/png_file.h"

std::string testSourcePath(const char* testSource)
{
    if (testSource[0] == '/')
        return testSource;
    std::string path = RUVU_COMPILE_DIR;
    path += '/';
    path += testSource;
    return path;
}

std::string goldenPath(const char* testSource, const char* name)
{
    std::string file = testSourcePath(testSource);
    // The path holds a slash even for a relative source, because testSourcePath joins with one:
    // /src/a.cpp and "menu" give /src/golden/menu.png.
    return file.substr(0, file.find_last_of('/')) + "/golden/" + name + ".png";
}

bool goldenUpdateRequested()
{
    const char* update = getenv("RUVU_UPDATE_GOLDEN");
    return update && *update && strcmp(update, "0");
}

void expectGoldenImage(const std::string& path, const char* name, const u8* rgba, int width, int height,
                       const char* actualPrefix)
{
    ASSERT_TRUE(rgba) << name;
    if (goldenUpdateRequested()) {
        ASSERT_TRUE(pngWrite(path.c_str(), rgba, width, height, false)) << path;
        return;
    }
    std::vector<u8> golden;
    int w = 0, h = 0;
    ASSERT_TRUE(pngRead(path.c_str(), golden, &w, &h)) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    // Within 3 levels a channel; a few pixels on edges may differ more.
    int bad = 0, worst = 0;
    // Alpha is left out, and the break counts a pixel once however many of its channels are off.
    for (int i = 0; i < w * h; i++) {
        for (int c = 0; c < 3; c++) {
            const int d = abs((int)golden[i * 4 + c] - (int)rgba[i * 4 + c]);
            worst = d > worst ? d : worst;
            if (d > 3) {
                bad++;
                break;
            }
        }
    }
    // Whole-number division: 160 × 120 is 19200 pixels and allows 38, while a picture under 500
    // pixels allows none.
    EXPECT_LE(bad, w * h / 500) << name << ": " << bad << " pixels differ, worst by " << worst;
    if (bad > w * h / 500) {
        const std::string out = std::string(actualPrefix) + name + "_actual.png";
        pngWrite(out.c_str(), rgba, width, height, false);
    }
}
