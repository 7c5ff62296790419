/*
 * Builds small pattern films in memory, puts them on a scoped disc root and plays them through the
 * THPSimple calls, comparing pictures, sound and error text with what was written. The player is
 * one global state: a test goes through init, open, work memory and preload before its first
 * decode, and quits before the next film is opened. Each successful decode makes the next picture
 * current and feeds sound to a ring that THPSimpleAudioOutput drains. Later tests check the
 * picture decoder against the JPEG library byte for byte, and the writer's refusals.
 */
#include "console/thp.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/gx.h"
#include "console/gx_state.h"
#include "console/thp_film.h"
#include "console/thp_shared.h"
#include "console/thp_writer.h"
#include "support/disc_support.h"
#include "support/film_support.h"

namespace {

// A player opened on one film of the disc, with its work memory.
class CPlayerFixture {
public:
    // Stops short of preloading, so a test can still choose looping or make the drive fail first.
    // On false, the error text is left for the caller to print.
    bool open(const char* name)
    {
        THPSimpleInit();
        if (!THPSimpleOpen(name))
            return false;
        // The size is rounded up because aligned_alloc wants a multiple of the alignment: a need
        // of 100 bytes gives 131 & ~31 = 128. The need is known only once a film is open, so this
        // has to follow THPSimpleOpen.
        memory = (u8*)aligned_alloc(32, (THPSimpleCalcNeedMemory() + 31) & ~31u);
        return THPSimpleSetBuffer(memory) != FALSE;
    }
    ~CPlayerFixture()
    {
        // Quit comes before free, since the player was handed this memory and must be done with it
        // first. It also runs after a failed open, where memory is still null and free does
        // nothing.
        THPSimpleQuit();
        free(memory);
    }

private:
    u8* memory = nullptr;
};

// Mean and largest difference of a decoded picture from the pattern.
void comparePicture(const u8* rgb, u32 frame, const SFilmShape& shape, double* mean, int* largest)
{
    // The pattern's size decides how much is compared, so rgb must hold at least width × height ×
    // 3 bytes. The mean is taken over colour bytes, not over pixels.
    std::vector<u8> expected = filmPatternPicture(frame, shape);
    long total = 0;
    *largest = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        int d = abs((int)rgb[i] - (int)expected[i]);
        total += d;
        if (d > *largest)
            *largest = d;
    }
    *mean = (double)total / expected.size();
}

// The film comes in by value, so a caller's good film stays as it was and can be patched again for
// the next case. The four bytes from at must lie inside it.
std::string patchU32(std::string film, size_t at, u32 value)
{
    storeLE32((u8*)&film[at], value);
    return film;
}

// Counts on the frame table starting at byte 64, with 8 bytes for each frame: the offset first,
// then the size. Frame 1's offset is thus at 64 + 8 = 72 and its size at 76.
u32 frameOffset(const std::string& film, u32 frame)
{
    return loadLE32((const u8*)film.data() + 64 + frame * 8);
}

TEST(ThpPlayer, PicturesAndSoundComeBackAsWritten)
{
    struct SCase { u32 tracks; u32 channels; s32 track; };
    // No sound at all, one stereo track, the second of two mono tracks, and the last of three
    // stereo ones, so that picking the wrong track or the wrong channel count shows.
    const SCase cases[] = { { 0, 0, 0 }, { 1, 2, 0 }, { 2, 1, 1 }, { 3, 2, 2 } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tracks << " tracks of " << c.channels << " channels");
        SFilmShape shape;
        shape.width = 48;
        shape.height = 32;
        shape.frames = 4;
        shape.audioTracks = c.tracks;
        shape.audioChannels = c.channels;
        shape.samplesPerFrame = 100;
        CScopedDiscRoot disc;
        disc.addFile("videos/film.thp", makePatternFilm(shape));
        CPlayerFixture player;
        // The name differs from the added file in letter case and in its separator; the open must
        // find it all the same.
        ASSERT_TRUE(player.open("videos\\FILM.thp")) << THPSimpleGetLastError();
        THPVideoInfo info;
        ASSERT_TRUE(THPSimpleGetVideoInfo(&info));
        EXPECT_EQ(48u, info.xSize);
        EXPECT_EQ(32u, info.ySize);
        EXPECT_EQ(4u, THPSimpleGetTotalFrame());
        EXPECT_FLOAT_EQ(30.0f, THPSimpleGetFrameRate());
        ASSERT_TRUE(THPSimplePreLoad(FALSE));
        THPSimpleAudioStart();
        for (u32 f = 0; f < shape.frames; f++) {
            ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(c.track)) << THPSimpleGetLastError();
            s32 shown;
            const u8* rgb = THPSimpleGetCurrentPicture(&shown);
            ASSERT_NE(nullptr, rgb);
            EXPECT_EQ((s32)f, shown);
            double mean;
            int largest;
            comparePicture(rgb, f, shape, &mean, &largest);
            // Pictures go through JPEG, which loses a little, so they are held to a tolerance. The
            // mean catches a picture that is wrong all over, the largest difference one that is
            // wrong in a small place.
            EXPECT_LT(mean, 2.0) << "frame " << f;
            EXPECT_LE(largest, 16) << "frame " << f;
            // The sound of the frames read after this one is queued with
            // it, ahead of their pictures.
            if (c.tracks && f + 1 < shape.frames) {
                // Only f blocks have been drained by now, so frame f's own 100 sample frames and
                // the next frame's 100 must both be waiting. The last frame has no successor and
                // is left out.
                EXPECT_GE(THPSimpleAudioQueued(), 2 * shape.samplesPerFrame) << "frame " << f;
            }
            // The sound is not compressed: every sample comes back exactly,
            // a mono track on both sides, frame after frame.
            std::vector<s16> out(2 * 100, 0);
            // Takes exactly one frame's worth, which keeps the ring in step with f for the next
            // pass. The buffer starts at zero because the output is added to what it holds, and
            // volume 127 leaves samples unscaled.
            u32 got = THPSimpleAudioOutput(out.data(), 100, 127);
            ASSERT_EQ(c.tracks ? 100u : 0u, got);
            for (u32 s = 0; s < got; s++)
                for (u32 ch = 0; ch < 2; ch++)
                    ASSERT_EQ(filmPatternSample(c.track, f, s, c.channels == 2 ? ch : 0), out[2 * s + ch])
                        << "sample " << s << " channel " << ch;
        }
        s16 more[2 * 4] = {};
        EXPECT_EQ(0u, THPSimpleAudioOutput(more, 4, 127)) << "nothing after the last frame's sound";
        for (s16 v : more)
            EXPECT_EQ(0, v);
        // The film was preloaded without looping, so a decode past the last frame reports that no
        // buffer is left rather than a failure.
        EXPECT_EQ(kTHPDecodeNoReadBuffer, THPSimpleDecode(c.track));
    }
}

// The texture a drawn frame loads holds the decoded picture texel for
// texel, in tiles of four; where the picture's size is not a whole number of
// tiles the tiles past its edge repeat its last column and row.
TEST(ThpPlayer, DrawnFrameTextureHoldsThePictureWithItsEdgesRepeated)
{
    struct SSize { u32 width; u32 height; };
    // Only the first size is whole tiles both ways. The last is smaller than one tile across and
    // just over one tile down, so a single tile column holds real and repeated texels.
    const SSize sizes[] = { { 48, 32 }, { 30, 18 }, { 33, 23 }, { 3, 5 } };
    for (const SSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        SFilmShape shape;
        shape.width = size.width;
        shape.height = size.height;
        shape.frames = 1;
        CScopedDiscRoot disc;
        disc.addFile("film.thp", makePatternFilm(shape));
        CPlayerFixture player;
        ASSERT_TRUE(player.open("film.thp")) << THPSimpleGetLastError();
        ASSERT_TRUE(THPSimplePreLoad(FALSE));
        ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(0)) << THPSimpleGetLastError();
        s32 shown;
        const u8* rgb = THPSimpleGetCurrentPicture(&shown);
        ASSERT_NE(nullptr, rgb);
        GXInit(nullptr, 0);
        ASSERT_EQ(0, THPSimpleDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 64, 48));
        GXDrawDone();
        const GXTexObj& texture = gxState().texMaps[0];
        ASSERT_EQ((u32)GX_TF_RGBA8, texture.format);
        // Rounds up to whole tiles: 33 x 23 becomes 36 x 24, and 3 x 5 becomes 4 x 8. The texture
        // is decoded at this padded size so that the repeated texels are checked too.
        const int across = (int)(size.width + 3) / 4 * 4, down = (int)(size.height + 3) / 4 * 4;
        std::vector<u8> rgba((size_t)across * down * 4);
        ASSERT_TRUE(gxDecodeTexture(texture.image, GX_TF_RGBA8, across, down, nullptr, 0, 0, rgba.data()));
        int wrong = 0;
        for (int y = 0; y < down; y++)
            for (int x = 0; x < across; x++) {
                const u8* t = &rgba[((size_t)y * across + x) * 4];
                // Clamping gives the repeated edge: in a picture 33 wide, texels 33 to 35 must
                // equal column 32.
                const u32 px = std::min((u32)x, size.width - 1), py = std::min((u32)y, size.height - 1);
                const u8* e = rgb + ((size_t)py * size.width + px) * 3;
                if (t[0] != e[0] || t[1] != e[1] || t[2] != e[2] || t[3] != 255) {
                    // Names the first four wrong texels only, while the count goes on; a wholly
                    // wrong picture would otherwise print thousands of lines.
                    if (wrong++ < 4)
                        ADD_FAILURE() << "texel " << x << ", " << y;
                }
            }
        EXPECT_EQ(0, wrong);
    }
}

TEST(ThpPlayer, DamagedHeadersAndFrameTablesAreRefused)
{
    SFilmShape shape;
    shape.audioTracks = 1;
    const std::string good = makePatternFilm(shape);
    struct SCase { const char* what; std::string film; const char* reason; };
    std::string nanRate = good;
    // A NaN compares false with everything, so a range check written as "too low or too high"
    // would let it through. It is stored by its bits, at the frame rate's place in the header.
    const u32 nanBits = 0x7FC00000u;
    storeLE32((u8*)&nanRate[20], nanBits);
    // Each case spoils one thing and expects a piece of the matching message, so a refusal for
    // another reason fails the test. Some values aim at 32-bit overflow: 0x20000000 frames × 8
    // bytes is 2^32, which wraps to 0, and an offset of 0xFFFFFFE0 is a multiple of 32 but wraps
    // once a size of 32 or more is added.
    const SCase cases[] = {
        { "empty", std::string(), "shorter than its header" },
        { "cut header", good.substr(0, 40), "shorter than its header" },
        { "magic", "XHPF" + good.substr(4), "bad magic" },
        { "version", patchU32(good, 4, 2), "bad version 2" },
        { "header size", patchU32(good, 8, 60), "bad header size" },
        { "no width", patchU32(good, 12, 0), "bad picture size" },
        { "huge height", patchU32(good, 16, 5000), "bad picture size" },
        { "NaN rate", nanRate, "bad frame rate" },
        { "no frames", patchU32(good, 24, 0), "no frames" },
        { "table past the end", patchU32(good, 24, 0x20000000), "runs past the end" },
        { "huge records", patchU32(good, 28, 0xFFFFFFF0u), "bad largest frame" },
        { "table offset", patchU32(good, 32, 65), "bad frame table offset" },
        { "tracks", patchU32(good, 36, 5), "bad audio track count" },
        { "channels", patchU32(good, 40, 3), "bad audio channel count" },
        { "rate", patchU32(good, 44, 32000), "bad audio rate" },
        { "frame unaligned", patchU32(good, 64 + 8, frameOffset(good, 1) + 4), "not on a 32-byte boundary" },
        { "frame outside", patchU32(good, 64 + 8, 0xFFFFFFE0u), "outside the film" },
        { "frame too big", patchU32(good, 64 + 12, 0xFFFFFF), "bad size" },
        { "frame cut off", good.substr(0, frameOffset(good, shape.frames - 1) + 20), "outside the film" },
    };
    for (const SCase& c : cases) {
        CScopedDiscRoot disc;
        disc.addFile("film.thp", c.film);
        THPSimpleInit();
        EXPECT_FALSE(THPSimpleOpen("film.thp")) << c.what;
        EXPECT_NE(std::string::npos, std::string(THPSimpleGetLastError()).find(c.reason))
            << c.what << ": " << THPSimpleGetLastError();
        // A refused film must not count as open, so it asks for no work memory.
        EXPECT_EQ(0u, THPSimpleCalcNeedMemory());
        THPSimpleQuit();
    }
    THPSimpleInit();
    EXPECT_FALSE(THPSimpleOpen("missing.thp"));
    THPSimpleQuit();
}

TEST(ThpPlayer, DamagedFramesFailAloneAndPlayGoesOn)
{
    SFilmShape shape;
    shape.frames = 3;
    std::vector<u8> picture;
    char reason[200];
    std::vector<u8> rgb = filmPatternPicture(0, shape);
    // One good picture serves as both healthy frames and as the source of the cut and damaged
    // ones.
    ASSERT_TRUE(thpEncodePicture(rgb.data(), shape.width, shape.height, 90, picture, reason, sizeof reason));
    std::vector<u8> wrongSize;
    // A valid JPEG of plain grey in the wrong size: it can be refused only by comparing its
    // dimensions with the film's.
    std::vector<u8> big(64 * 64 * 3, 128);
    ASSERT_TRUE(thpEncodePicture(big.data(), 64, 64, 90, wrongSize, reason, sizeof reason));
    // Flips bits in 40 bytes from the middle on, leaving the start and the length as they were, so
    // that the damage lies inside the picture.
    std::vector<u8> flipped = picture;
    for (size_t i = picture.size() / 2; i < picture.size() / 2 + 40; i++)
        flipped[i] ^= 0x5A;
    std::vector<u8> garbage(300, 0xAB);
    struct SCase { const char* what; std::vector<u8> bad; const char* reason; };
    const SCase cases[] = {
        { "cut picture", std::vector<u8>(picture.begin(), picture.begin() + picture.size() / 2), "corrupt picture" },
        { "damaged picture", flipped, "corrupt picture" },
        { "garbage", garbage, "corrupt picture" },
        { "no picture", std::vector<u8>(), "corrupt picture" },
        { "wrong size", wrongSize, "the picture is 64x64, the film 32x16" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTHPFilmWriter writer;
        ASSERT_TRUE(writer.begin(shape.width, shape.height, 30.0f, 0, 0, reason, sizeof reason));
        // Raw frames are stored without being encoded or checked as pictures, which is what lets a
        // bad one in. It sits between two good frames, to show that play reaches the one after it.
        ASSERT_TRUE(writer.addRawFrame(picture.data(), picture.size(), nullptr, 0, reason, sizeof reason));
        ASSERT_TRUE(writer.addRawFrame(c.bad.data(), c.bad.size(), nullptr, 0, reason, sizeof reason));
        ASSERT_TRUE(writer.addRawFrame(picture.data(), picture.size(), nullptr, 0, reason, sizeof reason));
        std::vector<u8> film;
        writer.finish(film);
        CScopedDiscRoot disc;
        disc.addFile("film.thp", std::string(film.begin(), film.end()));
        CPlayerFixture player;
        ASSERT_TRUE(player.open("film.thp"));
        ASSERT_TRUE(THPSimplePreLoad(FALSE));
        EXPECT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
        EXPECT_EQ(kTHPDecodeFailed, THPSimpleDecode(0));
        // The message has to be read before the next decode. The failed call has used up its
        // frame, so that decode moves on instead of meeting the same damage again.
        EXPECT_NE(std::string::npos, std::string(THPSimpleGetLastError()).find(c.reason)) << THPSimpleGetLastError();
        EXPECT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
        s32 shown;
        THPSimpleGetCurrentPicture(&shown);
        // Frame numbers count the damaged frame as well: the second good picture is frame 2, not
        // 1.
        EXPECT_EQ(2, shown);
    }
}

TEST(ThpPlayer, RecordWhoseAudioOverrunsItIsCorrupt)
{
    SFilmShape shape;
    shape.frames = 2;
    shape.audioTracks = 1;
    shape.samplesPerFrame = 10;
    std::string film = makePatternFilm(shape);
    // Claim more sample frames than the record holds (still under the largest block).
    u32 at = frameOffset(film, 1);
    // The header's sample count is raised together with the record's own; otherwise the record
    // could be refused for exceeding the header, and its length would never be tested. Frame 0
    // keeps its true count of 10 and still plays.
    storeLE32((u8*)&film[48], 1000);
    storeLE32((u8*)&film[at + 4], 1000);
    CScopedDiscRoot disc;
    disc.addFile("film.thp", film);
    CPlayerFixture player;
    ASSERT_TRUE(player.open("film.thp"));
    ASSERT_TRUE(THPSimplePreLoad(FALSE));
    EXPECT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
    EXPECT_EQ(kTHPDecodeFailed, THPSimpleDecode(0));
    EXPECT_NE(std::string::npos, std::string(THPSimpleGetLastError()).find("run past its record"));
}

TEST(ThpPlayer, FailedReadsAreTriedAgainWithoutLosingAFrame)
{
    SFilmShape shape;
    // More frames than there are read buffers, so that some can only be read after the drive has
    // begun to fail.
    shape.frames = kTHPReadBuffers + 6;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CPlayerFixture player;
    ASSERT_TRUE(player.open("film.thp"));
    ASSERT_TRUE(THPSimplePreLoad(FALSE));
    // The drive fails for a while: the frames read ahead still play, then
    // the player reports the read error until the drive recovers.
    DVDHostFailNextReads(kTHPReadBuffers + 3);
    std::vector<s32> results;
    std::vector<s32> shown;
    // Ends when every frame has been shown. The limit of ten calls beyond the frame count leaves
    // room for read errors and keeps a player that never recovers from hanging the test.
    for (int call = 0; call < (int)shape.frames + 10 && shown.size() < shape.frames; call++) {
        s32 result = THPSimpleDecode(0);
        results.push_back(result);
        if (result == kTHPDecodeOK) {
            s32 frame;
            THPSimpleGetCurrentPicture(&frame);
            shown.push_back(frame);
        } else
            EXPECT_EQ(kTHPDecodeReadError, result);
    }
    ASSERT_EQ(shape.frames, shown.size());
    for (u32 f = 0; f < shape.frames; f++)
        EXPECT_EQ((s32)f, shown[f]);
    // The first read error must come exactly after the frames that preloading had buffered: no
    // sooner, which would waste good frames, and no later.
    EXPECT_EQ(kTHPReadBuffers, std::find(results.begin(), results.end(), kTHPDecodeReadError) - results.begin());
    EXPECT_EQ(kTHPDecodeNoReadBuffer, THPSimpleDecode(0));
}

TEST(ThpPlayer, PreLoadFailsOnAFailedRead)
{
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(SFilmShape()));
    CPlayerFixture player;
    ASSERT_TRUE(player.open("film.thp"));
    DVDHostFailNextReads(1);
    EXPECT_FALSE(THPSimplePreLoad(FALSE));
    // The same call succeeds on a second try, without reopening the film or setting its buffer
    // again.
    EXPECT_TRUE(THPSimplePreLoad(FALSE));
}

TEST(ThpPlayer, LoopingStartsOverAndLoadStopEndsTheFrames)
{
    SFilmShape shape;
    shape.frames = 3;
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CPlayerFixture player;
    ASSERT_TRUE(player.open("film.thp"));
    ASSERT_TRUE(THPSimplePreLoad(TRUE));
    // Ten decodes of three frames pass the end three times; the last, i = 9, shows frame 0 again.
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
        s32 frame;
        THPSimpleGetCurrentPicture(&frame);
        EXPECT_EQ(i % 3, frame);
    }
    // In a looping film the frames never run out by themselves, so the result below can come only
    // from the stop, which also drops what was read ahead.
    THPSimpleLoadStop();
    EXPECT_EQ(kTHPDecodeNoReadBuffer, THPSimpleDecode(0));
}

TEST(ThpPlayer, AudioRingKeepsTheNewestSoundAndScalesByVolume)
{
    SFilmShape shape;
    shape.frames = 12;
    shape.audioTracks = 1;
    shape.audioChannels = 2;
    shape.samplesPerFrame = 2000;   // 24000 in all, more than the ring holds
    CScopedDiscRoot disc;
    disc.addFile("film.thp", makePatternFilm(shape));
    CPlayerFixture player;
    ASSERT_TRUE(player.open("film.thp"));
    ASSERT_TRUE(THPSimplePreLoad(FALSE));
    s16 out[2 * 4] = {};
    ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
    EXPECT_EQ(0u, THPSimpleAudioOutput(out, 4, 127)) << "nothing plays before the audio starts";
    THPSimpleAudioStart();
    for (u32 f = 1; f < shape.frames; f++)
        ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(0));
    // The ring holds the last 16384 sample frames: the oldest are frame 3's
    // sample 1616 onward (24000 - 16384 = 7616 = 3 × 2000 + 1616).
    ASSERT_EQ(4u, THPSimpleAudioOutput(out, 4, 127));
    // Output is interleaved left and right, so out[0] is the left of sample 1616 and out[3] the
    // right of sample 1617.
    EXPECT_EQ(filmPatternSample(0, 3, 1616, 0), out[0]);
    EXPECT_EQ(filmPatternSample(0, 3, 1617, 1), out[3]);
    // Half volume, added to what is in the buffer, saturating.
    s16 mixed[2 * 2] = { 32000, -32000, 0, 0 };
    // The call before took samples 1616 to 1619, so this one begins at 1620. At volume 64 a sample
    // of 1000 adds 1000 × 64 / 127 = 503.
    ASSERT_EQ(2u, THPSimpleAudioOutput(mixed, 2, 64));
    s16 a = filmPatternSample(0, 3, 1620, 0);
    s16 b = filmPatternSample(0, 3, 1621, 1);
    EXPECT_EQ(std::min(32767, 32000 + a * 64 / 127), mixed[0]);
    EXPECT_EQ(b * 64 / 127, mixed[3]);
    THPSimpleAudioStop();
    THPSimpleAudioStart();
    EXPECT_EQ(0u, THPSimpleAudioOutput(out, 4, 127)) << "stopping empties the ring";
}

// Blocks longer than the ring, sound that wraps round its end on the way in
// and on the way out, drained in chunks of odd sizes into a buffer that
// saturates both ways: every sample must come back where it belongs.
TEST(ThpPlayer, AudioRingWrapsAndSaturatesSampleForSample)
{
    struct SCase { u32 channels; s32 volume; };
    const SCase cases[] = { { 2, 127 }, { 1, 127 }, { 2, 90 } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at volume " << c.volume);
        SFilmShape shape;
        shape.frames = 2;
        shape.audioTracks = 1;
        shape.audioChannels = c.channels;
        shape.samplesPerFrame = 20000;   // each block alone more than the ring's 16384
        CScopedDiscRoot disc;
        disc.addFile("film.thp", makePatternFilm(shape));
        CPlayerFixture player;
        ASSERT_TRUE(player.open("film.thp"));
        ASSERT_TRUE(THPSimplePreLoad(FALSE));
        THPSimpleAudioStart();
        for (u32 f = 0; f < shape.frames; f++)
            ASSERT_EQ(kTHPDecodeOK, THPSimpleDecode(0)) << THPSimpleGetLastError();
        ASSERT_EQ(16384u, THPSimpleAudioQueued());
        // The newest 16384 of 40000 sample frames: frame 1 from sample 3616.
        u32 next = 3616;
        // The chunks add up to 16384, so they empty the ring exactly and next ends at 3616 + 16384
        // = 20000.
        const u32 chunks[] = { 1001, 3, 8000, 7000, 379, 1 };
        for (u32 chunk : chunks) {
            std::vector<s16> out(2 * chunk);
            // Of every three values one is near the top, one near the bottom and one varies. Three
            // does not divide evenly into stereo pairs, so both channels meet both extremes.
            for (size_t i = 0; i < out.size(); i++)
                out[i] = i % 3 == 0 ? 30000 : i % 3 == 1 ? -30000 : (s16)(i * 7);
            const std::vector<s16> before = out;
            ASSERT_EQ(chunk, THPSimpleAudioOutput(out.data(), chunk, c.volume));
            for (u32 s = 0; s < chunk; s++, next++)
                for (u32 ch = 0; ch < 2; ch++) {
                    s32 sample = filmPatternSample(0, 1, next, c.channels == 2 ? ch : 0);
                    // Multiplies before dividing and drops the fraction toward zero, as in -1000 ×
                    // 90 / 127 = -708. Only the sum is clamped, not the scaled sample.
                    s32 v = before[2 * s + ch] + sample * c.volume / 127;
                    ASSERT_EQ((s16)std::min(32767, std::max(-32768, v)), out[2 * s + ch])
                        << "sample " << next << " channel " << ch;
                }
        }
        EXPECT_EQ(20000u, next);
        EXPECT_EQ(0u, THPSimpleAudioQueued());
    }
}

// The JPEG library's own RGB of a picture, through its upsampler and colour
// converter.
std::vector<u8> libraryPicture(const std::vector<u8>& jpeg)
{
    // Takes well-formed JPEG data only: the library's standard error handler ends the process on a
    // fatal error.
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Has to stand between these two calls: reading the header sets the default colour space, and
    // starting fixes the output format. The output size used below is valid only after the start.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<u8> rgb((size_t)info.output_width * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        // Worked out afresh on each pass from output_scanline, which the library advances as it
        // delivers rows.
        JSAMPROW row = rgb.data() + (size_t)info.output_scanline * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

// The player makes a picture's RGB rows from its planes itself; they must be
// the library's bytes exactly, at every width and height (odd ones, ones
// that end part way through the vector lanes or a strip of rows, the
// narrowest it takes), with the lanes and without.
TEST(ThpPicture, RowsAreTheLibrarysBitForBit)
{
    struct SSize { u32 width; u32 height; };
    const SSize sizes[] = { { 640, 480 }, { 5, 1 }, { 6, 2 }, { 4, 4 }, { 17, 9 },
                            { 33, 31 }, { 48, 32 }, { 100, 17 }, { 31, 200 }, { 1024, 3 } };
    // Remembers the global switch as the program set it. Where the lanes are off to begin with,
    // they stay off and both passes below take the plain path.
    const bool lanes = gThpRowLanes;
    for (const SSize& size : sizes) {
        // Noise over saturated bands, so that the chroma swings hard and the
        // sums clamp at both ends.
        std::vector<u8> rgb((size_t)size.width * size.height * 3);
        // Seeded from the size alone, so each picture is the same on every run and a failure can
        // be repeated.
        u32 seed = size.width * 7919u + size.height;
        for (u32 y = 0; y < size.height; y++)
            for (u32 x = 0; x < size.width; x++)
                for (u32 c = 0; c < 3; c++) {
                    seed = seed * 1664525u + 1013904223u;
                    const u8 band = ((x / 3 + y / 2 + c) % 3) ? 255 : 0;
                    // Bit 24 chooses between band and noise, and the noise is bits 16 to 23, so
                    // the choice is not part of the value. In the bands one channel in three is 0
                    // and the others 255, which gives strong colours.
                    rgb[((size_t)y * size.width + x) * 3 + c] = (seed >> 24) & 1 ? band : (u8)(seed >> 16);
                }
        for (int quality : { 85, 100 }) {
            std::vector<u8> jpeg;
            char reason[200];
            ASSERT_TRUE(thpEncodePicture(rgb.data(), size.width, size.height, quality, jpeg, reason, sizeof reason))
                << reason;
            const std::vector<u8> expected = libraryPicture(jpeg);
            for (bool useLanes : { true, false }) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " quality " << quality
                                                << (useLanes ? " in lanes" : " plain"));
                gThpRowLanes = useLanes && lanes;
                // Filled with a marker instead of zeros, so that bytes the decoder leaves
                // unwritten are unlikely to pass for black.
                std::vector<u8> got(expected.size(), 0xA5);
                const bool decoded = thpDecodePicture(jpeg.data(), (u32)jpeg.size(), size.width, size.height,
                                                      got.data(), reason, sizeof reason);
                // Put back before the assertion, which leaves the test at once when it fails and
                // would otherwise hand the changed switch to later tests.
                gThpRowLanes = lanes;
                ASSERT_TRUE(decoded) << reason;
                size_t at = 0;
                while (at < got.size() && got[at] == expected[at])
                    at++;
                // No difference leaves at equal to the size. Otherwise it is split into a place:
                // in a picture 17 wide, byte 100 is pixel 16 of row 1, channel 1.
                ASSERT_EQ(expected.size(), at) << "first difference at pixel " << at / 3 % size.width << ", row "
                                               << at / 3 / size.width << ", channel " << at % 3;
            }
        }
    }
}

TEST(ThpWriter, RefusesWhatTheReaderWouldRefuse)
{
    // One writer is used throughout, so a refused begin must leave it fit for the good one that
    // follows.
    CTHPFilmWriter writer;
    char reason[200];
    EXPECT_FALSE(writer.begin(0, 16, 30.0f, 0, 0, reason, sizeof reason));
    EXPECT_FALSE(writer.begin(16, 2048, 30.0f, 0, 0, reason, sizeof reason));
    EXPECT_FALSE(writer.begin(16, 16, 0.5f, 0, 0, reason, sizeof reason));
    EXPECT_FALSE(writer.begin(16, 16, 30.0f, 5, 2, reason, sizeof reason));
    EXPECT_FALSE(writer.begin(16, 16, 30.0f, 1, 3, reason, sizeof reason));
    ASSERT_TRUE(writer.begin(16, 16, 30.0f, 0, 0, reason, sizeof reason));
    std::vector<u8> rgb(16 * 16 * 3);
    // Quality 0 is refused here, and below it sound offered to a film begun without tracks.
    // Neither may leave a frame behind, as the count at the end shows.
    EXPECT_FALSE(writer.addFrame(rgb.data(), 0, nullptr, 0, reason, sizeof reason));
    s16 sound[2] = {};
    EXPECT_FALSE(writer.addFrame(rgb.data(), 90, sound, 1, reason, sizeof reason));
    EXPECT_EQ(0u, writer.frameCount());
}

} // namespace
