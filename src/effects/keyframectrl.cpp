#include "effects/keyframectrl.h"

#include <math.h>

#include "core/io/woxstream.h"
#include "effects/vizarovev_binary.h"

void CKeyFrameControl::loadBinary(CInStream& in)
{
    u32 version = 0;
    readBinary(in, &version);
    if (version != kBinaryVersion) {
        refuseVizarovevLoad("Wrong CKeyFrameControl binary version");
        return;
    }
    readBinary(in, &mode);
    u32 count = 0;
    if (!readBinary(in, &count))
        return;
    // The count comes from the file: it must fit in what is left of it. A
    // stream that cannot tell its length gets its keys as they are read.
    const bool known = checkVizarovevCount(in, count, sizeof(SKeyFrame), "CKeyFrameControl");
    if (isVizarovevLoadRefused())
        return;
    if (known) {
        // Every key is there: the array is set to the count at once, by the
        // array's growth rule.
        keys.n((int)count);
        for (u32 i = 0; i < count; i++) {
            readBinary(in, &keys[i].time);
            readBinary(in, &keys[i].value);
        }
        return;
    }
    keys.n(0);
    for (u32 i = 0; i < count; i++) {
        SKeyFrame k;
        if (!readBinary(in, &k.time) || !readBinary(in, &k.value))
            break;
        keys.add(k);
    }
}

// The first key at or after t, or the last key when none is (a NaN time).
static int firstKeyAtOrAfter(const Array<SKeyFrame>& keys, float t)
{
    for (int i = 0; i < keys.n(); i++) {
        if (keys[i].time >= t)
            return i;
    }
    return keys.n() - 1;
}

static float blend(const SKeyFrame& a, const SKeyFrame& b, float s)
{
    return b.value * s + a.value * (1.0f - s);
}

float CKeyFrameControl::compute(float t) const
{
    const int n = keys.n();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return keys[0].value;
    switch (mode) {
    case eMode_Zero:
        return 0.0f;
    case eMode_LoopOnce: {
        if (t <= keys[0].time)
            return keys[0].value;
        if (t > keys[n - 1].time)
            return keys[n - 1].value;
        // Key i - 1 lies before t, so the span is never 0.
        const int i = firstKeyAtOrAfter(keys, t);
        const float s = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
        return blend(keys[i - 1], keys[i], s);
    }
    case eMode_Loop: {
        const float length = keys[n - 1].time;
        if (length == 0.0f)
            return keys[0].value;   // the wrap would divide by zero
        const float tt = fmodf(t, length);
        int i = firstKeyAtOrAfter(keys, tt);
        int j = i - 1;
        if (i == 0) {
            // Before the first key the track runs on along keys 0 and 1; it
            // does not blend back from the last key.
            j = 0;
            i = 1;
        }
        float span = keys[i].time - keys[j].time;
        if (span == 0.0f)
            span = 1.0f;
        return blend(keys[j], keys[i], (tt - keys[j].time) / span);
    }
    default:
        return keys[0].value;
    }
}

float CKeyFrameControl::getMaxValue() const
{
    if (keys.n() == 0)
        return 0.0f;
    float v = keys[0].value;
    for (int i = 1; i < keys.n(); i++) {
        if (keys[i].value > v)
            v = keys[i].value;
    }
    return v;
}

float CKeyFrameControl::getMinValue() const
{
    if (keys.n() == 0)
        return 0.0f;
    float v = keys[0].value;
    for (int i = 1; i < keys.n(); i++) {
        if (keys[i].value < v)
            v = keys[i].value;
    }
    return v;
}
