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
// This is the trees' storage, reader and set-level build; the queries that
// walk them belong to the world's collision walks.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

class CBoundingVolumeTree;
class CCollisionInfo;
class CInStream;
class CRoom;
class String;
struct phGeom;

struct CBoundingVolumeLeaf {
    s16 vertexCount;
    s16 faceCount;
    CVector* vertices;
    u32* faces;
};

struct CBoundingVolumeNode {
    CBoundingVolumeNode() : firstChild(nullptr), secondChildOrLeaf(nullptr), room(nullptr), parent(nullptr) {}
    bool isLeaf() const { return !firstChild && !isSetNode(); }
    bool isSetNode() const { return room == kSetNodeRoom; }
    CBoundingVolumeNode* secondChild() const { return (CBoundingVolumeNode*)secondChildOrLeaf; }
    CBoundingVolumeLeaf* leaf() const { return (CBoundingVolumeLeaf*)secondChildOrLeaf; }

    // The room value that marks a node of the set-level tree.
    static CRoom* const kSetNodeRoom;

    // Builds the set-level tree over the rooms of gPortalSet that have a
    // tree into root (the previous one freed first). Fatal when a node
    // cannot be split ("CBoundingVolumeTree::buildFromRoomListRecursive -
    // Don't know how to split node": two rooms of one box centre), when
    // memory runs out, or when the rooms placed are not the rooms listed.
    static void buildSetBVT();
    // Frees every set-level node; root becomes null and the room trees stay.
    static void freeSetBVT();
    // Builds the subtree below this set-level node over count rooms of
    // gPortalSet at depth (the root is 0).
    void buildFromRoomListRecursive(const int* roomIndices, int count, int depth);
    // The per-geom leaf lists: every slot emptied, and one geom's slot
    // emptied when it is destroyed. No query fills them (geom stays null).
    static void resetGeomCache();
    static void releaseGeom(phGeom* geom);

    CBoundingVolumeNode* firstChild;   // null in a leaf node
    void* secondChildOrLeaf;
    CRoom* room;                       // 1: a node of the level's tree over its rooms
    CBoundingBox3D box;
    CBoundingVolumeNode* parent;

    // ---- The tree-against-tree query (world/portbvt_ai.cpp) --------------------------------
    // Which boxes of a second tree, placed in the world at wPos turned by
    // dirMat (a point p of it lies at wPos + dirMat · p), some triangle of
    // this tree touches. A box is the collision part number of a leaf's
    // first face; each is appended to boxIndexList once, and a list whose
    // count is 0 on entry begins afresh. Stops after the first box with the
    // query's first-hit-only flag; a box beyond the list's capacity is fatal
    // ("Too many boxes"). Non-zero when a box was appended.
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

// The switches every walk of the trees reads (world/portbvt_filter.cpp):
// faces whose room part has a flag of the mask are skipped; in damage-world
// mode only the faces of enabled breakers count. Each query purpose (0-15)
// names its mask in the table.
extern const int ignoreRoomPartFlagsForPurposeTable[16];
void bvt_setRoomPartFlagsToIgnore(int mask);
void bvt_setDamageWorldFlag(bool on);
// Whether the walks keep a face word of a leaf of the room's tree (null: a
// model's tree, every face kept outside damage-world mode); a face naming a
// part the room lacks is dropped.
bool bvt_keepFace(const CRoom* room, u32 faceWord, bool skipBreakers);

// The physics geom that stands for the level's geometry (the physics world
// makes and destroys it); null while no set is loaded.
extern phGeom* physSetID;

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
    void loadBinary(CInStream& in, CRoom* room);
    // The same, false with the reason: "CBoundingVolumeTree::loadBinary -
    // Version mismatch", "- Memory mismatch" (the stated size is not what
    // the records take, or the data ends early), "- Out of memory", "- Bad
    // leaf" (more than 32 vertices or 16 faces, or a face naming a vertex
    // the leaf lacks) or "- Too deep" (more than 256 levels). A failed read
    // leaves the tree empty.
    bool readBinary(CInStream& in, CRoom* room, String& refusal);

    bool isEmpty() const { return root == nullptr; }
    CBoundingVolumeNode* getTree() const { return root; }
    // The size the block format states for this tree.
    u32 getStatedSize() const { return statedSize; }
    // The tree's memory as the block format counts it.
    int getMemoryUsage() const { return (int)statedSize; }

private:
    CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
    CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;
    void freeMemory();

    CBoundingVolumeNode* root;
    u8* block;
    u32 statedSize;
};
