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

// An ellipse in a 2D frame: a point p of the frame has the ellipse
// coordinates (p · axis1, p · axis2), and the ellipse is x²/A² + y²/B² = 1
// there.
struct SEllipse {
    float centre[2];   // where the caller keeps it; not read by distPtEll
    float axis1[2];    // unit
    float axis2[2];    // unit, across axis1
    float A;           // the semi-axis along axis1
    float B;           // the semi-axis along axis2
};

// The signed distance of the 2D point p (relative to the ellipse's centre)
// to the ellipse: positive outside, negative inside. closest gets the
// nearest ellipse point and normal the unit outward normal there, both in
// p's frame; (1, 0) when the normal has no length (p at the centre of a
// circle). Mode 0 starts the Newton iteration from outside, mode 1 from a
// quadratic estimate; the two can land on different stationary points, so
// callers wanting every candidate try both.
float distPtEll(const float* p, const SEllipse& e, float* closest, float* normal, int mode);

// ---- Pair colliders ---------------------------------------------------------------------------
// The cylinder first; flags are not read. The normal points from the other
// geom into the cylinder; material is written 0. A sphere or a capsule
// makes one contact or none; a plane up to 3 (room for 3 is required).
int CollideCylS(phGeom* cylinder, phGeom* sphere, int flags, ContactGeom* contacts, int stride);
int CollideCylPlane(phGeom* cylinder, phGeom* plane, int flags, ContactGeom* contacts, int stride);
int CollideCylCapsule(phGeom* cylinder, phGeom* capsule, int flags, ContactGeom* contacts, int stride);

// The cylinder first, the box second, flags not read: a separating-axis
// test over the box's faces, the cylinder's axis, the radial direction
// between the axis and the box and the box edges against the cap rims;
// contacts from the generator the winning axis calls for, or one rim
// contact. At most 12 contacts whatever is asked (room for 12 required);
// the normal points from the box into the cylinder.
int CollideCylBox(phGeom* cylinder, phGeom* box, int flags, ContactGeom* contacts, int stride);
// Two cylinders, flags not read: a separating-axis test over both axes, the
// closest points of the axes and the rims against sides and rims; then cap
// on cap, side along side, side across a cap or one point. At most 5
// contacts; the normal points from the second into the first.
int CollideCylCyl(phGeom* first, phGeom* second, int flags, ContactGeom* contacts, int stride);

// ---- Cylinder-box contact generation ----------------------------------------------------------
// The cylinder as the generators see it.
struct SLocalContact_BaseCylinder {
    const float* pos;
    const float* R;       // its second column is the axis
    float halfLength;
    float radius;
    float radiusSq;
};

// The working record of one cylinder-box call.
struct SLocalContact_CylBox {
    s32 stride;
    phGeom* cylGeom;
    phGeom* boxGeom;
    SLocalContact_BaseCylinder cyl;
    float capCenter[3];          // the cap facing the box, for the cap generator
    float capOffset;             // capCenter · normal
    const float* boxPos;
    const float* boxR;           // its columns are the box's axes
    float boxHalf[3];
    unsigned char axisInside[3]; // the cylinder's extent along box axis i lies in the box's slab
    s32 edgeEnds;                // bit 1: the edge's start has its contact; bit 2: its end
    float normal[3];             // from the cylinder towards the box
};

// The cap against the box: the box's corner and edges nearest the cap,
// clipped to the cylinder below the cap plane.
void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& rec, ContactGeom*& out, int& count);
// The side against the box: the side line nearest the box cut to the box;
// the number written (0 to 2).
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& rec, ContactGeom*& out);
// Box face `axis` against the cylinder: rim points under a cap facing it,
// or the lowest side line lying on it; returns count.
int contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& rec, int axis, ContactGeom*& out, int& count);
// One box edge clipped to the cylinder below the cap plane: its clipped
// ends become contacts unless edgeEnds says they have theirs; start and end
// are replaced by the clipped points.
void contactGenerateBoxEdge(float* start, float* end, SLocalContact_CylBox& rec, ContactGeom*& out, int& count);
// The parameters t[0] <= t[1] in [0, 1] of the part of p0->p1 inside the
// infinite cylinder and below the plane (x · planeNormal < planeOffset; no
// plane when planeNormal is null); 0 when nothing is left.
int clipSegToCylinder(float* t, const float* p0, const float* p1, const SLocalContact_BaseCylinder& cyl,
                      const float* planeNormal, float planeOffset);

// ---- Cylinder-cylinder ------------------------------------------------------------------------
// The working record of one cylinder-cylinder call.
struct SLocalContact_CylCyl {
    struct SCylinder {
        const float* pos;
        const float* R;         // its second column is the axis
        float halfLength;
        float radius;
        float radiusSq;
        float capCenter[3];     // the cap facing the other (calc_properties)
        float toOther[3];       // the other's position minus this one's
        float toOtherAxis1;     // toOther · the first's axis
        float toOtherAxis2;     // toOther · the second's axis
        float projector[9];     // I - a aᵀ, rows in order (project_Cap)
        SEllipse capEllipse;    // this cap seen along the other's axis, in its cross-section (project_Cap)
    };

    s32 stride;
    phGeom* g1;
    phGeom* g2;
    SCylinder cyl[2];
    float depth;        // the largest separation while testing; then the penetration depth
    float normal[3];    // from the first towards the second

    // toOther, the two axis components and the facing cap centres of both.
    void calc_properties();
    // Cylinder i's projector, and cylinder j's cap as an ellipse in i's
    // cross-section (i and j are 0 and 1 in either order).
    void project_Cap(int i, int j);
};

// The generators, a and b indexing cyl; n is the normal turned to point
// from a towards b. Each returns the number of contacts written at out.
int contact_CylCyl_CapCap(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out);
int contact_CylCyl_AxAx(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out);
int contact_CylCyl_AxCap(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out);
int contact_CylCyl_Pt(SLocalContact_CylCyl& rec, int a, int b, ContactGeom* out);

// Enters the colliders above in the colliders table.
void registerCylinderColliders();
