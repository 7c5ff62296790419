#include "console/thp_film.h"

#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "console/thp_shared.h"

bool thpFail(char* reason, int reasonSize, const char* format, ...)
{
    if (reason && reasonSize > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(reason, reasonSize, format, args);
        va_end(args);
    }
    return false;
}

static f32 readF32(const u8* p)
{
    u32 bits = loadLE32(p);
    f32 value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

bool thpParseHeader(const u8* bytes, u32 size, u32 fileLength, THPFilmHeader* header,
                    char* reason, int reasonSize)
{
    if (size < kTHPFilmHeaderSize || fileLength < kTHPFilmHeaderSize)
        return thpFail(reason, reasonSize, "the film is shorter than its header");
    if (memcmp(bytes, "THPF", 4) != 0)
        return thpFail(reason, reasonSize, "not a film (bad magic)");
    u32 version = loadLE32(bytes + 4);
    if (version != kTHPFilmVersion)
        return thpFail(reason, reasonSize, "bad version %u must be %d", version, kTHPFilmVersion);
    if (loadLE32(bytes + 8) != kTHPFilmHeaderSize)
        return thpFail(reason, reasonSize, "bad header size %u", loadLE32(bytes + 8));
    THPFilmHeader h;
    h.width = loadLE32(bytes + 12);
    h.height = loadLE32(bytes + 16);
    h.frameRate = readF32(bytes + 20);
    h.frameCount = loadLE32(bytes + 24);
    h.largestFrame = loadLE32(bytes + 28);
    h.frameTableOffset = loadLE32(bytes + 32);
    h.audioTracks = loadLE32(bytes + 36);
    h.audioChannels = loadLE32(bytes + 40);
    h.audioRate = loadLE32(bytes + 44);
    h.largestAudio = loadLE32(bytes + 48);
    if (h.width < 1 || h.width > kTHPMaxDimension || h.height < 1 || h.height > kTHPMaxDimension)
        return thpFail(reason, reasonSize, "bad picture size %ux%u", h.width, h.height);
    // Written so that a NaN fails too.
    if (!(h.frameRate >= 1.0f && h.frameRate <= 120.0f))
        return thpFail(reason, reasonSize, "bad frame rate %g", (double)h.frameRate);
    if (h.frameCount < 1)
        return thpFail(reason, reasonSize, "the film has no frames");
    if (h.largestFrame < kTHPFrameRecordHead || h.largestFrame > kTHPMaxFrameRecord)
        return thpFail(reason, reasonSize, "bad largest frame size %u", h.largestFrame);
    if (h.frameTableOffset < kTHPFilmHeaderSize || h.frameTableOffset % kTHPFrameAlign != 0)
        return thpFail(reason, reasonSize, "bad frame table offset %u", h.frameTableOffset);
    if ((u64)h.frameTableOffset + (u64)h.frameCount * kTHPFrameEntrySize > fileLength)
        return thpFail(reason, reasonSize, "the frame table of %u frames runs past the end of the film",
                       h.frameCount);
    if (h.audioTracks > kTHPMaxAudioTracks)
        return thpFail(reason, reasonSize, "bad audio track count %u", h.audioTracks);
    if (h.audioTracks == 0) {
        if (h.audioChannels != 0 || h.audioRate != 0 || h.largestAudio != 0)
            return thpFail(reason, reasonSize, "audio fields set in a film without audio");
    } else {
        if (h.audioChannels != 1 && h.audioChannels != 2)
            return thpFail(reason, reasonSize, "bad audio channel count %u", h.audioChannels);
        if (h.audioRate != kTHPAudioRate)
            return thpFail(reason, reasonSize, "bad audio rate %u must be %d", h.audioRate, kTHPAudioRate);
        if (h.largestAudio > kTHPMaxAudioPerFrame)
            return thpFail(reason, reasonSize, "bad largest audio block %u", h.largestAudio);
    }
    *header = h;
    return true;
}

u32 thpFrameTableSize(const THPFilmHeader& header)
{
    return header.frameCount * kTHPFrameEntrySize;
}

bool thpParseFrameTable(const u8* bytes, u32 size, const THPFilmHeader& header, u32 fileLength,
                        THPFrameEntry* entries, char* reason, int reasonSize)
{
    if ((u64)size < (u64)header.frameCount * kTHPFrameEntrySize)
        return thpFail(reason, reasonSize, "the frame table is cut short");
    for (u32 i = 0; i < header.frameCount; i++) {
        THPFrameEntry e;
        e.offset = loadLE32(bytes + i * kTHPFrameEntrySize);
        e.size = loadLE32(bytes + i * kTHPFrameEntrySize + 4);
        if (e.offset % kTHPFrameAlign != 0)
            return thpFail(reason, reasonSize, "frame %u is not on a 32-byte boundary", i);
        if (e.size < kTHPFrameRecordHead || e.size > header.largestFrame)
            return thpFail(reason, reasonSize, "frame %u has a bad size %u", i, e.size);
        if (e.offset < kTHPFilmHeaderSize || (u64)e.offset + e.size > fileLength)
            return thpFail(reason, reasonSize, "frame %u lies outside the film", i);
        entries[i] = e;
    }
    return true;
}

bool thpParseFrame(const u8* record, u32 size, const THPFilmHeader& header, THPFrameView* view,
                   char* reason, int reasonSize)
{
    if (size < kTHPFrameRecordHead)
        return thpFail(reason, reasonSize, "the frame record is cut short");
    u32 pictureSize = loadLE32(record);
    u32 samples = loadLE32(record + 4);
    if (header.audioTracks == 0 && samples != 0)
        return thpFail(reason, reasonSize, "audio in a film without audio");
    if (samples > header.largestAudio)
        return thpFail(reason, reasonSize, "%u audio sample frames, more than the largest block %u",
                       samples, header.largestAudio);
    u64 audioBytes = (u64)samples * header.audioTracks * header.audioChannels * 2;
    if ((u64)kTHPFrameRecordHead + pictureSize + audioBytes > size)
        return thpFail(reason, reasonSize, "the frame's picture and audio run past its record");
    view->picture = record + kTHPFrameRecordHead;
    view->pictureSize = pictureSize;
    view->audio = record + kTHPFrameRecordHead + pictureSize;
    view->audioSamples = samples;
    return true;
}

// ---- Pictures ----------------------------------------------------------------
// The JPEG library reports errors by calling a function that must not return.
// It leaves through longjmp back into thpDecodePicture; only the library's
// C frames and that function's plain locals lie between the two, so nothing
// that needs a destructor is skipped.

[[noreturn]] void thpJpegErrorExit(j_common_ptr info)
{
    SThpJpegError* error = (SThpJpegError*)info->err;
    error->manager.format_message(info, error->message);
    longjmp(error->jump, 1);
}

namespace {

const int kMaxScans = 256;   // a progressive picture with more is treated as corrupt
const u32 kRowsPerRead = 16; // a whole iMCU row at the largest sampling factors

// Warnings mean damaged data (a cut stream, a bad Huffman code): the library
// would go on and paint grey, but a damaged film frame is an error here.
void pictureMessage(j_common_ptr info, int level)
{
    if (level < 0)
        thpJpegErrorExit(info);
}

void pictureProgress(j_common_ptr info)
{
    j_decompress_ptr decompress = (j_decompress_ptr)info;
    if (decompress->input_scan_number > kMaxScans) {
        SThpJpegError* error = (SThpJpegError*)info->err;
        snprintf(error->message, sizeof error->message, "too many scans in a progressive picture");
        longjmp(error->jump, 2);
    }
}

// A picture the library would upsample and convert with its smooth 2 × 2
// upsampler and YCbCr converter: the player takes its planes and makes the
// RGB rows itself (thpYccRowToRgb), the same bytes in one pass. Pictures
// four pixels wide or less the library upsamples plainly.
bool isSmooth420(const jpeg_decompress_struct& info)
{
    const jpeg_component_info* c = info.comp_info;
    return info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr && info.data_precision == 8 &&
           info.do_fancy_upsampling && !info.CCIR601_sampling && info.scale_num == info.scale_denom &&
           info.image_width > 4 && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 &&
           c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 &&
           c[2].v_samp_factor == 1;
}

// Reads the planes a strip of 16 luma and 8 chroma rows at a time, into two
// strips used in turn; a luma row's chroma neighbour below may lie in the
// next strip, so each strip's last row is made once the next one is read.
// The strips come from the library's pool for the picture, which goes with
// the decompressor on every way out.
void decodeSmooth420(jpeg_decompress_struct& info, u32 width, u32 height, u8* rgb)
{
    info.raw_data_out = TRUE;
    jpeg_start_decompress(&info);
    const jpeg_component_info* c = info.comp_info;
    const u32 chromaHeight = c[1].downsampled_height;
    j_common_ptr common = (j_common_ptr)&info;
    JSAMPARRAY strips[2][3];
    for (int s = 0; s < 2; s++) {
        strips[s][0] = (*info.mem->alloc_sarray)(common, JPOOL_IMAGE, c[0].width_in_blocks * DCTSIZE, 2 * DCTSIZE);
        for (int p = 1; p < 3; p++)
            strips[s][p] = (*info.mem->alloc_sarray)(common, JPOOL_IMAGE, c[p].width_in_blocks * DCTSIZE, DCTSIZE);
    }
    s16* sums = (s16*)(*info.mem->alloc_small)(common, JPOOL_IMAGE, (width + 6) * sizeof(s16));
    const u32 stripCount = (height + 15) / 16;
    for (u32 k = 0; k < stripCount; k++) {
        jpeg_read_raw_data(&info, strips[k & 1], 2 * DCTSIZE);
        const u32 from = k ? 16 * k - 1 : 0;
        const u32 to = k + 1 < stripCount ? 16 * k + 15 : height;
        for (u32 row = from; row < to; row++) {
            const u32 on = row / 2;
            const u32 beside = row & 1 ? (on + 1 < chromaHeight ? on + 1 : on) : (on ? on - 1 : 0);
            const u8* cb[2] = { strips[(on / 8) & 1][1][on % 8], strips[(beside / 8) & 1][1][beside % 8] };
            const u8* cr[2] = { strips[(on / 8) & 1][2][on % 8], strips[(beside / 8) & 1][2][beside % 8] };
            thpYccRowToRgb(strips[(row / 16) & 1][0][row % 16], cb, cr, width, sums, rgb + (size_t)row * width * 3);
        }
    }
}

} // namespace

bool thpDecodePicture(const u8* jpeg, u32 size, u32 width, u32 height, u8* rgb,
                      char* reason, int reasonSize)
{
    jpeg_decompress_struct info;
    SThpJpegError error;
    jpeg_progress_mgr progress;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = thpJpegErrorExit;
    error.manager.emit_message = pictureMessage;
    error.message[0] = 0;
    progress.progress_monitor = pictureProgress;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return thpFail(reason, reasonSize, "corrupt picture: %s", error.message);
    }
    if (size == 0) {
        snprintf(error.message, sizeof error.message, "no picture data");
        longjmp(error.jump, 3);
    }
    info.progress = &progress;
    jpeg_mem_src(&info, jpeg, size);
    jpeg_read_header(&info, TRUE);
    if (info.image_width != width || info.image_height != height) {
        snprintf(error.message, sizeof error.message, "the picture is %ux%u, the film %ux%u",
                 (unsigned)info.image_width, (unsigned)info.image_height, width, height);
        longjmp(error.jump, 3);
    }
    info.out_color_space = JCS_RGB;
    if (isSmooth420(info)) {
        decodeSmooth420(info, width, height, rgb);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        snprintf(error.message, sizeof error.message, "the picture has no RGB form");
        longjmp(error.jump, 3);
    }
    // The library hands back up to a row group a call (two rows where the
    // chroma is halved down the picture) when given room for them, so each
    // call's pass through its upsampler and colour converter serves them all.
    JSAMPROW rows[kRowsPerRead];
    while (info.output_scanline < info.output_height) {
        const u32 first = info.output_scanline;
        const u32 left = info.output_height - first;
        const u32 count = left < kRowsPerRead ? left : kRowsPerRead;
        for (u32 i = 0; i < count; i++)
            rows[i] = rgb + (size_t)(first + i) * width * 3;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
