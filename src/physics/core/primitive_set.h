// The geom that stands for the whole level's collision geometry (class 6):
// no pose, no body, and bounds that every broad phase pairs with everything.
// The physics world makes one per run and keeps it.
//
// A body's geom meets the level through the set colliders: the geom becomes
// a collision query against the level's tree, whose contacts (at most 12,
// normals from the level towards the geom) become ContactGeoms. Before the
// query a geom that moved far in the step casts a ray from where it was to
// where it is; when the ray meets the level the body is put back short of
// the hit and one more contact holds it there.
#pragma once

#include "physics/core/collision_kernel.h"

class CBoundingBox3D;
class CCollisionInfo;
struct CBoundingVolumeNode;
struct SCollisionInfoPhys;
struct SCollisionResult;

struct phSet : phGeom {
    explicit phSet(phSpace* space);
    // ±999999 on every axis.
    void computeAABB() override;
};

// Level contacts whose normals point against each other (a body pressed
// between the two faces of thin geometry) take their triangles' own face
// normals, which point out of the face each was met on. Walks the results
// in order and stops at the first without a triangle; the number of
// normals replaced.
int opposingNormals(SCollisionResult* results, int count);

// A set geom in the space (null: in none), its bounds computed; null when
// memory is short.
phGeom* CreateSet(phSpace* space);

// The set colliders: the first geom is a body's (of the named class), the
// second the set geom; the flags are not read and up to 12 contacts are
// written, one every stride bytes.
int CollideSetSphere(phGeom* geom, phGeom* set, int flags, ContactGeom* contacts, int stride);
int CollideSetBox(phGeom* geom, phGeom* set, int flags, ContactGeom* contacts, int stride);
int CollideSetCapsule(phGeom* geom, phGeom* set, int flags, ContactGeom* contacts, int stride);
int CollideSetCylinder(phGeom* geom, phGeom* set, int flags, ContactGeom* contacts, int stride);
int CollideConvexSet(phGeom* geom, phGeom* set, int flags, ContactGeom* contacts, int stride);
// Enters the set colliders in the colliders table.
void registerSetColliders();

// What the tunnelling check found: state 2 when the geom was put back, with
// the corrected centre, the normal of the triangle the ray met and the
// depth (half the geom's size) of the contact that holds it there.
struct STunnelingData {
    s32 state;
    float point[3];
    float normal[3];
    float depth;
};

// A geom's size for the tunnelling tests: the sphere's and capsule's radius,
// half the box's smallest side, the smaller of a cylinder's radius and
// length, a convex geom's minDistOut.
float setGeomTunnelingSize(const phGeom* geom);
// 1 when the geom cannot have tunnelled in the step: no body, a body of the
// lowest fidelity, a negative size, no motion, or (for a geom of size 0.1 or
// more whose body is not held) a motion of at most 0.9 of its size.
int checkTunnelingTrivialReject(phGeom* geom, float size);
// The ray from the geom's previous position to 0.01 past its present one,
// through the level's tree (actors ignored, save physics objects for a geom
// of category 0x2000). On a hit the body and all its geoms move back along
// the motion to half the size + 0.02 short of it (never behind the previous
// position); velocities stay. Leaves the query reset.
void checkTunneling(CCollisionInfo* query, phGeom* geom, float size, STunnelingData& data);
// Runs the query (already holding the geom's primitive) against the level's
// tree into results, adds the tunnelling contact when there is one, and
// copies the results to the contacts with their surface words; the count.
int createContactList(CCollisionInfo* query, SCollisionResult (*results)[12], phGeom* geom, phGeom* set,
                      ContactGeom* contacts, int stride, bool unused, STunnelingData& data);
// The level tree's leaves that the geom's bounds touch, written from list
// on: the pointer past the last (list when none), or null without writing
// anything when the geom may have tunnelled and needs the set colliders.
CBoundingVolumeNode** CollideSetCreateTriList(phGeom* geom, CBoundingVolumeNode** list);
