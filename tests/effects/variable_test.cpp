// Typed variables: the factory, references and their refusals, the order and
// number of the shared generator's draws each kind makes, the values and
// bounds each answers, code inputs, and the records the effect source gives.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>

#include "core/math/mathutil.h"
#include "discbuild/effect_build.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "effects_support.h"
#include "support/test_support.h"

namespace {

// An effect whose variables are of the given types, each with its defaults.
void addVariables(CEffect& effect, std::initializer_list<u32> types)
{
    // The order of the types matters: a variable's place in the list is the index by which records
    // refer to it.
    for (u32 type : types)
        effect.variables.add(effect.createNewVariable(type));
}

TEST(VariableReference, NamesTheSharedConstantsAndTheEffectsOwnVariables)
{
    gVizarovev->init();
    CEffect effect;
    addVariables(effect, { eVariableType_FloatRange, eVariableType_VectorBox, eVariableType_ColorRange });
    struct SCase {
        // Zero and up index the effect's own variables, while -2 down to -7 name the shared
        // constants.
        s32 index;
        const CVizarovevVariable* expected;
        const char* name;
    } const cases[] = {
        { -2, &kVizarovevConstantZeroFloat, "constantZeroFloat" },
        { -3, &kVizarovevConstantOneFloat, "constantOneFloat" },
        { -4, &kVizarovevConstantZeroVector, "constantZeroVector" },
        { -5, &kVizarovevConstantZeroOrient, "constantZeroOrient" },
        { -6, &kVizarovevConstantWhiteColor, "constantWhiteColor" },
        { -7, &kVizarovevConstantBlackColor, "constantBlackColor" },
        { 0, effect.variables[0], "" },
        { 2, effect.variables[2], "" },
    };
    for (const SCase& c : cases) {
        CVizarovevVariable* slot = nullptr;
        CRecordStream in(CEffectRecordWriter().sword(c.index).data());
        effect.readAndAssignVariableBinary(&slot, in);
        // The pointers are compared, not the values: a copy of a constant in the slot would fail
        // here.
        EXPECT_EQ(c.expected, slot) << c.index;
        EXPECT_STREQ(c.name, slot->name) << c.index;
    }
    EXPECT_EQ(0.0f, kVizarovevConstantZeroFloat.get(0.0f, nullptr));
    EXPECT_EQ(1.0f, kVizarovevConstantOneFloat.get(0.0f, nullptr));
    // Black is opaque, with alpha 0xFF. An all-zero word would be a transparent black.
    EXPECT_EQ(0xFF000000u, kVizarovevConstantBlackColor.get(0.0f, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, kVizarovevConstantWhiteColor.get(0.0f, nullptr));
    EXPECT_TRUE(kVizarovevConstantZeroOrient.getAsMatrix(0.0f, nullptr) == kMatrixIdentity);

    // The typed forms take what their field can evaluate.
    CFloatBase* f = nullptr;
    CColorBase* colour = nullptr;
    // Two references are read from one stream, which also shows that a read takes exactly one
    // signed word: 0 names the effect's float range and -6 the shared white.
    CRecordStream in(CEffectRecordWriter().sword(0).sword(-6).data());
    effect.readAndAssignVariableBinary(&f, in);
    effect.readAndAssignVariableBinary(&colour, in);
    EXPECT_EQ(effect.variables[0], f);
    EXPECT_EQ(&kVizarovevConstantWhiteColor, colour);
}

TEST(VariableReference, IndicesThatNameNothingAndVariablesOfAnotherKindAreRefused)
{
    CEffect effect;
    addVariables(effect, { eVariableType_FloatRange, eVariableType_VectorBox, eVariableType_OrientRandom });
    // The indices -1 and -8 lie just outside the constants' range of -2 to -7, and 3 is one past
    // the last of the three variables. The rows with a field type name something that exists but
    // has another base: index 1 is the vector box, so a float field must refuse it.
    struct SCase {
        s32 index;
        u32 field;   // the base type the field evaluates; 0 any
        const char* message;
    } const cases[] = {
        { -1, 0, "Variable with -1 index not found in effect" },
        { -8, 0, "Variable with -8 index not found in effect" },
        { 3, 0, "Variable with 3 index not found in effect" },
        { 1, eVariableType_FloatBase, "Variable with 1 index not a float variable in effect" },
        { -4, eVariableType_FloatBase, "Variable with -4 index not a float variable in effect" },
        { 0, eVariableType_VectorBase, "Variable with 0 index not a vector variable in effect" },
        { -7, eVariableType_OrientBase, "Variable with -7 index not an orientation variable in effect" },
        { 2, eVariableType_ColorBase, "Variable with 2 index not a colour variable in effect" },
    };
    for (const SCase& c : cases) {
        // Stays null unless the refused call returns and the line after it runs. The last check of
        // the loop therefore also shows that a refusal here does not abandon the caller.
        const void* held = nullptr;
        const std::string reason = refusalOf([&] {
            CRecordStream in(CEffectRecordWriter().sword(c.index).data());
            switch (c.field) {
            case eVariableType_FloatBase: {
                // The slot is left uninitialised, as in the other branches, so the call has to
                // write it even when it refuses the index.
                CFloatBase* slot;
                effect.readAndAssignVariableBinary(&slot, in);
                held = slot;
                break;
            }
            case eVariableType_VectorBase: {
                CVectorBase* slot;
                effect.readAndAssignVariableBinary(&slot, in);
                held = slot;
                break;
            }
            case eVariableType_OrientBase: {
                COrientBase* slot;
                effect.readAndAssignVariableBinary(&slot, in);
                held = slot;
                break;
            }
            case eVariableType_ColorBase: {
                CColorBase* slot;
                effect.readAndAssignVariableBinary(&slot, in);
                held = slot;
                break;
            }
            default: {
                CVizarovevVariable* slot;
                effect.readAndAssignVariableBinary(&slot, in);
                held = slot;
            }
            }
        });
        EXPECT_EQ(c.message, reason) << c.index;
        // The slot holds a shared constant of its kind, never null.
        const void* constant = c.field == eVariableType_VectorBase   ? (const void*)&kVizarovevConstantZeroVector
                               : c.field == eVariableType_OrientBase ? (const void*)&kVizarovevConstantZeroOrient
                               : c.field == eVariableType_ColorBase  ? (const void*)&kVizarovevConstantWhiteColor
                                                                     : (const void*)&kVizarovevConstantOneFloat;
        // The fallback follows the field's type and not the index: -7 names the black colour, yet
        // an orientation field ends up with the zero orientation. Float fields and untyped ones
        // get the constant one. The addresses are compared as void pointers, which needs the base
        // class to sit at the start of the constant's object.
        EXPECT_EQ(constant, held) << c.index;
    }
}

TEST(VariableFactory, MakesTheClassOfEveryTypeNumberOwnedByTheEffect)
{
    CEffect effect;
    int made = 0;
    for (u32 type = 2; type < eVariableTypeCount; type++) {
        const u32 base = getVizarovevVariableBaseType(type);
        // These three numbers lie inside the range but have no class; the next test expects the
        // factory to refuse them. The base type has already been asked for at this point, so that
        // function must accept them too.
        if (type == 12 || type == 22 || type == 27)
            continue;
        // The casts below are dynamic so that they test the class really made. A static cast would
        // succeed whatever the factory returned.
        CVizarovevVariable* v = effect.createNewVariable(type);
        EXPECT_EQ(type, v->type);
        EXPECT_EQ(&effect, v->effect);
        EXPECT_NE(0u, base) << type;
        // The class answers through the base of its number.
        if (base == eVariableType_FloatBase) {
            EXPECT_NE(nullptr, dynamic_cast<CFloatBase*>(v)) << type;
        }
        if (base == eVariableType_VectorBase) {
            EXPECT_NE(nullptr, dynamic_cast<CVectorBase*>(v)) << type;
        }
        if (base == eVariableType_OrientBase) {
            EXPECT_NE(nullptr, dynamic_cast<COrientBase*>(v)) << type;
        }
        if (base == eVariableType_ColorBase) {
            EXPECT_NE(nullptr, dynamic_cast<CColorBase*>(v)) << type;
        }
        // Both sides are truth values, so this also demands a false answer for the types that are
        // not code inputs.
        EXPECT_EQ(type == 8 || type == 18 || type == 30 || type == 31, isVizarovevCodeInputType(type)) << type;
        // The factory sets the back pointer to the effect but does not put the variable in its
        // list, which is why addVariables adds it separately. Here nothing else would free it.
        delete v;
        made++;
    }
    // Types 2 to 33 are 32 numbers, and without 12, 22 and 27 there remain 29. A new type changes
    // this count.
    EXPECT_EQ(29, made);
}

TEST(VariableFactory, NumbersThatMakeNothingAreRefused)
{
    CEffect effect;
    // The list holds the two numbers below the first type, the three gaps, the first number past
    // the end and the largest u32, which would pass a range check done on signed values.
    for (u32 type : { 0u, 1u, 12u, 22u, 27u, 34u, 0xFFFFFFFFu }) {
        // Has to be null afterwards, whether the refused call returns null or does not come back
        // to the assignment.
        CVizarovevVariable* made = nullptr;
        const std::string reason = refusalOf([&] { made = effect.createNewVariable(type); });
        EXPECT_EQ(nullptr, made) << type;
        EXPECT_EQ("VIZAROVEV: Unknown variable type " + std::to_string(type), reason);
    }
}

// ---- Draws -------------------------------------------------------------------------

struct SDrawCase {
    const char* what;
    // The exact number of generator steps, or a negative value where it depends on the seed. In
    // that case only the final states of generator and replica are compared.
    int draws;
    // Evaluates the variable with the generator at the case's seed and
    // checks the value against what the replica's draws give.
    std::function<void(SDrawReplica& r)> run;
};

CEulerAngles angles(float p, float h, float b)
{
    // The constructor takes pitch, heading, bank, which differs from the order in which a random
    // orientation draws: pitch, bank, heading.
    return CEulerAngles(p, h, b);
}

TEST(VariableDraws, EachKindDrawsInItsOrderAndNoMore)
{
    CFloatRange flat;
    flat.minimum = flat.maximum = 2.0f;
    CFloatRange range;
    range.minimum = 1.0f;
    range.maximum = 3.0f;
    CFloatVariance variance;
    variance.base = 1.0f;
    variance.variance = 0.5f;
    CFloatGaussian gauss;
    gauss.mean = 10.0f;
    gauss.deviation = 2.0f;
    CFloatDistribution firstOnly, secondOnly;
    // The count is read before the value is added, so the values become 7, 8 and 9, with the whole
    // weight on the 7.
    for (f32 w : { 1.0f, 0.0f, 0.0f }) {
        firstOnly.values.add(7.0f + firstOnly.values.n());
        firstOnly.weights.add(w);
    }
    // The values are 7 and 8 with the weight on the second, so a correct choice answers 8 whatever
    // is drawn.
    for (f32 w : { 0.0f, 1.0f }) {
        secondOnly.values.add(7.0f + secondOnly.values.n());
        secondOnly.weights.add(w);
    }
    CFloatDistributionCurve flatCurve, onePoint;
    flatCurve.points.add({ 0.0f, 1.0f });
    flatCurve.points.add({ 1.0f, 1.0f });
    onePoint.points.add({ 0.5f, 1.0f });
    // The maximum is 2 multiplied by the time, so at t 3 the range runs from 1 to 6. The case
    // below evaluates it there.
    CFloatRangeCurve rangeCurve;
    rangeCurve.minimum.constant = 1.0f;
    rangeCurve.maximum.kind = CDynamicFloat::eKind_Constant;
    rangeCurve.maximum.constant = 2.0f;
    rangeCurve.maximum.timeScaling = 1;
    CVectorRange vectorRange;
    vectorRange.maximum = CVector(2.0f, 4.0f, 6.0f);
    // The surface box keeps the default corners, -1 and 1 on each axis. The other box has a
    // different span on each axis, so swapped draws show up in the values.
    CVectorBox box, surfaceBox;
    box.minimum = CVector(0.0f, 10.0f, 20.0f);
    box.maximum = CVector(1.0f, 12.0f, 24.0f);
    surfaceBox.surfaceOnly = true;
    CVectorPerturb straight, tilted;
    straight.largestAngle = 0.0f;
    straight.direction = CVector(0.0f, 0.0f, 5.0f);
    tilted.largestAngle = 30.0f;
    CVectorSphere shell;
    shell.surfaceOnly = true;
    shell.radius = 2.0f;
    // Bank is random by default, while pitch and heading have to be switched on. The first object
    // therefore draws once and the second three times.
    COrientRandom bankOnly, everyAngle;
    everyAngle.randomPitch = everyAngle.randomHeading = true;
    COrientVariance varied;
    varied.base = angles(0.1f, 0.2f, 0.3f);
    varied.variance = angles(1.0f, 2.0f, 0.0f);
    CColorHSLVariance hsl;
    hsl.colour = 0x80C04020u;
    CColorRange greys;
    // Holds plain pointers to two other locals, which must outlive it. Its four draws are three
    // for the orientation and one for the length.
    CVectorOrientAndLength aimed;
    aimed.orientation = &everyAngle;
    aimed.length = &range;

    const SDrawCase cases[] = {
        { "a range of 2 to 2", 1, [&](SDrawReplica& r) {
             // A range without width still takes its draw. Skipping it would shift the later
             // values that other users of the shared generator receive.
             r.u();
             EXPECT_EQ(2.0f, flat.get(0.0f, nullptr));
         } },
        { "a range", 1, [&](SDrawReplica& r) { EXPECT_FLOAT_EQ(1.0f + 2.0f * r.u(), range.get(0.0f, nullptr)); } },
        { "a variance", 1,
          [&](SDrawReplica& r) { EXPECT_FLOAT_EQ(0.5f + 1.0f * r.u(), variance.get(0.0f, nullptr)); } },
        { "a range curve: the minimum, then the maximum at t, one draw", 1, [&](SDrawReplica& r) {
             EXPECT_FLOAT_EQ(1.0f + (6.0f - 1.0f) * r.u(), rangeCurve.get(3.0f, nullptr));
         } },
        { "weights {1, 0, 0}", 0, [&](SDrawReplica&) { EXPECT_EQ(7.0f, firstOnly.get(0.0f, nullptr)); } },
        { "weights {0, 1}", 1, [&](SDrawReplica& r) {
             r.u();
             EXPECT_EQ(8.0f, secondOnly.get(0.0f, nullptr));
         } },
        { "a flat distribution curve: a segment, then a place in it", 2, [&](SDrawReplica& r) {
             // The first draw chooses the segment, and with a single segment its value has no
             // influence on the result. The second places the value inside it, and under a flat
             // density from 0 to 1 the place is the draw itself.
             r.u();
             EXPECT_FLOAT_EQ(r.u(), flatCurve.get(0.0f, nullptr));
         } },
        { "a distribution curve of one point", 0, [&](SDrawReplica&) {
             // Starts at 1 so that the 0 expected below can only come from the call. One point
             // spans no segment, so the curve reports a bad distribution and draws nothing.
             float value = 1.0f;
             const std::string report = captureReport([&] { value = onePoint.get(0.0f, nullptr); });
             EXPECT_EQ(0.0f, value);
             EXPECT_NE(std::string::npos, report.find("CFloatDistribution: Bad distribution\n"));
         } },
        { "a Gaussian pair, then its waiting deviate, then a new pair", -1, [&](SDrawReplica& r) {
             // The deviate left over from a pair is kept in this global, shared by all Gaussian
             // variables. It has to be cleared first, or the call would answer an old deviate
             // without drawing.
             saveLast = kNoGaussianWaiting;
             float s1, s2, q;
             // The polar method: two signed draws are taken as a point and rejected until it falls
             // inside the unit circle, so the number of draws varies with the seed. For s1 0.6 and
             // s2 0, q is 0.36 and the factor about 2.38, which gives a deviate of about 1.43 and
             // a value of about 12.86.
             do {
                 s1 = r.s();
                 s2 = r.s();
                 q = s1 * s1 + s2 * s2;
             } while (q >= 1.0f);
             const float f = sqrtf(-2.0f * (float)log((double)q) / q);
             // Deviates are limited to three deviations, so with mean 10 and deviation 2 the
             // answers stay between 4 and 16.
             const float clamp1 = fminf(3.0f, fmaxf(-3.0f, s1 * f));
             const float clamp2 = fminf(3.0f, fmaxf(-3.0f, s2 * f));
             EXPECT_FLOAT_EQ(10.0f + 2.0f * clamp1, gauss.get(0.0f, nullptr));
             EXPECT_EQ(r.state, gRandomNumber) << "the first draws a pair";
             EXPECT_FLOAT_EQ(10.0f + 2.0f * clamp2, gauss.get(0.0f, nullptr));
             EXPECT_EQ(r.state, gRandomNumber) << "the second draws nothing";
             const u32 before = gRandomNumber;
             gauss.get(0.0f, nullptr);
             EXPECT_GE(drawsBetween(before, gRandomNumber), 2) << "the third draws again";
             // The third call made draws that the replica did not follow. Without copying the
             // state, the comparison after the case would fail.
             r.state = gRandomNumber;
             // The third call leaves the second half of its pair waiting, which would leak into
             // the next Gaussian evaluated.
             saveLast = kNoGaussianWaiting;
         } },
        { "a waiting deviate of 3.5, clamped at three deviations", 0, [&](SDrawReplica&) {
             // Planted by hand to reach the clamp: 3.5 is cut to 3, and 10 + 2 * 3 is 16. Taking
             // the deviate must also clear the global, as the last check of the case shows.
             saveLast = 3.5f;
             EXPECT_EQ(16.0f, gauss.get(0.0f, nullptr));
             EXPECT_EQ(kNoGaussianWaiting, saveLast);
         } },
        { "a vector range: one draw for all three axes", 1, [&](SDrawReplica& r) {
             // One factor scales the three axes, so the results lie on the line between the
             // corners and do not fill the box.
             const float k = r.u();
             const CVector v = vectorRange.get(0.0f, nullptr);
             EXPECT_FLOAT_EQ(2.0f * k, v.x);
             EXPECT_FLOAT_EQ(4.0f * k, v.y);
             EXPECT_FLOAT_EQ(6.0f * k, v.z);
         } },
        { "a box: x, y, z", 3, [&](SDrawReplica& r) {
             // Declarators in one statement are evaluated from left to right, so the replica draws
             // x, y, z in that order. As function arguments the order would be unspecified.
             const float x = r.u(), y = r.u(), z = r.u();
             const CVector v = box.get(0.0f, nullptr);
             EXPECT_FLOAT_EQ(x, v.x);
             EXPECT_FLOAT_EQ(10.0f + 2.0f * y, v.y);
             EXPECT_FLOAT_EQ(20.0f + 4.0f * z, v.z);
         } },
        { "a box's surface: the face by the state mod 6, then the other two in axis order", 3,
          [&](SDrawReplica& r) {
              const u32 face = r.raw() % 6;
              const float a = -1.0f + 2.0f * r.u(), b = -1.0f + 2.0f * r.u();
              const CVector v = surfaceBox.get(0.0f, nullptr);
              const float fixed = face % 2 == 0 ? 1.0f : -1.0f;
              // Faces come in pairs for x, y and z, the even one on the positive side. Face 3 is y
              // at -1, giving (a, -1, b): the two remaining draws fill the free axes in order.
              const CVector expected = face < 2   ? CVector(fixed, a, b)
                                       : face < 4 ? CVector(a, fixed, b)
                                                  : CVector(a, b, fixed);
              EXPECT_FLOAT_EQ(expected.x, v.x) << face;
              EXPECT_FLOAT_EQ(expected.y, v.y) << face;
              EXPECT_FLOAT_EQ(expected.z, v.z) << face;
          } },
        { "a perturbation of 0 degrees", 0, [&](SDrawReplica&) {
             // The direction comes back with its length of 5, so it is not normalised on the way.
             EXPECT_TRUE(straight.get(0.0f, nullptr) == CVector(0.0f, 0.0f, 5.0f));
         } },
        { "a perturbation of 30 degrees", 4, [&](SDrawReplica& r) {
             const CVector v = tilted.get(0.0f, nullptr);
             EXPECT_NEAR(1.0f, v.length(), 1e-5f);
             // The default direction is +y with length 1, so v.y is the cosine of the tilt. A tilt
             // of at most 30 degrees keeps it at about 0.866 or more.
             EXPECT_GE(v.y, cosf(30.0f * 0.017453292f) - 1e-5f);
             // The tilted vector is checked by its properties and not rebuilt, so the replica just
             // takes four steps to reach the state the generator should have.
             for (int i = 0; i < 4; i++)
                 r.raw();
         } },
        { "a sphere's surface: two draws of a direction", 2, [&](SDrawReplica& r) {
             const float z = r.s();
             // The second draw affects only x and y, which are checked through the length alone.
             r.u();
             const CVector v = shell.get(0.0f, nullptr);
             EXPECT_FLOAT_EQ(2.0f * z, v.z);
             EXPECT_NEAR(2.0f, v.length(), 1e-5f);
         } },
        { "a default random orientation: its bank only", 1, [&](SDrawReplica& r) {
             const CEulerAngles a = bankOnly.getAsEulerAngles(0.0f, nullptr);
             EXPECT_EQ(0.0f, a.pitch);
             EXPECT_EQ(0.0f, a.heading);
             // Angles are in radians and run from -pi to pi: a draw of 0.75 gives a bank of half
             // pi.
             EXPECT_FLOAT_EQ(-kPi + k2Pi * r.u(), a.bank);
         } },
        { "a random orientation: pitch, bank, heading", 3, [&](SDrawReplica& r) {
             const float p = r.u(), b = r.u(), h = r.u();
             const CEulerAngles a = everyAngle.getAsEulerAngles(0.0f, nullptr);
             EXPECT_FLOAT_EQ(-kPi + k2Pi * p, a.pitch);
             EXPECT_FLOAT_EQ(-kPi + k2Pi * b, a.bank);
             EXPECT_FLOAT_EQ(-kPi + k2Pi * h, a.heading);
         } },
        { "a variance of orientation: pitch, then heading (bank's variance is 0)", 2, [&](SDrawReplica& r) {
             // These are signed draws, so an angle varies to both sides of its base. The bank has
             // no variance and must come back exactly, without a draw.
             const float p = r.s(), h = r.s();
             const CEulerAngles a = varied.getAsEulerAngles(0.0f, nullptr);
             EXPECT_FLOAT_EQ(0.1f + 1.0f * p, a.pitch);
             EXPECT_FLOAT_EQ(0.2f + 2.0f * h, a.heading);
             EXPECT_EQ(0.3f, a.bank);
         } },
        { "an orientation's matrix draws afresh", 3, [&](SDrawReplica& r) {
             const float p = r.u(), b = r.u(), h = r.u();
             CMatrix expected;
             // The draws come as pitch, bank, heading but the constructor wants pitch, heading,
             // bank, hence the changed order of p, h and b.
             expected.genMatrix(CEulerAngles(-kPi + k2Pi * p, -kPi + k2Pi * h, -kPi + k2Pi * b));
             EXPECT_TRUE(expected.isEqualToWithinTolerance(everyAngle.getAsMatrix(0.0f, nullptr), 1e-6f));
         } },
        { "orientation and length: the orientation first", 4, [&](SDrawReplica& r) {
             const float p = r.u();
             // The bank is drawn but does not enter the result: turning about the forward axis
             // leaves the forward vector where it is. The step still has to be made so that
             // heading and length get the right draws.
             r.u();
             const float h = r.u();
             const float length = 1.0f + 2.0f * r.u();
             const float pitch = -kPi + k2Pi * p, heading = -kPi + k2Pi * h;
             const CVector v = aimed.get(0.0f, nullptr);
             // The forward axis is +z and a positive pitch points it down. With pitch 0 and a
             // heading of 90 degrees the vector is (length, 0, 0).
             EXPECT_NEAR(length * sinf(heading) * cosf(pitch), v.x, 1e-5f);
             EXPECT_NEAR(-length * sinf(pitch), v.y, 1e-5f);
             EXPECT_NEAR(length * cosf(heading) * cosf(pitch), v.z, 1e-5f);
         } },
        { "an HSL variance of 0: the colour rebuilt, three draws", 3, [&](SDrawReplica& r) {
             // The three draws are made even though the variances are 0. The colour then has to
             // survive the way to hue, saturation and lightness and back without losing a bit.
             r.raw();
             r.raw();
             r.raw();
             EXPECT_EQ(0x80C04020u, hsl.get(0.0f, nullptr));
         } },
        { "a colour range: one draw for the four channels", 1, [&](SDrawReplica& r) {
             // The cast truncates, so a draw of 0.5 gives 127 and the colour 0xFF7F7F7F. Alpha is
             // full at both ends of the default range.
             const u32 grey = (u32)(255.0f * r.u());
             EXPECT_EQ(0xFF000000u | grey << 16 | grey << 8 | grey, greys.get(0.0f, nullptr));
         } },
    };
    for (const SDrawCase& c : cases) {
        for (u32 seed : { 1u, 12345u, 0x7FFFFFFEu, 0x2468ACEu }) {
            SCOPED_TRACE(testing::Message() << c.what << " from seed " << seed);
            // Generator and replica start from the same state, so equal states afterwards mean
            // that they took the same steps. The replica keeps its own state, so it does not
            // matter which side of a comparison the compiler evaluates first.
            gRandomNumber = seed;
            SDrawReplica r(seed);
            c.run(r);
            EXPECT_EQ(r.state, gRandomNumber) << "the draws the replica made";
            if (c.draws >= 0) {
                EXPECT_EQ(c.draws, drawsBetween(seed, gRandomNumber));
            }
        }
    }
}

TEST(VariableDraws, DistributionCurvesFollowTheirDensity)
{
    struct SCase {
        const char* what;
        std::vector<CFloatDistributionCurve::SDistPoint> points;
        // The area under the density below 0.5, divided by the whole area. For the rising curve
        // that is 0.25 of 1. The two flat segments cover 3 * 0.5 = 1.5 and 1 * 0.5 = 0.5, so 1.5
        // of 2, or 0.75; the two points at x 0.5 form the step between them.
        float lowerHalfShare;   // expected share of values below 0.5
    } const cases[] = {
        { "flat", { { 0, 1 }, { 1, 1 } }, 0.5f },
        { "rising from 0 to 2", { { 0, 0 }, { 1, 2 } }, 0.25f },
        { "two flat segments of areas 3 and 1", { { 0, 3 }, { 0.5f, 3 }, { 0.5f, 1 }, { 1, 1 } }, 0.75f },
    };
    for (const SCase& c : cases) {
        CFloatDistributionCurve curve;
        for (const auto& p : c.points)
            curve.points.add(p);
        // A fixed seed makes the sample repeat exactly, so the statistical check below cannot fail
        // now and then.
        gRandomNumber = 99;
        const int n = 20000;
        int below = 0;
        for (int i = 0; i < n; i++) {
            const float v = curve.get(0.0f, nullptr);
            ASSERT_GE(v, 0.0f) << c.what;
            // The small margin allows for rounding at the upper end of the last segment.
            ASSERT_LT(v, 1.0f + 1e-6f) << c.what;
            below += v < 0.5f;
        }
        // For 20000 samples the standard deviation of the share is at most about 0.0035, so the
        // tolerance is more than four of them.
        EXPECT_NEAR(c.lowerHalfShare, (float)below / n, 0.015f) << c.what;
    }
}

// ---- Values and bounds -------------------------------------------------------------

TEST(VariableValues, VectorsOrientationsAndColoursAnswerTheirRules)
{
    gRandomNumber = 7;
    CVectorRange line;
    line.maximum = CVector(2.0f, 4.0f, 6.0f);
    for (int i = 0; i < 200; i++) {
        const CVector v = line.get(0.0f, nullptr);
        EXPECT_GE(v.x, 0.0f);
        EXPECT_LT(v.x, 2.0f);
        // The fixed ratios hold because one draw serves the three axes; separate draws would break
        // them.
        EXPECT_FLOAT_EQ(2.0f * v.x, v.y);
        EXPECT_FLOAT_EQ(3.0f * v.x, v.z);
    }

    CFloatConstant three(3.0f);
    CVectorOrientAndLength forward;
    forward.length = &three;
    // The orientation is left at its default, which faces +z, so the whole length lands in z.
    EXPECT_TRUE(forward.get(0.0f, nullptr) == CVector(0.0f, 0.0f, 3.0f));

    CVectorLengthByTime byTime;
    byTime.length.constant = 5.0f;
    // A direction of no length cannot be normalised; the answer is the zero vector and not a
    // division by zero.
    EXPECT_TRUE(byTime.get(1.0f, nullptr) == CVector(0.0f, 0.0f, 0.0f)) << "a zero direction";
    byTime.direction = CVector(0.0f, 2.0f, 0.0f);
    // The direction is normalised before the length is applied: (0, 2, 0) with length 5 gives 5
    // and not 10.
    EXPECT_TRUE(byTime.get(1.0f, nullptr) == CVector(0.0f, 5.0f, 0.0f));

    COrientByTime turning;
    // The curve holds degrees and the answer is in radians, so 90 becomes half pi.
    turning.heading.constant = 90.0f;
    const CEulerAngles a = turning.getAsEulerAngles(0.0f, nullptr);
    EXPECT_FLOAT_EQ(kPiOver2, a.heading);
    EXPECT_EQ(0.0f, a.pitch);
    CMatrix m;
    m.genMatrix(a);
    EXPECT_TRUE(m == turning.getAsMatrix(0.0f, nullptr));

    CColorRange greys;
    for (int i = 0; i < 100; i++) {
        // The default range goes from black to white, both opaque, so alpha stays full. The
        // colours stay grey because one draw moves the channels together.
        const u32 c = greys.get(0.0f, nullptr);
        EXPECT_EQ(0xFFu, c >> 24);
        EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
        EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
    }
    CColorRange falling;
    falling.first = 0x10FF8000u;
    falling.second = 0x00000080u;
    gRandomNumber = 5;
    SDrawReplica r(5);
    const float u = r.u();
    // The difference is taken as a signed int, scaled and then truncated. For red from 0xFF to 0
    // with a draw of 0.5, -127.5 becomes -127 and the channel 128; rounding down would give 127.
    auto channel = [&](int a, int b) { return (u32)(a + (int)((float)(b - a) * u)); };
    EXPECT_EQ(channel(0x10, 0) << 24 | channel(0xFF, 0) << 16 | channel(0x80, 0) << 8 | channel(0, 0x80),
              falling.get(0.0f, nullptr))
        << "differences are signed and truncated toward zero";
}

TEST(VariableValues, HSLVarianceShiftsHueSaturationAndLightnessAndKeepsAlpha)
{
    struct SCase {
        u32 colour;
        float hue, saturation, lightness;
        u32 expected;
    } const cases[] = {
        { 0xFFFF0000u, 0, 0, 0, 0xFFFF0000u },
        { 0x40808080u, 0, 0, 0, 0x40808080u },      // grey: no hue
        { 0x12336699u, 0, 0, 0, 0x12336699u },
        { 0xFF000000u, 0, 0, 0, 0xFF000000u },
    };
    // The variances in these rows are 0, so a colour has to come back unchanged, alpha included.
    // Grey and black are the delicate ones, since neither has a hue to recover.
    for (const SCase& c : cases) {
        CColorHSLVariance v;
        v.colour = c.colour;
        v.hueVariance = c.hue;
        v.saturationVariance = c.saturation;
        v.lightnessVariance = c.lightness;
        EXPECT_EQ(c.expected, v.get(0.0f, nullptr)) << std::hex << c.colour;
    }
    // Any turn of hue keeps red's full saturation: one channel full, one empty.
    CColorHSLVariance turn;
    // Red has saturation 1 and lightness one half, and there the largest channel is full and the
    // smallest empty at whatever hue. Only the hue varies, so both facts must hold for the
    // results, and alpha 0xC0 passes through.
    turn.colour = 0xC0FF0000u;
    turn.hueVariance = 180.0f;
    gRandomNumber = 3;
    for (int i = 0; i < 50; i++) {
        const u32 c = turn.get(0.0f, nullptr);
        EXPECT_EQ(0xC0u, c >> 24);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        EXPECT_EQ(255, std::max(r, std::max(g, b))) << "full saturation keeps a full channel";
        EXPECT_EQ(0, std::min(r, std::min(g, b)));
    }
    // Lightness pushed past 1 is clamped: white.
    CColorHSLVariance bright;
    bright.colour = 0xFFFFFFFFu;
    bright.lightnessVariance = 300.0f;
    gRandomNumber = 11;
    for (int i = 0; i < 20; i++) {
        const u32 c = bright.get(0.0f, nullptr);
        // White has no saturation, so the channels stay equal whatever lightness the shift and its
        // clamp leave.
        EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF) << "no saturation: grey";
    }
}

TEST(VariableValues, ColourCurvesAnswerTheirTrackAndWhiteWithoutOne)
{
    struct SCase {
        const char* what;
        u32 type;
        // A key is a time followed by alpha, red, green and blue. Channels are clamped to 0 .. 1,
        // scaled to 255 and truncated: 0.5 becomes 0x7F and 0.25 becomes 0x3F.
        std::vector<CKeyFramedARGB::SKeyFrame> keys;
        // In the looping row the keys span 2 units, so time 3 is 1 into the second lap, halfway
        // between the keys, and red is 0x7F.
        float t;
        u32 expected;
    } const cases[] = {
        { "no keys", 1, {}, 0.0f, 0xFFFFFFFFu },
        { "type 0 with two keys", 0, { { 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 } }, 0.5f, 0xFFFFFFFFu },
        { "one key, any type", 0, { { 0, 1, 0.5f, 0.25f, 0 } }, 3.0f, 0xFF7F3F00u },
        { "once, halfway", 1, { { 0, 1, 0, 0, 0 }, { 2, 1, 1, 1, 1 } }, 1.0f, 0xFF7F7F7Fu },
        { "looping, second lap", 2, { { 0, 1, 0, 0, 0 }, { 2, 1, 1, 0, 0 } }, 3.0f, 0xFF7F0000u },
        { "type 5: key 0", 5, { { 0, 1, 0, 1, 0 }, { 2, 1, 1, 1, 1 } }, 1.0f, 0xFF00FF00u },
        { "channels beyond 0 .. 1 clamped", 1, { { 0, 2, -1, 1.5f, 0.5f } }, 0.0f, 0xFF00FF7Fu },
    };
    // A single key answers for itself even under type 0, while two keys under type 0 give white,
    // as an empty track does.
    for (const SCase& c : cases) {
        CColorConstantCurve curve;
        curve.track.type = (int)c.type;
        for (const auto& k : c.keys)
            curve.track.keys.add(k);
        EXPECT_EQ(c.expected, curve.get(c.t, nullptr)) << c.what << std::hex << " " << curve.get(c.t, nullptr);
    }
}

TEST(VariableBounds, FloatKindsAnswerTheirMaximumAndMinimumWithoutDrawing)
{
    CFloatRange range;
    range.minimum = -1.0f;
    range.maximum = 4.0f;
    CFloatVariance variance;
    CFloatGaussian gauss;
    // Bounds follow from the clamp at three deviations: 1 + 3 * 2 is 7 and 1 - 3 * 2 is -5.
    gauss.mean = 1.0f;
    gauss.deviation = 2.0f;
    CFloatDistribution empty, weighted;
    for (f32 v : { 3.0f, -2.0f, 9.0f }) {
        weighted.values.add(v);
        weighted.weights.add(v == 9.0f ? 0.0f : 1.0f);   // a weight of 0 still counts
    }
    CFloatDistributionCurve noPoints, curve;
    // The bounds are the x values of the end points, whatever their density: the point at -1 has
    // density 0 and still sets the minimum.
    curve.points.add({ -1.0f, 0.0f });
    curve.points.add({ 3.0f, 1.0f });
    CFloatCodeInput input;
    CFloatVarianceCurve varianceCurve;
    // A wave of bias 2 and amplitude 1 lies between 1 and 3. The variance of 0.5 widens that to
    // 0.5 and 3.5.
    varianceCurve.centre.kind = CDynamicFloat::eKind_Waveform;
    varianceCurve.centre.waveform.bias = 2.0f;
    varianceCurve.centre.waveform.amplitude = 1.0f;
    varianceCurve.variance = 0.5f;
    CFloatRangeCurve rangeCurve;
    rangeCurve.minimum.constant = -3.0f;
    rangeCurve.maximum.constant = 6.0f;
    struct SCase {
        const char* what;
        const CFloatBase* v;
        float max, min;
    } const cases[] = {
        { "range", &range, 4.0f, -1.0f },           { "variance", &variance, 1.0f, 0.0f },
        { "Gaussian", &gauss, 7.0f, -5.0f },        { "distribution", &weighted, 9.0f, -2.0f },
        { "no points", &empty, 0.0f, 0.0f },        { "curve", &curve, 3.0f, -1.0f },
        { "curve without points", &noPoints, 0.0f, 0.0f },
        { "code input", &input, 1.0f, -1.0f },      { "variance curve", &varianceCurve, 3.5f, 0.5f },
        { "range curve", &rangeCurve, 6.0f, -3.0f },
    };
    gRandomNumber = 42;
    for (const SCase& c : cases) {
        EXPECT_EQ(c.max, c.v->getMax()) << c.what;
        EXPECT_EQ(c.min, c.v->getMin()) << c.what;
    }
    // The seed is untouched, so asking for bounds did not disturb the shared generator. The same
    // holds for evaluating a distribution without points.
    EXPECT_EQ(42u, gRandomNumber);
    EXPECT_EQ(0.0f, empty.get(0.0f, nullptr)) << "a distribution without points";
    EXPECT_EQ(42u, gRandomNumber);
}

// ---- Code inputs -------------------------------------------------------------------

TEST(CodeInputs, EveryInstanceAnswersTheFilesDefaultAndAnInstanceWithoutOneTheZeroOfItsKind)
{
    gVizarovev->init();
    SEffectSourceLists lists;
    std::string error;
    ASSERT_TRUE(parseEffectSource("<variables>\n"
                                  "<Speed>\ntype = float-code-input\nname = speed\ndefault = 2.5\n</Speed>\n"
                                  "<Rate>\ntype = float-range\n</Rate>\n"
                                  "<Aim>\ntype = vector-code-input\nname = aim\ndefault = 1, 2, 3\n</Aim>\n"
                                  "<Turn>\ntype = orient-code-input\nname = turn\ndefault = 0, 90, 0\n</Turn>\n"
                                  "<Tint>\ntype = colour-code-input\nname = tint\ndefault = 0x80102030\n</Tint>\n"
                                  "</variables>\n",
                                  lists, error))
        << error;
    CEffect effect;
    CRecordStream in(lists.variables);
    effect.loadVariablesBinary(in);
    effect.cache();
    // The float range Rate stands among the inputs and is not counted, so a variable's index and
    // its rank among the code inputs differ: aim is variable 2 but the second input.
    ASSERT_EQ(4, effect.getCodeInputCount());
    EXPECT_STREQ("aim", effect.variables[2]->name);

    const CFloatCodeInput* speed = static_cast<const CFloatCodeInput*>(effect.variables[0]);
    const CVectorCodeInput* aim = static_cast<const CVectorCodeInput*>(effect.variables[2]);
    const COrientCodeInput* turn = static_cast<const COrientCodeInput*>(effect.variables[3]);
    const CColorCodeInput* tint = static_cast<const CColorCodeInput*>(effect.variables[4]);
    CEffectInstance first, second;
    // Two instances of one effect are set up side by side, so that both have to answer the
    // defaults while the other exists.
    for (CEffectInstance* instance : { &first, &second }) {
        instance->effect = &effect;
        ASSERT_TRUE(effect.setupEffectInstance(instance));
        EXPECT_EQ(2.5f, speed->get(1.0f, instance));
        EXPECT_TRUE(aim->get(1.0f, instance) == CVector(1.0f, 2.0f, 3.0f));
        EXPECT_FLOAT_EQ(kPiOver2, turn->getAsEulerAngles(1.0f, instance).heading);
        EXPECT_EQ(0x80102030u, tint->get(1.0f, instance));
    }
    // This instance was not set up and so has no table of inputs. The answers are then the zero of
    // the kind, opaque white for a colour, and not the defaults from the source: speed gives 0 and
    // not 2.5.
    CEffectInstance bare;
    EXPECT_EQ(0.0f, speed->get(1.0f, &bare));
    EXPECT_TRUE(aim->get(1.0f, &bare) == CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(0.0f, turn->getAsEulerAngles(1.0f, &bare).heading);
    EXPECT_EQ(0xFFFFFFFFu, tint->get(1.0f, &bare));
    EXPECT_EQ(0xFFFFFFFFu, tint->get(1.0f, nullptr));
    first.reset();
    second.reset();
    EXPECT_EQ(CVizarovev::kHeapSize, gVizarovevHeap.totalFreeBytes()) << "the tables are given back";
}

// ---- Records -----------------------------------------------------------------------

// Loads the variables of an effect source; its records must be read whole.
void loadVariables(CEffect& effect, const std::string& source)
{
    SEffectSourceLists lists;
    std::string error;
    // A failing ASSERT returns from this helper only and not from the test that called it. In the
    // first test below, the check of the variable count then stops before the casts.
    ASSERT_TRUE(parseEffectSource("<variables>\n" + source + "</variables>\n", lists, error)) << error;
    CRecordStream in(lists.variables);
    effect.loadVariablesBinary(in);
    // Nothing left over shows that the loaders read exactly the bytes the source was turned into;
    // a field missed on one side would show here.
    EXPECT_EQ(0, in.left());
}

TEST(VariableRecords, EveryKindReadsItsRecordAndOmittedFieldsKeepTheirDefaults)
{
    CEffect effect;
    loadVariables(effect,
                  "<A>\ntype = float-constant\nvalue = 1.5\n</A>\n"
                  "<B>\ntype = float-variance\nvariance = 2\n</B>\n"
                  "<C>\ntype = float-distribution\npoint = 1, 2\npoint = 3, 4\n</C>\n"
                  "<D>\ntype = float-distribution-curve\npoint = 2, 1\npoint = 0, 5\npoint = 2, 7\npoint = 1, 3\n</D>\n"
                  "<E>\ntype = float-variance-curve\ncentre = wave sine 1 2 3 4\nvariance = 0.25\n</E>\n"
                  "<F>\ntype = vector-box\nmaximum = 3, 4, 5\nsurface = 1\n</F>\n"
                  "<G>\ntype = vector-orient-and-length\norientation = I\nlength = A\n</G>\n"
                  "<H>\ntype = vector-by-time\ny = keys loop 0 1, 2 3 times-time\n</H>\n"
                  "<I>\ntype = orient-constant\nangles = 0, 90, 0\n</I>\n"
                  "<J>\ntype = orient-random\nheading = 1\nbank = 0\n</J>\n"
                  "<K>\ntype = colour-curve\ntrack-type = loop\nkey = 0, 1, 1, 0, 0\nkey = 1, 1, 0, 1, 0\n</K>\n"
                  "<L>\ntype = colour-hsl-variance\ncolour = 0xFF336699\nlightness = 10\n</L>\n"
                  "<M>\ntype = vector-perturb\n</M>\n");
    ASSERT_EQ(13, effect.getVariableCount());
    // Indices follow the order of the source, A being 0 and M 12. The static casts below depend on
    // that order.
    auto at = [&](int i) { return effect.variables[i]; };
    EXPECT_EQ(1.5f, static_cast<CFloatConstant*>(at(0))->value);
    // The source gives B a variance but no base, so 0.5 is the default.
    EXPECT_EQ(0.5f, static_cast<CFloatVariance*>(at(1))->base);
    EXPECT_EQ(2.0f, static_cast<CFloatVariance*>(at(1))->variance);
    const CFloatDistribution* dist = static_cast<CFloatDistribution*>(at(2));
    ASSERT_EQ(2, dist->values.n());
    EXPECT_EQ(3.0f, dist->values[1]);
    EXPECT_EQ(4.0f, dist->weights[1]);
    // Sorted by x, points of equal x in file order.
    const CFloatDistributionCurve* curve = static_cast<CFloatDistributionCurve*>(at(3));
    ASSERT_EQ(4, curve->points.n());
    // The points at x 2 keep density 1 before 7, as in the source. Two points at one x form a
    // step, and swapping them would change the curve.
    const float xs[] = { 0, 1, 2, 2 }, densities[] = { 5, 3, 1, 7 };
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(xs[i], curve->points[i].x);
        EXPECT_EQ(densities[i], curve->points[i].density);
    }
    const CFloatVarianceCurve* vc = static_cast<CFloatVarianceCurve*>(at(4));
    EXPECT_EQ(CDynamicFloat::eKind_Waveform, vc->centre.kind);
    EXPECT_EQ(4.0f, vc->centre.waveform.phaseShift);
    EXPECT_EQ(0.25f, vc->variance);
    const CVectorBox* box = static_cast<CVectorBox*>(at(5));
    EXPECT_TRUE(box->minimum == CVector(-1.0f, -1.0f, -1.0f));
    EXPECT_TRUE(box->maximum == CVector(3.0f, 4.0f, 5.0f));
    EXPECT_TRUE(box->surfaceOnly);
    // A reference to a variable later in the list resolves.
    const CVectorOrientAndLength* aimed = static_cast<CVectorOrientAndLength*>(at(6));
    // G is variable 6 and names I, which is variable 8 and comes after it, as well as A at the
    // start of the list.
    EXPECT_EQ(at(8), aimed->orientation);
    EXPECT_EQ(at(0), aimed->length);
    const CVector v = aimed->get(0.0f, nullptr);
    EXPECT_NEAR(1.5f, v.x, 1e-6f) << "heading 90 faces +x";
    const CVectorByTime* byTime = static_cast<CVectorByTime*>(at(7));
    EXPECT_EQ(1u, byTime->y.timeScaling);
    // The keys are 1 at time 0 and 3 at time 2, so the track is at 2 at time 1 before the
    // multiplication by t.
    EXPECT_FLOAT_EQ(2.0f * 1.0f, byTime->get(1.0f, nullptr).y) << "(2 at t 1) times t";
    EXPECT_FLOAT_EQ(kPiOver2, static_cast<COrientConstant*>(at(8))->angles.heading);
    const COrientRandom* random = static_cast<COrientRandom*>(at(9));
    // Pitch is not given and stays off, heading is switched on, and bank is switched off against
    // its default.
    EXPECT_FALSE(random->randomPitch);
    EXPECT_TRUE(random->randomHeading);
    EXPECT_FALSE(random->randomBank);
    const CColorConstantCurve* colours = static_cast<CColorConstantCurve*>(at(10));
    EXPECT_EQ(2, colours->track.type);
    EXPECT_EQ(0xFF7F7F00u, colours->get(0.5f, nullptr));
    const CColorHSLVariance* hsl = static_cast<CColorHSLVariance*>(at(11));
    EXPECT_EQ(0xFF336699u, hsl->colour);
    EXPECT_EQ(10.0f, hsl->lightnessVariance);
    const CVectorPerturb* perturb = static_cast<CVectorPerturb*>(at(12));
    EXPECT_TRUE(perturb->direction == CVector(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(45.0f, perturb->largestAngle);

    // A point takes 8 bytes, two floats. The size counts the points allocated and not just those
    // in use.
    EXPECT_EQ((int)sizeof(CFloatDistributionCurve) + 8 * curve->points.allocated, curve->getMemorySizeInBytes());
    // Only y was given keys, so the other two axes add nothing beyond the object itself.
    EXPECT_EQ((int)sizeof(CVectorByTime) + byTime->y.getMemorySizeInBytes(), byTime->getMemorySizeInBytes());
}

TEST(VariableRecords, RemovingAVariableLeavesTheSharedZeroInItsPlace)
{
    CEffect effect;
    loadVariables(effect, "<Aim>\ntype = vector-orient-and-length\norientation = Turn\nlength = Far\n</Aim>\n"
                          "<Turn>\ntype = orient-random\n</Turn>\n"
                          "<Far>\ntype = float-constant\nvalue = 4\n</Far>\n");
    CVectorOrientAndLength* aim = static_cast<CVectorOrientAndLength*>(effect.variables[0]);
    // The last variable goes first, so that index 1 still names Turn for the second removal.
    effect.removeVariablePointer(effect.variables[2]);
    // A removed length falls back to zero, unlike a refused float reference, which gets the
    // constant one.
    EXPECT_EQ(&kVizarovevConstantZeroFloat, aim->length);
    EXPECT_EQ(effect.variables[1], aim->orientation);
    effect.removeVariablePointer(effect.variables[1]);
    EXPECT_EQ(&kVizarovevConstantZeroOrient, aim->orientation);
}

TEST(VariableRecords, CountsBeyondTheDataAreRefusedBeforeAllocating)
{
    struct SCase {
        const char* what;
        // The words are the number of variables, the type of each, then the records in the same
        // order. With the types known before the records are read, a record can refer to a later
        // variable. In the last row the first variable's references are -5, the zero orientation,
        // and 1, which is the colour of type 28 and is refused as a length.
        std::string bytes;
        // Counts are read and printed as unsigned: 0xFFFFFFFF is 4294967295 and not -1. The bytes
        // left are those after the count, so the two numbers that follow 500000 make 8.
        const char* message;
    } const cases[] = {
        { "variables", CEffectRecordWriter().word(0x40000000).word(2).data(),
          "CEffect variables: 1073741824 entries but only 4 bytes left" },
        { "distribution points", CEffectRecordWriter().word(1).word(6).word(500000).number(1).number(1).data(),
          "CFloatDistribution: 500000 entries but only 8 bytes left" },
        { "curve points", CEffectRecordWriter().word(1).word(7).word(0xFFFFFFFF).data(),
          "CFloatDistributionCurve: 4294967295 entries but only 0 bytes left" },
        { "a float field naming a colour",
          CEffectRecordWriter().word(2).word(19).word(28).sword(-5).sword(1).word(0xFF000000).data(),
          "Variable with 1 index not a float variable in effect" },
    };
    for (const SCase& c : cases) {
        const std::string reason = refusalOf([&] {
            // A fresh effect for each case, made inside the call, so that nothing a refused load
            // left behind reaches the next one.
            CEffect effect;
            CRecordStream in(c.bytes);
            effect.loadVariablesBinary(in);
        });
        EXPECT_EQ(c.message, reason) << c.what;
    }
}

}   // namespace
