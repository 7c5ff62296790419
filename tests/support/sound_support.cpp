/*
 * Runs the sound system on a clock that moves one frame at a time, catches its output in a buffer,
 * and measures that output or compares it with stored WAV files. A rig's start installs the sink
 * that fills the buffer, and each call of frame settles disc loads, processes sound and then
 * advances the clock. startEngine switches both processing and shutdown from the device and sample
 * cache to the engine. The buffer is shared by the whole process, so a new rig empties what an
 * earlier one caught.
 */
#include "support/sound_support.h"

#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <mutex>

#include "console/ai.h"
#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "console/sound_output.h"
#include "console/wpad.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/asyncload.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_engine.h"
#include "support/golden_support.h"
#include "support/test_support.h"

namespace {

std::mutex gPlayedMutex;
std::vector<s16> gPlayed;

void catchPlayed(const s16* samples, u32 frames)
{
    std::lock_guard<std::mutex> lock(gPlayedMutex);
    // Samples are interleaved stereo, two to a frame: 160 frames append 320 values.
    gPlayed.insert(gPlayed.end(), samples, samples + 2 * frames);
}

// Looks at the active slots as well as the queue, since a load already taken up by a slot is still
// unfinished.
bool loadsPending()
{
    if (gAsyncLoadManager->pendingCount())
        return true;
    for (int slot = 0; slot < CAsyncLoadManager::kActiveSlots; slot++)
        if (gAsyncLoadManager->activeId(slot))
            return true;
    return false;
}

} // namespace

// Members are initialised in the order the class declares them, so ownDisc has to be declared
// before disc, which refers to what it owns.
CSoundRig::CSoundRig() : ownDisc(new CScopedDiscRoot), disc(*ownDisc)
{
    start();
}

CSoundRig::CSoundRig(CScopedDiscRoot& existing) : disc(existing)
{
    start();
}

void CSoundRig::start()
{
    // Whatever played before is dropped, and the device starts on a whole
    // frame of the clock (its DMA, its mix and its speaker alarm with it), so
    // that every run plays alike whatever ran before it.
    AIReset();
    const s64 frame = OS_TIMER_CLOCK / kFrameHz;
    // Moves to the next multiple of a frame: with frames of 1000 ticks and the clock at 2300, it
    // advances 700. A clock already on a multiple advances a whole frame.
    hostAdvanceClock(frame - OSGetTime() % frame);
    gSampleCache->init();
    gSoundDevice->init();
    clearPlayed();
    soundOutputSetSink(catchPlayed);
}

CSoundRig::~CSoundRig()
{
    // Detached first, so that nothing the shutdown plays reaches the buffer.
    soundOutputSetSink(nullptr);
    if (engine) {
        gSound->kill();
    } else {
        gSampleCache->kill();
        gSoundDevice->kill();
    }
}

bool CSoundRig::startEngine(const std::string& definition)
{
    disc.addFile("sound/test.snb", definition);
    // Set before init and kept even when init fails, so frame and the destructor go through gSound
    // from here on.
    engine = true;
    const bool ok = gSound->init("test", false);
    EXPECT_TRUE(ok) << "the sound engine starts on the test's definition";
    return ok;
}

std::string CSoundRig::addSampleFile(const char* name, const SSampleSource& source)
{
    const std::string bytes = writeSampleFile(source);
    disc.addFile(std::string("sound/") + name + ".smp", bytes);
    return bytes;
}

void CSoundRig::addSilentSampleFile(const char* name, int samples, bool loop)
{
    // A DSP ADPCM frame packs 14 samples into 8 bytes, and a partial frame takes a whole one: 15
    // samples need 2 frames, 16 bytes.
    const int frames = (samples + 13) / 14;
    // Encoding one silent frame gives a valid header, whose length, loop flag and end address are
    // then set for the full sample.
    SDspAdpcm header = encodeDspAdpcm({ std::vector<s16>(14, 0) });
    header.header.num_samples = samples;
    header.header.loop_flag = loop;
    // The end address is that of the last sample, not one past it, so samples has to be at least
    // 1.
    header.header.ea = dspAdpcmNibbleOfSample(samples - 1);
    disc.addFile(std::string("sound/") + name + ".smp",
                 writeSampleFile(6, samples, 160, frames * 8, 2, 1, 4, 32000, header.header,
                                 std::vector<u8>(frames * 8, 0)));
}

HSample CSoundRig::cacheSample(const char* name, ESampleCacheControl control)
{
    DynamicString error;
    CStrList warnings;
    HSample h = gSampleCache->cache(name, control, error, warnings);
    EXPECT_TRUE(h) << name << ": " << (const char*)error;
    return h;
}

void CSoundRig::frame()
{
    // The reads run on the disc's worker: each is waited for (in real time,
    // the clock standing still), until the drive has nothing left to do or
    // holds a read, so that a run never depends on its speed.
    for (int i = 0; i < 100000 && loadsPending(); i++) {
        // Processing can finish the last load, so the wait comes only after a second look. The
        // loop's limit ends it when a held read never completes.
        gAsyncLoadManager->process();
        if (loadsPending())
            DVDHostWaitUntilSettled();
    }
    // The game reads its controllers every frame, which delivers the
    // remotes' callbacks (a speaker switched on).
    WPADHostPump();
    const float dt = 1.0f / (float)kFrameHz;
    if (engine) {
        gSound->process(dt);
    } else {
        gSoundDevice->process(dt);
        gSampleCache->process(dt);
    }
    // Advanced last, so that all the work above sees the time at which the frame began.
    hostAdvanceClock(OS_TIMER_CLOCK / kFrameHz);
}

void CSoundRig::frames(int n)
{
    for (int i = 0; i < n; i++)
        frame();
}

const std::vector<s16>& CSoundRig::played() const
{
    return gPlayed;
}

void CSoundRig::clearPlayed()
{
    std::lock_guard<std::mutex> lock(gPlayedMutex);
    gPlayed.clear();
}

SSoundNodeSource sampleLeaf(const std::string& sample, int cacheControl, bool loop)
{
    SSoundNodeSource leaf;
    leaf.kind = 1;
    leaf.sample = sample;
    leaf.cacheControl = cacheControl;
    leaf.loop = loop;
    return leaf;
}

SSoundCueSource cueOf(const std::string& name, const std::vector<SSoundNodeSource>& leaves)
{
    SSoundCueSource cue;
    cue.name = name;
    // The leaves hang under one parent node left at its default kind, which makes them the
    // children of a single sound and not separate sounds of the cue.
    SSoundNodeSource choice;
    choice.children = leaves;
    cue.sounds.push_back(choice);
    return cue;
}

std::vector<s16> sineSamples(double frequency, int level, int count)
{
    std::vector<s16> s(count);
    // Phase counts 32000 samples to the second, so 1000 Hz repeats every 32 samples. A level above
    // 32767 would not fit the result.
    for (int i = 0; i < count; i++)
        s[i] = (s16)lround(level * sin(2.0 * M_PI * frequency * i / 32000.0));
    return s;
}

namespace {

// An in-place forward transform without scaling. The length has to be a power of two, as both the
// reordering and the doubling passes rely on it.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the elements in bit-reversed order, j being i with its bits reversed: of 8 elements, 1
    // swaps with 4 and 3 with 6. Testing i < j swaps each pair once and not back again.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of half the length into one of length len.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1.0;
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

} // namespace

double peakFrequency(const std::vector<s16>& stereo, int channel, size_t from)
{
    // 2^16 points at 48 kHz: bins 0.73 Hz apart; a Hann window.
    const size_t n = 65536;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        // Frames past the end of the recording count as silence, so a short one still fills the
        // window.
        const size_t at = 2 * (from + i) + channel;
        const double x = at < stereo.size() ? stereo[at] : 0.0;
        a[i] = x * (0.5 - 0.5 * cos(2.0 * M_PI * i / n));
    }
    fft(a);
    // Bin 0, the constant offset, is left out, and the upper half only mirrors the lower for real
    // input. Pure silence gives bin 1.
    size_t best = 1;
    for (size_t k = 1; k < n / 2; k++)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    // Bin 1365, for example, is 999.8 Hz, the nearest to a 1000 Hz tone.
    return best * 48000.0 / n;
}

size_t firstSoundingFrame(const std::vector<s16>& stereo)
{
    size_t i = 0;
    while (i < stereo.size() && stereo[i] == 0)
        i++;
    // Turns a sample index into a frame, whichever channel sounds first: index 7 is frame 3.
    // Silence throughout gives the total frame count.
    return i / 2;
}

std::string wavFileBytes(const std::vector<s16>& samples, u32 rate, u16 channels)
{
    std::string b;
    // Bytes go out lowest first, as WAV requires, whatever the host's own order.
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; i++)
            b += (char)(v >> (8 * i));
    };
    auto half = [&](u16 v) {
        b += (char)v;
        b += (char)(v >> 8);
    };
    const u32 data = (u32)samples.size() * 2;
    b += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8, plus the data.
    word(36 + data);
    b += "WAVEfmt ";
    word(16);
    half(1);
    half(channels);
    word(rate);
    word(rate * channels * 2);
    half((u16)(channels * 2));
    half(16);
    b += "data";
    word(data);
    for (s16 s : samples)
        half((u16)s);
    return b;
}

void expectGoldenSound(const char* testSource, const char* name, const std::vector<s16>& samples, u32 rate,
                       u16 channels)
{
    std::string path = testSourcePath(testSource);
    path = path.substr(0, path.find_last_of('/')) + "/golden/" + name + ".wav";
    const std::string bytes = wavFileBytes(samples, rate, channels);
    // An update run writes the file and returns without comparing anything.
    if (goldenUpdateRequested()) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f) << path;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return;
    }
    const std::string golden = readHostFile(path);
    ASSERT_FALSE(golden.empty()) << "missing " << path << " (RUVU_UPDATE_GOLDEN=1 makes it)";
    // Equal sizes let the loop below index both files by the same offset.
    ASSERT_EQ(golden.size(), bytes.size()) << name;
    // Starts past the 44-byte header and steps one 16-bit sample at a time, counting both
    // channels: a difference at byte 50 is reported as sample 3.
    for (size_t i = 44; i < bytes.size(); i += 2) {
        if (golden.compare(i, 2, bytes, i, 2) != 0) {
            const std::string out = std::string(name) + "_actual.wav";
            FILE* f = fopen(out.c_str(), "wb");
            if (f) {
                fwrite(bytes.data(), 1, bytes.size(), f);
                fclose(f);
            }
            FAIL() << name << ": sample " << (i - 44) / 2 << " differs (the sound is left in " << out << ")";
        }
    }
}
