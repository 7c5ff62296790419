// The set-level tree: heap nodes over the rooms of gPortalSet that have a
// triangle tree (collision/portbvt.h), built when a set has loaded.
#include "world/portbvt_set.h"

#include <new>

#include "collision/portbvt.h"
#include "core/memory/gtfo.h"
#include "world/portal_set.h"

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

// Builds the subtree below the set-level node over count rooms of
// gPortalSet at depth (the root is 0).
void buildFromRoomListRecursive(CBoundingVolumeNode* node, const int* roomIndices, int count, int depth)
{
    static const char* kOutOfMemory = "CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory";
    if (count < 1)
        return;
    if (depth > CBoundingVolumeNode::maxDepth)
        CBoundingVolumeNode::maxDepth = depth;
    CBoundingBox3D& box = node->box;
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
            child[k]->parent = node;
            setNodeRoom(child[k], room);
            CBoundingVolumeNode::leafCount++;
        } else if (listCount[k] > 1) {
            child[k] = newSetNode(node, kOutOfMemory);
            buildFromRoomListRecursive(child[k], list[k], listCount[k], depth + 1);
        }
    }
    node->firstChild = child[0];
    node->secondChildOrLeaf = child[1];
    delete[] lists;
}

} // namespace

void freeSetBVT()
{
    CBoundingVolumeNode*& root = CBoundingVolumeNode::root;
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

void buildSetBVT()
{
    static const char* kOutOfMemory = "CBoundingVolumeTree::buildSetBVT - Out of memory";
    CBoundingVolumeNode*& root = CBoundingVolumeNode::root;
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
    CBoundingVolumeNode::maxDepth = 0;
    CBoundingVolumeNode::leafCount = 0;
    buildFromRoomListRecursive(root, indices, count, 0);
    delete[] indices;
    if (CBoundingVolumeNode::leafCount != count)
        GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
}
