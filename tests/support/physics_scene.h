// A small physics scene for the tests of the world step: a world, a plain
// space and a contact joint group, with every contact of a colliding pair
// given the scene's surface (the physics driver's standard one unless the
// test changes it). Bodies are created awake. The scratch stack the convex
// colliders work on is made when there is none.
#pragma once

#include <string>
#include <vector>

#include "physics/core/joint.h"
#include "physics/core/velocity.h"

struct phSpace;

struct SPhysicsScene {
    // The contact group's arenas start with contactArenaBytes each (0: they
    // grow as the contacts come, saying so).
    explicit SPhysicsScene(float gravityY = -32.0f, int contactArenaBytes = 0);
    ~SPhysicsScene();

    // Shapes with a body of the given mass at (x, y, z), unturned.
    phBody* addBox(float lx, float ly, float lz, float mass, float x, float y, float z);
    phBody* addSphere(float radius, float mass, float x, float y, float z);
    // A convex body from the mesh (vertices about the body's centre of mass)
    // and a cylinder along the body's y axis.
    phBody* addConvex(const std::vector<float>& verts, const std::vector<unsigned short>& tris, float mass, float x,
                      float y, float z);
    phBody* addCylinder(float radius, float length, float mass, float x, float y, float z);
    // A static plane n . p = d.
    phGeom* addPlane(float nx, float ny, float nz, float d);

    // One step: the space's pairs into contact joints (collide), the world
    // step, the group cleared for the next (finishStep). A test that looks
    // at the contact joints, or changes them, calls the two halves itself.
    void step(float h = 1.0f / 60.0f);
    void collide();
    void finishStep(float h = 1.0f / 60.0f);
    // The contact joints the last collide hung on body, in its groups.
    std::vector<phJointContact*> contactsOf(phBody* body) const;
    // Each body's position and quaternion, one line, for a trace.
    std::string poses() const;

    phWorld* world;
    phSpace* space;
    phJointGroup* group;
    ContactSurface surface;
    int maxContacts = 5;          // asked of each pair's collider
    std::vector<phBody*> bodies;  // in the order added
};

// The driver's standard surface (mode 0x3014, friction 0.82, bounce 0.1
// above 0.1 units/s, normal CFM 1e-5).
ContactSurface standardContactSurface();
