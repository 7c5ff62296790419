#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ai.h"
#include "console/host.h"
#include "console/sound_output.h"
#include "console/thp.h"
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
    // From there every sample frame of the film sounds in order without a
    // break, the whole of the last frame's included: the film's sound is
    // queued ahead of the callback, so a block never finds the ring short
    // while frames remain, and the film ends only once its sound has been
    // handed to the audio DMA.
    const u32 expected = shape.frames * shape.samplesPerFrame;
    ASSERT_GE((s64)pcm.size() / 2, at + (s64)expected) << "the film's sound is cut short";
    for (u32 n = 0; n < expected; n++) {
        const size_t i = 2 * ((size_t)at + n);
        const u32 frame = n / shape.samplesPerFrame, sample = n % shape.samplesPerFrame;
        const s16 left = filmPatternSample(0, frame, sample, 0), right = filmPatternSample(0, frame, sample, 1);
        if (pcm[i] != left || pcm[i + 1] != right)
            FAIL() << (pcm[i] == 0 && pcm[i + 1] == 0 ? "silence" : "wrong sound") << " at sample " << sample
                   << " of frame " << frame << " (sample frame " << at + n << " of the output)";
    }
    // After the film, silence.
    for (size_t i = pcm.size() - 2 * 800; i < pcm.size(); i++)
        ASSERT_EQ(0, pcm[i]) << i;
}

// The last frame waits for its sound only while something plays the DMA:
// with no sound output the film's ring is never drained, and the film must
// still end, soon after the sound left in the ring would have played.
TEST(FilmSound, AnUndrainedSoundDoesNotHoldTheFilmOpen)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    SFilmShape shape;
    shape.frames = 4;
    shape.audioTracks = 1;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    int result = 1, retraces = 0, lastShownAt = -1;
    while (retraces < 40 && result != 0) {
        VIWaitForRetrace();
        retraces++;
        result = video.process();
        if (result == 1 && video.render() && video.currentFrameNumber() == (int)shape.frames - 1)
            lastShownAt = retraces;
    }
    ASSERT_EQ(0, result) << "the film never ended";
    ASSERT_GT(lastShownAt, 0);
    // It waits no longer than the sound left in the ring takes to play (the
    // whole film's here, two retraces a frame) and a frame period more.
    EXPECT_LE(retraces - lastShownAt, (int)shape.frames * 2 + 2 + 1);
    video.close();
}

// Closed in the middle, the film leaves silence behind: the DMA repeats the
// block queued last until someone queues another, and with no callback to
// take over that must not be the film's sound.
TEST(FilmSound, ClosingTheFilmLeavesSilence)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    SFilmShape shape;
    shape.frames = 8;
    shape.audioTracks = 1;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CScopedOutputDir out;
    VIWaitForRetrace();
    char reason[300];
    ASSERT_TRUE(soundOutputStart("film.wav", reason, sizeof reason)) << reason;
    AIDCallback before = AIRegisterDMACallback(nullptr);
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    for (int i = 0; i < 8; i++) {
        VIWaitForRetrace();
        if (video.process() == 1)
            video.render();
    }
    video.close();
    for (int i = 0; i < 6; i++)
        VIWaitForRetrace();
    soundOutputStop();
    AIRegisterDMACallback(before);

    std::vector<s16> pcm = wavPcm(out.file("film.wav"));
    ASSERT_GT(pcm.size(), (size_t)2 * 4800);
    bool heard = false;
    for (size_t i = 0; i + 2 * 4800 < pcm.size(); i++)
        heard = heard || pcm[i] != 0;
    EXPECT_TRUE(heard) << "the film was never heard";
    // A retrace after the close nothing of the film is left.
    for (size_t i = pcm.size() - 2 * 4000; i < pcm.size(); i++)
        ASSERT_EQ(0, pcm[i]) << "sample " << i / 2 << " of " << pcm.size() / 2;
}

} // namespace
