/*
 * Codes 16-bit samples as 4-bit differences and back. Both directions run each code through
 * follow, so the encoder predicts from the decoded value, not the true sample, and rounding errors
 * do not build up. load and store carry the state between blocks in WENCInfo, so a stream's blocks
 * must be processed in order with the same info.
 */
#include "console/wenc.h"

#include <string.h>

namespace {

// The step's growth, in 256ths, for each magnitude code 0 to 7.
const s32 kStepFactor[8] = { 230, 230, 230, 230, 307, 409, 512, 614 };
const s32 kMinStep = 127;
const s32 kMaxStep = 24576;

struct SState {
    s32 predicted;
    s32 step;
};

SState load(const WENCInfo* info, u32 flag)
{
    SState s = { 0, kMinStep };
    if (flag != WENC_FLAG_FIRST)
        memcpy(&s, info->data, sizeof s);
    // A zeroed state must not bring a step of 0 into encodeOne's division.
    if (s.step < kMinStep || s.step > kMaxStep)
        s.step = kMinStep;
    return s;
}

void store(WENCInfo* info, const SState& s)
{
    memset(info->data, 0, sizeof info->data);
    memcpy(info->data, &s, sizeof s);
}

// Both sides follow the state from a code the same way.
void follow(SState& s, u32 code)
{
    const s32 magnitude = (s32)(code & 7);
    const s32 delta = ((2 * magnitude + 1) * s.step) >> 3;
    s32 v = s.predicted + ((code & 8) ? -delta : delta);
    s.predicted = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
    s32 step = (s.step * kStepFactor[magnitude]) >> 8;
    s.step = step < kMinStep ? kMinStep : step > kMaxStep ? kMaxStep : step;
}

// From a fresh state, sample 100 gives 400 / 127 = 3; follow then adds 7 * 127 >> 3 = 111, and the
// step, shrunk to 114, is held at 127.
u32 encodeOne(SState& s, s32 sample)
{
    s32 difference = sample - s.predicted;
    u32 code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    s32 magnitude = (difference * 4) / s.step;
    code |= (u32)(magnitude > 7 ? 7 : magnitude);
    follow(s, code);
    return code;
}

} // namespace

s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 samples, u8* out)
{
    SState s = load(info, flag);
    s32 bytes = 0;
    // An odd last sample is dropped.
    for (s32 i = 0; i + 1 < samples; i += 2) {
        const u32 high = encodeOne(s, pcm[i]);
        const u32 low = encodeOne(s, pcm[i + 1]);
        out[bytes++] = (u8)(high << 4 | low);
    }
    store(info, s);
    return bytes;
}

void WENCHostDecode(WENCInfo* info, u32 flag, const u8* data, s32 bytes, s16* out)
{
    SState s = load(info, flag);
    for (s32 i = 0; i < bytes; i++) {
        follow(s, data[i] >> 4);
        out[2 * i] = (s16)s.predicted;
        follow(s, data[i] & 15);
        out[2 * i + 1] = (s16)s.predicted;
    }
    store(info, s);
}
