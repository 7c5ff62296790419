// The physics driver's tests: the global driver made and killed around each
// test, bodies of a unit box or a sphere of radius 0.5 placed in a world
// and space, and counters of the callbacks the driver runs.
#pragma once

#include <gtest/gtest.h>

#include <set>

#include "physics/world/physics.h"

struct phBody;
struct phGeom;
struct phJointContactGroup;

// gPhysics made before the test (with the scratch stack the level's
// colliders use) and killed after it, the sweep objects emptied.
class SPhysicsDriverTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

enum EBodyShape { kBox, kSphere };

// An awake body of mass 1 (a unit box or a sphere of radius 0.5) at
// (x, y, z) with its geom in the space.
phBody* addBody(phWorld* world, phSpace* space, EBodyShape shape, float x, float y, float z);
// Destroys the body's geoms and the body.
void destroyBody(phBody* body);

struct SCallbackCounts {
    int moved = 0;
    int frameEnds = 0;    // derivative callbacks with step 0
};
// Counts the body's moved callbacks and its end-of-frame derivative calls.
void watchBody(phBody* body, SCallbackCounts* counts);

struct SContactCounts {
    int calls = 0;
    int distinctGroups = 0;
    std::set<const phJointContactGroup*> groups;
};
// Counts the geom's contact callbacks and the distinct groups they bring.
void watchContacts(phGeom* geom, SContactCounts* counts);
