/*
 * Computes a film's pixels and sound samples as pure functions of their position, and encodes them
 * through the film writer. A test can therefore call the same functions again to learn what a
 * decoded film should hold.
 */
#include "support/film_support.h"

#include <gtest/gtest.h>

#include "console/thp_writer.h"

void filmPatternPixel(u32 frame, u32 x, u32 y, const SFilmShape& shape, u8 rgb[3])
{
    // The last column reaches 255; a one-pixel width would divide by zero, so it gives 0.
    rgb[0] = (u8)(shape.width > 1 ? x * 255 / (shape.width - 1) : 0);
    rgb[1] = (u8)(shape.height > 1 ? y * 255 / (shape.height - 1) : 0);
    // Blue runs from 20 to 240 and repeats every 12 frames, so frame 13 looks like frame 1.
    rgb[2] = (u8)(20 + (frame % 12) * 20);
}

int filmFrameFromBlue(u8 blue)
{
    // Rounds to the nearest step, so 47 gives 37 / 20 = 1. Blues under 10 are refused separately,
    // because a small negative quotient would truncate to frame 0.
    int step = (blue - 20 + 10) / 20;
    return blue >= 10 && step >= 0 && step < 12 ? step : -1;
}

std::vector<u8> filmPatternPicture(u32 frame, const SFilmShape& shape)
{
    std::vector<u8> rgb(shape.width * shape.height * 3);
    for (u32 y = 0; y < shape.height; y++)
        for (u32 x = 0; x < shape.width; x++)
            filmPatternPixel(frame, x, y, shape, &rgb[(y * shape.width + x) * 3]);
    return rgb;
}

s16 filmPatternSample(u32 track, u32 frame, u32 sample, u32 channel)
{
    // Values stay within -10000 to 9999, so negating them for the other channels still fits 16
    // bits.
    int v = (int)((frame * 331 + sample * 7 + track * 5000) % 20000) - 10000;
    return (s16)(channel ? -v : v);
}

std::string makePatternFilm(const SFilmShape& shape)
{
    CTHPFilmWriter writer;
    char reason[200];
    EXPECT_TRUE(writer.begin(shape.width, shape.height, shape.frameRate, shape.audioTracks, shape.audioChannels,
                             reason, sizeof reason)) << reason;
    for (u32 f = 0; f < shape.frames; f++) {
        std::vector<s16> audio;
        for (u32 t = 0; t < shape.audioTracks; t++)
            for (u32 s = 0; s < shape.samplesPerFrame; s++)
                for (u32 c = 0; c < shape.audioChannels; c++)
                    audio.push_back(filmPatternSample(t, f, s, c));
        std::vector<u8> rgb = filmPatternPicture(f, shape);
        // Samples are interleaved by channel, one whole track after another.
        EXPECT_TRUE(writer.addFrame(rgb.data(), shape.quality, audio.empty() ? nullptr : audio.data(),
                                    shape.audioTracks ? shape.samplesPerFrame : 0, reason, sizeof reason))
            << reason;
    }
    std::vector<u8> film;
    writer.finish(film);
    return std::string(film.begin(), film.end());
}
