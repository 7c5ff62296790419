// Feeds outside bytes to the sample loaders: as a ".smp" file the sample
// cache finds on the disc (static, so its data is loaded, and demand, whose
// load is then begun and run), and as a package's sample chunk. Every load
// ends in a sample or a clear error; a sample that loads is played for a
// few of the mixer's frames, so that addresses from the file that would
// take a voice outside its data show.

#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include "console/ax.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "platform/asyncload.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzDirectoryAsDisc();
    makeFuzzDiscFolder("sound");
    gSoundDevice->init();
    setUpFuzzTarget();
    return 0;
}

namespace {

// Plays the sample's buffer on a voice for a few frames, when it can.
void play(const HSample& sample)
{
    const CSample* s = sample.dereference();
    if (!s || !s->buffer || s->buffer->getState() != CSampleBuffer::eStateLoaded)
        return;
    CVoice* voice = gSoundDevice->allocateVoice(s->buffer, 0);
    if (!voice)
        return;
    voice->setLoopMode(true);
    const float tv[CVoice::eSpeakerCount] = { 1, 0, 0, 0, 1 };
    voice->setSpeakerVolumes(tv, CVoice::eSpeakerCount);
    voice->start(0);
    s16 out[2 * AX_OUT_SAMPLES_PER_FRAME];
    for (int i = 0; i < 4; i++)
        AXHostMixFrame(out);
    gSoundDevice->releaseVoice(voice);
}

void checkLoad(int index, const DynamicString& error)
{
    if (index < 0 && error.isEmpty())
        abort();
}

// Serves the load manager until nothing is pending or in flight, so that no
// read of this input's file is still running when the next input rewrites
// it. The drive answers on its own thread, which a busy machine may keep
// waiting; a load still not ended after ten seconds never will.
void finishLoads()
{
    auto idle = [] {
        for (int slot = 0; slot < CAsyncLoadManager::kActiveSlots; slot++)
            if (gAsyncLoadManager->activeId(slot))
                return false;
        return gAsyncLoadManager->pendingCount() == 0;
    };
    const time_t start = time(nullptr);
    for (int turn = 1; !idle(); turn++) {
        gAsyncLoadManager->process();
        if (turn % 4 == 0)
            sched_yield();
        checkFuzzRule(turn % 65536 != 0 || time(nullptr) - start <= 10, "sample", "a demand load ends");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    writeFuzzFile(fuzzDirectory() + "/sound/f.smp", data, size);
    gSampleCache->init();
    DynamicString error;
    CStrList warnings;
    HSample loaded = gSampleCache->cache("f", eSampleCacheControl_Static, error, warnings);
    checkLoad(loaded.getIndex(), error);
    play(loaded);
    loaded.release();
    gSampleCache->removeUnused();

    error = "";
    HSample demand = gSampleCache->cache("f", eSampleCacheControl_Demand, error, warnings);
    checkLoad(demand.getIndex(), error);
    if (demand && gSampleCache->beginDemandStreaming(demand)) {
        finishLoads();
        play(demand);
    }
    demand.release();
    gSampleCache->removeUnused();

    CInStreamMemory in(data, (int)size);
    error = "";
    HSample chunk = gSampleCache->cache(in, "chunk", eSampleCacheControl_Static, error, warnings);
    checkLoad(chunk.getIndex(), error);
    play(chunk);
    chunk.release();
    gSampleCache->kill();
    return 0;
}
