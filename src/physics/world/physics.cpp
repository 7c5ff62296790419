#include "physics/world/physics.h"

#include "physics/core/ph_body.h"

static CPhysics thePhysics;
CPhysics* gPhysics = &thePhysics;
CSweepObjects gSweepObjects;

void resetPhysicsManager()
{
}

float computeInvEffectiveMass(phBody* body, const SCollisionResult&)
{
    Mass mass;
    BodyGetMass(body, &mass);
    return mass.mass > 0.0f ? 1.0f / mass.mass : 0.0f;
}
