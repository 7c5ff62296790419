// CWingedEdgeModel: a closed polyhedron stored as vertices, faces and
// half-edges. Each half-edge knows its face, its neighbours in the face's loop
// and its twin, the edge of the adjacent face between the same two vertices
// running the other way. The scene renderer keeps its visibility volumes in
// these models; CConvexPolyhedron adds the clipping and growing on top.
//
// Every model draws its records from three fixed pools shared by all models
// (512 faces, 512 vertices, 2048 edges); running out is fatal. The pools are
// unlocked: models are built and used by one thread at a time.
//
// Invariants of a finished model:
// - each face's edges form a circular list through next/prev and point back
//   at the face; a finished face has at least three edges;
// - an edge runs from e.vert to e.next.vert; twins are mutual and run between
//   the same two vertex records the other way;
// - seen from outside each face's vertices run counter-clockwise, so the
//   computed normal points out of the solid.
#pragma once

#include <stdint.h>

#include "console/types.h"
#include "core/math/vector.h"

class CBoundingBox3D;
class String;

class CWingedEdgeModel {
public:
    struct SFace;
    struct SEdge;

    struct SVert {
        CVector pos;
        SVert* next;      // next vertex of the model, or next free record
        // Scratch word of the current operation: a small code, or during
        // assignment the vertex's copy.
        union {
            s32 code;
            SVert* copy;
        };
        float dist;       // signed distance to the plane of the last half-space cut

        SVert() {}
    };

    // A half-edge from vert to next->vert.
    struct SEdge {
        SFace* face;
        SEdge* next;      // following edge of the loop, or next free record
        SEdge* prev;
        SEdge* twin;      // null until matched
        SVert* vert;      // start vertex
        union {
            s32 code;
            SEdge* copy;
        };

        // Clears the twin's link back, unlinks the edge from its loop (the
        // face's first edge moves on; null when this was the only one) and
        // returns the edge to the pool.
        void deleteMe();
    };

    struct SFace {
        SEdge* edges;     // one edge of the loop; null once every edge is gone
        CVector normal;   // unit outward normal; zero when the face has no plane
        float offset;     // the plane is normal · p = offset
        // The polygon's area as of the last computePlane; clipping, merging
        // and copying leave it as it was.
        float area;
        SFace* next;      // next face of the model, or next free record
        union {
            s32 code;
            SFace* copy;
        };

        SFace() {}

        // A cleared pool edge appended at the end of the loop (just before
        // `edges`); the first edge of a face becomes `edges`.
        SEdge* addEdge();
        // Newell's plane of the loop. False, with a zero normal, for fewer
        // than three edges or a polygon with (almost) no area.
        bool computePlane();
        // A face of exactly two edges is removed and its two neighbours become
        // twins across the closed seam; false and nothing changed otherwise.
        bool deleteIfOnlyTwoEdges();
        int countEdges() const;
    };

    CWingedEdgeModel();
    CWingedEdgeModel(const CWingedEdgeModel& other);
    ~CWingedEdgeModel();
    // A deep copy. The copy's face and vertex lists run in the reverse order
    // of the source's; the source's scratch words are overwritten.
    CWingedEdgeModel& operator=(const CWingedEdgeModel& other);

    // Returns every record to the pools; the model becomes empty.
    void reset();
    bool isEmpty() const { return faces == nullptr; }

    // Pool records. allocVert and allocFace push the record on the front of
    // this model's list (allocFace clears `edges`; positions, planes and codes
    // are left as they were). allocEdge clears the links and links the edge
    // nowhere. freeEdge returns an edge without unlinking it from anything.
    // Inline: a cut takes and returns several records.
    SVert* allocVert()
    {
        shape = kShapeUnknown;
        SVert* v = freeVerts;
        if (!v)
            outOfVerts();
        freeVerts = v->next;
        v->next = verts;
        verts = v;
        return v;
    }
    SFace* allocFace()
    {
        shape = kShapeUnknown;
        SFace* f = freeFaces;
        if (!f)
            outOfFaces();
        freeFaces = f->next;
        f->edges = nullptr;
        f->next = faces;
        faces = f;
        return f;
    }
    SEdge* allocEdge()
    {
        shape = kShapeUnknown;
        return takeEdge();
    }
    void freeEdge(SEdge* e)
    {
        shape = kShapeUnknown;
        releaseEdge(e);
    }

    // The box's eight corners in CBoundingBox3D::corner order.
    void setToBox(const CBoundingBox3D& box);
    void setToBox(const CVector* corners);
    // Four triangles about the apex points[4] and the quadrilateral
    // (0, 1, 3, 2) opposite it.
    void setToPyramidFrustum(const CVector* points);
    // Pairs the edges of different faces that join the same two vertex
    // records the other way round. Quadratic; used only when building from
    // corners.
    void findEdgeTwins();
    // Removes e and its twin and joins e's face into the twin's face, which
    // keeps its plane; e's face is left without edges for the clean-up.
    void deleteEdgeAndMergeFaces(SEdge* e);
    void deleteEmptyFacesAndIsolatedVertices();
    // The same for a caller whose vertex codes all differ from `mark` on
    // entry, which spares the pass that clears them: every vertex that starts
    // an edge is marked and kept, the others go back to the pool.
    void deleteEmptyFacesAndUnmarkedVertices(s32 mark);
    // Removes two-edge faces, merges faces without a plane into the
    // neighbour across their first edge, then cleans up.
    void deleteDegenerateFaces();

    int countFaces() const;
    int countVerts() const;
    int countEdges() const;   // half-edges of every face's loop

    // Checks the invariants of a finished model (loops, faces, twins, vertices
    // belonging to the model, at least three edges a face, Euler's formula).
    // False with the first fault described in why.
    bool sanityCheck(String& why) const;

    // Edges and planes computed from loops of the positions given, with the
    // same operations and in the same order as computePlane on a loop of
    // those vertices starting at loop[0]: a plane made either way has the
    // same bits.
    static bool computeLoopPlane(const CVector* pos, const u8* loop, int count, CVector& normal, float& offset,
                                 float& area);

    // Free records left in each pool (walks the free lists).
    static int countFreeFaces();
    static int countFreeVerts();
    static int countFreeEdges();

    SFace* faces;   // null when the model is empty
    SVert* verts;

    // What is known of the links (not of the positions or planes): a cut
    // replays its outcome when it has met the same links cut the same way
    // before. kShapeBox after setToBox; a cut tags its result with a number
    // it keeps for it, valid while shapeEpoch is the cut's. Every member that
    // changes links otherwise sets kShapeUnknown, and so must code that
    // changes them through the records.
    u32 shape;
    u32 shapeEpoch;
    enum { kShapeUnknown = 0, kShapeBox = 1 };

    enum {
        kMaxFaces = 512,
        kMaxVerts = 512,
        kMaxEdges = 2048,
    };

protected:
    // A pool edge whose links the caller sets, every one of them: face,
    // next, prev, twin and vert hold whatever they held.
    static SEdge* popEdge()
    {
        SEdge* e = freeEdges;
        if (!e)
            outOfEdges();
        freeEdges = e->next;
        return e;
    }

private:
    // Heads of the pools' free lists, linked through `next`.
    static SFace* freeFaces;
    static SVert* freeVerts;
    static SEdge* freeEdges;
    [[noreturn]] static void outOfFaces();
    [[noreturn]] static void outOfVerts();
    [[noreturn]] static void outOfEdges();

    // A pool edge with every link cleared.
    static SEdge* takeEdge()
    {
        SEdge* e = freeEdges;
        if (!e)
            outOfEdges();
        freeEdges = e->next;
        e->face = nullptr;
        e->next = nullptr;
        e->prev = nullptr;
        e->twin = nullptr;
        e->vert = nullptr;
        return e;
    }
    static void releaseEdge(SEdge* e)
    {
        e->next = freeEdges;
        freeEdges = e;
    }
    static void releaseFace(SFace* f)
    {
        f->next = freeFaces;
        freeFaces = f;
    }
    static void releaseVert(SVert* v)
    {
        v->next = freeVerts;
        freeVerts = v;
    }

    static void initHeaps();
    void sweepEmptyFacesAndUnmarkedVertices(s32 mark);
};

// Inline: a cut removes the faces it leaves with two edges as it goes.
inline void CWingedEdgeModel::SEdge::deleteMe()
{
    if (twin)
        twin->twin = nullptr;
    if (face && face->edges == this)
        face->edges = next != this ? next : nullptr;
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    releaseEdge(this);
}

inline bool CWingedEdgeModel::SFace::deleteIfOnlyTwoEdges()
{
    if (!edges)
        return false;
    SEdge* a = edges;
    SEdge* b = a->next;
    if (b == a || b->next != a)
        return false;
    SEdge* ta = a->twin;
    SEdge* tb = b->twin;
    a->deleteMe();
    b->deleteMe();
    if (ta)
        ta->twin = tb;
    if (tb)
        tb->twin = ta;
    return true;
}
