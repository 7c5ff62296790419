// The plain records the collision queries describe shapes by: a triangle of
// a list, a ray, a sphere, a tube (the core of capsules and cylinders), a
// particle on a parabola, an oriented box, and the two small polyhedra (the
// collide mesh, a set of triangles that moves during the query, and the
// convex hull); with their set-up, their frame changes and the conservative
// boxes a query rejects geometry with. Not polymorphic: the query's
// primitive type says which record its union holds, and the records there
// are built and released by named operations, not constructors.
//
// Frame changes (instance) take a record into the frame of an origin and a
// matrix M: a point p becomes (p - origin)·M (a row vector times M), a
// direction d becomes d·M.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/float4.h"
#include "core/math/vector.h"

class CXForm;

// Normalises (x, y, z) in place without overflow, dividing by the largest
// magnitude first; answers the length it had. A zero vector stays zero.
float collide_Normalize(float& x, float& y, float& z);
inline float collide_Normalize(CVector& v)
{
    return collide_Normalize(v.x, v.y, v.z);
}

// One triangle of a list: its corners with the unit normal interleaved, then
// the flags of the edges (bit e: edge e to e + 1) and corners (bit 3 + i)
// that may report contacts.
struct SCollisionTri {
    CVector v0;
    float nx;
    CVector v1;
    float ny;
    CVector v2;
    float nz;
    u32 flags;

    const CVector& vertex(int i) const { return i == 0 ? v0 : i == 1 ? v1 : v2; }
    CVector& vertex(int i) { return i == 0 ? v0 : i == 1 ? v1 : v2; }
    CVector normal() const { return CVector(nx, ny, nz); }
    void setNormal(const CVector& n) { nx = n.x, ny = n.y, nz = n.z; }
    // The normal (V1 - V0) x (V2 - V1), normalised; zero and false when the
    // edges are parallel within a relative tolerance.
    bool computeNormal();
    // An edge shorter than 1/24, an area below 1/288 or a normal far from
    // unit length.
    bool isSuspicious() const;
    // Whether the point, taken to lie in the triangle's plane, lies inside
    // it or on its border.
    bool containsPoint(const CVector& p) const;
    // Whether edge e (corner e to e + 1) is left to the neighbour that
    // shares it: its flag is clear and it runs from the larger corner to the
    // smaller (by x, then y, then z), so of two triangles along a shared
    // edge exactly one answers for it.
    bool edgeGoesToNeighbour(int e) const;
};

// A triangle with its edge vectors, as the clippers and the collide mesh
// keep it. The edges are not normalised.
struct SEdgeTri : SCollisionTri {
    CVector edge[3];   // V1 - V0, V2 - V1, V0 - V2

    // A copy of the triangle with its edges.
    void setup(const SCollisionTri& tri);
    void computeEdges();
};

struct SCollisionRay {
    CVector start;
    CVector end;
    CVector delta;     // end - start

    // Each vector written as the walks read it (store3): the query's ray
    // set-up is built into its callers.
    void setup(const float* s, const float* e)
    {
        const float4 from = load3(s), to = load3(e);
        store3(&start.x, from);
        store3(&end.x, to);
        store3(&delta.x, to - from);
        unitMade = false;
    }
    void instance(const SCollisionRay& src, const CVector& origin, const CMatrix& m);
    const CVector& getOrg() const { return start; }
    const CVector& getDelta() const { return delta; }
    // The unit direction (zero for a zero-length ray) and the length, made
    // from delta when first asked for: the level's walk and the triangle
    // trees work from delta alone, and the square root and divisions cost a
    // ray that never needs them a good part of its time.
    const CVector& dir() const
    {
        if (!unitMade)
            makeUnit();
        return unitDir;
    }
    float length() const
    {
        if (!unitMade)
            makeUnit();
        return unitLength;
    }

private:
    void makeUnit() const;
    mutable CVector unitDir;
    mutable float unitLength;
    mutable bool unitMade;
};

struct SBaseSphere {
    CVector centre;
    float radius;

    const CVector& getOrg() const { return centre; }
};

struct SCollisionSphere : SBaseSphere {
    float radiusSq;

    void setup(const float* centre, float radius);
    void instance(const SCollisionSphere& src, const CVector& origin, const CMatrix& m);
    // The centre's box, with centre + t·m when t > 0, grown by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
};

// A segment with a radius.
struct SBaseTube {
    CVector origin;    // the first end of the axis segment
    float radius;
    CVector delta;     // the whole axis segment
};

// The core of capsules (round ends) and cylinders (flat ends).
struct SCollisionTube : SBaseTube {
    float halfLength;
    CVector axis;      // unit
    float radiusSq;
    CVector perpU;     // (perpU, perpV, axis) is a right-handed frame
    CVector perpV;
    // Of a moving tube (zero when the motion runs along the axis):
    CVector deltaNormal;      // unit normal of the plane of the axis and the motion
    CVector deltaBinormal;    // deltaNormal x delta
    CVector motionBinormal;   // motion x deltaNormal

    // The axis p0..p1 with radius r and a frame about the axis.
    void setup(const float* p0, const float* p1, float r);
    // The sweep fields for a motion m (after setup).
    void setupDeltaNormal(float mx, float my, float mz);
    void setupDeltaNormal(const CVector& m) { setupDeltaNormal(m.x, m.y, m.z); }
    // The axis and frame moved; the sweep fields are left as they are.
    void instance(const SCollisionTube& src, const CVector& origin, const CMatrix& m);
    // Both ends at the start and moved by t·m (whatever the sign of t),
    // grown by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
    // Both ends, grown by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box) const;
    CVector end() const { return origin + delta; }
};

struct SCollisionCapsule : SCollisionTube {
    // The physics pose (position, the 3x4 rotation in rows of four): the
    // axis is the body's z axis, centred on the position.
    void setupPhys(const float* position, const float* rotation, float length, float radius);
};

struct SCollisionCylinder : SCollisionTube {
    // The same with the body's y axis as the axis (frame x, z, y).
    void setupPhys(const float* position, const float* rotation, float length, float radius);
};

// A point moving along position + velocity t + acceleration t² / 2.
struct SCollisionParticle {
    CVector position;
    CVector velocity;
    CVector acceleration;

    void setup(const CVector& position, const CVector& velocity, const CVector& acceleration);
    void instance(const SCollisionParticle& src, const CVector& origin, const CMatrix& m);
    CVector positionAt(float t) const { return position + velocity * t + acceleration * (0.5f * t * t); }
    // The path's box from 0 to t, its turning points included.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
};

// An oriented box. Vertex k (0-7) is centre + Σ s_i·halfExtent[i]·axis[i]
// with s_i = +1 where bit i of k is set, -1 otherwise; face 2i faces
// -axis[i], face 2i + 1 faces +axis[i].
struct SBaseBox {
    CVector axis[3];       // unit
    float halfExtent[3];
    CVector centre;
};

// Vertex k of the box.
void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int k);

struct SCollisionBox : SBaseBox {
    // The physics pose: axis i is column i of the 3x4 rotation; sides are
    // the full side lengths.
    void setupPhys(const float* position, const float* rotation, const float* sides);
    void instance(const SCollisionBox& src, const CVector& origin, const CMatrix& m);
    // The eight vertices, grown by 0.05.
    void calcBoundingBox(CBoundingBox3D& box) const;
    // The same grown by the whole motion m (t is not used).
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
    // The eight vertices, 24 floats, vertex k at 3k.
    void computeVertices(float* out) const;
    // 1 outside, 0 within 0.01 of the surface, -1 inside.
    int containsPoint(const CVector& p) const;
    // The face whose outward normal points most against dir (dir not
    // zero); best is that normal · dir, normal (when given) the normal.
    int mostParallelFace(const CVector& dir, float& best, CVector* normal) const;
};

// A set of triangles that moves during the query: static (kind 0), moved by
// one displacement (1) or rotating, each face with its own end (2). It
// owns its face arrays; the query record builds it with constructor() and
// releases it with reset().
struct SCollisionCollideMesh {
    // One face at the start of the motion, with its bounds over the motion.
    struct SFaceStart : SEdgeTri {
        CBoundingBox3D bounds;
    };
    // One face of a rotating mesh.
    struct SFaceRotation {
        SEdgeTri endTri;           // the face at the end of the motion
        CVector vertexMotion[3];   // of each vertex over the whole motion
        CVector faceMotion;        // of the whole face over the whole motion
    };
    // What initStart builds the faces from: vertices and index triples.
    struct SMeshSetup {
        const CVector* vertices;
        s32 vertexCount;
        const u16 (*triangles)[3];
        s32 triangleCount;
        CVector corners[8];   // the vertices of a box set-up

        SMeshSetup() {}
        // The box's corners (CBoundingBox3D::corner order) and kBoxTri.
        explicit SMeshSetup(const CBoundingBox3D& box);
    };
    enum EKind {
        eKindNone = -1,
        eKindStatic = 0,
        eKindLinear = 1,
        eKindRotating = 2,
    };
    // The twelve outward-wound triangles of a box over its corners.
    static const u16 kBoxTri[12][3];

    s32 kind;
    CVector velocity;     // the displacement over the whole motion (kind 1)
    CVector centroid;     // the mean of the face vertices at the start
    CVector spare;        // carried by copies and frames, read by nothing
    s32 faceCount;
    SFaceStart* faces;
    SFaceRotation* rotations;   // kind 2 only
    s32 faceCapacity;           // entries the arrays hold

    // Kind -1, zero vectors, no faces.
    void constructor();
    // Frees the arrays, then as constructor().
    void reset();
    // Room for n faces (and n rotation records when rotating): the arrays
    // are kept when they hold n and are of that sort; faceCount is n. New
    // entries are not initialised.
    void resize(int n, bool rotating);
    // The faces from the set-up's triangles placed by xform: vertices,
    // edges, unit normals and the centroid. At most faceCount faces are
    // filled, and faceCount becomes the number filled.
    void initStart(const SMeshSetup& setup, const CXForm& xform);
    // A deep copy of src.
    void copy(const SCollisionCollideMesh& src);
    // src moved into the frame of origin and M.
    void instance(const SCollisionCollideMesh& src, const CVector& origin, const CMatrix& m);
    // Every face's bounds over the motion up to t (t < 0: the start), and
    // their union. An unknown kind is fatal.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
    void calcAABBLinear(CBoundingBox3D& box, int face, float t) const;
    void calcAABBRotate(CBoundingBox3D& box, int face, float t) const;
    // Face i at time t (per vertex or as a whole for a rotating mesh), and
    // t before the end of the motion; the flags are not written.
    void interpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const;
    void backInterpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const;
    // The first vertex farthest along dir; nothing is written for a null
    // out or dir or an empty mesh.
    void getSupportPoint(float* out, const float* dir) const;

    int getMeshType() const { return kind; }
    const CVector& getCGStart() const { return centroid; }
    CVector getCGEnd() const { return centroid + velocity; }
    const SFaceStart* getFaceStart() const { return faces; }
    int getFaceCount() const { return faceCount; }
};

// A closed convex polyhedron: vertices, faces as lists of up to 16 vertex
// indices (0xFF ends a shorter list), edges as index pairs. The vertex,
// face and edge arrays are borrowed from the physics' convex geom, except
// the vertices that a frame change makes, which the hull owns; the face
// planes are built on demand and owned.
struct SCollisionConvexHull {
    enum { kMaxFaceVerts = 16, kNoVertex = 0xFF };
    struct SFace {
        CVector normal;   // unit, outward
        float d;          // the plane normal · x = d
        s32 vertexCount;  // 3-16

        // Whether p lies in the face (within 0.01 of its plane and inside
        // every edge within 0.01); list is the face's index list.
        bool containsPointCH(const CVector* p, const u8* list, const CVector* verts) const;
    };
    struct SEdge {
        u8 v[2];
    };

    s32 vertexCount;
    s32 edgeCount;
    s32 faceCount;
    mutable s32 facePlaneCapacity;
    CVector centre;          // an interior point
    CVector* vertices;
    mutable SFace* facePlanes;
    SEdge* edges;
    u8 (*faceVerts)[kMaxFaceVerts];
    u8 ownsVertices;         // 1: vertices were made by instanceConvexHull
    mutable u8 planesValid;  // 1: facePlanes match the vertices

    // All zero.
    void constructorConvexHull();
    // Frees the face planes and owned vertices.
    void destructorConvexHull();
    // Borrows the arrays (owned vertices are freed first).
    void setupConvexHull(const CVector& centre, CVector* vertices, int vertexCount, u8 (*faceVerts)[16],
                         int faceCount, SEdge* edges, int edgeCount);
    // src's vertices moved into the frame of origin and M, owned; the rest
    // borrowed from src; the planes go stale.
    void instanceConvexHull(const SCollisionConvexHull& src, const CVector& origin, const CMatrix& m);
    // Builds facePlanes (Newell normals) and sets planesValid.
    void setupConvexHullFaces() const;
    // The box of the vertices, not grown.
    void calcBoundingBox(CBoundingBox3D& box) const;
    // 1 outside, 0 on the surface, -1 inside (tolerance from 0.01 up with
    // the point's distance). Needs valid planes.
    int containsPointCH(const CVector* p) const;
    bool faceHasVert(int face, int vert) const;
    // The least (greatest) projection of the vertices on (x, y, z) and the
    // first vertex that has it.
    float computeIntervalMinVert(float x, float y, float z, int& index) const;
    float computeIntervalMaxVert(float x, float y, float z, int& index) const;
    // The vertex joined to vert by a face edge parallel to the edge or dir
    // (either sense); kNoVertex when none.
    u8 findEdgeVert(u8 vert, SEdge edge) const;
    u8 findEdgeVert(u8 vert, const CVector& dir) const;
    // The vertex joined to vert by the face edge most nearly perpendicular
    // to dir; best is |dir x e|² / |e|² of it.
    u8 getEdgeVertPerp(u8 vert, const CVector& dir, float& best) const;
    // The face whose normal points most against dir; best its normal · dir
    // (0 and face 0 when none points against it). Needs valid planes.
    int mostParallelFace(const CVector& dir, float& best, CVector* normal) const;
    // The number of vertices face f lists.
    int faceVertexCount(int face) const;
};
