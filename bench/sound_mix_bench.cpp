// The console's voice mixer at its limit: all 96 voices playing DSP-ADPCM
// samples, each at its own pitch (0.5 to 2.0) and placed in 3D (articulated,
// panned), mixed in 3 ms frames as the audio DMA asks for them. The counter
// "realtime" is how many seconds of sound a second of this machine mixes.
//
// The reference: libsamplerate resampling the same 96 voices (already
// decoded to floating point) at the same ratios, with its linear converter,
// the same interpolation as the mixer's, and summing them into a stereo pair
// with the same pans. The mixer decodes ADPCM and articulates besides.

#include <math.h>
#include <samplerate.h>
#include <string.h>

#include <vector>

#include "console/ai.h"
#include "console/ax.h"
#include "console/axart.h"
#include "console/mix.h"
#include "console/os.h"
#include "core/memory/woxiheap.h"
#include "ratio.h"
#include "sound/sample_writer.h"

namespace {

const int kVoices = AX_MAX_VOICES;
const int kSourceSamples = 3 * 32000;

struct SVoiceSetting {
    double pitch;
    float hAngle, dist;
};

// The same settings every run.
std::vector<SVoiceSetting> settings()
{
    std::vector<SVoiceSetting> s(kVoices);
    u32 x = 2024;
    auto next = [&] {
        x = x * 1103515245 + 12345;
        return ((x >> 8) & 0xFFFF) / 65536.0;
    };
    for (SVoiceSetting& v : s) {
        v.pitch = exp2(next() * 2.0 - 1.0);
        v.hAngle = (float)((next() * 2.0 - 1.0) * M_PI);
        v.dist = (float)next();
    }
    return s;
}

// Three seconds of a chord with some noise, as a voice's sample.
std::vector<s16> sourceSamples(int seed)
{
    std::vector<s16> s(kSourceSamples);
    u32 x = seed;
    for (int i = 0; i < kSourceSamples; i++) {
        x = x * 1103515245 + 12345;
        const double t = i / 32000.0;
        s[i] = (s16)(3000.0 * sin(2 * M_PI * (220.0 + seed) * t) + 2000.0 * sin(2 * M_PI * 330.0 * t) +
                     (int)((x >> 16) % 1001) - 500);
    }
    return s;
}

struct SMixerVoices {
    std::vector<SDspAdpcm> encoded;
    std::vector<u8*> data;
    AXART_SOUND sounds[kVoices];
    AXART_VOLUME volumes[kVoices];
    AXART_PITCH pitches[kVoices];
    AXART_3D places[kVoices];

    SMixerVoices()
    {
        AXInit();
        AIReset();
        MIXInit();
        AXARTInit();
        AXARTSet3DDistanceScale(0.0625f);
        AXRegisterCallback([] {
            AXARTServiceSounds();
            MIXUpdateSettings();
        });
        const std::vector<SVoiceSetting> s = settings();
        for (int v = 0; v < kVoices; v++) {
            SSampleSource source;
            source.samples = sourceSamples(v % 8);
            encoded.push_back(encodeDspAdpcm(source));
        }
        for (int v = 0; v < kVoices; v++) {
            const SDspAdpcm& e = encoded[v];
            u8* d = (u8*)ourMemAlign(32, (int)e.data.size());
            memcpy(d, e.data.data(), e.data.size());
            data.push_back(d);
            AXVPB* vpb = AXAcquireVoice(AX_PRIORITY_NODROP, nullptr, 0);
            const u32 first = OSCachedToPhysical(d) * 2;
            AXPBADDR addr = { AX_PB_LOOP_ON, AX_PB_FORMAT_ADPCM, first + e.header.sa, first + e.header.ea,
                              first + e.header.ca };
            AXSetVoiceAddr(vpb, &addr);
            AXPBADPCM adpcm = {};
            memcpy(adpcm.a, e.header.coef, sizeof adpcm.a);
            adpcm.pred_scale = e.header.ps;
            AXSetVoiceAdpcm(vpb, &adpcm);
            AXARTInitSound(&sounds[v], vpb, 32000);
            AXARTInitArtVolume(&volumes[v]);
            volumes[v].attenuation = -120 << 16;
            AXARTInitArtPitch(&pitches[v]);
            pitches[v].cents = (s32)lround(1200.0 * log2(s[v].pitch)) << 16;
            AXARTInitArt3D(&places[v]);
            places[v].hAngle = s[v].hAngle;
            places[v].dist = s[v].dist * s[v].dist;
            places[v].update = 1;
            AXARTAddArticulator(&sounds[v], &volumes[v].art);
            AXARTAddArticulator(&sounds[v], &pitches[v].art);
            AXARTAddArticulator(&sounds[v], &places[v].art);
            AXARTAddSound(&sounds[v]);
            AXSetVoiceState(vpb, AX_PB_STATE_RUN);
        }
    }
    ~SMixerVoices()
    {
        AXARTQuit();
        MIXQuit();
        AXQuit();
        for (u8* d : data)
            ourFree(d);
    }
};

void BM_console_mixer(benchmark::State& state)
{
    SMixerVoices voices;
    s16 out[2 * AX_OUT_SAMPLES_PER_FRAME];
    for (auto _ : state) {
        // The 3D placement moves every frame, as the game moves its sounds.
        for (AXART_3D& p : voices.places) {
            p.hAngle += 0.01f;
            p.update = 1;
        }
        AXHostMixFrame(out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["realtime"] = benchmark::Counter(0.003 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_libsamplerate_linear(benchmark::State& state)
{
    const std::vector<SVoiceSetting> s = settings();
    std::vector<std::vector<float>> sources;
    for (int v = 0; v < kVoices; v++) {
        const SDspAdpcm e = encodeDspAdpcm({ sourceSamples(v % 8) });
        std::vector<s16> pcm = decodeDspAdpcm(e.header, e.data);
        std::vector<float> f(pcm.size());
        for (size_t i = 0; i < pcm.size(); i++)
            f[i] = pcm[i] / 32768.0f;
        sources.push_back(f);
    }
    std::vector<SRC_STATE*> converters(kVoices);
    std::vector<long> positions(kVoices, 0);
    std::vector<float> gainL(kVoices), gainR(kVoices);
    for (int v = 0; v < kVoices; v++) {
        int error = 0;
        converters[v] = src_new(SRC_LINEAR, 1, &error);
        const double pan = (sin(s[v].hAngle) + 1.0) / 2.0;
        const double level = pow(2.0, -(s[v].dist * s[v].dist / 0.0625 * 56.5 + 120.0) / 60.0);
        gainL[v] = (float)(level * cos(pan * M_PI / 2));
        gainR[v] = (float)(level * sin(pan * M_PI / 2));
    }
    float resampled[AX_IN_SAMPLES_PER_FRAME];
    float mix[2 * AX_IN_SAMPLES_PER_FRAME];
    for (auto _ : state) {
        memset(mix, 0, sizeof mix);
        for (int v = 0; v < kVoices; v++) {
            const std::vector<float>& src = sources[v];
            if (positions[v] + 4 * AX_IN_SAMPLES_PER_FRAME >= (long)src.size())
                positions[v] = 0;   // round the loop
            SRC_DATA d = {};
            d.data_in = src.data() + positions[v];
            d.input_frames = (long)src.size() - positions[v];
            d.data_out = resampled;
            d.output_frames = AX_IN_SAMPLES_PER_FRAME;
            d.src_ratio = 1.0 / s[v].pitch;
            src_process(converters[v], &d);
            positions[v] += d.input_frames_used;
            for (long i = 0; i < d.output_frames_gen; i++) {
                mix[2 * i] += resampled[i] * gainL[v];
                mix[2 * i + 1] += resampled[i] * gainR[v];
            }
        }
        benchmark::DoNotOptimize(mix);
    }
    for (SRC_STATE* c : converters)
        src_delete(c);
    state.counters["realtime"] = benchmark::Counter(0.003 * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_console_mixer);
BENCHMARK(BM_libsamplerate_linear);

RUVU_BENCH_MAIN({ { "BM_console_mixer", "BM_libsamplerate_linear" } })
