#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ai.h"
#include "console/host.h"
#include "console/sound_output.h"
#include "console/vi.h"
#include "platform/gcvideo.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "support/film_support.h"
#include "support/test_support.h"

namespace {

std::vector<s16> wavPcm(const std::string& path)
{
    std::string b = readHostFile(path);
    std::vector<s16> out;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        out.push_back((s16)((u8)b[i] | (u8)b[i + 1] << 8));
    return out;
}

TEST(FilmSound, TheFilmIsHeardInTimeWithItsFrames)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    SFilmShape shape;
    shape.frames = 8;
    shape.audioTracks = 1;
    shape.samplesPerFrame = 1600;   // 30 frames a second at 48 kHz
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CScopedOutputDir out;

    VIWaitForRetrace();
    char reason[300];
    ASSERT_TRUE(soundOutputStart("film.wav", reason, sizeof reason)) << reason;
    const s64 startFrame = soundOutputFrameAt(OSGetTime());
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    s64 firstShown = -1;    // the sample frame at which frame 0 was shown
    int result = 1;
    for (int i = 0; i < 60 && result != 0; i++) {
        VIWaitForRetrace();
        result = video.process();
        if (result == 1 && video.render() && firstShown < 0 && video.currentFrameNumber() == 0)
            firstShown = soundOutputFrameAt(OSGetTime()) - startFrame;
    }
    ASSERT_EQ(0, result);
    video.close();
    for (int i = 0; i < 4; i++)
        VIWaitForRetrace();
    soundOutputStop();

    std::vector<s16> pcm = wavPcm(out.file("film.wav"));
    ASSERT_GT(firstShown, 0);
    ASSERT_GT(pcm.size(), (size_t)firstShown * 2);
    size_t first = 0;
    while (first < pcm.size() && pcm[first] == 0)
        first++;
    ASSERT_LT(first, pcm.size()) << "no film sound";
    ASSERT_EQ(0u, first % 2);
    // The sound of frame 0 starts when frame 0 is shown, late by at most the
    // double buffer of the film's callback (two blocks of 240 frames).
    const s64 at = (s64)first / 2;
    EXPECT_GE(at, firstShown);
    EXPECT_LE(at, firstShown + 480);
    // Each sample frame of the film sounds in order, none lost or repeated,
    // each no earlier than its place in the film's time and late by at most
    // the double buffer: when a block's start finds the film's ring short,
    // the block is filled with silence and the film resumes in the next one.
    const u32 expected = (shape.frames - 1) * shape.samplesPerFrame;
    s64 p = at;
    for (u32 n = 0; n < expected; n++) {
        s16 left = filmPatternSample(0, n / 1600, n % 1600, 0);
        while (p < (s64)pcm.size() / 2 && pcm[2 * p] == 0 && pcm[2 * p + 1] == 0 && left != 0)
            p++;
        ASSERT_LT(p, (s64)pcm.size() / 2) << "film sample frame " << n << " is missing";
        ASSERT_EQ(left, pcm[2 * p]) << "film sample frame " << n;
        ASSERT_EQ(filmPatternSample(0, n / 1600, n % 1600, 1), pcm[2 * p + 1]) << "film sample frame " << n;
        ASSERT_GE(p, firstShown + n) << "film sample frame " << n;
        ASSERT_LE(p, firstShown + n + 480) << "film sample frame " << n;
        p++;
    }
    // After the film, silence.
    for (size_t i = pcm.size() - 2 * 800; i < pcm.size(); i++)
        ASSERT_EQ(0, pcm[i]) << i;
}

} // namespace
