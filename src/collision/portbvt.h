// The triangle trees of collision geometry: axis-aligned boxes over
// triangles, two children to each inner node, kept in one memory block. A
// room of a level set and a model's collision mesh each hold one, read from
// the same block format:
//
//   u32 version 3, u32 memory size (0: an empty tree, nothing follows), then
//   the nodes depth first in pre-order: six floats of box (minimum, maximum),
//   u32 has-children (0: a leaf), and for a leaf u16 vertex count, u16 face
//   count, the vertices (three floats each) and the face words.
//
// The memory size counts 40 bytes a node, 12 a leaf record, 12 a vertex and
// 4 a face word, and must equal what the records take. A face word packs a
// triangle: bits 0-4, 5-9 and 10-14 its vertices in the leaf, bits 15-20
// its edge and corner flags, bits 21-31 the room's collision part.
//
// When a set has loaded, a set-level tree is built over its rooms: heap
// nodes (room 1) whose boxes hold the room boxes below them, with the room
// trees' roots as its leaves. The physics walks it from
// CBoundingVolumeNode::root; the world's queries walk one room tree at a time.
//
// This header holds the trees' storage and reader, their memory report and
// the per-geom leaf lists (collision/portbvt.cpp), the walks of a collision
// query (collision/portbvt_query.cpp), which the models' collision meshes
// use too, and the tree-against-tree walk (collision/portbvt_ai.cpp); a walk
// learns what a room's face parts are made of through the gBvtRoomParts
// seam the level world installs. The operations that walk the level's rooms
// themselves are the world's: the set-level build (world/portbvt_set.h)
// and the debug drawing (world/portbvt_render.h).
//
// The walks share file-wide state (the part mask, the damage-world mode,
// the triangle-list cache, the ray's best face): no walk may start from
// inside another, and all run on the game thread.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

struct CBoundingVolumeLeaf;
struct CBoundingVolumeNode;
class CBoundingVolumeTree;
class CCollisionInfo;
class CInStream;
class String;
struct SCollisionInfoPhys;
struct SCollisionTri;
struct phGeom;
struct SBvtRayInfo;
struct SBvtSphereInfo;
struct SBvtMovingSphereInfo;

// The owner of a room's tree, as the walks know it: the level world's rooms
// derive from it (world/portal_set.h). The walks only carry it, in the nodes
// and the queries' state, and hand it back to the world (gBvtRoomParts) to
// learn what a face's collision part is made of.
class IBvtRoom {
protected:
    ~IBvtRoom() = default;
};

// A breakable a face's collision part belongs to, as the walks know it: the
// level world's breakers derive from it (world/portbrek.h). The walks keep
// only its identity, listing the ones a damage-world walk hits for the world
// to hurt.
class IBvtBreaker {
protected:
    ~IBvtBreaker() = default;
};

// A leaf's faces four at a time as the ray walk tests them, worked out once
// when the tree is read so the walk neither gathers corners through the
// face words nor subtracts them again: for each four faces, the first
// corners and the edges from them to the second and third, each as x, y
// and z lanes, and the faces' unit normals as getTri gives them, so a hit's
// record takes no square root. A lane past the leaf's faces repeats the
// group's first face. Each face also names its home, the leaf and place it
// has in the tree the other walks take, which the hit's record reports: a
// room's ray walk runs over a tree of its own (CBoundingVolumeTree::
// getRayWalkTree) whose faces are the same words and corners in another
// order.
struct SBvtFaceLanes {
    enum { kP0 = 0, kE1 = 3, kE2 = 6, kNormal = 9, kRows = 12 };
    alignas(16) float row[kRows][4];
    const CBoundingVolumeLeaf* home[4];
    int homeFace[4];
};

// An inner node's two child boxes as the ray walk tests them, both at once:
// a row for each of x, y and z holding the first child's minimum, the
// second's minimum, and the two maximums negated. With the ray's rows
// negated in lanes 2 and 3 alike, "beyond the maximum" reads as "below the
// negated maximum", so one comparison and one subtraction serve all four
// planes of an axis. Kept only for a node whose child boxes are ordered
// (minimum at most maximum on every axis).
struct SBvtChildLanes {
    enum { kRows = 3 };
    alignas(16) float row[kRows][4];
    // The two children's own lanes as their nodes hold them (a leaf's faces,
    // an inner node's child boxes, or null), so that the walk has a child's
    // lanes on hand as it steps down, without reading the child's node first.
    const void* child[2];
};

// Up to four child boxes of a node of a room's ray walk tree, the binary
// tree's levels below the node collapsed into one record: a row of eight
// lanes for each axis, the four minimums and then the four maximums,
// tested in one pass. A slot past the
// node's children holds a box no ray meets and no node. Kept only where
// every child box is ordered.
struct SBvtWideLanes {
    enum { kRows = 3, kWidth = 4 };
    alignas(32) float row[kRows][2 * kWidth];
    CBoundingVolumeNode* node[kWidth];
    // Each child's own lanes: a leaf's faces, or its record of this kind.
    const void* child[kWidth];
};

struct CBoundingVolumeLeaf {
    // The collision triangle of face i: its corners, the unit normal of
    // (P1 - P0) x (P2 - P0) (zero for a degenerate face) and the face's edge
    // and corner flags in bits 0-5.
    void getTri(int i, SCollisionTri& tri) const;
    // The ray time of face i in units of the ray's delta; 1e30 for none.
    float raytraceFace(int i, const SBvtRayInfo& ray) const;
    // The same test of faces first .. first + count - 1 (count 1 to 4) at
    // once, lane by lane in the scalar order of operations, so each time has
    // raytraceFace's bits; lanes past count hold 1e30.
    void raytraceFaces4(int first, int count, const SBvtRayInfo& ray, float times[4]) const;
    // The lanes of this leaf's faces first .. first + 3 (first a multiple of
    // four) into out, as the tree's reader keeps them.
    void faceLanes(int first, SBvtFaceLanes& out) const;
    // The leaf step: the faces the current filter keeps (through the
    // triangle-list cache) handed to the query's own triangle tests, its
    // results given their face, part and breaker.
    void intersectTriList(CCollisionInfo* query);

    s16 vertexCount;
    s16 faceCount;
    CVector* vertices;
    u32* faces;
};

// The ray walk's record: 1e30 stands for the reciprocal of a zero delta
// component.
struct SBvtRayInfo {
    void setup(const CVector& start, const CVector& delta, float t);
    // Woo's test of the segment against the box: 0 when the start is inside,
    // else the entry time in [0, 1]; 1e30 for none.
    float intersectAABB(const CBoundingBox3D& box) const;

    CCollisionInfo* query;
    CVector start;
    CVector delta;
    CVector reciprocal;
    float bestT;
};

struct SBvtSphereInfo {
    CCollisionInfo* query;
    CVector centre;
    float radius;
};

struct SBvtMovingSphereInfo {
    void setup(const CVector& start, const CVector& motion, float radius);
    // The ray test of the motion against the box grown by the radius.
    float intersectAABB(const CBoundingBox3D& box) const;
    // Whether the sphere meets the box grown by the radius behind its start,
    // where the query still takes hits (tMin up to its time or 0): such a
    // box may hold an earlier hit than the forward test's time tells.
    bool reachesBehind(const CBoundingBox3D& box) const;

    CCollisionInfo* query = nullptr;   // set before setup, which reads its tMin
    CVector start;
    CVector motion;
    CVector reciprocal;
    CBoundingBox3D behindBox;   // the sphere from tMin to the start
    float radius;
};

// The 16 masks of room-part flags that queries of each purpose leave out.
extern const int ignoreRoomPartFlagsForPurposeTable[16];
// Faces of collision parts with any of these flags are skipped by the walks.
void bvt_setRoomPartFlagsToIgnore(int mask);
// Damage-world mode: only faces of enabled breakers count, and the breakers
// hit are listed (CBoundingVolumeTree::getIntersectedBreaker).
void bvt_setDamageWorldFlag(bool on);
// Whether the ray walk takes its copy built for x86-64-v3 hosts (when the
// host runs it; it does unless asked not to); tests run both.
void bvt_takeRayWalkCopy(bool asked);
// Every cached triangle list is gathered again on its next use (room parts
// were switched on or off).
void invalidateCollisionCache();
// Whether the boxes overlap or touch on all three axes.
bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b);

struct CBoundingVolumeNode {
    CBoundingVolumeNode()
        : firstChild(nullptr), secondChildOrLeaf(nullptr), room(nullptr), parent(nullptr), faceLanes(nullptr),
          wideLanes(nullptr)
    {
    }
    bool isLeaf() const { return !firstChild && !isSetNode(); }
    bool isSetNode() const { return room == kSetNodeRoom; }
    CBoundingVolumeNode* secondChild() const { return (CBoundingVolumeNode*)secondChildOrLeaf; }
    CBoundingVolumeLeaf* leaf() const { return (CBoundingVolumeLeaf*)secondChildOrLeaf; }
    // The node's lanes: a leaf's faces or an inner node's child boxes.
    const void* lanes() const { return isLeaf() ? (const void*)faceLanes : (const void*)childLanes; }

    // The room value that marks a node of the set-level tree.
    static IBvtRoom* const kSetNodeRoom;

    // ---- The per-geom leaf lists -------------------------------------------------------------
    // The per-geom leaf lists: every slot emptied, and one geom's slot
    // emptied when it is destroyed. No query fills them (geom stays null).
    static void resetGeomCache();
    static void releaseGeom(phGeom* geom);

    // ---- The walks of a query (world/portbvt_query.cpp) ------------------------------------------
    // The nearest face below t along start + delta·s: the query's time
    // lowered to it and its one result filled. Nonzero when one was found.
    int raytrace(CCollisionInfo* query, const CVector& start, const CVector& delta, float t);
    // The other walks answer whether any leaf step recorded a result.
    int intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box);
    int intersectSphere(CCollisionInfo* query, const CVector& centre, float radius);
    int intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius, const CVector& motion);
    int intersectParticle(CCollisionInfo* query);
    // The leaf nodes whose boxes overlap (or touch) the box into out, at
    // most 400 (more are dropped); answers the position behind the last.
    CBoundingVolumeNode** intersectAABBCreateTriListList(const CBoundingBox3D& box, CBoundingVolumeNode** out);
    // The physics' contact tests over the listed leaf nodes.
    static void intersectTriListPhys(SCollisionInfoPhys* query, CBoundingVolumeNode** begin,
                                     CBoundingVolumeNode** end);
    enum { kMaxLeafList = 400 };

    // The ray walk below this node (nearer child first, far children kept on
    // a stack of the walk's own) and its step at one leaf.
    void raytraceRecursive(SBvtRayInfo& ray);
    void raytraceLeaf(SBvtRayInfo& ray);
    void intersectAABBRecursive(CCollisionInfo* query, const CBoundingBox3D& box);
    void intersectSphereRecursive(const SBvtSphereInfo& sphere);
    void intersectMovingSphereRecursive(const SBvtMovingSphereInfo& sphere);
    void intersectParticleRecursive(CCollisionInfo* query);
    void intersectAABBRecursiveCreateTriListList(const CBoundingBox3D& box);

    CBoundingVolumeNode* firstChild;   // null in a leaf node
    void* secondChildOrLeaf;
    IBvtRoom* room;                    // 1: a node of the level's tree over its rooms
    CBoundingBox3D box;
    CBoundingVolumeNode* parent;
    // Lanes kept by the tree that read the node: a leaf's faces,
    // (faceCount + 3) / 4 groups, or an inner node's child boxes; null where
    // the ray walk works from the corners and the child nodes (a node made in
    // memory, or when the lanes could not be allocated).
    union {
        const SBvtFaceLanes* faceLanes;
        const SBvtChildLanes* childLanes;
    };
    // An inner node's children four wide, in a room's ray walk tree (whose
    // walk then takes them at every inner node it meets); null elsewhere.
    const SBvtWideLanes* wideLanes;

    // ---- The tree-against-tree query (collision/portbvt_ai.cpp) ----------------------------
    // Which boxes of a second tree, placed in the world at wPos turned by
    // dirMat (a point p of it lies at wPos + dirMat · p), some triangle of
    // this tree touches. A box is the collision part number of a leaf's
    // first face; each is appended to boxIndexList once. setupMeshBVT
    // prepares the walks that follow: the placement and the list, which
    // begins afresh when its count is 0 (a list carried on keeps its marks).
    // The walk stops after the first box with the query's first-hit-only
    // flag; a box beyond the list's capacity is fatal ("Too many boxes").
    // Non-zero when a box was appended; 0 when no list was prepared.
    static void setupMeshBVT(const CVector& wPos, const CMatrix& dirMat, int* boxIndexList, int boxIndexListSize,
                             int* boxIndexCount);
    int intersectAIBVT(CCollisionInfo* query, const CBoundingVolumeTree* second);
    // setupMeshBVT, then the walk.
    int intersectAIBVT(CCollisionInfo* query, const CBoundingVolumeTree* second, const CVector& wPos,
                       const CMatrix& dirMat, int* boxIndexList, int boxIndexListSize, int* boxIndexCount);
    // One pair of nodes of the walk.
    static void intersectAIBVTRecursive(CCollisionInfo* query, CBoundingVolumeNode* world,
                                        CBoundingVolumeNode* second);
    // The separating-axis test of a world box and a box of the second tree
    // in its own frame; true when they may overlap. The nine cross axes are
    // tested only on a walk's first test.
    static bool obbObbIntersect(const CBoundingBox3D& worldBox, const CBoundingBox3D& secondBox);
    static CVector meshWPos;
    static CMatrix meshDirMat;
    static CMatrix meshAbsDirMat;       // |meshDirMat| element by element
    static int testedObbObbCount;       // box tests of the current walk

    static CBoundingVolumeNode* root;   // the set-level tree, null when none
    static int maxDepth;                // the deepest level of the last build
    static int leafCount;               // rooms placed by the last build
    static phGeom* geom;                // the geom a leaf-list query serves; never set
};

// Whether the walks keep a face word of a leaf of the room's tree (null: a
// model's tree, every face kept outside damage-world mode); a face naming a
// part the room lacks is dropped.
bool bvt_keepFace(const IBvtRoom* room, u32 faceWord, bool skipBreakers);

// What a face's collision part says, as the walks need it.
struct SBvtPart {
    u32 flags;              // kRoomPartDisabled, kRoomPartSwitchable
    u32 groundType;
    int breakerIndex;       // -1 none
    IBvtBreaker* breaker;   // null when none or out of the set's range
    bool breakerEnabled;    // the breaker's master switch
};

// The physics geom that stands for the level's geometry (the physics world
// makes and destroys it); null while no set is loaded.
extern phGeom* physSetID;

// Stores the room in the node and every node below it.
void setNodeRoom(CBoundingVolumeNode* node, IBvtRoom* room);

class CBoundingVolumeTree {
public:
    enum {
        kVersion = 3,
        kMaxLeafVertices = 32,   // the face words' 5-bit indices
        kMaxLeafFaces = 16,      // the queries' triangle cache of one leaf
        kMaxDepth = 256,
    };

    CBoundingVolumeTree();
    ~CBoundingVolumeTree();

    // Reads one tree block into this empty tree; room is its owner (null for
    // a model's collision mesh), stored in the root. Any failure is fatal
    // with readBinary's reason.
    void loadBinary(CInStream& in, IBvtRoom* room);
    // The same, false with the reason: "CBoundingVolumeTree::loadBinary -
    // Version mismatch", "- Memory mismatch" (the stated size is not what
    // the records take, or the data ends early), "- Out of memory", "- Bad
    // leaf" (more than 32 vertices or 16 faces, or a face naming a vertex
    // the leaf lacks) or "- Too deep" (more than 256 levels). A failed read
    // leaves the tree empty.
    bool readBinary(CInStream& in, IBvtRoom* room, String& refusal);

    bool isEmpty() const { return root == nullptr; }
    CBoundingVolumeNode* getTree() const { return root; }
    // The size the block format states for this tree.
    u32 getStatedSize() const { return statedSize; }
    // The bytes the tree uses: 8 for the tree, 40 a node, and for each leaf
    // 12, 12 a vertex and 4 a face (8 plus the block's size once loaded).
    int getMemoryUsage() const;
    static void getMemoryUsageRecursive(const CBoundingVolumeNode* node, int& total);
    // The bytes kept beside the block for the ray walk: the lanes of the
    // leaves' faces and of the inner nodes' child boxes, and a room's ray
    // walk tree with its lanes.
    int getLaneMemoryUsage() const;
    // The tree a ray walk over this one takes: a room's faces split by the
    // surface-area heuristic alone, built as the room's tree is read, or
    // this tree itself. The room's tree keeps the faces in the median
    // split's order because the physics meets them leaf after leaf and
    // merges a body's contacts in that order; a ray has no such order to
    // keep, and the heuristic's tree has it walk about half the nodes and
    // test half the faces. Its hits name the faces' homes in this tree. Its
    // levels are collapsed into records of up to four child boxes
    // (SBvtWideLanes), so that a ray meets fewer of them.
    CBoundingVolumeNode* getRayWalkTree() const { return rayTree ? rayTree->root : root; }

    // ---- Breakers hit in damage-world mode ---------------------------------------------------
    static void resetIntersectedBreakerCount();
    static int getIntersectedBreakerCount();
    static IBvtBreaker* getIntersectedBreaker(int i);

private:
    CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
    CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;
    void freeMemory();

    // Every leaf's faces and every inner node's child boxes into lanes of
    // allocations beside the block; the nodes keep their plain path when
    // they cannot be had.
    void buildLanes();
    // The room's ray walk tree over this tree's faces (none when it cannot
    // be had: the tree keeps the walk then).
    void buildRayTree(IBvtRoom* room);
    // The four-wide records of this tree's inner nodes, for a ray walk
    // tree: none when any box is unordered or they cannot be allocated.
    void buildWideLanes();
    // readBinary but for the ray walk tree.
    bool readBlock(CInStream& in, IBvtRoom* room, String& refusal);

    CBoundingVolumeNode* root;
    CBoundingVolumeTree* rayTree;
    u8* block;
    SBvtFaceLanes* faceLanes;
    SBvtChildLanes* childLanes;
    SBvtWideLanes* wideLanes;
    size_t laneBytes;
    u32 statedSize;
};
