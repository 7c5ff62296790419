/*
 * Evaluates periodic waveforms and the texture-coordinate transforms driven by them, and exposes
 * the waveforms to scripts. A transform has one controller for each of animation, rotation, scale
 * and translation; computeTransform evaluates those in use at a time t and builds the matrix. slam
 * derives the flags from the controllers, frame counts and keys, so it has to run after any of
 * them changes, as setTransformSlot does. The readBinary methods report short and refused records
 * separately, and the loadBinary methods turn that into a plain success or failure.
 */
#include "render/resources/wavectrl.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/math/sincos.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/script_binding.h"
#include "core/text/woxstring.h"

// ---- Waveform control -------------------------------------------------------------------------

// The five fields, the same in the native and the script form.
template <typename To, typename From>
static To& copyControl(To& to, const From& from)
{
    // Works in both directions because the two structs use the same field names; a field added to
    // one must be added to the other and here.
    to.type = from.type;
    to.bias = from.bias;
    to.amplitude = from.amplitude;
    to.frequency = from.frequency;
    to.phaseShift = from.phaseShift;
    return to;
}

SWaveformControl& SWaveformControl::operator=(const CWaveformControl& c)
{
    return copyControl(*this, c);
}

CWaveformControl& CWaveformControl::operator=(const SWaveformControl& c)
{
    return copyControl(*this, c);
}

void CWaveformControl::reset()
{
    type = eWaveType_Constant;
    bias = amplitude = frequency = phaseShift = 0.0f;
}

// Reads the version, then the type and four numbers. A short read can leave the earlier fields
// already replaced. The type is not checked against the known waves; compute answers an unknown
// one with the bias.
EBinaryRead CWaveformControl::readBinary(CInStream& in, String& refusal)
{
    s32 version;
    if (!::readBinary(in, &version))
        return eBinaryReadShort;
    if (version != kBinaryVersion) {
        refusal = "Wrong CWaveformControl binary version";
        return eBinaryReadRefused;
    }
    if (!::readBinary(in, &type) || !::readBinary(in, &bias) || !::readBinary(in, &amplitude) ||
        !::readBinary(in, &frequency) || !::readBinary(in, &phaseShift))
        return eBinaryReadShort;
    return eBinaryReadWhole;
}

bool stopOnRefusal(EBinaryRead read, const String& refusal)
{
    // Only a refusal reaches GTFO; a short read just comes back as false. The text is passed
    // through "%s" so that a percent sign in it is not taken as a format.
    if (read == eBinaryReadRefused)
        GTFO("%s", (const char*)refusal);
    return read == eBinaryReadWhole;
}

bool CWaveformControl::loadBinary(CInStream& in)
{
    DynamicString refusal;
    return stopOnRefusal(readBinary(in, refusal), refusal);
}

float CWaveformControl::compute(float t) const
{
    const float x = t * frequency + phaseShift;
    // The fraction of the cycle, also for negative x: -0.25 gives 0.75, so waves continue unbroken
    // through zero.
    const float f = x - floorf(x);
    float w;
    // The waves run from 0 to 1, except the sine, which runs from -1 to 1. Square is 0 in the
    // first half and 1 in the second; the on/off waves switch at two thirds of the cycle. A
    // triangle at 0.75 gives 2 - 1.5 = 0.5, so bias 2 and amplitude 3 come to 3.5.
    switch (type) {
    case eWaveType_Saw: w = f; break;
    case eWaveType_Square: w = floorf(2.0f * f); break;
    case eWaveType_Sine: w = sinf(6.2831855f * f); break;
    case eWaveType_Triangle: {
        const float v = 2.0f * f;
        w = v > 1.0f ? 2.0f - v : v;
        break;
    }
    case eWaveType_OnOnOff: w = 1.0f - floorf(1.5f * f); break;
    case eWaveType_OffOffOn: w = floorf(1.5f * f); break;
    default:
        return bias;   // constant, and types without a shape
    }
    return bias + amplitude * w;
}

bool CWaveformControl::varies() const
{
    // With a zero amplitude or frequency the result is the same at every time, whatever the wave.
    return type != eWaveType_Constant && amplitude != 0.0f && frequency != 0.0f;
}

// ---- 2D transform -----------------------------------------------------------------------------------

void C2DTransform::reset()
{
    flags = 0;
    uFrames = vFrames = 1;
    keyCount = 0;
    memset(keys, 0, sizeof keys);
    for (CWaveformControl& c : controllers)
        c.reset();
    // A reset leaves all waves constant, so these values show only once a type is chosen: the
    // animation then spans all frames, and the other controllers run one cycle per unit of time.
    controllers[e2DTransformController_Animation].amplitude = 1.0f;
    for (int slot = e2DTransformController_Rotation; slot < e2DTransformControllerCount; slot++)
        controllers[slot].frequency = 1.0f;
    // Scales rest at 1, not 0; slam compares against the same value to decide whether scaling is
    // needed.
    controllers[e2DTransformController_UScale].bias = 1.0f;
    controllers[e2DTransformController_VScale].bias = 1.0f;
}

// A grid with no cells would divide by zero: it becomes one cell, with the
// warning a script's change gets.
static void correctFrameCounts(C2DTransform& t)
{
    if (t.uFrames < 1) {
        debugPrintf("WARNING: Transform has invalid number of U frames\n");
        t.uFrames = 1;
    }
    if (t.vFrames < 1) {
        debugPrintf("WARNING: Transform has invalid number of V frames\n");
        t.vFrames = 1;
    }
}

EBinaryRead C2DTransform::readBinary(CInStream& in, String& refusal)
{
    s32 version;
    if (!::readBinary(in, &version))
        return eBinaryReadShort;
    if (version != kBinaryVersion) {
        refusal.printf("Invalid C2DTransform version %d", version);
        return eBinaryReadRefused;
    }
    if (!::readBinary(in, &flags))
        return eBinaryReadShort;
    // Each controller carries its own version word, so a refusal can come from inside the record;
    // it is passed on with the controller's message.
    for (CWaveformControl& c : controllers) {
        const EBinaryRead read = c.readBinary(in, refusal);
        if (read != eBinaryReadWhole)
            return read;
    }
    EBinaryRead result = eBinaryReadWhole;
    s32 count = 0;
    if (!::readBinary(in, &uFrames) || !::readBinary(in, &vFrames) || !::readBinary(in, &count))
        result = eBinaryReadShort;
    // Runs even when the counts were cut short, so that a transform read this far has no zero
    // count for computeTransform to divide by.
    correctFrameCounts(*this);
    keyCount = 0;
    // The table holds 16 keys; more are read past, so that a record inside a
    // larger file leaves the stream after its end.
    for (s32 i = 0; result == eBinaryReadWhole && i < count; i++) {
        // The key is read into a local first, so a key cut off in the middle is not stored. A
        // negative count reads no keys.
        SKey key;
        if (!::readBinary(in, &key.frame) || !::readBinary(in, &key.time))
            result = eBinaryReadShort;
        else if (keyCount < kMaxKeys)
            keys[keyCount++] = key;
    }
    return result;
}

bool C2DTransform::loadBinary(CInStream& in)
{
    DynamicString refusal;
    return stopOnRefusal(readBinary(in, refusal), refusal);
}

int C2DTransform::frameCount() const
{
    // Multiplied in 64 bits and clamped: 65536 x 65536 frames would overflow an int and give
    // 0x7FFFFFFF instead.
    const s64 n = (s64)uFrames * vFrames;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

void C2DTransform::slam()
{
    correctFrameCounts(*this);
    // The flags are rebuilt from nothing, so a part that is back at its resting value is skipped
    // again. The animation's bias and amplitude are overwritten as well, because its wave has to
    // cover the frames from the first to the last.
    flags = 0;
    CWaveformControl& animation = controllers[e2DTransformController_Animation];
    animation.bias = 0.0f;
    animation.amplitude = 1.0f;
    if (uFrames > 1 || vFrames >= 2) {
        flags |= kAnimationFrames;
        if (keyCount > 0) {
            if (keyCount > 1)
                flags |= kTimeVarying;
            // The last key's time is the length of the whole sequence: 2 gives a frequency of 0.5,
            // one run in 2 units of time. A last time of 0 or less stops the animation instead of
            // dividing by zero.
            const float last = keys[keyCount - 1].time;
            animation.frequency = last > 0.0f ? 1.0f / last : 0.0f;
        } else if (animation.varies()) {
            flags |= kTimeVarying;
        }
    }
    const CWaveformControl& rotation = controllers[e2DTransformController_Rotation];
    // A fixed angle needs the rotation but not the time-varying flag; scale and translation below
    // follow the same pattern.
    if (rotation.bias != 0.0f || rotation.varies()) {
        flags |= kRotation;
        if (rotation.varies())
            flags |= kTimeVarying;
    }
    const CWaveformControl& us = controllers[e2DTransformController_UScale];
    const CWaveformControl& vs = controllers[e2DTransformController_VScale];
    if (us.bias != 1.0f || us.varies() || vs.bias != 1.0f || vs.varies()) {
        flags |= kScale;
        if (us.varies() || vs.varies())
            flags |= kTimeVarying;
    }
    const CWaveformControl& ut = controllers[e2DTransformController_UTrans];
    const CWaveformControl& vt = controllers[e2DTransformController_VTrans];
    if (ut.bias != 0.0f || ut.varies() || vt.bias != 0.0f || vt.varies()) {
        flags |= kTranslation;
        if (ut.varies() || vt.varies())
            flags |= kTimeVarying;
    }
}

int C2DTransform::computeFrame(float t) const
{
    const CWaveformControl& animation = controllers[e2DTransformController_Animation];
    if (keyCount > 0) {
        const int last = (keyCount < kMaxKeys ? keyCount : kMaxKeys) - 1;
        const float x = t * animation.frequency + animation.phaseShift;
        // The phase within the cycle is scaled to the keys' own time, so the search works for any
        // frequency.
        const float target = (x - floorf(x)) * keys[last].time;
        // The first key whose time is above the target, the last when none is.
        int lo = 0, hi = last;
        // A binary search that needs the keys in rising order of time. A key's time is when its
        // frame ends: with times 1, 2 and 4, a target of 2 is not below the second time, so the
        // third key is taken.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (target < keys[mid].time)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo < last && target > keys[lo].time)
            lo++;
        return keys[lo].frame;
    }
    // Without keys the wave picks the frame: a saw at 0.5 over 4 x 4 cells gives 8. Doubles keep
    // large frame counts exact.
    const double frame = floor((double)animation.compute(t) * frameCount());
    // Converting a double outside the int range is undefined, so both ends are clamped. The
    // negated test also catches a NaN, which becomes frame 0.
    if (!(frame >= -2147483648.0))
        return frame != frame ? 0 : (-0x7FFFFFFF - 1);
    return frame > 2147483647.0 ? 0x7FFFFFFF : (int)frame;
}

void C2DTransform::computeTransform(float t, float* m) const
{
    float m0 = 1.0f, m1 = 0.0f, m4 = 0.0f, m5 = 1.0f;
    if (hasRotation()) {
        float s, c;
        // The controller works in degrees; the factor is pi / 180.
        sinCos(s, c, controllers[e2DTransformController_Rotation].compute(t) * 0.017453292f);
        m0 = c;
        m1 = -s;
        m4 = s;
        m5 = c;
    }
    if (hasScale()) {
        const float su = controllers[e2DTransformController_UScale].compute(t);
        const float sv = controllers[e2DTransformController_VScale].compute(t);
        // The scale multiplies whole rows, so it acts after the rotation, along the u and v axes
        // of the result.
        m0 *= su;
        m1 *= su;
        m4 *= sv;
        m5 *= sv;
    }
    // Moves the centre (0.5, 0.5) of the texture to the origin, so that rotation and scale turn
    // about the middle; the matching offset is added back below.
    float tu = -0.5f * (m0 + m1), tv = -0.5f * (m4 + m5);
    if (hasAnimationFrames()) {
        const float cu = 1.0f / (float)uFrames, cv = 1.0f / (float)vFrames;
        // Everything so far shrinks to the size of one cell, including the centring offset, before
        // the cell's position is added.
        m0 *= cu;
        m1 *= cu;
        tu *= cu;
        m4 *= cv;
        m5 *= cv;
        tv *= cv;
        const int frame = computeFrame(t);
        // Frames run along the rows. In a grid of 4 x 2, frame 5 is row 1, column 1, and its
        // centre is at 1.5 * 0.25 = 0.375 and 1.5 * 0.5 = 0.75.
        const int row = frame / uFrames;
        const int column = frame - row * uFrames;
        tu += ((float)column + 0.5f) * cu;
        tv += ((float)row + 0.5f) * cv;
        if (hasTranslation()) {
            // The translation is scaled by the cell, so a value of 1 moves by one whole cell, not
            // by the whole texture.
            tu += cu * controllers[e2DTransformController_UTrans].compute(t);
            tv += cv * controllers[e2DTransformController_VTrans].compute(t);
        }
    } else {
        tu += 0.5f;
        tv += 0.5f;
        if (hasTranslation()) {
            tu += controllers[e2DTransformController_UTrans].compute(t);
            tv += controllers[e2DTransformController_VTrans].compute(t);
        }
    }
    // Two rows of four: the factors of u and v, a zero, and the offset. m must have room for 8
    // floats.
    const float out[8] = {m0, m1, 0.0f, tu, m4, m5, 0.0f, tv};
    memcpy(m, out, sizeof out);
}

static bool sameController(const CWaveformControl& a, const CWaveformControl& b)
{
    if (a.type != b.type || a.bias != b.bias)
        return false;
    // For a constant wave compute returns the bias alone, so differing amplitudes or frequencies
    // do not matter.
    return a.type == eWaveType_Constant || (a.amplitude == b.amplitude && a.frequency == b.frequency);
}

bool C2DTransform::operator==(const C2DTransform& o) const
{
    for (int i = 0; i < e2DTransformControllerCount; i++)
        if (!sameController(controllers[i], o.controllers[i]))
            return false;
    if (keyCount != o.keyCount || flags != o.flags || uFrames != o.uFrames || vFrames != o.vFrames)
        return false;
    // Compares just the keys in use; entries past keyCount may hold old values.
    for (int i = 0; i < keyCount && i < kMaxKeys; i++)
        if (keys[i].frame != o.keys[i].frame || keys[i].time != o.keys[i].time)
            return false;
    return true;
}

// ---- Script bindings --------------------------------------------------------------------------------

namespace {

// Does nothing, so constructing the script value does not set its five fields.
void SWaveformControl_constructor_proxy(void*)
{
}

void SWaveformControl_destructor_proxy(void*)
{
}

} // namespace

void WaveformControlGlobals::initClass()
{
    // A name's position is the value scripts get, so both lists have to stay in the order of the
    // native enums.
    static const char* const kWaves[] = {"eWaveType_Constant", "eWaveType_Saw",      "eWaveType_Square",
                                         "eWaveType_Sine",     "eWaveType_Triangle", "eWaveType_OnOnOff",
                                         "eWaveType_OffOffOn"};
    static const char* const kSlots[] = {"e2DTransformController_Animation", "e2DTransformController_Rotation",
                                         "e2DTransformController_UScale",    "e2DTransformController_VScale",
                                         "e2DTransformController_UTrans",    "e2DTransformController_VTrans"};
    scriptExportEnum("EWaveType");
    for (int i = 0; i < (int)(sizeof kWaves / sizeof kWaves[0]); i++)
        scriptExportEnumValue("EWaveType", kWaves[i], i);
    scriptExportEnum("E2DTransformControllerSlot");
    for (int i = 0; i < (int)(sizeof kSlots / sizeof kSlots[0]); i++)
        scriptExportEnumValue("E2DTransformControllerSlot", kSlots[i], i);
}

void SWaveformControl::initClass()
{
    // The size is fixed at five 4-byte fields; a new field stops the build here until the script
    // side is changed too.
    static_assert(sizeof(SWaveformControl) == 20, "the script value is 20 bytes");
    scriptExportClass("SWaveformControl", nullptr, sizeof(SWaveformControl));
    scriptExportNativeFunction("SWaveformControl", "void constructor()", SWaveformControl_constructor_proxy);
    scriptExportNativeFunction("SWaveformControl", "void destructor()", SWaveformControl_destructor_proxy);
    scriptExportMemberVariable("SWaveformControl", "EWaveType type", offsetof(SWaveformControl, type));
    scriptExportMemberVariable("SWaveformControl", "float bias", offsetof(SWaveformControl, bias));
    scriptExportMemberVariable("SWaveformControl", "float amplitude", offsetof(SWaveformControl, amplitude));
    scriptExportMemberVariable("SWaveformControl", "float frequency", offsetof(SWaveformControl, frequency));
    scriptExportMemberVariable("SWaveformControl", "float phaseShift", offsetof(SWaveformControl, phaseShift));
}

void setTransformSlot(C2DTransform* transform, int slot, const SWaveformControl* value)
{
    // An unknown slot copies nothing; the transform is worked out again all the same.
    if (slot < 0 || slot >= e2DTransformControllerCount)
        debugPrintf("setMaterialAnimation(): Unknown transform controller %d\n", slot);
    else
        transform->controllers[slot] = *value;
    // For the animation slot this replaces the bias and amplitude just copied with 0 and 1, and
    // with keys and more than one frame the frequency too, so reading the slot back can give other
    // values than were set.
    transform->slam();
}

void getTransformSlot(const C2DTransform* transform, int slot, SWaveformControl* value)
{
    // With an unknown slot *value is left as the caller had it.
    if (slot < 0 || slot >= e2DTransformControllerCount)
        debugPrintf("setMaterialAnimation(): Unknown transform controller %d\n", slot);
    else
        *value = transform->controllers[slot];
}
