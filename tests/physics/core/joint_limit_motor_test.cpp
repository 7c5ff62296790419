// Stops and motors of joint axes: the parameter numbers and their axis
// selection, the limit tests, and the one row (or none) an axis adds.
#include <gtest/gtest.h>
#include <math.h>

#include "physics/core/joint_ball_hinge_slider.h"
#include "physics/core/joint_hinge2_universal_fixed.h"
#include "physics/core/joint_motor.h"
#include "support/joint_support.h"

namespace {

// Sets one parameter on a fresh hinge per case, so that a rejected value reads back as the default
// and not as what an earlier case stored.
TEST(PhysicsJointLimitMotor, ParametersAreStoredByNumberAndOutOfRangeValuesIgnored)
{
    struct SCase {
        int parameter;
        float value;
        float readBack;   // by the same number
    } const cases[] = {
        { kJointParamLoStop, -0.5f, -0.5f },
        { kJointParamHiStop, 0.75f, 0.75f },
        { kJointParamVel, -3.0f, -3.0f },
        { kJointParamFMax, 12.0f, 12.0f },
        { kJointParamFMax, -1.0f, 0.0f },          // ignored: the default stays
        { kJointParamFudgeFactor, 0.25f, 0.25f },
        { kJointParamFudgeFactor, 1.5f, 1.0f },    // ignored
        { kJointParamFudgeFactor, -0.1f, 1.0f },   // ignored
        { kJointParamBounce, 0.3f, 0.3f },
        { kJointParamCFM, 0.01f, 0.01f },
        { kJointParamStopERP, 0.8f, 0.8f },
        { kJointParamStopCFM, 0.02f, 0.02f },
        { 9, 5.0f, 0.0f },                         // no such parameter
        { -1, 5.0f, 0.0f },
    };
    SJointWorld w;
    for (const SCase& c : cases) {
        phJoint* hinge = JointCreateHinge(w.world, nullptr);
        // A copy, not a reference, so that it keeps the state before the setter runs. The cast
        // holds because JointCreateHinge made the joint.
        phJointLimitMotor before = static_cast<phJointHinge*>(hinge)->limitMotor;
        JointSetHingeParam(hinge, c.parameter, c.value);
        EXPECT_FLOAT_EQ(c.readBack, JointGetHingeParam(hinge, c.parameter)) << "parameter " << c.parameter;
        // Reading 0 back for an unknown number would not reveal a write that landed in another
        // field, so the whole record is compared byte by byte.
        if (c.parameter < 0 || c.parameter >= kJointParamCount) {
            EXPECT_EQ(0, memcmp(&before, &static_cast<phJointHinge*>(hinge)->limitMotor, sizeof before));
        }
        JointDestroy(hinge);
    }
}

TEST(PhysicsJointLimitMotor, NewAxesTakeTheWorldsErpAndCfmAndHaveNoStops)
{
    SJointWorld w;
    // The world's values must be set before the joint is created, because the new axis copies them
    // at that point.
    WorldSetERP(w.world, 0.3f);
    WorldSetCFM(w.world, 0.004f);
    phJoint* hinge = JointCreateHinge(w.world, nullptr);
    const phJointLimitMotor& lm = static_cast<phJointHinge*>(hinge)->limitMotor;
    EXPECT_EQ(-getInfinityValue(), lm.loStop);
    EXPECT_EQ(getInfinityValue(), lm.hiStop);
    EXPECT_FLOAT_EQ(0.3f, lm.stopERP);
    EXPECT_FLOAT_EQ(0.004f, lm.stopCFM);
    // The world's single CFM seeds both the stop's and the motor's, which can then be set apart.
    EXPECT_FLOAT_EQ(0.004f, lm.motorCFM);
    EXPECT_FLOAT_EQ(1.0f, lm.fudgeFactor);
    JointDestroy(hinge);
}

TEST(PhysicsJointLimitMotor, MultiAxisJointsSelectTheAxisByTheHighBits)
{
    struct SCase {
        bool universal;    // else the angular motor
        // The low byte is the parameter and the bits above it the axis: 0x103 is axis 1, parameter
        // 3. The universal joint ignores an axis it lacks, while the angular motor clamps: 0x500
        // asks for axis 5 and reaches 2, -0x100 asks for -1 and reaches 0.
        int parameter;
        int axis;          // whose field changes; -1 none
        int field;         // the parameter it changes
    } const cases[] = {
        { true, 0x103, 1, kJointParamFMax },
        { true, 0x003, 0, kJointParamFMax },
        { true, 0x203, -1, 0 },                    // neither axis
        { false, 0x500, 2, kJointParamLoStop },    // clamped to axis 2
        { false, -0x100, 0, kJointParamLoStop },   // clamped to axis 0
        { false, 0x101, 1, kJointParamHiStop },
        { false, 0x209, -1, 0 },                   // axis 2, no such parameter
    };
    SJointWorld w;
    for (const SCase& c : cases) {
        // The value 7 stored below serves as a marker: it differs from the defaults of the fields,
        // so a field equal to 7 was written by this call.
        phJoint* joint = c.universal ? JointCreateUniversal(w.world, nullptr) : JointCreateAMotor(w.world, nullptr);
        if (c.universal)
            JointSetUniversalParam(joint, c.parameter, 7.0f);
        else
            JointSetAMotorParam(joint, c.parameter, 7.0f);
        for (int axis = 0; axis < 3; axis++) {
            // The universal joint has two axes, limitMotor1 and limitMotor2, so there is no third
            // record to look at.
            if (c.universal && axis == 2)
                break;
            const phJointLimitMotor& lm = c.universal
                                              ? (axis ? static_cast<phJointUniversal*>(joint)->limitMotor2
                                                      : static_cast<phJointUniversal*>(joint)->limitMotor1)
                                              : static_cast<phJointAMotor*>(joint)->limitMotors[axis];
            // Looks at each field of each axis, not just the expected one, so a value stored under
            // the wrong axis or number is caught. With axis -1 nothing may have changed.
            for (int field = 0; field < kJointParamCount; field++) {
                const bool changed = axis == c.axis && field == c.field;
                EXPECT_EQ(changed, lm.get(field) == 7.0f)
                    << std::hex << c.parameter << " axis " << axis << " field " << field;
            }
        }
        if (!c.universal) {
            // The getter must select the axis as the setter does: 0x500 reads the 7 back from axis
            // 2, and 0x209 reads 0.
            EXPECT_EQ(c.axis >= 0 ? 7.0f : 0.0f, JointGetAMotorParam(joint, c.parameter));
        }
        JointDestroy(joint);
    }
}

TEST(PhysicsJointLimitMotor, AnAxisAddsTheStopsRowOrTheMotorsOrNone)
{
    const float inf = getInfinityValue();
    struct SCase {
        const char* name;
        float lo, hi, vel, fmax, fudge;
        float position;       // tested as a distance
        // The number of rows added. With 0 the remaining expectations are the values the row
        // buffers started with, such as the cfm of 7.
        int written;
        float rhs, low, high, cfm;
        float push;           // the direct force on the first body along the axis
    } const cases[] = {
        { "free, unpowered", -1, 1, 0, 0, 1, 0.0f, 0, 0, -inf, inf, 7, 0 },
        { "free motor", -1, 1, 3, 5, 1, 0.0f, 1, 3, -5, 5, 0.01f, 0 },
        // Beyond the low stop by 0.2: corrected at stepRate x stopERP.
        { "low stop", -1, 1, 0, 0, 1, -1.2f, 1, 60 * 0.8f * 0.2f, 0, inf, 0.02f, 0 },
        { "high stop", -1, 1, 0, 0, 1, 1.1f, 1, -60 * 0.8f * 0.1f, -inf, 0, 0.02f, 0 },
        // Equal stops lock the axis and switch the motor off.
        { "equal stops", 0.5f, 0.5f, 3, 5, 1, 0.5f, 1, 0, -inf, inf, 0.02f, 0 },
        // On the low stop driving away from it: fudge x FMax directly.
        { "push off the low stop", -1, 1, 2, 10, 0.25f, -1.0f, 1, 0, 0, inf, 0.02f, 2.5f },
        // On the high stop driving into it: the whole FMax.
        { "push into the high stop", -1, 1, 2, 10, 0.25f, 1.0f, 1, 0, -inf, 0, 0.02f, 10.0f },
        // A motor of speed 0 holds the axis against the stop it rests on.
        { "held on the high stop", -1, 1, 0, 10, 0.25f, 1.0f, 1, 0, -inf, 0, 0.02f, 10.0f },
        { "held on the low stop", -1, 1, 0, 10, 0.25f, -1.0f, 1, 0, 0, inf, 0.02f, -10.0f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* slider = JointCreateSlider(w.world, nullptr);
        JointAttach(slider, w.b1, nullptr);
        // A limit motor of its own, apart from the slider's. The slider supplies the attached
        // body, and the axis is passed in below.
        phJointLimitMotor lm;
        // Must come before the setters, since it writes the defaults that they replace.
        lm.init(w.world);
        lm.set(kJointParamLoStop, c.lo);
        lm.set(kJointParamHiStop, c.hi);
        lm.set(kJointParamVel, c.vel);
        lm.set(kJointParamFMax, c.fmax);
        lm.set(kJointParamFudgeFactor, c.fudge);
        lm.set(kJointParamCFM, 0.01f);
        lm.set(kJointParamStopERP, 0.8f);
        lm.set(kJointParamStopCFM, 0.02f);
        // Leaves the limit state and error in lm, which is how the position reaches addLimot.
        // Without this call the stops would have no part in the row.
        lm.testDistance(c.position);
        // Step rate 60, so 0.2 beyond the low stop gives 60 x 0.8 x 0.2 = 9.6. The 7 is the cfm
        // left standing when no row is written.
        SJointRows rows(60.0f, 0.5f, 7.0f);
        const float axis[3] = { 0, 1, 0 };
        // Writes at row 2 instead of 0, so ignoring the row index would show. The axis is y, hence
        // element 1 in the Jacobian and force checks.
        EXPECT_EQ(c.written, lm.addLimot(slider, &rows.info, 2, axis, 0)) << c.name;
        EXPECT_FLOAT_EQ(c.rhs, rows.rhs[2]) << c.name;
        EXPECT_EQ(c.low, rows.low[2]) << c.name;
        EXPECT_EQ(c.high, rows.high[2]) << c.name;
        EXPECT_FLOAT_EQ(c.cfm, rows.cfm[2]) << c.name;
        EXPECT_FLOAT_EQ(c.written ? 1.0f : 0.0f, rows.linear1(2)[1]) << c.name;
        // This force is applied to the body outside the solver's row. Pushing off the low stop
        // gives 0.25 x 10 = 2.5. At speed 0 the force presses into the stop instead: -10 on the
        // low one, 10 on the high one.
        EXPECT_FLOAT_EQ(c.push, w.b1->force[1]) << c.name;
        JointDestroy(slider);
    }
}

TEST(PhysicsJointLimitMotor, BounceRaisesTheStopsRowToTheReflectedSpeed)
{
    struct SCase {
        float position, speed, rhs;
    } const cases[] = {
        { -1.01f, -4.0f, 2.0f },                // approaching the low stop: 0.5 x 4
        { -1.01f, 4.0f, 60 * 0.8f * 0.01f },    // leaving it: the correction alone
        { 1.01f, 4.0f, -2.0f },
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* slider = JointCreateSlider(w.world, nullptr);
        JointAttach(slider, w.b1, nullptr);
        // Set along y, the axis used below, so the whole speed counts as speed towards or away
        // from the stop.
        BodySetLinearVel(w.b1, 0, c.speed, 0);
        phJointLimitMotor lm;
        lm.init(w.world);
        lm.set(kJointParamLoStop, -1);
        lm.set(kJointParamHiStop, 1);
        lm.set(kJointParamBounce, 0.5f);
        lm.set(kJointParamStopERP, 0.8f);
        lm.testDistance(c.position);
        SJointRows rows;
        const float axis[3] = { 0, 1, 0 };
        // Of the correction, 60 x 0.8 x 0.01 = 0.48, and the bounce, 0.5 x 4 = 2, the row takes
        // the larger when approaching. At the high stop the same holds with the signs reversed.
        lm.addLimot(slider, &rows.info, 0, axis, 0);
        EXPECT_NEAR(c.rhs, rows.rhs[0], 1e-4f) << c.position << " " << c.speed;
        JointDestroy(slider);
    }
}

TEST(PhysicsJointLimitMotor, HingeStopsAreTestedOnlyWithinOneTurnAndInOrder)
{
    struct SCase {
        float lo, hi;
        float turn;       // of the body about the axis
        int rows;
        // 0 within the stops or not tested, 1 at the low stop, 2 at the high stop.
        int state;
    } const cases[] = {
        { -4, 4, 2.0f, 5, 0 },      // both beyond pi: never tested
        { -4, 1, 2.0f, 6, 2 },      // tested: the angle is 2, over the high stop
        { 1, -1, 2.0f, 5, 0 },      // low above high: never tested
        { -1, 1, 0.5f, 5, 0 },      // within
        { -1, 1, -1.5f, 6, 1 },     // below the low stop
    };
    for (const SCase& c : cases) {
        SJointWorld w;
        phJoint* hinge = JointCreateHinge(w.world, nullptr);
        JointAttach(hinge, w.b1, nullptr);
        JointSetHingeAxis(hinge, 0, 0, 1);
        JointSetHingeParam(hinge, kJointParamLoStop, c.lo);
        JointSetHingeParam(hinge, kJointParamHiStop, c.hi);
        float q[4];
        jointTestQuaternion(q, c.turn, 0, 0, 1);
        // The body is turned after the hinge has its axis, so the angle counts from the unturned
        // pose and equals c.turn.
        jointTestSetQuaternion(w.b1, q);
        phJoint::Info1 info;
        // Called directly, without a world step. It counts the rows and also runs the stop test,
        // which leaves limitState for the check below.
        hingeGetInfo1(hinge, &info);
        EXPECT_EQ(c.rows, info.rowCount) << c.lo << " " << c.hi;
        // Stays 5 even with a stop reached, since the stop's row is bounded on one side.
        EXPECT_EQ(5, info.unboundedRowCount);
        EXPECT_EQ(c.state, static_cast<phJointHinge*>(hinge)->limitMotor.limitState) << c.lo << " " << c.hi;
        JointDestroy(hinge);
    }
}

TEST(PhysicsJointLimitMotor, AngleErrorsAreWrappedAndDistancesAreNot)
{
    phJointLimitMotor lm;
    lm.init(nullptr);
    lm.set(kJointParamLoStop, -1.0f);
    lm.set(kJointParamHiStop, 1.0f);
    EXPECT_TRUE(lm.testAngle(5.0f));
    EXPECT_EQ(2, lm.limitState);
    // 5 is 4 beyond the high stop, more than half a turn, so the error becomes 4 - 2 pi, about
    // -2.28. The state still names the high stop.
    EXPECT_NEAR(4.0f - 6.2831853f, lm.limitError, 1e-5f);
    EXPECT_TRUE(lm.testDistance(5.0f));
    EXPECT_FLOAT_EQ(4.0f, lm.limitError);
    // A position within the stops must clear the state left by the previous test, or a later row
    // would act on a stop no longer touched.
    EXPECT_FALSE(lm.testDistance(0.0f));
    EXPECT_EQ(0, lm.limitState);
}

} // namespace
