// Typed variables of effects: the quantities that modules and reference
// frames evaluate while an effect runs, each answering a value for a time t
// and the effect instance that asks. A variable is a constant, a random draw,
// an animated value over time, a combination of other variables or a code
// input whose value lives in the instance. Four bases give the four value
// types: float, vector, orientation and colour (0xAARRGGBB).
//
// Effects own their variables in file order; records refer to them by a
// signed index: 0 and up a variable of the effect, -2 to -7 one of the six
// shared constants below (CEffect::readAndAssignVariableBinary).
//
// Every random kind draws from the engine's one generator gRandomNumber
// (core/math/mathutil.h) anew on every call, in the fixed order given with
// each kind: the order of draws is behaviour. A uniform draw u lies in
// [0, 1), a signed draw s in [-1, 1).
//
// Records are little-endian words read by each kind's loadBinary; a short
// read keeps the field's value. A name is NUL-terminated text padded to a
// multiple of 4 bytes.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "effects/dynamicfloat.h"
#include "render/resources/keyframed_argb.h"

class CEffect;
class CEffectInstance;
class CInStream;

enum EVizarovevVariableType {
    eVariableType_FloatBase = 1,   // the four bases are never created
    eVariableType_FloatConstant = 2,
    eVariableType_FloatRange = 3,
    eVariableType_FloatVariance = 4,
    eVariableType_FloatGaussian = 5,
    eVariableType_FloatDistribution = 6,
    eVariableType_FloatDistributionCurve = 7,
    eVariableType_FloatCodeInput = 8,
    eVariableType_FloatConstantCurve = 9,
    eVariableType_FloatRangeCurve = 10,
    eVariableType_FloatVarianceCurve = 11,
    eVariableType_VectorBase = 12,
    eVariableType_VectorConstant = 13,
    eVariableType_VectorRange = 14,
    eVariableType_VectorBox = 15,
    eVariableType_VectorPerturb = 16,
    eVariableType_VectorSphere = 17,
    eVariableType_VectorCodeInput = 18,
    eVariableType_VectorOrientAndLength = 19,
    eVariableType_VectorLengthByTime = 20,
    eVariableType_VectorByTime = 21,
    eVariableType_OrientBase = 22,
    eVariableType_OrientConstant = 23,
    eVariableType_OrientRandom = 24,
    eVariableType_OrientVariance = 25,
    eVariableType_OrientByTime = 26,
    eVariableType_ColorBase = 27,
    eVariableType_ColorConstant = 28,
    eVariableType_ColorConstantCurve = 29,
    eVariableType_OrientCodeInput = 30,
    eVariableType_ColorCodeInput = 31,
    eVariableType_ColorHSLVariance = 32,
    eVariableType_ColorRange = 33,
    eVariableTypeCount = 34,
};

// The base type number (1, 12, 22 or 27) of a type number that the factory
// creates; 0 for any other number.
u32 getVizarovevVariableBaseType(u32 type);
// True for the four code-input kinds: 8, 18, 30 and 31.
bool isVizarovevCodeInputType(u32 type);

class CVizarovevVariable {
public:
    explicit CVizarovevVariable(u32 type) : type(type), effect(nullptr) {}
    virtual ~CVizarovevVariable() {}
    // The object's bytes with the arrays and curves it owns.
    virtual int getMemorySizeInBytes() const = 0;
    virtual void loadBinary(CInStream& in) {}
    // Drops the pointers this variable holds to the victim.
    virtual void removeVariablePointer(CVizarovevVariable* victim) {}

    DynamicString name;   // code inputs and the shared constants only
    u32 type;             // EVizarovevVariableType
    CEffect* effect;      // the owner, against which held references resolve; null for the constants
};

class CFloatBase : public CVizarovevVariable {
public:
    explicit CFloatBase(u32 type) : CVizarovevVariable(type) {}
    virtual float get(float t, CEffectInstance* instance) const = 0;
    // Bounds of what get can answer, without evaluating.
    virtual float getMax() const = 0;
    virtual float getMin() const = 0;
};

class CVectorBase : public CVizarovevVariable {
public:
    explicit CVectorBase(u32 type) : CVizarovevVariable(type) {}
    virtual CVector get(float t, CEffectInstance* instance) const = 0;
};

class COrientBase : public CVizarovevVariable {
public:
    explicit COrientBase(u32 type) : CVizarovevVariable(type) {}
    // Radians.
    virtual CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const = 0;
    // CMatrix::genMatrix of getAsEulerAngles evaluated afresh, so that a
    // random kind draws anew: the two calls describe unrelated orientations.
    virtual CMatrix getAsMatrix(float t, CEffectInstance* instance) const;
};

class CColorBase : public CVizarovevVariable {
public:
    explicit CColorBase(u32 type) : CVizarovevVariable(type) {}
    // 0xAARRGGBB.
    virtual u32 get(float t, CEffectInstance* instance) const = 0;
};

// One normal deviate of the shared generator by the polar method, clamped to
// ±limit deviations, scaled and offset. Each pair of signed draws gives two
// deviates; the second waits in saveLast for the next call, whichever
// variable makes it, which then draws nothing.
float fRandGaussian(float mean, float deviation, float limit);
// The waiting deviate; kNoGaussianWaiting when none.
extern float saveLast;
constexpr float kNoGaussianWaiting = 3.4028235e38f;

// ---- Float kinds -------------------------------------------------------------------

// Record: f32 value. Constructed 0.0.
class CFloatConstant : public CFloatBase {
public:
    explicit CFloatConstant(float value = 0.0f) : CFloatBase(eVariableType_FloatConstant), value(value) {}
    float get(float t, CEffectInstance* instance) const override { return value; }
    float getMax() const override { return value; }
    float getMin() const override { return value; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    f32 value;
};

// minimum + (maximum - minimum) × u. Record: f32 minimum, f32 maximum.
class CFloatRange : public CFloatBase {
public:
    CFloatRange() : CFloatBase(eVariableType_FloatRange), minimum(0.0f), maximum(1.0f) {}
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return maximum; }
    float getMin() const override { return minimum; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    f32 minimum, maximum;
};

// Uniform in [base - variance, base + variance). Record: f32 base, f32 variance.
class CFloatVariance : public CFloatBase {
public:
    CFloatVariance() : CFloatBase(eVariableType_FloatVariance), base(0.5f), variance(0.5f) {}
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return base + variance; }
    float getMin() const override { return base - variance; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    f32 base, variance;
};

// fRandGaussian(mean, deviation, 3). Record: f32 mean, f32 deviation.
class CFloatGaussian : public CFloatBase {
public:
    CFloatGaussian() : CFloatBase(eVariableType_FloatGaussian), mean(0.0f), deviation(1.0f) {}
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return mean + 3.0f * deviation; }
    float getMin() const override { return mean - 3.0f * deviation; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    f32 mean, deviation;
};

// A weighted choice among values: each point after the first with a positive
// weight costs one draw. Without points it answers 0.0, and so do its bounds.
// Record: u32 count, then count × {f32 value, f32 weight}.
class CFloatDistribution : public CFloatBase {
public:
    CFloatDistribution() : CFloatBase(eVariableType_FloatDistribution) {}
    float get(float t, CEffectInstance* instance) const override;
    // Over every value, whatever its weight.
    float getMax() const override;
    float getMin() const override;
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;

    Array<f32> values;
    Array<f32> weights;   // weights[k] belongs to values[k]
};

// A draw from the piecewise-linear density through its points: one draw per
// segment of positive area to choose the segment, then one inside it.
// Without a segment of positive area it writes "CFloatDistribution: Bad
// distribution\n" to the debug output and answers 0.0. Record: u32 count,
// then count × {f32 x, f32 density}; kept sorted by x, equal x in file order.
class CFloatDistributionCurve : public CFloatBase {
public:
    struct SDistPoint {
        f32 x;
        f32 density;
    };

    CFloatDistributionCurve() : CFloatBase(eVariableType_FloatDistributionCurve) {}
    float get(float t, CEffectInstance* instance) const override;
    // The largest and smallest x; 0.0 without points.
    float getMax() const override;
    float getMin() const override;
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;

    Array<SDistPoint> points;
};

// The instance's value of this input (its default from the file in every
// instance; 0.0 when the instance has none). Record: name, f32 default,
// f32 minimum, f32 maximum.
class CFloatCodeInput : public CFloatBase {
public:
    CFloatCodeInput()
        : CFloatBase(eVariableType_FloatCodeInput), defaultValue(0.0f), minimum(-1.0f), maximum(1.0f)
    {
    }
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return maximum; }
    float getMin() const override { return minimum; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    f32 defaultValue, minimum, maximum;
};

// The animated value at t. Record: an animated value.
class CFloatConstantCurve : public CFloatBase {
public:
    CFloatConstantCurve() : CFloatBase(eVariableType_FloatConstantCurve) {}
    float get(float t, CEffectInstance* instance) const override { return curve.computeConst(t); }
    float getMax() const override { return curve.getMaxValue(); }
    float getMin() const override { return curve.getMinValue(); }
    int getMemorySizeInBytes() const override { return sizeof(*this) + curve.getMemorySizeInBytes(); }
    void loadBinary(CInStream& in) override { curve.loadBinary(in); }

    CDynamicFloat curve;
};

// lo + (hi - lo) × u between two animated values at t (the minimum
// evaluated first). Record: the minimum's animated value, then the maximum's.
class CFloatRangeCurve : public CFloatBase {
public:
    CFloatRangeCurve() : CFloatBase(eVariableType_FloatRangeCurve) {}
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return maximum.getMaxValue(); }
    float getMin() const override { return minimum.getMinValue(); }
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;

    CDynamicFloat minimum, maximum;
};

// Uniform within ±variance of an animated centre. Record: the centre's
// animated value, f32 variance.
class CFloatVarianceCurve : public CFloatBase {
public:
    CFloatVarianceCurve() : CFloatBase(eVariableType_FloatVarianceCurve), variance(0.0f) {}
    float get(float t, CEffectInstance* instance) const override;
    float getMax() const override { return centre.getMaxValue() + variance; }
    float getMin() const override { return centre.getMinValue() - variance; }
    int getMemorySizeInBytes() const override { return sizeof(*this) + centre.getMemorySizeInBytes(); }
    void loadBinary(CInStream& in) override;

    CDynamicFloat centre;
    f32 variance;
};

// ---- Vector kinds ------------------------------------------------------------------

// Record: vector. Constructed (0, 0, 0).
class CVectorConstant : public CVectorBase {
public:
    explicit CVectorConstant(const CVector& value = CVector(0.0f, 0.0f, 0.0f))
        : CVectorBase(eVariableType_VectorConstant), value(value)
    {
    }
    CVector get(float t, CEffectInstance* instance) const override { return value; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector value;
};

// A point of the segment from the minimum to the maximum: one draw u for all
// three axes. Record: vector minimum, vector maximum.
class CVectorRange : public CVectorBase {
public:
    CVectorRange()
        : CVectorBase(eVariableType_VectorRange), minimum(0.0f, 0.0f, 0.0f), maximum(1.0f, 0.0f, 0.0f)
    {
    }
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector minimum, maximum;
};

// A point in the box, drawn x, y, z; on its surface, a first draw chooses
// the face by the generator state modulo 6 (0 +x, 1 -x, 2 +y, 3 -y, 4 +z,
// 5 -z) and the other two coordinates follow in axis order. Record: vector
// minimum, vector maximum, flag surface only.
class CVectorBox : public CVectorBase {
public:
    CVectorBox()
        : CVectorBase(eVariableType_VectorBox), minimum(-1.0f, -1.0f, -1.0f), maximum(1.0f, 1.0f, 1.0f),
          surfaceOnly(false)
    {
    }
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector minimum, maximum;
    bool surfaceOnly;
};

// The direction tilted by a random angle below the largest angle about a
// random perpendicular axis (perturbVector: four draws, none for an angle of
// 0 or less). Record: vector direction, f32 largest angle in degrees.
class CVectorPerturb : public CVectorBase {
public:
    CVectorPerturb() : CVectorBase(eVariableType_VectorPerturb), direction(0.0f, 1.0f, 0.0f), largestAngle(45.0f) {}
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector direction;
    f32 largestAngle;   // degrees
};

// centre + radius × a random unit direction (surface only) or a random point
// of the unit ball. Record: vector centre, f32 radius, flag surface only.
class CVectorSphere : public CVectorBase {
public:
    CVectorSphere() : CVectorBase(eVariableType_VectorSphere), centre(0.0f, 0.0f, 0.0f), radius(1.0f), surfaceOnly(false)
    {
    }
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector centre;
    f32 radius;
    bool surfaceOnly;
};

// Record: name, vector default, f32 (kept, not used).
class CVectorCodeInput : public CVectorBase {
public:
    CVectorCodeInput() : CVectorBase(eVariableType_VectorCodeInput), defaultValue(0.0f, 0.0f, 0.0f), unused(100.0f) {}
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CVector defaultValue;
    f32 unused;
};

// length × the third column of the orientation's matrix (the direction it
// faces), the orientation evaluated first. Record: a reference to an
// orientation variable, then one to a float variable, resolved against the
// owner when read.
class CVectorOrientAndLength : public CVectorBase {
public:
    CVectorOrientAndLength();
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;
    // A removed orientation or length becomes the shared zero of its kind.
    void removeVariablePointer(CVizarovevVariable* victim) override;

    COrientBase* orientation;
    CFloatBase* length;
};

// The direction scaled to the animated length at t; a zero direction gives
// the zero vector. Record: vector direction, the length's animated value.
class CVectorLengthByTime : public CVectorBase {
public:
    CVectorLengthByTime() : CVectorBase(eVariableType_VectorLengthByTime), direction(0.0f, 0.0f, 0.0f) {}
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this) + length.getMemorySizeInBytes(); }
    void loadBinary(CInStream& in) override;

    CVector direction;
    CDynamicFloat length;
};

// Three animated values at t. Record: the animated values of x, y, z.
class CVectorByTime : public CVectorBase {
public:
    CVectorByTime() : CVectorBase(eVariableType_VectorByTime) {}
    CVector get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;

    CDynamicFloat x, y, z;
};

// ---- Orientation kinds -------------------------------------------------------------

// Record: angles (pitch, heading, bank), whose matrix is kept.
class COrientConstant : public COrientBase {
public:
    explicit COrientConstant(const CEulerAngles& angles = CEulerAngles(0.0f, 0.0f, 0.0f));
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override { return angles; }
    CMatrix getAsMatrix(float t, CEffectInstance* instance) const override { return matrix; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CEulerAngles angles;
    CMatrix matrix;
};

// Each flagged angle -π + 2π × u, the others 0; drawn pitch, bank, heading.
// Record: flags random pitch, random heading, random bank.
class COrientRandom : public COrientBase {
public:
    COrientRandom() : COrientBase(eVariableType_OrientRandom), randomPitch(false), randomHeading(false), randomBank(true) {}
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    bool randomPitch, randomHeading, randomBank;
};

// base + variance × s for each angle whose variance is not 0; drawn pitch,
// bank, heading. Record: base angles, variance angles.
class COrientVariance : public COrientBase {
public:
    COrientVariance()
        : COrientBase(eVariableType_OrientVariance), base(0.0f, 0.0f, 0.0f), variance(0.0f, 0.0f, 0.0f)
    {
    }
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CEulerAngles base, variance;
};

// Three animated values in degrees at t, answered in radians. Record: the
// animated values of pitch, heading, bank.
class COrientByTime : public COrientBase {
public:
    COrientByTime() : COrientBase(eVariableType_OrientByTime) {}
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override;
    void loadBinary(CInStream& in) override;

    CDynamicFloat pitch, heading, bank;
};

// Record: name, default angles.
class COrientCodeInput : public COrientBase {
public:
    COrientCodeInput() : COrientBase(eVariableType_OrientCodeInput), defaultValue(0.0f, 0.0f, 0.0f) {}
    CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    CEulerAngles defaultValue;
};

// ---- Colour kinds ------------------------------------------------------------------

// Record: u32 colour. Constructed white.
class CColorConstant : public CColorBase {
public:
    explicit CColorConstant(u32 value = 0xFFFFFFFFu) : CColorBase(eVariableType_ColorConstant), value(value) {}
    u32 get(float t, CEffectInstance* instance) const override { return value; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    u32 value;
};

// A colour track at t: one key its colour; by the track's type 1 once, 2
// looping, any other non-zero type the first key. Channels are clamped to
// 0 .. 1 before they become bytes; a track without keys, or of type 0,
// answers white. Record: the track's binary form.
class CColorConstantCurve : public CColorBase {
public:
    CColorConstantCurve() : CColorBase(eVariableType_ColorConstantCurve) {}
    u32 get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this) + track.getMemorySizeInBytes(); }
    void loadBinary(CInStream& in) override;

    CKeyFramedARGB track;
};

// Record: name, u32 default colour.
class CColorCodeInput : public CColorBase {
public:
    CColorCodeInput() : CColorBase(eVariableType_ColorCodeInput), defaultValue(0xFFFFFFFFu) {}
    u32 get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    u32 defaultValue;
};

// The colour varied in hue, saturation and lightness: three draws on every
// call (hue, saturation, lightness), even with variances of 0; the alpha is
// kept. Record: u32 colour, f32 hue variance in degrees, f32 saturation
// and lightness variances in percent.
class CColorHSLVariance : public CColorBase {
public:
    CColorHSLVariance()
        : CColorBase(eVariableType_ColorHSLVariance), colour(0xFFFFFFFFu), hueVariance(0.0f), saturationVariance(0.0f),
          lightnessVariance(0.0f)
    {
    }
    u32 get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    u32 colour;
    f32 hueVariance, saturationVariance, lightnessVariance;
};

// Each channel first + trunc((second - first) × u), one draw u: a point of
// the segment between the colours, never the second itself. Record: u32
// first colour, u32 second colour.
class CColorRange : public CColorBase {
public:
    CColorRange() : CColorBase(eVariableType_ColorRange), first(0xFF000000u), second(0xFFFFFFFFu) {}
    u32 get(float t, CEffectInstance* instance) const override;
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    void loadBinary(CInStream& in) override;

    u32 first, second;
};

// ---- The shared constants ----------------------------------------------------------

// References -2 to -7 name them in this order. They belong to no effect and
// live for the whole run; CVizarovev::init names them.
extern CFloatConstant kVizarovevConstantZeroFloat;     // -2: 0.0
extern CFloatConstant kVizarovevConstantOneFloat;      // -3: 1.0
extern CVectorConstant kVizarovevConstantZeroVector;   // -4: (0, 0, 0)
extern COrientConstant kVizarovevConstantZeroOrient;   // -5: zero angles, the identity matrix
extern CColorConstant kVizarovevConstantWhiteColor;    // -6: 0xFFFFFFFF
extern CColorConstant kVizarovevConstantBlackColor;    // -7: 0xFF000000
constexpr int kVizarovevConstantCount = 6;
extern CVizarovevVariable* const kVizarovevConstantVar[kVizarovevConstantCount];

// Gives the constants their names ("constantZeroFloat" ...).
void nameVizarovevConstants();

// The variable a reference names, from the effect's variables (0 up to
// their count) or the constants (-2 to -7); null for any other index.
CVizarovevVariable* findVizarovevVariable(const CEffect* effect, s32 index);
