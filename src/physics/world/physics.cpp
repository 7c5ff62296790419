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

void CPhysics::process(float seconds, int steps)
{
    if (steps <= 0 || seconds <= 0.0f)
        return;
    const float step = seconds / (float)steps;
    for (int i = 0; i < steps; i++) {
        stepCount++;
        simulatedSeconds += step;
    }
}
