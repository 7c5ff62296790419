// The tree-against-tree query: which boxes of a second triangle tree, placed
// in the world by a position and a rotation, some triangle of a world tree
// touches. Boxes are tested with the separating-axis test of two oriented
// boxes, triangles against the second tree's leaf boxes with the triangle-box
// overlap test.
#include <math.h>
#include <string.h>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Walks two triangle trees together and appends the part number of each newly touched second-tree
// box to the caller's list. setupMeshBVT must store the placement and the list before the
// two-argument intersectAIBVT runs; the longer overload does both. The recursion drops pairs of
// boxes that are apart, descends one side at a time, and at two leaves tests world triangles in
// the second tree's frame. Placement, list, marks and the last tested box are shared statics, so
// only one such query can run at a time.
static ProfileTag gTagIntersectAIBVT("CBoundingVolumeNode_intersectAIBVT");

CVector CBoundingVolumeNode::meshWPos;
CMatrix CBoundingVolumeNode::meshDirMat;
CMatrix CBoundingVolumeNode::meshAbsDirMat;
int CBoundingVolumeNode::testedObbObbCount;

namespace {

// Face words carry an 11-bit part number: one mark for each.
const int kMaxBoxIndices = 2048;

IBvtRoom* testRoom;
bool intersectEvent;
CVector cB, eB;   // the second tree's box of the last box test, in its frame
int* boxIndexList;
int boxIndexListSize;
int* boxIndexCount;
// Marks outlive a call: they are cleared only when a query is set up with a count of zero, so
// several queries can add to one list without repeating a box.
u8 aiBVTLeafList[kMaxBoxIndices];

float axis(const CVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// Element (row, column) of a matrix.
float at(const CMatrix& m, int row, int column)
{
    return m.m[row * 3 + column];
}

CVector cross(const CVector& a, const CVector& b)
{
    return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The vertex is relative to the box centre. vmin and vmax become the box corners lying farthest
// against and along the normal, so the plane cuts the box when their signed distances straddle
// zero. With normal (0,0,1), vertex z 2 and half size 1 they give -3 and -1: both negative, no
// overlap.
bool planeBoxOverlap(const CVector& normal, const CVector& vertex, const CVector& halfSize)
{
    CVector vmin, vmax;
    for (int i = 0; i < 3; i++) {
        const float n = axis(normal, i), v = axis(vertex, i), h = axis(halfSize, i);
        // A zero component counts as negative.
        const float lo = n > 0.0f ? -h - v : h - v;
        const float hi = n > 0.0f ? h - v : -h - v;
        (i == 0 ? vmin.x : i == 1 ? vmin.y : vmin.z) = lo;
        (i == 0 ? vmax.x : i == 1 ? vmax.y : vmax.z) = hi;
    }
    if (normal * vmin > 0.0f)
        return false;
    return normal * vmax >= 0.0f;
}

// The triangle's corners against the box (centre, half size).
bool triBoxOverlap(const CVector& centre, const CVector& halfSize, const CVector* corners)
{
    const CVector v[3] = { corners[0] - centre, corners[1] - centre, corners[2] - centre };
    const CVector e[3] = { v[1] - v[0], v[2] - v[1], v[0] - v[2] };
    // The nine axes of the edges crossed with the box's axes.
    for (int k = 0; k < 3; k++)
        for (int a = 0; a < 3; a++) {
            CVector unit(0.0f, 0.0f, 0.0f);
            (a == 0 ? unit.x : a == 1 ? unit.y : unit.z) = 1.0f;
            const CVector l = cross(unit, e[k]);
            const float p0 = l * v[0], p1 = l * v[1], p2 = l * v[2];
            const float lo = fminf(p0, fminf(p1, p2)), hi = fmaxf(p0, fmaxf(p1, p2));
            const float r = fabsf(l.x) * halfSize.x + fabsf(l.y) * halfSize.y + fabsf(l.z) * halfSize.z;
            if (lo > r || hi < -r)
                return false;
        }
    // The box's own axes.
    for (int a = 0; a < 3; a++) {
        const float p0 = axis(v[0], a), p1 = axis(v[1], a), p2 = axis(v[2], a);
        const float h = axis(halfSize, a);
        if (fminf(p0, fminf(p1, p2)) > h || fmaxf(p0, fmaxf(p1, p2)) < -h)
            return false;
    }
    // The triangle's plane.
    return planeBoxOverlap(cross(e[0], e[1]), v[0], halfSize);
}

} // namespace

// Leaves b's centre and half size in cB and eB even when it answers false; the leaf step relies on
// them being those of the pair just tested.
bool CBoundingVolumeNode::obbObbIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    testedObbObbCount++;
    cB = b.center();
    eB = (b.max - b.min) * 0.5f;
    const CVector eA = (a.max - a.min) * 0.5f;
    const CVector T = meshWPos + meshDirMat.xformB2I(cB) - a.center();
    const CMatrix& R = meshDirMat;
    const CMatrix& AR = meshAbsDirMat;
    // World axes first: row i of the absolute matrix weights b's half sizes into its reach along
    // world axis i.
    for (int i = 0; i < 3; i++) {
        const float rb = axis(eB, 0) * at(AR, i, 0) + axis(eB, 1) * at(AR, i, 1) + axis(eB, 2) * at(AR, i, 2);
        if (fabsf(axis(T, i)) > axis(eA, i) + rb)
            return false;
    }
    // Then b's own axes, which are the columns of the matrix, so the centre offset is projected
    // with column j.
    for (int j = 0; j < 3; j++) {
        const float t = T.x * at(R, 0, j) + T.y * at(R, 1, j) + T.z * at(R, 2, j);
        const float ra = eA.x * at(AR, 0, j) + eA.y * at(AR, 1, j) + eA.z * at(AR, 2, j);
        if (fabsf(t) > axis(eB, j) + ra)
            return false;
    }
    // Only the first pair after the count is reset, the two roots, goes on to the cross axes.
    // Later pairs may pass here although they are apart, which costs extra descent but no wrong
    // box, since the triangle test decides at the leaves.
    if (testedObbObbCount != 1)
        return true;
    // The nine cross axes: world axis i crossed with the second box's axis j.
    for (int i = 0; i < 3; i++) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float t = fabsf(axis(T, i2) * at(R, i1, j) - axis(T, i1) * at(R, i2, j));
            const float ra = axis(eA, i1) * at(AR, i2, j) + axis(eA, i2) * at(AR, i1, j);
            const float rb = axis(eB, j1) * at(AR, i, j2) + axis(eB, j2) * at(AR, i, j1);
            if (t > ra + rb)
                return false;
        }
    }
    return true;
}

// Either node may be null, which ends that branch.
void CBoundingVolumeNode::intersectAIBVTRecursive(CCollisionInfo* q, CBoundingVolumeNode* a, CBoundingVolumeNode* b)
{
    if (!a || !b || !obbObbIntersect(a->box, b->box))
        return;
    const bool aLeaf = a->isLeaf(), bLeaf = b->isLeaf();
    if (aLeaf && bLeaf) {
        const CBoundingVolumeLeaf* second = b->leaf();
        const CBoundingVolumeLeaf* world = a->leaf();
        if (!second || second->faceCount < 1 || !world)
            return;
        // The leaf's first face word alone names the box; its top 11 bits give 0 to 2047, which
        // always fits the mark array.
        const int box = (int)(second->faces[0] >> 21);
        // A box already listed is skipped before any triangle work, and does not set
        // intersectEvent again.
        if (aiBVTLeafList[box])
            return;
        // Copied from the box test at the top of this call, which was for this same pair of
        // leaves.
        const CVector boxCentre = cB, boxHalf = eB;
        for (int f = 0; f < world->faceCount; f++) {
            const u32 word = world->faces[f];
            if (!bvt_keepFace(testRoom, word, q->skipBreakerParts))
                continue;
            CVector corners[3];
            for (int k = 0; k < 3; k++) {
                // Three 5-bit corner indices sit in the low 15 bits: 0x0C41 gives vertices 1, 2
                // and 3.
                const CVector& p = world->vertices[(word >> (5 * k)) & 31];
                // Taken into the second tree's frame, where its box is axis-aligned, as
                // triBoxOverlap needs.
                corners[k] = meshDirMat.xformI2B(p - meshWPos);
            }
            if (!triBoxOverlap(boxCentre, boxHalf, corners))
                continue;
            intersectEvent = true;
            if (*boxIndexCount >= boxIndexListSize)
                GTFO("Too many boxes");
            boxIndexList[(*boxIndexCount)++] = box;
            aiBVTLeafList[box] = 1;
            // One touching triangle is enough to report the box.
            return;
        }
        return;
    }
    bool descendA;
    if (aLeaf)
        descendA = false;
    else if (bLeaf)
        descendA = true;
    else
        descendA = (a->box.max - a->box.min).lengthSq() > (b->box.max - b->box.min).lengthSq();
    CBoundingVolumeNode* side = descendA ? a : b;
    if (descendA)
        intersectAIBVTRecursive(q, side->firstChild, b);
    else
        intersectAIBVTRecursive(q, a, side->firstChild);
    // Tested between the two children at every level, so a first hit unwinds the whole recursion.
    if (q->stopAtFirstHit && intersectEvent)
        return;
    if (descendA)
        intersectAIBVTRecursive(q, side->secondChild(), b);
    else
        intersectAIBVTRecursive(q, a, side->secondChild());
}

// Keeps the list and count pointers themselves, so both must stay valid until the walk ends. If
// either is null, boxIndexCount or the size is left empty and the query answers 0.
void CBoundingVolumeNode::setupMeshBVT(const CVector& wPos, const CMatrix& dirMat, int* list, int listSize,
                                       int* count)
{
    meshWPos = wPos;
    meshDirMat = dirMat;
    for (int i = 0; i < 9; i++)
        meshAbsDirMat.m[i] = fabsf(dirMat.m[i]);
    boxIndexList = list;
    boxIndexListSize = list && count ? listSize : 0;
    boxIndexCount = list ? count : nullptr;
    if (boxIndexCount && *boxIndexCount == 0)
        memset(aiBVTLeafList, 0, sizeof aiBVTLeafList);
}

int CBoundingVolumeNode::intersectAIBVT(CCollisionInfo* q, const CBoundingVolumeTree* second, const CVector& wPos,
                                        const CMatrix& dirMat, int* list, int listSize, int* count)
{
    setupMeshBVT(wPos, dirMat, list, listSize, count);
    return intersectAIBVT(q, second);
}

// Uses whatever placement and list setupMeshBVT stored last. The answer is 1 only if this call
// added a box; touching only boxes listed earlier gives 0.
int CBoundingVolumeNode::intersectAIBVT(CCollisionInfo* q, const CBoundingVolumeTree* second)
{
    // Without a list to take the boxes there is nothing to answer with.
    if (!boxIndexCount)
        return 0;
    PROFILE_ENTER(gTagIntersectAIBVT);
    // The root's room serves the whole walk. With a null room the face filter keeps every face, or
    // none in damage-world mode.
    testRoom = room == kSetNodeRoom ? nullptr : room;
    intersectEvent = false;
    // Starting from zero is what gives the root pair the full fifteen-axis test.
    testedObbObbCount = 0;
    if (second && !second->isEmpty())
        intersectAIBVTRecursive(q, this, second->getTree());
    PROFILE_EXIT(gTagIntersectAIBVT);
    return intersectEvent;
}
