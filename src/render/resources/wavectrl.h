// Waveform controls and the animated 2D texture transform of materials.
//
// A waveform control turns a time in seconds into a number: bias plus
// amplitude times one of seven periodic shapes of the cycle's fraction
// f = frac(t * frequency + phaseShift). A 2D transform combines six of them
// into a texture-coordinate matrix: flip-book frames on a grid of U x V
// cells, a rotation in degrees, U and V scale and U and V translation.
//
// Binary records (little-endian): a waveform control is {int32 version 1,
// int32 type, float bias, amplitude, frequency, phaseShift}; a 2D transform
// is {int32 version 1, int32 flags, six waveform controls in slot order,
// int32 U frames, int32 V frames, int32 key count, key count x {int32 frame,
// float time}}.
#pragma once

#include "console/types.h"

class CInStream;
class String;

enum EWaveType {
    eWaveType_Constant = 0,
    eWaveType_Saw = 1,
    eWaveType_Square = 2,
    eWaveType_Sine = 3,
    eWaveType_Triangle = 4,
    eWaveType_OnOnOff = 5,
    eWaveType_OffOffOn = 6,
};

enum E2DTransformControllerSlot {
    e2DTransformController_Animation = 0,
    e2DTransformController_Rotation = 1,   // degrees
    e2DTransformController_UScale = 2,
    e2DTransformController_VScale = 3,
    e2DTransformController_UTrans = 4,
    e2DTransformController_VTrans = 5,
    e2DTransformControllerCount = 6,
};

// How reading a binary record went: whole, cut short by the end of the data
// (the fields not reached keep their values), or refused for a version word
// that the loaders treat as fatal (the reason is given).
enum EBinaryRead {
    eBinaryReadWhole,
    eBinaryReadShort,
    eBinaryReadRefused,
};

// What the loaders make of a read: a refusal is fatal with its reason; true
// when the record was read whole.
bool stopOnRefusal(EBinaryRead read, const String& refusal);

class CWaveformControl;

// The script language's value type: the same five fields, 20 bytes.
struct SWaveformControl {
    s32 type;   // EWaveType
    f32 bias;
    f32 amplitude;
    f32 frequency;   // cycles per second
    f32 phaseShift;  // cycles

    SWaveformControl& operator=(const CWaveformControl& control);

    // The script class "SWaveformControl" (20 bytes): its five members and
    // its constructor and destructor, which do nothing. The enumerations it
    // names are WaveformControlGlobals'.
    static void initClass();
};

// The script enumerations EWaveType and E2DTransformControllerSlot.
class WaveformControlGlobals {
public:
    static void initClass();
};

class CWaveformControl {
public:
    enum { kBinaryVersion = 1 };

    CWaveformControl() { reset(); }
    void reset();   // constant 0
    // A version word other than 1 is fatal "Wrong CWaveformControl binary
    // version"; false when the data ended first.
    bool loadBinary(CInStream& in);
    EBinaryRead readBinary(CInStream& in, String& refusal);
    // The value at time t (seconds).
    float compute(float t) const;
    // Varies with time: not constant, and both amplitude and frequency non-zero.
    bool varies() const;
    CWaveformControl& operator=(const SWaveformControl& control);

    s32 type;   // EWaveType
    f32 bias;
    f32 amplitude;
    f32 frequency;
    f32 phaseShift;
};

class C2DTransform {
public:
    enum {
        kBinaryVersion = 1,
        kMaxKeys = 16,
        kRotation = 0x1,
        kTranslation = 0x2,
        kAnimationFrames = 0x4,
        kScale = 0x8,
        kTimeVarying = 0x10,
    };
    struct SKey {
        s32 frame;
        f32 time;   // seconds; keys are sorted by time
    };

    C2DTransform() { reset(); }
    // One frame, no keys, the identity controllers.
    void reset();
    // A version word other than 1 is fatal "Invalid C2DTransform version %d";
    // false when the data ended first. Frame counts below 1 become 1 (with the
    // warning slam gives), and keys beyond 16 are read and dropped.
    bool loadBinary(CInStream& in);
    EBinaryRead readBinary(CInStream& in, String& refusal);
    // Recomputes the flags from the controllers after they change.
    void slam();
    // The 2 x 4 texture matrix at time t (seconds), rows (m0, m1, 0, tu) and
    // (m4, m5, 0, tv): (u, v) maps to (m0 u + m1 v + tu, m4 u + m5 v + tv).
    void computeTransform(float t, float* matrix) const;
    // The flip-book frame shown at time t.
    int computeFrame(float t) const;
    bool hasRotation() const { return (flags & kRotation) != 0; }
    bool hasTranslation() const { return (flags & kTranslation) != 0; }
    bool hasAnimationFrames() const { return (flags & kAnimationFrames) != 0; }
    bool hasScale() const { return (flags & kScale) != 0; }
    int frameCount() const;   // U frames x V frames
    bool operator==(const C2DTransform& other) const;

    u32 flags;
    CWaveformControl controllers[e2DTransformControllerCount];
    s32 uFrames;
    s32 vFrames;
    s32 keyCount;
    SKey keys[kMaxKeys];
};

// A script's value into one of the transform's six controllers, or out of
// it; any other slot is a debug line "setMaterialAnimation(): Unknown
// transform controller %d" and copies nothing. Setting slams the transform
// either way.
void setTransformSlot(C2DTransform* transform, int slot, const SWaveformControl* value);
void getTransformSlot(const C2DTransform* transform, int slot, SWaveformControl* value);
