// Writes ".wdf" water files (water.h), little-endian, as CWater::loadBinary
// reads them, and makes the wave animation the disc builder stores. Used by
// the disc builder and by tests that need real files.
#pragma once

#include <vector>

#include "console/types.h"

struct SWaterSource {
    u32 framesPerSecond = 30;
    u32 seconds = 1;
    u32 frameCount = 1;
    u32 gridSize = 64;
    float heightScale = 0.01f;
    std::vector<s8> samples;   // frameCount x gridSize x gridSize, frame after frame, rows along z
};

void writeWaterFile(std::vector<u8>& out, const SWaterSource& water);

// A looping swell: the sum of a few travelling sine waves that each repeat
// over the grid and over the frames, so the animation tiles in space and in
// time. amplitude is the largest sample (at most 127).
void makeWaterWaves(SWaterSource& water, int waveCount, int amplitude, u32 seed);
