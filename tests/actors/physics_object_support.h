// Physics object definitions for the actor tests: one component, one
// logical part drawing the model's parts and one collision primitive.
#pragma once

#include "core/math/vector.h"
#include "physics/world/physics_file_writer.h"

// A solid cube's mass block of that mass and side centred on the centre,
// its inertia about the object's origin.
SPhysicsFileSource::SMass boxMass(float mass, const CVector& centre, float side);

// One component, one logical part, the model's first partCount parts drawn
// and one collision primitive of that kind and size about the centre.
SPhysicsFileSource objectSource(const char* name, const char* model, int partCount, int geomType, float size,
                                const CVector& centre, float mass);
