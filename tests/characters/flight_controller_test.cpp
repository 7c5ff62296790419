// The flight controller's meander: the centre when near it, a new target
// when the old one leaves the corridor toward the centre, and where a new
// meander point may lie.
#include <gtest/gtest.h>
#include <math.h>

#include "support/character_fixture.h"
#include "characters/flight_controller.h"
#include "core/math/mathutil.h"

namespace {

const float kFlightFrame = 1.0f / 30.0f;

TEST(FlightController, NearTheCentreTheTargetIsTheCentre)
{
    CTestCharacter flyer;
    const struct {
        CVector pos;
        bool meanderOn;
    } cases[] = {
        { CVector(4.9f, 0.0f, 0.0f), true },
        { CVector(0.0f, 3.0f, -3.0f), true },
        { CVector(40.0f, 0.0f, 0.0f), false },   // meandering off
    };
    for (const auto& c : cases) {
        flyer.setPos(&c.pos, nullptr);
        CFlightController flight(&flyer);
        flight.meanderOn = c.meanderOn;
        flight.state = CFlightController::kStateMeander;
        flight.target = CVector(100.0f, 100.0f, 100.0f);
        flight.process(kFlightFrame);
        EXPECT_EQ(flight.target, CVector(0.0f, 0.0f, 0.0f)) << c.pos.x;
    }
}

TEST(FlightController, ATargetOutsideTheCorridorIsReplacedWithinItsBounds)
{
    CTestCharacter flyer;
    const CVector at(0.0f, 0.0f, -60.0f);   // the centre 60 ahead along +z
    flyer.setPos(&at, nullptr);
    const struct {
        CVector offset;   // target - position
        bool replaced;
    } cases[] = {
        { CVector(0.0f, 0.0f, 5.0f), false },
        { CVector(9.0f, -9.0f, 30.0f), false },
        { CVector(0.0f, 0.0f, 0.5f), true },     // not a unit ahead
        { CVector(0.0f, 0.0f, -4.0f), true },    // behind
        { CVector(0.0f, 0.0f, 59.5f), true },    // past the centre's last unit
        { CVector(10.5f, 0.0f, 20.0f), true },   // too far aside
        { CVector(0.0f, 10.5f, 20.0f), true },   // too far up
    };
    gRandomNumber = 77;
    for (const auto& c : cases) {
        CFlightController flight(&flyer);
        flight.meanderOn = true;
        flight.state = 8;
        flight.target = at + c.offset;
        flight.process(kFlightFrame);
        EXPECT_EQ(!(flight.target == at + c.offset), c.replaced) << c.offset.x << " " << c.offset.z;
    }
    // Not in a meandering state: nothing changes.
    CFlightController still(&flyer);
    still.meanderOn = true;
    still.state = 5;
    still.target = at;
    still.process(kFlightFrame);
    EXPECT_EQ(still.target, at);
}

TEST(FlightController, ANewMeanderPointLiesAtMostTenAheadAndAQuarterAsideAndUp)
{
    CTestCharacter flyer;
    const struct {
        CVector centre;
        float ahead;
    } cases[] = {
        { CVector(0.0f, 0.0f, 80.0f), 10.0f },
        { CVector(12.0f, 0.0f, 0.0f), 6.0f },    // half the way when nearer
        { CVector(3.0f, 4.0f, 0.0f), 2.5f },
        { CVector(0.0f, -30.0f, 0.0f), 10.0f },  // straight down
    };
    gRandomNumber = 1234;
    for (const auto& c : cases) {
        CFlightController flight(&flyer);
        flight.meanderCentre = c.centre;
        for (int i = 0; i < 50; i++) {
            flight.computeMeanderPoint();
            const CVector n = c.centre / c.centre.length();
            CVector side, up;
            CFlightController::directionFrame(n, &side, &up);
            EXPECT_NEAR(flight.target * n, c.ahead, 1e-4f);
            EXPECT_LE(fabsf(flight.target * side), 0.25f * c.ahead + 1e-5f);
            EXPECT_LE(fabsf(flight.target * up), 0.25f * c.ahead + 1e-5f);
        }
    }
    CFlightController near(&flyer);
    near.meanderCentre = CVector(0.5f, 0.0f, 0.0f);
    near.computeMeanderPoint();
    EXPECT_EQ(near.target, near.meanderCentre);
}

} // namespace
