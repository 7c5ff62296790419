/*
 * Loads, evaluates and bounds one animated value. Each function branches on kind, which loadBinary
 * reads ahead of the payload, so only the member belonging to that kind is filled and used.
 */
#include "effects/dynamicfloat.h"

#include "core/io/woxstream.h"
#include "core/text/woxstring.h"
#include "effects/vizarovev_binary.h"

void CDynamicFloat::loadBinary(CInStream& in)
{
    u32 version = 0;
    readBinary(in, &version);
    // A refusal returns before any member is written, so the object keeps its earlier values.
    if (version != kBinaryVersion) {
        refuseVizarovevLoad("Wrong CDynamicFloat binary version");
        return;
    }
    readBinary(in, &timeScaling);
    readBinary(in, &kind);
    switch (kind) {
    case eKind_Constant: readBinary(in, &constant); break;
    case eKind_KeyFrames: keyFrames.loadBinary(in); break;
    case eKind_Waveform: {
        DynamicString refusal;
        // The refusal text goes through "%s" so that a percent sign in it is not taken as a
        // format.
        if (waveform.readBinary(in, refusal) == eBinaryReadRefused)
            refuseVizarovevLoad("%s", (const char*)refusal);
        break;
    }
    default: break;
    }
}

float CDynamicFloat::computeConst(float t) const
{
    float v;
    switch (kind) {
    case eKind_Constant: v = constant; break;
    case eKind_KeyFrames: v = keyFrames.compute(t); break;
    case eKind_Waveform: v = waveform.compute(t); break;
    default: return 0.0f;
    }
    // Applies to all three kinds alike: a constant 3 evaluated at t = 2 gives 6.
    if (timeScaling == 1)
        v *= t;
    return v;
}

float CDynamicFloat::getMaxValue() const
{
    switch (kind) {
    case eKind_Constant: return constant;
    case eKind_KeyFrames: return keyFrames.getMaxValue();
    case eKind_Waveform: return waveform.bias + waveform.amplitude;
    default: return 0.0f;
    }
}

float CDynamicFloat::getMinValue() const
{
    switch (kind) {
    case eKind_Constant: return constant;
    case eKind_KeyFrames: return keyFrames.getMinValue();
    case eKind_Waveform: return waveform.bias - waveform.amplitude;
    default: return 0.0f;
    }
}
