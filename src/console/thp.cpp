#include "console/thp.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "console/gx.h"
#include "console/mtx.h"
#include "console/os.h"
#include "console/thp_film.h"

namespace {

// Stereo sample frames the audio ring holds: a third of a second, more than
// a frame's worth at any frame rate a film may have.
const u32 kAudioRingFrames = 16384;

// Sound queued beyond the frame just decoded: the frames are due at the
// retraces, up to one late, while the audio DMA drains the ring at a steady
// rate in blocks; a frame's worth at 30 frames a second covers that lateness,
// so a block never finds the ring short while frames remain. The lead only
// fills the ring ahead: the sound still starts with the first decode, so it
// stays in step with the pictures.
const u32 kAudioLeadFrames = 1600;

struct SPlayer {
    bool initialised;
    bool open;
    bool loading;
    bool loop;
    bool readFailed;
    DVDFileInfo file;
    THPFilmHeader header;
    THPFrameEntry* table;       // malloc'd at open
    u8* buffer;                 // the caller's work memory
    u8* reads[kTHPReadBuffers];
    u32 readBufferSize;
    u8* picture;                // width × height × 3
    s32 pictureFrame;           // -1 before the first decode
    u8* texture;                // the picture in GX's RGBA8 layout, for drawing
    s32 textureFrame;           // the frame the texture holds, -1 for none
    // Frames are read and decoded in sequence; sequence n is frame n, or
    // n modulo the frame count when looping, and sits in read buffer n % K.
    u32 readSeq;
    u32 decodeSeq;
    // The sequence whose sound goes to the ring next: at least decodeSeq,
    // ahead of it by the frames whose sound was queued early.
    u32 audioSeq;
    u32 aheadSamples;           // sample frames queued for those frames
};

SPlayer gPlayer;
THPReadFunction gRead;
char gLastError[256];

// The audio ring: the callback of the audio interface drains it on another
// thread, so it has a lock of its own.
std::mutex gAudioMutex;
s16* gAudioRing;                // kAudioRingFrames stereo frames
u32 gAudioHead;
u32 gAudioCount;
bool gAudioOn;

u32 alignUp32(u32 value)
{
    return (value + 31) & ~31u;
}

void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));

void setError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(gLastError, sizeof gLastError, format, args);
    va_end(args);
    OSReport("THP: %s\n", gLastError);
}

s32 readDisc(DVDFileInfo* file, void* buffer, s32 length, s32 offset)
{
    if (gRead)
        return gRead(file, buffer, length, offset);
    return DVDReadPrio(file, buffer, length, offset, 2);
}

u32 seqFrame(u32 seq)
{
    return gPlayer.loop ? seq % gPlayer.header.frameCount : seq;
}

bool canReadAhead()
{
    return gPlayer.loading && gPlayer.readSeq - gPlayer.decodeSeq < kTHPReadBuffers &&
           (gPlayer.loop || gPlayer.readSeq < gPlayer.header.frameCount);
}

// Reads frames ahead until the ring is full or a read fails; a failed read
// is tried again by the next call.
void readAhead()
{
    while (canReadAhead()) {
        u32 frame = seqFrame(gPlayer.readSeq);
        const THPFrameEntry& entry = gPlayer.table[frame];
        s32 length = (s32)alignUp32(entry.size);
        s32 got = readDisc(&gPlayer.file, gPlayer.reads[gPlayer.readSeq % kTHPReadBuffers], length,
                           (s32)entry.offset);
        if (got != length) {
            gPlayer.readFailed = true;
            setError("the read of frame %u failed", frame);
            return;
        }
        gPlayer.readFailed = false;
        gPlayer.readSeq++;
    }
}

void clearAudio()
{
    std::lock_guard<std::mutex> lock(gAudioMutex);
    gAudioHead = 0;
    gAudioCount = 0;
}

s16 sampleAt(const u8* p)
{
    return (s16)loadLE16(p);
}

// Copies count sample frames of a block (channels interleaved s16,
// little-endian) into the ring from position at, which they must fit after;
// a mono block is sent to both sides.
void copyAudio(s16* out, const u8* in, u32 count, u32 channels)
{
    if (channels == 2) {
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            memcpy(out, in, (size_t)count * 4);
            return;
        }
        for (u32 i = 0; i < 2 * count; i++)
            out[i] = sampleAt(in + 2 * i);
        return;
    }
    for (u32 i = 0; i < count; i++) {
        s16 v = sampleAt(in + 2 * i);
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
}

// Appends a frame's audio of one track; when the ring overflows the oldest
// samples go, so that the sound stays with the pictures after a catch-up.
// Sample s of the block lands at (head + count + s) modulo the ring's size
// whether or not older ones were dropped for it, so the block goes in as at
// most two runs; of a block longer than the ring only its last ring's worth
// would survive, and only that is copied.
void pushAudio(const THPFrameView& view, u32 track)
{
    const THPFilmHeader& h = gPlayer.header;
    const u32 channels = h.audioChannels;
    const u32 samples = view.audioSamples;
    const u8* block = view.audio + (size_t)track * samples * channels * 2;
    std::lock_guard<std::mutex> lock(gAudioMutex);
    if (!gAudioRing)
        return;
    u32 s = samples > kAudioRingFrames ? samples - kAudioRingFrames : 0;
    u32 at = (gAudioHead + gAudioCount + s) % kAudioRingFrames;
    while (s < samples) {
        u32 run = samples - s < kAudioRingFrames - at ? samples - s : kAudioRingFrames - at;
        copyAudio(gAudioRing + 2 * at, block + (size_t)s * channels * 2, run, channels);
        s += run;
        at = (at + run) % kAudioRingFrames;
    }
    u32 total = gAudioCount + samples;
    if (total > kAudioRingFrames) {
        gAudioHead = (gAudioHead + (total - kAudioRingFrames)) % kAudioRingFrames;
        gAudioCount = kAudioRingFrames;
    } else {
        gAudioCount = total;
    }
}

// Queues the sound of the frame at seq (read, not yet decoded) ahead of its
// picture; false when its record is corrupt, which its decode reports.
bool pushAudioAhead(u32 seq, u32 track, u32* samples)
{
    u32 frame = seqFrame(seq);
    THPFrameView view;
    char reason[240];
    if (!thpParseFrame(gPlayer.reads[seq % kTHPReadBuffers], gPlayer.table[frame].size, gPlayer.header, &view,
                       reason, sizeof reason))
        return false;
    pushAudio(view, track);
    *samples = view.audioSamples;
    return true;
}

// Queues the sound of the frames read after the one just decoded until the
// lead is reached (or no more are read).
void queueAudioAhead(u32 track)
{
    while (gPlayer.aheadSamples < kAudioLeadFrames && gPlayer.audioSeq < gPlayer.readSeq) {
        u32 samples;
        if (!pushAudioAhead(gPlayer.audioSeq, track, &samples))
            return;
        gPlayer.aheadSamples += samples;
        gPlayer.audioSeq++;
    }
}

void resetPlayer()
{
    free(gPlayer.table);
    gPlayer = SPlayer();
    gPlayer.file.hostFile = -1;
    gPlayer.pictureFrame = -1;
    gPlayer.textureFrame = -1;
}

u32 textureSize(const THPFilmHeader& h)
{
    return ((h.width + 3) & ~3u) * ((h.height + 3) & ~3u) * 4;
}

} // namespace

BOOL THPSimpleInit()
{
    if (gPlayer.open)
        THPSimpleClose();
    resetPlayer();
    gPlayer.initialised = true;
    gLastError[0] = 0;
    return TRUE;
}

void THPSimpleQuit()
{
    if (gPlayer.open)
        THPSimpleClose();
    gPlayer.initialised = false;
}

BOOL THPSimpleOpen(const char* path)
{
    gLastError[0] = 0;
    if (!gPlayer.initialised || gPlayer.open) {
        setError(gPlayer.open ? "a film is already open" : "the player is not initialised");
        return FALSE;
    }
    resetPlayer();
    gPlayer.initialised = true;
    if (!path || !DVDOpen(path, &gPlayer.file)) {
        setError("%s: no such film", path ? path : "(null)");
        return FALSE;
    }
    alignas(32) u8 head[kTHPFilmHeaderSize];
    char reason[160];
    u32 length = gPlayer.file.length;
    bool ok = length >= kTHPFilmHeaderSize;
    if (!ok)
        snprintf(reason, sizeof reason, "the film is shorter than its header");
    else if (readDisc(&gPlayer.file, head, kTHPFilmHeaderSize, 0) != kTHPFilmHeaderSize) {
        snprintf(reason, sizeof reason, "the header could not be read");
        ok = false;
    } else
        ok = thpParseHeader(head, sizeof head, length, &gPlayer.header, reason, sizeof reason);
    if (ok) {
        u32 tableSize = thpFrameTableSize(gPlayer.header);
        u32 readSize = alignUp32(tableSize);
        u8* bytes = (u8*)aligned_alloc(32, readSize);
        gPlayer.table = (THPFrameEntry*)malloc((size_t)gPlayer.header.frameCount * sizeof(THPFrameEntry));
        if (!bytes || !gPlayer.table) {
            snprintf(reason, sizeof reason, "no memory for the frame table");
            ok = false;
        } else if (readDisc(&gPlayer.file, bytes, (s32)readSize, (s32)gPlayer.header.frameTableOffset) !=
                   (s32)readSize) {
            snprintf(reason, sizeof reason, "the frame table could not be read");
            ok = false;
        } else
            ok = thpParseFrameTable(bytes, tableSize, gPlayer.header, length, gPlayer.table, reason,
                                    sizeof reason);
        free(bytes);
    }
    if (!ok) {
        setError("%s: %s", path, reason);
        DVDClose(&gPlayer.file);
        resetPlayer();
        gPlayer.initialised = true;
        return FALSE;
    }
    gPlayer.open = true;
    return TRUE;
}

BOOL THPSimpleClose()
{
    if (!gPlayer.open)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(gAudioMutex);
        gAudioRing = nullptr;
        gAudioHead = gAudioCount = 0;
        gAudioOn = false;
    }
    DVDClose(&gPlayer.file);
    resetPlayer();
    gPlayer.initialised = true;
    return TRUE;
}

u32 THPSimpleCalcNeedMemory()
{
    if (!gPlayer.open)
        return 0;
    const THPFilmHeader& h = gPlayer.header;
    return kTHPReadBuffers * alignUp32(h.largestFrame) + alignUp32(h.width * h.height * 3) +
           textureSize(h) + kAudioRingFrames * 2 * sizeof(s16);
}

BOOL THPSimpleSetBuffer(u8* buffer)
{
    if (!gPlayer.open || !buffer || ((uintptr_t)buffer & 31) != 0)
        return FALSE;
    const THPFilmHeader& h = gPlayer.header;
    gPlayer.buffer = buffer;
    gPlayer.readBufferSize = alignUp32(h.largestFrame);
    u8* p = buffer;
    for (int i = 0; i < kTHPReadBuffers; i++, p += gPlayer.readBufferSize)
        gPlayer.reads[i] = p;
    gPlayer.picture = p;
    p += alignUp32(h.width * h.height * 3);
    gPlayer.texture = p;
    p += textureSize(h);
    std::lock_guard<std::mutex> lock(gAudioMutex);
    gAudioRing = (s16*)p;
    gAudioHead = gAudioCount = 0;
    return TRUE;
}

BOOL THPSimplePreLoad(BOOL loop)
{
    gLastError[0] = 0;
    if (!gPlayer.open || !gPlayer.buffer) {
        setError("no film is ready to load");
        return FALSE;
    }
    gPlayer.loop = loop != FALSE;
    gPlayer.readSeq = gPlayer.decodeSeq = gPlayer.audioSeq = 0;
    gPlayer.aheadSamples = 0;
    gPlayer.pictureFrame = -1;
    gPlayer.textureFrame = -1;
    gPlayer.readFailed = false;
    gPlayer.loading = true;
    clearAudio();
    readAhead();
    if (gPlayer.readFailed) {
        gPlayer.loading = false;
        return FALSE;
    }
    return TRUE;
}

void THPSimpleLoadStop()
{
    gPlayer.loading = false;
    gPlayer.readSeq = gPlayer.decodeSeq;
    // Sound already queued for the dropped frames stays in the ring.
    gPlayer.audioSeq = gPlayer.decodeSeq;
    gPlayer.aheadSamples = 0;
    gPlayer.readFailed = false;
}

s32 THPSimpleDecode(s32 audioTrack)
{
    if (!gPlayer.open || !gPlayer.buffer)
        return kTHPDecodeNoReadBuffer;
    if (gPlayer.readSeq == gPlayer.decodeSeq)
        readAhead();
    if (gPlayer.readSeq == gPlayer.decodeSeq)
        return gPlayer.readFailed ? kTHPDecodeReadError : kTHPDecodeNoReadBuffer;
    u32 seq = gPlayer.decodeSeq++;
    u32 frame = seqFrame(seq);
    const u8* record = gPlayer.reads[seq % kTHPReadBuffers];
    THPFrameView view;
    char reason[240];
    const THPFilmHeader& h = gPlayer.header;
    if (!thpParseFrame(record, gPlayer.table[frame].size, h, &view, reason, sizeof reason) ||
        !thpDecodePicture(view.picture, view.pictureSize, h.width, h.height, gPlayer.picture, reason,
                          sizeof reason)) {
        setError("frame %u: %s", frame, reason);
        readAhead();
        return kTHPDecodeFailed;
    }
    gPlayer.pictureFrame = (s32)frame;
    const bool sound = audioTrack >= 0 && (u32)audioTrack < h.audioTracks;
    if (seq < gPlayer.audioSeq) {
        // Its sound went to the ring ahead of it.
        gPlayer.aheadSamples -= view.audioSamples < gPlayer.aheadSamples ? view.audioSamples : gPlayer.aheadSamples;
    } else {
        if (sound)
            pushAudio(view, (u32)audioTrack);
        gPlayer.audioSeq = seq + 1;
    }
    readAhead();
    if (sound)
        queueAudioAhead((u32)audioTrack);
    return kTHPDecodeOK;
}

// ---- Drawing -----------------------------------------------------------------
// The picture becomes an RGBA8 texture in the console's tiled layout (4 × 4
// tiles: sixteen alpha-red pairs, then sixteen green-blue pairs) and is drawn
// as one screen-space quad.

namespace {

// The four texels of an RGBA8 tile's row from four RGB texels: the alpha
// and red bytes in turn, then the green and blue, as the tile keeps them.
inline void tileRow(const u8* p, u8* ar, u8* gb)
{
    u16 pair[4];
    for (int i = 0; i < 4; i++)
        memcpy(&pair[i], p + 3 * i + 1, 2);
    const u64 redAlpha = 0x00ff00ff00ff00ffull | (u64)p[0] << 8 | (u64)p[3] << 24 | (u64)p[6] << 40 |
                         (u64)p[9] << 56;
    const u64 greenBlue = (u64)pair[0] | (u64)pair[1] << 16 | (u64)pair[2] << 32 | (u64)pair[3] << 48;
    memcpy(ar, &redAlpha, 8);
    memcpy(gb, &greenBlue, 8);
}

void tilePicture()
{
    const THPFilmHeader& h = gPlayer.header;
    const u32 tilesX = (h.width + 3) / 4;
    const u32 tilesY = (h.height + 3) / 4;
    const u32 wholeX = h.width / 4;
    for (u32 ty = 0; ty < tilesY; ty++) {
        // Texels past the picture's edge repeat its last row and column.
        const u8* rows[4];
        for (u32 r = 0; r < 4; r++) {
            const u32 y = ty * 4 + r < h.height ? ty * 4 + r : h.height - 1;
            rows[r] = gPlayer.picture + (size_t)y * h.width * 3;
        }
        u8* tile = gPlayer.texture + (size_t)ty * tilesX * 64;
        for (u32 tx = 0; tx < wholeX; tx++, tile += 64)
            for (u32 r = 0; r < 4; r++)
                tileRow(rows[r] + tx * 12, tile + 8 * r, tile + 32 + 8 * r);
        if (wholeX < tilesX) {
            for (u32 r = 0; r < 4; r++) {
                u8 edge[12];
                for (u32 i = 0; i < 4; i++) {
                    const u32 x = wholeX * 4 + i < h.width ? wholeX * 4 + i : h.width - 1;
                    memcpy(edge + 3 * i, rows[r] + x * 3, 3);
                }
                tileRow(edge, tile + 8 * r, tile + 32 + 8 * r);
            }
        }
    }
    gPlayer.textureFrame = gPlayer.pictureFrame;
}

} // namespace

s32 THPSimpleDrawCurrentFrame(const GXRenderModeObj* mode, u32 x, u32 y, u32 width, u32 height)
{
    if (!gPlayer.open || !gPlayer.buffer || gPlayer.pictureFrame < 0 || !mode)
        return -1;
    if (gPlayer.textureFrame != gPlayer.pictureFrame) {
        tilePicture();
        GXInvalidateTexAll();
    }
    const THPFilmHeader& h = gPlayer.header;

    Mtx44 projection;
    MTXOrtho(projection, 0.0f, (f32)mode->efbHeight, 0.0f, (f32)mode->fbWidth, 0.0f, 1.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    GXSetViewport(0.0f, 0.0f, (f32)mode->fbWidth, (f32)mode->efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, mode->fbWidth, mode->efbHeight);
    Mtx identity;
    MTXIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);

    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.0f, 1.0f, GXColor{ 0, 0, 0, 0 });

    GXTexObj texture;
    GXInitTexObj(&texture, gPlayer.texture, (u16)h.width, (u16)h.height, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&texture, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);

    const f32 left = (f32)x, top = (f32)y, right = (f32)(x + width), bottom = (f32)(y + height);
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    GXPosition3f32(left, top, 0.0f);
    GXTexCoord2f32(0.0f, 0.0f);
    GXPosition3f32(right, top, 0.0f);
    GXTexCoord2f32(1.0f, 0.0f);
    GXPosition3f32(right, bottom, 0.0f);
    GXTexCoord2f32(1.0f, 1.0f);
    GXPosition3f32(left, bottom, 0.0f);
    GXTexCoord2f32(0.0f, 1.0f);
    GXEnd();
    return gPlayer.pictureFrame;
}

BOOL THPSimpleGetVideoInfo(THPVideoInfo* info)
{
    if (!gPlayer.open || !info)
        return FALSE;
    info->xSize = gPlayer.header.width;
    info->ySize = gPlayer.header.height;
    info->videoType = 0;
    return TRUE;
}

f32 THPSimpleGetFrameRate()
{
    return gPlayer.open ? gPlayer.header.frameRate : 0.0f;
}

u32 THPSimpleGetTotalFrame()
{
    return gPlayer.open ? gPlayer.header.frameCount : 0;
}

namespace {

s16 saturate16(s32 v)
{
    return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Adds count samples of the ring, scaled by volume / 127 (rounded towards
// zero), into out, saturating. At full volume the scale is exact, so the
// sum is a plain saturating add, eight samples at a time where the host
// has them.
void mixAudio(s16* out, const s16* in, u32 count, s32 volume)
{
    u32 i = 0;
    if (volume == 127) {
#if defined(__SSE2__) && defined(__x86_64__)
        for (; i + 8 <= count; i += 8) {
            __m128i a = _mm_loadu_si128((const __m128i*)(out + i));
            __m128i b = _mm_loadu_si128((const __m128i*)(in + i));
            _mm_storeu_si128((__m128i*)(out + i), _mm_adds_epi16(a, b));
        }
#endif
        for (; i < count; i++)
            out[i] = saturate16(out[i] + in[i]);
        return;
    }
    for (; i < count; i++)
        out[i] = saturate16(out[i] + in[i] * volume / 127);
}

} // namespace

BOOL THPSimpleAudioStart()
{
    std::lock_guard<std::mutex> lock(gAudioMutex);
    gAudioOn = true;
    return TRUE;
}

BOOL THPSimpleAudioStop()
{
    std::lock_guard<std::mutex> lock(gAudioMutex);
    gAudioOn = false;
    gAudioHead = gAudioCount = 0;
    return TRUE;
}

u32 THPSimpleAudioOutput(s16* buffer, u32 sampleFrames, s32 volume)
{
    if (!buffer)
        return 0;
    if (volume < 0)
        volume = 0;
    if (volume > 127)
        volume = 127;
    std::lock_guard<std::mutex> lock(gAudioMutex);
    if (!gAudioOn || !gAudioRing)
        return 0;
    u32 n = sampleFrames < gAudioCount ? sampleFrames : gAudioCount;
    // The queued sound is at most two runs of the ring.
    u32 done = 0;
    u32 head = gAudioHead;
    while (done < n) {
        u32 run = n - done < kAudioRingFrames - head ? n - done : kAudioRingFrames - head;
        mixAudio(buffer + 2 * done, gAudioRing + 2 * head, 2 * run, volume);
        done += run;
        head = (head + run) % kAudioRingFrames;
    }
    gAudioHead = head;
    gAudioCount -= n;
    return n;
}

u32 THPSimpleAudioQueued()
{
    std::lock_guard<std::mutex> lock(gAudioMutex);
    return gAudioOn && gAudioRing ? gAudioCount : 0;
}

void THPSimpleSetReadFunction(THPReadFunction read)
{
    gRead = read;
}

const char* THPSimpleGetLastError()
{
    return gLastError;
}

const u8* THPSimpleGetCurrentPicture(s32* frame)
{
    if (frame)
        *frame = gPlayer.pictureFrame;
    return gPlayer.open && gPlayer.pictureFrame >= 0 ? gPlayer.picture : nullptr;
}
