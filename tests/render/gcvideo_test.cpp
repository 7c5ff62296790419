#include "platform/gcvideo.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/ai.h"
#include "console/gx_state.h"
#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "console/thp.h"
#include "console/thp_writer.h"
#include "console/vi.h"
#include "support/backend_support.h"
#include "support/disc_support.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "support/film_support.h"
#include "support/test_support.h"

namespace {

// The film draws through the GX back end, which is started once.
class ThpVideo : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(startBackend());
    }
};

// The frame that should be on screen at a tick when a film opened at start:
// frame j is due once more than j + 1 periods have passed.
int expectedFrame(u32 tick, u32 start, int period, int lastFrame)
{
    s64 elapsed = (s32)(tick - start);
    int frames = elapsed > 0 ? (int)((elapsed - 1) / period) - 1 : -1;
    return frames > lastFrame ? lastFrame : frames;
}

// The frame the decoded picture shows, read from its blue.
int pictureFrame()
{
    const u8* rgb = THPSimpleGetCurrentPicture(nullptr);
    return rgb ? filmFrameFromBlue(rgb[2]) : -1;
}

// One pass of the owner's loop at each retrace, as the video player drives it.
struct SStep {
    u32 tick;
    int result;     // of process
    bool rendered;
    int frame;      // after the pass
    int picture;    // the frame the decoded picture shows (modulo 12)
};

std::vector<SStep> playToEnd(CTHPVideo& video, int maxRetraces)
{
    std::vector<SStep> steps;
    for (int i = 0; i < maxRetraces; i++) {
        VIWaitForRetrace();
        SStep step = { OSGetTick(), video.process(), false, -1, -1 };
        if (step.result == 1)
            step.rendered = video.render();
        step.frame = video.currentFrameNumber();
        step.picture = pictureFrame();
        steps.push_back(step);
        if (step.result == 0)
            break;
    }
    return steps;
}

TEST_F(ThpVideo, FramePeriodFollowsTheTimerClock)
{
    struct SCase { float rate; int period; };
    const SCase cases[] = {
        { 30.0f, 2024979 },          // 486 × 33333 / 8
        { 60.0f, 1012520 },          // 486 × 16667 / 8
        { 25.0f, 2430000 },
        { 29.97f, 2027045 },         // 486 × 33367 / 8
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.period, thpFramePeriod(c.rate)) << c.rate;
}

TEST_F(ThpVideo, FramesAreShownAtTheirTimes)
{
    struct SCase { float rate; u32 frames; };
    const SCase cases[] = { { 30.0f, 10 }, { 12.0f, 5 }, { 60.0f, 8 } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.rate);
        SFilmShape shape;
        shape.frameRate = c.rate;
        shape.frames = c.frames;
        CScopedDiscRoot disc;
        disc.addFile("videos/logo.thp", makePatternFilm(shape));
        CTHPVideo video;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(video.open("videos\\logo.thp", error, warnings)) << error.text;
        const u32 start = OSGetTick();
        const int period = thpFramePeriod(c.rate);
        std::vector<SStep> steps = playToEnd(video, 400);
        ASSERT_EQ(0, steps.back().result);
        int previous = -1;
        for (const SStep& s : steps) {
            if (s.result == 0)
                break;
            EXPECT_EQ(expectedFrame(s.tick, start, period, (int)c.frames - 1), s.frame);
            EXPECT_EQ(s.result == 1, s.frame == previous + 1) << "one new frame per due pass";
            if (s.frame >= 0) {
                EXPECT_EQ(s.frame % 12, s.picture);
            }
            previous = s.frame;
        }
        EXPECT_EQ((int)c.frames - 1, previous);
        // It ends at the first pass after the last frame was drawn.
        const SStep& end = steps.back();
        EXPECT_GT((s32)(end.tick - start), (s32)c.frames * period);
        EXPECT_LE((s32)(end.tick - start), (s32)c.frames * period + 2 * (s32)viRetraceTicks());
        video.close();
    }
}

TEST_F(ThpVideo, ALateRenderDecodesTheMissedFramesAndDrawsTheLast)
{
    SFilmShape shape;
    shape.frames = 12;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    const int period = video.framePeriod();
    // Two periods behind: one render decodes the due frame and the one
    // after, and draws only the later.
    hostAdvanceClock(2 * period + 10);
    ASSERT_EQ(1, video.process());
    const u32 primitives = gxCounters().primitives;
    ASSERT_TRUE(video.render());
    EXPECT_EQ(1, video.currentFrameNumber());
    EXPECT_EQ(1, pictureFrame());
    EXPECT_EQ(1u, gxCounters().primitives - primitives) << "one picture drawn";
    EXPECT_EQ(2, video.process()) << "nothing more is due";
    hostAdvanceClock(period);
    ASSERT_EQ(1, video.process());
    ASSERT_TRUE(video.render());
    EXPECT_EQ(2, video.currentFrameNumber());
}

TEST_F(ThpVideo, TimingRecoversAfterADiscError)
{
    SFilmShape shape;
    shape.frames = 40;
    CScopedDiscRoot disc;
    disc.addFile("videos/pose.thp", makePatternFilm(shape));
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("videos/pose.thp", error, warnings));
    const u32 start = OSGetTick();
    const int period = video.framePeriod();
    const int last = (int)shape.frames - 1;
    // Play a little, then the drive fails long enough to use up every frame
    // read ahead and stall the picture for a while.
    while (video.currentFrameNumber() < 4) {
        VIWaitForRetrace();
        if (video.process() == 1)
            video.render();
    }
    DVDHostFailNextReads(kTHPReadBuffers + 20);
    std::vector<SStep> steps = playToEnd(video, 600);
    ASSERT_EQ(0, steps.back().result);
    int stalled = 0;
    bool recovered = false;
    int catchUp = 0;
    for (size_t i = 0; i + 1 < steps.size(); i++) {
        const SStep& s = steps[i];
        int expected = expectedFrame(s.tick, start, period, last);
        if (s.result == 1 && !s.rendered) {
            stalled++;
            EXPECT_FALSE(recovered) << "the stall is one stretch";
            EXPECT_LT(s.frame, expected);
            continue;
        }
        if (stalled > 0 && !recovered) {
            recovered = true;
            catchUp = s.frame - steps[i - 1].frame;
        }
        // Outside the stall the picture is the one the clock asks for.
        EXPECT_EQ(expected, s.frame) << "pass " << i;
        EXPECT_EQ(s.frame % 12, s.picture);
    }
    EXPECT_GE(stalled, 10);
    ASSERT_TRUE(recovered);
    EXPECT_GE(catchUp, stalled / 2) << "the missed frames are drawn in one pass";
    // The film ends when an undisturbed one would.
    EXPECT_GT((s32)(steps.back().tick - start), (s32)shape.frames * period);
    EXPECT_LE((s32)(steps.back().tick - start), (s32)shape.frames * period + 2 * (s32)viRetraceTicks());
}

TEST_F(ThpVideo, ForcedSmoothingCountsRetraces)
{
    SFilmShape shape;
    shape.frameRate = 10.0f;   // six retraces a frame by the clock
    shape.frames = 6;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    gTHPForceNumFramesSmooth = 2;
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    std::vector<SStep> steps = playToEnd(video, 100);
    gTHPForceNumFramesSmooth = 0;
    ASSERT_EQ(0, steps.back().result);
    for (size_t i = 0; i + 1 < steps.size(); i++)
        EXPECT_EQ((int)(i + 1) / 2 - 1, steps[i].frame) << "retrace " << i + 1;
}

TEST_F(ThpVideo, SoundOfTheChosenTrackReachesTheAudioInterface)
{
    SFilmShape shape;
    shape.frames = 4;
    shape.audioTracks = 2;
    shape.audioChannels = 2;
    shape.samplesPerFrame = 1600;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CTHPVideo video;
    video.setAudioTrack(1);
    EXPECT_EQ(1, video.getAudioTrack());
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    EXPECT_TRUE(AIHostDMARunning());
    s16 block[480];
    // The block queued at open is silence.
    ASSERT_EQ(960u, AIHostTakeDMA(block, sizeof block));
    for (s16 v : block)
        ASSERT_EQ(0, v);
    hostAdvanceClock(2 * video.framePeriod() + 1);
    ASSERT_EQ(1, video.process());
    ASSERT_TRUE(video.render());
    // The callback queued the film's sound: frame 0 of track 1, in order.
    for (u32 taken = 0; taken < 1600; taken += 240) {
        ASSERT_EQ(960u, AIHostTakeDMA(block, sizeof block));
        u32 n = taken + 240 <= 1600 ? 240 : 1600 - taken;
        if (taken == 0)
            continue;   // this block was filled before render decoded the frame
        for (u32 s = 0; s < n; s++)
            ASSERT_EQ(filmPatternSample(1, 0, taken - 240 + s, 0), block[2 * s]) << taken << "+" << s;
    }
    video.close();
    // The callback it replaced is back: no more film sound.
    EXPECT_EQ(nullptr, AIRegisterDMACallback(nullptr));

    // Opening twice without a close still gives the first callback back at the end.
    AIDCallback before = []() {};
    AIRegisterDMACallback(before);
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    video.close();
    EXPECT_EQ(before, AIRegisterDMACallback(nullptr));
}

TEST_F(ThpVideo, OpenFailuresAreReportedAndCloseIsSafe)
{
    SFilmShape shape;
    std::string film = makePatternFilm(shape);
    CScopedDiscRoot disc;
    disc.addFile("videos/bad.thp", "XHPF" + film.substr(4));
    struct SCase { const char* name; const char* error; const char* warning; };
    const SCase cases[] = {
        { "videos\\none.thp", "could not open video videos/none.thp\n", "no such film" },
        { "videos\\bad.thp", "could not open video videos/bad.thp\n", "bad magic" },
    };
    for (const SCase& c : cases) {
        CTHPVideo video;
        DynamicString error;
        CStrList warnings;
        EXPECT_FALSE(video.open(c.name, error, warnings));
        EXPECT_STREQ(c.error, error.text);
        ASSERT_EQ(1, warnings.n());
        EXPECT_NE(nullptr, strstr(warnings[0], c.warning)) << warnings[0];
        video.close();
        video.close();
    }
}

TEST_F(ThpVideo, AFrameThatCannotBeDecodedEndsTheFilmWithItsReason)
{
    SFilmShape shape;
    std::vector<u8> rgb = filmPatternPicture(0, shape);
    std::vector<u8> picture;
    char reason[200];
    ASSERT_TRUE(thpEncodePicture(rgb.data(), shape.width, shape.height, 90, picture, reason, sizeof reason));
    CTHPFilmWriter writer;
    ASSERT_TRUE(writer.begin(shape.width, shape.height, 30.0f, 0, 0, reason, sizeof reason));
    ASSERT_TRUE(writer.addRawFrame(picture.data(), picture.size(), nullptr, 0, reason, sizeof reason));
    ASSERT_TRUE(writer.addRawFrame(picture.data(), picture.size() / 2, nullptr, 0, reason, sizeof reason));
    ASSERT_TRUE(writer.addRawFrame(picture.data(), picture.size(), nullptr, 0, reason, sizeof reason));
    std::vector<u8> film;
    writer.finish(film);
    CScopedDiscRoot disc;
    disc.addFile("film.thp", std::string(film.begin(), film.end()));
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    std::vector<SStep> steps;
    std::string report = captureReport([&] { steps = playToEnd(video, 100); });
    EXPECT_NE(std::string::npos, report.find("Fail to decode video data: frame 1: corrupt picture")) << report;
    // Frame 0 was shown, frame 1 stopped the film, frame 2 never came.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(0, steps.back().result);
    EXPECT_EQ(0, steps.back().frame);
    EXPECT_EQ(2, (int)std::count_if(steps.begin(), steps.end(), [](const SStep& s) { return s.result == 1; }));
    EXPECT_FALSE(video.render()) << "nothing more is decoded";
    video.close();
}

TEST_F(ThpVideo, DrawsFullScreenWithThe30HzLockOffWhilePlaying)
{
    SFilmShape shape;
    shape.width = 64;
    shape.height = 48;
    shape.frames = 3;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    gLockTo30Hz = true;
    CTHPVideo video;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    EXPECT_TRUE(gLockTo30Hz);
    const GXRenderModeObj* mode = getGXRenderModeObj();
    int drawn = 0;
    for (int i = 0; i < 60; i++) {
        VIWaitForRetrace();
        int result = video.process();
        if (result == 0)
            break;
        EXPECT_FALSE(gLockTo30Hz);
        if (result != 1)
            continue;
        gxResetCounters();
        ASSERT_TRUE(video.render());
        drawn++;
        // One textured quad over the whole frame, then the wait for drawing.
        EXPECT_EQ(1u, gxCounters().primitives);
        EXPECT_EQ(4u, gxCounters().vertices);
        EXPECT_EQ(1u, gxCounters().drawDones);
        const SGXState& state = gxState();
        EXPECT_EQ((f32)mode->fbWidth, state.viewport[2]);
        EXPECT_EQ((f32)mode->efbHeight, state.viewport[3]);
        ASSERT_TRUE(state.texMapLoaded[0]);
        const GXTexObj& texture = state.texMaps[0];
        ASSERT_EQ((u32)GX_TF_RGBA8, texture.format);
        ASSERT_EQ(64, texture.width);
        ASSERT_EQ(48, texture.height);
        // The texture GX reads holds the frame's picture as the writer encoded it.
        std::vector<u8> rgba(64 * 48 * 4);
        ASSERT_TRUE(gxDecodeTexture(texture.image, GX_TF_RGBA8, 64, 48, nullptr, 0, 0, rgba.data()));
        std::vector<u8> expected = filmPatternPicture((u32)video.currentFrameNumber(), shape);
        int largest = 0;
        for (u32 p = 0; p < 64 * 48; p++)
            for (int c = 0; c < 3; c++)
                largest = std::max(largest, abs((int)rgba[p * 4 + c] - (int)expected[p * 3 + c]));
        EXPECT_LE(largest, 16) << "frame " << video.currentFrameNumber();
        // And the frame buffer shows it over the whole screen: every film
        // pixel covers a block of the frame; the block's middle shows it.
        const u32 blockW = mode->fbWidth / 64, blockH = mode->efbHeight / 48;
        int worst = 0;
        for (u32 y = 0; y < 48; y += 3)
            for (u32 x = 0; x < 64; x += 3) {
                GXColor c = gxEfbColor(x * blockW + blockW / 2, y * blockH + blockH / 2);
                const u8* e = &expected[(y * 64 + x) * 3];
                worst = std::max({ worst, abs(c.r - e[0]), abs(c.g - e[1]), abs(c.b - e[2]) });
            }
        EXPECT_LE(worst, 10) << "frame " << video.currentFrameNumber();
    }
    EXPECT_EQ(3, drawn);
    EXPECT_TRUE(gLockTo30Hz) << "the lock is back once the film has ended";
    video.close();
    EXPECT_TRUE(gLockTo30Hz);

    // Closing in the middle of the film puts the lock back as well.
    ASSERT_TRUE(video.open("film.thp", error, warnings));
    video.process();
    EXPECT_FALSE(gLockTo30Hz);
    video.close();
    EXPECT_TRUE(gLockTo30Hz);
}

} // namespace
