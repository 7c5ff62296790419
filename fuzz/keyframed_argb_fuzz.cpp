// Feeds outside bytes to the key-framed colour's text reader, as the
// property reader hands it a value. A track that loads is evaluated across
// its length and written again, and the written text must load back to the
// same type and number of keys.

#include <math.h>
#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "render/resources/keyframed_argb.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CInStreamMemory in(data, (int)size);
    CKeyFramedARGB track;
    DynamicString err;
    if (!track.loadText(in, err))
        return 0;
    for (float t = -1.0f; t <= 4.0f; t += 0.5f) {
        track.computeLoopOnce(t);
        track.computeLoop(t);
    }
    for (int i = 0; i < track.keys.n(); i++) {
        const CKeyFramedARGB::SKeyFrame& k = track.keys[i];
        if (!isfinite(k.time) || !isfinite(k.a) || !isfinite(k.r) || !isfinite(k.g) || !isfinite(k.b))
            return 0;   // "%g" writes these as words the reader does not take
    }
    COutStreamMemory out;
    track.saveText(out);
    CInStreamMemory again(out.getBuffer(), out.getSize());
    CKeyFramedARGB back;
    if (!back.loadText(again, err) || back.type != track.type || back.keys.n() != track.keys.n())
        abort();
    return 0;
}
