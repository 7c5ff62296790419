// Collision queries: one record, CCollisionInfo, holds one primitive (a ray,
// a sphere, a moving sphere, a particle, a capsule, a cylinder, an oriented
// box, a physics box, a collide mesh or a convex hull), the query's options,
// the box outside which nothing can be hit, the motion, the current
// intersect time t and the results. It is tested against triangle lists
// (the level's tree leaves, a model's collision mesh, a box's faces), trees,
// boxes, spheres, cylinders and capsules; a sweep lowers t when it finds an
// earlier hit and records the answer, a penetration test records contacts.
// SCollisionInfoPhys is the same record as the physics sees it;
// SCollisionNotify is a hit an actor is told of.
#pragma once

#include <float.h>

#include "collision/collide_primitive.h"
#include "collision/collision_actor.h"
#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/memory/profile.h"

class CBoundingVolumeTree;
class CMatrix;
struct CBoundingVolumeLeaf;
struct CBoundingVolumeNode;
struct SCollidePointList;
struct SSpaceTri;
struct SAxisResult;
struct phGeom;

// Which record the primitive union holds and which test the drivers run.
// Types without a set-up of their own are still copied, moved into frames,
// bounded and routed as the family of their record.
enum ECollisionPrimitiveType {
    eCollisionPrimitiveNone = 0,
    eCollisionPrimitiveRay = 1,
    eCollisionPrimitiveSphere = 2,
    eCollisionPrimitiveMovingSphere = 3,
    eCollisionPrimitiveParticle = 4,
    eCollisionPrimitiveFindTrisInSphere = 5,   // gathers the triangles near a sphere
    eCollisionPrimitiveReserved6 = 6,          // a moving cylinder
    eCollisionPrimitiveCylinder = 7,           // moving
    eCollisionPrimitiveCapsule = 8,            // moving
    eCollisionPrimitiveMeshBVT = 9,            // a tree against a tree
    eCollisionPrimitiveStaticMesh = 10,        // an oriented box at rest
    eCollisionPrimitiveMesh = 11,              // a moving oriented box
    eCollisionPrimitiveReserved12 = 12,        // a moving collide mesh
    eCollisionPrimitiveBoxPhys = 13,
    eCollisionPrimitiveSpherePhys = 14,
    eCollisionPrimitiveCapsulePhys = 15,       // also the capsule at rest
    eCollisionPrimitiveCylinderPhys = 16,      // also the cylinder at rest
    eCollisionPrimitiveMeshPhys = 17,
    eCollisionPrimitiveBoxSweepPhys = 18,
    eCollisionPrimitiveReserved19 = 19,        // a moving sphere that also reports contacts
    eCollisionPrimitiveReserved20 = 20,        // a capsule
    eCollisionPrimitiveReserved21 = 21,        // a cylinder
    eCollisionPrimitiveReserved22 = 22,        // a moving collide mesh
    eCollisionPrimitiveConvexHull = 23,
    eCollisionPrimitiveReserved24 = 24,        // a moving collide mesh
};

// The purposes queries name (the level's walks leave out the room parts its
// row of flags names; actors answer by purpose).
enum {
    kCollisionPurposeCamera = 4,
    kCollisionPurposeActorBoxes = 7,   // actors answer with their bounding boxes
    kCollisionPurposeFloorProbe = 8,
};

// What is being tested: the entity (an actor, a breakable, a room) and the
// part, material, ground type and triangle of it.
struct SCollisionContext {
    ICollisionActor* actor;
    int roomIndex;
    int breakerIndex;
    s32 entityWords[7];
    int partIndex;
    int material;
    int groundType;
    int testTriIndex;          // the triangle's place in the list under test
    u32 partFlags;             // the room part's flags
    const CBoundingVolumeLeaf* leaf;   // the tree leaf under test
    phGeom* geom;

    // Actor null, room, breaker, part, ground type and triangle -1,
    // material 0, leaf and geom null.
    void reset();
};

// The head of a context: an actor, a breakable, a room or nothing.
struct SCollisionEntity {
    ICollisionActor* actor;
    int roomIndex;
    int breakerIndex;
    s32 words[7];

    // Only an actor is told of a hit.
    bool canGetNotified() const { return actor != nullptr; }
};

// One answer of a query.
struct SCollisionResult {
    SCollisionContext context;
    CVector point;             // FLT_MAX each when unset
    CVector normal;            // unit; zero when unset
    float depth;
    const SCollisionTri* hitTri;   // in the caller's list; null when unset
    int feature;
    int facePointCount;
    bool valid;
    bool triCopied;            // hitTriCopy holds the triangle hit
    float tIn;                 // FLT_MAX when unset
    float tOut;                // -FLT_MAX when unset
    SCollisionTri hitTriCopy;  // the hit triangle kept with the result
    u32 afterCopy;

    SCollisionResult() {}
    // The context and the defaults; the triangle copy is left (and no
    // longer counts).
    void reset();
    // reset of every field but those of the hit itself: the context, the
    // point, the normal and the triangle, which a walk writes over.
    void resetAllButHit();
    // Copies the triangle in with the word after it 0 and hitTri set, or
    // zeroes the copy's corners and normal for none.
    void setTriangle(const SCollisionTri* tri);
    // Keeps a copy of the triangle without naming the caller's (hitTri
    // stays null): the answer outlives the list it came from.
    void copyTriangle(const SCollisionTri& tri);
};

struct SCollisionInfoPhys {
    enum {
        kMaxIgnoredActors = 12,
        kIgnoredTypesSize = 128,
    };
    static constexpr float kNormalTol = 0.95f;
    // Bit v set: type v keeps a collide mesh, a convex hull, or moves (its
    // motion is carried into local frames).
    static constexpr u32 meshType = 0x01421C00u;
    static constexpr u32 convexHullType = 0x00800000u;
    static constexpr u32 movingType = 0x014419C8u;
    static bool typeIn(u32 mask, int type) { return (unsigned)type < 32u && (mask >> type & 1u); }

    // Changes the type, building the union's mesh or hull part when the new
    // type keeps one and the old did not, releasing it in the other case.
    void setPrimitiveType(int type)
    {
        if (typeIn(meshType | convexHullType, primitiveType) || typeIn(meshType | convexHullType, type))
            changePrimitivePart(type);
        primitiveType = type;
    }
    int getPrimitiveType() const { return primitiveType; }
    // The geom's shape at its pose as the primitive: sphere 14, box 13,
    // capsule 15, convex 23 (its hull, or an empty one while the geom has
    // no hull data); any other class keeps the primitive. The reject box
    // becomes the geom's bounds; t, tMin and the results are the caller's.
    void setupGeomPhys(phGeom* geom);
    // The list the results go into: an owned list that is replaced is freed.
    void setResultList(SCollisionResult* list, int count, int capacity);
    // The next result slot, reset; the last again when the list is full.
    SCollisionResult* nextResult();
    // The last result written; the first slot when there is none.
    const SCollisionResult& getResult() const { return resultList[resultCount > 0 ? resultCount - 1 : 0]; }
    // Stores a contact of a penetration test unless it is invalid or adds
    // nothing to those held: merged with a duplicate, appended, or replacing
    // the one that adds least when the list is full. False when refused.
    bool createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                      const SCollisionTri* tri, float tIn, float tOut, const char* label);
    // The physics' contact tests over a triangle list (physics spheres,
    // boxes, capsules, cylinders and convex hulls): every triangle whose
    // bounds overlap the reject box, no early stop; context.testTriIndex
    // is left at the last triangle tested.
    bool intersectTriListPhys(const SCollisionTri* tris, int count);

    // ---- Penetration tests against one triangle: contacts through createResult --
    // A static sphere against a triangle's front.
    int spherePenetrateTrianglePhys(const SCollisionSphere& sphere, const SCollisionTri& tri);
    // A capsule whose middle lies in front of the triangle: its side, then
    // its two end spheres. 1 when a contact was made.
    int capsulePenetrateTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);
    // The side of a tube not parallel to the plane: 0 a contact made, 1 no
    // side contact (the end spheres answer), 2 no contact at all.
    int tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& tri);
    // The side of a tube parallel to the plane: contacts under the part of
    // the axis over the triangle, else along its unflagged edges (walls: the
    // same triangle with its edges and inward edge planes; the contacts
    // name tri). 0 a contact made, 1 none.
    int tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri);
    int tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SCollisionTri& tri,
                                           const SSpaceTri& walls);
    // An end sphere at p, with d2 its squared distance to the triangle and
    // (u, v) the closest point (as dt2TRPT gives them). 1 when a contact was
    // made or the sphere was handled.
    int capsulePenetrateTriangle_SphereInternal(const float* p, float radius, const SCollisionTri& tri, float d2,
                                                float u, float v);
    // A box against a triangle's front: the axis of least penetration among
    // the triangle's normal, the box's axes and the edge-axis crossings,
    // then one to seven contacts whose normal moves the box off the
    // triangle. 1 when contacts were written.
    int boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri);
    // Box face f (2k: the -axis k side, 2k + 1 the +axis k side) clipped to
    // the triangle's prism: a contact with the triangle's normal for each
    // corner left below its plane, no deeper than maxDepth. Points cut only
    // by disabled edges make no contact unless they lie on an enabled
    // corner. 0 when nothing of the face is over the triangle.
    int boxClipFaceReportResults(const SCollisionBox& box, int f, const SCollisionTri& tri, const CVector& normal,
                                 float maxDepth);
    // The segments p0 + s·d0 and p1 + t·d1: one contact midway between their
    // closest points when their distance agrees with depth (within
    // 0.1 + 10%). 1 when it was written.
    int chEdgeEdge(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, const CVector& normal,
                   float depth, const SCollisionTri& tri);
    // The cylinder at rest: the axis of least penetration (findAxisTriCyl),
    // then the builder its kind and the cylinder's lean call for. 1 when
    // contacts were made or attempted, 0 apart, with the axis behind the
    // plane, or leaning between the builders' ranges.
    int cylinderPenetrateTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    // The cylinder lying on the triangle: its side line nearest the plane,
    // cut to the triangle, each point below the plane a contact on it. 1 when
    // a point was deep enough.
    int resultCylAxis_Tri(const SCollisionCylinder& cylinder, const SSpaceTri& tri);
    // The cylinder standing on a cap: the chord of the cap under the plane
    // from its deepest rim point and the chord across it, cut to the
    // triangle. 1 when contacts were attempted.
    int resultCylCap_Tri(const SCollisionCylinder& cylinder, const SSpaceTri& tri);
    // The triangle's edges where they pass through the cylinder: entry and
    // exit points with the axis result's normal, only where the edge (or the
    // corner, at an end) is flagged. 1 when contacts were attempted.
    int resultClipTriToCyl(SAxisResult& res, const SCollisionCylinder& cylinder, const SSpaceTri& tri);
    // A convex hull whose centre lies in front of the triangle: the axis of
    // least penetration among the triangle's face, the hull's faces facing
    // it and the edge pairs, then a clipped face, a clipped edge or one
    // point. 1 when they meet (also when the only contact fell on a
    // disabled corner), 0 apart or when an edge-pair contact has no place.
    int convexHullPenetrateTriangle(const SCollisionConvexHull& hull, const SCollisionTri& tri);
    // A hull face (its index list over verts) clipped to the triangle's
    // prism: its corners under the plane with their own depths, or one
    // averaged contact past the deep threshold. Points cut on a disabled
    // edge stand only within 0.01 of an enabled corner. 0 when nothing is
    // left.
    int clipFaceReportResults(const u8* list, int count, const CVector* verts, const SCollisionTri& tri,
                              const CVector& n, float depth);
    // The segment a-b (a hull edge) clipped to the triangle's prism: its
    // ends under the plane, depths capped by depth; an end cut on a
    // disabled edge makes none. 1 when an end lies under the plane.
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, const CVector& n, float depth);
    // Triangle edge triEdge (a to b) clipped to hull face f's prism: its
    // ends inside the face's plane with their depths below it.
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, int triEdge, int face,
                                const SCollisionConvexHull& hull, const CVector& n, float depth);

    // convexHullPenetrateTriangle without its timing.
    int convexHullPenetrateTriangleAxes(const SCollisionConvexHull& hull, const SCollisionTri& tri);

    // The mesh or hull part of setPrimitiveType.
    void changePrimitivePart(int type);

    int primitiveType;
    CBoundingBox3D rejectBox;
    union UPrimitive {
        SCollisionRay ray;
        SCollisionSphere sphere;
        SCollisionParticle particle;
        SCollisionTube tube;
        SCollisionCapsule capsule;
        SCollisionCylinder cylinder;
        SCollisionBox box;
        SCollisionCollideMesh mesh;
        SCollisionConvexHull hull;
        UPrimitive() {}
    } primitive;
    bool hasMotionHint;
    float motionLength;
    float invMotionLength;
    float motionLengthSq;
    CVector delta;
    CVector motionDir;
    SCollisionResult* resultList;
    int resultCount;
    int resultCapacity;
    SCollisionContext context;
    bool resultListOwned;
    int purpose;               // 0-15: which room parts the level's walks leave out
    ICollisionActor* queryingActor;
    bool rayFlag;              // one-sided: rays hit front faces only
    bool stopAtFirstHit;
    bool skipLevelGeometry;
    bool testWater;
    bool skipBreakerParts;
    float sweepScale;
    SCollisionTri* gatherTris;
    int gatherCapacity;
    int gatherCount;
    int nodesVisited;          // by the level's walks and the tree ray walk
    int trianglesTested;       // handed to a triangle test by the drivers or the tree ray walk
    int statistics[2];
    float tMin;
    const CBoundingVolumeTree* meshTree;
    float t;
    float tCandidate;
    SCollisionResult ownResult;
    const SCollisionTri* currentTri;
    int ignoreCount;           // -1: every actor is ignored
    ICollisionActor* ignoredActors[kMaxIgnoredActors];
    char ignoredTypes[kIgnoredTypesSize];
};

class CCollisionInfo : public SCollisionInfoPhys {
public:
    static constexpr float kLengthTolSq = 1e-4f;
    static constexpr float kNearTolSq = 1e-6f;
    static constexpr float kTimeOverlapRange = 1e-5f;
    // One triangle's indices, and the two triangles of a quadrilateral
    // 0-1-2-3 in one winding and then the other.
    static const u16 kTri[3];
    static const u16 kPlaneTri[12];

    // The time of a query that has hit nothing yet.
    static constexpr float kNoHit = 1.00001f;

    CCollisionInfo() { constructor(); }
    // constructor() then a full copy.
    CCollisionInfo(const CCollisionInfo& other);
    // Releases what the record owns (an allocated result list, a mesh or
    // hull part).
    ~CCollisionInfo()
    {
        setPrimitiveType(eCollisionPrimitiveNone);
        setResultList(nullptr, 0, 0);
    }

    // The initialiser of a record built in place.
    void constructor();
    // A fresh query: no primitive, options and ignore lists cleared, the own
    // result as the list, t = 1.00001.
    void setDefaults();
    void resetIntersectionResults();

    const SCollisionRay& getRay() const { return primitive.ray; }
    const SCollisionSphere& getSphere() const { return primitive.sphere; }
    const SCollisionCollideMesh& getMesh() const { return primitive.mesh; }
    const CVector& getDelta() const { return delta; }

    // ---- Set-up ------------------------------------------------------------------------
    // A segment from start to end (one-sided).
    void setupRay(const CVector& start, const CVector& end);
    // A sphere at rest; t holds the squared distance limit.
    void setupSphere(const CVector& centre, float radius);
    void setupSpherePhys(const float* centre, float radius);
    // A sphere swept along motion.
    void setupMovingSphere(const CVector& centre, float radius, const CVector& motion);
    // A point on a parabola up to tEnd; the results are kept.
    void setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration, float tEnd);
    // A capsule (round ends) from p0 to p1: at rest (type 15), or swept
    // along motion (type 8), accepting hits up to 1/12 unit behind the
    // start.
    void setupCapsule(const CVector& p0, const CVector& p1, float radius);
    void setupCapsule(const CVector& p0, const CVector& p1, float radius, const CVector& motion);
    // A capsule of a physics pose (position, 3x4 rotation): along the body's
    // z axis, centred on the position.
    void setupCapsulePhys(const float* position, const float* rotation, float length, float radius);
    // A cylinder (flat ends) at rest (type 16) or moving (type 7).
    void setupCylinder(const CVector& p0, const CVector& p1, float radius);
    void setupCylinder(const CVector& p0, const CVector& p1, float radius, const CVector& motion);
    // Along the body's y axis.
    void setupCylinderPhys(const float* position, const float* rotation, float length, float radius);
    // The box (in its own frame) placed by position and orientation, as a
    // collide mesh: at rest (type 10, t 100000) when the motion is shorter
    // than the float epsilon squared, else moving (type 11).
    void setupOrientedBox(const CBoundingBox3D& box, const CVector& position, const CMatrix& orientation,
                          const CVector& motion);
    // A physics box (full side lengths), and the same carrying a motion
    // hint that frame changes take along.
    void setupBoxPhys(const float* position, const float* rotation, const float* sides);
    void setupBoxHintPhys(const float* position, const float* rotation, const float* sides, float hintX,
                          float hintY, float hintZ);
    // A second triangle tree placed in the world at position turned by
    // orientation (type 9): a tree walk lists the indices of its boxes that
    // the walked tree's triangles touch (CBoundingVolumeNode::setupMeshBVT).
    void setupMeshBVT(const CBoundingVolumeTree* tree, const CVector& position, const CMatrix& orientation,
                      int* boxIndexList, int boxIndexListSize, int* boxIndexCount);
    // A convex geom as a hull (type 23) from its data, or an empty hull
    // while it has none; the geom's bounds as the reject box; t 100000.
    // Always true.
    bool setupConvexHull(phGeom* geom);
    // t becomes the new time: the results go and the reject box of moving
    // primitives shrinks to the motion up to t.
    void updateIntersectT(float t);
    // updateIntersectT for a walk that met a face at t and writes the hit's
    // context, point, normal and triangle itself: the result slot it fills
    // (nextResult's, the query's own when the list is its own), with every
    // other field as a reset leaves it; null when the list takes none.
    SCollisionResult* takeHitAt(float t);
    // takeHitAt's way for all but a ray filling its own result unrecorded.
    SCollisionResult* takeHitAtInFull(float t);

    // ---- Copies and frames -------------------------------------------------------------
    // Everything but the primitive record and the result list.
    void copyCommon(const CCollisionInfo& src);
    CCollisionInfo& operator=(const CCollisionInfo& src);
    // The query expressed in the frame of origin position and axes
    // orientation (local = orientationᵀ (world - position)).
    void instance(const CVector& position, const CMatrix& orientation, CCollisionInfo* local) const;
    // Takes local's answers back: earlier ones replace the record's, ones
    // within 1e-5 of its time join them.
    void instanceRestore(const CVector& position, const CMatrix& orientation, const CCollisionInfo& local);

    // ---- Ignored actors --------------------------------------------------------------------
    // Adds a colliding actor not yet ignored; a 13th is fatal.
    void ignoreActor(ICollisionActor* actor);
    // Adds a class-type name ("|"-joined); a name that does not fit is cut.
    void ignoreActorType(const char* typeName);
    void ignoreAllActors() { ignoreCount = -1; }
    bool areAllActorsIgnored() const { return ignoreCount < 0; }
    bool isActorIgnored(const ICollisionActor* actor) const;

    // ---- Trivial rejection ---------------------------------------------------------------
    // True when nothing inside the box or sphere can be hit.
    bool trivialRejectBox(const CBoundingBox3D& box) const;
    bool trivialRejectSphere(const CVector& centre, float radius) const;

    // ---- Drivers ---------------------------------------------------------------------------
    // The query's test on each triangle (its index in context.testTriIndex
    // meanwhile); true when any hit. Stops at the first hit with
    // stopAtFirstHit.
    bool intersectTriList(const SCollisionTri* tris, int count);
    bool intersectTriList_noTrivialReject(const SCollisionTri* tris, int count);
    bool intersectTriangle(const SCollisionTri& tri);
    // The query against an axis-aligned box (rays and static spheres in one
    // step, a physics sphere by its overlap alone, other primitives against
    // its 12 faces), a sphere, a cylinder and a capsule. A capsule's two end
    // spheres and its side are all tested, whichever hits first.
    bool intersectBox(const CBoundingBox3D& box);
    bool intersectSphere(const CVector& centre, float radius);
    bool intersectCylinder(const CVector& p0, const CVector& p1, float radius);
    bool intersectCapsule(const CVector& p0, const CVector& p1, float radius);
    // The query against a triangle tree from that node: the tree's ray,
    // sphere, moving-sphere or particle walk, the box walk over the reject
    // box for every other primitive. True when the walk recorded a hit. A
    // tree against a tree (type 9) needs a placement the record lacks and
    // answers false. (The query against a model's collision mesh is the
    // renderer's, beside the model: render/resources/model.h.)
    bool intersectBVT(CBoundingVolumeNode* root);
    // Contacts of a collide-mesh or convex-hull query against another
    // physics shape; the plane is a·x + b·y + c·z + w = 0, solid below.
    bool penetrateSphere(const SCollisionSphere& sphere);
    bool penetrateCapsule(const SCollisionCapsule& capsule);
    bool penetratePlane(float a, float b, float c, float w);
    bool penetrateBox(const SCollisionBox& box);
    bool penetrateConvexHull(const SCollisionConvexHull& hull);

    // ---- Triangle tests ----------------------------------------------------------------------
    bool checkIfTriangleIsInSphere(const SCollisionSphere& sphere, const SCollisionTri& tri);
    bool rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri);
    bool particleIntersectTriangle(const SCollisionParticle& particle, const SCollisionTri& tri);
    int sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri);
    int sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere, const SCollisionTri& tri, float mn);
    int sphereSweepTube(const SBaseSphere& sphere, const SCollisionTube& tube);
    int sphereSweepSphere(const SBaseSphere& sphere, const CVector& centre, float radius);
    int spherePenetrateTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri)
    {
        return spherePenetrateTrianglePhys(sphere, tri);
    }
    int spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& centre, float radius);
    // A static sphere against the capsule a-b of that radius: the normal
    // from the capsule's axis out to the sphere, the point on the capsule.
    int spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& a, const CVector& b, float radius);
    // A capsule moving by delta against one triangle: its side against the
    // flagged edges and the flagged corners, then its end spheres against
    // the face.
    int capsuleSweepTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);
    // A tube moving by delta against a static sphere, and against the
    // static segment from b to a with radius r (0 for a triangle edge): a
    // sweep result at the first touch of the tube's side, earlier than t.
    bool tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& sphere);
    bool tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r);
    // A moving cylinder against one triangle: nothing stands behind this
    // entry (the list driver sweeps cylinders with cylinderSweepTriangle).
    bool cylinderIntersectTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    // The box's penetration test on each triangle in turn (the triangle's
    // index in the context meanwhile); 1 when any made contacts, stopping
    // at the first with stopAtFirstHit.
    int boxPenetrateTriList(const SCollisionBox& box, const SCollisionTri* tris, int count);
    // The box moving by the query's motion: the contacts at its first touch
    // of the triangle, each as deep as the rest of the motion would drive it
    // in, with the times of first and last touch; a box overlapping it at
    // the start gets the penetration test's contacts. 0 when it never
    // touches during the motion.
    int boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri);

    // A ray against a tube's side (its caps are the callers'): a hit earlier
    // than t where the ray enters, with the outward normal and as depth the
    // rest of the ray's run inward; a ray that starts inside or enters
    // through a cap reports nothing.
    bool rayIntersectTube(const SCollisionRay& ray, const SCollisionTube& tube);
    // A ray against a convex hull: 1 and one result (the entry face's
    // normal) when it enters before t; a ray from inside reports nothing.
    int rayIntersectConvexHull(const SCollisionRay& ray, const SCollisionConvexHull& hull);

    // ---- Collide meshes: contacts pointing from the mesh towards the other shape --
    // A triangle: the plane test when the mesh's box lies within the
    // triangle's prism, nothing when it lies wholly beyond one edge, else
    // the penetration of the mesh into the triangle (grown beyond its
    // disabled edges), pushed along -N unless the witness lies strictly
    // inside the triangle. 1 when the contacts were made.
    int meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // Every mesh vertex under the plane a·x + b·y + c·z + w = 0, with normal
    // -(a, b, c). 1 when a contact was written.
    int meshPenetratePlane(const SCollisionCollideMesh& mesh, float a, float b, float c, float w);
    // The shape's own triangle test on every mesh face (its contacts point
    // from the face towards the shape); 0.
    int meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& sphere);
    int meshPenetrateCapsule(const SCollisionCollideMesh& mesh, const SCollisionCapsule& capsule);
    int meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box);

    // ---- Convex hulls against hulls and boxes: contacts point from the other ---------------
    // shape towards the query's hull. The separating axes (the centre line,
    // the faces, the edge pairs) give the axis of least penetration, whose
    // contacts come from a clipped face, a clipped edge, the closest points
    // of two edges or one point. 0 when apart, when the centre line stays
    // the best axis, or when an edge-pair contact has no place.
    int convexHullPenetrateConvexHull(const SCollisionConvexHull& hull, const SCollisionConvexHull& other);
    int convexHullPenetrateBox(const SCollisionConvexHull& hull, const SCollisionBox& box);
    // A sphere, a capsule and the plane normal·x + w = 0 (solid below) in
    // the same way: the centre line, the hull's faces, edges and vertices
    // against the round shape's centre, ends and axis. A sphere's centre
    // inside the hull leaves by the nearest face. One sphere contact; a
    // capsule's near line clipped to a face it lies flat on, else one point;
    // the face corners below a plane it rests on with one depth (the lowest
    // vertex alone past 10.05 deep, nothing when the hull's centre is below
    // the plane). 1 when they meet.
    int convexHullPenetrateSphere(const SCollisionConvexHull& hull, const SCollisionSphere& sphere);
    int convexHullPenetrateCapsule(const SCollisionConvexHull& hull, const SCollisionCapsule& capsule);
    int convexHullPenetratePlane(const SCollisionConvexHull& hull, const CVector& normal, float w);
    // Vertex vert of vertHull pushed into face of faceHull: a clipped face
    // pair, a clipped edge, or the vertex alone. 1 always.
    int chVertVsFace(const SCollisionConvexHull& vertHull, const SCollisionConvexHull& faceHull, int vert, int face,
                     const CVector& n, const CVector& faceNormal, float depth);
    // The first shape's face clipped to the prism of the second's: its
    // points under the second face with their depths (one averaged contact
    // past the deep threshold); 0 when fewer than 3 points are left.
    int chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA, int faceB,
                                const CVector& n, float depth);
    int chClipFaceReportResults(const SCollisionConvexHull& hull, const SCollisionBox& box, int hullFace, int boxFace,
                                const CVector& n, float depth);
    // The segment a-b clipped to a box face's or hull face's prism: its ends
    // under that face (a hull face's also up to 0.01 above it, at depth 0).
    // 1 when an end was reported.
    using SCollisionInfoPhys::chClipEdgeReportResults;
    int chClipEdgeReportResults(CVector a, CVector b, const SCollisionBox& box, int boxFace, const CVector& n,
                                float depth);
    int chClipEdgeReportResults(CVector a, CVector b, int face, const SCollisionConvexHull& hull, const CVector& n,
                                float depth);

    // ---- Collide meshes against one triangle -------------------------------------------------
    // The mesh at rest (t a distance): each face that intersects the
    // triangle and whose nearest corner pair lies within 0.01 of the best
    // distance so far adds a result (the triangle's centroid and normal,
    // the face as feature); a nearer face replaces those held.
    bool meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // The moving mesh: each face's first touch of the triangle; an earlier
    // one replaces the results and shrinks the reject box, one at the same
    // time (within 1e-5) adds its points; a point held already is merged
    // (on the shared edge of two coplanar triangles it is marked not
    // valid). True when an earlier touch was found or results were added.
    bool meshSweepTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // Face i's first touch of the triangle strictly before t (by more than
    // 1e-5), its time in tCandidate and its contact points in list; a
    // turning face's time is bracketed by halving.
    bool bisectmotion(const SCollisionCollideMesh& mesh, int i, const SEdgeTri& tri, SCollidePointList& list);

    // The moving cylinder: its side against the triangle's flagged edges
    // and its flagged corners, each hit taken only when earlier than the
    // query's time, so no face's answer hangs on the order the faces come
    // in; no face or cap test (a moving cylinder meets triangles through
    // their edges and corners). 1 when a hit was recorded.
    int cylinderSweepTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);

private:
    // The profile's record of a ray set-up's change of time (the events of
    // updateIntersectT), taken while the profile records.
    static void logRayTimeSet();
    // A moving-mesh contact point found again where held lies: kept once.
    void mergeSweepContact(SCollisionResult& held, const CVector& normal, int face, const SCollisionCollideMesh& mesh,
                           const SCollisionTri& atImpact, const SCollisionTri& tri);
    int hullPairContacts(const SCollisionConvexHull& a, const SCollisionConvexHull& b);
    int hullBoxContacts(const SCollisionConvexHull& hull, const SCollisionBox& box);
    // The points of a clipped face under the plane m·x = d as contacts.
    int reportClippedFace(const SCollidePointList& list, const CVector& m, float d, const CVector& n, float depth);
    // One contact midway between the closest points of two edges when their
    // gap agrees with the depth (within 0.1 + 10%).
    int edgePairContact(const CVector& p1, const CVector& f1, const CVector& p2, const CVector& f2, const CVector& n,
                        float depth);
    // The motion fields from the motion vector.
    void setMotion(const CVector& motion);
    // The capsule and cylinder set-ups: the tube, its type and time.
    void setupTube(int type, const CVector& p0, const CVector& p1, float radius, const CVector* motion);
    // A hit at time tHit: the time, then a result with the context; the fatal
    // exit when no slot is left for it.
    SCollisionResult* recordHit(float tHit);
    // The same with the point, the normal and a copy of the triangle struck.
    SCollisionResult* recordTriangleHit(float tHit, const CVector& point, const CVector& normal,
                                        const SCollisionTri& tri);
};

// The life of a record and the ray's set-up are written here, where the
// caller sees them whole: a record made and set up as a ray at once resets
// its own result twice (the defaults, then the set-up's new time), and only
// with both in view can the compiler drop the first reset's stores, which
// the second writes over before anything reads them.
inline void SCollisionContext::reset()
{
    actor = nullptr;
    roomIndex = -1;
    breakerIndex = -1;
    partIndex = -1;
    material = 0;
    groundType = -1;
    testTriIndex = -1;
    partFlags = 0;
    leaf = nullptr;
    geom = nullptr;
}

inline void SCollisionResult::reset()
{
    context.reset();
    point = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    normal = CVector(0.0f, 0.0f, 0.0f);
    hitTri = nullptr;
    resetAllButHit();
}

inline void SCollisionResult::resetAllButHit()
{
    depth = 0.0f;
    feature = -1;
    facePointCount = 0;
    valid = true;
    triCopied = false;
    tIn = FLT_MAX;
    tOut = -FLT_MAX;
}

inline void SCollisionInfoPhys::setResultList(SCollisionResult* list, int count, int capacity)
{
    if (list != resultList && resultListOwned) {
        delete[] resultList;
        resultListOwned = false;
    }
    resultList = list;
    resultCount = count;
    resultCapacity = capacity;
}

inline void CCollisionInfo::constructor()
{
    resultList = nullptr;
    resultListOwned = false;
    primitiveType = eCollisionPrimitiveNone;
    meshTree = nullptr;
    gatherTris = nullptr;
    gatherCapacity = gatherCount = 0;
    hasMotionHint = false;
    motionLength = invMotionLength = motionLengthSq = 0.0f;
    delta = motionDir = CVector(0.0f, 0.0f, 0.0f);
    setDefaults();
}

inline void CCollisionInfo::setDefaults()
{
    hasMotionHint = false;
    skipLevelGeometry = false;
    skipBreakerParts = false;
    stopAtFirstHit = false;
    testWater = false;
    rayFlag = false;
    ignoreCount = 0;
    ignoredTypes[0] = 0;
    purpose = 0;
    queryingActor = nullptr;
    tMin = 0.0f;
    sweepScale = 1.01f;
    nodesVisited = 0;
    trianglesTested = 0;
    statistics[0] = statistics[1] = 0;
    setPrimitiveType(eCollisionPrimitiveNone);
    ownResult.reset();
    context.reset();
    currentTri = nullptr;
    setResultList(&ownResult, 0, 1);
    // updateIntersectT's other work is done just above (the result reset,
    // none counted) or has nothing to do (no primitive, no box to follow t).
    t = kNoHit;
    tCandidate = kNoHit;
}

inline void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    setPrimitiveType(eCollisionPrimitiveRay);
    primitive.ray.setup(&start.x, &end.x);
    rayFlag = true;
    // The box of the two ends, as a box set to the start and grown by the end
    // is (the end where it lies beyond), made here: a box's growth is a call
    // that reads back the box just written.
    const auto lower = [](float e, float s) { return e < s ? e : s; };
    const auto upper = [](float e, float s) { return e > s ? e : s; };
    rejectBox.min = CVector(lower(end.x, start.x), lower(end.y, start.y), lower(end.z, start.z));
    rejectBox.max = CVector(upper(end.x, start.x), upper(end.y, start.y), upper(end.z, start.z));
    tMin = 0.0f;
    // updateIntersectT, whose reject box a ray keeps as made above: the
    // results dropped for the new time, then the profile's record of it (a
    // call the compiler cannot see into, so it comes after the stores).
    t = kNoHit;
    ownResult.reset();
    resultCount = 0;
    if (gProfileStatus == eProfileRecording)
        logRayTimeSet();
}

// A ray's hit, its box kept as made, into the query's own result, the
// walk's common case, built into the walk; every other case (and a hit the
// profile records) takes the whole step.
inline SCollisionResult* CCollisionInfo::takeHitAt(float value)
{
    if (primitiveType != eCollisionPrimitiveRay || resultList != &ownResult || resultCapacity < 1 ||
        gProfileStatus == eProfileRecording)
        return takeHitAtInFull(value);
    t = value;
    ownResult.resetAllButHit();
    resultCount = 1;
    return &ownResult;
}

// The axis from a hull vertex v to the capsule end A, whose other end is B:
// 1 with depth (and the hull's extreme vertex j) when it applies, that is
// when A is the end nearer along it and v faces that way from the hull's
// centre; 0 otherwise.
int chVertIntersectSpheres(float& depth, const CVector& A, const CVector& B, float radius, const CVector& v, int& j,
                           const SCollisionConvexHull& hull);

// Whether a triangle's bounds overlap the box (touching does not count).
bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri);

// One closed time interval of the particle's box test.
struct SInterval {
    float start;
    float end;
};
// Clips the list to [lo, hi]; the new count.
int intersectInverval(int count, SInterval* list, float lo, float hi);
// Keeps the times at which a t²/2 + b t + c is positive; the new count.
int updateIntervalsInsidePlane(int count, SInterval* list, float c, float b, float a);

// A hit an actor is told of: the whole answer, whose context names the
// actor hit (the one notified) and its geom, then the other party and how
// the two met.
struct SCollisionNotify {
    SCollisionResult result;   // the point and normal (zero: none) of the hit
    SCollisionEntity other;    // the other party
    CVector impulse;
    CVector otherVelocity;     // of the other side at the point
    CVector pointVelocity;     // of the notified side at the point (the game's queue fills it)
    float otherInvEffectiveMass;
    float restitution;
    float spare;
    bool flag;
    bool respond;              // asks the receiver to compute an impulse

    SCollisionNotify() { reset(); }
    // The result reset, no other party, zero vectors and mass, restitution
    // 0.5, both flags set.
    void reset();
    // The answer of a query, whole.
    void setResult(const SCollisionResult& answer) { result = answer; }
    ICollisionActor* actor() const { return result.context.actor; }
};
