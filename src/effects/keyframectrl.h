// A key-frame track of one float: keys of a time and a value, evaluated by
// its mode as held, linear or looping. The animated values of effect
// variables (dynamicfloat.h) hold one.
//
// Binary record (little-endian words): u32 version 1, u32 mode, u32 key
// count N, then N keys of f32 time and f32 value.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"

class CInStream;

struct SKeyFrame {
    f32 time;   // seconds, or whatever the caller's time axis is; ascending
    f32 value;
};

class CKeyFrameControl {
public:
    enum { kBinaryVersion = 1 };
    enum EMode {
        eMode_Zero = 0,       // evaluates to 0.0
        eMode_LoopOnce = 1,   // linear, the first and last values held outside the keys
        eMode_Loop = 2,       // linear, the time wrapped over the last key's time
    };

    CKeyFrameControl() : mode(eMode_Zero) {}

    // A version word other than 1 is refused "Wrong CKeyFrameControl binary
    // version"; a key count larger than the bytes left in the stream is refused
    // too, before anything is allocated. A short read keeps what it had.
    void loadBinary(CInStream& in);

    // The value at time t: no keys 0.0, one key its value whatever the mode;
    // any mode other than 0, 1 and 2 the first key's value. A looping track
    // whose last key is at time 0 answers the first key's value.
    float compute(float t) const;

    // The largest and smallest key values; 0.0 without keys.
    float getMaxValue() const;
    float getMinValue() const;
    int getMemorySizeInBytes() const { return 8 * keys.allocated; }

    u32 mode;   // EMode
    Array<SKeyFrame> keys;
};
