// The variable model, the shared constants and the float kinds; the vector,
// orientation and colour kinds are in vizarovev_variables_vector.cpp.
#include "effects/vizarovev_variables.h"

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"

// The tests rely on the order of the enum. Float and vector kinds form one run each, 2 to 11 and
// 13 to 21, but orientation number 30 stands between the colour numbers 29 and 31, so it needs its
// own test. The base numbers 1, 12, 22 and 27 match nothing and give 0. A kind numbered outside
// these runs has to be added here.
u32 getVizarovevVariableBaseType(u32 type)
{
    if (type >= eVariableType_FloatConstant && type <= eVariableType_FloatVarianceCurve)
        return eVariableType_FloatBase;
    if (type >= eVariableType_VectorConstant && type <= eVariableType_VectorByTime)
        return eVariableType_VectorBase;
    if ((type >= eVariableType_OrientConstant && type <= eVariableType_OrientByTime) ||
        type == eVariableType_OrientCodeInput)
        return eVariableType_OrientBase;
    if (type == eVariableType_ColorConstant || type == eVariableType_ColorConstantCurve ||
        (type >= eVariableType_ColorCodeInput && type <= eVariableType_ColorRange))
        return eVariableType_ColorBase;
    return 0;
}

bool isVizarovevCodeInputType(u32 type)
{
    return type == eVariableType_FloatCodeInput || type == eVariableType_VectorCodeInput ||
           type == eVariableType_OrientCodeInput || type == eVariableType_ColorCodeInput;
}

CMatrix COrientBase::getAsMatrix(float t, CEffectInstance* instance) const
{
    CMatrix m;
    m.genMatrix(getAsEulerAngles(t, instance));
    return m;
}

// ---- The shared constants ----------------------------------------------------------

CFloatConstant kVizarovevConstantZeroFloat(0.0f);
CFloatConstant kVizarovevConstantOneFloat(1.0f);
CVectorConstant kVizarovevConstantZeroVector(CVector(0.0f, 0.0f, 0.0f));
COrientConstant kVizarovevConstantZeroOrient(CEulerAngles(0.0f, 0.0f, 0.0f));
CColorConstant kVizarovevConstantWhiteColor(0xFFFFFFFFu);
CColorConstant kVizarovevConstantBlackColor(0xFF000000u);

// Addresses only: the table holds from the start, before the objects are
// constructed or named.
CVizarovevVariable* const kVizarovevConstantVar[kVizarovevConstantCount] = {
    &kVizarovevConstantZeroFloat,  &kVizarovevConstantOneFloat,   &kVizarovevConstantZeroVector,
    &kVizarovevConstantZeroOrient, &kVizarovevConstantWhiteColor, &kVizarovevConstantBlackColor,
};

void nameVizarovevConstants()
{
    // Paired by position with kVizarovevConstantVar, so both lists must keep the same order.
    static const char* const kNames[kVizarovevConstantCount] = {
        "constantZeroFloat",  "constantOneFloat",   "constantZeroVector",
        "constantZeroOrient", "constantWhiteColor", "constantBlackColor",
    };
    for (int i = 0; i < kVizarovevConstantCount; i++)
        kVizarovevConstantVar[i]->name = kNames[i];
}

CVizarovevVariable* findVizarovevVariable(const CEffect* effect, s32 index)
{
    // Maps -2 to slot 0 and -7 to slot 5. An index of -1 fails this test and the next and gives
    // null. The constants need no effect, so this comes before effect is looked at.
    if (index < -1 && index > -2 - kVizarovevConstantCount)
        return kVizarovevConstantVar[-2 - index];
    if (effect && index >= 0 && index < effect->getVariableCount())
        return effect->getVariable(index);
    return nullptr;
}

// ---- The Gaussian ------------------------------------------------------------------

float saveLast = kNoGaussianWaiting;

// Expects a limit of 0 or more; a negative one would swap the two bounds.
static float clampDeviate(float z, float limit)
{
    return z < -limit ? -limit : z > limit ? limit : z;
}

float fRandGaussian(float mean, float deviation, float limit)
{
    // An exact comparison is enough: a deviate of this method stays many orders of magnitude below
    // the largest float, so it cannot be mistaken for the marker.
    if (saveLast != kNoGaussianWaiting) {
        const float z = saveLast;
        // Cleared before returning so that each waiting deviate is used once.
        saveLast = kNoGaussianWaiting;
        return mean + deviation * clampDeviate(z, limit);
    }
    float s1, s2, q;
    // Keeps only pairs inside the unit circle, so the number of draws varies: 0.8 and 0.7 give q =
    // 1.13 and are drawn again.
    do {
        s1 = randomSigned();
        s2 = randomSigned();
        q = s1 * s1 + s2 * s2;
    } while (q >= 1.0f);
    // A q of 0 would break the logarithm and the division below. Both deviates count as 0 here:
    // one is answered as the mean, the other waits.
    if (q <= 0.0f) {
        saveLast = 0.0f;
        return mean;
    }
    // With s1 = 0.6 and s2 = 0.3, q is 0.45 and f about 1.884, giving the deviates 1.130 and
    // 0.565.
    const float f = mathSqrt(-2.0f * mathLog(q) / q);
    // Stored without clamp, scale or offset, because the next caller applies its own mean,
    // deviation and limit.
    saveLast = s2 * f;
    return mean + deviation * clampDeviate(s1 * f, limit);
}

// ---- Code inputs -------------------------------------------------------------------

// The name of a code input: NUL-terminated, padded to a multiple of 4 bytes.
static void readCodeInputName(CInStream& in, DynamicString& name)
{
    name.readBinary(in, -4);
}

// ---- Float kinds -------------------------------------------------------------------

void CFloatConstant::loadBinary(CInStream& in)
{
    readBinary(in, &value);
}

// lo + (hi - lo) × u: one draw.
static float uniformBetween(float lo, float hi)
{
    // The draw is made even when lo equals hi, so the generator advances the same way for every
    // pair of bounds.
    return lo + (hi - lo) * randomUnit();
}

float CFloatRange::get(float t, CEffectInstance* instance) const
{
    return uniformBetween(minimum, maximum);
}

void CFloatRange::loadBinary(CInStream& in)
{
    readBinary(in, &minimum);
    readBinary(in, &maximum);
}

float CFloatVariance::get(float t, CEffectInstance* instance) const
{
    return uniformBetween(base - variance, base + variance);
}

void CFloatVariance::loadBinary(CInStream& in)
{
    readBinary(in, &base);
    readBinary(in, &variance);
}

float CFloatGaussian::get(float t, CEffectInstance* instance) const
{
    // The limit of 3 must agree with the 3 deviations in getMax and getMin, or those bounds stop
    // holding.
    return fRandGaussian(mean, deviation, 3.0f);
}

void CFloatGaussian::loadBinary(CInStream& in)
{
    readBinary(in, &mean);
    readBinary(in, &deviation);
}

float CFloatDistribution::get(float t, CEffectInstance* instance) const
{
    // Guards the &weights[0] below, which needs an element; loadBinary fills both arrays in pairs,
    // so one count speaks for both.
    if (values.n() == 0)
        return 0.0f;
    return values[randChoice(weights.n(), &weights[0])];
}

float CFloatDistribution::getMax() const
{
    if (values.n() == 0)
        return 0.0f;
    // Starts from a real value rather than 0, so that -5 and -2 give -2.
    float v = values[0];
    for (int i = 1; i < values.n(); i++) {
        if (values[i] > v)
            v = values[i];
    }
    return v;
}

float CFloatDistribution::getMin() const
{
    if (values.n() == 0)
        return 0.0f;
    float v = values[0];
    for (int i = 1; i < values.n(); i++) {
        if (values[i] < v)
            v = values[i];
    }
    return v;
}

int CFloatDistribution::getMemorySizeInBytes() const
{
    return sizeof(*this) + 4 * values.allocated + 4 * weights.allocated;
}

void CFloatDistribution::loadBinary(CInStream& in)
{
    // Emptied before the count is read, so a failed read leaves no points rather than the old
    // ones.
    values.empty();
    weights.empty();
    u32 count = 0;
    if (!readBinary(in, &count))
        return;
    // The 8 is the size of one value and weight pair in the stream. The loop below also stops as
    // soon as the load is refused.
    checkVizarovevCount(in, count, 8, "CFloatDistribution");
    for (u32 i = 0; i < count && !isVizarovevLoadRefused(); i++) {
        f32 value = 0.0f, weight = 0.0f;
        // Both halves are read before either is added; a pair cut short is dropped and the arrays
        // stay equally long.
        if (!readBinary(in, &value) || !readBinary(in, &weight))
            break;
        values.add(value);
        weights.add(weight);
    }
}

float CFloatDistributionCurve::get(float t, CEffectInstance* instance) const
{
    // A segment in proportion to its area.
    int chosen = -1;
    float total = 0.0f, width = 0.0f, area = 0.0f;
    for (int k = 1; k < points.n(); k++) {
        const SDistPoint& a = points[k - 1];
        const SDistPoint& b = points[k];
        const float w = b.x - a.x;
        const float segmentArea = 0.5f * w * (a.density + b.density);
        // Two points of equal x have no width and are passed over without a draw, which lets a
        // density jump at one x. It also keeps total above 0 for the division below.
        if (segmentArea <= 0.0f)
            continue;
        total += segmentArea;
        // Chooses in one pass without knowing the final total. With areas 1 and 3 the first is
        // taken for certain, then replaced with chance 3/4, which leaves it 1/4.
        if (randomUnit() < segmentArea / total) {
            chosen = k;
            width = w;
            area = segmentArea;
        }
    }
    if (chosen < 0) {
        debugPrint("CFloatDistribution: Bad distribution\n");
        return 0.0f;
    }
    // The point of the chosen segment below which lies the drawn share of
    // its area: w (d0 τ + (d1 - d0) τ² / 2) = A.
    const SDistPoint& a = points[chosen - 1];
    const SDistPoint& b = points[chosen];
    // For points (0, 0) and (2, 1) the area is 1. A draw of 0.25 gives disc = 4 and tau = 0.5, so
    // x = 1, and a quarter of the area does lie below it.
    const float target = randomUnit() * area;
    const float d = b.density - a.density;
    float tau;
    // A sloping density needs the quadratic's root; the one with +sqrt is 0 at target 0 and also
    // serves a falling density, where d is negative.
    if (d != 0.0f) {
        const float lead = 2.0f * width * a.density;
        const float disc = lead * lead + 8.0f * width * d * target;
        if (disc < 0.0f)
            return 0.0f;
        tau = (-lead + mathSqrt(disc)) / (2.0f * width * d);
    } else {
        // Constant density: the share of area is the share of width. The chosen area is positive,
        // so neither factor of the divisor is 0.
        tau = target / (width * a.density);
    }
    return a.x + width * tau;
}

float CFloatDistributionCurve::getMax() const
{
    if (points.n() == 0)
        return 0.0f;
    // Points of density 0 count too. The scan does not depend on the sorting done by loadBinary.
    float v = points[0].x;
    for (int i = 1; i < points.n(); i++) {
        if (points[i].x > v)
            v = points[i].x;
    }
    return v;
}

float CFloatDistributionCurve::getMin() const
{
    if (points.n() == 0)
        return 0.0f;
    float v = points[0].x;
    for (int i = 1; i < points.n(); i++) {
        if (points[i].x < v)
            v = points[i].x;
    }
    return v;
}

int CFloatDistributionCurve::getMemorySizeInBytes() const
{
    return sizeof(*this) + 8 * points.allocated;
}

void CFloatDistributionCurve::loadBinary(CInStream& in)
{
    points.empty();
    u32 count = 0;
    if (!readBinary(in, &count))
        return;
    checkVizarovevCount(in, count, sizeof(SDistPoint), "CFloatDistributionCurve");
    for (u32 i = 0; i < count && !isVizarovevLoadRefused(); i++) {
        SDistPoint p = { 0.0f, 0.0f };
        if (!readBinary(in, &p.x) || !readBinary(in, &p.density))
            break;
        // In front of the first point of greater x: equal x keep file order.
        int at = 0;
        while (at < points.n() && !(points[at].x > p.x))
            at++;
        // Adding p only makes room at the end. Shifting from the back then overwrites nothing
        // still needed: 2 put into 1, 3 goes 1, 3, 2, then 1, 3, 3, then 1, 2, 3.
        points.add(p);
        for (int k = points.n() - 1; k > at; k--)
            points[k] = points[k - 1];
        points[at] = p;
    }
}

float CFloatCodeInput::get(float t, CEffectInstance* instance) const
{
    // The variable itself is the key to the instance's value. Without an instance the answer is
    // 0.0, not defaultValue.
    return instance ? instance->getCodeInputValue(this) : 0.0f;
}

void CFloatCodeInput::loadBinary(CInStream& in)
{
    // The name has no fixed length, so it must be read first for the numbers after it to be found.
    readCodeInputName(in, name);
    readBinary(in, &defaultValue);
    readBinary(in, &minimum);
    readBinary(in, &maximum);
}

float CFloatRangeCurve::get(float t, CEffectInstance* instance) const
{
    // Both bounds are taken at the same t before the single draw: 2 and 6 with u = 0.5 give 4.
    const float lo = minimum.computeConst(t);
    const float hi = maximum.computeConst(t);
    return uniformBetween(lo, hi);
}

int CFloatRangeCurve::getMemorySizeInBytes() const
{
    return sizeof(*this) + minimum.getMemorySizeInBytes() + maximum.getMemorySizeInBytes();
}

void CFloatRangeCurve::loadBinary(CInStream& in)
{
    minimum.loadBinary(in);
    maximum.loadBinary(in);
}

float CFloatVarianceCurve::get(float t, CEffectInstance* instance) const
{
    // Only the centre moves with t; the spread is fixed. A centre of 10 with variance 1.5 draws
    // from 8.5 up to 11.5.
    const float c = centre.computeConst(t);
    return uniformBetween(c - variance, c + variance);
}

void CFloatVarianceCurve::loadBinary(CInStream& in)
{
    centre.loadBinary(in);
    readBinary(in, &variance);
}
