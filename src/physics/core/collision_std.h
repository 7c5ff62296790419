// The simple shape geoms: sphere, box, capsule (a cylinder of a given length
// closed by hemispheres, along its local z axis) and the infinite plane.
// Each adds only its shape parameters to phGeom and computes its own
// bounds. Lengths are stored as given, zero and negative ones included.
// The accessors do not check the class: call them on a geom of the class
// they name.
#pragma once

#include "core/math/vector.h"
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

// A transformed geom's world pose before its bounds are taken (every
// shape's computeAABB starts with it). Unlike the pose update of the
// transform operations, the position before the move stays in
// prevPosition, unless the body holds it for the tunnelling test.
void refreshTransformedPose(phGeom* geom);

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

// ---- Pair colliders ---------------------------------------------------------------------------
// Each has the colliders table's signature (collision_kernel.h): it writes
// position, normal and depth of each contact, one record every stride
// bytes, the normal a unit vector pointing from the second geom towards the
// first, the depth the penetration along it (0: touching). The low 16 bits
// of flags are the most contacts the caller has room for; the colliders
// that read them say so.
int CollideSphereSphere(phGeom* sphere1, phGeom* sphere2, int flags, ContactGeom* contacts, int stride);
int CollideSphereBox(phGeom* sphere, phGeom* box, int flags, ContactGeom* contacts, int stride);
int CollideSpherePlane(phGeom* sphere, phGeom* plane, int flags, ContactGeom* contacts, int stride);
// Up to 3 contacts, as flags allow (at least 1): the deepest corner first.
int CollideBoxPlane(phGeom* box, phGeom* plane, int flags, ContactGeom* contacts, int stride);
int CollideCapsuleSphere(phGeom* capsule, phGeom* sphere, int flags, ContactGeom* contacts, int stride);
// Up to 2 contacts whatever flags say: room for 2 is required.
int CollideCapsuleBox(phGeom* capsule, phGeom* box, int flags, ContactGeom* contacts, int stride);
// Up to 2 contacts for parallel capsules when flags allow.
int CollideCapsuleCapsule(phGeom* capsule1, phGeom* capsule2, int flags, ContactGeom* contacts, int stride);
// Up to 2 contacts when flags allow: the end deeper in the plane first.
int CollideCapsulePlane(phGeom* capsule, phGeom* plane, int flags, ContactGeom* contacts, int stride);
// A face against a face gives up to 8 clipped points culled to what flags
// allow (at least 1); an edge against an edge one contact.
int CollideBoxBox(phGeom* box1, phGeom* box2, int flags, ContactGeom* contacts, int stride);

// Enters the colliders above in the colliders table.
void registerStdColliders();

// ---- Box against box ------------------------------------------------------------------------
// The separating-axis test of two oriented boxes (centres p, rotations R,
// full side lengths side) over their 15 candidate axes, with the contact
// manifold: writes position and depth of each contact (not the normal),
// the separating normal pointing from box 1 towards box 2, the depth and
// the code of the axis chosen (1 to 6 a face of box 1 or 2, 7 to 15 an edge
// pair). The number of contacts; 0 when the boxes are apart.
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float* normal, float* depth, int* code, int maxc, ContactGeom* contacts, int stride);
// Clips the quadrilateral quad (4 points, x and y alternating) to the
// rectangle |x| < h[0], |y| < h[1]; up to 8 points to ret (16 floats), their
// number returned.
int intersectRectQuad(const float* h, const float* quad, float* ret);
// Chooses m of the n points (x and y alternating), spread by their angle
// about the centroid, starting with first; their indices to chosen.
void cullPoints(int n, const float* points, int m, int first, int* chosen);

// ---- Segment clipping -----------------------------------------------------------------------
// Clips the segment s-e in place to the slab -h <= x . axis <= h, axis
// pointing at the first element of a rotation's column (read at axis[0],
// axis[4], axis[8]). 0, leaving both unchanged, when both ends lie beyond
// the same face; else 2.
int clipSegToBoxAxis(CVector& s, CVector& e, const float* axis, float h);
// Clips the segment to the oriented box (centre, rotation R, half extents):
// 1 with the clipped ends written back, or 0 with s and e unchanged when
// nothing of it is inside.
int clipSegToBox(CVector& s, CVector& e, const CVector& centre, const float* R, const CVector& half);
