/*
 * Converts the bytes of a WAV file into a mono sample at the console's rate. buildSampleSource
 * hands buildSample to convertTextSource as the conversion step; buildSample then runs readWav,
 * resampleTo32000 and writeSampleFile in that order. readWav mixes the channels down and checks
 * the loop against the input's length, so the later steps can count on a non-empty sound and a
 * loop inside it. The loop is still in input frames at that point, and buildSample rescales it to
 * fit the resampled data.
 */
#include "discbuild/sample_build.h"

#include <math.h>
#include <string.h>

#include "discbuild/text_source.h"
#include "sound/sample_writer.h"

namespace {

const u32 kConsoleRate = 32000;

// The u8 casts stop a byte above 127 from spreading its sign over the higher bits. Callers must
// have checked that four bytes are there.
u32 le32(const std::string& b, size_t at)
{
    return (u8)b[at] | (u8)b[at + 1] << 8 | (u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
}

u16 le16(const std::string& b, size_t at)
{
    return (u16)((u8)b[at] | (u8)b[at + 1] << 8);
}

// The filter's half width in input samples at the full rate, and how finely
// its shape is tabled.
const int kTaps = 24;
const int kPhases = 256;

// The limit at 0 is 1, taken directly to avoid 0 / 0.
double sinc(double x)
{
    return x == 0.0 ? 1.0 : sin(M_PI * x) / (M_PI * x);
}

// Fades the kernel from 0.42 + 0.5 + 0.08 = 1 in the middle to 0 at halfWidth, so cutting it off
// there leaves no step.
double blackman(double x, double halfWidth)
{
    const double t = (x / halfWidth + 1.0) / 2.0;   // 0 .. 1 across the window
    return t <= 0.0 || t >= 1.0 ? 0.0 : 0.42 - 0.5 * cos(2.0 * M_PI * t) + 0.08 * cos(4.0 * M_PI * t);
}

} // namespace

bool readWav(const std::string& b, SWavSound& out, std::string& error)
{
    out = SWavSound();
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        error = "not a WAV file";
        return false;
    }
    bool haveFormat = false, haveData = false;
    u16 format = 0, bits = 0, blockAlign = 0;
    size_t dataAt = 0, dataBytes = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const u32 size = le32(b, at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction can't wrap, while body
        // + size might where size_t is narrow.
        if (size > b.size() - body) {
            error = "the chunk '" + id + "' is cut short";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16) {
                error = "the format chunk is too small";
                return false;
            }
            format = le16(b, body);
            out.channels = le16(b, body + 2);
            out.rate = le32(b, body + 4);
            blockAlign = le16(b, body + 12);
            bits = le16(b, body + 14);
            // The extensible form names its real format in its sub-format.
            if (format == 0xFFFE && size >= 26)
                format = le16(b, body + 24);
            haveFormat = true;
        } else if (id == "data") {
            dataAt = body;
            dataBytes = size;
            haveData = true;
        } else if (id == "smpl" && size >= 36) {
            // The loop count is at offset 28 and the loop records begin at 36; start and end are 8
            // and 12 bytes into a record.
            const u32 loops = le32(b, body + 28);
            if (loops > 0) {
                if (size < 36 + 24) {
                    error = "the sampler chunk's loop is cut short";
                    return false;
                }
                out.loop = true;
                out.loopStart = le32(b, body + 36 + 8);
                out.loopEnd = le32(b, body + 36 + 12);
            }
        }
        // Chunks are padded to an even length: one at 12 with 5 bytes of data is followed by the
        // next at 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    if (!haveFormat || !haveData) {
        error = haveFormat ? "no data chunk" : "no format chunk";
        return false;
    }
    if (format != 1 || bits != 16) {
        error = "only 16-bit PCM sound can be converted";
        return false;
    }
    if (out.channels == 0 || out.channels > 8 || blockAlign != 2 * out.channels) {
        error = "a WAV file of 1 to 8 channels of 16 bits is expected";
        return false;
    }
    if (out.rate < 1000 || out.rate > 384000) {
        error = "the sample rate " + std::to_string(out.rate) + " Hz is out of range";
        return false;
    }
    // A partial frame at the end is dropped: 1003 bytes at 4 a frame make 250 frames.
    const size_t frames = dataBytes / blockAlign;
    if (frames == 0) {
        error = "the WAV file holds no sound";
        return false;
    }
    out.samples.resize(frames);
    for (size_t f = 0; f < frames; f++) {
        s32 sum = 0;
        for (int c = 0; c < out.channels; c++)
            sum += (s16)le16(b, dataAt + f * blockAlign + 2 * c);
        // The mean, rounded to nearest (halves away from zero).
        const s32 n = out.channels;
        // In stereo a sum of 3 gives (3 + 1) / 2 = 2, and -3 gives -2.
        out.samples[f] = (s16)(sum >= 0 ? (sum + n / 2) / n : -((-sum + n / 2) / n));
    }
    // Checked only here because the loop's chunk may come before the data. loopEnd is itself part
    // of the loop, so it must be below the frame count.
    if (out.loop && (out.loopStart > out.loopEnd || out.loopEnd >= frames)) {
        error = "the loop lies outside the sound";
        return false;
    }
    return true;
}

std::vector<s16> resampleTo32000(const std::vector<s16>& in, u32 rate)
{
    if (rate == kConsoleRate || in.empty())
        return in;
    const double step = (double)rate / kConsoleRate;   // input samples per output sample
    // Lowering the rate: the filter narrows to the new rate's half, a little
    // below it, and widens in time as much.
    const double cutoff = step > 1.0 ? 0.95 / step : 0.95;
    // From 64000 Hz step is 2, so the kernel reaches 48 input samples each way and cutoff is
    // 0.475. When the rate is raised it stays at 24.
    const double halfWidth = kTaps / (step > 1.0 ? 1.0 / step : 1.0);
    // The kernel tabled from 0 to halfWidth at kPhases points per input sample.
    const int tableSize = (int)ceil(halfWidth * kPhases) + 2;
    std::vector<double> table(tableSize);
    for (int i = 0; i < tableSize; i++) {
        const double x = (double)i / kPhases;
        // The leading cutoff keeps the loudness: a narrower filter is wider in time and would
        // otherwise add up to more than 1.
        table[i] = cutoff * sinc(cutoff * x) * blackman(x, halfWidth);
    }
    auto kernel = [&](double x) {
        // The kernel is symmetric, so one half is tabled; between two entries it is interpolated,
        // and past the table it is 0.
        const double p = fabs(x) * kPhases;
        const int i = (int)p;
        if (i + 1 >= tableSize)
            return 0.0;
        return table[i] + (table[i + 1] - table[i]) * (p - i);
    };
    const size_t count = (size_t)floor((double)in.size() / step);
    // At least one sample comes out even for a very short sound, which buildSample needs when it
    // takes the size less one.
    std::vector<s16> out(count > 0 ? count : 1);
    for (size_t n = 0; n < out.size(); n++) {
        const double t = n * step;
        const long from = (long)floor(t - halfWidth), to = (long)ceil(t + halfWidth);
        double sum = 0.0;
        // Positions before the start or past the end count as silence.
        for (long k = from; k <= to; k++)
            if (k >= 0 && k < (long)in.size())
                sum += in[k] * kernel(t - k);
        const long v = lround(sum);
        // The filter can overshoot on loud, steep sounds; without the clamp the cast would wrap
        // them to the opposite sign.
        out[n] = (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return out;
}

bool buildSample(const std::string& wav, std::string& bytes, std::string& error)
{
    SWavSound sound;
    if (!readWav(wav, sound, error))
        return false;
    SSampleSource source;
    source.samples = resampleTo32000(sound.samples, sound.rate);
    if (sound.loop) {
        const double scale = (double)kConsoleRate / sound.rate;
        const u32 last = (u32)source.samples.size() - 1;
        const u32 start = (u32)lround(sound.loopStart * scale);
        // Scales the frame after the loop's end and steps back one, which keeps the length right.
        // At 64000 Hz a loop of 100 to 299 becomes 50 to 149, so 200 frames become 100; scaling
        // 299 itself would round to 150.
        const u32 end = (u32)lround((sound.loopEnd + 1.0) * scale) - 1;
        source.loop = true;
        source.loopStart = start < last ? start : last;
        source.loopEnd = end < last ? end : last;
        // Rounding can put the end before the start for a tiny loop: at 64000 Hz a loop of 1 to 1
        // gives start 1 and end 0. It then becomes a loop of one sample.
        if (source.loopEnd < source.loopStart)
            source.loopEnd = source.loopStart;
    }
    bytes = writeSampleFile(source);
    return true;
}

bool buildSampleSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    return convertTextSource(sourcePath, buildSample, "can't read the file", ".wav", ".smp", discName, bytes, error);
}
