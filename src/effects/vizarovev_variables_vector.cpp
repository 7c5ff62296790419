// The vector, orientation and colour kinds of effect variables.
#include <math.h>

#include "core/math/mathutil.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"

// Computes the values that drive an effect: fixed, drawn at random, sampled from curves over t, or
// fetched from the running instance. loadBinary fills a variable from the stream, and the const
// getters then derive a result from those fields on request. The loaders read their fields in
// sequence, so the order of the reads is the data format. Random kinds draw from a generator whose
// state lies outside the variables, so changing the number or order of draws changes later results
// too. CVectorOrientAndLength alone is built on other variables, which it reaches through
// pointers.
static const float kDegreesToRadians = 0.017453292f;

// lo + (hi - lo) × u: one draw.
static float uniformBetween(float lo, float hi)
{
    // The draw is taken even when lo equals hi, so a flat range still advances the generator.
    return lo + (hi - lo) * randomUnit();
}

// ---- Vector kinds ------------------------------------------------------------------

void CVectorConstant::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &value);
}

CVector CVectorRange::get(float t, CEffectInstance* instance) const
{
    // One draw serves all three components, so results lie on the line from minimum to maximum,
    // not throughout the box between them. With (0, 0, 0), (2, 4, 6) and a draw of 0.5 the result
    // is (1, 2, 3).
    return minimum + (maximum - minimum) * randomUnit();
}

void CVectorRange::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &minimum);
    readVizarovevVector(in, &maximum);
}

CVector CVectorBox::get(float t, CEffectInstance* instance) const
{
    if (!surfaceOnly) {
        // Separate statements fix the draw order as x, y, z. As constructor arguments the calls
        // could be evaluated in any order.
        const float x = uniformBetween(minimum.x, maximum.x);
        const float y = uniformBetween(minimum.y, maximum.y);
        const float z = uniformBetween(minimum.z, maximum.z);
        return CVector(x, y, z);
    }
    // The face by the state after one draw, each face equally likely
    // whatever its area; the other two coordinates follow in axis order.
    const u32 face = randomStep() % 6;
    float a, b;
    // Even faces take the maximum side and odd ones the minimum: 0 and 1 fix x, 2 and 3 fix y, 4
    // and 5 fix z.
    switch (face) {
    case 0:
    case 1:
        a = uniformBetween(minimum.y, maximum.y);
        b = uniformBetween(minimum.z, maximum.z);
        return CVector(face == 0 ? maximum.x : minimum.x, a, b);
    case 2:
    case 3:
        a = uniformBetween(minimum.x, maximum.x);
        b = uniformBetween(minimum.z, maximum.z);
        return CVector(a, face == 2 ? maximum.y : minimum.y, b);
    default:
        a = uniformBetween(minimum.x, maximum.x);
        b = uniformBetween(minimum.y, maximum.y);
        return CVector(a, b, face == 4 ? maximum.z : minimum.z);
    }
}

void CVectorBox::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &minimum);
    readVizarovevVector(in, &maximum);
    readVizarovevFlag(in, &surfaceOnly);
}

CVector CVectorPerturb::get(float t, CEffectInstance* instance) const
{
    // largestAngle is held in degrees as loaded and converted to radians on each call.
    return perturbVector(direction, largestAngle * kDegreesToRadians);
}

void CVectorPerturb::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &direction);
    readBinary(in, &largestAngle);
}

CVector CVectorSphere::get(float t, CEffectInstance* instance) const
{
    const CVector p = surfaceOnly ? zfaRandomDirectionVector() : zfaRandomPointInUnitSphere();
    return centre + p * radius;
}

void CVectorSphere::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &centre);
    readBinary(in, &radius);
    readVizarovevFlag(in, &surfaceOnly);
}

CVector CVectorCodeInput::get(float t, CEffectInstance* instance) const
{
    // Without an instance the result is zero, not defaultValue.
    return instance ? instance->getCodeInputValue(this) : CVector(0.0f, 0.0f, 0.0f);
}

void CVectorCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readVizarovevVector(in, &defaultValue);
    // Nothing else here uses this field, but reading it moves the stream on to whatever follows.
    readBinary(in, &unused);
}

// Both pointers start at constant variables instead of null, because get() follows them without a
// check.
CVectorOrientAndLength::CVectorOrientAndLength()
    : CVectorBase(eVariableType_VectorOrientAndLength), orientation(&kVizarovevConstantZeroOrient),
      length(&kVizarovevConstantZeroFloat)
{
}

CVector CVectorOrientAndLength::get(float t, CEffectInstance* instance) const
{
    // Orientation is evaluated before length. If both draw random numbers, swapping the two lines
    // would change the results.
    const CMatrix m = orientation->getAsMatrix(t, instance);
    const float l = length->get(t, instance);
    return m.getBodyZAxisInInertialSpace() * l;
}

void CVectorOrientAndLength::loadBinary(CInStream& in)
{
    // The nested variables are read through effect, so effect must be set before loading.
    effect->readAndAssignVariableBinary(&orientation, in);
    effect->readAndAssignVariableBinary(&length, in);
}

void CVectorOrientAndLength::removeVariablePointer(CVizarovevVariable* victim)
{
    // A removed variable is replaced by the zero constant, which keeps the pointer usable. Once
    // length has been replaced, get() yields a zero vector.
    if (orientation == victim)
        orientation = &kVizarovevConstantZeroOrient;
    if (length == victim)
        length = &kVizarovevConstantZeroFloat;
}

CVector CVectorLengthByTime::get(float t, CEffectInstance* instance) const
{
    // Dividing by the current length makes the curve give the absolute length. Direction (0, 3, 4)
    // has length 5, so a curve value of 10 scales it by 2 to (0, 6, 8). A zero direction returns
    // early to avoid dividing by zero.
    const float current = direction.length();
    if (current == 0.0f)
        return CVector(0.0f, 0.0f, 0.0f);
    return direction * (length.computeConst(t) / current);
}

void CVectorLengthByTime::loadBinary(CInStream& in)
{
    readVizarovevVector(in, &direction);
    length.loadBinary(in);
}

CVector CVectorByTime::get(float t, CEffectInstance* instance) const
{
    return CVector(x.computeConst(t), y.computeConst(t), z.computeConst(t));
}

int CVectorByTime::getMemorySizeInBytes() const
{
    return sizeof(*this) + x.getMemorySizeInBytes() + y.getMemorySizeInBytes() + z.getMemorySizeInBytes();
}

void CVectorByTime::loadBinary(CInStream& in)
{
    x.loadBinary(in);
    y.loadBinary(in);
    z.loadBinary(in);
}

// ---- Orientation kinds -------------------------------------------------------------

COrientConstant::COrientConstant(const CEulerAngles& angles) : COrientBase(eVariableType_OrientConstant), angles(angles)
{
    matrix.genMatrix(angles);
}

void COrientConstant::loadBinary(CInStream& in)
{
    readVizarovevAngles(in, &angles);
    // matrix is a cached form of angles and must be rebuilt whenever they change, as here and in
    // the constructor.
    matrix.genMatrix(angles);
}

// -π + 2π × u: one draw.
static float randomAngle()
{
    return -kPi + k2Pi * randomUnit();
}

CEulerAngles COrientRandom::getAsEulerAngles(float t, CEffectInstance* instance) const
{
    // An axis whose flag is off stays at 0 and takes no draw, so the flags decide how far the
    // generator advances.
    CEulerAngles a(0.0f, 0.0f, 0.0f);
    // Drawn pitch, bank, heading.
    if (randomPitch)
        a.pitch = randomAngle();
    if (randomBank)
        a.bank = randomAngle();
    if (randomHeading)
        a.heading = randomAngle();
    return a;
}

void COrientRandom::loadBinary(CInStream& in)
{
    // The stream holds pitch, heading, bank, which differs from the order in which the angles are
    // drawn.
    readVizarovevFlag(in, &randomPitch);
    readVizarovevFlag(in, &randomHeading);
    readVizarovevFlag(in, &randomBank);
}

CEulerAngles COrientVariance::getAsEulerAngles(float t, CEffectInstance* instance) const
{
    // An axis with zero variance keeps its base angle and takes no draw.
    CEulerAngles a = base;
    // Drawn pitch, bank, heading.
    if (variance.pitch != 0.0f)
        a.pitch += variance.pitch * randomSigned();
    if (variance.bank != 0.0f)
        a.bank += variance.bank * randomSigned();
    if (variance.heading != 0.0f)
        a.heading += variance.heading * randomSigned();
    return a;
}

void COrientVariance::loadBinary(CInStream& in)
{
    readVizarovevAngles(in, &base);
    readVizarovevAngles(in, &variance);
}

CEulerAngles COrientByTime::getAsEulerAngles(float t, CEffectInstance* instance) const
{
    // The curves hold degrees while the result is in radians: a value of 90 becomes about 1.5708.
    return CEulerAngles(pitch.computeConst(t) * kDegreesToRadians, heading.computeConst(t) * kDegreesToRadians,
                        bank.computeConst(t) * kDegreesToRadians);
}

int COrientByTime::getMemorySizeInBytes() const
{
    return sizeof(*this) + pitch.getMemorySizeInBytes() + heading.getMemorySizeInBytes() +
           bank.getMemorySizeInBytes();
}

void COrientByTime::loadBinary(CInStream& in)
{
    pitch.loadBinary(in);
    heading.loadBinary(in);
    bank.loadBinary(in);
}

CEulerAngles COrientCodeInput::getAsEulerAngles(float t, CEffectInstance* instance) const
{
    return instance ? instance->getCodeInputValue(this) : CEulerAngles(0.0f, 0.0f, 0.0f);
}

void COrientCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readVizarovevAngles(in, &defaultValue);
}

// ---- Colour kinds ------------------------------------------------------------------

void CColorConstant::loadBinary(CInStream& in)
{
    readBinary(in, &value);
}

static u32 channelOf(u32 colour, int shift)
{
    // Shifts 24, 16, 8 and 0 select alpha, red, green and blue. For 0xFF804020, shift 16 gives
    // 0x80.
    return (colour >> shift) & 0xFF;
}

// A channel of 0 .. 1 as a byte: its integer part of 255 × c. Channels
// outside 0 .. 1 (and NaN) are clamped, so that they cannot run into their
// neighbours.
static u32 byteOfUnitChannel(float c)
{
    // Comparisons with NaN are false, so the negated test sends NaN to 0 before the cast to an
    // integer.
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    // This truncates: 0.5 gives 127, whereas roundedByte gives 128.
    return (u32)(255.0f * c);
}

u32 CColorConstantCurve::get(float t, CEffectInstance* instance) const
{
    const int n = track.keys.n();
    if (n == 0 || (n >= 2 && track.type == 0))
        return 0xFFFFFFFFu;   // no colour from the track: white
    CKeyFramedARGB::SColor c;
    if (n >= 2 && track.type == 1) {
        c = track.computeLoopOnce(t);
    } else if (n >= 2 && track.type == 2) {
        c = track.computeLoop(t);
    } else {
        // Reached with a single key, whatever the type, or with several keys and a type other than
        // 0, 1 or 2. The empty track has already returned, so keys[0] exists.
        const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
        c = { k.a, k.r, k.g, k.b };
    }
    return byteOfUnitChannel(c.a) << 24 | byteOfUnitChannel(c.r) << 16 | byteOfUnitChannel(c.g) << 8 |
           byteOfUnitChannel(c.b);
}

void CColorConstantCurve::loadBinary(CInStream& in)
{
    track.loadBinary(in);
}

u32 CColorCodeInput::get(float t, CEffectInstance* instance) const
{
    return instance ? instance->getCodeInputValue(this) : 0xFFFFFFFFu;
}

void CColorCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readBinary(in, &defaultValue);
}

static float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Into 0 .. 1 as adding 1 while below 0 and subtracting 1 while above 1
// would, without stepping through huge values one at a time.
static float wrapHueFraction(float tc)
{
    // Whole turns are removed in one step: 2.25 loses ceil(1.25) = 2 and becomes 0.25, and -0.25
    // gains 1 and becomes 0.75. Exactly 1 stays 1, which hueChannel treats like 0, since both give
    // p.
    if (tc > 1.0f)
        tc -= ceilf(tc - 1.0f);
    else if (tc < 0.0f)
        tc += ceilf(-tc);
    return tc;
}

static float hueChannel(float p, float q, float tc)
{
    // Over one turn the channel climbs from p to q in the first sixth, holds q until one half,
    // falls back to p by two thirds and stays there. The tests run from the top down, so each
    // relies on the earlier ones having failed.
    tc = wrapHueFraction(tc);
    if (tc >= 2.0f / 3.0f)
        return p;
    if (tc >= 0.5f)
        return p + (q - p) * 6.0f * (2.0f / 3.0f - tc);
    if (tc >= 1.0f / 6.0f)
        return q;
    return p + (q - p) * 6.0f * tc;
}

// trunc(255 × c + 0.5), kept to a byte.
static u32 roundedByte(float c)
{
    const float v = 255.0f * c + 0.5f;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : (u32)v;
}

u32 CColorHSLVariance::get(float t, CEffectInstance* instance) const
{
    const float r = (float)channelOf(colour, 16) / 255.0f;
    const float g = (float)channelOf(colour, 8) / 255.0f;
    const float b = (float)channelOf(colour, 0) / 255.0f;
    const float hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float delta = hi - lo;
    // These values stand for greys, where hi equals lo and hue has no meaning.
    float h = 0.0f, s = 0.0f, l = hi;
    if (delta != 0.0f) {
        l = (hi + lo) / 2.0f;
        // Neither divisor can be zero here: a nonzero delta means hi is above 0 and lo is below 1.
        s = l <= 0.5f ? delta / (hi + lo) : delta / (2.0f - hi - lo);
        // The exact comparison works because hi is a copy of one of the channels. Pure blue gives
        // 4, hence 240 degrees; red with more blue than green comes out negative and is raised by
        // 360 below.
        if (hi == r)
            h = (g - b) / delta;
        else if (hi == g)
            h = 2.0f + (b - r) / delta;
        else
            h = 4.0f + (r - g) / delta;
        h *= 60.0f;
        if (h < 0.0f)
            h += 360.0f;
    }

    // Three draws, hue, saturation, lightness, whatever the variances.
    float d = -hueVariance + 2.0f * hueVariance * randomUnit();
    // Whole turns are dropped before the sign is corrected: -400 becomes -40, then 320.
    d -= 360.0f * truncf(d / 360.0f);
    if (d >= 360.0f)
        d -= 360.0f;
    if (d < 0.0f)
        d += 360.0f;
    // The sum may exceed 360, as with 300 + 120 = 420; hueChannel wraps it.
    const float hue = h + d;
    // Saturation and lightness variances are in hundredths. A variance of 20 with a draw of 0.75
    // adds 0.01 × (-20 + 30) = 0.1.
    const float sat = clampUnit(s + 0.01f * (-saturationVariance + 2.0f * saturationVariance * randomUnit()));
    const float light = clampUnit(l + 0.01f * (-lightnessVariance + 2.0f * lightnessVariance * randomUnit()));

    float red = light, green = light, blue = light;
    if (sat > 0.0f) {
        // p and q lie equally far either side of light. With light 0.5 and sat 1, q is 1 and p is
        // 0, the full channel range.
        const float q = light < 0.5f ? light * (1.0f + sat) : light + sat - light * sat;
        const float p = 2.0f * light - q;
        const float turn = hue / 360.0f;
        red = hueChannel(p, q, turn + 1.0f / 3.0f);
        green = hueChannel(p, q, turn);
        blue = hueChannel(p, q, turn - 1.0f / 3.0f);
    }
    // Alpha is copied from colour; only the other three channels vary.
    return (colour & 0xFF000000u) | roundedByte(red) << 16 | roundedByte(green) << 8 | roundedByte(blue);
}

void CColorHSLVariance::loadBinary(CInStream& in)
{
    readBinary(in, &colour);
    readBinary(in, &hueVariance);
    readBinary(in, &saturationVariance);
    readBinary(in, &lightnessVariance);
}

u32 CColorRange::get(float t, CEffectInstance* instance) const
{
    // One draw is shared by all four channels, alpha included, so they move together from first
    // towards second.
    const float u = randomUnit();
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (int)channelOf(first, shift);
        const int b = (int)channelOf(second, shift);
        // The difference is signed because second may be the smaller, and the cast truncates
        // towards first. With a draw of 0.55, 10 to 20 gives 15 and 20 to 10 also gives 15.
        out |= (u32)(a + (int)((float)(b - a) * u)) << shift;
    }
    return out;
}

void CColorRange::loadBinary(CInStream& in)
{
    readBinary(in, &first);
    readBinary(in, &second);
}
