// Compares a frame with a PNG kept in tests/platform/golden/ within a small
// tolerance; RUVU_UPDATE_GOLDEN=1 writes the picture instead. A mismatch
// leaves "screens_<name>_actual.png" in the working directory to look at.
// The comparison itself is the shared one in support/golden_support.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/gx_state.h"
#include "support/golden_support.h"

inline std::string platformGoldenPath(const char* name)
{
    return goldenPath(__FILE__, name);
}

inline void expectGolden(const char* name, const SGXPicture& pic)
{
    expectGoldenImage(platformGoldenPath(name), name, pic.rgba, pic.width, pic.height, "screens_");
}
