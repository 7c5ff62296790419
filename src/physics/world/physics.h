// The physics driver: the world the level's bodies live in, stepped once a
// frame, and the chunk world of the level's debris; the sweep-and-prune
// space of moving objects with its quadtree over the level; the ground
// types of surfaces.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

struct phGeom;
struct phSpace;
struct phWorld;

class CPhysics {
public:
    // Makes the main space, the chunk world (gravity (0, -32, 0)) and its
    // space.
    void init();
    // Destroys them with their bodies and geoms.
    void kill();
    bool isInitialised() const { return initialised; }
    // A loaded set gets its level geom (physSetID: category 1, colliding
    // with everything); killSet destroys it.
    void initSet();
    void killSet();

    // The space of the level's own geoms (actors' boxes); null before init.
    phSpace* space = nullptr;
    // The debris of the level's breakables lives here; null before init.
    phWorld* chunkWorld = nullptr;
    phSpace* chunkSpace = nullptr;

    // Pounds (clamped to 0.5 ... 10000) to physics mass, one unit of mass
    // being gPhysicsWeightScale pounds; and back.
    static float convertLbsToMass(float lbs);
    static float convertMassToLbs(float mass);
    // The factor an impulse is multiplied by to become the force of one step
    // of 1/60 s, and half of it for the per-frame impulses of characters
    // and bone-simulation actors.
    static float getImpulseScalar() { return 60.0f; }
    static float getImpulseScalar2() { return 30.0f; }

    // The world's gravity, units per second squared; (0, -32, 0) at first.
    void setGravity(const CVector& g) { gravity = g; }
    const CVector& getGravity() const { return gravity; }

    // Advances the world by seconds in that many equal steps. The game
    // passes a fixed 1/30 s in 2 steps whatever the frame's length. The
    // bodies and their solver arrive with the physics core; until then a
    // step moves nothing and is only counted.
    void process(float seconds, int steps);
    // Wakes the bodies touching the geom: until contacts are kept between
    // steps, those whose box geoms in the main space overlap its box.
    void activateIsland(phGeom* geom);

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

// A complete quadtree over the level's box in x and z (the full height in
// y): 341 nodes in 5 levels, node k's children 4k + 1 to 4k + 4, child q on
// the upper x side of its parent's centre when bit 0 of q is set and on the
// upper z side when bit 1 is; nodes 85 to 340 are the 256 leaves.
struct SQuadnode {
    s16 child[4];
    CBoundingBox3D box;
    CVector centre;
};

class CSweepObjects {
public:
    enum { kQuadtreeNodes = 341, kQuadtreeLeaves = 256, kQuadtreeLevels = 5 };

    void init() { objectCount = 0; }
    void reset() { objectCount = 0; }
    int getObjectCount() const { return objectCount; }
    // Builds the quadtree over the loaded level's box.
    void initQuadtree(const CBoundingBox3D& levelBox);
    void freeQuadtree();
    // The quadtree's nodes (null when none) and its root (-1 when none).
    const SQuadnode* getQuadtree() const { return quadtree; }
    int getQuadtreeRoot() const { return quadtree ? 0 : -1; }

private:
    int objectCount = 0;
    SQuadnode* quadtree = nullptr;
};

// The two-letter code of a ground type ("df" outside 0 to 30) and its debug
// colour (0xFFFF00FF outside 0 to 30).
const char* getGroundTypeCode(int groundType);
u32 getGroundTypeDebugColor(int groundType);

extern CPhysics* gPhysics;
// Pounds in one unit of physics mass; nothing changes it.
extern const float gPhysicsWeightScale;
extern CSweepObjects gSweepObjects;

struct phBody;
struct SCollisionResult;

// The inverse of the body's mass as felt at the result's point along its
// normal. The body's inertia is not yet part of it: the translational
// inverse mass, 0 for a body without positive mass.
float computeInvEffectiveMass(phBody* body, const SCollisionResult& result);

// Releases the physics objects' shared definitions no one holds.
void resetPhysicsManager();
