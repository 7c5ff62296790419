// Collision queries: a primitive (a ray, or a sphere swept along a motion)
// tested against the level and the actors it reaches, with its options and
// the hits found so far; and the contact notification an actor receives
// after the frame's physics.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"

class CActor;
class CBoundingBox3D;
class CMatrix;
struct phGeom;

// One hit: the query's context, the point and the unit normal.
struct SCollisionResult {
    s32 context[17];
    CVector point;
    CVector normal;
};

class CCollisionInfo {
public:
    enum EPrimitive { ePrimitiveNone = 0, ePrimitiveRay = 1, ePrimitiveSphere = 2 };
    enum {
        kMaxIgnoredActors = 12,
        kMaxResults = 8,
        kContextPartIndex = 0,   // the context word that holds the part under test
        kQueryKindActorBoxes = 7,   // answered by actors with their boxes
        kQueryKindFloorProbe = 8,
    };

    CCollisionInfo() { constructor(); }

    // Prepares the query with the default options.
    void constructor();
    // No primitive, no hit, no ignored actor, kind 0, context part -1.
    void setDefaults();
    // A ray from start to end.
    void setupRay(const CVector& start, const CVector& end);
    // A sphere of the radius at start swept along motion.
    void setupMovingSphere(const CVector& start, float radius, const CVector& motion);
    // The query will pass the actor by; a 13th is fatal.
    void ignoreActor(CActor* actor);
    bool isIgnored(const CActor* actor) const;

    // Writes this query, expressed in the frame of a body at pos with
    // rotation rot (body to world), into local.
    void instance(const CVector& pos, const CMatrix& rot, CCollisionInfo* local) const;
    // Takes local's hit fraction and results back into this query's frame.
    void instanceRestore(const CVector& pos, const CMatrix& rot, const CCollisionInfo& local);
    // Tests the primitive against a box in the query's frame; a hit nearer
    // than the best so far becomes the best, with a result.
    bool intersectBox(const CBoundingBox3D& box);
    // Keeps t as the best hit fraction when it is nearer.
    void updateIntersectT(float t);
    // The next free result (the last one again when all are used).
    SCollisionResult* nextResult();

    s32 primitive;
    CVector rayStart;
    CVector rayDelta;         // end - start
    CVector sphereCentre;
    float sphereRadius;
    float motionLength;
    CVector motionDir;        // unit
    float t;                  // best hit fraction of the motion, 0 to 1; above 1 no hit
    s32 queryKind;
    s32 purpose;              // which room-part flags the query ignores
    u8 stopAtFirstHit;
    s32 context[17];
    s32 resultCount;
    SCollisionResult results[kMaxResults];
    s32 ignoredCount;
    CActor* ignored[kMaxIgnoredActors];
};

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
};
