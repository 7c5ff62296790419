// Feeds outside bytes to the sound definition loader, as the sound engine
// reads "sound\<bank>.snb". Every load ends in cues or a clear error; the
// cues the load kept are looked up and measured (lookups assume a sorted
// file, so a damaged one may not find its own cues).

#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    gSoundCache->init();
    CInStreamMemory in(data, (int)size);
    DynamicString error;
    CStrList warnings;
    if (!gSound->loadBinary(in, error, warnings) && error.isEmpty())
        abort();
    for (int i = 0; i < gSoundCache->getCueCount(); i++) {
        const CSoundCue* cue = gSoundCache->getCue(i);
        if (!cue)
            abort();
        (void)gSoundCache->find(cue->name);
        (void)cue->getLengthInSeconds();
    }
    gSoundCache->kill();
    return 0;
}
