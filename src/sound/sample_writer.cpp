/*
 * Compresses 16-bit samples into DSP-ADPCM frames, expands them again and lays out the bytes of a
 * sample file. Encoding sums up each frame, fits the coefficient pairs to those sums and stores
 * them as fixed-point words, then tries each pair with each scale on every frame. Frames must be
 * encoded in order, because the decoder state left by one frame is the history from which the next
 * is predicted. Encoder and decoder share the prediction and the clamping, so both arrive at the
 * same samples. The file writer puts out each header field byte by byte, which keeps the result
 * independent of the host's byte order.
 */
#include "sound/sample_writer.h"

#include <math.h>
#include <string.h>

namespace {

// A frame is one byte for pair and scale, then seven bytes of two 4-bit differences each: 14
// samples in 8 bytes.
const int kFrameSamples = 14;
const int kFrameBytes = 8;
const int kPairs = 8;
// At scale 12 the step is 4096, so the differences -8 to 7 reach from -32768 to 28672.
const int kMaxScale = 12;
const int kFittingRounds = 16;

struct SPair {
    double c1, c2;
};

// What a frame's least-squares fit needs: the sums over its samples of the
// products of the sample x and its two predecessors h1, h2.
struct SFrameSums {
    double xx, xh1, xh2, h1h1, h1h2, h2h2;

    // The sum of (x - c1 * h1 - c2 * h2) squared, multiplied out, so a pair is scored without
    // going over the samples again. The history here is the original samples, not the decoded
    // ones, so this only guides the fitting; the final choice is made by encodeFrame.
    double error(const SPair& p) const
    {
        return xx - 2.0 * (p.c1 * xh1 + p.c2 * xh2) + p.c1 * p.c1 * h1h1 + 2.0 * p.c1 * p.c2 * h1h2 +
               p.c2 * p.c2 * h2h2;
    }
};

s16 clamp16(s64 v)
{
    return (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Eleven fraction bits: 1.9 becomes 3891 (3891.2 rounded). Values of 16 and more do not fit and
// are clamped.
s16 fixedCoefficient(double c)
{
    return clamp16(lround(c * 2048.0));
}

// The samples of frame f, the last one padded with silence.
s32 sampleAt(const std::vector<s16>& samples, s64 i)
{
    // Indexes before the start give 0 too, which matches the zero history with which encoding
    // begins.
    return i >= 0 && i < (s64)samples.size() ? samples[i] : 0;
}

std::vector<SFrameSums> frameSums(const std::vector<s16>& samples, int frames)
{
    std::vector<SFrameSums> sums(frames);
    for (int f = 0; f < frames; f++) {
        SFrameSums& s = sums[f];
        memset(&s, 0, sizeof s);
        for (int n = 0; n < kFrameSamples; n++) {
            const s64 i = (s64)f * kFrameSamples + n;
            // The history reaches back across the frame boundary: sample 14, the first of frame 1,
            // has samples 13 and 12 as predecessors.
            const double x = sampleAt(samples, i), h1 = sampleAt(samples, i - 1), h2 = sampleAt(samples, i - 2);
            s.xx += x * x;
            s.xh1 += x * h1;
            s.xh2 += x * h2;
            s.h1h1 += h1 * h1;
            s.h1h2 += h1 * h2;
            s.h2h2 += h2 * h2;
        }
    }
    return sums;
}

// The eight pairs fitted to the frames, as signed 5.11 words.
void fitPairs(const std::vector<SFrameSums>& sums, u16 coef[16])
{
    // Starting points: silence, and predictors of smooth and of bright sounds.
    SPair pairs[kPairs] = { { 0.0, 0.0 }, { 1.0, 0.0 },  { 1.9, -0.92 }, { 1.6, -0.7 },
                            { 0.5, 0.0 }, { 1.2, -0.3 }, { 0.0, 0.5 },   { -0.5, 0.0 } };
    std::vector<int> owner(sums.size(), 0);
    for (int round = 0; round < kFittingRounds; round++) {
        for (size_t f = 0; f < sums.size(); f++) {
            int best = 0;
            double bestError = sums[f].error(pairs[0]);
            for (int k = 1; k < kPairs; k++) {
                const double e = sums[f].error(pairs[k]);
                // A tie stays with the lower pair. A frame whose sums are all zero scores 0 with
                // each pair and so belongs to pair 0.
                if (e < bestError) {
                    best = k;
                    bestError = e;
                }
            }
            owner[f] = best;
        }
        // Pair 0 stays silent; each other pair solves its frames' normal
        // equations, and keeps its place when they have no single answer.
        for (int k = 1; k < kPairs; k++) {
            double a = 0, b = 0, c = 0, r1 = 0, r2 = 0;
            for (size_t f = 0; f < sums.size(); f++) {
                if (owner[f] != k)
                    continue;
                a += sums[f].h1h1;
                b += sums[f].h1h2;
                c += sums[f].h2h2;
                r1 += sums[f].xh1;
                r2 += sums[f].xh2;
            }
            // The equations are a * c1 + b * c2 = r1 and b * c1 + c * c2 = r2, solved by
            // determinants. The limit grows with a * c to suit loud and quiet sounds alike; the
            // added 1.0 keeps it above zero for a pair that owns no frames, where the division
            // would be by zero.
            const double det = a * c - b * b;
            if (fabs(det) < 1e-9 * (a * c + 1.0))
                continue;
            pairs[k].c1 = (r1 * c - r2 * b) / det;
            pairs[k].c2 = (a * r2 - b * r1) / det;
        }
    }
    // Rounding waits until the last round, so the fitting itself works at full precision. The
    // words are unsigned but hold signed values; readers cast them back to s16.
    for (int k = 0; k < kPairs; k++) {
        coef[2 * k] = (u16)fixedCoefficient(pairs[k].c1);
        coef[2 * k + 1] = (u16)fixedCoefficient(pairs[k].c2);
    }
}

// The decoder's prediction of the next sample, before the difference.
s64 prediction(s32 c1, s32 c2, s32 yn1, s32 yn2)
{
    // 1024 is half of 2048 and makes the shift round to nearest. The sum needs 64 bits: two
    // products of -32768 by -32768 already add up to 2^31.
    return (1024 + (s64)c1 * yn1 + (s64)c2 * yn2) >> 11;
}

struct SDecoderState {
    s32 yn1, yn2;
};

// Encodes one frame with a pair and scale from the decoder's state: the
// squared error, and the nibbles when out is given (the state then moves on).
double encodeFrame(const s16* x, s32 c1, s32 c2, int scale, SDecoderState& state, s8* nibbles)
{
    SDecoderState s = state;
    double error = 0.0;
    const s64 step = (s64)1 << scale;
    for (int n = 0; n < kFrameSamples; n++) {
        const s64 p = prediction(c1, c2, s.yn1, s.yn2);
        const s64 d = x[n] - p;
        // The nearest multiple of the step, halves away from zero.
        s64 q = d >= 0 ? (d + step / 2) >> scale : -((-d + step / 2) >> scale);
        // A difference too large for the scale is cut to the 4-bit range, and the resulting error
        // counts against that scale.
        q = q > 7 ? 7 : q < -8 ? -8 : q;
        // The history must be the clamped decoded sample, not x[n]; otherwise the encoder's
        // predictions would drift away from the decoder's.
        const s32 v = clamp16(q * step + p);
        error += (double)(x[n] - v) * (x[n] - v);
        if (nibbles)
            nibbles[n] = (s8)q;
        s.yn2 = s.yn1;
        s.yn1 = v;
    }
    if (nibbles)
        state = s;
    return error;
}

void putWord(std::string& out, u32 value)
{
    for (int i = 0; i < 4; i++)
        out += (char)((value >> (8 * i)) & 0xFF);
}

void putHalf(std::string& out, u16 value)
{
    out += (char)(value & 0xFF);
    out += (char)(value >> 8);
}

// The header as the file keeps it, little-endian.
void putHeader(std::string& out, const DSPADPCM& h)
{
    putWord(out, h.num_samples);
    putWord(out, h.num_adpcm_nibbles);
    putWord(out, h.sample_rate);
    putHalf(out, h.loop_flag);
    putHalf(out, h.format);
    putWord(out, h.sa);
    putWord(out, h.ea);
    putWord(out, h.ca);
    for (u16 c : h.coef)
        putHalf(out, c);
    for (u16 v : { h.gain, h.ps, h.yn1, h.yn2, h.lps, h.lyn1, h.lyn2 })
        putHalf(out, v);
    for (u16 p : h.pad)
        putHalf(out, p);
}

} // namespace

SDspAdpcm encodeDspAdpcm(const SSampleSource& source)
{
    SDspAdpcm out;
    memset(&out.header, 0, sizeof out.header);
    const std::vector<s16>& samples = source.samples;
    const u32 count = (u32)samples.size();
    // Leaving here also protects the count - 1 below, which would wrap for no samples.
    if (count == 0)
        return out;
    // Rounded up: 15 samples take two frames.
    const int frames = (int)((count + kFrameSamples - 1) / kFrameSamples);
    DSPADPCM& h = out.header;
    fitPairs(frameSums(samples, frames), h.coef);
    // A start past the end moves to the last sample; an end past the samples or before the start
    // becomes the last sample. Of 100 samples, a loop from 120 to 50 becomes 99 to 99.
    const u32 loopStart = source.loopStart < count ? source.loopStart : count - 1;
    const u32 loopEnd = source.loopEnd < count && source.loopEnd >= loopStart ? source.loopEnd : count - 1;

    // The bytes must start at zero because the nibbles are ORed in.
    out.data.assign((size_t)frames * kFrameBytes, 0);
    SDecoderState state = { 0, 0 };
    s16 x[kFrameSamples];
    for (int f = 0; f < frames; f++) {
        for (int n = 0; n < kFrameSamples; n++)
            x[n] = (s16)sampleAt(samples, (s64)f * kFrameSamples + n);
        int bestPair = 0, bestScale = 0;
        // A negative error means that nothing has been tried yet. Later candidates must be
        // strictly better, so a silent frame keeps pair 0 and scale 0.
        double bestError = -1.0;
        for (int k = 0; k < kPairs; k++) {
            const s32 c1 = (s16)h.coef[2 * k], c2 = (s16)h.coef[2 * k + 1];
            for (int scale = 0; scale <= kMaxScale; scale++) {
                SDecoderState trial = state;
                const double e = encodeFrame(x, c1, c2, scale, trial, nullptr);
                if (bestError < 0.0 || e < bestError) {
                    bestError = e;
                    bestPair = k;
                    bestScale = scale;
                }
            }
        }
        // The decoder's history at the loop's first sample, for the loop
        // context (the samples before it in its frame are decoded first).
        const u32 first = (u32)f * kFrameSamples;
        s8 nibbles[kFrameSamples];
        const SDecoderState before = state;
        // The winner runs again, this time with nibbles, and moves state on for the next frame.
        encodeFrame(x, (s16)h.coef[2 * bestPair], (s16)h.coef[2 * bestPair + 1], bestScale, state, nibbles);
        u8* frame = &out.data[(size_t)f * kFrameBytes];
        // Pair 3 with scale 5 gives 0x35. Even samples then go to the high nibble and odd ones to
        // the low, with -3 stored as 13.
        frame[0] = (u8)(bestPair << 4 | bestScale);
        for (int n = 0; n < kFrameSamples; n++)
            frame[1 + n / 2] |= (u8)((nibbles[n] & 15) << ((n & 1) ? 0 : 4));
        if (f == 0)
            h.ps = frame[0];
        // loopStart is below count, so exactly one frame matches, even without looping. For
        // loopStart 30 that is the frame from 28 to 41: samples 28 and 29 are decoded and become
        // lyn2 and lyn1. For 28 nothing is decoded and the history is the previous frame's.
        if (loopStart >= first && loopStart < first + kFrameSamples) {
            h.lps = frame[0];
            SDecoderState at = before;
            for (u32 n = first; n < loopStart; n++) {
                const s32 c1 = (s16)h.coef[2 * bestPair], c2 = (s16)h.coef[2 * bestPair + 1];
                const s32 v = clamp16(((s64)nibbles[n - first] << bestScale) + prediction(c1, c2, at.yn1, at.yn2));
                at.yn2 = at.yn1;
                at.yn1 = v;
            }
            h.lyn1 = (u16)(s16)at.yn1;
            h.lyn2 = (u16)(s16)at.yn2;
        }
    }
    h.num_samples = count;
    h.num_adpcm_nibbles = dspAdpcmNibbleOfSample(count - 1) + 1;
    h.sample_rate = 32000;
    h.loop_flag = source.loop ? 1 : 0;
    h.format = 0;
    h.ca = dspAdpcmNibbleOfSample(0);
    h.sa = source.loop ? dspAdpcmNibbleOfSample(loopStart) : h.ca;
    h.ea = dspAdpcmNibbleOfSample(source.loop ? loopEnd : count - 1);
    return out;
}

std::vector<s16> decodeDspAdpcm(const DSPADPCM& h, const std::vector<u8>& data)
{
    std::vector<s16> out;
    SDecoderState s = { (s16)h.yn1, (s16)h.yn2 };
    u32 ps = h.ps;
    // Addresses count nibbles from the start of the data, frame headers included, and ea itself is
    // still played. Data that ends early ends the output.
    for (u32 nibble = h.ca; nibble <= h.ea && nibble / 2 < data.size(); nibble++) {
        // The first two of every 16 nibbles are the frame's header byte: 16 and 17 both lead to
        // byte 8.
        if ((nibble & 15) < 2) {
            ps = data[(nibble & ~15u) / 2];
            continue;
        }
        const u8 byte = data[nibble / 2];
        s32 n = (nibble & 1) ? (byte & 15) : (byte >> 4);
        // The nibble is a signed 4-bit number: 13 stands for -3.
        if (n >= 8)
            n -= 16;
        const s32 c1 = (s16)h.coef[2 * ((ps >> 4) & 7)], c2 = (s16)h.coef[2 * ((ps >> 4) & 7) + 1];
        const s32 v = clamp16(((s64)n << (ps & 15)) + prediction(c1, c2, s.yn1, s.yn2));
        s.yn2 = s.yn1;
        s.yn1 = v;
        out.push_back((s16)v);
    }
    return out;
}

std::string writeSampleFile(s32 version, s32 sampleCount, s32 dataOffset, s32 dataSize, s32 encoding, s32 channels,
                            s32 bits, s32 rate, const DSPADPCM& header, const std::vector<u8>& data)
{
    std::string out;
    putWord(out, (u32)version);
    // The dependency list: its first record, an empty name, padding to 4.
    out.append(16, '\0');
    out += '\0';
    // 4 + 16 + 1 bytes make 21, padded to 24, so the seven words end at byte 52.
    while (out.size() % 4)
        out += '\0';
    for (s32 v : { sampleCount, dataOffset, dataSize, encoding, channels, bits, rate })
        putWord(out, (u32)v);
    putHeader(out, header);
    // Zeros fill the rest of the codec block; kCodecBytes must not be less than the header's size.
    out.append(CSampleFormat::kCodecBytes - sizeof(DSPADPCM), '\0');
    out.append(data.begin(), data.end());
    return out;
}

std::string writeSampleFile(const SSampleSource& source)
{
    if (source.samples.empty())
        return std::string();
    const SDspAdpcm encoded = encodeDspAdpcm(source);
    return writeSampleFile(CSample::kVersion, (s32)source.samples.size(), CSample::kEmptyListHeaderSize,
                           (s32)encoded.data.size(), eSampleEncoding_DspAdpcm, 1, 4, 32000, encoded.header,
                           encoded.data);
}
