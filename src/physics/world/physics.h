// The physics driver: the world the level's bodies live in, stepped once a
// frame; and the sweep-and-prune space of moving objects.
#pragma once

#include "core/math/vector.h"

class CPhysics {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    bool isInitialised() const { return initialised; }

    // The world's gravity, units per second squared; (0, -32, 0) at first.
    void setGravity(const CVector& g) { gravity = g; }
    const CVector& getGravity() const { return gravity; }

    // Advances the world by seconds in that many equal steps. The game
    // passes a fixed 1/30 s in 2 steps whatever the frame's length. The
    // bodies and their solver arrive with the physics core; until then a
    // step moves nothing and is only counted.
    void process(float seconds, int steps);
    // Every body comes to rest; the world stays.
    void stop() {}
    // Called once a level's bodies are gone: nothing may be left.
    void makeSureWorldIsEmpty() {}

    // The steps taken and the time advanced since start-up.
    int getStepCount() const { return stepCount; }
    double getSimulatedSeconds() const { return simulatedSeconds; }

private:
    bool initialised = false;
    CVector gravity{ 0.0f, -32.0f, 0.0f };
    int stepCount = 0;
    double simulatedSeconds = 0.0;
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
