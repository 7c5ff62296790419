// The test character run headless in the sample disc's first hall, frame by
// frame as the game steps it: in mode 1 by its own sweeps under gravity, in
// mode 0 by its body in the physics world. Dropped, it comes to stand on
// the floor; walked into a wall, it slides along it.
#include <gtest/gtest.h>
#include <math.h>

#include "support/character_fixture.h"
#include "physics/world/physics.h"

namespace {

using CharacterHallRun = CharacterTest;

const float kFrame = 1.0f / 30.0f;

// One frame of the character: the collision step (the motors in mode 0),
// the physics step, the body copied back, the turn applied.
void frame(CTestCharacter* c)
{
    if (c->getPhysicsMode() == ePhysicsModeLocked)
        c->addGravity(kFrame, 1.0f);
    c->handleCollisionDetection(kFrame, false);
    gPhysics->process(kFrame, 2);
    c->simUpdate();
    c->applyDeltaHeading();
}

TEST_F(CharacterHallRun, DroppedTwoUnitsItStandsOnTheFloor)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    gPhysics->initSet();
    const struct {
        EPhysicsMode mode;
        float tolerance;
    } cases[] = {
        { ePhysicsModeLocked, 0.0f },
        // The contacts let a resting body sink up to 0.05 (and a rounding).
        { ePhysicsModeSimulated, 0.05f + 1e-6f },
    };
    float x = -6.0f;
    for (const auto& k : cases) {
        CTestCharacter* c = makeCharacter("dropped", CVector(x, 0, 10), k.mode);
        const float floor = c->getFloorHeight();
        const CVector high(x, floor + 2.0f, 10.0f);
        c->setPos(&high, nullptr);
        c->setSimPos();
        for (int i = 0; i < 90; i++)
            frame(c);
        EXPECT_NEAR(c->getPos().y, floor, k.tolerance) << k.mode;
        EXPECT_NEAR(c->getPos().x, x, 0.05f) << k.mode;
        x += 12.0f;
    }
}

TEST_F(CharacterHallRun, WalkedIntoAWallItSlidesAlongIt)
{
    ASSERT_NO_FATAL_FAILURE(loadHall());
    gPhysics->initSet();
    const struct {
        EPhysicsMode mode;
        float z;
        float tolerance;
    } cases[] = { { ePhysicsModeLocked, 0.0f, 0.02f }, { ePhysicsModeSimulated, -16.0f, 0.05f } };
    for (const auto& k : cases) {
        CTestCharacter* c = makeCharacter("walker", CVector(12, 0, k.z), k.mode);
        const float floor = c->getFloorHeight();
        const CVector start(12.0f, floor, k.z);
        c->setPos(&start, nullptr);
        c->setSimPos();
        // Walking 10 a second at 45 degrees into the wall at x = 20.
        for (int i = 0; i < 60; i++) {
            CVector step(kFrame * 7.07f, 0.0f, kFrame * 7.07f);
            c->updateBodyForDisp(step, kFrame);
            frame(c);
        }
        EXPECT_NEAR(c->getPos().x, 20.0f - 1.0f, k.tolerance) << k.mode;
        EXPECT_GT(c->getPos().z, k.z + 12.0f) << k.mode << ": it kept going along the wall";
        EXPECT_NEAR(c->getPos().y, floor, 0.06f) << k.mode;
    }
}

} // namespace
