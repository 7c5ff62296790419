// Feeds arbitrary bytes to the film player: as a whole film on the disc
// (header, frame table, records, pictures, sound), and straight to the
// picture decoder. The first byte picks the form:
//   0: the rest is the film file, opened, preloaded and played to the end;
//   1: the rest is one frame's picture inside a well-formed film;
//   2: the rest is laid over a good picture made by the writer, so that the
//      decoder meets damaged pictures deep inside their data too.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/thp.h"
#include "console/thp_film.h"
#include "console/thp_writer.h"
#include "fuzz_support.h"

namespace {

std::vector<u8> gPicture;
const u32 kWidth = 24;
const u32 kHeight = 16;

void writeFilm(const void* data, size_t size)
{
    writeFuzzFile(fuzzDirectory() + "/film.thp", data, size);
}

void play()
{
    THPSimpleInit();
    if (THPSimpleOpen("film.thp")) {
        u32 need = THPSimpleCalcNeedMemory();
        u8* memory = need <= (64u << 20) ? (u8*)aligned_alloc(32, (need + 31) & ~31u) : nullptr;
        if (memory && THPSimpleSetBuffer(memory) && THPSimplePreLoad(FALSE)) {
            THPSimpleAudioStart();
            s16 sound[2 * 240];
            for (int i = 0; i < 64; i++) {
                s32 result = THPSimpleDecode(i & 1);
                memset(sound, 0, sizeof sound);
                THPSimpleAudioOutput(sound, 240, 127);
                if (result == kTHPDecodeNoReadBuffer)
                    break;
            }
        }
        THPSimpleClose();
        free(memory);
    }
    THPSimpleQuit();
}

void playPicture(const u8* picture, size_t size)
{
    CTHPFilmWriter writer;
    char reason[200];
    s16 sound[2 * 8] = {};
    if (!writer.begin(kWidth, kHeight, 30.0f, 1, 2, reason, sizeof reason) ||
        !writer.addRawFrame(picture, (u32)size, sound, 8, reason, sizeof reason))
        return;
    std::vector<u8> film;
    writer.finish(film);
    writeFilm(film.data(), film.size());
    play();
    // The decoder alone as well, on a picture size the header may not agree with.
    std::vector<u8> rgb(kWidth * kHeight * 3);
    thpDecodePicture(picture, (u32)size, kWidth, kHeight, rgb.data(), reason, sizeof reason);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    useFuzzDirectoryAsDisc();
    std::vector<u8> rgb(kWidth * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (u8)(i * 7);
    char reason[200];
    if (!thpEncodePicture(rgb.data(), kWidth, kHeight, 80, gPicture, reason, sizeof reason))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 form = data[0] % 3;
    data++;
    size--;
    if (form == 0) {
        writeFilm(data, size);
        play();
    } else if (form == 1) {
        playPicture(data, size);
    } else {
        std::vector<u8> picture = gPicture;
        // Pairs of (position, value): each sets one byte of the good picture.
        for (size_t i = 0; i + 1 < size; i += 2)
            picture[(data[i] * 131u + i) % picture.size()] = data[i + 1];
        if (size % 2)
            picture.resize(picture.size() * data[size - 1] / 255);
        playPicture(picture.data(), picture.size());
    }
    return 0;
}
