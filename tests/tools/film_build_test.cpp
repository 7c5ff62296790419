#include "film_build.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/thp.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
}

void writePng(const std::string& path, u32 width, u32 height, u8 grey)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    std::vector<u8> rgb(width * height * 3, grey);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

// A picture of one colour with alpha, clear but for a square of side
// `inner` in its middle.
void writePngSquare(const std::string& path, u32 size, u32 inner, const u8 rgba[4])
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA;
    std::vector<u8> pixels(size * size * 4, 0);
    const u32 lo = (size - inner) / 2;
    for (u32 y = lo; y < lo + inner; y++)
        for (u32 x = lo; x < lo + inner; x++)
            memcpy(&pixels[(y * size + x) * 4], rgba, 4);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

// Opens the built film with the player and decodes every frame.
struct SPlayed {
    u32 frames = 0;
    u32 width = 0;
    u32 height = 0;
    float rate = 0;
    std::vector<u8> firstPixels;   // frame by frame, the first pixel's red
    std::vector<std::vector<u8>> pictures;   // frame by frame, RGB
    u32 samples = 0;               // sound sample frames of the whole film
    std::vector<s16> left;         // the left channel, sample by sample
};

SPlayed play(const std::string& discName)
{
    SPlayed played;
    THPSimpleInit();
    if (!THPSimpleOpen(discName.c_str())) {
        ADD_FAILURE() << THPSimpleGetLastError();
        return played;
    }
    THPVideoInfo info;
    THPSimpleGetVideoInfo(&info);
    played.width = info.xSize;
    played.height = info.ySize;
    played.frames = THPSimpleGetTotalFrame();
    played.rate = THPSimpleGetFrameRate();
    u8* memory = (u8*)aligned_alloc(32, (THPSimpleCalcNeedMemory() + 31) & ~31u);
    THPSimpleSetBuffer(memory);
    EXPECT_TRUE(THPSimplePreLoad(FALSE));
    THPSimpleAudioStart();
    while (THPSimpleDecode(0) == kTHPDecodeOK) {
        const u8* picture = THPSimpleGetCurrentPicture(nullptr);
        played.firstPixels.push_back(picture[0]);
        played.pictures.emplace_back(picture, picture + (size_t)info.xSize * info.ySize * 3);
        s16 sound[2 * 4096];
        u32 n;
        while ((n = THPSimpleAudioOutput((s16*)memset(sound, 0, sizeof sound), 4096, 127)) > 0) {
            played.samples += n;
            for (u32 i = 0; i < n; i++)
                played.left.push_back(sound[2 * i]);
        }
    }
    THPSimpleQuit();
    free(memory);
    return played;
}

TEST(FilmBuild, PatternFilmWithAToneHasTheAskedShapeAndSound)
{
    CScopedDiscRoot disc;
    writeText(disc.path() + "/logo.film", "# the logo\nwidth = 64\nheight = 48\nrate = 25\nframes = 10\ntone = 440\n");
    char error[300] = "";
    ASSERT_TRUE(isFilmSource("logo.FILM"));
    EXPECT_FALSE(isFilmSource("logo.thp"));
    ASSERT_TRUE(buildFilm((disc.path() + "/logo.film").c_str(), (disc.path() + "/logo.thp").c_str(), error,
                          sizeof error)) << error;
    SPlayed played = play("logo.thp");
    EXPECT_EQ(10u, played.frames);
    EXPECT_EQ(64u, played.width);
    EXPECT_EQ(48u, played.height);
    EXPECT_FLOAT_EQ(25.0f, played.rate);
    EXPECT_EQ(10u, played.firstPixels.size());
    EXPECT_EQ(48000u * 10 / 25, played.samples) << "the sound lasts as long as the pictures";
}

TEST(FilmBuild, PicturesFromAFolderAreTakenInNameOrder)
{
    CScopedDiscRoot disc;
    disc.addFile("logo/.keep", "");
    writePng(disc.path() + "/logo/b.png", 32, 16, 200);
    writePng(disc.path() + "/logo/a.png", 32, 16, 40);
    writePng(disc.path() + "/logo/c.PNG", 32, 16, 120);
    writeText(disc.path() + "/logo.film", "width = 32\nheight = 16\npictures = logo\n");
    char error[300] = "";
    ASSERT_TRUE(buildFilm((disc.path() + "/logo.film").c_str(), (disc.path() + "/logo.thp").c_str(), error,
                          sizeof error)) << error;
    SPlayed played = play("logo.thp");
    ASSERT_EQ(3u, played.frames);
    ASSERT_EQ(3u, played.firstPixels.size());
    EXPECT_NEAR(40, played.firstPixels[0], 3);
    EXPECT_NEAR(200, played.firstPixels[1], 3);
    EXPECT_NEAR(120, played.firstPixels[2], 3);
    EXPECT_EQ(0u, played.samples);
}

// The colour of a film pixel, each channel compared within the JPEG's error.
::testing::AssertionResult pixelNear(const SPlayed& played, u32 frame, u32 x, u32 y, int r, int g, int b)
{
    const u8* p = &played.pictures[frame][((size_t)y * played.width + x) * 3];
    const int want[3] = { r, g, b };
    for (int c = 0; c < 3; c++)
        if (abs(p[c] - want[c]) > 12)
            return ::testing::AssertionFailure() << "frame " << frame << " at " << x << "," << y << " is " << (int)p[0]
                                                 << " " << (int)p[1] << " " << (int)p[2];
    return ::testing::AssertionSuccess();
}

// A composed film: a red square slides from the left to the right over a
// gradient from blue to green, fading in and out as its keys say; the film
// fades up from black and back down, and a note sounds from its middle.
TEST(FilmBuild, ComposedFilmsMoveTheirLayersByTheirKeys)
{
    CScopedDiscRoot disc;
    disc.addFile("logo.art/.keep", "");
    const u8 red[4] = { 255, 0, 0, 255 };
    writePngSquare(disc.path() + "/logo.art/square.png", 16, 8, red);
    writeText(disc.path() + "/logo.film", "width = 64\nheight = 64\nrate = 10\nframes = 11\nquality = 95\n"
                                          "background = 0 0 255 0 255 0\n"
                                          "layer = logo.art/square.png\n"
                                          "key = 0 16 32 2 1\nkey = 0.5 48 32 2 1\nkey = 0.8 48 32 2 0\n"
                                          "fade = 0.1 0.1\nnote = 0.5 440 0.3 1\n");
    char error[300] = "";
    ASSERT_TRUE(buildFilm((disc.path() + "/logo.film").c_str(), (disc.path() + "/logo.thp").c_str(), error,
                          sizeof error)) << error;
    SPlayed played = play("logo.thp");
    ASSERT_EQ(11u, played.pictures.size());
    // Faded from black at the start and to black at the end.
    EXPECT_TRUE(pixelNear(played, 0, 2, 2, 0, 0, 0));
    EXPECT_TRUE(pixelNear(played, 10, 32, 32, 0, 0, 0));
    // Frame 2: the gradient (blue at the top, green at the bottom), the
    // square 16 wide at its first key round x 16; x 48 is background.
    EXPECT_TRUE(pixelNear(played, 2, 32, 1, 0, 4, 251));
    EXPECT_TRUE(pixelNear(played, 2, 32, 62, 0, 251, 4));
    // Eased: at 0.1 s it has gone a tenth of the way (x 19), not a fifth.
    EXPECT_TRUE(pixelNear(played, 1, 13, 32, 255, 0, 0)) << "it leaves its first key slowly";
    EXPECT_TRUE(pixelNear(played, 1, 48, 32, 0, 128, 128));
    // Frame 5 at the second key: the square stands at x 48, not at 16.
    EXPECT_TRUE(pixelNear(played, 5, 48, 32, 255, 0, 0));
    EXPECT_TRUE(pixelNear(played, 5, 16, 32, 0, 128, 128));
    // Past the middle of the way at 0.3 s.
    EXPECT_TRUE(pixelNear(played, 3, 35, 32, 255, 0, 0));
    // At its last key the square is clear again, and it holds so.
    EXPECT_TRUE(pixelNear(played, 8, 48, 32, 0, 128, 128));
    // The note: silence until 0.5 s, then a strike that dies away by 0.8 s.
    ASSERT_EQ(48000u * 11 / 10, played.left.size());
    auto loudest = [&](double from, double to) {
        int peak = 0;
        for (size_t i = (size_t)(from * 48000); i < (size_t)(to * 48000); i++)
            peak = std::max(peak, abs(played.left[i]));
        return peak;
    };
    EXPECT_EQ(0, loudest(0.0, 0.49));
    EXPECT_GT(loudest(0.5, 0.55), 8000);
    EXPECT_LT(loudest(0.7, 0.79), loudest(0.5, 0.55) / 4);
    EXPECT_EQ(0, loudest(0.81, 1.1));
}

// The sample disc's logo films are composed from their art: each has its
// length and its bell notes, shows its ground at the corner and its mark,
// which differs from the ground, in the middle of its middle frame.
TEST(FilmBuild, TheSampleLogoFilmsAreComposedFromTheirArt)
{
    struct SCase {
        const char* source;
        u32 frames;
        int corner[3];   // the ground at the top left, midway
    } const kCases[] = {
        { "videos/publisher.film", 30, { 252, 248, 240 } },
        { "video/vorrel.film", 60, { 10, 18, 36 } },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.source);
        CScopedDiscRoot disc;
        char error[300] = "";
        ASSERT_TRUE(buildFilm((std::string(RUVU_SOURCE_DIR "/disc-src/loose/") + c.source).c_str(),
                              (disc.path() + "/logo.thp").c_str(), error, sizeof error)) << error;
        SPlayed played = play("logo.thp");
        ASSERT_EQ(c.frames, played.pictures.size());
        const u32 middle = c.frames / 2;
        EXPECT_TRUE(pixelNear(played, middle, 0, 0, c.corner[0], c.corner[1], c.corner[2]));
        EXPECT_FALSE(pixelNear(played, middle, played.width / 2, played.height / 3, c.corner[0], c.corner[1],
                               c.corner[2]));
        int peak = 0;
        for (s16 v : played.left)
            peak = std::max(peak, abs(v));
        EXPECT_GT(peak, 4000);
    }
}

TEST(FilmBuild, BadSourcesAreRefusedWithTheReason)
{
    CScopedDiscRoot disc;
    disc.addFile("small/.keep", "");
    writePng(disc.path() + "/small/a.png", 8, 8, 0);
    struct SCase { const char* text; const char* reason; };
    const SCase cases[] = {
        { "width 64\n", "expected NAME = VALUE" },
        { "width = wide\n", "needs a number" },
        { "width = 5000\n", "bad width" },
        { "rate = 0\n", "bad rate" },
        { "colour = 3\n", "bad colour" },
        { "pictures = ../outside\n", "must lie beside" },
        { "pictures = missing\n", "can't open the picture folder" },
        { "width = 32\npictures = small\n", "is 8x8, the film 32x120" },
        { "background = 0 0\n", "background is three or six numbers" },
        { "background = 0 0 300\n", "background is three or six numbers" },
        { "key = 0 1 1 1 1\n", "a key comes after its layer" },
        { "layer = ../up.png\nkey = 0 1 1 1 1\n", "must lie beside the source" },
        { "layer = small/a.png\nkey = 1 1 1 1 1\nkey = 0 1 1 1 1\n", "keys come in time order" },
        { "layer = small/a.png\nkey = 0 1 1 0 1\n", "scale is above 0" },
        { "layer = small/a.png\nkey = 0 1 1 1 1.5\n", "opacity from 0 to 1" },
        { "layer = small/a.png\nkey = 0 1 1\n", "a key is T X Y SCALE OPACITY" },
        { "layer = small/a.png\n", "the layer small/a.png has no key" },
        { "layer = small/none.png\nkey = 0 1 1 1 1\n", "small/none.png" },
        { "layer = small/a.png\nkey = 0 1 1 1 1\npictures = small\n", "either pictures or composed" },
        { "fade = 1\n", "fade is two numbers" },
        { "note = 0 30000 1\n", "a note is T HZ SECONDS" },
        { "note = 0 440 1 2\n", "a note is T HZ SECONDS" },
    };
    for (const SCase& c : cases) {
        writeText(disc.path() + "/bad.film", c.text);
        char error[300] = "";
        EXPECT_FALSE(buildFilm((disc.path() + "/bad.film").c_str(), (disc.path() + "/bad.thp").c_str(), error,
                               sizeof error)) << c.text;
        EXPECT_NE(nullptr, strstr(error, c.reason)) << c.text << " gave " << error;
    }
    char error[300] = "";
    EXPECT_FALSE(buildFilm((disc.path() + "/none.film").c_str(), (disc.path() + "/x.thp").c_str(), error, sizeof error));
}

} // namespace
