// An animated value: a float that changes with time, as a constant, a
// key-frame track or a waveform, optionally multiplied by the time it is
// evaluated at. The curve variables of effects hold them by value and
// evaluate them at an instance's or a particle's age.
//
// Binary record (little-endian words): u32 version 1, u32 time scaling
// (1: the value is multiplied by the time), u32 kind, then by kind: 0 an f32
// constant, 1 a key-frame track record (keyframectrl.h), 2 a waveform record
// (render/resources/wavectrl.h); any other kind reads nothing more.
#pragma once

#include "console/types.h"
#include "effects/keyframectrl.h"
#include "render/resources/wavectrl.h"

class CInStream;

class CDynamicFloat {
public:
    enum { kBinaryVersion = 1 };
    enum EKind {
        eKind_Constant = 0,
        eKind_KeyFrames = 1,
        eKind_Waveform = 2,
    };

    // A constant 0.0, not scaled by time.
    CDynamicFloat() : kind(eKind_Constant), timeScaling(0), constant(0.0f) {}

    // A version word other than 1 is refused "Wrong CDynamicFloat binary
    // version" (the track and the waveform check their own).
    void loadBinary(CInStream& in);

    // The value at time t; a kind other than 0, 1 and 2 is 0.0, and is not
    // scaled by the time.
    float computeConst(float t) const;

    // Bounds of the value without the time scaling: the constant; the keys'
    // largest and smallest values; bias ± amplitude; 0.0 for another kind.
    float getMaxValue() const;
    float getMinValue() const;
    // The key frames' memory only.
    int getMemorySizeInBytes() const { return keyFrames.getMemorySizeInBytes(); }

    s32 kind;          // EKind
    u32 timeScaling;   // 1: multiplied by the evaluation time
    CWaveformControl waveform;
    CKeyFrameControl keyFrames;
    f32 constant;
};
