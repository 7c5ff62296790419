// The debug drawing of a room's triangle tree over the scene: faces filled
// by a colour mode and lit by a fixed pair of lights, flagged edges and
// corners as lines.
#include "world/portbvt_render.h"

#include <string.h>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/math/mathutil.h"
#include "physics/world/physics.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

namespace {

// Kept even because a line adds two vertices: the test before a pair then leaves room for both.
// 254 vertices make 127 lines.
enum { kEdgeBatchVertices = 254 };

// The edge batch: lines gathered in the renderer's temporary vertex buffer,
// sent when full and at the end of the walk.
int edgeVertexCount = 0;
// Set only while renderBvt walks the edges, and null again afterwards.
SD3DLVertex* edgeVertices = nullptr;

const u32 kPartTransparentFlag = 0x4000;

void flushEdges()
{
    // An empty batch sends nothing, which covers the closing flush of renderBvt when no edge was
    // gathered.
    if (edgeVertexCount > 0)
        CMini3D::lineList(edgeVertices, edgeVertexCount, false);
    edgeVertexCount = 0;
}

SD3DLVertex litVertex(const CVector& p, u32 colour)
{
    SD3DLVertex v;
    // Clears the fields not set below, so no leftover stack bytes reach the renderer.
    memset(&v, 0, sizeof v);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = colour;
    return v;
}

void addRenderEdge(const CVector& from, const CVector& to, u32 colour)
{
    if (edgeVertexCount >= kEdgeBatchVertices)
        flushEdges();
    edgeVertices[edgeVertexCount++] = litVertex(from, colour);
    edgeVertices[edgeVertexCount++] = litVertex(to, colour);
}

bool nodeInView(const CBoundingVolumeNode* node)
{
    return CMini3D::setClippingWithFog(node->box.min, node->box.max) != 0;
}

// A colour from an address, so that parts and faces differ from each other.
u32 colourOfAddress(const void* p, int add)
{
    const uintptr_t a = (uintptr_t)p + (uintptr_t)add;
    // Shifts bind tighter than the XOR, so this mixes a, a >> 7 and a << 9. That spreads the low
    // address bits, where neighbouring objects differ, over the colour channels. The mask leaves
    // the top byte 0, and the caller adds its own alpha.
    return (u32)(a ^ a >> 7 ^ a << 9) & 0xFFFFFF;
}

u32 faceColour(const SBvtRenderOptions& options, const CCollisionPart* part,
               const CBoundingVolumeLeaf* leaf, int face)
{
    const u32 flags = part ? part->flags : 0;
    switch (options.colourMode) {
    case 3:
        return colourOfAddress(part, 0);
    case 4:
        return colourOfAddress(leaf, 32 * face);
    case 5:
        // The XOR inverts the bits of 0x404E80 and leaves 0x100000 as it is. A face is highlighted
        // when a masked bit of the first group is clear, or when 0x100000 is masked and set. Flags
        // 0 with mask 0x80 give 0x80, so the face is highlighted.
        return ((flags & 0x504E80) ^ 0x404E80) & (u32)options.highlightMask ? 0xFFB26666 : 0xFF808080;
    case 6:
        return getGroundTypeDebugColor(part ? (int)part->groundType : -1);
    default:
        return 0xFFFFFF;
    }
}

void renderRecursive(const CBoundingVolumeNode* root, CBoundingVolumeNode* node, const SBvtRenderOptions& options)
{
    enum { kMaxLeafFaces = CBoundingVolumeTree::kMaxLeafFaces };
    // A box out of view ends the walk for the whole subtree, since a node's box holds what lies
    // below it.
    if (!node || !nodeInView(node))
        return;
    if (!node->isLeaf()) {
        renderRecursive(root, node->firstChild, options);
        renderRecursive(root, node->secondChild(), options);
        return;
    }
    const CBoundingVolumeLeaf* leaf = node->leaf();
    // Part numbers in face words mean something only within one room, and the root names that
    // room. Under a set-level root there is no single room, so the part stays null.
    const CRoom* room = root->room == CBoundingVolumeNode::kSetNodeRoom ? nullptr : CRoom::fromBvt(root->room);
    SD3DLVertex vertices[3 * kMaxLeafFaces];
    u16 indices[3 * kMaxLeafFaces];
    int drawn = 0;
    for (int i = 0; i < leaf->faceCount && i < kMaxLeafFaces; i++) {
        const u32 face = leaf->faces[i];
        const int partIndex = (int)(face >> 21);
        const CCollisionPart* part =
            room && partIndex < room->collisionPartCount ? &room->collisionParts[partIndex] : nullptr;
        u32 alpha = 255;
        // A flagged part is drawn half transparent in every mode; only the other faces reach the
        // filter test, where mode 2 drops them.
        if (part && (part->flags & kPartTransparentFlag))
            alpha = 128;
        else if (options.filterMode == 2)
            continue;
        u32 colour = faceColour(options, part, leaf, i);
        SCollisionTri tri;
        leaf->getTri(i, tri);
        // A new random colour is taken at each draw, so such a triangle flickers and stands out.
        if (tri.isSuspicious())
            colour = randomStep() & 0xFFFFFF;
        SVertex lit;
        memset(&lit, 0, sizeof lit);
        // The light is worked out once, at the first corner with the face normal, and used for all
        // three corners, so the face is shaded flat.
        lit.x = tri.v0.x;
        lit.y = tri.v0.y;
        lit.z = tri.v0.z;
        lit.nx = tri.nx;
        lit.ny = tri.ny;
        lit.nz = tri.nz;
        float level[4];   // blue, green, red, alpha
        CMini3D::lightPoint(&lit, level);
        const u32 r = (u32)((float)(colour >> 16 & 255) * level[2]);
        const u32 g = (u32)((float)(colour >> 8 & 255) * level[1]);
        const u32 b = (u32)((float)(colour & 255) * level[0]);
        // Clamped because the light level can exceed 1: colour 200 at level 1.5 gives 300, which
        // would spill into the next channel if it were not held at 255.
        const u32 argb = alpha << 24 | (r > 255 ? 255 : r) << 16 | (g > 255 ? 255 : g) << 8 | (b > 255 ? 255 : b);
        for (int k = 0; k < 3; k++) {
            // Counted by drawn faces, not by i, so skipped faces leave no gap: the third face
            // drawn takes vertices 6 to 8.
            vertices[3 * drawn + k] = litVertex(tri.vertex(k), argb);
            indices[3 * drawn + k] = (u16)(3 * drawn + k);
        }
        drawn++;
    }
    if (drawn > 0) {
        CMini3D::setDefaultMaterialStates();
        CMini3D::selectWhiteTexture(0);
        CMini3D::polyList(vertices, 3 * drawn, indices, drawn);
    }
}

void renderEdgesRecursive(CBoundingVolumeNode* node)
{
    if (!node || !nodeInView(node))
        return;
    if (!node->isLeaf()) {
        renderEdgesRecursive(node->firstChild);
        renderEdgesRecursive(node->secondChild());
        return;
    }
    const CBoundingVolumeLeaf* leaf = node->leaf();
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    for (int i = 0; i < leaf->faceCount; i++) {
        const u32 face = leaf->faces[i];
        const u32 flags = face >> 15 & 63;
        if (!flags)
            continue;
        CVector p[3] = { leaf->vertices[face & 31], leaf->vertices[face >> 5 & 31], leaf->vertices[face >> 10 & 31] };
        const CVector n = (p[1] - p[0]).crossProduct(p[2] - p[1]);
        // The normal keeps its raw length because only the comparison matters. An eye behind the
        // plane of the face gives the smaller product, and the lines of that face are left out.
        if (n.dotProduct(eye) < n.dotProduct(p[0]))
            continue;
        // Lifted toward the eye so the lines are not hidden by the faces.
        for (CVector& c : p)
            c = c + (eye - c) * 0.005f;
        for (int e = 0; e < 3; e++)
            if (flags & 1u << e)
                addRenderEdge(p[e], p[(e + 1) % 3], 0xFF000000);
        // A second lift puts the white corner marks in front of the black edges. After both, a
        // point stands at 0.995 * 0.995, about 0.99, of its distance from the eye.
        for (CVector& c : p)
            c = c + (eye - c) * 0.005f;
        for (int k = 0; k < 3; k++) {
            if (!(flags & 1u << (3 + k)))
                continue;
            const CVector& a = p[k];
            const CVector& b = p[(k + 1) % 3];
            const CVector& c = p[(k + 2) % 3];
            addRenderEdge(a, a + (b - a) * 0.1f, 0xFFFFFFFF);
            addRenderEdge(a, a + (c - a) * 0.1f, 0xFFFFFFFF);
        }
    }
}

void treeRenderCallback(SDisplayListCallbackInfo* info)
{
    // The node's data holds the tree's address, not the tree, hence the double pointer.
    CBoundingVolumeTree* tree = *(CBoundingVolumeTree**)info->node->userData;
    const int mode = info->displayList->renderOptions.collisionGeometryMode;
    SBvtRenderOptions options;
    options.filterMode = mode;
    // One display option serves as both filter and mask. Mode 2 shares no bit with 0x504E80, so
    // with colour mode 5 its faces stay grey.
    options.highlightMask = mode;
    options.colourMode = info->displayList->renderOptions.collisionColourMode;
    options.drawEdges = true;
    renderBvt(*tree, options);
}

} // namespace

void addBvtToDisplayList(CBoundingVolumeTree& tree, CDisplayList& list)
{
    CBoundingVolumeNode* root = tree.getTree();
    if (!root)
        return;
    const int visibility = list.checkBox(root->box, 0x42);
    // The node keeps a copy of the tree's address.
    CBoundingVolumeTree* self = &tree;
    if (visibility & 0x807)
        list.addNodeNoTrivialReject(root->box, treeRenderCallback, visibility, (int)sizeof self, &self);
}

void renderBvt(const CBoundingVolumeTree& tree, const SBvtRenderOptions& options)
{
    // Null for an empty tree; both walks stop at a null node before reading it.
    CBoundingVolumeNode* root = tree.getTree();
    enum { kLights = 8 };
    float ambient[3];
    CVector direction[kLights];
    float colour[kLights][3];
    // The lights are global renderer state. Leaving the function between here and the restore at
    // its end would keep the debug lights on the scene.
    CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    for (int i = 0; i < kLights; i++) {
        direction[i] = CMini3D::getLightVector(i);
        CMini3D::getLightColor(&colour[i][0], &colour[i][1], &colour[i][2], i);
    }

    const CVector zero(0.0f, 0.0f, 0.0f);
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    // The remaining lights are made black, so the scene's own lights do not add to the fixed pair.
    for (int i = 2; i < kLights; i++) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
        CMini3D::setLightVector(zero, i);
    }
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);

    CMini3D::setOrigin(zero);
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    renderRecursive(root, root, options);

    if (options.drawEdges) {
        CMini3D::setOrigin(zero);
        edgeVertexCount = 0;
        edgeVertices = (SD3DLVertex*)CMini3D::tempVertexBuffer;
        // addRenderEdge writes through this pointer without a test, so the walk runs only when
        // there is a buffer.
        if (edgeVertices)
            renderEdgesRecursive(root);
        flushEdges();
        edgeVertices = nullptr;
    }

    for (int i = 0; i < kLights; i++) {
        CMini3D::setLightVector(direction[i], i);
        CMini3D::setLightColor(colour[i][0], colour[i][1], colour[i][2], i);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
}
