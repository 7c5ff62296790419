// The convex geom (class 4): a closed convex triangle mesh, built once from
// its vertices and triangles into the hull the collision queries test.
// Coplanar triangles merge into polygonal faces (up to 16 corners, listed in
// the triangles' winding, 0xFF after a shorter list), the edges shrink to
// one per direction, and an interior centre is found with the radius of the
// largest sphere about it inside the hull (minDistOut, the level geom's
// tunnelling guard). Vertices and centre are kept in the geom's own frame
// and, refreshed with the bounds, in world coordinates.
//
// The builder works in fixed storage: 36 faces, 28 outline edges and 16
// corners a face, 48 edge directions of 16 edges each, vertex indices below
// 255. Input beyond any of these is refused with a fatal message naming the
// limit, as is a triangle naming a vertex past the array. Triangles of no
// area (or not finite) are skipped.
//
// The mass functions integrate the same mesh at uniform density; the pair
// colliders run the collision queries' hull tests and write at most
// kConvexMaxContacts contacts whatever the caller asks.
#pragma once

#include "collision/collide_primitive.h"
#include "console/types.h"
#include "core/math/vector.h"
#include "physics/core/collision_kernel.h"

class CCollisionInfo;
struct Mass;
struct SCollisionResult;

enum {
    kConvexMaxContacts = 12,     // callers of the convex colliders give room for this many
    kConvexWarnTextSize = 96,    // the build warning's buffer
    kConvexMaxFaces = 36,
    kConvexMaxFaceEdges = 28,
    kConvexMaxFaceVerts = 16,
    kConvexMaxDirections = 48,
    kConvexMaxDirectionEdges = 16,
    kConvexMaxVertexIndex = 254, // 0xFF ends a face list
};

struct phConvex : phGeom {
    // A placeable geom in the space (null: in none) with no hull yet.
    explicit phConvex(phSpace* space);
    // Frees the local vertices and the block of world vertices, faces and edges.
    ~phConvex() override;
    // The world vertices, centre and bounds from the geom's pose.
    void computeAABB() override;
    // The same at another pose (rotation: 3 rows of 4 floats), no transform
    // step: places a hull at another geom's pose.
    void computeAABB(const float* R, const float* pos);
    // Builds the hull (replacing an earlier one). A nearly co-linear outline
    // writes its warning line into warnText (kConvexWarnTextSize bytes, null
    // for none) and sets *warned; the geom is built all the same.
    void setParams(const float* verts, int vertexCount, const unsigned short (*indices)[3], int triangleCount,
                   char* warnText, bool* warned);

    CVector centerLocal;
    CVector centerWorld;
    float minDistOut;                   // the nearest face plane's distance from the centre
    CVector* vertsLocal;                // owned
    CVector* vertsWorld;                // heads the second owned block
    s32 vertexCount;
    u8 (*faceVerts)[16];                // in the second block
    s32 faceCount;
    SCollisionConvexHull::SEdge* edges; // in the second block: one edge per direction
    s32 edgeCount;
};

// A convex geom in the space from verts (3 floats each) and indices (3 per
// triangle, counter-clockwise seen from outside); see setParams.
phGeom* CreateConvex(phSpace* space, const float* verts, int vertexCount, const unsigned short* indices,
                     int triangleCount, char* warnText, bool* warned);
// The hull's world vertices and centre, and its face and edge arrays; the
// Local form gives the vertices and centre in the geom's own frame. Either
// way the face and edge arrays are the same.
void GeomConvexGetParams(phGeom* g, CVector** verts, int* vertexCount, u8 (**faces)[16], int* faceCount,
                         SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* center);
void GeomConvexGetParamsLocal(phGeom* g, CVector** verts, int* vertexCount, u8 (**faces)[16], int* faceCount,
                              SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* center);
float GeomConvexMinDistOut(phGeom* g);

// ---- Mass of a closed triangle mesh -------------------------------------------------------
// At density 1 (mass = volume), at a density, or scaled to a total mass; the
// centre is the mesh's centroid, the inertia about it in the mesh's axes.
// A count, density or total of 0 or less, or a triangle naming a vertex
// past the array, is fatal; an inside-out mesh fails checkMass.
void massUniformDensityConvex(Mass* m, const float* verts, int vertexCount, const unsigned short* indices,
                              int triangleCount);
void MassSetConvex(Mass* m, float density, const float* verts, int vertexCount, const unsigned short* indices,
                   int triangleCount);
void MassSetConvexTotal(Mass* m, float totalMass, const float* verts, int vertexCount, const unsigned short* indices,
                        int triangleCount);

// ---- Pair colliders ------------------------------------------------------------------------
// The convex geom first; flags are not read. Normals point from the second
// geom towards the convex.
int CollideConvexSphere(phGeom* convex, phGeom* sphere, int flags, ContactGeom* contacts, int stride);
int CollideConvexPlane(phGeom* convex, phGeom* plane, int flags, ContactGeom* contacts, int stride);
int CollideConvexBox(phGeom* convex, phGeom* box, int flags, ContactGeom* contacts, int stride);
int CollideConvexCapsule(phGeom* convex, phGeom* capsule, int flags, ContactGeom* contacts, int stride);
// Against the cylinder's hull companion placed at the cylinder's pose.
int CollideConvexCylinder(phGeom* convex, phGeom* cylinder, int flags, ContactGeom* contacts, int stride);
int CollideConvexConvex(phGeom* convex1, phGeom* convex2, int flags, ContactGeom* contacts, int stride);

// Sets a query the caller constructed up as the convex geom's hull, its
// results going to the caller's kConvexMaxContacts records, every actor
// ignored. True.
bool setupInfoConvex(CCollisionInfo& query, SCollisionResult* results, phGeom* convex);
// The query's valid results (the first kConvexMaxContacts) as contacts,
// one every stride bytes with no gaps; the geoms and the flag change
// nothing. The number written.
int processContactList(CCollisionInfo* query, phGeom* g1, phGeom* g2, ContactGeom* out, int stride, bool);

// Enters the colliders above in the colliders table.
void registerConvexColliders();
