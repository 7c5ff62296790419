// The narrow phase's toolbox: interval projections of triangles, tubes and
// boxes onto an axis, a line against a cylinder, and the clippers that
// every contact-set builder uses (a convex polygon, a segment or a point
// held in a point list, cut by one plane or by the side walls of a
// triangle, a box face, a rectangle or a convex-hull face); with the
// fixed-size working records the penetration tests pass between each
// other. Nothing here allocates or keeps state; the records live on the
// callers' stacks.
#pragma once

#include "collision/collide_primitive.h"

// A small polygon (in order), segment (count 2) or point set, each point
// with the contact normal it will be reported with.
struct SCollidePointList {
    enum { kMaxPoints = 20 };

    s32 count;
    CVector point[kMaxPoints];
    CVector normal[kMaxPoints];

    // Appends a point; false (and nothing added) when the list is full.
    bool add(const CVector& p, const CVector& n)
    {
        if (count >= kMaxPoints)
            return false;
        point[count] = p;
        normal[count] = n;
        count++;
        return true;
    }
};

// A point list whose points may be barred from becoming contacts: bit i of
// rejectMask set bars point i. The caller clears the mask before clipping.
struct SCollidePointListValid : SCollidePointList {
    u32 rejectMask;
};

// A triangle with the inward walls of its edges: wall i is the plane
// through edge i whose unit normal n x edge i points into the triangle; a
// point p is inside it when normal · p >= offset.
struct SSpaceTri : SEdgeTri {
    struct SPlane {
        CVector normal;
        float offset;
    };
    SPlane edgePlane[3];

    // A copy of the triangle with its edges and walls.
    void setup(const SCollisionTri& tri);
};

struct SBaseSeg {
    CVector start;
    CVector delta;   // end - start
};

// A planar rectangle, its corners in order round it.
struct SBaseRect {
    CVector corner[4];
};

// The least and greatest projection of the triangle's vertices on the axis
// (any length).
void projectTri(const SCollisionTri& tri, float ax, float ay, float az, float& min, float& max);
// The projection of the flat-ended cylinder of the tube; an empty interval
// (min FLT_MAX, max FLT_MIN) for a tube of no length.
void projectTube(const SBaseTube& tube, float ax, float ay, float az, float& min, float& max);
// The box's least and greatest projection on the axis.
void projectBoxMin(const SBaseBox& box, const CVector& axis, float& min);
void projectBoxMax(const SBaseBox& box, const CVector& axis, float& max);

// The parameters t at which the line start + t·delta enters or leaves the
// finite cylinder (side or caps), into out[0..1], unsorted; the count.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cylinder, float* out);

// Keeps the part of the list on the side m · p >= d of the plane (m of any
// length, with a tolerance relative to d). A two-point list is a segment;
// a polygon gains at most one point a cut and never grows past the list's
// capacity.
void clipPolyPln(SCollidePointList& list, const float* m, float d);
// The same keeping the reject bits with their points: a new point is
// barred unless edgeFlag (the cutting edge may make contacts). The normals
// are left alone.
void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float d, bool edgeFlag);
// The list cut to the infinite prism over the triangle (its three walls in
// edge order), stopping once empty.
void clipTri(SCollidePointList& list, const SEdgeTri& tri);
// The same with the reject bits, each wall's edge flag from the triangle.
void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri);
// The list cut to the slabs of the two box axes other than faceAxis.
void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int faceAxis);
// The list cut to the four side walls of the rectangle.
void clipRect(SCollidePointList& list, const SBaseRect& rect);
// The list cut to the prism over a hull face (its walls n x edge point
// into the face); verts is the face's vertex index list.
void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const u8* verts,
                const SCollisionConvexHull& hull);
// Triangle edge e (a to b) cut to the prism over hull face f: an end moved
// to a wall takes the edge's flag, an end kept its vertex's flag. False
// when the whole edge lies outside (both flags cleared).
bool clipChSegment(CVector& a, CVector& b, bool& aFlag, bool& bFlag, const SCollisionTri& tri, int e, int f,
                   const SCollisionConvexHull& hull);
// The segment a..b cut to the prism over hull face f with its walls pushed
// out by 0.01; false when the whole segment lies outside.
bool clipChSegment(CVector& a, CVector& b, int f, const SCollisionConvexHull& hull);
