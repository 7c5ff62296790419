// A rigid body's mass distribution in its own frame: total mass, centre of
// mass and inertia tensor about the frame's origin. The Mass functions build
// it for the standard shapes, move, rotate, rescale and combine it, and check
// that it describes a possible body. A plain value: copied freely, owning
// nothing.
#pragma once

struct Mass {
    float mass;             // positive for a real body
    float centerOfMass[4];  // a physics vector: 3 floats stored in 4
    float inertia[12];      // symmetric, 3 rows of 4 floats
};

// 1 when m describes a possible body. A mass of 0 or less ("Mass is
// negative") and an inertia that is not positive definite ("I is not
// positive definite") are fatal; an inertia that the centre of mass makes
// impossible about that centre answers 0 silently.
int checkMass(Mass* m);

// Everything 0.
void MassSetZero(Mass* m);
// Zeroes m, then the mass, the centre and the symmetric inertia (diagonal
// I11, I22, I33; I12, I13, I23 mirrored below it), then checks it.
void MassSetParameters(Mass* m, float mass, float cgx, float cgy, float cgz, float I11, float I22, float I33,
                       float I12, float I13, float I23);

// Solid shapes centred at the origin, the inertia on the diagonal only. The
// direction of a capsule or cylinder is its axis: 1 x, 2 y, 3 z (no other
// value is accepted). A capsule's length is that of its cylindrical part,
// without the two hemispherical caps.
void MassSetSphere(Mass* m, float density, float radius);
void MassSetCapsule(Mass* m, float density, int direction, float radius, float length);
void MassSetCylinder(Mass* m, float density, int direction, float radius, float length);
void MassSetBox(Mass* m, float density, float lx, float ly, float lz);
void MassSetBoxTotal(Mass* m, float totalMass, float lx, float ly, float lz);

// Rescales to a new total mass (the current one must not be 0); the centre
// stays.
void MassAdjust(Mass* m, float newMass);
// Moves the body by (x, y, z) relative to its frame's origin (parallel
// axes); the inertia comes out symmetric from its upper triangle.
void MassTranslate(Mass* m, float x, float y, float z);
// Rotates the body by the 3 x 4 rotation R: inertia R I Rᵀ, centre R c.
void MassRotate(Mass* m, const float* R);
// Adds b to a; a b of mass 0 or less changes nothing.
void MassAdd(Mass* a, const Mass* b);
