// Physics objects for the actor tests: definitions of one component, one
// logical part drawing the model's parts and one collision primitive, and a
// fixture that sets up physics objects on a level floor.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "core/math/vector.h"
#include "physics/world/physics_file_writer.h"

class CPhysicsObject;

// A solid cube's mass block of that mass and side centred on the centre,
// its inertia about the object's origin.
SPhysicsFileSource::SMass boxMass(float mass, const CVector& centre, float side);

// One component, one logical part, the model's first partCount parts drawn
// and one collision primitive of that kind and size about the centre.
SPhysicsFileSource objectSource(const char* name, const char* model, int partCount, int geomType, float size,
                                const CVector& centre, float mass);

// The physics object classes registered, an 80 ft floor at y = 0 and the
// gravity of 32 ft/s² down; the actors made are deleted at the end.
class PhysicsObjectFixture : public ActorKindsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes physics/NAME.phys2b.
    void addPhys(const char* name, const SPhysicsFileSource& source);
    // A physics object of the definition, set up at the place.
    CPhysicsObject* make(const char* name, const char* definition, const CVector& at, float heading = 0.0f);
    // Frames of dt: the enabled actors made, then the world.
    void run(float seconds, float dt, const std::function<void()>& each = nullptr);

    std::vector<CActor*> made;
};
