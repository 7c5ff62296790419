#include "core/math/winged_edge.h"

#include <new>
#include <string.h>

#include "core/math/box3d.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/woxstring.h"

typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SVert SVert;

static ProfileTag gTagDeleteDegenerateFaces("CWingedEdgeModel_deleteDegenerateFaces");
static ProfileTag gTagDeleteEmptyFaces("CWingedEdgeModel_deleteEmptyFacesAndIsolatedVertices");
static ProfileTag gTagSanityCheck("CWingedEdgeModel_sanityCheck");

// The pools, shared by every model. The records are plain; their free lists
// are linked through `next` on the first construction of a model.
static SFace faceHeap[CWingedEdgeModel::kMaxFaces];
static SVert vertHeap[CWingedEdgeModel::kMaxVerts];
static SEdge edgeHeap[CWingedEdgeModel::kMaxEdges];
static bool heapInitted;

SFace* CWingedEdgeModel::freeFaces;
SVert* CWingedEdgeModel::freeVerts;
SEdge* CWingedEdgeModel::freeEdges;

// The fatal reports name this file and fixed lines, so a report reads the
// same whatever the layout of the source.
[[noreturn]] static void poolExhausted(int line, const char* message)
{
    gtfoSourceFile = "winged_edge.cpp";
    gtfoSourceLine = line;
    reallyGTFO("%s", message);
}

void CWingedEdgeModel::outOfFaces()
{
    poolExhausted(82, "Out of convex polyhedra faces.");
}

void CWingedEdgeModel::outOfVerts()
{
    poolExhausted(113, "Out of convex polyhedra verts.");
}

void CWingedEdgeModel::outOfEdges()
{
    poolExhausted(338, "Out of convex polyhedra edges.");
}

void CWingedEdgeModel::initHeaps()
{
    if (heapInitted)
        return;
    heapInitted = true;
    for (int i = 0; i < kMaxFaces; i++)
        faceHeap[i].next = i + 1 < kMaxFaces ? &faceHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxVerts; i++)
        vertHeap[i].next = i + 1 < kMaxVerts ? &vertHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxEdges; i++)
        edgeHeap[i].next = i + 1 < kMaxEdges ? &edgeHeap[i + 1] : nullptr;
    freeFaces = &faceHeap[0];
    freeVerts = &vertHeap[0];
    freeEdges = &edgeHeap[0];
}

// ---- Records ------------------------------------------------------------------

SEdge* SFace::addEdge()
{
    SEdge* e = takeEdge();
    e->face = this;
    if (!edges) {
        e->next = e;
        e->prev = e;
        edges = e;
    } else {
        SEdge* last = edges->prev;
        e->prev = last;
        e->next = edges;
        last->next = e;
        edges->prev = e;
    }
    return e;
}

// The mean of count values whose sum is s. Dividing by a power of two and
// multiplying by its reciprocal round the same exact quotient, so those counts
// (a box's faces have four edges) are spared the division.
static inline float meanOf(float s, int count)
{
    if ((count & (count - 1)) == 0) {
        u32 bits = (u32)(127 - __builtin_ctz((unsigned)count)) << 23;
        float inverse;
        memcpy(&inverse, &bits, sizeof inverse);
        return s * inverse;
    }
    return s / (float)count;
}

// One edge a -> b of a loop into Newell's normal n and the vertex sum.
static inline void addLoopEdge(CVector& n, CVector& sum, const CVector& a, const CVector& b)
{
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
    sum += a;
}

// Finishes a plane from Newell's normal n and the sum of the loop's count
// vertices (count at least three).
static inline bool finishPlane(CVector& normal, float& offset, float& area, const CVector& n, const CVector& sum,
                               int count)
{
    float len = n.length();
    area = 0.5f * len;
    if (len < 0.001f) {
        normal.zero();
        offset = 0.0f;
        return false;
    }
    normal = n * (1.0f / len);
    offset = meanOf(normal * sum, count);
    return true;
}

static inline bool finishPlane(SFace* f, const CVector& n, const CVector& sum, int count)
{
    return finishPlane(f->normal, f->offset, f->area, n, sum, count);
}

bool CWingedEdgeModel::computeLoopPlane(const CVector* pos, const u8* loop, int count, CVector& normal, float& offset,
                                        float& area)
{
    CVector n(0.0f, 0.0f, 0.0f);
    CVector sum(0.0f, 0.0f, 0.0f);
    if (count < 3) {
        normal.zero();
        offset = 0.0f;
        area = 0.0f;
        return false;
    }
    const CVector* a = &pos[loop[0]];
    for (int k = 1; k <= count; k++) {
        const CVector& b = pos[loop[k < count ? k : 0]];
        addLoopEdge(n, sum, *a, b);
        a = &b;
    }
    return finishPlane(normal, offset, area, n, sum, count);
}

bool SFace::computePlane()
{
    CVector n(0.0f, 0.0f, 0.0f);
    CVector sum(0.0f, 0.0f, 0.0f);
    int count = 0;
    SEdge* e = edges;
    if (e) {
        const CVector* a = &e->vert->pos;
        do {
            e = e->next;
            const CVector& b = e->vert->pos;
            addLoopEdge(n, sum, *a, b);
            count++;
            a = &b;
        } while (e != edges && count <= CWingedEdgeModel::kMaxEdges);
    }
    if (count < 3) {
        normal.zero();
        offset = 0.0f;
        area = 0.0f;
        return false;
    }
    return finishPlane(this, n, sum, count);
}

int SFace::countEdges() const
{
    int n = 0;
    if (SEdge* e = edges) {
        do {
            n++;
            e = e->next;
        } while (e && e != edges && n <= CWingedEdgeModel::kMaxEdges);
    }
    return n;
}

// ---- The model ----------------------------------------------------------------

CWingedEdgeModel::CWingedEdgeModel() : faces(nullptr), verts(nullptr), shape(kShapeUnknown), shapeEpoch(0)
{
    initHeaps();
}

CWingedEdgeModel::CWingedEdgeModel(const CWingedEdgeModel& other)
    : faces(nullptr), verts(nullptr), shape(kShapeUnknown), shapeEpoch(0)
{
    initHeaps();
    *this = other;
}

CWingedEdgeModel::~CWingedEdgeModel()
{
    reset();
}

void CWingedEdgeModel::reset()
{
    shape = kShapeUnknown;
    // Each edge loop is already a list through next from the face's first
    // edge to its prev, and the vertex list one through next: both go back
    // to their pools whole.
    while (SFace* f = faces) {
        faces = f->next;
        // A face left without edges in the middle of an operation has none
        // to return.
        if (SEdge* e = f->edges) {
            e->prev->next = freeEdges;
            freeEdges = e;
        }
        releaseFace(f);
    }
    if (SVert* v = verts) {
        SVert* last = v;
        while (last->next)
            last = last->next;
        last->next = freeVerts;
        freeVerts = v;
        verts = nullptr;
    }
}

CWingedEdgeModel& CWingedEdgeModel::operator=(const CWingedEdgeModel& src)
{
    if (&src == this)
        return *this;
    reset();
    for (SVert* v = src.verts; v; v = v->next) {
        SVert* c = allocVert();
        c->pos = v->pos;
        v->copy = c;
    }
    for (SFace* f = src.faces; f; f = f->next) {
        SFace* c = allocFace();
        c->normal = f->normal;
        c->offset = f->offset;
        f->copy = c;
        if (SEdge* e = f->edges) {
            do {
                SEdge* ce = c->addEdge();
                ce->vert = e->vert->copy;
                e->copy = ce;
                e = e->next;
            } while (e != f->edges);
        }
    }
    for (SFace* f = src.faces; f; f = f->next) {
        SEdge* e = f->edges;
        if (!e)
            continue;
        SEdge* ce = f->copy->edges;
        do {
            // Every edge of a finished model has a twin; a missing one stays
            // missing in the copy rather than being followed.
            ce->twin = e->twin ? e->twin->copy : nullptr;
            e = e->next;
            ce = ce->next;
        } while (e != f->edges);
    }
    return *this;
}

// The rows of the hexahedron in CBoundingBox3D::corner numbering, each loop
// counter-clockwise seen from outside: -x, +x, -y, +y, -z, +z.
static constexpr int kBoxFaces[6][4] = {
    {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6},
};

namespace {

// The box's 24 edges numbered 4 f + k (face f, edge k from corner k to corner
// k + 1 of its row): for each its start corner and the number of its twin,
// the edge of another face running between the same corners the other way.
// Exactly one such edge exists for every edge of a box, so the pairing is the
// one findEdgeTwins would find.
struct SBoxEdges {
    int corner[24];
    int twin[24];

    constexpr SBoxEdges() : corner(), twin()
    {
        for (int f = 0; f < 6; f++)
            for (int k = 0; k < 4; k++) {
                corner[4 * f + k] = kBoxFaces[f][k];
                for (int g = 0; g < 6; g++)
                    for (int j = 0; j < 4; j++)
                        if (kBoxFaces[f][k] == kBoxFaces[g][(j + 1) % 4] && kBoxFaces[f][(k + 1) % 4] == kBoxFaces[g][j])
                            twin[4 * f + k] = 4 * g + j;
            }
    }
};

constexpr SBoxEdges kBoxEdges;

} // namespace

void CWingedEdgeModel::setToBox(const CBoundingBox3D& box)
{
    CVector corners[8];
    for (int i = 0; i < 8; i++)
        corners[i] = box.corner(i);
    setToBox(corners);
}

void CWingedEdgeModel::setToBox(const CVector* corners)
{
    reset();
    SVert* v[8];
    for (int i = 0; i < 8; i++) {
        v[i] = allocVert();
        v[i]->pos = corners[i];
    }
    // Every record is taken first, then each edge's links are set from the
    // fixed tables in one pass.
    SFace* face[6];
    for (int f = 0; f < 6; f++)
        face[f] = allocFace();
    SEdge* edges[24];
#pragma GCC unroll 24
    for (int i = 0; i < 24; i++)
        edges[i] = popEdge();
#pragma GCC unroll 24
    for (int i = 0; i < 24; i++) {
        SEdge* e = edges[i];
        e->face = face[i >> 2];
        e->vert = v[kBoxEdges.corner[i]];
        e->next = edges[(i & ~3) | ((i + 1) & 3)];
        e->prev = edges[(i & ~3) | ((i + 3) & 3)];
        e->twin = edges[kBoxEdges.twin[i]];
    }
#pragma GCC unroll 6
    for (int f = 0; f < 6; f++) {
        face[f]->edges = edges[4 * f];
        // computePlane's sums over the loop, taken from the corners at hand.
        CVector n(0.0f, 0.0f, 0.0f);
        CVector sum(0.0f, 0.0f, 0.0f);
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            const CVector& a = corners[kBoxFaces[f][k]];
            const CVector& b = corners[kBoxFaces[f][(k + 1) & 3]];
            addLoopEdge(n, sum, a, b);
        }
        finishPlane(face[f], n, sum, 4);
    }
    shape = kShapeBox;
}

void CWingedEdgeModel::setToPyramidFrustum(const CVector* points)
{
    static const int kTriangles[4][3] = {{4, 0, 2}, {4, 3, 1}, {4, 1, 0}, {4, 2, 3}};
    static const int kBase[4] = {0, 1, 3, 2};
    reset();
    SVert* v[5];
    for (int i = 0; i < 5; i++) {
        v[i] = allocVert();
        v[i]->pos = points[i];
    }
    for (int f = 0; f < 4; f++) {
        SFace* face = allocFace();
        for (int k = 0; k < 3; k++)
            face->addEdge()->vert = v[kTriangles[f][k]];
        face->computePlane();
    }
    SFace* base = allocFace();
    for (int k = 0; k < 4; k++)
        base->addEdge()->vert = v[kBase[k]];
    base->computePlane();
    findEdgeTwins();
}

void CWingedEdgeModel::findEdgeTwins()
{
    shape = kShapeUnknown;
    for (SFace* a = faces; a; a = a->next) {
        if (!a->edges)
            continue;
        for (SFace* b = a->next; b; b = b->next) {
            if (!b->edges)
                continue;
            SEdge* e = a->edges;
            do {
                SEdge* f = b->edges;
                do {
                    if (e->vert == f->next->vert && e->next->vert == f->vert) {
                        e->twin = f;
                        f->twin = e;
                    }
                    f = f->next;
                } while (f != b->edges);
                e = e->next;
            } while (e != a->edges);
        }
    }
}

void CWingedEdgeModel::deleteEdgeAndMergeFaces(SEdge* e)
{
    shape = kShapeUnknown;
    SEdge* t = e->twin;
    SFace* a = e->face;
    SFace* b = t->face;
    a->edges = nullptr;
    if (b->edges == t)
        b->edges = t->next;
    SEdge* stop = t->next;
    t->prev->next = e->next;
    e->next->prev = t->prev;
    e->prev->next = t->next;
    t->next->prev = e->prev;
    for (SEdge* k = e->next; k != stop; k = k->next)
        k->face = b;
    releaseEdge(e);
    releaseEdge(t);
}

void CWingedEdgeModel::deleteEmptyFacesAndIsolatedVertices()
{
    PROFILE_ENTER(gTagDeleteEmptyFaces);
    for (SVert* v = verts; v; v = v->next)
        v->code = 0;
    sweepEmptyFacesAndUnmarkedVertices(1);
    PROFILE_EXIT(gTagDeleteEmptyFaces);
}

void CWingedEdgeModel::deleteEmptyFacesAndUnmarkedVertices(s32 mark)
{
    PROFILE_ENTER(gTagDeleteEmptyFaces);
    sweepEmptyFacesAndUnmarkedVertices(mark);
    PROFILE_EXIT(gTagDeleteEmptyFaces);
}

void CWingedEdgeModel::sweepEmptyFacesAndUnmarkedVertices(s32 mark)
{
    shape = kShapeUnknown;
    SFace** link = &faces;
    while (SFace* f = *link) {
        if (SEdge* const first = f->edges) {
            // Forward and backward from the first edge at once until the two
            // walks meet: two short chains of loads instead of one long one.
            SEdge* a = first;
            SEdge* b = first->prev;
            for (;;) {
                a->vert->code = mark;
                if (a == b)
                    break;
                b->vert->code = mark;
                a = a->next;
                if (a == b)
                    break;
                b = b->prev;
            }
            link = &f->next;
        } else {
            *link = f->next;
            releaseFace(f);
        }
    }
    SVert** vlink = &verts;
    while (SVert* v = *vlink) {
        if (v->code != mark) {
            *vlink = v->next;
            releaseVert(v);
        } else {
            vlink = &v->next;
        }
    }
}

void CWingedEdgeModel::deleteDegenerateFaces()
{
    PROFILE_ENTER(gTagDeleteDegenerateFaces);
    for (SFace* f = faces; f; f = f->next)
        if (f->edges)
            f->deleteIfOnlyTwoEdges();
    for (SFace* f = faces; f; f = f->next)
        if (f->edges && f->normal.lengthSq() < 0.7f && f->edges->twin)
            deleteEdgeAndMergeFaces(f->edges);
    deleteEmptyFacesAndIsolatedVertices();
    PROFILE_EXIT(gTagDeleteDegenerateFaces);
}

int CWingedEdgeModel::countFaces() const
{
    int n = 0;
    for (SFace* f = faces; f; f = f->next)
        n++;
    return n;
}

int CWingedEdgeModel::countVerts() const
{
    int n = 0;
    for (SVert* v = verts; v; v = v->next)
        n++;
    return n;
}

int CWingedEdgeModel::countEdges() const
{
    int n = 0;
    for (SFace* f = faces; f; f = f->next)
        n += f->countEdges();
    return n;
}

int CWingedEdgeModel::countFreeFaces()
{
    initHeaps();
    int n = 0;
    for (SFace* f = freeFaces; f; f = f->next)
        n++;
    return n;
}

int CWingedEdgeModel::countFreeVerts()
{
    initHeaps();
    int n = 0;
    for (SVert* v = freeVerts; v; v = v->next)
        n++;
    return n;
}

int CWingedEdgeModel::countFreeEdges()
{
    initHeaps();
    int n = 0;
    for (SEdge* e = freeEdges; e; e = e->next)
        n++;
    return n;
}

bool CWingedEdgeModel::sanityCheck(String& why) const
{
    // Vertex membership is marked in the scratch words, which belong to
    // whatever operation runs; a check runs only between operations.
    SVert* v;
    int vertCount = 0;
    for (v = verts; v; v = v->next) {
        if (++vertCount > kMaxVerts) {
            why.printf("the vertex list does not end");
            return false;
        }
        v->code = 0x5A5A;
    }
    int faceCount = 0;
    int edgeCount = 0;
    for (SFace* f = faces; f; f = f->next) {
        if (++faceCount > kMaxFaces) {
            why.printf("the face list does not end");
            return false;
        }
        if (!f->edges) {
            why.printf("face %d has no edges", faceCount - 1);
            return false;
        }
        int n = 0;
        SEdge* e = f->edges;
        do {
            if (++n > kMaxEdges || !e->next || !e->prev) {
                why.printf("face %d's loop is broken", faceCount - 1);
                return false;
            }
            if (e->face != f) {
                why.printf("an edge of face %d points at another face", faceCount - 1);
                return false;
            }
            if (e->next->prev != e || e->prev->next != e) {
                why.printf("face %d's next and prev links disagree", faceCount - 1);
                return false;
            }
            if (!e->vert || e->vert->code != 0x5A5A) {
                why.printf("an edge of face %d starts at a vertex outside the model", faceCount - 1);
                return false;
            }
            SEdge* t = e->twin;
            if (!t) {
                why.printf("an edge of face %d has no twin", faceCount - 1);
                return false;
            }
            if (t->twin != e) {
                why.printf("an edge of face %d and its twin disagree", faceCount - 1);
                return false;
            }
            if (t->face == f) {
                why.printf("an edge of face %d is its own face's twin", faceCount - 1);
                return false;
            }
            if (t->vert != e->next->vert || t->next->vert != e->vert) {
                why.printf("an edge of face %d and its twin join different vertices", faceCount - 1);
                return false;
            }
            e = e->next;
        } while (e != f->edges);
        if (n < 3) {
            why.printf("face %d has %d edges", faceCount - 1, n);
            return false;
        }
        edgeCount += n;
    }
    // Every vertex must start some edge: a closed polyhedron has no loose ones.
    for (SFace* f = faces; f; f = f->next) {
        SEdge* e = f->edges;
        do {
            e->vert->code = 0x5A5B;
            e = e->next;
        } while (e != f->edges);
    }
    for (v = verts; v; v = v->next) {
        if (v->code != 0x5A5B) {
            why.printf("a vertex starts no edge");
            return false;
        }
    }
    if (faceCount && vertCount - edgeCount / 2 + faceCount != 2) {
        why.printf("%d vertices, %d edges and %d faces do not make a closed solid", vertCount, edgeCount / 2,
                   faceCount);
        return false;
    }
    return true;
}
