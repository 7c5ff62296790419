#include "core/math/convex_polyhedron.h"

#include <string.h>

#include "core/math/box3d.h"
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

// What a cut did, kept for its replay: the start vertex of every edge the
// edge pass met, in its order, the edges split (start, end and the new
// vertex), the outermost edge and the cap. Complete when the cut ended with
// a cap that has a plane and the flood reached every edge that does not
// touch the outside (so any inner vertex would have started the same flood).
struct CConvexPolyhedron::SCutLog {
    enum { kMaxVisits = 512, kMaxSplits = 128 };
    SVert* visits[kMaxVisits];
    int visitCount;
    SVert* splitFrom[kMaxSplits][2];
    SVert* splitVert[kMaxSplits];
    int splitCount;
    SVert* maxVert;
    SFace* cap;
    bool overflow;
    bool complete;
};

template <bool kRecord>
bool CConvexPolyhedron::cutByPlane(const CVector& normal, float d, SCutLog* log)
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
    shape = kShapeUnknown;
    if (kRecord) {
        log->visitCount = 0;
        log->splitCount = 0;
        log->maxVert = nullptr;
        log->cap = nullptr;
        log->overflow = false;
        log->complete = false;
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
            if (kRecord) {
                if (log->visitCount < SCutLog::kMaxVisits)
                    log->visits[log->visitCount++] = a;
                else
                    log->overflow = true;
            }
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
                if (kRecord) {
                    if (log->splitCount < SCutLog::kMaxSplits) {
                        log->splitFrom[log->splitCount][0] = a;
                        log->splitFrom[log->splitCount][1] = b;
                        log->splitVert[log->splitCount++] = v;
                    } else {
                        log->overflow = true;
                    }
                }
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
    bool connected = true;
    if (kRecord) {
        log->maxVert = maxEdge->vert;
        // An edge left on or inside that the flood did not reach.
        for (SFace* f = faces; f && connected; f = f->next) {
            SEdge* e = f->edges;
            do {
                connected = connected && (e->code & (kCodeOutside | kCodeRetained)) != 0;
                e = e->next;
            } while (e != f->edges);
        }
    }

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
        if (kRecord) {
            log->cap = cap;
            log->complete = connected && !log->overflow;
        }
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

// ---- Cuts replayed ------------------------------------------------------------
//
// What a cut does to the links (which records exist, every link, every list's
// order) follows from the links before it, from which side of the plane each
// vertex lies on (or whether on it) and from which vertex lies farthest
// beyond; positions enter only through the same formulas whatever the links.
// The visibility code cuts the same boxes by the same kinds of planes frame
// after frame, so each cut's outcome is recorded under those inputs: the
// links left (a shape), where each vertex and face came from and the edges
// split. A cut met again computes the new vertices and the cap's plane with
// the cut's own expressions and operands, and a run of cuts builds the
// records once at its end. Shapes are numbered in a table of fixed size;
// when it fills up it starts again empty under a new epoch.

namespace {

enum {
    kReplayMaxVerts = 32,   // the sides of the vertices fit one 64-bit word
    kReplayMaxFaces = 64,
    kReplayMaxEdges = 255,
    kReplayNone = 0xFF,
    kReplayShapes = 512,
    kReplayBytes = 128 * 1024,
    kReplayEntries = 1024,   // a power of two, at most half of them used
    kReplayEntryChildren = 4,
};

// A model's links with its records numbered: vertices and faces in list
// order, edges face by face from each face's first edge along next.
struct SReplayShape {
    int nv, nf, ne;
    int cap;                // the face the cut made; kReplayNone for the box
    const u8* faceStart;    // nf + 1 edge numbers
    const u8* edgeVert;
    const u8* edgeTwin;
    // Where each vertex came from: its number in the model cut, or
    // kReplayMaxVerts + k for the k-th edge split.
    const u8* vertFrom;
    const u8* faceFrom;     // a face's number in the model cut (any for the cap)
    const u8* splits;       // each split edge's start and end in the model cut
};

// The cuts met from one shape with one pattern of sides: the vertices in the
// order the edge pass first meets them (the farthest beyond decides between
// equals by it) and the shape each farthest vertex led to.
struct SReplayEntry {
    u64 sides;
    int shape;   // 0: a free slot
    int count;
    const u8* order;
    u8 farthest[kReplayEntryChildren];
    int child[kReplayEntryChildren];
};

struct SReplayTable {
    SReplayShape shapes[kReplayShapes];
    int shapeCount;
    u8 bytes[kReplayBytes];
    int used;
    SReplayEntry entries[kReplayEntries];
    int entryCount;
    u32 epoch;
};

SReplayTable gReplay;
CConvexPolyhedron::SReplayCounts gReplayCounts;
bool gReplayOn = true;

// A shape being described, before it is stored.
struct SReplayDraft {
    int nv, nf, ne, cap, splitCount;
    u8 faceStart[kReplayMaxFaces + 1];
    u8 edgeVert[kReplayMaxEdges];
    u8 edgeTwin[kReplayMaxEdges];
    u8 vertFrom[kReplayMaxVerts];
    u8 faceFrom[kReplayMaxFaces];
    u8 splits[2 * CConvexPolyhedron::kMaxEdges];
};

u8* replayBytes(int n)
{
    if (gReplay.used + n > kReplayBytes)
        return nullptr;
    u8* p = gReplay.bytes + gReplay.used;
    gReplay.used += n;
    return p;
}

u8* replayCopy(const u8* src, int n)
{
    u8* p = replayBytes(n);
    if (p)
        memcpy(p, src, n);
    return p;
}

// The shape's number, or 0 when the table has no room for it.
int storeReplayShape(const SReplayDraft& d)
{
    if (gReplay.shapeCount >= kReplayShapes)
        return 0;
    SReplayShape& s = gReplay.shapes[gReplay.shapeCount];
    s.nv = d.nv;
    s.nf = d.nf;
    s.ne = d.ne;
    s.cap = d.cap;
    s.faceStart = replayCopy(d.faceStart, d.nf + 1);
    s.edgeVert = replayCopy(d.edgeVert, d.ne);
    s.edgeTwin = replayCopy(d.edgeTwin, d.ne);
    s.vertFrom = replayCopy(d.vertFrom, d.nv);
    s.faceFrom = replayCopy(d.faceFrom, d.nf);
    s.splits = d.splitCount ? replayCopy(d.splits, 2 * d.splitCount) : s.vertFrom;
    if (!s.faceStart || !s.edgeVert || !s.edgeTwin || !s.vertFrom || !s.faceFrom || !s.splits)
        return 0;
    return ++gReplay.shapeCount;
}

// Numbers the model's records into the draft's links; false when the model
// is too large for a shape. The records' scratch words end up holding the
// numbers.
bool describeLinks(const CWingedEdgeModel& m, SReplayDraft& d)
{
    typedef CWingedEdgeModel::SFace SFace;
    typedef CWingedEdgeModel::SEdge SEdge;
    typedef CWingedEdgeModel::SVert SVert;
    d.nv = 0;
    for (SVert* v = m.verts; v; v = v->next) {
        if (d.nv == kReplayMaxVerts)
            return false;
        v->code = d.nv++;
    }
    d.nf = 0;
    d.ne = 0;
    for (SFace* f = m.faces; f; f = f->next) {
        if (d.nf == kReplayMaxFaces || !f->edges)
            return false;
        f->code = d.nf;
        d.faceStart[d.nf++] = (u8)d.ne;
        SEdge* e = f->edges;
        do {
            if (d.ne == kReplayMaxEdges)
                return false;
            e->code = d.ne++;
            e = e->next;
        } while (e != f->edges);
    }
    d.faceStart[d.nf] = (u8)d.ne;
    int k = 0;
    for (SFace* f = m.faces; f; f = f->next) {
        SEdge* e = f->edges;
        do {
            if (!e->twin)
                return false;
            d.edgeVert[k] = (u8)e->vert->code;
            d.edgeTwin[k] = (u8)e->twin->code;
            k++;
            e = e->next;
        } while (e != f->edges);
    }
    return true;
}

void startReplayTable()
{
    if (gReplay.shapeCount)
        gReplayCounts.restarts++;
    gReplay.shapeCount = 0;
    gReplay.used = 0;
    gReplay.entryCount = 0;
    memset(gReplay.entries, 0, sizeof gReplay.entries);
    gReplay.epoch++;
    // Shape 1 is the box's, as setToBox links it.
    CConvexPolyhedron box;
    box.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    SReplayDraft d;
    describeLinks(box, d);
    d.cap = kReplayNone;
    d.splitCount = 0;
    for (int i = 0; i < d.nv; i++)
        d.vertFrom[i] = (u8)i;
    for (int i = 0; i < d.nf; i++)
        d.faceFrom[i] = (u8)i;
    storeReplayShape(d);
}

inline u32 replaySlot(int shape, u64 sides)
{
    u64 h = (sides ^ ((u64)(u32)shape << 40)) * 0x9E3779B97F4A7C15ull;
    return (u32)(h >> 40) & (kReplayEntries - 1);
}

SReplayEntry* findReplayEntry(int shape, u64 sides)
{
    for (u32 i = replaySlot(shape, sides);; i = (i + 1) & (kReplayEntries - 1)) {
        SReplayEntry& e = gReplay.entries[i];
        if (e.shape == shape && e.sides == sides)
            return &e;
        if (!e.shape)
            return nullptr;
    }
}

} // namespace

// A run of cuts on one model: while its links have a known shape, the
// positions, distances and planes live in arrays and each cut met before is
// replayed on them; the records are built once at the end, or before a cut
// that must run as such (one not met before, or one whose cap has no
// plane).
class CCutReplay {
public:
    explicit CCutReplay(CConvexPolyhedron& model) : m(model), shape(0), stale(false)
    {
        int id = (int)m.shape;
        if (!gReplayOn || id == CWingedEdgeModel::kShapeUnknown || (id != CWingedEdgeModel::kShapeBox && m.shapeEpoch != gReplay.epoch))
            return;
        if (gReplay.shapeCount == 0)
            startReplayTable();
        if (!load(id))
            m.shape = CWingedEdgeModel::kShapeUnknown;
    }
    ~CCutReplay() { finish(); }

    // The vertices' positions, in list order, while the run holds them.
    bool holdsPositions() const { return shape != 0; }
    int vertexCount() const { return nv; }
    const CVector* positions() const { return pos; }

    bool cut(const CVector& normal, float d);
    // Brings the records up to date.
    void finish();
    // The model was emptied: nothing is left to bring up to date.
    void drop() { shape = 0; }

private:
    typedef CWingedEdgeModel::SFace SFace;
    typedef CWingedEdgeModel::SEdge SEdge;
    typedef CWingedEdgeModel::SVert SVert;
    struct SReplayPlane {
        CVector normal;
        float offset;
        float area;
    };

    bool load(int id);
    bool record(const CVector& normal, float d, SReplayEntry* entry, u64 sides, int farthest);

    CConvexPolyhedron& m;
    int shape;     // 0 once the model is cut as such
    bool stale;    // the arrays are ahead of the records
    int nv, nf;
    CVector* pos;
    float* dist;
    // The faces' planes by number in a store that only grows: a replayed cut
    // adds its cap's and renumbers the faces.
    u8* face;
    int planeCount;
    CVector posBuf[2][kReplayMaxVerts];
    float distBuf[2][kReplayMaxVerts];
    u8 faceBuf[2][kReplayMaxFaces];
    SReplayPlane planes[kReplayMaxFaces + 64];
    int buf;
};

bool CCutReplay::load(int id)
{
    const SReplayShape& s = gReplay.shapes[id - 1];
    buf = 0;
    pos = posBuf[0];
    dist = distBuf[0];
    face = faceBuf[0];
    int i = 0;
    for (SVert* v = m.verts; v; v = v->next) {
        if (i == s.nv)
            return false;
        pos[i] = v->pos;
        dist[i++] = v->dist;
    }
    if (i != s.nv)
        return false;
    i = 0;
    for (SFace* f = m.faces; f; f = f->next) {
        if (i == s.nf)
            return false;
        planes[i].normal = f->normal;
        planes[i].offset = f->offset;
        planes[i].area = f->area;
        face[i] = (u8)i;
        i++;
    }
    if (i != s.nf)
        return false;
    planeCount = s.nf;
    nv = s.nv;
    nf = s.nf;
    shape = id;
    stale = false;
    return true;
}

void CCutReplay::finish()
{
    if (!shape || !stale)
        return;
    stale = false;
    const SReplayShape& s = gReplay.shapes[shape - 1];
    m.reset();
    // Both lists are built from their last record to their first.
    SVert* v[kReplayMaxVerts];
    for (int i = s.nv - 1; i >= 0; i--) {
        SVert* r = m.allocVert();
        r->pos = pos[i];
        r->dist = dist[i];
        r->code = kCodeKept;
        v[i] = r;
    }
    SEdge* e[kReplayMaxEdges];
    for (int k = 0; k < s.ne; k++)
        e[k] = CConvexPolyhedron::popEdge();
    for (int f = s.nf - 1; f >= 0; f--) {
        SFace* r = m.allocFace();
        const SReplayPlane& plane = planes[face[f]];
        r->normal = plane.normal;
        r->offset = plane.offset;
        r->area = plane.area;
        const int first = s.faceStart[f];
        const int end = s.faceStart[f + 1];
        r->edges = e[first];
        SEdge* prev = e[end - 1];
        for (int k = first; k < end; k++) {
            SEdge* x = e[k];
            x->face = r;
            x->vert = v[s.edgeVert[k]];
            x->twin = e[s.edgeTwin[k]];
            x->prev = prev;
            prev->next = x;
            prev = x;
        }
    }
    m.shape = (u32)shape;
    m.shapeEpoch = gReplay.epoch;
}

bool CCutReplay::cut(const CVector& normal, float d)
{
    if (!shape)
        return m.cutByPlane<false>(normal, d, nullptr);
    // The profile's events are logged once the run knows it replays, so a cut
    // that runs as such logs only its own.
    const float eps = 0.01f + 0.001f * mathAbs(d);
    int all = 0;
    u64 sides = 0;
    for (int i = 0; i < nv; i++) {
        const float s = normal * pos[i] - d;
        dist[i] = s;
        const int code = s > eps ? kCodeOutside : s < -eps ? kCodeInside : kCodeOn;
        all |= code;
        sides |= (u64)code << (2 * i);
    }
    if (all < kCodeInside || all == kCodeInside) {
        PROFILE_ENTER(gTagIntersectHalfSpace);
        PROFILE_ENTER(gTagCodePoints);
        PROFILE_EXIT(gTagCodePoints);
        if (all < kCodeInside) {
            m.reset();
            shape = 0;
        } else if (!stale) {
            // Nothing cut: only the distances change.
            int i = 0;
            for (SVert* v = m.verts; v; v = v->next)
                v->dist = dist[i++];
        }
        PROFILE_EXIT(gTagIntersectHalfSpace);
        return all == kCodeInside;
    }
    SReplayEntry* entry = findReplayEntry(shape, sides);
    int farthest = -1;
    int child = 0;
    if (entry) {
        float maxDist = eps;
        for (int i = 0; i < nv; i++) {
            const int k = entry->order[i];
            if (dist[k] > maxDist) {
                maxDist = dist[k];
                farthest = k;
            }
        }
        for (int c = 0; c < entry->count; c++)
            if (entry->farthest[c] == farthest)
                child = entry->child[c];
    }
    if (!child)
        return record(normal, d, entry, sides, farthest);
    PROFILE_ENTER(gTagIntersectHalfSpace);
    PROFILE_ENTER(gTagCodePoints);
    PROFILE_EXIT(gTagCodePoints);

    // Replayed: the new vertices as the edge pass splits them, the cap's
    // plane as computePlane makes it, the other faces as they were.
    const SReplayShape& s = gReplay.shapes[child - 1];
    const int next = buf ^ 1;
    CVector* npos = posBuf[next];
    float* ndist = distBuf[next];
    u8* nface = faceBuf[next];
    if (planeCount == kReplayMaxFaces + 64) {
        // The store is full: the planes in use move to its start.
        SReplayPlane kept[kReplayMaxFaces];
        for (int f = 0; f < nf; f++)
            kept[f] = planes[face[f]];
        for (int f = 0; f < nf; f++) {
            planes[f] = kept[f];
            face[f] = (u8)f;
        }
        planeCount = nf;
    }
    PROFILE_ENTER(gTagClipEdges);
    for (int i = 0; i < s.nv; i++) {
        const int from = s.vertFrom[i];
        if (from < kReplayMaxVerts) {
            npos[i] = pos[from];
            ndist[i] = dist[from];
        } else {
            const u8* ab = s.splits + 2 * (from - kReplayMaxVerts);
            const CVector& apos = pos[ab[0]];
            const CVector& bpos = pos[ab[1]];
            const float ad = dist[ab[0]];
            const float bd = dist[ab[1]];
            npos[i] = (bpos * ad - apos * bd) * (1.0f / (ad - bd));
            ndist[i] = 0.0f;
        }
    }
    PROFILE_EXIT(gTagClipEdges);
    PROFILE_ENTER(gTagCap);
    SReplayPlane& cap = planes[planeCount];
    const int capFirst = s.faceStart[s.cap];
    const bool flat = CWingedEdgeModel::computeLoopPlane(npos, s.edgeVert + capFirst, s.faceStart[s.cap + 1] - capFirst,
                                                         cap.normal, cap.offset, cap.area);
    PROFILE_EXIT(gTagCap);
    if (!flat) {
        // The cut's clean-up of a cap with no plane depends on positions:
        // the cut runs as such on the records.
        PROFILE_EXIT(gTagIntersectHalfSpace);
        finish();
        shape = 0;
        return m.cutByPlane<false>(normal, d, nullptr);
    }
    PROFILE_ENTER(gTagCleanup);
    for (int f = 0; f < s.nf; f++)
        nface[f] = face[s.faceFrom[f]];
    nface[s.cap] = (u8)planeCount++;
    PROFILE_EXIT(gTagCleanup);
    buf = next;
    pos = npos;
    dist = ndist;
    face = nface;
    nv = s.nv;
    nf = s.nf;
    shape = child;
    stale = true;
    gReplayCounts.replayed++;
    PROFILE_EXIT(gTagIntersectHalfSpace);
    return true;
}

// A cut not met before: run as such on the records with its log kept, and
// its outcome stored when it can be replayed.
bool CCutReplay::record(const CVector& normal, float d, SReplayEntry* entry, u64 sides, int farthest)
{
    finish();
    const int parent = shape;
    shape = 0;
    SVert* oldVerts[kReplayMaxVerts];
    SFace* oldFaces[kReplayMaxFaces];
    int i = 0;
    for (SVert* v = m.verts; v; v = v->next)
        oldVerts[i++] = v;
    i = 0;
    for (SFace* f = m.faces; f; f = f->next)
        oldFaces[i++] = f;
    const int oldNv = nv;
    const int oldNf = nf;
    static CConvexPolyhedron::SCutLog log;
    if (!m.cutByPlane<true>(normal, d, &log))
        return false;
    if (!log.complete)
        return true;
    // The order in which the edge pass first met the vertices of the model
    // cut, which must be the one stored for these sides and must give the
    // same farthest vertex as the cut found.
    u8 order[kReplayMaxVerts];
    int orderCount = 0;
    u32 met = 0;
    for (int k = 0; k < log.visitCount; k++) {
        for (int j = 0; j < oldNv; j++) {
            if (log.visits[k] == oldVerts[j]) {
                if (!(met & (1u << j))) {
                    met |= 1u << j;
                    order[orderCount++] = (u8)j;
                }
                break;
            }
        }
    }
    if (orderCount != oldNv)
        return true;
    if (entry && memcmp(entry->order, order, oldNv) != 0)
        return true;
    if (!entry) {
        float maxDist = 0.01f + 0.001f * mathAbs(d);
        farthest = -1;
        for (int k = 0; k < oldNv; k++) {
            if (dist[order[k]] > maxDist) {
                maxDist = dist[order[k]];
                farthest = order[k];
            }
        }
    }
    if (farthest < 0 || log.maxVert != oldVerts[farthest])
        return true;
    if (entry && entry->count == kReplayEntryChildren)
        return true;

    SReplayDraft draft;
    if (!describeLinks(m, draft) || log.splitCount * 2 > (int)sizeof draft.splits)
        return true;
    draft.cap = kReplayNone;
    draft.splitCount = log.splitCount;
    int k = 0;
    for (SVert* v = m.verts; v; v = v->next, k++) {
        int from = -1;
        for (int j = 0; j < oldNv && from < 0; j++)
            if (v == oldVerts[j])
                from = j;
        for (int j = 0; j < log.splitCount && from < 0; j++)
            if (v == log.splitVert[j])
                from = kReplayMaxVerts + j;
        if (from < 0 || from > 0xFE)
            return true;
        draft.vertFrom[k] = (u8)from;
    }
    k = 0;
    for (SFace* f = m.faces; f; f = f->next, k++) {
        int from = -1;
        for (int j = 0; j < oldNf && from < 0; j++)
            if (f == oldFaces[j])
                from = j;
        if (from < 0) {
            if (f != log.cap || draft.cap != kReplayNone)
                return true;
            draft.cap = k;
            from = 0;   // taken and then replaced by the cap's own plane
        }
        draft.faceFrom[k] = (u8)from;
    }
    if (draft.cap == kReplayNone)
        return true;
    for (int j = 0; j < log.splitCount; j++) {
        int ab[2] = {-1, -1};
        for (int side = 0; side < 2; side++)
            for (int q = 0; q < oldNv; q++)
                if (log.splitFrom[j][side] == oldVerts[q])
                    ab[side] = q;
        if (ab[0] < 0 || ab[1] < 0)
            return true;
        draft.splits[2 * j] = (u8)ab[0];
        draft.splits[2 * j + 1] = (u8)ab[1];
    }

    // A full table starts again; what this cut found is then not kept.
    if (gReplay.shapeCount == kReplayShapes || gReplay.entryCount * 2 >= kReplayEntries ||
        gReplay.used + 4 * kReplayMaxEdges + 4 * kReplayMaxVerts > kReplayBytes) {
        startReplayTable();
        return true;
    }
    if (!entry) {
        const u8* kept = replayCopy(order, oldNv);
        if (!kept)
            return true;
        u32 slot = replaySlot(parent, sides);
        while (gReplay.entries[slot].shape)
            slot = (slot + 1) & (kReplayEntries - 1);
        entry = &gReplay.entries[slot];
        entry->shape = parent;
        entry->sides = sides;
        entry->count = 0;
        entry->order = kept;
        gReplay.entryCount++;
    }
    const int child = storeReplayShape(draft);
    if (!child)
        return true;
    entry->farthest[entry->count] = (u8)farthest;
    entry->child[entry->count++] = child;
    gReplayCounts.recorded++;
    m.shape = (u32)child;
    m.shapeEpoch = gReplay.epoch;
    load(child);
    return true;
}

const CConvexPolyhedron::SReplayCounts& CConvexPolyhedron::replayCounts()
{
    return gReplayCounts;
}

void CConvexPolyhedron::enableReplay(bool on)
{
    gReplayOn = on;
}

bool CConvexPolyhedron::intersectHalfSpace(const CVector& normal, float d)
{
    CCutReplay run(*this);
    return run.cut(normal, d);
}

bool CConvexPolyhedron::intersectHalfSpaces(int n, const CVector* normals, const float* offsets)
{
    PROFILE_ENTER(gTagIntersectHalfSpaces);
    if (!faces) {
        PROFILE_EXIT(gTagIntersectHalfSpaces);
        return false;
    }
    CCutReplay run(*this);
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
            if (run.holdsPositions()) {
                const CVector* pos = run.positions();
                for (int i = 0, count = run.vertexCount(); i < count && flags != 3; i++) {
                    float s = normals[next] * pos[i] - offsets[next];
                    if (s > eps)
                        flags |= 1;
                    else if (s < -eps)
                        flags |= 2;
                }
            } else {
                for (SVert* v = verts; v && flags != 3; v = v->next) {
                    float s = normals[next] * v->pos - offsets[next];
                    if (s > eps)
                        flags |= 1;
                    else if (s < -eps)
                        flags |= 2;
                }
            }
            if (flags == 1) {
                run.drop();
                reset();
                PROFILE_EXIT(gTagIntersectHalfSpaces);
                return false;
            }
            if (flags == 3)
                batch[joined++] = next;
        }
        for (int i = 0; i < joined; i++) {
            if (!run.cut(normals[batch[i]], offsets[batch[i]])) {
                PROFILE_EXIT(gTagIntersectHalfSpaces);
                return false;
            }
        }
    }
    run.finish();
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
        CCutReplay run(*this);
        for (int i = 0; i < count; i++) {
            const CClipVolume::SEntry& s = volume.entries[i];
            if (clipLo[i] && !run.cut(-s.normal, -s.minDist)) {
                PROFILE_EXIT(gTagIntersectClipVolume);
                return false;
            }
            if (clipHi[i] && !run.cut(s.normal, s.maxDist)) {
                PROFILE_EXIT(gTagIntersectClipVolume);
                return false;
            }
        }
        run.finish();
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
