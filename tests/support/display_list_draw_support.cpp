/*
 * Runs the callbacks of an already filled display list, with no view, scene or clip volume behind
 * them. The 3D nodes take two passes over the node array; the 2D nodes go through a sorted list of
 * pointers, so the nodes themselves stay in place.
 */
#include "support/display_list_draw_support.h"

#include <algorithm>
#include <vector>

#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

void drawDisplayListNodes(CDisplayList& list)
{
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < list.nodeCount; i++) {
            CDisplayListNode& n = list.nodes[i];
            if (((n.flags & eDLNodeHasTransparent) != 0) != (pass == 1))
                continue;
            SDisplayListCallbackInfo info;
            info.reset();
            info.renderMode = eRenderModeDefault;
            info.node = &n;
            info.displayList = &list;
            info.view = nullptr;
            info.scene = nullptr;
            info.clipVolume = nullptr;
            const bool own = (n.flags & eDLNodeOwnTransform) != 0;
            // The choice is read before the callback runs, so setting and restoring the instance
            // stay paired.
            if (!own)
                CMini3D::setOriginAndInstance(n.origin, n.orientation);
            n.callback(&info);
            if (!own)
                CMini3D::instanceRestore();
        }
    }
}

void drawDisplayList2DNodes(CDisplayList& list)
{
    std::vector<SDisplayListNode2D*> sorted;
    for (int i = 0; i < list.node2DCount; i++)
        sorted.push_back(&list.nodes2D[i]);
    // Stability keeps ties in the order added: layers 2, 1, 2 draw as second, first, third.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SDisplayListNode2D* a, const SDisplayListNode2D* b) { return a->layer < b->layer; });
    for (SDisplayListNode2D* n : sorted) {
        SDisplayListCallbackInfo2D info = { n, &list, nullptr };
        n->callback(&info);
    }
}
