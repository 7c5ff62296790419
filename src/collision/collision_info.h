// Collision queries: one record, CCollisionInfo, holds one primitive (a ray,
// a sphere, a moving sphere, a particle; the other shapes arrive with the
// collision queries' own subsystem), the query's options, the box outside
// which nothing can be hit, the motion, the current intersect time t and
// the results. It is tested against triangle lists (the level's tree leaves,
// a box's faces), boxes and spheres; each test lowers t when it finds an
// earlier hit and records the answer. SCollisionInfoPhys is the same record
// as the physics sees it; SCollisionNotify is the contact an actor is told
// of after the frame's physics.
#pragma once

#include "collision/collide_primitive.h"
#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"

class CActor;
class CBoundingVolumeTree;
class CMatrix;
struct CBoundingVolumeLeaf;
struct CBoundingVolumeNode;
struct phGeom;

enum ECollisionPrimitiveType {
    eCollisionPrimitiveNone = 0,
    eCollisionPrimitiveRay = 1,
    eCollisionPrimitiveSphere = 2,
    eCollisionPrimitiveMovingSphere = 3,
    eCollisionPrimitiveParticle = 4,
    eCollisionPrimitiveFindTrisInSphere = 5,
    eCollisionPrimitiveMeshBVT = 9,
    eCollisionPrimitiveSpherePhys = 14,
    eCollisionPrimitiveReserved19 = 19,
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
    CActor* actor;
    int roomIndex;
    int breakerIndex;
    s32 entityWords[7];
    int partIndex;
    int material;
    int groundType;
    int testTriIndex;          // the triangle's place in the list under test
    u32 partFlags;             // the room part's flags
    const CBoundingVolumeLeaf* leaf;
    phGeom* geom;

    // Actor null, room, breaker, part, ground type and triangle -1,
    // material 0, leaf and geom null.
    void reset();
};

// The head of a context: an actor, a breakable, a room or nothing.
struct SCollisionEntity {
    CActor* actor;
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
    float tIn;                 // FLT_MAX when unset
    float tOut;                // -FLT_MAX when unset
    SCollisionTri hitTriCopy;  // the hit triangle kept with the result
    u32 afterCopy;

    SCollisionResult() {}
    // The context and the defaults; the triangle copy is left.
    void reset();
    // Copies the triangle in with the word after it 0 and hitTri set, or
    // zeroes the copy's corners and normal for none.
    void setTriangle(const SCollisionTri* tri);
};

struct SCollisionInfoPhys {
    enum {
        kMaxIgnoredActors = 12,
        kIgnoredTypesSize = 128,
    };
    static constexpr float kNormalTol = 0.95f;

    void setPrimitiveType(int type) { primitiveType = type; }
    int getPrimitiveType() const { return primitiveType; }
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
    // The physics' contact tests over a triangle list: every triangle whose
    // bounds overlap the reject box, no early stop. Physics spheres only so
    // far.
    bool intersectTriListPhys(const SCollisionTri* tris, int count);
    // A static sphere against a triangle's front: a contact through
    // createResult.
    int spherePenetrateTrianglePhys(const SCollisionSphere& sphere, const SCollisionTri& tri);

    int primitiveType;
    CBoundingBox3D rejectBox;
    union UPrimitive {
        SCollisionRay ray;
        SCollisionSphere sphere;
        SCollisionParticle particle;
        SCollisionTube tube;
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
    CActor* queryingActor;
    bool rayFlag;              // one-sided: rays hit front faces only
    bool stopAtFirstHit;
    bool skipLevelGeometry;
    bool testWater;
    bool skipBreakerParts;
    float sweepScale;
    SCollisionTri* gatherTris;
    int gatherCapacity;
    int gatherCount;
    int nodesVisited;
    int statistics[3];
    float tMin;
    const CBoundingVolumeTree* meshTree;
    float t;
    float tCandidate;
    SCollisionResult ownResult;
    const SCollisionTri* currentTri;
    int ignoreCount;           // -1: every actor is ignored
    CActor* ignoredActors[kMaxIgnoredActors];
    char ignoredTypes[kIgnoredTypesSize];
};

class CCollisionInfo : public SCollisionInfoPhys {
public:
    static constexpr float kLengthTolSq = 1e-4f;
    static constexpr float kNearTolSq = 1e-6f;
    static constexpr float kTimeOverlapRange = 1e-5f;

    CCollisionInfo() { constructor(); }
    // constructor() then a full copy.
    CCollisionInfo(const CCollisionInfo& other);
    ~CCollisionInfo();

    // The initialiser of a record built in place.
    void constructor();
    // A fresh query: no primitive, options and ignore lists cleared, the own
    // result as the list, t = 1.00001.
    void setDefaults();
    void resetIntersectionResults();

    const SCollisionRay& getRay() const { return primitive.ray; }
    const SCollisionSphere& getSphere() const { return primitive.sphere; }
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
    // t becomes the new time: the results go and the reject box of moving
    // primitives shrinks to the motion up to t.
    void updateIntersectT(float t);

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
    // ignoreActor and isActorIgnored read the actor's flags and class, so
    // they are defined with the actor base (characters/actor_collision.cpp);
    // nothing before it in the layer order calls them.
    // Adds a colliding actor not yet ignored; a 13th is fatal.
    void ignoreActor(CActor* actor);
    // Adds a class-type name ("|"-joined); a name that does not fit is cut.
    void ignoreActorType(const char* typeName);
    void ignoreAllActors() { ignoreCount = -1; }
    bool areAllActorsIgnored() const { return ignoreCount < 0; }
    bool isActorIgnored(CActor* actor) const;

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
    // step, other primitives against its 12 faces) and a sphere.
    bool intersectBox(const CBoundingBox3D& box);
    bool intersectSphere(const CVector& centre, float radius);
    // The query against a triangle tree from that node: the tree's ray,
    // sphere, moving-sphere or particle walk, the box walk over the reject
    // box for every other primitive. True when the walk recorded a hit. The
    // walks name the level's rooms and breakers: this is the world's
    // (world/collide_bvt.cpp), and only it and later libraries call it.
    bool intersectBVT(CBoundingVolumeNode* root);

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

private:
    // The motion fields from the motion vector.
    void setMotion(const CVector& motion);
    // A hit at time tHit: the time, then a result with the context; the fatal
    // exit when no slot is left for it.
    SCollisionResult* recordHit(float tHit);
    // The same with the point, the normal and a copy of the triangle struck.
    SCollisionResult* recordTriangleHit(float tHit, const CVector& point, const CVector& normal,
                                        const SCollisionTri& tri);
};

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

// A contact an actor is told of after the frame's physics.
struct SCollisionNotify {
    CActor* actor;            // the actor hit, which is notified
    phGeom* geom;             // the geom hit
    CVector point;
    CVector normal;           // zero: none
    CActor* otherActor;
    CVector otherVelocity;    // of the other side at the point
    float otherInvEffectiveMass;
    float restitution;
    s32 flag;
    s32 respond;              // asks the receiver to compute an impulse

    SCollisionNotify() { reset(); }
    void reset();
    // The point and normal of a query's result.
    void setResult(const SCollisionResult& result);
};
