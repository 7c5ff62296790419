// Feeds outside bytes to the triangle-tree block reader (a room's collision
// triangles, a model's collision mesh). A tree that loads is walked: every
// inner node has both children with itself as their parent, every face
// names vertices its leaf has, and the reader stopped inside the input.

#include <stdlib.h>

#include "collision/portbvt.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"

namespace {

void walk(const CBoundingVolumeNode* node, int depth)
{
    checkFuzzRule(depth <= CBoundingVolumeTree::kMaxDepth + 1, "bvt", "a tree no deeper than the reader allows");
    if (node->isLeaf()) {
        const CBoundingVolumeLeaf* leaf = node->leaf();
        checkFuzzRule(leaf->vertexCount <= CBoundingVolumeTree::kMaxLeafVertices &&
                          leaf->faceCount <= CBoundingVolumeTree::kMaxLeafFaces,
                      "bvt", "leaves within the limits");
        for (int i = 0; i < leaf->faceCount; i++) {
            const u32 f = leaf->faces[i];
            checkFuzzRule((int)(f & 31) < leaf->vertexCount && (int)(f >> 5 & 31) < leaf->vertexCount &&
                              (int)(f >> 10 & 31) < leaf->vertexCount,
                          "bvt", "faces name their leaf's vertices");
        }
        return;
    }
    checkFuzzRule(node->firstChild->parent == node && node->secondChild()->parent == node, "bvt",
                  "children know their parent");
    walk(node->firstChild, depth + 1);
    walk(node->secondChild(), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    CInStreamMemory in(data, (int)size);
    CBoundingVolumeTree tree;
    DynamicString refusal;
    if (!tree.readBinary(in, nullptr, refusal)) {
        checkFuzzRule(!refusal.isEmpty() && tree.isEmpty(), "bvt", "a refusal has a reason and no tree");
        return 0;
    }
    checkFuzzRule(in.tell() <= (int)size, "bvt", "read inside the input");
    if (!tree.isEmpty())
        walk(tree.getTree(), 0);
    return 0;
}
