// The damped spring: its tuning from a mass and a rest height, the clamp of
// its displacement, and a damping that never pulls.
#include <gtest/gtest.h>

#include "physics/world/spring.h"

namespace {

TEST(Spring, CalibrationGivesTheRestPointAndTheDampingRatio)
{
    struct SCase {
        float mass, acceleration, ratio, height;
        float stiffness, damping;
    } const cases[] = {
        { 2.0f, 32.0f, 0.5f, 1.0f, 128.0f, -16.0f },   // ω 8
        { 1.0f, 32.0f, 0.5f, 1.0f, 64.0f, -8.0f },     // the floating box's
        { 0.25f, 32.0f, 0.5f, 1.0f, 16.0f, -2.0f },    // its upright corners'
        { 2.0f, 32.0f, 0.5f, 0.0f, 0.0f, 0.0f },       // no height
        { 2.0f, -32.0f, 0.5f, 1.0f, 0.0f, 0.0f },      // pulled the wrong way
        { 2.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f },
    };
    for (const SCase& c : cases) {
        CSpring s;
        s.calibrate(c.mass, c.acceleration, c.ratio, c.height);
        EXPECT_NEAR(c.stiffness, s.stiffness, 1e-3f * c.stiffness + 1e-6f) << c.mass << " " << c.height;
        EXPECT_NEAR(c.damping, s.damping, 1e-3f * -c.damping + 1e-6f) << c.mass << " " << c.height;
        EXPECT_EQ(c.height, s.height);
        EXPECT_EQ(c.ratio, s.dampingRatio);
        if (c.stiffness > 0.0f) {
            EXPECT_NEAR(c.mass * c.acceleration, s.stiffness * c.height * 0.5f, 1e-2f) << "rests halfway in";
        }
    }
}

TEST(Spring, TheDisplacementIsClampedAndTheDampingNeverPulls)
{
    // Stiffness 128, damping −16 (a mass of 2 tuned as the boxes tune).
    struct SCase {
        float maximum, x, v;
        float force;
    } const cases[] = {
        { 1.5f, 2.0f, 0.0f, 192.0f },    // acts as 1.5
        { 1.5f, -0.3f, 0.0f, 0.0f },     // acts as 0
        { 1.5f, 1.0f, 2.0f, 96.0f },     // 128 − 16·2
        { 0.0f, -0.3f, 0.0f, -38.4f },   // no maximum: no clamp
        { 1.5f, 0.5f, 10.0f, 64.0f },    // rising fast: the spring term alone
        { 1.5f, 0.5f, -1.0f, 80.0f },    // sinking: the damping pushes back up
    };
    for (const SCase& c : cases) {
        CSpring s;
        s.calibrate(2.0f, 32.0f, 0.5f, 1.0f);
        s.maxDisplacement = c.maximum;
        EXPECT_NEAR(c.force, s.calculateForce(c.x, c.v), 0.05f) << c.x << " at " << c.v;
        EXPECT_EQ(c.x, s.lastDisplacement) << "kept as given";
        EXPECT_EQ(c.v, s.lastVelocity);
    }
    CSpring fresh;
    EXPECT_EQ(0.0f, fresh.calculateForce(1.0f, -5.0f)) << "untuned, no force";
}

} // namespace
