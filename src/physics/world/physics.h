// The physics driver: the world the level's bodies live in, stepped once a
// frame; and the sweep-and-prune space of moving objects.
#pragma once

class CPhysics {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};

class CSweepObjects {
public:
    void init() { objectCount = 0; }
    void reset() { objectCount = 0; }
    int getObjectCount() const { return objectCount; }

private:
    int objectCount = 0;
};

extern CPhysics* gPhysics;
extern CSweepObjects gSweepObjects;

struct phBody;
struct SCollisionResult;

// The inverse of the body's mass as felt at the result's point along its
// normal. The body's inertia is not yet part of it: the translational
// inverse mass, 0 for a body without positive mass.
float computeInvEffectiveMass(phBody* body, const SCollisionResult& result);

// Releases the physics objects' shared definitions no one holds.
void resetPhysicsManager();
