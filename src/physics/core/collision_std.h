// The simple shape geoms: sphere, box, capsule (a cylinder of a given length
// closed by hemispheres, along its local z axis) and the infinite plane.
// Each adds only its shape parameters to phGeom and computes its own
// bounds. Lengths are stored as given, zero and negative ones included.
// The accessors do not check the class: call them on a geom of the class
// they name.
#pragma once

#include "physics/core/collision_kernel.h"

struct phSphere : phGeom {
    phSphere(phSpace* space, float radius);
    void computeAABB() override;
    float radius;
};

struct phBox : phGeom {
    phBox(phSpace* space, float lx, float ly, float lz);
    void computeAABB() override;
    float lengths[4];   // full side lengths along the box's local x, y, z
};

struct phCapsule : phGeom {
    phCapsule(phSpace* space, float radius, float length);
    void computeAABB() override;
    float radius;
    float length;       // between the centres of the two end spheres
};

// The plane a x + b y + c z = d, (a, b, c) its unit normal pointing out of
// the solid half-space. Not placeable.
struct phPlane : phGeom {
    phPlane(phSpace* space, float a, float b, float c, float d);
    // ±999999 on every axis, whatever the plane.
    void computeAABB() override;
    float params[4];
};

// Shapes in the space (null: in none); the bounds come with the first clean
// pass. "Out of memory" is fatal.
phGeom* CreateSphere(phSpace* space, float radius);
phGeom* CreateBox(phSpace* space, float lx, float ly, float lz);
phGeom* CreateCapsule(phSpace* space, float radius, float length);
// The plane a x + b y + c z = d; (a, b, c) is normalised, d kept.
phGeom* CreatePlane(phSpace* space, float a, float b, float c, float d);

// Each setter marks the geom moved.
void GeomSphereSetRadius(phGeom* geom, float radius);
float GeomSphereGetRadius(phGeom* geom);
void GeomBoxSetLengths(phGeom* geom, float lx, float ly, float lz);
// lx, ly, lz into out[0..2].
void GeomBoxGetLengths(phGeom* geom, float* out);
void GeomCapsuleSetParams(phGeom* geom, float radius, float length);
void GeomCapsuleGetParams(phGeom* geom, float* radius, float* length);
// a, b, c, d into out[0..3].
void GeomPlaneGetParams(phGeom* geom, float* out);
// The record of the geom's class (the base record's for a class without
// one here), and a pose block when the geom owns one.
int GeomGetSizeInBytes(phGeom* geom);
