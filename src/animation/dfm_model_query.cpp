// The geometric queries of a skinned model on its parts' boxes: the box of
// the parts that are on, and the approximate ray and point queries that
// take a part's box, placed by its bone, in place of its triangles.
#include "animation/dfm_model.h"

#include <math.h>

#include "animation/skeleton.h"
#include "core/memory/profile.h"

// Profiling tags, each entered and left by one query below; the ray query uses the second.
static ProfileTag gTagCalcBoundingBox("CDeformableModel_calcBoundingBox");
static ProfileTag gTagExactRaytrace("CDeformableModel_exactRaytrace");

s32 CDeformableModel::intersectedPart = -1;
CVector CDeformableModel::intersectionNormal(0.0f, 0.0f, 0.0f);

// Points multiply from the left here, so axes * body turns a canonical point by the track axes
// first and places it with the bone's body matrix second.
void computeCanonicalToBody(const SSkeletonBone& bone, const CXForm& body, CXForm* out)
{
    // Kᵀ: row i of the transform is column i of the track axis matrix.
    CXForm axes;
    const float* k = bone.trackAxis;
    axes.e[0] = k[0], axes.e[1] = k[3], axes.e[2] = k[6], axes.e[3] = 0.0f;
    axes.e[4] = k[1], axes.e[5] = k[4], axes.e[6] = k[7], axes.e[7] = 0.0f;
    axes.e[8] = k[2], axes.e[9] = k[5], axes.e[10] = k[8], axes.e[11] = 0.0f;
    axes.e[12] = axes.e[13] = axes.e[14] = 0.0f, axes.e[15] = 1.0f;
    *out = axes * body;
}

void CDeformableModel::partToBody(int part, const CXForm* matrices, CXForm* out) const
{
    // The matrices are indexed by bone, not by part, so several parts may share one.
    const int bone = parts[part].bone;
    computeCanonicalToBody(getSkeletonPtr()->bones[bone], matrices[bone], out);
}

void CDeformableModel::calcBoundingBox(CBoundingBox3D* box, const CXForm* matrices, const bool* partOn) const
{
    PROFILE_ENTER(gTagCalcBoundingBox);
    box->empty();
    for (int i = 0; i < partCount; i++) {
        if (!partOn[i])
            continue;
        CXForm x;
        partToBody(i, matrices, &x);
        CBoundingBox3D placed;
        placed.setToTransformedBox(parts[i].box, x);
        box->add(placed);
    }
    // With no part on, the box is still inverted, and a cube from -1 to 1 stands in so that
    // callers get min below max.
    if (box->min.x > box->max.x || box->min.y > box->max.y || box->min.z > box->max.z)
        *box = CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f));
    PROFILE_EXIT(gTagCalcBoundingBox);
}

// The result is the hit's fraction of delta: 0.25 on a delta of 10 units is a hit 2.5 units from
// start. The two statics are written on a hit alone, so test the result against kNoRayHit before
// reading them.
float CDeformableModel::approxRayTrace(const CVector* start, const CVector* delta, const CXForm* matrices,
                                       const bool* partOn) const
{
    PROFILE_ENTER(gTagExactRaytrace);
    float best = kNoRayHit;
    for (int i = 0; i < partCount; i++) {
        if (!partOn[i])
            continue;
        CXForm x;
        partToBody(i, matrices, &x);
        const CXForm toPart = inverse(x);
        const CVector from = *start * toPart;
        // Both ends are transformed and then subtracted, which cancels the translation; an affine
        // transform keeps fractions along a line, so t can be compared between parts.
        const CVector to = (*start + *delta) * toPart;
        CVector normal;
        const float t = parts[i].box.rayIntersect(from, to - from, &normal);
        if (t < best && t > 0.0f && t <= 1.0f) {
            best = t;
            // The normal is in part space until this turn. It is made unit again afterwards, and a
            // zero one stays zero instead of dividing by 0.
            normal = x.rotate(normal);
            const float length = normal.length();
            intersectionNormal = length > 0.0f ? normal * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
            intersectedPart = i;
        }
    }
    PROFILE_EXIT(gTagExactRaytrace);
    return best;
}

float CDeformableModel::approxFindDistanceToPoint(const CVector& point, const CXForm* matrices, const bool* partOn,
                                                  CVector* closest) const
{
    // Cleared first, so that -1 after the call means no part was chosen.
    intersectedPart = -1;
    float best = 1e30f;
    for (int i = 0; i < partCount; i++) {
        if (!partOn[i])
            continue;
        CXForm x;
        partToBody(i, matrices, &x);
        const CVector local = point * inverse(x);
        const CBoundingBox3D& b = parts[i].box;
        const CVector clamped(fminf(fmaxf(local.x, b.min.x), b.max.x), fminf(fmaxf(local.y, b.min.y), b.max.y),
                              fminf(fmaxf(local.z, b.min.z), b.max.z));
        // A point inside the box clamps to itself and gives 0. Outside, a local x of 5 against a
        // box from -1 to 2 clamps to 2; with y and z inside, the squared distance is 9, returned
        // as 3.
        const CVector d = local - clamped;
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (distanceSq < best) {
            best = distanceSq;
            if (closest)
                *closest = clamped * x;
            intersectedPart = i;
        }
    }
    // With no part on, the root of 1e30: 1e15.
    return sqrtf(best);
}
