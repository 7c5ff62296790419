// The cylinder geom (class 3): flat caps at ±length/2 along its local y
// axis (the second column of its rotation), the origin at the axis's
// middle. Against spheres, planes and capsules it has colliders of its own;
// against convex geoms it stands in as its hull companion, an inscribed
// prism of 4 to 16 sides by radius that it owns and rebuilds whenever its
// size changes.
#pragma once

#include "physics/core/collision_kernel.h"

struct phCylinder : phGeom {
    // A placeable geom in the space (null: in none) with its hull companion.
    phCylinder(phSpace* space, float radius, float length);
    // Destroys the hull companion.
    ~phCylinder() override;
    void computeAABB() override;

    float radius;
    float length;        // the whole length; the caps are at ±length/2
    phGeom* hullGeom;    // a convex geom in no space, posed by its users
};

// The sides of the hull companion of a cylinder of that radius.
int cylinderHullSides(float radius);

// A cylinder in the space; null when memory runs out.
phGeom* CreateCylinder(phSpace* space, float radius, float length);
// A new size: the hull companion is rebuilt to it and the geom marked moved.
void GeomCylinderSetParams(phGeom* geom, float radius, float length);
// The size, and the hull companion when hull is not null.
void GeomCylinderGetParams(phGeom* geom, float* radius, float* length, phGeom** hull);

// ---- Pair colliders ---------------------------------------------------------------------------
// The cylinder first; flags are not read. The normal points from the other
// geom into the cylinder; material is written 0. A sphere or a capsule
// makes one contact or none; a plane up to 3 (room for 3 is required).
int CollideCylS(phGeom* cylinder, phGeom* sphere, int flags, ContactGeom* contacts, int stride);
int CollideCylPlane(phGeom* cylinder, phGeom* plane, int flags, ContactGeom* contacts, int stride);
int CollideCylCapsule(phGeom* cylinder, phGeom* capsule, int flags, ContactGeom* contacts, int stride);

// Enters the colliders above in the colliders table.
void registerCylinderColliders();
