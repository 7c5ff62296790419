#include "collision/portbvt.h"

#include <new>
#include <string.h>

#include <array>
#include <map>
#include <vector>

#include "collision/portbvt_writer.h"
#include "core/io/record_reader.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "physics/core/collision_kernel.h"

const int ignoreRoomPartFlagsForPurposeTable[16] = {
    0x5004, 0x1204, 0x5004, 0x1001002, 0x1084, 0x1404, 0x1804, 0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};

namespace {

// The units the block format counts for each record.
const u32 kNodeUnits = 40, kLeafUnits = 12, kVertexUnits = 12, kFaceUnits = 4;
// A block larger than this is taken for damage: no level room or model
// needs a tree of 64 MB.
const u32 kMaxStatedSize = 64u << 20;

// Places the records in a block of the host's own record sizes, checking
// the stated units before each record is placed. Each host record takes at
// most twice its stated units, so a block of twice the stated size holds
// whatever fits the stated size.
static_assert(sizeof(CBoundingVolumeNode) <= 2 * kNodeUnits && sizeof(CBoundingVolumeLeaf) <= 2 * kLeafUnits,
              "a host record must fit twice its stated units");
struct SBlockReader {
    SRecordReader fields;   // the reads, and every reason the block is refused
    u8* block;
    size_t hostCapacity;
    size_t hostCursor;
    u32 units;       // stated units placed so far
    u32 statedSize;

    template <typename T>
    T* place(u32 recordUnits, size_t count = 1)
    {
        if (recordUnits > statedSize - units) {
            fields.fail("CBoundingVolumeTree::loadBinary - Memory mismatch");
            return nullptr;
        }
        const size_t at = (hostCursor + alignof(T) - 1) & ~(alignof(T) - 1);
        if (at + sizeof(T) * count > hostCapacity) {
            fields.fail("CBoundingVolumeTree::loadBinary - Out of memory");
            return nullptr;
        }
        units += recordUnits;
        hostCursor = at + sizeof(T) * count;
        return (T*)(block + at);
    }

    bool read(u32& value)
    {
        value = (u32)fields.word();
        return !fields.failed();
    }

    bool read(u16& value)
    {
        value = fields.half();
        return !fields.failed();
    }

    bool readFloats(float* values, int n)
    {
        for (int i = 0; i < n; i++)
            values[i] = fields.real();
        return !fields.failed();
    }

    bool readNode(CBoundingVolumeNode* node, int depth)
    {
        if (depth > CBoundingVolumeTree::kMaxDepth) {
            fields.fail("CBoundingVolumeTree::loadBinary - Too deep");
            return false;
        }
        float box[6];
        u32 hasChildren = 0;
        if (!readFloats(box, 6) || !read(hasChildren))
            return false;
        node->box.min = CVector(box[0], box[1], box[2]);
        node->box.max = CVector(box[3], box[4], box[5]);
        if (hasChildren) {
            CBoundingVolumeNode* first = place<CBoundingVolumeNode>(kNodeUnits);
            CBoundingVolumeNode* second = first ? place<CBoundingVolumeNode>(kNodeUnits) : nullptr;
            if (!second)
                return false;
            new (first) CBoundingVolumeNode;
            new (second) CBoundingVolumeNode;
            first->parent = second->parent = node;
            node->firstChild = first;
            node->secondChildOrLeaf = second;
            return readNode(first, depth + 1) && readNode(second, depth + 1);
        }
        CBoundingVolumeLeaf* leaf = place<CBoundingVolumeLeaf>(kLeafUnits);
        if (!leaf)
            return false;
        leaf->vertices = nullptr;
        leaf->faces = nullptr;
        node->secondChildOrLeaf = leaf;
        u16 vertexCount = 0, faceCount = 0;
        if (!read(vertexCount) || !read(faceCount))
            return false;
        if (vertexCount > CBoundingVolumeTree::kMaxLeafVertices || faceCount > CBoundingVolumeTree::kMaxLeafFaces) {
            fields.fail("CBoundingVolumeTree::loadBinary - Bad leaf");
            return false;
        }
        leaf->vertexCount = (s16)vertexCount;
        leaf->faceCount = (s16)faceCount;
        if (vertexCount) {
            leaf->vertices = place<CVector>(kVertexUnits * vertexCount, vertexCount);
            if (!leaf->vertices)
                return false;
        }
        if (faceCount) {
            leaf->faces = place<u32>(kFaceUnits * faceCount, faceCount);
            if (!leaf->faces)
                return false;
        }
        for (int i = 0; i < vertexCount; i++) {
            float v[3];
            if (!readFloats(v, 3))
                return false;
            leaf->vertices[i] = CVector(v[0], v[1], v[2]);
        }
        for (int i = 0; i < faceCount; i++) {
            u32 face = 0;
            if (!read(face))
                return false;
            // The queries index the leaf's vertices with these.
            if ((face & 31) >= vertexCount || (face >> 5 & 31) >= vertexCount || (face >> 10 & 31) >= vertexCount) {
                fields.fail("CBoundingVolumeTree::loadBinary - Bad leaf");
                return false;
            }
            leaf->faces[i] = face;
        }
        return true;
    }
};

} // namespace

void setNodeRoom(CBoundingVolumeNode* node, IBvtRoom* room)
{
    node->room = room;
    if (node->firstChild) {
        setNodeRoom(node->firstChild, room);
        setNodeRoom(node->secondChild(), room);
    }
}

CBoundingVolumeTree::CBoundingVolumeTree()
    : root(nullptr), rayTree(nullptr), block(nullptr), faceLanes(nullptr), childLanes(nullptr),
      wideLanes(nullptr), laneBytes(0),
      statedSize(0)
{
}

CBoundingVolumeTree::~CBoundingVolumeTree()
{
    freeMemory();
}

void CBoundingVolumeTree::freeMemory()
{
    delete rayTree;
    rayTree = nullptr;
    delete[] block;
    block = nullptr;
    delete[] faceLanes;
    faceLanes = nullptr;
    delete[] childLanes;
    childLanes = nullptr;
    delete[] wideLanes;
    wideLanes = nullptr;
    laneBytes = 0;
    root = nullptr;
    statedSize = 0;
}

void CBoundingVolumeTree::loadBinary(CInStream& in, IBvtRoom* room)
{
    DynamicString refusal;
    if (!readBinary(in, room, refusal))
        GTFO("%s", (const char*)refusal);
}

bool CBoundingVolumeTree::readBinary(CInStream& in, IBvtRoom* room, String& refusal)
{
    if (!readBlock(in, room, refusal))
        return false;
    if (room && root)
        buildRayTree(room);
    return true;
}

bool CBoundingVolumeTree::readBlock(CInStream& in, IBvtRoom* room, String& refusal)
{
    freeMemory();
    u32 version = 0, size = 0;
    if (in.read(&version, 4) != 4 || (FixBytes(version), version != kVersion)) {
        refusal = "CBoundingVolumeTree::loadBinary - Version mismatch";
        return false;
    }
    if (in.read(&size, 4) != 4) {
        refusal = "CBoundingVolumeTree::loadBinary - Memory mismatch";
        return false;
    }
    FixBytes(size);
    if (size == 0)
        return true;
    if (size > kMaxStatedSize) {
        refusal = "CBoundingVolumeTree::loadBinary - Out of memory";
        return false;
    }
    const size_t capacity = (size_t)size * 2 + 16;
    // The stated size comes from the file: a size the heaps cannot serve is a
    // refusal, so the allocation must be allowed to answer null.
    block = new (std::nothrow) u8[capacity];
    if (!block) {
        refusal = "CBoundingVolumeTree::loadBinary - Out of memory";
        return false;
    }
    // The reader's reasons go to a string of its own, handed over at the
    // end: a caller may hand in a refusal that already holds text.
    DynamicString failure;
    SBlockReader reader{ { in, "tree", failure, "CBoundingVolumeTree::loadBinary" }, block, capacity, 0, 0, size };
    reader.fields.endsEarly = "CBoundingVolumeTree::loadBinary - Memory mismatch";
    CBoundingVolumeNode* top = reader.place<CBoundingVolumeNode>(kNodeUnits);
    bool ok = top != nullptr;
    if (ok) {
        new (top) CBoundingVolumeNode;
        ok = reader.readNode(top, 0);
    }
    if (ok && reader.units != size)
        reader.fields.fail("CBoundingVolumeTree::loadBinary - Memory mismatch"), ok = false;
    if (!ok) {
        refusal = (const char*)failure;
        freeMemory();
        return false;
    }
    root = top;
    // Every node names its room, so that walks starting below the root (the
    // set-level tree's leaves) know whose parts their faces name.
    setNodeRoom(root, room);
    statedSize = size;
    buildLanes();
    return true;
}

namespace {

// Every node below node, in pre-order; the reader has bounded the depth.
template <typename F>
void forEachNode(CBoundingVolumeNode* node, F&& f)
{
    f(node);
    if (node->isLeaf())
        return;
    forEachNode(node->firstChild, f);
    forEachNode(node->secondChild(), f);
}

} // namespace

void CBoundingVolumeTree::buildLanes()
{
    size_t groups = 0, inner = 0;
    forEachNode(root, [&](CBoundingVolumeNode* node) {
        if (node->isLeaf())
            groups += (size_t)(node->leaf()->faceCount + 3) / 4;
        else
            inner++;
    });
    faceLanes = groups ? new (std::nothrow) SBvtFaceLanes[groups] : nullptr;
    childLanes = inner ? new (std::nothrow) SBvtChildLanes[inner] : nullptr;
    laneBytes = (faceLanes ? groups * sizeof(SBvtFaceLanes) : 0) + (childLanes ? inner * sizeof(SBvtChildLanes) : 0);
    SBvtFaceLanes* nextGroup = faceLanes;
    SBvtChildLanes* nextPair = childLanes;
    forEachNode(root, [&](CBoundingVolumeNode* node) {
        if (!node->isLeaf()) {
            if (!nextPair)
                return;
            SBvtChildLanes& pair = *nextPair++;
            const CBoundingBox3D* box[2] = { &node->firstChild->box, &node->secondChild()->box };
            bool ordered = true;
            for (int c = 0; c < 2; c++) {
                const float lo[3] = { box[c]->min.x, box[c]->min.y, box[c]->min.z };
                const float hi[3] = { box[c]->max.x, box[c]->max.y, box[c]->max.z };
                for (int a = 0; a < 3; a++) {
                    // A box whose start could lie below its minimum and
                    // beyond its maximum at once would be met by both
                    // planes in lanes; such a node keeps the plain test.
                    ordered = ordered && lo[a] <= hi[a];
                    pair.row[a][c] = lo[a];
                    pair.row[a][c + 2] = -hi[a];
                }
            }
            if (ordered)
                node->childLanes = &pair;
            return;
        }
        const CBoundingVolumeLeaf* leaf = node->leaf();
        if (leaf->faceCount <= 0 || !nextGroup)
            return;
        node->faceLanes = nextGroup;
        for (int first = 0; first < leaf->faceCount; first += 4)
            leaf->faceLanes(first, *nextGroup++);
    });
    // Each node's lanes are known now: every inner node's record, met in the
    // same order, takes its children's.
    nextPair = childLanes;
    forEachNode(root, [&](CBoundingVolumeNode* node) {
        if (node->isLeaf() || !nextPair)
            return;
        SBvtChildLanes& pair = *nextPair++;
        pair.child[0] = node->firstChild->lanes();
        pair.child[1] = node->secondChild()->lanes();
    });
}

void CBoundingVolumeTree::buildRayTree(IBvtRoom* room)
{
    if (!faceLanes)
        return;
    // The faces leaf after leaf, each with its home; their corners as one
    // list of vertices, a vertex met again (the same bits) named once, so
    // that the writer's 16-bit numbers reach.
    struct SHome {
        const CBoundingVolumeLeaf* leaf;
        int face;
    };
    std::vector<CVector> vertices;
    std::vector<u16> indices, parts;
    std::vector<u8> flags;
    std::vector<SHome> homes;
    std::map<std::array<u32, 3>, u16> named;
    bool fits = true;
    forEachNode(root, [&](CBoundingVolumeNode* node) {
        if (!node->isLeaf() || !fits)
            return;
        const CBoundingVolumeLeaf* leaf = node->leaf();
        for (int i = 0; i < leaf->faceCount; i++) {
            const u32 face = leaf->faces[i];
            for (int k = 0; k < 3; k++) {
                const CVector& v = leaf->vertices[face >> (5 * k) & 31];
                std::array<u32, 3> bits;
                memcpy(bits.data(), &v.x, 4), memcpy(&bits[1], &v.y, 4), memcpy(&bits[2], &v.z, 4);
                auto at = named.find(bits);
                if (at == named.end()) {
                    if (vertices.size() > 0xFFFF) {
                        fits = false;
                        return;
                    }
                    at = named.emplace(bits, (u16)vertices.size()).first;
                    vertices.push_back(v);
                }
                indices.push_back(at->second);
            }
            parts.push_back((u16)(face >> 21));
            flags.push_back((u8)(face >> 15 & 63));
            homes.push_back(SHome{ leaf, i });
        }
    });
    if (!fits || homes.empty())
        return;
    STriangleTreeOptions options;
    options.parts = parts.data();
    options.flags = flags.data();
    options.split = ETreeSplit::surfaceArea;
    // Leaves up to the format's largest: the heuristic weighs a leaf's
    // groups of four faces against the box tests of splitting it, and the
    // walk tests the faces of a group, and two groups, side by side where
    // it waits on each box test in turn (over the sample hall 3.7 nodes and
    // 16.7 faces a ray against 5.8 and 9.1 with leaves of at most eight, 4 %
    // fewer instructions).
    options.leafTriangles = kMaxLeafFaces;
    std::vector<int> order;
    const std::vector<u8> written = writeTriangleTree(vertices.data(), (int)vertices.size(), indices.data(),
                                                      (int)homes.size(), options, &order);
    CBoundingVolumeTree* tree = new (std::nothrow) CBoundingVolumeTree;
    if (!tree)
        return;
    CInStreamMemory in(written.data(), (int)written.size());
    DynamicString refusal;
    // Its hits take their homes from its lanes, so it is taken only with them.
    if (!tree->readBlock(in, room, refusal) || !tree->root || !tree->faceLanes || order.size() != homes.size()) {
        delete tree;
        return;
    }
    size_t next = 0;
    forEachNode(tree->root, [&](CBoundingVolumeNode* node) {
        if (!node->isLeaf())
            return;
        const int count = node->leaf()->faceCount;
        SBvtFaceLanes* group = const_cast<SBvtFaceLanes*>(node->faceLanes);
        for (int first = 0; first < count; first += 4, group++)
            for (int k = 0; k < 4; k++) {
                // Lanes past the faces repeat the group's first, as its rows do.
                const SHome& home = homes[(size_t)order[next + (size_t)(first + k < count ? first + k : first)]];
                group->home[k] = home.leaf;
                group->homeFace[k] = home.face;
            }
        next += (size_t)count;
    });
    tree->buildWideLanes();
    rayTree = tree;
}

namespace {

// The children of node's record four wide: its two, then, while fewer than
// four, the inner one with the largest box surface in their place by its
// own two (the first such on a tie), so that the children keep the tree's
// order from left to right.
int wideChildren(const CBoundingVolumeNode* node, CBoundingVolumeNode* out[SBvtWideLanes::kWidth])
{
    int count = 0;
    out[count++] = node->firstChild;
    out[count++] = node->secondChild();
    while (count < SBvtWideLanes::kWidth) {
        int widest = -1;
        float widestArea = -1.0f;
        for (int c = 0; c < count; c++) {
            if (!out[c] || out[c]->isLeaf())
                continue;
            const CVector size = out[c]->box.max - out[c]->box.min;
            const float area = size.x * size.y + size.y * size.z + size.z * size.x;
            if (area > widestArea)
                widest = c, widestArea = area;
        }
        if (widest < 0)
            break;
        CBoundingVolumeNode* const opened = out[widest];
        for (int c = count; c > widest + 1; c--)
            out[c] = out[c - 1];
        out[widest] = opened->firstChild;
        out[widest + 1] = opened->secondChild();
        count++;
    }
    return count;
}

} // namespace

void CBoundingVolumeTree::buildWideLanes()
{
    // The nodes that hold a record: the root and every inner node some
    // record names as a child, each with its record's children.
    struct SHolder {
        CBoundingVolumeNode* node;
        std::array<CBoundingVolumeNode*, SBvtWideLanes::kWidth> children;
        int count;
    };
    std::vector<SHolder> holders;
    if (root && !root->isLeaf())
        holders.push_back(SHolder{ root, {}, 0 });
    for (size_t i = 0; i < holders.size(); i++) {
        holders[i].count = wideChildren(holders[i].node, holders[i].children.data());
        const std::array<CBoundingVolumeNode*, SBvtWideLanes::kWidth> children = holders[i].children;
        for (int c = 0; c < holders[i].count; c++) {
            if (!children[c] || children[c]->isSetNode())
                return;
            if (!children[c]->isLeaf())
                holders.push_back(SHolder{ children[c], {}, 0 });
        }
    }
    if (holders.empty())
        return;
    wideLanes = new (std::nothrow) SBvtWideLanes[holders.size()];
    if (!wideLanes)
        return;
    bool ordered = true;
    for (size_t i = 0; i < holders.size(); i++) {
        SBvtWideLanes& record = wideLanes[i];
        CBoundingVolumeNode* const* children = holders[i].children.data();
        const int count = holders[i].count;
        for (int c = 0; c < SBvtWideLanes::kWidth; c++) {
            // A slot past the children: both planes of every axis beyond
            // any start, so that every ray's point falls short of them.
            float lo[3] = { 1e30f, 1e30f, 1e30f }, hi[3] = { -1e30f, -1e30f, -1e30f };
            record.node[c] = nullptr;
            record.child[c] = nullptr;
            if (c < count) {
                const CBoundingBox3D& box = children[c]->box;
                lo[0] = box.min.x, lo[1] = box.min.y, lo[2] = box.min.z;
                hi[0] = box.max.x, hi[1] = box.max.y, hi[2] = box.max.z;
                record.node[c] = children[c];
                for (int a = 0; a < 3; a++)
                    ordered = ordered && lo[a] <= hi[a];
            }
            for (int a = 0; a < 3; a++) {
                record.row[a][c] = lo[a];
                record.row[a][c + SBvtWideLanes::kWidth] = hi[a];
            }
        }
    }
    // The children's lanes, once every holder's record is known.
    for (size_t i = 0; i < holders.size(); i++)
        holders[i].node->wideLanes = &wideLanes[i];
    for (size_t i = 0; i < holders.size(); i++) {
        SBvtWideLanes& record = wideLanes[i];
        for (int c = 0; c < SBvtWideLanes::kWidth; c++)
            if (record.node[c])
                record.child[c] = record.node[c]->isLeaf() ? (const void*)record.node[c]->faceLanes
                                                           : (const void*)record.node[c]->wideLanes;
    }
    // The lanes check the point on every axis, the entry plane's too, where
    // an unordered box's point at its minimum lies beyond its maximum (the
    // scalar test leaves that axis out): such a tree keeps the binary walk.
    if (!ordered) {
        for (size_t i = 0; i < holders.size(); i++)
            holders[i].node->wideLanes = nullptr;
        delete[] wideLanes;
        wideLanes = nullptr;
        return;
    }
    // The binary records are the walk's no longer.
    forEachNode(root, [](CBoundingVolumeNode* node) {
        if (!node->isLeaf())
            node->childLanes = nullptr;
    });
    if (childLanes) {
        size_t inner = 0;
        forEachNode(root, [&](CBoundingVolumeNode* node) { inner += !node->isLeaf(); });
        laneBytes -= inner * sizeof(SBvtChildLanes);
        delete[] childLanes;
        childLanes = nullptr;
    }
    laneBytes += holders.size() * sizeof(SBvtWideLanes);
}

int CBoundingVolumeTree::getLaneMemoryUsage() const
{
    return (int)laneBytes + (rayTree ? rayTree->getMemoryUsage() + (int)rayTree->laneBytes : 0);
}

// ---- The set-level tree ------------------------------------------------------------------

IBvtRoom* const CBoundingVolumeNode::kSetNodeRoom = (IBvtRoom*)1;
CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
int CBoundingVolumeNode::maxDepth = 0;
int CBoundingVolumeNode::leafCount = 0;
phGeom* CBoundingVolumeNode::geom = nullptr;
phGeom* physSetID = nullptr;

// ---- The per-geom leaf lists -------------------------------------------------------------

namespace {

struct SLeafCache {
    enum { kMaxLeaves = 8 };
    int count;
    CBoundingVolumeNode* leaves[kMaxLeaves];
};

struct SGeomCache {
    enum { kSlots = 1024 };
    struct SSlot {
        phGeom* geom;
        CBoundingBox3D box;
        SLeafCache leaves;
    };
    int nextSlot;
    SSlot slots[kSlots];

    SGeomCache() { reset(); }
    void reset()
    {
        nextSlot = 0;
        for (SSlot& s : slots) {
            s.geom = nullptr;
            s.leaves.count = 0;
        }
    }
};

SGeomCache geomCache;

} // namespace

void CBoundingVolumeNode::resetGeomCache()
{
    geomCache.reset();
}

void CBoundingVolumeNode::releaseGeom(phGeom* g)
{
    if (g && g->treeSlot >= 0 && g->treeSlot < SGeomCache::kSlots)
        geomCache.slots[g->treeSlot].geom = nullptr;
}

// ---- Memory ---------------------------------------------------------------------------------------

int CBoundingVolumeTree::getMemoryUsage() const
{
    int total = 8;
    getMemoryUsageRecursive(root, total);
    return total;
}

void CBoundingVolumeTree::getMemoryUsageRecursive(const CBoundingVolumeNode* node, int& total)
{
    if (!node)
        return;
    total += 40;
    if (node->isLeaf()) {
        const CBoundingVolumeLeaf* leaf = node->leaf();
        total += 12 + 12 * leaf->vertexCount + 4 * leaf->faceCount;
        return;
    }
    getMemoryUsageRecursive(node->firstChild, total);
    getMemoryUsageRecursive(node->secondChild(), total);
}
