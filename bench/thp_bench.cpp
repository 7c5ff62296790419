// Film playback cost per frame: the player's decode of a 640 × 480 film frame
// (disc read of the record, checks, picture decode, sound into the ring)
// beside the JPEG library decoding the same pictures, in the same turn, from memory,
// with nothing around it.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <jpeglib.h>

#include "console/host.h"
#include "console/thp.h"
#include "console/thp_writer.h"
#include "ratio.h"

namespace {

const u32 kWidth = 640;
const u32 kHeight = 480;
const u32 kFrames = 8;

std::vector<u8> picture(u32 frame)
{
    std::vector<u8> rgb(kWidth * kHeight * 3);
    for (u32 y = 0; y < kHeight; y++)
        for (u32 x = 0; x < kWidth; x++) {
            u8* p = &rgb[(y * kWidth + x) * 3];
            p[0] = (u8)(x + frame * 8);
            p[1] = (u8)(y * 2);
            p[2] = (u8)((x ^ y) + frame);
        }
    return rgb;
}

struct SFilmFixture {
    std::string directory;
    // The film's pictures as the player meets them, frame by frame.
    std::vector<u8> pictures[kFrames];

    SFilmFixture()
    {
        char pattern[] = "/tmp/ruvu-bench-XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        directory = pattern;
        snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", pattern);
        CTHPFilmWriter writer;
        char reason[200];
        if (!writer.begin(kWidth, kHeight, 30.0f, 1, 2, reason, sizeof reason))
            abort();
        std::vector<s16> sound(1600 * 2, 100);
        for (u32 f = 0; f < kFrames; f++) {
            std::vector<u8> rgb = picture(f);
            if (!writer.addFrame(rgb.data(), 85, sound.data(), 1600, reason, sizeof reason))
                abort();
            if (!thpEncodePicture(rgb.data(), kWidth, kHeight, 85, pictures[f], reason, sizeof reason))
                abort();
        }
        std::vector<u8> film;
        writer.finish(film);
        FILE* f = fopen((directory + "/film.thp").c_str(), "wb");
        if (!f || fwrite(film.data(), 1, film.size(), f) != film.size())
            abort();
        fclose(f);
    }
    ~SFilmFixture()
    {
        unlink((directory + "/film.thp").c_str());
        rmdir(directory.c_str());
    }
};

SFilmFixture& fixture()
{
    static SFilmFixture f;
    return f;
}

void BM_film_decode(benchmark::State& state)
{
    fixture();
    THPSimpleInit();
    if (!THPSimpleOpen("film.thp"))
        abort();
    u8* memory = (u8*)aligned_alloc(32, (THPSimpleCalcNeedMemory() + 31) & ~31u);
    THPSimpleSetBuffer(memory);
    THPSimplePreLoad(TRUE);
    THPSimpleAudioStart();
    s16 sound[2 * 1600];
    for (auto _ : state) {
        if (THPSimpleDecode(0) != kTHPDecodeOK)
            abort();
        THPSimpleAudioOutput(sound, 1600, 127);
    }
    THPSimpleQuit();
    free(memory);
}

void BM_libjpeg_decode(benchmark::State& state)
{
    // The same pictures in the same turn as the looping film, so both sides
    // decode the same work.
    const SFilmFixture& film = fixture();
    std::vector<u8> rgb(kWidth * kHeight * 3);
    u32 frame = 0;
    for (auto _ : state) {
        const std::vector<u8>& jpeg = film.pictures[frame];
        frame = (frame + 1) % kFrames;
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), jpeg.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgb.data() + (size_t)info.output_scanline * kWidth * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(rgb.data());
    }
}

BENCHMARK(BM_film_decode);
BENCHMARK(BM_libjpeg_decode);

} // namespace

RUVU_BENCH_MAIN({ { "BM_film_decode", "BM_libjpeg_decode" } })
