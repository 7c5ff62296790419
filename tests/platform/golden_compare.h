// Compares a frame with a PNG kept in tests/platform/golden/ within a small
// tolerance; RUVU_UPDATE_GOLDEN=1 writes the picture instead. A mismatch
// leaves "<name>_actual.png" in the working directory to look at.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/gx_state.h"
#include "console/png_file.h"

inline std::string platformGoldenPath(const char* name)
{
    std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/')) + "/golden/" + name + ".png";
}

inline void expectGolden(const char* name, const SGXPicture& pic)
{
    ASSERT_TRUE(pic.rgba);
    std::string path = platformGoldenPath(name);
    const char* update = getenv("RUVU_UPDATE_GOLDEN");
    if (update && *update && strcmp(update, "0")) {
        ASSERT_TRUE(pngWrite(path.c_str(), pic.rgba, pic.width, pic.height, false)) << path;
        return;
    }
    std::vector<u8> golden;
    int w = 0, h = 0;
    ASSERT_TRUE(pngRead(path.c_str(), golden, &w, &h)) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(w, pic.width);
    ASSERT_EQ(h, pic.height);
    int bad = 0;
    for (int i = 0; i < w * h; i++)
        for (int c = 0; c < 3; c++)
            if (abs((int)golden[i * 4 + c] - (int)pic.rgba[i * 4 + c]) > 3) {
                bad++;
                break;
            }
    EXPECT_LE(bad, w * h / 500) << name << ": " << bad << " pixels differ";
    if (bad > w * h / 500)
        pngWrite((std::string("screens_") + name + "_actual.png").c_str(), pic.rgba, pic.width, pic.height, false);
}
