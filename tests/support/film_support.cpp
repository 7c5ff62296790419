#include "support/film_support.h"

#include <gtest/gtest.h>

#include "console/thp_writer.h"

void filmPatternPixel(u32 frame, u32 x, u32 y, const SFilmSpec& spec, u8 rgb[3])
{
    rgb[0] = (u8)(spec.width > 1 ? x * 255 / (spec.width - 1) : 0);
    rgb[1] = (u8)(spec.height > 1 ? y * 255 / (spec.height - 1) : 0);
    rgb[2] = (u8)(20 + (frame % 12) * 20);
}

int filmFrameFromBlue(u8 blue)
{
    int step = (blue - 20 + 10) / 20;
    return blue >= 10 && step >= 0 && step < 12 ? step : -1;
}

std::vector<u8> filmPatternPicture(u32 frame, const SFilmSpec& spec)
{
    std::vector<u8> rgb(spec.width * spec.height * 3);
    for (u32 y = 0; y < spec.height; y++)
        for (u32 x = 0; x < spec.width; x++)
            filmPatternPixel(frame, x, y, spec, &rgb[(y * spec.width + x) * 3]);
    return rgb;
}

s16 filmPatternSample(u32 track, u32 frame, u32 sample, u32 channel)
{
    int v = (int)((frame * 331 + sample * 7 + track * 5000) % 20000) - 10000;
    return (s16)(channel ? -v : v);
}

std::string makePatternFilm(const SFilmSpec& spec)
{
    CTHPFilmWriter writer;
    char reason[200];
    EXPECT_TRUE(writer.begin(spec.width, spec.height, spec.frameRate, spec.audioTracks, spec.audioChannels,
                             reason, sizeof reason)) << reason;
    for (u32 f = 0; f < spec.frames; f++) {
        std::vector<s16> audio;
        for (u32 t = 0; t < spec.audioTracks; t++)
            for (u32 s = 0; s < spec.samplesPerFrame; s++)
                for (u32 c = 0; c < spec.audioChannels; c++)
                    audio.push_back(filmPatternSample(t, f, s, c));
        std::vector<u8> rgb = filmPatternPicture(f, spec);
        EXPECT_TRUE(writer.addFrame(rgb.data(), spec.quality, audio.empty() ? nullptr : audio.data(),
                                    spec.audioTracks ? spec.samplesPerFrame : 0, reason, sizeof reason))
            << reason;
    }
    std::vector<u8> film;
    writer.finish(film);
    return std::string(film.begin(), film.end());
}
