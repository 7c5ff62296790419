// Feeds outside bytes to the disc builder's WAV reader, the first step of
// every sample the builder makes: each file gives a sound or a clear
// reason, and a sound it reads is converted to a sample (resampled to
// 32000 Hz and encoded), whose loop lies within it.

#include <stdlib.h>

#include <string>

#include "discbuild/sample_build.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const std::string bytes((const char*)data, size);
    SWavSound sound;
    std::string error;
    if (!readWav(bytes, sound, error)) {
        checkFuzzRule(!error.empty(), "wav_source", "a refused file says why");
        return 0;
    }
    checkFuzzRule(!sound.samples.empty(), "wav_source", "a sound has samples");
    checkFuzzRule(!sound.loop || sound.loopEnd < sound.samples.size(), "wav_source", "the loop lies in the sound");
    // Long sounds take the encoder's time, not the reader's: a second is enough.
    if (sound.samples.size() * 32000.0 / sound.rate > 32000.0)
        return 0;
    std::string sample;
    checkFuzzRule(buildSample(bytes, sample, error) && sample.size() > 160, "wav_source", "a sound read converts");
    return 0;
}
