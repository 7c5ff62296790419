#include "physics/world/physics.h"

static CPhysics thePhysics;
CPhysics* gPhysics = &thePhysics;
CSweepObjects gSweepObjects;

void resetPhysicsManager()
{
}
