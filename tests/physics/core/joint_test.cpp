// The contact joint: its row counts and the three rows it writes for the
// solver, by its surface's mode bits.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "physics/core/joint.h"
#include "physics/core/math_and_rotation.h"
#include "physics/world/physics.h"

namespace {

// The solver's row arrays for one joint, preset as the solver presets them.
struct SRows {
    // Three rows of 32 floats. The accessors below read four blocks in each row, at offsets 0, 4,
    // 8 and 12. All entries start at zero, so an entry nobody writes reads as 0.
    float J[3 * 32] = {};
    // The 7 stands out from every CFM the tests set, so a row still holding 7 was left alone. The
    // limits get their values in the constructor.
    float rhs[3] = {}, cfm[3] = { 7, 7, 7 }, low[3], high[3];
    int frictionIndex[3] = { -1, -1, -1 };
    phJoint::Info2 info;

    SRows()
    {
        for (int i = 0; i < 3; i++) {
            low[i] = -getInfinityValue();
            high[i] = getInfinityValue();
        }
        // The info points into this object's own arrays, so a copied SRows would still write to
        // the original's. The step rate is 60 and the world's ERP 0.5, which gives 30 per unit of
        // depth error.
        info = phJoint::Info2{ 60.0f, 0.5f, J, J + 4, J + 8, J + 12, 32, rhs, cfm, low, high, frictionIndex };
    }
    const float* linear1(int row) const { return J + 32 * row; }
    const float* angular1(int row) const { return J + 32 * row + 4; }
    const float* linear2(int row) const { return J + 32 * row + 8; }
    const float* angular2(int row) const { return J + 32 * row + 12; }
};

// A contact joint built by hand, without a world. Its nodes point at the fixture's own bodies, so
// a fixture must stay where it was constructed.
struct CContactFixture {
    phBody b1{}, b2{};
    phJointContact joint{};

    CContactFixture(bool secondBody, const float* normal, float depth, const ContactSurface& surface)
    {
        // The contact at y 0.5 lies midway between this body and the second one at the origin, so
        // both lever arms have length 0.5.
        b1.position[1] = 1.0f;
        joint.typeTable = &__contact_vtable;
        joint.node0.body = &b1;
        joint.node1.body = secondBody ? &b2 : nullptr;
        joint.contact.geom.position[1] = 0.5f;
        memcpy(joint.contact.geom.normal, normal, 3 * sizeof(float));
        joint.contact.geom.depth = depth;
        joint.contact.surface = surface;
    }
};

// The normal ERP and CFM are filled whatever the mode, so a test can show that they have no effect
// without their bits. Fields not named here are zero.
ContactSurface surfaceOf(int mode, float friction, float friction2 = 0.0f)
{
    ContactSurface s;
    memset(&s, 0, sizeof s);
    s.mode = mode;
    s.friction = friction;
    s.friction2 = friction2;
    s.normalErp = 0.9f;
    s.normalCfm = 0.25f;
    return s;
}

const float kUp[3] = { 0, 1, 0 };

// Worked from the cases: 0.14 is 0.1 beyond a tolerance of 0.04, so the row asks for 60 x 0.5 x
// 0.1 = 3, or 5.4 with the surface's own ERP. Depth 5 would ask for about 149 and is cut to 30.
// Depth 0 must give 0, not a negative correction.
TEST(PhysicsContactJoint, TheNormalRowCorrectsDepthBeyondTheToleranceAtMost30PerSecond)
{
    struct SCase {
        float depth;
        int mode;
        float rhs;
    } const cases[] = {
        { 0.04f, 0, 0.0f },                          // within the tolerance
        { 0.0f, 0, 0.0f },
        { 0.14f, 0, 60.0f * 0.5f * 0.1f },           // step rate x the world's ERP x the excess
        { 0.14f, kContactNormalErp, 60.0f * 0.9f * 0.1f },
        { 5.0f, 0, 30.0f },                          // very deep
    };
    for (const SCase& c : cases) {
        CContactFixture f(true, kUp, c.depth, surfaceOf(c.mode, 1.0f));
        SRows rows;
        contactGetInfo2(&f.joint, &rows.info);
        EXPECT_NEAR(c.rhs, rows.rhs[0], 1e-5f) << c.depth << " mode " << c.mode;
        // The normal force may push the bodies apart without limit but never pull them together.
        EXPECT_EQ(0.0f, rows.low[0]);
        EXPECT_EQ(getInfinityValue(), rows.high[0]);
        // contactGetInfo1 is not called here, so this is the count as contactGetInfo2 leaves it.
        EXPECT_EQ(3, f.joint.savedRowCount);
    }
}

TEST(PhysicsContactJoint, TheStandardModeScalesBothFrictionRowsAndIgnoresFriction2)
{
    // A friction2 of 0.3 is given so that row 2 would show it if it were read.
    CContactFixture f(true, kUp, 0.0f, surfaceOf(0x3014, 0.82f, 0.3f));
    SRows rows;
    contactGetInfo2(&f.joint, &rows.info);
    for (int row = 1; row <= 2; row++) {
        EXPECT_EQ(-0.82f, rows.low[row]) << row;
        EXPECT_EQ(0.82f, rows.high[row]) << row;
        // Index 0 makes the limits factors of row 0's force: at a normal force of 10, friction
        // 0.82 allows 8.2 either way.
        EXPECT_EQ(0, rows.frictionIndex[row]) << "scaled by the normal row's force";
        EXPECT_EQ(7.0f, rows.cfm[row]) << "the preset CFM";
    }
    EXPECT_EQ(0.25f, rows.cfm[0]) << "normalCfm";
    EXPECT_EQ(-1, rows.frictionIndex[0]);

    CContactFixture second(true, kUp, 0.0f, surfaceOf(kContactFriction2 | kContactFrictionCfm1, 0.82f, 0.3f));
    // Set on the joint's own surface, because surfaceOf leaves this field at zero.
    second.joint.contact.surface.frictionCfm1 = 0.5f;
    SRows rows2;
    contactGetInfo2(&second.joint, &rows2.info);
    EXPECT_EQ(0.3f, rows2.high[2]) << "friction2 with its bit";
    EXPECT_EQ(-1, rows2.frictionIndex[1]) << "unscaled without the bit";
    EXPECT_EQ(0.5f, rows2.cfm[1]);
    EXPECT_EQ(7.0f, rows2.cfm[0]) << "no normalCfm without its bit";
}

// In each case t2 is n x t1, for example (0, 0, 1) x (0, -1, 0) = (1, 0, 0). The normals lie along
// the axes, so exact comparison works.
TEST(PhysicsContactJoint, FrictionDirectionsFromTheNormal)
{
    struct SCase {
        float n[3], t1[3], t2[3];
    } const cases[] = {
        { { 0, 0, 1 }, { 0, -1, 0 }, { 1, 0, 0 } },
        { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
        { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } },
    };
    for (const SCase& c : cases) {
        CContactFixture f(true, c.n, 0.0f, surfaceOf(0, 1.0f));
        SRows rows;
        contactGetInfo2(&f.joint, &rows.info);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(c.t1[i], rows.linear1(1)[i]) << c.n[0] << c.n[1] << c.n[2];
            EXPECT_EQ(c.t2[i], rows.linear1(2)[i]) << c.n[0] << c.n[1] << c.n[2];
            // Negating a zero entry gives -0.0, which still compares equal to 0.0.
            EXPECT_EQ(-c.t1[i], rows.linear2(1)[i]);
        }
    }
    // A given first direction; the second is n x t1.
    CContactFixture f(true, kUp, 0.0f, surfaceOf(kContactFrictionDir1, 1.0f));
    f.joint.contact.frictionDir1[2] = 1.0f;
    SRows rows;
    contactGetInfo2(&f.joint, &rows.info);
    EXPECT_EQ(1.0f, rows.linear1(1)[2]);
    EXPECT_EQ(1.0f, rows.linear1(2)[0]);
}

TEST(PhysicsContactJoint, RowsOnOneBodyOrTwo)
{
    // The contact at (0, 0.5, 0), the first body at (0, 1, 0): c1 = (0, -0.5, 0).
    for (int twoBodies = 0; twoBodies < 2; twoBodies++) {
        // A normal across the lever arm is needed here: kUp is parallel to it and would make the
        // angular part zero.
        const float n[3] = { 1, 0, 0 };
        CContactFixture f(twoBodies, n, 0.0f, surfaceOf(0, 1.0f));
        SRows rows;
        contactGetInfo2(&f.joint, &rows.info);
        EXPECT_EQ(1.0f, rows.linear1(0)[0]);
        EXPECT_EQ(0.5f, rows.angular1(0)[2]) << "c1 x n";
        for (int row = 0; row < 3; row++)
            for (int i = 0; i < 3; i++) {
                if (!twoBodies) {
                    EXPECT_EQ(0.0f, rows.linear2(row)[i]) << "no second-body entries";
                    EXPECT_EQ(0.0f, rows.angular2(row)[i]);
                } else {
                    EXPECT_EQ(-rows.linear1(row)[i], rows.linear2(row)[i]);
                }
            }
        if (twoBodies) {
            // c2 = (0, 0.5, 0), so c2 x n has z = -0.5, and the second body's sign turns it to
            // 0.5.
            EXPECT_EQ(0.5f, rows.angular2(0)[2]) << "-(c2 x n), the second body at the origin";
        }
    }
    // Reversed: the normal turns to point at the one body.
    CContactFixture f(false, kUp, 0.0f, surfaceOf(0, 1.0f));
    f.joint.flags |= kJointReversed;
    SRows rows;
    contactGetInfo2(&f.joint, &rows.info);
    EXPECT_EQ(-1.0f, rows.linear1(0)[1]);
}

TEST(PhysicsContactJoint, BounceRaisesTheNormalRowAboveItsMinimumSpeed)
{
    struct SCase {
        float approach, rhs;
    } const cases[] = {
        { 0.1f, 0.0f },       // not above the minimum speed
        { 0.05f, 0.0f },
        { 5.0f, 0.5f },       // bounce x approach speed
    };
    for (const SCase& c : cases) {
        ContactSurface s = surfaceOf(kContactBounce, 1.0f);
        s.bounce = 0.1f;
        s.bounceMinSpeed = 0.1f;
        CContactFixture f(true, kUp, 0.0f, s);
        // The first body moves against the normal while the second rests, so the closing speed is
        // c.approach. Depth 0 adds no correction, which leaves the bounce alone in the right-hand
        // side.
        f.b1.linearVel[1] = -c.approach;
        SRows rows;
        contactGetInfo2(&f.joint, &rows.info);
        EXPECT_NEAR(c.rhs, rows.rhs[0], 1e-6f) << c.approach;
    }
}

// The normal takes one row, and each direction with friction above zero adds another. Without its
// bit friction2 is not consulted, and friction decides both directions. Infinite friction makes
// its rows unbounded; the normal row is never counted so, as its low limit is 0. Negative friction
// is stored back as 0.
TEST(PhysicsContactJoint, RowCountsByFriction)
{
    const float inf = getInfinityValue();
    struct SCase {
        int mode;
        float friction, friction2;
        int rows, unbounded;
        float storedFriction, storedFriction2;
    } const cases[] = {
        { 0, 0.0f, 0.0f, 1, 0, 0.0f, 0.0f },
        { 0, inf, 0.0f, 3, 2, inf, 0.0f },
        { 0, -1.0f, 0.0f, 1, 0, 0.0f, 0.0f },
        { 0, 0.5f, -2.0f, 3, 0, 0.5f, -2.0f },          // friction2 untouched without its bit
        { kContactFriction2, 0.5f, -2.0f, 2, 0, 0.5f, 0.0f },
        { kContactFriction2, inf, inf, 3, 2, inf, inf },
        { kContactFriction2, 0.0f, 0.3f, 2, 0, 0.0f, 0.3f },
    };
    for (const SCase& c : cases) {
        CContactFixture f(true, kUp, 0.0f, surfaceOf(c.mode, c.friction, c.friction2));
        phJoint::Info1 info;
        contactGetInfo1(&f.joint, &info);
        EXPECT_EQ(c.rows, info.rowCount) << c.mode << " " << c.friction << " " << c.friction2;
        EXPECT_EQ(c.unbounded, info.unboundedRowCount) << c.mode << " " << c.friction;
        // The joint keeps the same count that it reports to the caller.
        EXPECT_EQ(c.rows, f.joint.savedRowCount);
        EXPECT_EQ(c.storedFriction, f.joint.contact.surface.friction);
        EXPECT_EQ(c.storedFriction2, f.joint.contact.surface.friction2);
    }
    EXPECT_EQ(kJointTypeContact, __contact_vtable.type);
    EXPECT_EQ((int)sizeof(phJointContact), __contact_vtable.size);
}

} // namespace
