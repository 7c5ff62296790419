/*
 * Builds a list of slabs around a box or convex polyhedron and tests boxes, spheres and points by
 * projecting them on the slab normals. gatherCandidates collects distinct face directions, and
 * setup moves the best of them into entries, of which the first count are in use. The rejection
 * tests judge one slab at a time, so a shape just past a corner of the volume may go unrejected
 * although it misses it.
 */
#include "core/math/clip_volume.h"

#include <float.h>

#include "core/math/box3d.h"
#include "core/math/convex_polyhedron.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"

static ProfileTag gTagSetup("CClipVolume_setup");
static ProfileTag gTagClassifyBox("CClipVolume_classifyBox");
static ProfileTag gTagTrivialRejectOrientedBox("CClipVolume_trivialRejectOrientedBox");

void CClipVolume::setEmpty()
{
    // One slab is needed, since a volume without slabs would accept everything. Finite projections
    // lie at or below the huge minDist, so the rejection tests succeed on it.
    count = 1;
    entries[0].normal = CVector(1.0f, 0.0f, 0.0f);
    entries[0].minDist = FLT_MAX;
    entries[0].maxDist = FLT_MIN;
}

void CClipVolume::setToBox(const CBoundingBox3D& box)
{
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        setEmpty();
        return;
    }
    count = 3;
    entries[0].normal = CVector(1.0f, 0.0f, 0.0f);
    entries[0].minDist = box.min.x;
    entries[0].maxDist = box.max.x;
    entries[1].normal = CVector(0.0f, 1.0f, 0.0f);
    entries[1].minDist = box.min.y;
    entries[1].maxDist = box.max.y;
    entries[2].normal = CVector(0.0f, 0.0f, 1.0f);
    entries[2].minDist = box.min.z;
    entries[2].maxDist = box.max.z;
}

// Two directions closer than this (either way) make one slab.
static const float kSameDirection = 0.98f;

int CClipVolume::gatherCandidates(const CConvexPolyhedron& model, SEntry* candidates)
{
    int n = 0;
    for (const CWingedEdgeModel::SFace* f = model.faces; f; f = f->next) {
        const CVector& normal = f->normal;
        if (normal.lengthSq() < 0.5f)
            continue;   // a face without a plane bounds nothing
        bool known = false;
        // Opposite faces have a dot product of -1 and share a slab, so a cube's six faces give
        // three candidates.
        for (int k = 0; k < n && !known; k++)
            known = mathAbs(normal * candidates[k].normal) > kSameDirection;
        if (known)
            continue;
        if (n == kMaxCandidates) {
            debugPrint("**WARNING** Clip volume has too many faces.\n");
            break;
        }
        // The extent covers all vertices, so the slab holds the whole model although nearby
        // directions were merged into it. Without vertices lo stays above hi and the model counts
        // as flat.
        float lo = 1e30f;
        float hi = -1e30f;
        for (const CWingedEdgeModel::SVert* v = model.verts; v; v = v->next) {
            const float s = normal * v->pos;
            if (s < lo) lo = s;
            if (s > hi) hi = s;
        }
        if (lo >= hi)
            return -1;
        candidates[n].normal = normal;
        candidates[n].minDist = lo;
        candidates[n].maxDist = hi;
        n++;
    }
    return n;
}

bool CClipVolume::setup(const CConvexPolyhedron& model)
{
    PROFILE_ENTER(gTagSetup);
    SEntry candidates[kMaxCandidates];
    int n = model.isEmpty() ? 0 : gatherCandidates(model, candidates);
    if (n <= 0) {
        setEmpty();
        PROFILE_EXIT(gTagSetup);
        return false;
    }
    // The thinnest slab first; then, one at a time, the candidate whose
    // direction is most across the chosen ones and whose extent is least.
    auto extent = [](const SEntry& e) { return e.maxDist - e.minDist; };
    // The last candidate fills the gap, so take changes count, n and the candidates' order; an
    // index found before the call is stale after it.
    auto take = [&](int j) {
        entries[count++] = candidates[j];
        candidates[j] = candidates[--n];
    };
    // take appends at count, so this must come first; n is at least 1 here, which makes index 0
    // valid.
    count = 0;
    int best = 0;
    for (int j = 1; j < n; j++)
        if (extent(candidates[j]) < extent(candidates[best]))
            best = j;
    take(best);
    while (n > 0 && count < kMaxEntries) {
        float bestScore = 0.0f;
        best = -1;
        for (int j = 0; j < n; j++) {
            // Starting at 2 keeps a perpendicular candidate from scoring zero whatever its extent.
            // After one slab, a perpendicular candidate of extent 100 scores 2 * 150 = 300, while
            // one with d = 0.5 and extent 50 scores 2.25 * 100 = 225 and wins.
            float sum = 2.0f;
            for (int i = 0; i < count; i++) {
                const float d = candidates[j].normal * entries[i].normal;
                sum += d * d;
            }
            const float score = sum / (float)count * (50.0f + extent(candidates[j]));
            if (best < 0 || score < bestScore) {
                bestScore = score;
                best = j;
            }
        }
        take(best);
    }
    PROFILE_EXIT(gTagSetup);
    return true;
}

// The least and greatest of N · p over the box's corners.
static void projectBox(const CVector& n, const CBoundingBox3D& box, float* lo, float* hi)
{
    *lo = n.x * (n.x >= 0.0f ? box.min.x : box.max.x) + n.y * (n.y >= 0.0f ? box.min.y : box.max.y) +
          n.z * (n.z >= 0.0f ? box.min.z : box.max.z);
    *hi = n.x * (n.x >= 0.0f ? box.max.x : box.min.x) + n.y * (n.y >= 0.0f ? box.max.y : box.min.y) +
          n.z * (n.z >= 0.0f ? box.max.z : box.min.z);
}

int CClipVolume::classifyBox(const CBoundingBox3D& box) const
{
    PROFILE_ENTER(gTagClassifyBox);
    int result = 1;
    for (int i = 0; i < count; i++) {
        float lo, hi;
        projectBox(entries[i].normal, box, &lo, &hi);
        // Touching counts as outside: against 0..10, a box spanning 10..12 gives -1, 8..12 gives 0
        // and 2..5 keeps 1. The loop goes on after a 0 because a later slab may still put the box
        // outside.
        if (lo >= entries[i].maxDist || hi <= entries[i].minDist) {
            result = -1;
            break;
        }
        if (lo < entries[i].minDist || hi > entries[i].maxDist)
            result = 0;
    }
    PROFILE_EXIT(gTagClassifyBox);
    return result;
}

bool CClipVolume::trivialRejectOrientedBox(const CVector& position, const CMatrix& axes,
                                           const CBoundingBox3D& box) const
{
    PROFILE_ENTER(gTagTrivialRejectOrientedBox);
    CVector corners[8];
    for (int k = 0; k < 8; k++)
        corners[k] = position + axes.xformB2I(box.corner(k));
    bool rejected = false;
    for (int i = 0; i < count && !rejected; i++) {
        const SEntry& s = entries[i];
        bool allAbove = true;
        bool allBelow = true;
        // Stops at the corner that clears the second flag, since this slab can then no longer
        // reject; a corner exactly on a bound still counts as beyond it.
        for (int k = 0; k < 8 && (allAbove || allBelow); k++) {
            const float d = s.normal * corners[k];
            if (d < s.maxDist)
                allAbove = false;
            if (d > s.minDist)
                allBelow = false;
        }
        rejected = allAbove || allBelow;
    }
    PROFILE_EXIT(gTagTrivialRejectOrientedBox);
    return rejected;
}

bool CClipVolume::rejectSphere(const CVector& centre, float radius) const
{
    for (int i = 0; i < count; i++) {
        const float d = entries[i].normal * centre;
        // The radius adds straight to the bounds because the normals are unit length. With 0..10
        // and radius 2, a centre at 12 is rejected and one at 11.9 is not.
        if (d >= entries[i].maxDist + radius || d <= entries[i].minDist - radius)
            return true;
    }
    return false;
}

bool CClipVolume::isEmpty() const
{
    // Judges each slab by itself, so slabs that merely have no point in common do not count as
    // empty.
    for (int i = 0; i < count; i++)
        if (entries[i].minDist > entries[i].maxDist)
            return true;
    return false;
}

bool CClipVolume::containsPoint(const CVector& p, float slack) const
{
    for (int i = 0; i < count; i++) {
        const float s = entries[i].normal * p;
        // The bounds themselves are inside here, unlike in the rejection tests; a positive slack
        // widens both sides by that distance.
        if (s < entries[i].minDist - slack || s > entries[i].maxDist + slack)
            return false;
    }
    return true;
}
