// PNG files: the encoder's bytes against libpng choosing every row's filter
// itself, and what a file reads back as.

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "console/png_file.h"
#include "support/golden_support.h"
#include "support/host_support.h"

namespace {

// Gathers what libpng writes. It travels as the io pointer given to png_set_write_fn.
struct SOutput {
    std::vector<u8> bytes;
};

// libpng hands over the file in pieces and in order, so appending them rebuilds it.
void appendOutput(png_structp png, png_bytep data, png_size_t length)
{
    SOutput* out = (SOutput*)png_get_io_ptr(png);
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// Empty because a vector has nothing to flush, yet it must be passed: given null, libpng uses its
// own flush, which takes the io pointer for a stdio FILE.
void flushOutput(png_structp)
{
}

// The picture encoded by libpng with its own filter search and settings: the
// bytes pngEncode must give.
std::vector<u8> libpngEncode(const std::vector<u8>& rgba, int width, int height, bool keepAlpha)
{
    SOutput out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call jumps back here. The empty result is what the caller tests
    // for before it compares anything.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendOutput, flushOutput);
    png_set_IHDR(png, info, width, height, 8, keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<u8> row((size_t)width * 4);
    for (int y = 0; y < height; y++) {
        const u8* src = &rgba[(size_t)y * width * 4];
        // Packs the pixels tightly for the chosen format. Without alpha, pixel 2 moves from source
        // byte 8 to row byte 6, and every fourth source byte is skipped.
        for (int x = 0; x < width; x++)
            for (int c = 0; c < (keepAlpha ? 4 : 3); c++)
                row[x * (keepAlpha ? 4 : 3) + c] = src[x * 4 + c];
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// pngEncode returns a malloc'd buffer that the caller owns, so it is copied and freed here. A null
// result becomes an empty vector.
std::vector<u8> encode(const std::vector<u8>& rgba, int width, int height, bool keepAlpha)
{
    size_t size = 0;
    u8* bytes = pngEncode(rgba.data(), width, height, keepAlpha, &size);
    std::vector<u8> out(bytes, bytes + (bytes ? size : 0));
    free(bytes);
    return out;
}

u32 bigEndian32(const u8* p)
{
    // Widening each byte before the shift keeps a high first byte out of the sign bit of an int.
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

// Marks in used[] the filter of every row of a file (its IDAT data inflated).
void markRowFilters(const std::vector<u8>& file, int width, int height, bool keepAlpha, bool used[5])
{
    // A PNG may split its compressed data over several IDAT chunks that form one zlib stream, so
    // they are joined before inflating.
    std::vector<u8> packed;
    // Starts after the 8-byte signature. Each chunk adds 12 bytes to its data for length, type and
    // checksum: the header chunk at 8 holds 13 bytes, so the next begins at 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        u32 length = bigEndian32(&file[at]);
        if (!memcmp(&file[at + 4], "IDAT", 4))
            packed.insert(packed.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        at += 12 + length;
    }
    // The extra byte is the filter type that leads each row. An RGB row of 33 pixels takes 33 * 3
    // + 1 = 100 bytes.
    const size_t stride = (size_t)width * (keepAlpha ? 4 : 3) + 1;
    std::vector<u8> raw(stride * height);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(size, raw.size());
    for (int y = 0; y < height; y++) {
        // Must come before the next line, which uses the byte as an index into the five entries of
        // used.
        ASSERT_LT(raw[y * stride], 5);
        used[raw[y * stride]] = true;
    }
}

// State of noise(), set again by makePicture at the start of each picture.
u32 gSeed;

u8 noise()
{
    gSeed = gSeed * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of a generator that wraps at a power of two repeat
    // after short periods.
    return (u8)(gSeed >> 16);
}

// Pictures whose rows take every filter: flat, smooth in either direction,
// noisy, and mixtures of these, with edges where the picture's size leaves
// part of a block of bytes or a single pixel.
enum EPattern { eFlat, eAcross, eDown, eNoise, eBands, eTiles };

std::vector<u8> makePicture(EPattern pattern, int width, int height)
{
    // Seeding from the pattern and size makes a picture the same whatever was drawn before it.
    // eNoise at 5 x 7 gives 3 * 7919 + 155 + 7 = 23919.
    gSeed = (u32)(pattern * 7919 + width * 31 + height);
    std::vector<u8> rgba((size_t)width * height * 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            u8* p = &rgba[((size_t)y * width + x) * 4];
            for (int c = 0; c < 4; c++) {
                int v = 0;
                switch (pattern) {
                case eFlat: v = 90 + c * 40; break;
                case eAcross: v = x * (3 + c) + c * 50; break;
                case eDown: v = y * (5 - c) + c * 20; break;
                case eNoise: v = noise(); break;
                // Repeats every nine rows: three of noise, then six smooth ones. The c * 17
                // belongs to the smooth arm only.
                case eBands: v = (y / 3) % 3 == 0 ? noise() : (y % 3 == 1 ? x * 2 + y : x * y / 3) + c * 17; break;
                // Tiles are 5 pixels wide and 4 high. The added noise is 0 to 3 times the channel
                // number, so channel 0 stays exact and channel 3 strays by up to 9.
                case eTiles: v = ((x / 5 + y / 4) % 2 ? x * 7 + y * 3 : (x ^ y) * 5) + (noise() & 3) * c; break;
                }
                // Values wrap at 256, which puts sharp edges into the ramps: eAcross in channel 0
                // reaches 270 at x = 90 and stores 14.
                p[c] = (u8)v;
            }
        }
    }
    return rgba;
}

TEST(PngFile, EncodesTheBytesOfLibpngsOwnFilterSearch)
{
    static const struct {
        EPattern pattern;
        int width, height;
        bool keepAlpha;
    } kCases[] = {
        { eFlat, 33, 9, false },   { eAcross, 40, 12, false }, { eDown, 17, 30, false },  { eNoise, 64, 16, false },
        { eBands, 91, 45, false }, { eTiles, 160, 120, false }, { eBands, 77, 40, true }, { eTiles, 53, 31, true },
        { eNoise, 5, 7, true },    { eTiles, 1, 20, false },    { eBands, 1, 33, true },  { eTiles, 30, 1, false },
        { eNoise, 1, 1, false },   { eAcross, 2, 2, true },     { eBands, 6, 19, false }, { eTiles, 11, 23, false },
    };
    // Collected over all the cases, since a single picture need not use every filter.
    bool used[5] = {};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", " << c.width << " x " << c.height
                                        << (c.keepAlpha ? " RGBA" : " RGB"));
        std::vector<u8> rgba = makePicture(c.pattern, c.width, c.height);
        std::vector<u8> expected = libpngEncode(rgba, c.width, c.height, c.keepAlpha);
        // Without this, two encoders that both failed would compare equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(encode(rgba, c.width, c.height, c.keepAlpha), expected);
        markRowFilters(expected, c.width, c.height, c.keepAlpha, used);
    }
    // The pictures made libpng choose each of the five filters somewhere.
    for (int f = 0; f < 5; f++)
        EXPECT_TRUE(used[f]) << "no row took filter " << f;
}

// Pictures the game draws: the rasteriser's scenes and frames of the game.
TEST(PngFile, EncodesFramesOfTheGameAsLibpngDoes)
{
    for (const char* name : { "lit", "textured", "blend", "fog", "../../game/golden/sample_level_room",
                              "../../game/golden/hall_run_000890", "../../game/golden/pose_room_feedback" }) {
        std::vector<u8> rgba;
        int width, height;
        ASSERT_TRUE(pngRead(goldenPath(__FILE__, name).c_str(), rgba, &width, &height)) << name;
        // Only RGB is compared, so the alpha that pngRead fills in has no influence.
        EXPECT_EQ(encode(rgba, width, height, false), libpngEncode(rgba, width, height, false)) << name;
    }
}

TEST(PngFile, ReadsBackWhatItWrites)
{
    std::vector<u8> rgba = makePicture(eTiles, 37, 21);
    for (bool keepAlpha : { false, true }) {
        std::vector<u8> file = encode(rgba, 37, 21, keepAlpha);
        std::string path = testing::TempDir() + "png_file_test.png";
        int error = 0;
        ASSERT_TRUE(pngWriteFile(path.c_str(), file.data(), file.size(), &error)) << error;
        std::vector<u8> back;
        int width = 0, height = 0;
        ASSERT_TRUE(pngRead(path.c_str(), back, &width, &height));
        ASSERT_EQ(width, 37);
        ASSERT_EQ(height, 21);
        // pngRead gives four channels either way. Byte 7, the alpha of the second pixel, must be
        // 255 for an RGB file and the original value for an RGBA one.
        for (size_t i = 0; i < rgba.size(); i++)
            ASSERT_EQ(back[i], i % 4 == 3 && !keepAlpha ? 255 : rgba[i]) << "byte " << i << (keepAlpha ? " RGBA" : " RGB");
        remove(path.c_str());
    }
}

// A disk that fills up mid-write (a file size limit stands for it) leaves
// no cut picture: the file of that name keeps its old bytes, and nothing
// written aside is left behind.
TEST(PngFile, AWriteThatFailsLeavesTheOldFileWhole)
{
    std::string dir = makeScratchDirectory("ruvu-png");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/frame.png";
    std::vector<u8> small = encode(makePicture(eTiles, 8, 8), 8, 8, false);
    std::vector<u8> large = encode(makePicture(eNoise, 300, 200), 300, 200, false);
    // The limit set below lies 4096 bytes above the small file, so the large one has to be bigger
    // than that to hit it. Noise hardly compresses, which makes it so.
    ASSERT_GT(large.size(), small.size() + 4096);
    int error = 0;
    ASSERT_TRUE(pngWriteFile(path.c_str(), small.data(), small.size(), &error)) << error;

    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG instead.
    void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    limit.rlim_cur = small.size() + 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    const bool written = pngWriteFile(path.c_str(), large.data(), large.size(), &error);
    // The limit and the signal are restored before anything is checked, so a failing check cannot
    // leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(EFBIG, error);
    const std::string after = readHostFile(path);
    EXPECT_TRUE(after == std::string(small.begin(), small.end())) << "the old picture is cut or replaced";
    DIR* d = opendir(dir.c_str());
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    // A single name in the directory shows that no temporary file survived the failure.
    EXPECT_EQ(std::vector<std::string>{ "frame.png" }, names);
    removeScratchDirectory(dir);
}

}  // namespace
