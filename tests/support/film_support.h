// Test films: made with the film writer from a pattern each test can compute
// again, so decoded pictures and sound can be checked against what was
// encoded.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SFilmShape {
    u32 width = 32;
    u32 height = 16;
    f32 frameRate = 30.0f;
    u32 frames = 6;
    u32 audioTracks = 0;
    u32 audioChannels = 2;
    u32 samplesPerFrame = 1600;
    int quality = 95;
};

// The pattern: red across, green down, blue tells the frame.
void filmPatternPixel(u32 frame, u32 x, u32 y, const SFilmShape& shape, u8 rgb[3]);
std::vector<u8> filmPatternPicture(u32 frame, const SFilmShape& shape);
// Film audio: a value for each track, frame, sample frame and channel.
s16 filmPatternSample(u32 track, u32 frame, u32 sample, u32 channel);
// The frame whose blue this is, or -1.
int filmFrameFromBlue(u8 blue);

// The bytes of a film of the pattern.
std::string makePatternFilm(const SFilmShape& shape);
