/*
 * Turns a triangle mesh into a convex hull geom, computes the mesh's mass properties and collides
 * the hull with the other shapes. Building merges triangles of equal normal into faces, reduces
 * the outline edges to one per direction, orders the corners of each face and searches for a
 * central point. The results lie in two allocations owned by the geom, and placing the hull at a
 * pose fills in the world copies that the colliders read, so computeAABB has to run before a
 * collision. The pair colliders share one frame that sets up a query on the scratch stack, runs a
 * shape's test and converts the results to contacts. Bad input and exceeded limits end in a fatal
 * error.
 */
#include "physics/core/primitive_convex.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <new>

#include "collision/collision_info.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/memory/woxiheap.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_cylinder.h"

namespace {

// The cosine of about 0.23 degrees: directions closer than this count as one.
const float kSameNormal = 0.999992f;       // merged faces, parallel edges
const float kColinear = 0.9999918f;        // outline edges this straight warn
// Normals within about 2.6 degrees of exactly opposite.
const float kAntiparallel = -0.999f;       // centre search: opposite faces
const float kCentreStepTol = 0.01f;
// Caps the centre search, which then returns the point it has reached.
const int kCentreSearchPasses = 5000;

// A face while the hull is built: its plane and directed outline edges.
struct SBuildFace {
    CVector normal;
    // The plane is normal * x = d, with the normal pointing out of the hull.
    float d;
    int edgeCount;
    u8 edge[kConvexMaxFaceEdges][2];
};

// The edges of one direction: their mean unit direction and the edges.
struct SParEdges {
    CVector dir;
    int count;
    u8 edge[kConvexMaxDirectionEdges][2];
};

// Working data of one setParams call. groups and kept run in parallel: entry i of both describes
// direction i, and keptCount counts them both. The vertices are borrowed from the geom.
struct SBuild {
    const CVector* verts;
    SBuildFace faces[kConvexMaxFaces];
    int faceCount;
    SParEdges groups[kConvexMaxDirections];
    SCollisionConvexHull::SEdge kept[kConvexMaxDirections];
    int keptCount;
};

[[noreturn]] void beyondLimit(int limit, const char* what)
{
    GTFO("phConvex::setParams - ConvexHull beyond the limit of %d %s", limit, what);
}

inline CVector unitOrZero(const CVector& v)
{
    // A zero-length vector comes back as zero, which spares callers a division by 0.
    const float len = v.length();
    return len > 0.0f ? v * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
}

// The cross product of two edges is the normal of a triangle that has an
// area: big enough against the edges to be turned into a direction (a NaN
// fails the test too).
inline bool hasArea(const CVector& e1, const CVector& e2, const CVector& cross)
{
    // The squared cross product is the two squared lengths times sin², so the test asks for a sine
    // above about 0.000345, or 0.02 degrees, whatever the size of the triangle.
    const float eps = 1.1920929e-7f;
    return cross.lengthSq() > eps * e1.lengthSq() * e2.lengthSq();
}

// Merges a triangle into the face of its normal, or starts a face: an edge
// it shares with the face's outline is inner and leaves the outline.
void phConvexAddTri(SBuild& b, int i0, int i1, int i2)
{
    const CVector& P0 = b.verts[i0];
    const CVector& P1 = b.verts[i1];
    const CVector& P2 = b.verts[i2];
    // The winding decides the direction of the normal, so triangles must run counter-clockwise
    // seen from outside; reversed ones would build faces that point inwards.
    const CVector e1 = P1 - P0, e2 = P2 - P1;
    const CVector cross = e1.crossProduct(e2);
    // A sliver has no usable normal and is dropped without an error.
    if (!hasArea(e1, e2, cross))
        return;
    const CVector n = unitOrZero(cross);
    const u8 tri[3][2] = { { (u8)i0, (u8)i1 }, { (u8)i1, (u8)i2 }, { (u8)i2, (u8)i0 } };
    for (int f = 0; f < b.faceCount; f++) {
        SBuildFace& face = b.faces[f];
        // The comparison is with the face's first triangle, whose normal and offset are never
        // averaged. Offsets are not compared, because a convex hull has one plane for each outward
        // normal.
        if (!(face.normal * n > kSameNormal))
            continue;
        // For a quad split into (0, 1, 2) and (0, 2, 3), the outline starts as 01, 12, 20. The
        // second triangle's 02 cancels 20, then 23 and 30 are added, leaving 01, 12, 23, 30.
        // Directions are kept as given, since the corner list is later chained from them.
        for (int k = 0; k < 3; k++) {
            const u8 a = tri[k][0], c = tri[k][1];
            int found = -1;
            for (int e = 0; e < face.edgeCount && found < 0; e++)
                if ((face.edge[e][0] == a && face.edge[e][1] == c) || (face.edge[e][0] == c && face.edge[e][1] == a))
                    found = e;
            if (found >= 0) {
                // Closes the gap while keeping the order of the remaining edges; an edge takes 2
                // bytes.
                memmove(face.edge[found], face.edge[found + 1], (size_t)(face.edgeCount - found - 1) * 2);
                face.edgeCount--;
            } else {
                // This bounds the outline while it grows; the tighter question of how many corners
                // the finished face has is asked in setParams.
                if (face.edgeCount == kConvexMaxFaceEdges)
                    beyondLimit(kConvexMaxFaceEdges, "outline edges on a face");
                face.edge[face.edgeCount][0] = a;
                face.edge[face.edgeCount][1] = c;
                face.edgeCount++;
            }
        }
        return;
    }
    if (b.faceCount == kConvexMaxFaces)
        beyondLimit(kConvexMaxFaces, "faces");
    SBuildFace& face = b.faces[b.faceCount++];
    face.normal = n;
    // Any corner would do for the offset, as the three lie in the plane.
    face.d = n * P0;
    face.edgeCount = 3;
    memcpy(face.edge, tri, sizeof tri);
}

inline bool samePair(const u8* e, u8 a, u8 c)
{
    return (e[0] == a && e[1] == c) || (e[0] == c && e[1] == a);
}

// Keeps the first edge of each direction; every edge of a direction moves
// the direction's mean.
void phConvexAddEdge(SBuild& b, u8 a, u8 c)
{
    CVector u = unitOrZero(b.verts[c] - b.verts[a]);
    int group = -1;
    // An edge shared by two faces arrives once from each, usually in opposite directions, so
    // samePair ignores the order of its ends.
    for (int i = 0; i < b.keptCount; i++) {
        if (samePair(b.kept[i].v, a, c))
            return;
        const float k = u * b.groups[i].dir;
        // Parallel edges may point either way. Flipping the ones that run against the group keeps
        // them from cancelling its mean.
        if (fabsf(k) > kSameNormal) {
            if (k < 0.0f)
                u = -u;
            group = i;
            break;
        }
    }
    if (group < 0) {
        if (b.keptCount == kConvexMaxDirections)
            beyondLimit(kConvexMaxDirections, "edge directions");
        group = b.keptCount++;
        b.kept[group].v[0] = a;
        b.kept[group].v[1] = c;
        b.groups[group].dir = CVector(0.0f, 0.0f, 0.0f);
        b.groups[group].count = 0;
    }
    SParEdges& g = b.groups[group];
    // The check against kept covers the first edge of a group; this one keeps a later edge from
    // being counted twice in the mean.
    for (int i = 0; i < g.count; i++)
        if (samePair(g.edge[i], a, c))
            return;
    if (g.count == kConvexMaxDirectionEdges)
        beyondLimit(kConvexMaxDirectionEdges, "edges in one direction");
    g.edge[g.count][0] = a;
    g.edge[g.count][1] = c;
    // A running mean: the old direction weighs as much as the edges it stands for. In a new group
    // the count is 0, so the direction is simply u; a fourth edge moves the mean by about a
    // quarter of its difference.
    g.dir = unitOrZero(g.dir * (float)g.count + u);
    g.count++;
}

// The face's corners in outline order, 0xFF after a shorter list; the
// number of corners.
int phConvexAddFaceVerts(const SBuildFace& face, u8* list)
{
    // The outline edges are in no useful order, so corners are found by following end to start.
    // From 01, 23, 12, 30 the list begins 0, 1; edge 12 adds 2, then 23 adds 3. The closing edge
    // adds nothing, hence the n - 2 rounds. The list must have room for edgeCount entries, which
    // setParams checks beforehand.
    const int n = face.edgeCount;
    list[0] = face.edge[0][0];
    list[1] = face.edge[0][1];
    int count = 2, lastEdge = 0;
    u8 last = face.edge[0][1];
    for (int rep = 0; rep < n - 2; rep++) {
        int next = -1;
        for (int e = 1; e < n && next < 0; e++)
            if (e != lastEdge && face.edge[e][0] == last)
                next = e;
        // An outline that does not close (the triangles were not one
        // closed surface) ends where its chain breaks.
        if (next < 0)
            break;
        last = face.edge[next][1];
        list[count++] = last;
        lastEdge = next;
    }
    // A full list carries no end mark, so readers must also stop at kConvexMaxFaceVerts.
    if (count < kConvexMaxFaceVerts)
        list[count] = SCollisionConvexHull::kNoVertex;
    return count;
}

// Warns of a corner whose two edges run nearly straight on.
void checkColinear(const CVector* verts, const u8* list, int count, char* warnText, bool* warned)
{
    if (count < 2)
        return;
    // Starting with the edge into the last corner lets the loop also test the corner where the
    // outline closes.
    CVector p = verts[list[count - 1]];
    CVector prevEdge = p - verts[list[count - 2]];
    for (int i = 0; i < count; i++) {
        const CVector& v = verts[list[i]];
        const CVector e = v - p;
        const float dot = fabsf(e * prevEdge);
        const float lens = sqrtf(e.lengthSq() * prevEdge.lengthSq());
        // Comparing against the product of lengths avoids dividing first. An edge of length 0
        // makes both sides 0 and does not pass, so the division below never meets a zero.
        if (dot > kColinear * lens) {
            const float c = dot / lens;
            // Both outputs are optional, and a later warning overwrites an earlier text. The
            // cosine is capped at 1 because rounding can push it just above, where acosf gives
            // NaN.
            if (warnText)
                snprintf(warnText, kConvexWarnTextSize,
                         "Two edges are nearly co-linear, must be less than %6.2f deg, is %6.2f\n",
                         180.0f - 57.29578f * acosf(kSameNormal), 180.0f - 57.29578f * acosf(c < 1.0f ? c : 1.0f));
            if (warned)
                *warned = true;
        }
        p = v;
        prevEdge = e;
    }
}

inline float faceDistance(const SBuildFace& f, const CVector& c)
{
    // Positive inside the hull: with normal (1, 0, 0) and d = 2, the point (0.5, 0, 0) is 1.5 from
    // the face.
    return f.d - f.normal * c;
}

// The nearest face to c among those accept lets through; -1 when none.
template <typename Accept>
int nearestFace(const SBuild& b, const CVector& c, Accept accept, float& dist)
{
    // On a tie the lower index wins. dist is written just when a face is accepted, so it must not
    // be read after a result of -1.
    int best = -1;
    for (int f = 0; f < b.faceCount; f++) {
        if (!accept(f))
            continue;
        const float d = faceDistance(b.faces[f], c);
        if (best < 0 || d < dist)
            best = f, dist = d;
    }
    return best;
}

// Walks a point from the origin towards the middle of the hull: halfway
// between the nearest face and the nearest face turned against it, then
// away from the corner the nearest faces make.
CVector phConvexFindCenter(const SBuild& b)
{
    CVector c(0.0f, 0.0f, 0.0f), last(0.0f, 0.0f, 0.0f);
    for (int pass = 0; pass < kCentreSearchPasses; pass++) {
        float d1, d2, d3;
        // The filter accepts each face and setParams has refused a hull without faces, so f1 is
        // valid.
        const int f1 = nearestFace(b, c, [](int) { return true; }, d1);
        const CVector& n1 = b.faces[f1].normal;
        const int f2 = nearestFace(b, c, [&](int f) { return b.faces[f].normal * n1 < 0.0f; }, d2);
        // No face is turned against the nearest one, so there is nothing to balance against and
        // the point stays.
        if (f2 < 0)
            break;
        const CVector& n2 = b.faces[f2].normal;
        // Between two opposite faces half the difference centres the point at once, and the search
        // ends. With faces at x = 0 and x = 4 and the point at the origin, d1 is 0 and d2 is 4, so
        // the point moves to x = 2.
        if (n1 * n2 < kAntiparallel) {
            c = c - n1 * (0.5f * (d2 - d1));
            break;
        }
        // For faces at a slant, moving inwards from the nearest raises d1 by the step and lowers
        // d2 by less, so the gap shrinks over several passes.
        if (d2 - d1 > kCentreStepTol) {
            c = c - n1 * (0.5f * (d2 - d1));
            continue;
        }
        // The first two faces are level now, so the point can move along their bisector without
        // unbalancing them; the third face says how far.
        const int f3 = nearestFace(b, c, [&](int f) { return f != f1 && f != f2; }, d3);
        if (f3 < 0)
            break;
        const CVector m = unitOrZero(n1 + n2);
        const CVector& n3 = b.faces[f3].normal;
        // The third face leans the same way as the first two, so the point retreats from all
        // three. Limiting t to 0.005 to 0.01 makes the steps 0.0025 to 0.005 long, small enough
        // not to leap past the middle.
        if (m * n3 > 0.0f) {
            const CVector m2 = unitOrZero(m + n3);
            float t = d3 - d1;
            t = t < 0.005f ? 0.005f : t > 0.01f ? 0.01f : t;
            const CVector step = m2 * (0.5f * t);
            // A step straight back undoes the last one: the walk has settled.
            if (step * last == -(0.5f * t) * (0.5f * t))
                break;
            c = c - step;
            // The third face lies across from the corner, so half the gap is taken along the
            // bisector; once that gap is under the tolerance the point is central.
            last = step;
        } else if (d3 - d1 >= kCentreStepTol) {
            c = c - m * (0.5f * (d3 - d1));
        } else {
            break;
        }
    }
    return c;
}

// The world copies of the vertices and centre at the pose, and the bounds
// about the pose's position.
void placeHull(phConvex* g, const float* R, const float* pos)
{
    // The bounds start as the single point pos and then grow, so they include the geom's position
    // even if the hull lies to one side of it. With identity rotation, pos x = 5 and one vertex at
    // local x = 1, the x range is 5 to 6.
    for (int i = 0; i < 3; i++)
        g->aabb[2 * i] = g->aabb[2 * i + 1] = pos[i];
    auto toWorld = [&](const CVector& v) {
        return CVector(R[0] * v.x + R[1] * v.y + R[2] * v.z + pos[0], R[4] * v.x + R[5] * v.y + R[6] * v.z + pos[1],
                       R[8] * v.x + R[9] * v.y + R[10] * v.z + pos[2]);
    };
    for (int k = 0; k < g->vertexCount; k++) {
        const CVector w = toWorld(g->vertsLocal[k]);
        g->vertsWorld[k] = w;
        const float c[3] = { w.x, w.y, w.z };
        for (int i = 0; i < 3; i++) {
            if (c[i] < g->aabb[2 * i])
                g->aabb[2 * i] = c[i];
            if (c[i] > g->aabb[2 * i + 1])
                g->aabb[2 * i + 1] = c[i];
        }
    }
    g->centerWorld = toWorld(g->centerLocal);
}

} // namespace

// ---- The geom ---------------------------------------------------------------------------------

phConvex::phConvex(phSpace* space)
    : phGeom(space, 1), centerLocal(0.0f, 0.0f, 0.0f), centerWorld(0.0f, 0.0f, 0.0f), minDistOut(0.0f),
      vertsLocal(nullptr), vertsWorld(nullptr), vertexCount(0), faceVerts(nullptr), faceCount(0), edges(nullptr),
      edgeCount(0)
{
    // The geom exists without a hull until setParams runs; its null arrays and zero counts make
    // placing it harmless, giving bounds of a single point.
    classId = eGeomConvex;
}

phConvex::~phConvex()
{
    // There are just two blocks to free: faceVerts and edges point into the one that starts at
    // vertsWorld.
    ourFree(vertsLocal);
    ourFree(vertsWorld);
    vertsLocal = vertsWorld = nullptr;
    faceVerts = nullptr;
    edges = nullptr;
    vertexCount = faceCount = edgeCount = 0;
}

void phConvex::computeAABB()
{
    // The pose has to be brought up to date before rotation and position are read.
    refreshTransformedPose(this);
    placeHull(this, rotation, position);
}

void phConvex::computeAABB(const float* R, const float* pos)
{
    // Places the hull at a pose other than its own, which the cylinder collider needs for a
    // companion hull. The world data stay at that pose until the next call.
    placeHull(this, R, pos);
}

void phConvex::setParams(const float* verts, int nVerts, const unsigned short (*indices)[3], int triangleCount,
                         char* warnText, bool* warned)
{
    // Releasing the old hull first allows the geom to be set again. The verts passed in must not
    // be this geom's own arrays, as these are gone before the copy is made.
    ourFree(vertsLocal);
    ourFree(vertsWorld);
    vertsLocal = vertsWorld = nullptr;
    faceVerts = nullptr;
    edges = nullptr;
    vertexCount = faceCount = edgeCount = 0;

    // A count of 0 or less takes the same fatal path as a failed allocation.
    vertsLocal = nVerts > 0 ? (CVector*)ourMalloc(nVerts * (int)sizeof(CVector)) : nullptr;
    if (!vertsLocal)
        GTFO("phConvex::setParams - Can't alloc %d verts", nVerts);
    memcpy((void*)vertsLocal, verts, (size_t)nVerts * sizeof(CVector));
    vertexCount = nVerts;

    // The indices are checked before any is used: bytes hold them, and a
    // vertex past the array would be read from outside it.
    for (int t = 0; t < triangleCount; t++)
        for (int k = 0; k < 3; k++) {
            const int i = indices[t][k];
            if (i >= nVerts)
                GTFO("phConvex::setParams - Triangle %d names vertex %d of %d", t, i, nVerts);
            if (i > kConvexMaxVertexIndex)
                beyondLimit(kConvexMaxVertexIndex + 1, "vertices");
        }

    // On the call's stack, not the scratch stack: a refused input ends in
    // the fatal exit with nothing to pop.
    SBuild build;
    SBuild* b = &build;
    b->verts = vertsLocal;
    b->faceCount = 0;
    b->keptCount = 0;
    for (int t = 0; t < triangleCount; t++)
        phConvexAddTri(*b, indices[t][0], indices[t][1], indices[t][2]);
    // A face whose triangles cancelled out (the same triangle twice) has no
    // outline left and is no face.
    int kept = 0;
    // Compacts the array in place; kept never passes f, so no face is overwritten before it is
    // read.
    for (int f = 0; f < b->faceCount; f++)
        if (b->faces[f].edgeCount >= 3)
            b->faces[kept++] = b->faces[f];
    b->faceCount = kept;
    if (b->faceCount <= 0)
        GTFO("phConvex::setParams - ConvexHull with no faces, and %d tri faces", triangleCount);
    // Edges are collected after merging, so the diagonals inside a face do not add directions.
    for (int f = 0; f < b->faceCount; f++) {
        // Guards the fixed-size corner lists that phConvexAddFaceVerts fills further down.
        if (b->faces[f].edgeCount > kConvexMaxFaceVerts)
            beyondLimit(kConvexMaxFaceVerts, "vertices on a face");
        for (int e = 0; e < b->faces[f].edgeCount; e++)
            phConvexAddEdge(*b, b->faces[f].edge[e][0], b->faces[f].edge[e][1]);
    }
    // Edges in fewer than three directions cannot enclose a volume.
    if (b->keptCount < 3)
        GTFO("phConvex::setParams - ConvexHull not at least 3 edges, %d edges", b->keptCount);

    // One block holds the world vertices, the corner lists and the edges. A cube with 8 vertices,
    // 6 faces and 3 directions needs 96 + 96 + 6 = 198 bytes. The floats come first so that they
    // stay aligned; the byte arrays need no alignment.
    const int bytes = 12 * nVerts + 16 * b->faceCount + 2 * b->keptCount;
    u8* block = (u8*)ourMalloc(bytes);
    if (!block)
        GTFO("phConvex::setParams - Can't alloc %d bytes", bytes);
    // World vertices are 0 until computeAABB places them.
    memset(block, 0, (size_t)(12 * nVerts));
    vertsWorld = (CVector*)block;
    faceVerts = (u8(*)[16])(block + 12 * nVerts);
    edges = (SCollisionConvexHull::SEdge*)(block + 12 * nVerts + 16 * b->faceCount);
    faceCount = b->faceCount;
    edgeCount = b->keptCount;
    memcpy(edges, b->kept, (size_t)edgeCount * sizeof(SCollisionConvexHull::SEdge));
    for (int f = 0; f < faceCount; f++) {
        const int count = phConvexAddFaceVerts(b->faces[f], faceVerts[f]);
        checkColinear(vertsLocal, faceVerts[f], count, warnText, warned);
    }

    centerLocal = phConvexFindCenter(*b);
    // The distance from the centre to the nearest face plane, which is the radius of the largest
    // sphere about the centre that fits inside. A cube of side 2 about its origin gives 1.
    float nearest = 0.0f;
    for (int f = 0; f < b->faceCount; f++) {
        const float d = faceDistance(b->faces[f], centerLocal);
        if (f == 0 || d < nearest)
            nearest = d;
    }
    minDistOut = nearest;
}

phGeom* CreateConvex(phSpace* space, const float* verts, int vertexCount, const unsigned short* indices,
                     int triangleCount, char* warnText, bool* warned)
{
    phConvex* g = new (std::nothrow) phConvex(space);
    if (!g)
        GTFO("phCreateConvex - Unable to allocate memory for geom");
    // The flat index array is read as triples, so it must hold 3 * triangleCount values.
    g->setParams(verts, vertexCount, (const unsigned short(*)[3])indices, triangleCount, warnText, warned);
    return g;
}

void GeomConvexGetParams(phGeom* geom, CVector** verts, int* vertexCount, u8 (**faces)[16], int* faceCount,
                         SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* center)
{
    // The class is not checked, so the geom must be a convex one. The pointers handed out refer to
    // the geom's own memory: they end with the next setParams or the geom's destruction, and their
    // contents change whenever the hull is placed.
    phConvex* g = static_cast<phConvex*>(geom);
    *verts = g->vertsWorld;
    *vertexCount = g->vertexCount;
    *faces = g->faceVerts;
    *faceCount = g->faceCount;
    *edges = g->edges;
    *edgeCount = g->edgeCount;
    *center = g->centerWorld;
}

void GeomConvexGetParamsLocal(phGeom* geom, CVector** verts, int* vertexCount, u8 (**faces)[16], int* faceCount,
                              SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* center)
{
    phConvex* g = static_cast<phConvex*>(geom);
    // Topology is the same in both frames, so just the vertices and the centre are replaced
    // afterwards.
    GeomConvexGetParams(geom, verts, vertexCount, faces, faceCount, edges, edgeCount, center);
    *verts = g->vertsLocal;
    *center = g->centerLocal;
}

float GeomConvexMinDistOut(phGeom* geom)
{
    return static_cast<phConvex*>(geom)->minDistOut;
}

// ---- Mass -----------------------------------------------------------------------------------------

namespace {

[[noreturn]] void nonPositiveMesh()
{
    GTFO("Non-Positive vertex or face count in mesh mass calculation");
}

void checkMeshIndices(int vertexCount, const unsigned short* indices, int triangleCount)
{
    // Runs before any vertex is read, since an index past the array would reach outside it.
    for (int i = 0; i < 3 * triangleCount; i++)
        if (indices[i] >= vertexCount)
            GTFO("Vertex index %d past the %d vertices of a mesh mass calculation", indices[i], vertexCount);
}

// The sums of one coordinate over a triangle's corners.
struct SAxisSums {
    // f1, f2 and f3 are the sums of all products of one, two and three corner values, repeats
    // included; g[i] weights corner i for the mixed products. For 1, 2, 3 they are 6, 25 and 90,
    // and g[0] is 25 + 1 * (6 + 1) = 32.
    float f1, f2, f3, g[3];

    SAxisSums(float w0, float w1, float w2)
    {
        const float t0 = w0 + w1, t1 = w0 * w0, t2 = t1 + w1 * t0;
        f1 = t0 + w2;
        f2 = t2 + w2 * f1;
        f3 = w0 * t1 + w1 * t2 + w2 * f2;
        g[0] = f2 + w0 * (f1 + w0);
        g[1] = f2 + w1 * (f1 + w1);
        g[2] = f2 + w2 * (f1 + w2);
    }
};

} // namespace

void massUniformDensityConvex(Mass* m, const float* verts, int vertexCount, const unsigned short* indices,
                              int triangleCount)
{
    // The density is taken as 1, so the mass that comes out is the volume, and callers scale it.
    // The mesh must be closed and wound outwards.
    if (vertexCount <= 0 || triangleCount <= 0)
        nonPositiveMesh();
    checkMeshIndices(vertexCount, indices, triangleCount);
    // The volume integrals over the closed surface by the divergence theorem.
    double v = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, syz = 0, szx = 0;
    const CVector* P = (const CVector*)verts;
    for (int t = 0; t < triangleCount; t++) {
        const CVector& p0 = P[indices[3 * t]];
        const CVector& p1 = P[indices[3 * t + 1]];
        const CVector& p2 = P[indices[3 * t + 2]];
        const CVector e1 = p1 - p0, e2 = p2 - p0;
        // Left unnormalised on purpose of the formulas: its length is twice the triangle's area,
        // which supplies the area factor of the surface integrals.
        const CVector n = e1.crossProduct(e2);
        if (!hasArea(e1, e2, n))
            continue;
        const SAxisSums x(p0.x, p1.x, p2.x), y(p0.y, p1.y, p2.y), z(p0.z, p1.z, p2.z);
        // On a unit cube the two triangles at x = 1 have n.x = 1 and f1 = 3 each. They add up to
        // 6, the face at x = 0 adds 0, and the division by 6 below gives the volume 1.
        v += n.x * x.f1;
        sx += n.x * x.f2;
        sy += n.y * y.f2;
        sz += n.z * z.f2;
        sxx += n.x * x.f3;
        syy += n.y * y.f3;
        szz += n.z * z.f3;
        sxy += n.x * (p0.y * x.g[0] + p1.y * x.g[1] + p2.y * x.g[2]);
        syz += n.y * (p0.z * y.g[0] + p1.z * y.g[1] + p2.z * y.g[2]);
        szx += n.z * (p0.x * z.g[0] + p1.x * z.g[1] + p2.x * z.g[2]);
    }
    v /= 6.0;
    sx /= 24.0, sy /= 24.0, sz /= 24.0;
    sxx /= 60.0, syy /= 60.0, szz /= 60.0;
    sxy /= 120.0, syz /= 120.0, szx /= 120.0;

    // The sums are kept in double: the inertia about the centre is the
    // difference of two large numbers once the mesh lies far from its origin.
    MassSetZero(m);
    m->mass = (float)v;
    const double cx = sx / v, cy = sy / v, cz = sz / v;
    m->centerOfMass[0] = (float)cx;
    m->centerOfMass[1] = (float)cy;
    m->centerOfMass[2] = (float)cz;
    float* I = m->inertia;
    // Subtracting the volume times the squared offsets moves the inertia from the mesh's origin to
    // its centre of mass, while centerOfMass still holds the offset in the mesh's frame.
    I[0] = (float)(syy + szz - v * (cy * cy + cz * cz));
    I[5] = (float)(sxx + szz - v * (cz * cz + cx * cx));
    I[10] = (float)(sxx + syy - v * (cx * cx + cy * cy));
    // Products of inertia enter the tensor negated and are mirrored, as rows are 4 floats long:
    // elements 1 and 4, 6 and 9, 2 and 8 are pairs.
    I[1] = I[4] = (float)-(sxy - v * cx * cy);
    I[6] = I[9] = (float)-(syz - v * cy * cz);
    I[2] = I[8] = (float)-(szx - v * cz * cx);
    // A mesh wound inwards has a negative volume and is refused here.
    checkMass(m);
}

static void scaleMass(Mass* m, float massScale, float inertiaScale)
{
    // The centre is left alone, because a uniform density does not move it.
    m->mass *= massScale;
    for (int i = 0; i < 12; i++)
        m->inertia[i] *= inertiaScale;
}

void MassSetConvex(Mass* m, float density, const float* verts, int vertexCount, const unsigned short* indices,
                   int triangleCount)
{
    // Written as a negation so that a NaN density is refused too.
    if (vertexCount <= 0 || triangleCount <= 0 || !(density > 0.0f))
        nonPositiveMesh();
    massUniformDensityConvex(m, verts, vertexCount, indices, triangleCount);
    scaleMass(m, density, density);
    checkMass(m);
}

void MassSetConvexTotal(Mass* m, float totalMass, const float* verts, int vertexCount, const unsigned short* indices,
                        int triangleCount)
{
    if (vertexCount <= 0 || triangleCount <= 0 || !(totalMass > 0.0f))
        nonPositiveMesh();
    massUniformDensityConvex(m, verts, vertexCount, indices, triangleCount);
    // The ratio needs the volume still held in m->mass, so the total is stored afterwards. A
    // volume of 2 and a total of 10 scale the inertia by 5.
    scaleMass(m, 1.0f, totalMass / m->mass);
    m->mass = totalMass;
    checkMass(m);
}

// ---- Pair colliders -------------------------------------------------------------------------------

// Registered in this order at start-up; the set and mesh pairs' tags are
// logged by no collider here.
static ProfileTag gTagCollideMeshPlane("CPhysics_CollideMeshPlane");
static ProfileTag gTagCollideMeshSphere("CPhysics_CollideMeshSphere");
static ProfileTag gTagCollideMeshCapsule("CPhysics_CollideMeshCapsule");
static ProfileTag gTagCollideMeshCylinder("CPhysics_CollideMeshCylinder");
static ProfileTag gTagCollideMeshBox("CPhysics_CollideMeshBox");
static ProfileTag gTagCollideMeshSet("CPhysics_CollideMeshSet");
static ProfileTag gTagCollideMeshMesh("CPhysics_CollideMeshMesh");
static ProfileTag gTagCollideConvexConvex("CPhysics_CollideConvexConvex");

bool setupInfoConvex(CCollisionInfo& query, SCollisionResult* results, phGeom* convex)
{
    query.setupConvexHull(convex);
    // The query writes into the caller's array, which therefore has to outlive its use of the
    // query.
    query.setResultList(results, 0, kConvexMaxContacts);
    query.purpose = 10;
    query.ignoreAllActors();
    return true;
}

int processContactList(CCollisionInfo* query, phGeom*, phGeom*, ContactGeom* out, int stride, bool)
{
    // The count is limited to the size of the result array before it is used as an index.
    int n = query->resultCount;
    if (n > kConvexMaxContacts)
        n = kConvexMaxContacts;
    int written = 0;
    for (int i = 0; i < n; i++) {
        const SCollisionResult& r = query->resultList[i];
        if (!r.valid)
            continue;
        // stride is in bytes, as callers may embed a contact in a larger record. Counting by
        // written packs the output: if the second of three results is invalid, the third goes to
        // the second place.
        ContactGeom* c = (ContactGeom*)((u8*)out + written * stride);
        c->position[0] = r.point.x;
        c->position[1] = r.point.y;
        c->position[2] = r.point.z;
        c->normal[0] = r.normal.x;
        c->normal[1] = r.normal.y;
        c->normal[2] = r.normal.z;
        // Contacts carry a positive depth whichever sign the query reports.
        c->depth = fabsf(r.depth);
        c->material = r.context.material;
        c->breakerIndex = r.context.breakerIndex;
        written++;
    }
    return written;
}

namespace {

// The collider frame: the convex geom's hull query on the scratch stack,
// the second shape's test run by test, its results turned into contacts,
// and the query let go of and popped however the test ended.
template <typename Test>
int collideConvexWith(const ProfileTag& tag, phGeom* convex, phGeom* other, ContactGeom* contacts, int stride,
                      Test test)
{
    ProfileScope timed(tag);
    // Built by placement in scratch memory, so no destructor runs at the end; setDefaults below
    // does the releasing and must come before the pop.
    CCollisionInfo* query = new (pushScratchMemory((int)sizeof(CCollisionInfo))) CCollisionInfo;
    SCollisionResult results[kConvexMaxContacts];
    setupInfoConvex(*query, results, convex);
    int count = 0;
    // A test that returns false found nothing to run against, and its results are not read.
    if (test(*query))
        count = processContactList(query, convex, other, contacts, stride, false);
    // Dropping the primitive gives back the hull's face planes.
    query->setDefaults();
    // The scratch stack is last in, first out, so the size must equal the one pushed and no return
    // may skip this line.
    popScratchMemory((int)sizeof(CCollisionInfo));
    return count;
}

// The other hull's test: nothing when it has no data.
int collideHulls(const ProfileTag& tag, phGeom* convex, phGeom* other, phConvex* hullGeom, ContactGeom* contacts,
                 int stride)
{
    return collideConvexWith(tag, convex, other, contacts, stride, [&](CCollisionInfo& q) {
        // An unset geom has null arrays and zero counts and yields no contacts. The hull is read
        // through its world vertices, so it must have been placed at its current pose.
        if (!hullGeom->vertsWorld || !hullGeom->vertexCount || !hullGeom->faceVerts || !hullGeom->faceCount ||
            !hullGeom->edges || !hullGeom->edgeCount)
            return false;
        SCollisionConvexHull hull;
        // The hull is set up and torn down by explicit calls, so this one must be matched by
        // destructorConvexHull after the test.
        hull.constructorConvexHull();
        hull.setupConvexHull(hullGeom->centerWorld, hullGeom->vertsWorld, hullGeom->vertexCount, hullGeom->faceVerts,
                             hullGeom->faceCount, hullGeom->edges, hullGeom->edgeCount);
        q.penetrateConvexHull(hull);
        hull.destructorConvexHull();
        return true;
    });
}

} // namespace

int CollideConvexSphere(phGeom* convex, phGeom* sphere, int, ContactGeom* contacts, int stride)
{
    return collideConvexWith(gTagCollideMeshSphere, convex, sphere, contacts, stride, [&](CCollisionInfo& q) {
        SCollisionSphere s;
        s.setup(GeomGetPosition(sphere), GeomSphereGetRadius(sphere));
        q.penetrateSphere(s);
        return true;
    });
}

int CollideConvexPlane(phGeom* convex, phGeom* plane, int, ContactGeom* contacts, int stride)
{
    return collideConvexWith(gTagCollideMeshPlane, convex, plane, contacts, stride, [&](CCollisionInfo& q) {
        float p[4];
        GeomPlaneGetParams(plane, p);
        // The plane's offset is negated because the query takes it with the opposite sign.
        q.penetratePlane(p[0], p[1], p[2], -p[3]);
        return true;
    });
}

int CollideConvexBox(phGeom* convex, phGeom* box, int, ContactGeom* contacts, int stride)
{
    return collideConvexWith(gTagCollideMeshBox, convex, box, contacts, stride, [&](CCollisionInfo& q) {
        float sides[3];
        GeomBoxGetLengths(box, sides);
        SCollisionBox b;
        b.setupPhys(GeomGetPosition(box), GeomGetRotation(box), sides);
        q.penetrateBox(b);
        return true;
    });
}

int CollideConvexCapsule(phGeom* convex, phGeom* capsule, int, ContactGeom* contacts, int stride)
{
    return collideConvexWith(gTagCollideMeshCapsule, convex, capsule, contacts, stride, [&](CCollisionInfo& q) {
        float radius, length;
        GeomCapsuleGetParams(capsule, &radius, &length);
        SCollisionCapsule c;
        c.setupPhys(GeomGetPosition(capsule), GeomGetRotation(capsule), length, radius);
        q.penetrateCapsule(c);
        return true;
    });
}

int CollideConvexCylinder(phGeom* convex, phGeom* cylinder, int, ContactGeom* contacts, int stride)
{
    float radius, length;
    phGeom* companion;
    GeomCylinderGetParams(cylinder, &radius, &length, &companion);
    // A cylinder collides through a companion hull; without one the pair gives no contacts.
    if (!companion)
        return 0;
    phConvex* hull = static_cast<phConvex*>(companion);
    // Moves the companion to the cylinder's pose first, as collideHulls reads its world vertices
    // and centre.
    hull->computeAABB(GeomGetRotation(cylinder), GeomGetPosition(cylinder));
    return collideHulls(gTagCollideMeshCylinder, convex, cylinder, hull, contacts, stride);
}

int CollideConvexConvex(phGeom* convex1, phGeom* convex2, int, ContactGeom* contacts, int stride)
{
    // The second hull is not placed here, unlike a cylinder's companion: its computeAABB must
    // already have run for this pose.
    return collideHulls(gTagCollideConvexConvex, convex1, convex2, static_cast<phConvex*>(convex2), contacts, stride);
}

void registerConvexColliders()
{
    // The counts entered are those the table records for the pair; the
    // colliders themselves write up to kConvexMaxContacts whatever it says.
    registerCollider(eGeomConvex, eGeomSphere, CollideConvexSphere, 1);
    // In each entry the convex class comes first, matching the colliders, which take the convex
    // geom as their first argument.
    registerCollider(eGeomConvex, eGeomBox, CollideConvexBox, 5);
    registerCollider(eGeomConvex, eGeomCapsule, CollideConvexCapsule, 2);
    registerCollider(eGeomConvex, eGeomCylinder, CollideConvexCylinder, 5);
    registerCollider(eGeomConvex, eGeomConvex, CollideConvexConvex, 5);
    registerCollider(eGeomConvex, eGeomPlane, CollideConvexPlane, 5);
}
