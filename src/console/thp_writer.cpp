/*
 * Encodes RGB pictures as JPEG and gathers them with their sound into a film held in memory. begin
 * checks the format and starts a header, addFrame encodes a picture and hands its bytes to
 * addRawFrame, and addRawFrame packs one finished record and raises the header's maxima. finish
 * lays out header, frame table and records in one go, because where the records start depends on
 * the number of frames. A refused frame leaves the film as it was; a refused begin does not, since
 * it drops the old frames first.
 */
#include "console/thp_writer.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "console/thp_shared.h"

namespace {

// The library's own handler prints warnings to stderr; this one keeps them quiet.
void encodeMessage(j_common_ptr, int)
{
}

// The library leaves through longjmp on an error; only plain locals live in
// this function, and the caller owns the vector. The output block comes from
// malloc (the library's memory destination) and is the caller's to free.
bool encodeToBlock(const u8* rgb, u32 width, u32 height, int quality, unsigned char** block,
                   unsigned long* blockSize, char* message)
{
    jpeg_compress_struct info;
    SThpJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = thpJpegErrorExit;
    error.manager.emit_message = encodeMessage;
    error.message[0] = 0;
    *block = nullptr;
    *blockSize = 0;
    jpeg_create_compress(&info);
    // Errors raised by the calls below land here with a nonzero result. The message is copied out
    // because error goes away with this function.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        free(*block);
        *block = nullptr;
        snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
        return false;
    }
    jpeg_mem_dest(&info, block, blockSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults follow from in_color_space, so that must be set already; they also reset the
    // quality tables, so the quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = (JSAMPROW)(rgb + (size_t)info.next_scanline * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the destination, which is when block and blockSize get their final values.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Rounds up to a multiple of alignment, which must not be 0 but need not be a power of two: 33
// with 32 gives 64 / 32 * 32 = 64, and 64 stays 64.
u32 alignUp(u32 value, u32 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

bool thpEncodePicture(const u8* rgb, u32 width, u32 height, int quality, std::vector<u8>& jpeg,
                      char* reason, int reasonSize)
{
    if (width < 1 || height < 1 || width > kTHPMaxDimension || height > kTHPMaxDimension)
        return thpFail(reason, reasonSize, "bad picture size %ux%u", width, height);
    if (quality < 1 || quality > 100)
        return thpFail(reason, reasonSize, "bad picture quality %d", quality);
    unsigned char* block;
    unsigned long blockSize;
    char message[JMSG_LENGTH_MAX];
    if (!encodeToBlock(rgb, width, height, quality, &block, &blockSize, message))
        return thpFail(reason, reasonSize, "can't encode the picture: %s", message);
    jpeg.assign(block, block + blockSize);
    free(block);
    return true;
}

bool CTHPFilmWriter::begin(u32 width, u32 height, f32 frameRate, u32 audioTracks, u32 audioChannels,
                           char* reason, int reasonSize)
{
    // Cleared before the checks, so after a refused begin the add functions fail until another
    // begin succeeds.
    started = false;
    records.clear();
    if (width < 1 || height < 1 || width > kTHPMaxDimension || height > kTHPMaxDimension)
        return thpFail(reason, reasonSize, "bad picture size %ux%u", width, height);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(frameRate >= 1.0f && frameRate <= 120.0f))
        return thpFail(reason, reasonSize, "bad frame rate %g", (double)frameRate);
    if (audioTracks > kTHPMaxAudioTracks || (audioTracks > 0 && audioChannels != 1 && audioChannels != 2))
        return thpFail(reason, reasonSize, "bad audio layout: %u tracks of %u channels", audioTracks, audioChannels);
    header = {};
    header.width = width;
    header.height = height;
    header.frameRate = frameRate;
    header.audioTracks = audioTracks;
    // A silent film stores 0 here whatever the caller passed.
    header.audioChannels = audioTracks ? audioChannels : 0;
    header.audioRate = audioTracks ? kTHPAudioRate : 0;
    started = true;
    return true;
}

bool CTHPFilmWriter::addFrame(const u8* rgb, int quality, const s16* audio, u32 samples,
                              char* reason, int reasonSize)
{
    if (!started)
        return thpFail(reason, reasonSize, "the film was not begun");
    std::vector<u8> jpeg;
    if (!thpEncodePicture(rgb, header.width, header.height, quality, jpeg, reason, reasonSize))
        return false;
    return addRawFrame(jpeg.data(), (u32)jpeg.size(), audio, samples, reason, reasonSize);
}

bool CTHPFilmWriter::addRawFrame(const u8* picture, u32 pictureSize, const s16* audio, u32 samples,
                                 char* reason, int reasonSize)
{
    if (!started)
        return thpFail(reason, reasonSize, "the film was not begun");
    if (header.audioTracks == 0 && samples > 0)
        return thpFail(reason, reasonSize, "audio given for a silent film");
    if (samples > kTHPMaxAudioPerFrame || (samples > 0 && !audio))
        return thpFail(reason, reasonSize, "bad audio block of %u sample frames", samples);
    // Counted in 64 bits so that the limit below sees the true size even for a huge pictureSize.
    // 10 sample frames of one stereo track are 10 * 1 * 2 = 20 values, or 40 bytes.
    u64 audioValues = (u64)samples * header.audioTracks * header.audioChannels;
    u64 size = kTHPFrameRecordHead + (u64)pictureSize + audioValues * 2;
    if (size > kTHPMaxFrameRecord)
        return thpFail(reason, reasonSize, "the frame record of %llu bytes is too large", (unsigned long long)size);
    std::vector<u8> record((size_t)size);
    storeLE32(record.data(), pictureSize);
    storeLE32(record.data() + 4, samples);
    if (pictureSize)
        memcpy(record.data() + kTHPFrameRecordHead, picture, pictureSize);
    u8* out = record.data() + kTHPFrameRecordHead + pictureSize;
    for (u64 i = 0; i < audioValues; i++) {
        // Stored low byte first on any host: -2 is 0xFFFE and becomes FE FF.
        u16 v = (u16)audio[i];
        out[2 * i] = (u8)v;
        out[2 * i + 1] = (u8)(v >> 8);
    }
    if (samples > header.largestAudio)
        header.largestAudio = samples;
    if (size > header.largestFrame)
        header.largestFrame = (u32)size;
    records.push_back(std::move(record));
    return true;
}

void CTHPFilmWriter::finish(std::vector<u8>& film) const
{
    THPFilmHeader h = header;
    h.frameCount = (u32)records.size();
    h.frameTableOffset = alignUp(kTHPFilmHeaderSize, kTHPFrameAlign);
    // This applies only to a film without frames, since each record is at least its head long.
    if (h.largestFrame < kTHPFrameRecordHead)
        h.largestFrame = kTHPFrameRecordHead;
    u32 offset = alignUp(h.frameTableOffset + h.frameCount * kTHPFrameEntrySize, kTHPFrameAlign);
    film.assign(offset, 0);
    memcpy(film.data(), "THPF", 4);
    storeLE32(&film[4], kTHPFilmVersion);
    storeLE32(&film[8], kTHPFilmHeaderSize);
    storeLE32(&film[12], h.width);
    storeLE32(&film[16], h.height);
    u32 rateBits;
    memcpy(&rateBits, &h.frameRate, sizeof rateBits);
    storeLE32(&film[20], rateBits);
    storeLE32(&film[24], h.frameCount);
    storeLE32(&film[28], h.largestFrame);
    storeLE32(&film[32], h.frameTableOffset);
    storeLE32(&film[36], h.audioTracks);
    storeLE32(&film[40], h.audioChannels);
    storeLE32(&film[44], h.audioRate);
    storeLE32(&film[48], h.largestAudio);
    // offset equals film.size() at the top of each turn, so the insert puts the record exactly
    // where its table entry says.
    for (u32 i = 0; i < h.frameCount; i++) {
        const std::vector<u8>& record = records[i];
        // entry points into film and goes stale once insert or resize moves the bytes, so both its
        // fields are written first.
        u8* entry = &film[h.frameTableOffset + i * kTHPFrameEntrySize];
        storeLE32(entry, offset);
        storeLE32(entry + 4, (u32)record.size());
        film.insert(film.end(), record.begin(), record.end());
        offset = alignUp(offset + (u32)record.size(), kTHPFrameAlign);
        film.resize(offset, 0);
    }
}
