// Overlap and penetration depth of two convex point sets, each a collide
// mesh sampled only through its support points: the distance loop with
// Johnson's sub-algorithm decides whether the sets overlap, and an
// expanding polytope over their difference A - B finds the shortest vector
// that separates them, with a witness point on each. Every working array
// lives inside the record (100 vertices, 100 faces); nothing is allocated,
// so one record on the stack serves a test.
#pragma once

#include "collision/collide_primitive.h"

class CCollide_GJK {
public:
    enum { kMaxVerts = 100, kMaxFaces = 100, kEdgeBufferSize = 200 };

    struct SEdgeBuffer;

    // A face of the expanding polytope over three vertex slots.
    struct SFaceGJK {
        s32 index[3];           // slots a, b, c
        float key;              // |v|²
        float det;              // |e1|²|e2|² - (e1·e2)²
        float lambda1Det;       // barycentric weights of b and c, times det
        float lambda2Det;
        CVector v;              // the point of the face's plane nearest the origin
        s32 adjEdge[3];         // edge k (0 a-b, 1 b-c, 2 c-a) in the neighbour
        SFaceGJK* adj[3];       // the neighbour across edge k
        u8 valid;               // 1 while the face belongs to the polytope
        SFaceGJK* next;         // queue order or free list

        // Entered through edge e from a face seen from w: collects the
        // horizon edges into the buffer, invalidating the faces w sees.
        void silhouette(int e, const CVector& w, SEdgeBuffer& buffer);
    };
    // The horizon of one expansion: at most 150 edges for 100 faces.
    struct SEdgeBuffer {
        SFaceGJK* face[kEdgeBufferSize];
        s32 edge[kEdgeBufferSize];
        s32 count;
        s32 capacity;
    };

    CCollide_GJK();

    // 1 when the sets overlap (v set to zero), 0 when apart or no progress
    // is made (v the last axis). v is the starting axis on entry.
    int intersect(CVector& v, const SCollisionCollideMesh& a, const SCollisionCollideMesh& b);
    // 1 when the sets overlap with a depth: v the penetration vector (a
    // moved by -v separates them), pA on a and pB on b with pA - pB = v.
    // v is the starting axis on entry; on 0 the outputs mean nothing.
    int penetrate(CVector& v, CVector& pA, CVector& pB, const SCollisionCollideMesh& a,
                  const SCollisionCollideMesh& b);

    // The first slot outside the simplex gets a's support point along -v,
    // b's along v and their difference; 0 when that difference repeats a
    // point of the previous simplex.
    int calcSupportPointsFromAxis(const CVector& v, const SCollisionCollideMesh& a, const SCollisionCollideMesh& b);
    // Johnson's determinants of every subset holding the newest slot.
    void calcDeterminants();
    // The smallest subset holding the newest slot whose affine hull's
    // nearest point to the origin lies inside it: the new simplex and v
    // that point. 0 when none qualifies.
    int calcAxisAndSimplex(CVector& v);
    void getAxis(CVector& v, u32 subset);
    // A face over three slots, queued when its nearest point lies inside it
    // with a key between lower and upper; null when degenerate or no face
    // is free.
    SFaceGJK* addFace(int a, int b, int c, float lower, float upper);
    // A two- or three-point simplex grown into a tetrahedron about the
    // origin in slots 0-3; 0 when it cannot be.
    int expandLineToTetrahedron(const SCollisionCollideMesh& a, const SCollisionCollideMesh& b);
    int expandTriangleToTetrahedron(const SCollisionCollideMesh& a, const SCollisionCollideMesh& b);

    float determinants[16][4];
    float dotProducts[4][4];
    CVector pointA[kMaxVerts];
    CVector pointB[kMaxVerts];
    CVector points[kMaxVerts];   // pointA - pointB; slots 0-3 the simplex
    float lengthSq[4];
    float maxLengthSq;
    u32 simplex;
    s32 newIndex;
    s32 newBit;
    u32 unionBits;
    float tolerance;
    SFaceGJK* queueHead;
    SFaceGJK* freeHead;
    SFaceGJK facePool[kMaxFaces];

private:
    // Slot n gets a's support point along dir and b's along -dir.
    void supportAlong(int n, const CVector& dir, const SCollisionCollideMesh& a, const SCollisionCollideMesh& b);
    void copySlot(int to, int from);
    void resetFaces();
    bool isAccepted(u32 subset) const;
};

// 1 when the origin lies inside the tetrahedron a, b, c, d: for every face
// the origin lies between the face's plane and the opposite vertex, a
// point on a face plane counting as inside it only from the vertex's side.
int isOriginContained(const CVector& a, const CVector& b, const CVector& c, const CVector& d);

// The closest points of the segments p0 + s·d0 and p1 + t·d1 (s, t in
// [0, 1]); the squared distance, never negative. Parallel segments (and a
// segment of no length) take the end nearest the other segment's start.
// Either out pointer may be null.
float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* s,
                           float* t);
