#include "collision/portbvt.h"

#include <new>
#include <string.h>

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "physics/core/ph_body.h"
#include "world/portal_set.h"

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
struct SBlockReader {
    CInStream& in;
    u8* block;
    size_t hostCapacity;
    size_t hostCursor;
    u32 units;       // stated units placed so far
    u32 statedSize;
    const char* failure;

    template <typename T>
    T* place(u32 recordUnits, size_t count = 1)
    {
        if (recordUnits > statedSize - units) {
            failure = "CBoundingVolumeTree::loadBinary - Memory mismatch";
            return nullptr;
        }
        const size_t at = (hostCursor + alignof(T) - 1) & ~(alignof(T) - 1);
        if (at + sizeof(T) * count > hostCapacity) {
            failure = "CBoundingVolumeTree::loadBinary - Out of memory";
            return nullptr;
        }
        units += recordUnits;
        hostCursor = at + sizeof(T) * count;
        return (T*)(block + at);
    }

    template <typename T>
    bool read(T& value)
    {
        if (in.read(&value, sizeof value) != (int)sizeof value) {
            failure = "CBoundingVolumeTree::loadBinary - Memory mismatch";
            return false;
        }
        if constexpr (sizeof(T) == 4) {
            FixBytes(value);
        } else {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            value = (T)((u16)value >> 8 | (u16)value << 8);
#endif
        }
        return true;
    }

    bool readFloats(float* values, int n)
    {
        for (int i = 0; i < n; i++)
            if (!read(values[i]))
                return false;
        return true;
    }

    bool readNode(CBoundingVolumeNode* node, int depth)
    {
        if (depth > CBoundingVolumeTree::kMaxDepth) {
            failure = "CBoundingVolumeTree::loadBinary - Too deep";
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
            failure = "CBoundingVolumeTree::loadBinary - Bad leaf";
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
                failure = "CBoundingVolumeTree::loadBinary - Bad leaf";
                return false;
            }
            leaf->faces[i] = face;
        }
        return true;
    }
};

// Stores the room in the node and every node below it.
void setNodeRoom(CBoundingVolumeNode* node, CRoom* room)
{
    node->room = room;
    if (node->firstChild) {
        setNodeRoom(node->firstChild, room);
        setNodeRoom(node->secondChild(), room);
    }
}

} // namespace

CBoundingVolumeTree::CBoundingVolumeTree() : root(nullptr), block(nullptr), statedSize(0) {}

CBoundingVolumeTree::~CBoundingVolumeTree()
{
    freeMemory();
}

void CBoundingVolumeTree::freeMemory()
{
    delete[] block;
    block = nullptr;
    root = nullptr;
    statedSize = 0;
}

void CBoundingVolumeTree::loadBinary(CInStream& in, CRoom* room)
{
    DynamicString refusal;
    if (!readBinary(in, room, refusal))
        GTFO("%s", (const char*)refusal);
}

bool CBoundingVolumeTree::readBinary(CInStream& in, CRoom* room, String& refusal)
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
    SBlockReader reader{ in, block, capacity, 0, 0, size, nullptr };
    CBoundingVolumeNode* top = reader.place<CBoundingVolumeNode>(kNodeUnits);
    bool ok = top != nullptr;
    if (ok) {
        new (top) CBoundingVolumeNode;
        ok = reader.readNode(top, 0);
    }
    if (ok && reader.units != size)
        reader.failure = "CBoundingVolumeTree::loadBinary - Memory mismatch", ok = false;
    if (!ok) {
        refusal = reader.failure;
        freeMemory();
        return false;
    }
    root = top;
    // Every node names its room, so that walks starting below the root (the
    // set-level tree's leaves) know whose parts their faces name.
    setNodeRoom(root, room);
    statedSize = size;
    return true;
}

// ---- The set-level tree ------------------------------------------------------------------

CRoom* const CBoundingVolumeNode::kSetNodeRoom = (CRoom*)1;
CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
int CBoundingVolumeNode::maxDepth = 0;
int CBoundingVolumeNode::leafCount = 0;
phGeom* CBoundingVolumeNode::geom = nullptr;
phGeom* physSetID = nullptr;

namespace {

// Frees a set-level node and the set-level nodes below it; a room tree's
// root (or null) is left alone.
void freeSetNode(CBoundingVolumeNode* node)
{
    if (!node || !node->isSetNode())
        return;
    freeSetNode(node->firstChild);
    freeSetNode(node->secondChild());
    delete node;
}

float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

CBoundingVolumeNode* newSetNode(CBoundingVolumeNode* parent, const char* failure)
{
    CBoundingVolumeNode* node = new (std::nothrow) CBoundingVolumeNode;
    if (!node)
        GTFO("%s", failure);
    node->room = CBoundingVolumeNode::kSetNodeRoom;
    node->parent = parent;
    return node;
}

} // namespace

void CBoundingVolumeNode::freeSetBVT()
{
    if (!root)
        return;
    // A room tree's root keeps the set-level node above it as its parent:
    // cut that link, so that a room tree never points at a freed node.
    for (int i = 0; i < gPortalSet->getRoomCount(); i++) {
        const CRoom* room = gPortalSet->getRoom(i);
        const CBoundingVolumeTree* tree = room ? room->tree : nullptr;
        if (tree && tree->getTree())
            tree->getTree()->parent = nullptr;
    }
    freeSetNode(root);
    root = nullptr;
}

void CBoundingVolumeNode::buildSetBVT()
{
    static const char* kOutOfMemory = "CBoundingVolumeTree::buildSetBVT - Out of memory";
    freeSetBVT();
    root = newSetNode(nullptr, kOutOfMemory);
    // A box that nothing overlaps until a room widens it.
    root->box.empty();
    const int roomCount = gPortalSet->getRoomCount();
    int* indices = new (std::nothrow) int[roomCount > 0 ? roomCount : 1];
    if (!indices)
        GTFO("%s", kOutOfMemory);
    int count = 0;
    for (int i = 0; i < roomCount; i++) {
        const CBoundingVolumeTree* tree = gPortalSet->getRoom(i)->tree;
        if (tree && !tree->isEmpty())
            indices[count++] = i;
    }
    maxDepth = 0;
    leafCount = 0;
    root->buildFromRoomListRecursive(indices, count, 0);
    delete[] indices;
    if (leafCount != count)
        GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
}

void CBoundingVolumeNode::buildFromRoomListRecursive(const int* roomIndices, int count, int depth)
{
    static const char* kOutOfMemory = "CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory";
    if (count < 1)
        return;
    if (depth > maxDepth)
        maxDepth = depth;
    box.empty();
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        const CBoundingBox3D& b = gPortalSet->getRoom(roomIndices[i])->box;
        box.add(b);
        sum += b.center();
    }
    const CVector split = sum * (1.0f / (float)count);
    const CVector extent = box.max - box.min;
    int axis = extent.x > extent.y && extent.x > extent.z ? 0 : extent.y > extent.z ? 1 : 2;

    int* lists = new (std::nothrow) int[2 * count];
    if (!lists)
        GTFO("%s", kOutOfMemory);
    int* first = lists;
    int* second = lists + count;
    int firstCount = 0, secondCount = 0;
    for (int attempt = 0;; attempt++) {
        if (attempt == 3)
            GTFO("CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
        firstCount = secondCount = 0;
        const float at = axisOf(split, axis);
        for (int i = 0; i < count; i++) {
            const float c = axisOf(gPortalSet->getRoom(roomIndices[i])->box.center(), axis);
            if (c >= at)
                second[secondCount++] = roomIndices[i];
            else
                first[firstCount++] = roomIndices[i];
        }
        if ((firstCount > 0 && secondCount > 0) || count == 1)
            break;
        axis = (axis + 1) % 3;
    }

    const int* list[2] = { first, second };
    const int listCount[2] = { firstCount, secondCount };
    CBoundingVolumeNode* child[2] = { nullptr, nullptr };
    for (int k = 0; k < 2; k++) {
        if (listCount[k] == 1) {
            CRoom* room = gPortalSet->getRoom(list[k][0]);
            child[k] = room->tree->getTree();
            child[k]->parent = this;
            setNodeRoom(child[k], room);
            leafCount++;
        } else if (listCount[k] > 1) {
            child[k] = newSetNode(this, kOutOfMemory);
            child[k]->buildFromRoomListRecursive(list[k], listCount[k], depth + 1);
        }
    }
    firstChild = child[0];
    secondChildOrLeaf = child[1];
    delete[] lists;
}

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
