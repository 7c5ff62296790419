#include "film_build.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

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

// Opens the built film with the player and decodes every frame.
struct SPlayed {
    u32 frames = 0;
    u32 width = 0;
    u32 height = 0;
    float rate = 0;
    std::vector<u8> firstPixels;   // frame by frame, the first pixel's red
    u32 samples = 0;               // sound sample frames of the whole film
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
        played.firstPixels.push_back(THPSimpleGetCurrentPicture(nullptr)[0]);
        s16 sound[2 * 4096];
        u32 n;
        while ((n = THPSimpleAudioOutput((s16*)memset(sound, 0, sizeof sound), 4096, 127)) > 0)
            played.samples += n;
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
