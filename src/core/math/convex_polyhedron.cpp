#include "core/math/convex_polyhedron.h"

#include "core/math/clip_volume.h"
#include "core/memory/profile.h"

typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SVert SVert;

static ProfileTag gTagAddPoint("CConvexPolyhedron_addPoint");
static ProfileTag gTagIntersectHalfSpace("CConvexPolyhedron_intersectHalfSpace");
static ProfileTag gTagCodePoints("CConvexPolyhedron_intersectHalfSpace_codePoints");
static ProfileTag gTagClipEdges("CConvexPolyhedron_intersectHalfSpace_clipEdges");
static ProfileTag gTagCleanup("CConvexPolyhedron_intersectHalfSpace_cleanup");
static ProfileTag gTagCap("CConvexPolyhedron_intersectHalfSpace_cap");
static ProfileTag gTagIntersectClipVolume("CConvexPolyhedron_intersectClipVolume");
static ProfileTag gTagIntersectHalfSpaces("CConvexPolyhedron_intersectHalfSpaces");
static ProfileTag gTagSanityCheck("CConvexPolyhedron_sanityCheck");

// Scratch codes. Clipping: vertices and edges outside, inside, on the plane,
// crossing it, retained. Growing: faces that see the point, that do not,
// retained, and the new faces of the cone.
enum {
    kCodeOn = 0,
    kCodeOutside = 1,
    kCodeInside = 2,
    kCodeCrossing = 3,
    kCodeRetained = 4,
    kCodeKept = 5,   // a vertex that survives the clean-up after a cut
};

// The cap walk gives up after this many steps whatever its state.
static const int kMaxCapSteps = 999;
// A merge walk visits each edge a bounded number of times; a walk that goes on
// longer has met a model that is not convex and stops rather than spinning.
static const int kMaxMergeSteps = 4 * CWingedEdgeModel::kMaxEdges;

// Flood from the innermost edge over every edge that does not touch the
// outside; marks the edges and their start vertices retained. What is marked
// is the flood's whole reach, whatever the order of the walk: the closure of
// the start under next, prev and twin among the edges that do not touch the
// outside. The walk follows runs along the loops, which touches each edge's
// neighbours in the loop once instead of from both sides; only the twins met
// on the way start new runs, each marked as it is pushed, so each edge is
// pushed at most once.
static void retainEdges(SEdge* start)
{
    static SEdge* stack[CWingedEdgeModel::kMaxEdges + 1];
    // Every edge holds on, outside or inside from the edge pass, or retained;
    // of those only outside and retained have a bit of 1 | 4, so one test
    // tells them. Every edge of a finished model has its twin.
    static_assert(kCodeOutside == 1 && kCodeRetained == 4 && (kCodeOn & 5) == 0 && (kCodeInside & 5) == 0,
                  "reached tests the codes' bits");
    auto reached = [](const SEdge* e) { return (e->code & (kCodeOutside | kCodeRetained)) != 0; };
    auto take = [](SEdge* e) {
        e->code = kCodeRetained;
        e->vert->code = kCodeRetained;
    };
    if (reached(start))
        return;
    SEdge** top = stack;
    // Look at an edge's twin as the edge is taken. Twins are mutual, so an
    // edge pushed as a twin has its own twin taken already: a run needs to
    // look only at the edges after and before the one it starts from.
    auto takeWithTwin = [&](SEdge* e) {
        take(e);
        SEdge* t = e->twin;
        if (!reached(t)) {
            take(t);
            *top++ = t;
        }
    };
    takeWithTwin(start);
    *top++ = start;
    while (top != stack) {
        SEdge* const s = *--top;
        // Forward from s along its loop, then back from s.
        for (SEdge* e = s->next; !reached(e); e = e->next)
            takeWithTwin(e);
        for (SEdge* e = s->prev; !reached(e); e = e->prev)
            takeWithTwin(e);
    }
}

bool CConvexPolyhedron::intersectHalfSpace(const CVector& normal, float d)
{
    PROFILE_ENTER(gTagIntersectHalfSpace);

    // 1. Classify the vertices.
    PROFILE_ENTER(gTagCodePoints);
    float eps = 0.01f + 0.001f * mathAbs(d);
    int all = 0;
    float deepest = -eps;
    for (SVert* v = verts; v; v = v->next) {
        v->dist = normal * v->pos - d;
        v->code = v->dist > eps ? kCodeOutside : v->dist < -eps ? kCodeInside : kCodeOn;
        all |= v->code;
        deepest = v->dist < deepest ? v->dist : deepest;
    }
    PROFILE_EXIT(gTagCodePoints);
    if (all < kCodeInside) {
        reset();
        PROFILE_EXIT(gTagIntersectHalfSpace);
        return false;
    }
    if (all == kCodeInside) {
        PROFILE_EXIT(gTagIntersectHalfSpace);
        return true;
    }

    // 2. Split the crossing edges at the plane, and find the edges starting at
    // the farthest vertex on each side: the first edge met that starts at the
    // farthest beyond, and the first that starts at the deepest vertex within.
    // In a finished model every vertex starts an edge and every edge starts at
    // a vertex of the model (or at one made here, on the plane), so the
    // deepest distance is known from the classification: an edge is compared
    // with it instead of carrying a running minimum from edge to edge.
    PROFILE_ENTER(gTagClipEdges);
    float maxDist = eps;
    SEdge* maxEdge = nullptr;
    SEdge* minEdge = nullptr;
    for (SFace* f = faces; f; f = f->next) {
        SEdge* const first = f->edges;
        if (!first)
            continue;
        SEdge* e = first;
        do {
            SEdge* next = e->next;
            SVert* a = e->vert;
            SVert* b = next->vert;
            const float ad = a->dist;
            const s32 ac = a->code;
            const s32 code = ac | b->code;
            if (ad > maxDist) {
                maxDist = ad;
                maxEdge = e;
            } else if (__builtin_expect(ad == deepest, 0) && !minEdge) {
                minEdge = e;
            }
            if (code != kCodeCrossing) {
                e->code = code;
            } else {
                const float bd = b->dist;
                SVert* v = allocVert();
                v->pos = (b->pos * ad - a->pos * bd) * (1.0f / (ad - bd));
                v->dist = 0.0f;
                v->code = kCodeOn;
                SEdge* t = e->twin;
                SEdge* e1 = popEdge();
                SEdge* t1 = popEdge();
                // e1 follows e in e's face, from the new vertex.
                e1->face = e->face;
                e1->vert = v;
                e1->prev = e;
                e1->next = next;
                next->prev = e1;
                e->next = e1;
                // t1 goes before t in the twin's face, from b; t now starts at
                // the new vertex.
                t1->face = t->face;
                t1->vert = b;
                t1->next = t;
                t1->prev = t->prev;
                t->prev->next = t1;
                t->prev = t1;
                t->vert = v;
                e1->twin = t1;
                t1->twin = e1;
                e->code = ac;
                next = e->next;
            }
            e = next;
        } while (e != first);
    }
    PROFILE_EXIT(gTagClipEdges);
    if (!maxEdge || !minEdge || maxEdge == minEdge) {
        PROFILE_EXIT(gTagIntersectHalfSpace);
        return true;
    }

    // 3. Mark everything reachable from the innermost vertex without touching
    // the outside.
    retainEdges(minEdge);

    // 4. Set a two-edge cap face into the seam of the outermost edge and walk
    // it around the cut, taking in every edge that starts beyond the plane.
    PROFILE_ENTER(gTagCap);
    SEdge* mt = maxEdge->twin;
    SFace* cap = allocFace();
    // The loop two addEdge calls would make, linked at once.
    SEdge* ca = popEdge();
    SEdge* cb = popEdge();
    ca->face = cap;
    cb->face = cap;
    ca->next = cb;
    ca->prev = cb;
    cb->next = ca;
    cb->prev = ca;
    cap->edges = ca;
    ca->vert = mt->vert;
    cb->vert = maxEdge->vert;
    ca->twin = maxEdge;
    maxEdge->twin = ca;
    cb->twin = mt;
    mt->twin = cb;

    SEdge* cur = ca;
    SEdge* last = cb;
    for (int step = 0; step < kMaxCapSteps; step++) {
        SEdge* t = cur->twin;
        SFace* f = t->face;
        if (f == cap) {
            if (t == cur->prev) {
                SEdge* s = cur;
                cur = t;
                t = s;
            }
            if (t == cur->next) {
                // A spike: two twins back to back inside the cap cancel.
                SEdge* p = cur->prev;
                SEdge* q = t->next;
                p->next = q;
                q->prev = p;
                if (cap->edges == cur || cap->edges == t)
                    cap->edges = p;
                freeEdge(cur);
                freeEdge(t);
                last = p->prev;
                cur = p;
            } else {
                last = cur;
                cur = cur->next;
            }
        } else if (cur->vert->code == kCodeRetained) {
            if (cur == last)
                break;
            cur = cur->next;
        } else {
            // cur starts at a vertex that is cut away: take the next edge
            // around that vertex in f into the cap, in front of cur.
            SEdge* tn = t->next;
            SEdge* tnn = tn->next;
            SEdge* p = cur->prev;
            tn->face = cap;
            if (f->edges == tn)
                f->edges = tnn;
            p->next = tn;
            tn->prev = p;
            tn->next = cur;
            cur->prev = tn;
            t->next = tnn;
            tnn->prev = t;
            cur->vert = tnn->vert;
            if (tnn->next == t)
                f->deleteIfOnlyTwoEdges();
            if (tn->twin == p) {
                SEdge* p2 = p->prev;
                if (cap->edges == p || cap->edges == tn)
                    cap->edges = p2;
                p2->next = cur;
                cur->prev = p2;
                freeEdge(tn);
                freeEdge(p);
            }
            last = cur;
            cur = cur->next;
        }
    }
    PROFILE_EXIT(gTagCap);

    // 5. The cap's plane; faces and vertices left behind go back to the pools.
    PROFILE_ENTER(gTagCleanup);
    if (cap->computePlane()) {
        // Every vertex holds one of the codes above, none of them kept yet.
        deleteEmptyFacesAndUnmarkedVertices(kCodeKept);
    } else {
        deleteDegenerateFaces();
        if (!faces) {
            reset();
            PROFILE_EXIT(gTagCleanup);
            PROFILE_EXIT(gTagIntersectHalfSpace);
            return false;
        }
    }
    PROFILE_EXIT(gTagCleanup);
    PROFILE_EXIT(gTagIntersectHalfSpace);
    return true;
}

bool CConvexPolyhedron::intersectHalfSpaces(int n, const CVector* normals, const float* offsets)
{
    PROFILE_ENTER(gTagIntersectHalfSpaces);
    if (!faces) {
        PROFILE_EXIT(gTagIntersectHalfSpaces);
        return false;
    }
    enum { kBatch = 32 };
    int next = 0;
    while (next < n) {
        // Classify up to a batch of planes against the model as it is now;
        // only planes that straddle it join.
        int batch[kBatch];
        int joined = 0;
        for (; next < n && joined < kBatch; next++) {
            float eps = 0.01f + 0.001f * mathAbs(offsets[next]);
            int flags = 0;
            for (SVert* v = verts; v && flags != 3; v = v->next) {
                float s = normals[next] * v->pos - offsets[next];
                if (s > eps)
                    flags |= 1;
                else if (s < -eps)
                    flags |= 2;
            }
            if (flags == 1) {
                reset();
                PROFILE_EXIT(gTagIntersectHalfSpaces);
                return false;
            }
            if (flags == 3)
                batch[joined++] = next;
        }
        for (int i = 0; i < joined; i++) {
            if (!intersectHalfSpace(normals[batch[i]], offsets[batch[i]])) {
                PROFILE_EXIT(gTagIntersectHalfSpaces);
                return false;
            }
        }
    }
    PROFILE_EXIT(gTagIntersectHalfSpaces);
    return true;
}

bool CConvexPolyhedron::intersectClipVolume(const CClipVolume& volume)
{
    PROFILE_ENTER(gTagIntersectClipVolume);
    if (!faces) {
        PROFILE_EXIT(gTagIntersectClipVolume);
        return false;
    }
    // Decide every cut on the model as it is, then cut.
    bool clipLo[CClipVolume::kMaxEntries];
    bool clipHi[CClipVolume::kMaxEntries];
    bool any = false;
    int count = volume.count;
    if (count > CClipVolume::kMaxEntries)
        count = CClipVolume::kMaxEntries;
    for (int i = 0; i < count; i++) {
        const CClipVolume::SEntry& s = volume.entries[i];
        float epsLo = 0.01f + 0.001f * mathAbs(s.minDist);
        float epsHi = 0.01f + 0.001f * mathAbs(s.maxDist);
        bool allLo = true;
        bool allHi = true;
        clipLo[i] = false;
        clipHi[i] = false;
        for (SVert* v = verts; v; v = v->next) {
            float d = s.normal * v->pos;
            if (d < s.minDist + epsLo) {
                allHi = false;
                if (d < s.minDist - epsLo)
                    clipLo[i] = true;
            } else if (d > s.maxDist - epsHi) {
                allLo = false;
                if (d > s.maxDist + epsHi)
                    clipHi[i] = true;
            } else {
                allLo = false;
                allHi = false;
            }
        }
        if (allLo || allHi) {
            reset();
            PROFILE_EXIT(gTagIntersectClipVolume);
            return false;
        }
        any = any || clipLo[i] || clipHi[i];
    }
    if (any) {
        for (int i = 0; i < count; i++) {
            const CClipVolume::SEntry& s = volume.entries[i];
            if (clipLo[i] && !intersectHalfSpace(-s.normal, -s.minDist)) {
                PROFILE_EXIT(gTagIntersectClipVolume);
                return false;
            }
            if (clipHi[i] && !intersectHalfSpace(s.normal, s.maxDist)) {
                PROFILE_EXIT(gTagIntersectClipVolume);
                return false;
            }
        }
    }
    PROFILE_EXIT(gTagIntersectClipVolume);
    return true;
}

// Flood from the innermost face over the faces that do not see the point.
static void retainFaces(SFace* start)
{
    static SFace* stack[CWingedEdgeModel::kMaxFaces + 1];
    int top = 0;
    start->code = kCodeRetained;
    stack[top++] = start;
    while (top > 0) {
        SFace* f = stack[--top];
        SEdge* e = f->edges;
        if (!e)
            continue;
        do {
            SFace* g = e->twin ? e->twin->face : nullptr;
            if (g && g->code == kCodeInside) {
                g->code = kCodeRetained;
                stack[top++] = g;   // each face is pushed once
            }
            e = e->next;
        } while (e != f->edges);
    }
}

void CConvexPolyhedron::addPoint(const CVector& p)
{
    PROFILE_ENTER(gTagAddPoint);

    // 1. Which faces see the point, the one that sees it most and the one it
    // lies deepest behind. A face sees the point whenever it lies beyond the
    // plane by more than rounding: a face left standing with the point a
    // little beyond it meets the cone across a fold that is not convex, and
    // the cone's triangle there, hinged on a short lever, tilts past the
    // model's far corners by the point's distance times their distance over
    // the lever's.
    float base = 1e-6f * (1.0f + p.length());
    float maxS = 0.0f;
    float minS = 0.0f;
    SFace* outer = nullptr;
    SFace* inner = nullptr;
    for (SFace* f = faces; f; f = f->next) {
        float s = f->normal * p - f->offset;
        float tol = base + 1e-6f * mathAbs(f->offset);
        if (s > tol) {
            f->code = kCodeOutside;
            if (s > maxS) {
                maxS = s;
                outer = f;
            }
        } else {
            f->code = kCodeInside;
            if (s < minS) {
                minS = s;
                inner = f;
            }
        }
    }
    if (maxS < 0.2f || !outer || !inner) {
        PROFILE_EXIT(gTagAddPoint);
        return;
    }

    // 2. Keep the side that does not see the point.
    retainFaces(inner);

    // 3. Merge every visible face into the outer one; its loop becomes the
    // horizon between the visible and the hidden faces.
    SEdge* e = outer->edges;
    SEdge* last = e->prev;
    for (int step = 0; step < kMaxMergeSteps; step++) {
        SEdge* t = e->twin;
        SFace* g = t->face;
        SEdge* nx = e->next;
        if (g == outer) {
            if (t == e->prev) {
                e->deleteMe();
                t->deleteMe();
            }
            last = nx->prev;
            e = nx;
        } else if (g->code == kCodeRetained) {
            if (e == last)
                break;
            e = nx;
        } else {
            nx = t->next;
            deleteEdgeAndMergeFaces(t);
            last = nx->prev;
            e = nx;
        }
    }
    deleteEmptyFacesAndIsolatedVertices();

    // 4. Close the horizon with a cone of triangles to the new vertex.
    SVert* v = allocVert();
    v->pos = p;
    SVert* first = outer->edges->vert;
    SEdge* ea = outer->addEdge();
    SEdge* eb = outer->addEdge();
    ea->vert = first;
    eb->vert = v;
    ea->twin = eb;
    eb->twin = ea;
    outer->edges = ea->prev;
    SEdge* lastHorizon = outer->edges;
    for (SEdge* E = eb->next; E != lastHorizon;) {
        SEdge* P = E->prev;
        SEdge* Nx = E->next;
        SFace* T = allocFace();
        SEdge* x = allocEdge();
        SEdge* y = allocEdge();
        // The triangle P, E, x.
        P->face = T;
        E->face = T;
        x->face = T;
        x->vert = Nx->vert;
        P->prev = x;
        E->next = x;
        x->prev = E;
        x->next = P;
        // y takes P's place in the outer loop, between ea and Nx.
        y->face = outer;
        y->vert = v;
        ea->next = y;
        y->prev = ea;
        y->next = Nx;
        Nx->prev = y;
        x->twin = y;
        y->twin = x;
        T->edges = E;
        T->computePlane();
        T->code = kCodeCrossing;
        E = Nx;
    }
    outer->computePlane();
    deleteDegenerateFaces();
    PROFILE_EXIT(gTagAddPoint);
}
