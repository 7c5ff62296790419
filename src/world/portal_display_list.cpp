// The level in the frame: the nodes it adds to the display list (one for all
// of its opaque geometry, one per transparent part, the actors of the rooms
// that can be seen, the doorways for debugging), the frame clear with the
// sky, the transparent parts' callback and the opaque node's passes.
// Members of the level object (world/portal_set.h).
#include <stdlib.h>
#include <string.h>

#include <new>

#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "collision/portbvt.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/material.h"
#include "render/resources/model.h"
#include "render/resources/model_display_list.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/editor_tools.h"
#include "render/scene/render_switches.h"
#include "render/scene/warning_timer.h"
#include "world/chunk_list.h"
#include "world/light_context.h"
#include "world/portal_display_list.h"
#include "world/portal_set.h"
#include "world/portbvt_render.h"
#include "world/skybox.h"
#include "world/water.h"

// Feeds the level into the display list and later draws it when the list calls back.
// addToDisplayList stamps room indices on transparent parts and adds the nodes; while the list is
// drawn, opaqueDisplayListCallback picks a pass by render mode. The lit pass must come before the
// accumulation pass, which walks the per-material lists it built, and before renderSetWithinBox,
// which skips rooms it did not mark. The passes share one packet batch, so a batch has to be
// flushed before any material, texture or blend that its parts depend on is changed.
static ProfileTag gTagFlushPacketList("portal_flushPacketList");
static ProfileTag gTagRenderPacketListX("portal_renderPacketListX");
static ProfileTag gTagOpaqueGen2("CPortalSet_opaqueGen2DisplayListCallback");
static ProfileTag gTagOpaqueAccumulate("CPortalSet_opaqueAccumulateLightDisplayListCallback");
static ProfileTag gTagOpaqueCheapShadow("CPortalSet_opaqueCheapShadowDisplayListCallback");
static ProfileTag gTagOpaqueShadowMap("CPortalSet_opaqueShadowMapDisplayListCallback");
static ProfileTag gTagOpaqueShadowMapSortOpaque("CPortalSet_opaqueShadowMapDisplayListCallback_sortOpaque");
static ProfileTag gTagOpaqueShadowMapSortTransparent("CPortalSet_opaqueShadowMapDisplayListCallback_sortTransparent");
static ProfileTag gTagOpaqueShadowMapOpaque("CPortalSet_opaqueShadowMapDisplayListCallback_opaque");
static ProfileTag gTagOpaqueShadowMap1Bit("CPortalSet_opaqueShadowMapDisplayListCallback_1bit");
static ProfileTag gTagOpaqueAmbient("CPortalSet_opaqueAmbientDisplayListCallback");
static ProfileTag gTagAddToDisplayList("CPortalSet_addToDisplayList");
static ProfileTag gTagAddToDisplayListTransparent("CPortalSet_addToDisplayList_transparent");
static ProfileTag gTagAddToDisplayListActors("CPortalSet_addToDisplayList_actors");
static ProfileTag gTagOpaque("CPortalSet_opaqueDisplayListCallback");
static ProfileTag gTagTransparent("CPortalSet_transparentDisplayListCallback");
static ProfileTag gTagClear("CPortalSet_clearDisplayList");
static ProfileTag gTagRenderSetWithinBox("CPortalSet_renderSetWithinBox");

// Switches the cut-out half of the shadow map pass; the opaque half is drawn either way.
bool gRenderSetTransparentShadowPieces = true;
// Reset just before the opaque node is added, so it is null after an add with gRenderOpaqueSet off
// or one where the list returned no node.
CDisplayListNode* gSetNode = nullptr;

// The packet batch of the level's passes.
static CRenderPacket* renderPacketList[kMaxLevelPacketBatch];
// Count of filled entries in renderPacketList. A pass sets it to zero before batching, and
// flushPacketList leaves it at zero.
static int renderPacketCount;
// One flag for the whole batch, since the batch is drawn by a single call: it is set as soon as
// one part in it turns out to need clipping.
static bool needsClipping;

// Slots are handed out in order by usedLightContexts, and parts keep pointers into this array, so
// a slot must not be given to another part while the first still points at it.
static SGen2SimpleLightContext portalGen2LightContextCache[kMaxPortalLightContexts];

// Per material, class slot and instance kind (plain, instance transform,
// brush instance): the parts the lit pass found, for it and the
// accumulation pass of the same frame.
enum { kMaxLevelMaterials = 768, kClassSlots = 7, kInstanceKinds = 3 };
// Heads of lists linked through CRenderPart::next. A part has one such link, so it can be in one
// list at a time, and the lists are valid until the next lit pass clears and rebuilds them.
static CRenderPart* materialRenderList[kMaxLevelMaterials][kClassSlots][kInstanceKinds];

static void* setProbe;

// ---- Shared building blocks ---------------------------------------------------------------------

int getRenderPartLightingClass(const CRenderPart& part, const SRenderOptions& options)
{
    // Fixed lighting overrides the part's type, so even types that would otherwise have no class
    // are drawn as class 0.
    if (options.fixedLighting)
        return 0;
    // Outside generation 2 only type 3 keeps a class. A type 4 part, for example, is class 2 in
    // generation 2 and kLightingClassNone in any other, which makes the lit and raw passes skip
    // it.
    const bool gen2 = options.lightingGeneration == 2;
    switch (part.renderType) {
    case 1: case 6: return gen2 ? 1 : kLightingClassNone;
    case 2: case 4: case 8: return gen2 ? 2 : kLightingClassNone;
    case 7: return gen2 ? 0 : kLightingClassNone;
    case 3: return 2;
    default: return kLightingClassNone;
    }
}

// The vertex alpha flag is enough by itself: a material whose mode is opaque still gets
// transparent nodes. The lit pass tests the same flag to leave such parts out, so the two tests
// must stay in step or parts are drawn twice or not at all.
bool isTransparentLevelMaterial(const CMaterial& m)
{
    return m.alphaMode >= kMaterialAlphaBlend || (m.flags & kMaterialVertexAlpha);
}

// The blend a lighting class draws with: class 0 as class 3, classes 1 and
// 2 as themselves (indices 0 and 2 of the context's table hold classes 1
// and 2, index 4 class 3).
static int classBlend(const SRenderContext& c, int lightingClass)
{
    return lightingClass == 1 ? c.geometryClassBlend[0] : lightingClass == 2 ? c.geometryClassBlend[2]
                                                                              : c.geometryClassBlend[4];
}

// Without a clip volume nothing is culled; with one, only a negative class rejects the box.
static bool boxCulled(const SDisplayListCallbackInfo* info, const CBoundingBox3D& box)
{
    return info->clipVolume && info->clipVolume->classifyBox(box) < 0;
}

// A map counts when its texture has a name and its global switch is on. The answer also decides
// how the lit pass draws: true means part by part with a light context, false lets plain parts be
// batched.
static bool needsPerPixelLighting(const CMaterial& m)
{
    return (m.textures[eMaterialSpecular0].getName()[0] && gSpecMapFlag) ||
           (m.textures[eMaterialBump0].getName()[0] && gBumpMapFlag);
}

// Draws the batch with whatever render state is current, so callers flush before they change
// state, not after. With an empty batch it does nothing but reset the count.
static void flushPacketList()
{
    if (renderPacketCount > 0) {
        PROFILE_ENTER(gTagFlushPacketList);
        gRenderPacketListFunction(renderPacketList, renderPacketCount);
        PROFILE_EXIT(gTagFlushPacketList);
    }
    renderPacketCount = 0;
}

// The flush comes before the store, so the index stays below kMaxLevelPacketBatch. Just the
// pointer is kept: the part has to stay alive and unchanged until the flush.
static void batchPart(CRenderPacket* p)
{
    if (renderPacketCount >= kMaxLevelPacketBatch)
        flushPacketList();
    renderPacketList[renderPacketCount++] = p;
}

// Sets the clip mode for the whole batch just before drawing it. needsClipping is left as it was,
// so callers clear it before they start the next batch.
static void flushWithClippingRule()
{
    if (needsClipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
    flushPacketList();
}

// Like batchPart, but works out whether the batch needs clipping. Once one part has needed it the
// test is skipped for the rest, as the answer can no longer change. The test never drops a part;
// it only sets the flag.
static void batchPartClipped(CRenderPart* p)
{
    if (renderPacketCount >= kMaxLevelPacketBatch) {
        flushWithClippingRule();
        needsClipping = false;
    }
    if (!needsClipping && CMini3D::setClipping(p->box.min, p->box.max))
        needsClipping = CMini3D::getClipEnable() != 0;
    renderPacketList[renderPacketCount++] = p;
}

// Gives the part a light context on first use and keeps it on the part, so later calls only load
// the context's state. part->roomIndex must be set beforehand, because setup reads it; the lit
// pass and addToDisplayList write it as they find parts.
void CPortalSet::applyPartLightContext(CRenderPart* part, SDisplayListCallbackInfo* info)
{
    const CVector centre = part->worldBox.center();
    if (!part->lightContext) {
        // Running out of contexts is fatal; a part cannot go without one here.
        if (usedLightContexts >= kMaxPortalLightContexts)
            GTFO("Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global!");
        SGen2SimpleLightContext* c = &portalGen2LightContextCache[usedLightContexts++];
        part->lightContext = c;
        // The radius is half the diagonal of the world box, the sphere around the whole part: a 6
        // by 8 by 0 box has a diagonal of 10 and gives 5.
        c->setup(centre, 0.5f * (part->worldBox.max - part->worldBox.min).length(), part->roomIndex,
                 *info->displayList, true, false);
    }
    part->lightContext->setRenderState(centre, false);
}

// The room at place v of the scene's visible list when its geometry is
// loaded (and, with cullRooms, its box is not culled); null otherwise.
static CRoom* visibleRoom(const CDisplayListScene& scene, int v, const SDisplayListCallbackInfo* info, bool cullRooms)
{
    const int r = scene.visibleRoomList[v];
    // The list holds room numbers, so each is checked against the room count before it is used as
    // an index.
    if (r < 0 || r >= gPortalSet->getRoomCount())
        return nullptr;
    CRoom* room = gPortalSet->getRoom(r);
    if (!room->isStreamingGeometryLoaded() || (cullRooms && boxCulled(info, room->box)))
        return nullptr;
    return room;
}

// A transform of its own wins over the brush flag, the same precedence as in pushPartTransform.
// The result is the last index into materialRenderList.
static int instanceKind(const CRenderPart& p)
{
    return p.instance ? 1 : (p.flags & CRenderPart::kFlagBrushInstance) ? 2 : 0;
}

// One part on its own, under its instance or brush transform.
static void renderPartIndividually(CRenderPart* p, int kind, bool withContext, SDisplayListCallbackInfo* info)
{
    // This test comes first so that a part out of view does not use up a light context or touch
    // the transform state.
    if (!CMini3D::setClipping(p->worldBox.min, p->worldBox.max))
        return;
    if (withContext)
        gPortalSet->applyPartLightContext(p, info);
    CMesh* mesh = p;
    if (kind == 1) {
        CMini3D::instance(*p->instance);
    } else if (kind == 2) {
        // A brush instance draws a mesh shared through meshIndex instead of the part itself. Its
        // position goes into the origin and its rotation into the instance transform with a zero
        // offset, so both have to be undone after drawing.
        const SBrushInstance& b = gPortalSet->getBrushInstance(p->brushInstance);
        CMini3D::setOrigin(b.position);
        CMini3D::instance(b.orientation, CVector(0.0f, 0.0f, 0.0f));
        mesh = gPortalSet->getBrushMesh(b.meshIndex);
    }
    mesh->render();
    if (kind != 0)
        CMini3D::instanceRestore();
    // instanceRestore undoes the rotation but the origin was set separately. Left in place, it
    // would shift the batched parts drawn next, which rely on the zero origin set by
    // opaqueDisplayListCallback.
    if (kind == 2)
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
}

// ---- Adding the level to the display list ----------------------------------------------------------

// Pushes the part's placement onto the list's instance stack; false when it
// has none.
static bool pushPartTransform(CDisplayList& dl, const CRenderPart& p)
{
    // A true result obliges the caller to take the transform off the list's stack again once its
    // node is added.
    if (p.instance) {
        dl.instance(*p.instance);
        return true;
    }
    if (p.flags & CRenderPart::kFlagBrushInstance) {
        const SBrushInstance& b = gPortalSet->getBrushInstance(p.brushInstance);
        // The transform stores four floats a row and the orientation three, so the copy below
        // transposes between two strides: for r = 0 and c = 1, e[1] takes m[3].
        CXForm x;
        x.identity();
        // Rows of the transform are the instance's axes: the orientation's columns.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                x.e[r * 4 + c] = b.orientation.m[c * 3 + r];
        x.setTrans(b.position);
        dl.instance(x);
        return true;
    }
    return false;
}

static void renderDoorwayCallback(SDisplayListCallbackInfo* info)
{
    // The doorway's index travels in the user data pointer itself, as addToDisplayList put it
    // there; no memory stands behind it.
    const int k = (int)(intptr_t)info->node->userData;
    if (k < 0 || k >= gPortalSet->getDoorwayCount())
        return;
    // The node describes its box by centre, half extents and orientation, so the box is rebuilt
    // around zero and then placed by the origin and the instance transform.
    const CDisplayListNode& n = *info->node;
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0x40;
    const CBoundingBox3D local(-n.halfExtents, n.halfExtents);
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xC8640000u);
    CMini3D::setOrigin(n.centre);
    CMini3D::instance(n.orientation, CVector(0.0f, 0.0f, 0.0f));
    gEd->drawBoxSolid(local);
    CMini3D::instanceRestore();
    CMini3D::setARGB(saved);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::polyFlag = polyFlag;
}

// The actors in rooms the main camera may see (or always drawn) add their
// nodes; the others are told once that they are no longer drawn.
static void addActorsToDisplayList(CDisplayList& dl, const u8* roomFlags)
{
    const CVector eye = dl.scenes[0].position;
    int count = 0;
    CActor* const* actors = gActorOwner->setActors(&count);
    for (int i = 0; i < count; i++) {
        CActor* a = actors[i];
        if (!(a->flags & kActorFlag_Drawn))
            continue;
        // A room number outside 0 to kMaxRooms - 1 counts as not visible, which also keeps it from
        // indexing roomFlags; such an actor is drawn only with the always-drawn flag.
        const bool visible = (a->room >= 0 && a->room < CDisplayList::kMaxRooms && roomFlags[a->room]) ||
                             (a->flags & kActorFlag_AlwaysDrawn);
        if (!visible) {
            // renderPrepared remembers the last answer, so prepareRender is called when visibility
            // changes and not every frame.
            if (a->renderPrepared) {
                a->renderPrepared = false;
                a->prepareRender(false);
            }
            continue;
        }
        // This happens before the sphere test below, so an actor in a visible room stays prepared
        // while it is outside the view and is not switched back and forth as the camera turns.
        if (!a->renderPrepared) {
            a->renderPrepared = true;
            a->prepareRender(true);
        }
        if (!(a->flags & kActorFlag_NoCull) && dl.checkSphere(a->boundsCenter, a->boundingRadius, 0x807) != 1)
            continue;
        // Measured from the eye to the surface of the bounding sphere, not to its centre: an actor
        // 14 away with radius 5 counts as 9 and raises its mip demand. The demand is set before
        // the actor adds its nodes.
        if ((eye - a->boundsCenter).length() - a->boundingRadius < 10.0f)
            a->setMipDemand((EMipDemand)2);
        a->addToDisplayList(dl);
        // An actor must pop every transform it pushes. One left behind would displace the nodes of
        // the actors after it, so the imbalance is fatal at once, while the culprit's name is
        // known.
        if (dl.instanceDepth != 0)
            GTFO("Actor '%s' left display list stack unbalanced", a->getName());
    }
}

// The flying pieces of broken models: each piece is its model part, centred
// on the piece's place and turned as the piece turns (the level moves them,
// the chunk lists keep their places).
static void addModelChunksToDisplayList(CDisplayList& dl)
{
    for (const CChunkList* list = CChunkManager::getFirstList(); list; list = list->getNextList()) {
        const CModel* model = list->getModel();
        if (!model)
            continue;
        for (const CModelChunk* c = list->getFirstChunk(); c; c = c->next) {
            // Pieces of collision parts have a size for their flight but
            // nothing to draw.
            if (c->part < 0 || c->part >= model->parts.n() || !model->parts[c->part].mesh)
                continue;
            CMaterial* material = model->materialPal[model->parts[c->part].materialIndex];
            if (!material)
                continue;
            // The piece turns about the centre of its part, so mesh and box are both shifted to
            // put that centre at zero. A part box from 2 to 6 in x has its centre at 4 and becomes
            // -2 to 2.
            const CBoundingBox3D& partBox = model->getPartBoundingBox(c->part);
            const CVector centre = partBox.center();
            CXForm toPiece;
            toPiece.setupTranslate(-centre);
            CXForm place;
            place.setupLocalToParent(c->position, c->orientation);
            dl.instance(place);
            const CBoundingBox3D box(partBox.min - centre, partBox.max - centre);
            // Unlike the level's own nodes, this one asks for storage with the node, sized for one
            // part, and fills it below. Piece and box are in the frame of the placement just
            // pushed.
            CDisplayListNode* n = dl.addNode(box, SModelDisplayListData::displayListCallback,
                                             CDisplayList::getFlagsForMaterials(1, &material),
                                             SModelDisplayListData::getSize(1), nullptr);
            // The list may return no node. The transform was pushed before that was known, so it
            // is restored below in either case.
            if (n) {
                SModelDisplayListData* data = SModelDisplayListData::layOut(n->userData, 1);
                data->parts[0].mesh = model->parts[c->part].mesh;
                data->parts[0].transform = model->getPartToWorldMatrix(c->part, 0) * toPiece;
                data->materials[0] = material;
            }
            dl.instanceRestore();
        }
    }
}

// Needs the list's room visibility and its scene 0 filled in beforehand: the first selects rooms
// for transparent parts and collision trees, the second selects rooms for actors.
void CPortalSet::addToDisplayList(CDisplayList& dl)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    setProbe = nullptr;
    if (gRenderSet) {
        // Collision mode 1 replaces the level's own geometry, mode 0 draws that geometry without
        // the trees, and other modes draw both.
        if (dl.renderOptions.collisionGeometryMode != 1) {
            gSetNode = nullptr;
            if (gRenderOpaqueSet) {
                // One node stands for all visible rooms, so it skips the trivial reject; culling
                // is done per room and per part when the node is drawn.
                gSetNode = dl.addNodeNoTrivialReject(levelBox, opaqueDisplayListCallback, 0x1025, 0, nullptr);
                if (gSetNode)
                    gSetNode->sortBias = -10000.0f;
            }
            if (gRenderTransparentSet) {
                PROFILE_ENTER(gTagAddToDisplayListTransparent);
                for (int i = 0; i < roomCount && i < CDisplayList::kMaxRooms; i++) {
                    // The shadow bit is masked out first, so a room whose only bit is
                    // kRoomSeenShadow gives 0 and adds no transparent nodes. The collision trees
                    // below use the same mask.
                    if (!(dl.roomVisibility[i] & ~CDisplayList::kRoomSeenShadow) ||
                        !rooms[i]->isStreamingGeometryLoaded())
                        continue;
                    CRoom& room = *rooms[i];
                    for (int j = 0; j < room.renderPartCount; j++) {
                        CRenderPart& p = room.renderParts[j];
                        if (p.materialIndex >= materialCount || !isTransparentLevelMaterial(*materials[p.materialIndex]))
                            continue;
                        // Stored here because the callback gets nothing but the part, and needs
                        // the room to find its light map and to set up a light context.
                        p.roomIndex = (u16)i;
                        if (p.flags & CRenderPart::kFlagHidden)
                            continue;
                        const bool pushed = pushPartTransform(dl, p);
                        // With size 0 the user data is the part's own address, not a copy, so the
                        // part must still exist when the list is drawn. The box is in the part's
                        // space, under the transform just pushed.
                        CDisplayListNode* n = dl.addNode(p.box, transparentDisplayListCallback, 0x22, 0, &p);
                        if (n) {
                            // The bias grows with the part: half the diagonal of its box, so a 3
                            // by 4 by 0 box gives -2.5.
                            n->sortBias = -0.5f * (p.box.max - p.box.min).length();
                            n->owner = p.lightingProbe;
                        }
                        // Takes off what pushPartTransform pushed, whether or not a node came
                        // back; otherwise the following parts would inherit this placement.
                        if (pushed)
                            dl.instanceDepth--;
                    }
                }
                PROFILE_EXIT(gTagAddToDisplayListTransparent);
            }
        }
    }

    // The collision trees of the visible rooms, when they are asked for.
    if (dl.renderOptions.collisionGeometryMode != 0)
        for (int i = 0; i < roomCount && i < CDisplayList::kMaxRooms; i++)
            if ((dl.roomVisibility[i] & ~CDisplayList::kRoomSeenShadow) && rooms[i]->tree)
                addBvtToDisplayList(*rooms[i]->tree, dl);

    // The actors of the rooms the main camera may see.
    static u8 roomFlags[kMaxRooms];
    // The array is static and keeps the previous call's marks, so it is cleared each time.
    memset(roomFlags, 0, sizeof roomFlags);
    const CDisplayListScene& main = dl.scenes[0];
    for (int i = 0; i < main.pvsRoomCount; i++) {
        const u32 e = main.pvsRoomList[i];
        // The list mixes rooms with doorway links. Entries with the link flag are not room numbers
        // and are passed over.
        if (!(e & kDoorwayLinkFlag) && (int)e < roomCount)
            roomFlags[e] = 1;
    }
    if (gRenderActors) {
        PROFILE_ENTER(gTagAddToDisplayListActors);
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        addActorsToDisplayList(dl, roomFlags);
        addModelChunksToDisplayList(dl);
        PROFILE_EXIT(gTagAddToDisplayListActors);
    }

    if (dl.renderOptions.showDoorways) {
        // Each doorway's box in the world's axes: its points' bounds.
        for (int k = 0; k < doorwayCount; k++) {
            // The bounds start empty and grow by each point. A doorway without points would keep
            // the empty box, so it gets no node.
            CBoundingBox3D box;
            box.empty();
            for (int i = 0; i < doorways[k].pointCount; i++)
                box.add(doorways[k].points[i]);
            if (doorways[k].pointCount > 0)
                dl.addNode(box, renderDoorwayCallback, 0x52, 0, (void*)(intptr_t)k);
        }
    }
    PROFILE_EXIT(gTagAddToDisplayList);
}

// ---- The frame clear ---------------------------------------------------------------------------------

void CPortalSet::clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky)
{
    // Clears before the sky is tried and, if no sky was drawn, a second time at the end. That
    // second clear also follows the wireframe and mirror clears.
    PROFILE_ENTER(gTagClear);
    if (wireframe) {
        CMini3D::clear(0x29);
    } else if (info->scene && info->scene->mirror) {
        // The constant colour is zeroed for the clear and then put back, since later drawing reads
        // the same state.
        const u32 saved = CMini3D::constantColorARGB;
        CMini3D::setARGB(0u);
        CMini3D::clear(0x1B);
        CMini3D::setARGB(saved);
    } else {
        CMini3D::clear(2);
    }
    bool skyDrawn = false;
    if (drawSky && gSkyBox && !gSkyBox->isEmpty() && info->scene) {
        // Only the first room the sky shows through is used.
        const CDisplayListScene& s = *info->scene;
        for (int i = 0; i < s.visibleRoomCount; i++) {
            const int r = s.visibleRoomList[i];
            // A room number out of range or a room without sky is passed over; if no visible room
            // has sky, skyDrawn stays false and the clear below runs.
            if (r < 0 || r >= roomCount || !rooms[r]->sky)
                continue;
            gSkyBox->draw(rooms[r]->skyLayer);
            skyDrawn = true;
            // Water goes over the sky box only for an outdoor room, with water on and not fully
            // opaque.
            if (rooms[r]->outdoor && getWaterEnable() && waterOpacity < 1.0f)
                gWater->renderOverSkyBox();
            break;
        }
    }
    if (!skyDrawn) {
        if (fogOn && fogAllowed) {
            CMini3D::clear(0x29);
        } else {
            const u32 saved = CMini3D::constantColorARGB;
            CMini3D::setARGB(0u);
            CMini3D::clear(0x19);
            CMini3D::setARGB(saved);
        }
    }
    PROFILE_EXIT(gTagClear);
}

// ---- The transparent parts ------------------------------------------------------------------------------

void CPortalSet::transparentDisplayListCallback(SDisplayListCallbackInfo* info)
{
    CRenderPart* p = (CRenderPart*)info->node->userData;
    // Leaves before the profile tag is entered and before any state is saved, so this early return
    // has nothing to undo.
    if (!p->isStreamingDataLoaded() || !CMini3D::setClipping(p->box.min, p->box.max))
        return;
    PROFILE_ENTER(gTagTransparent);
    CPortalSet& level = *gPortalSet;
    const CMaterial* m = level.materials[p->materialIndex];
    CMini3D::allowMaterialRenderStateChanges = true;
    // Material selection and the branches below may change these, so they are saved here and
    // restored at the end, on the path where the class is switched off too.
    CMini3D::saveLightEnable = CMini3D::useLighting;
    CMini3D::savePolyType = (int)CMini3D::polyFlag;
    CMini3D::saveCullMode = CMini3D::cullMode;
    const u32 polyFlag = CMini3D::polyFlag;
    const int blend = CMini3D::mtb;
    const int c = getRenderPartLightingClass(*p, info->displayList->renderOptions);
    const bool off = (!gRenderLightMappedSetGeometry && c == 1) || (!gRenderVertexLitSetGeometry && c == 2);
    if (!off) {
        if (p->flags & CRenderPart::kFlagTransparentNoZ)
            CMini3D::polyFlag = 0x40;
        bool draw = true;
        if (info->renderMode == 0 || info->renderMode == 3) {
            if (c == 1) {
                SRenderContext::selectMultiTextureBlend(classBlend(*info, 1));
                // The light map goes in texture slot 3. A room without one gets white there,
                // because slot 3 may still hold another room's map.
                CRoom& room = *level.rooms[p->roomIndex];
                if (room.lightMap.texture.getName()[0])
                    CMini3D::texture(&room.lightMap.texture, 3);
                else
                    CMini3D::selectWhiteTexture(3);
            } else if (c == 2) {
                SRenderContext::selectMultiTextureBlend(classBlend(*info, 2));
            }
            if (info->displayList->renderOptions.lightingGeneration == 2 && needsPerPixelLighting(*m))
                level.applyPartLightContext(p, info);
        } else if (info->renderMode == 4) {
            const CBasicLightInfo* l = info->light;
            // In this mode a part is drawn only for a light that exists, is not a simple one and
            // reaches its box. A light-mapped light also skips classes 1 and 2, as it does in the
            // opaque accumulation pass.
            draw = l && !(l->lightMapped && (c == 1 || c == 2)) && !l->simpleLight && l->isBoxVisible(p->worldBox);
        }
        if (draw) {
            // Mode 11 draws the bare geometry, so the material is not selected; the opaque node
            // takes rawDisplayListCallback for the same mode.
            if (info->renderMode != 11)
                ((CMaterial*)m)->select();
            p->render();
        }
    }
    CMini3D::polyFlag = polyFlag;
    CMini3D::setMultiTextureBlend(blend);
    CMini3D::setLightEnable(CMini3D::saveLightEnable);
    CMini3D::polyFlag = (u32)CMini3D::savePolyType;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    CMini3D::allowMaterialRenderStateChanges = false;
    PROFILE_EXIT(gTagTransparent);
}

// ---- The opaque node ---------------------------------------------------------------------------------------

void CPortalSet::opaqueDisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagOpaque);
    // The passes select blends of their own, so the one found here is put back after whichever
    // pass runs.
    const int blend = CMini3D::mtb;
    // The batched parts are drawn without a transform of their own, so the origin must be zero
    // before a pass starts.
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    switch ((int)info->renderMode) {
    case 0: case 3:
        // In the two lit modes the opaque node draws nothing unless the lighting generation is 2.
        if (info->displayList->renderOptions.lightingGeneration == 2)
            gPortalSet->opaqueGen2DisplayListCallback(info);
        break;
    case 4: case 9: gPortalSet->opaqueAccumulateLightDisplayListCallback(info); break;
    case 8: gPortalSet->opaqueShadowMapDisplayListCallback(info); break;
    case 11: gPortalSet->rawDisplayListCallback(info); break;
    case 14: case 15: gPortalSet->opaqueCheapShadowDisplayListCallback(info); break;
    default: break;
    }
    CMini3D::setMultiTextureBlend(blend);
    PROFILE_EXIT(gTagOpaque);
}

// Works in three steps: sort the visible parts into lists by material, class and instance kind;
// draw them material by material so each is selected once; then add the dynamic lights on top. The
// lists stay behind for the accumulation pass.
void CPortalSet::opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagOpaqueGen2);
    // The heads still point at the parts of the previous lit pass; without the clear, new parts
    // would be linked in front of old ones and parts no longer visible would be drawn.
    memset(materialRenderList, 0, sizeof materialRenderList);
    const CDisplayListScene& scene = *info->scene;
    const SRenderOptions& options = info->displayList->renderOptions;
    for (int v = 0; v < scene.visibleRoomCount; v++) {
        CRoom* visible = visibleRoom(scene, v, info, false);
        if (!visible)
            continue;
        CRoom& room = *visible;
        const int r = scene.visibleRoomList[v];
        for (int j = 0; j < room.renderPartCount; j++) {
            CRenderPart& p = room.renderParts[j];
            if ((p.flags & CRenderPart::kFlagHidden) || boxCulled(info, p.worldBox) || p.renderType == 5)
                continue;
            p.roomIndex = (u16)r;
            const int c = getRenderPartLightingClass(p, options);
            if (c == kLightingClassNone)
                continue;
            // Marks the room as drawn. renderSetWithinBox ignores rooms whose counter is below 3,
            // so dynamic lights depend on this line having run first. One visible part with a
            // lighting class is enough, whatever its material.
            room.renderCounter = 3;
            if (p.materialIndex >= materialCount)
                continue;
            const CMaterial& m = *materials[p.materialIndex];
            if (m.alphaMode > kMaterialAlphaCutOut || (m.flags & kMaterialVertexAlpha))
                continue;
            // Parts are pushed at the front, so A, B, C come out as C, B, A. As rooms are visited
            // one after another, the parts of a room stay together in a list, which keeps light
            // map changes few.
            CRenderPart*& head = materialRenderList[p.materialIndex][c][instanceKind(p)];
            p.next = head;
            head = &p;
        }
    }

    CMini3D::setDefaultMaterialStates();
    const int useLighting = CMini3D::useLighting;
    const int blend = CMini3D::mtb;
    needsClipping = false;
    renderPacketCount = 0;
    for (int mi = 0; mi < materialCount; mi++) {
        CRenderPart* const(&lists)[kClassSlots][kInstanceKinds] = materialRenderList[mi];
        // Filled for classes 0, 1 and 2, so that a material without parts is never selected and an
        // empty class does not change the blend.
        bool any[3] = {false, false, false};
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < kInstanceKinds; k++)
                any[c] |= lists[c][k] != nullptr;
        if (!any[0] && !any[1] && !any[2])
            continue;
        CMaterial& m = *materials[mi];
        m.select();
        // Comes after select because select may change the blend flag; an opaque material must not
        // be drawn blended.
        if (m.alphaMode == kMaterialAlphaOpaque)
            CMini3D::blendFlag = 0;
        const bool perPixel = needsPerPixelLighting(m);
        // Class 0 parts are drawn one at a time with a light context, whatever maps their material
        // has.
        if (any[0]) {
            SRenderContext::selectMultiTextureBlend(classBlend(*info, 0));
            for (int k = 0; k < kInstanceKinds; k++)
                for (CRenderPart* p = lists[0][k]; p; p = p->next)
                    renderPartIndividually(p, k, true, info);
        }
        for (int c = 1; c <= 2; c++) {
            if (!any[c] || (c == 1 && !gRenderLightMappedSetGeometry) || (c == 2 && !gRenderVertexLitSetGeometry))
                continue;
            SRenderContext::selectMultiTextureBlend(classBlend(*info, c));
            int currentRoom = -1;
            for (int k = 0; k < kInstanceKinds; k++) {
                for (CRenderPart* p = lists[c][k]; p; p = p->next) {
                    // Parts waiting in the batch need the light map of their own room, so they are
                    // drawn before slot 3 changes. For rooms 7, 7, 4 the map is set twice. Class 2
                    // uses no light map and its batches may span rooms.
                    if (c == 1 && p->roomIndex != currentRoom) {
                        flushWithClippingRule();
                        needsClipping = false;
                        currentRoom = p->roomIndex;
                        CRoom& room = *rooms[currentRoom];
                        if (room.lightMap.texture.getName()[0])
                            CMini3D::texture(&room.lightMap.texture, 3);
                        else
                            CMini3D::selectWhiteTexture(3);
                    }
                    // A batch has one set of state for all its parts, so a part that needs its own
                    // light context or transform cannot join it.
                    if (perPixel || k != 0)
                        renderPartIndividually(p, k, perPixel, info);
                    else
                        batchPartClipped(p);
                }
                // Empties the batch before the next instance kind, class or material changes the
                // state it was collected for.
                flushWithClippingRule();
                needsClipping = false;
            }
        }
    }

    // Each light redraws the geometry inside its box, blended over what the lit pass has drawn.
    // This has to follow the sorting above, which marks the rooms renderSetWithinBox accepts.
    if (gRenderDynamicLightsOnSetGeometry) {
        CMini3D::setDefaultMaterialStates();
        for (int i = 0; i < gDynamicLightQueue->count; i++) {
            CDynamicLightInfo& l = gDynamicLightQueue->lights[i];
            if (!l.lightSetFlag)
                continue;
            // Everything changed for a light is saved and restored inside the loop, so a light
            // never starts from the state left by the one before it.
            const int destBlend = CMini3D::destBlendFlag;
            const int savedBlend = CMini3D::mtb;
            const u32 polyFlag = CMini3D::polyFlag;
            const int lighting = CMini3D::useLighting;
            const int blendFlag = CMini3D::blendFlag;
            const int fogFlag = CMini3D::fogFlag;
            const int srcBlend = CMini3D::srcBlend;
            CMini3D::setLightEnable(1);
            CMini3D::blendFlag = 1;
            CMini3D::fogFlag = 0;
            CMini3D::setSrcBlend((ESourceBlend)0);
            const u32 colour = CMini3D::constantColorARGB;
            CMini3D::setARGB(0xFFFFFFFFu);
            bool selectMaterials = false;
            // Mode 2 draws with the parts' own materials; modes 0 and 1 use one white material and
            // differ in the destination blend. Any other mode is fatal.
            switch (l.blendMode) {
            case 1: CMini3D::setDestBlend(1); break;
            case 0: CMini3D::setDestBlend(5); break;
            case 2: CMini3D::setDestBlend(1); selectMaterials = true; break;
            default: GTFO("Invalid lighting mode for dynamic light: %d", l.blendMode);
            }
            if (!selectMaterials)
                CMini3D::selectWhiteDiffuseMaterial();
            l.setRenderState();
            SRenderContext::selectMultiTextureBlend(46);
            CMini3D::polyFlag = 0x40;
            // Draws the level parts overlapping the light's box. The flag also widens the choice:
            // with their own materials selected, cut-out parts are included.
            renderSetWithinBox(l.worldBox, selectMaterials);
            CMini3D::setARGB(colour);
            CMini3D::setSrcBlend((ESourceBlend)srcBlend);
            CMini3D::fogFlag = fogFlag;
            CMini3D::blendFlag = blendFlag;
            CMini3D::setLightEnable(lighting);
            CMini3D::polyFlag = polyFlag;
            CMini3D::setMultiTextureBlend(savedBlend);
            CMini3D::setDestBlend(destBlend);
        }
    }
    CMini3D::setLightEnable(useLighting);
    CMini3D::setMultiTextureBlend(blend);
    PROFILE_EXIT(gTagOpaqueGen2);
}

// The depth pass draws the opaque parts, then the cut-out ones with their
// textures' alpha; both in the order found.
void CPortalSet::opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagOpaqueShadowMap);
    SRenderContext::selectMultiTextureBlend(info->depthPassBlend);
    CMini3D::setDefaultMaterialStates();
    const CDisplayListScene& scene = *info->scene;
    // An upper limit for both arrays: it counts all parts of the listed rooms, also of rooms and
    // parts rejected later, so neither array can overflow. Rooms of 40 and 25 parts give 65 places
    // in each.
    int n = 0;
    for (int v = 0; v < scene.visibleRoomCount; v++) {
        const int r = scene.visibleRoomList[v];
        if (r >= 0 && r < roomCount)
            n += rooms[r]->renderPartCount;
    }
    CRenderPart** opaque = n > 0 ? new (std::nothrow) CRenderPart*[n] : nullptr;
    CRenderPart** cutOut = n > 0 ? new (std::nothrow) CRenderPart*[n] : nullptr;
    // With no parts at all both pointers stay null on purpose: the loops below do not run, and
    // deleting null does nothing.
    if (n > 0 && (!opaque || !cutOut))
        GTFO("Out of memory allocating %d bytes", (int)(n * sizeof(CRenderPart*)));
    int opaqueCount = 0, cutOutCount = 0;
    for (int v = 0; v < scene.visibleRoomCount; v++) {
        CRoom* visible = visibleRoom(scene, v, info, true);
        if (!visible)
            continue;
        CRoom& room = *visible;
        for (int j = 0; j < room.renderPartCount; j++) {
            CRenderPart& p = room.renderParts[j];
            // These parts are batched without a transform, so ones placed by an instance or a
            // brush are left out; they would be drawn in the wrong place.
            if ((p.flags & (CRenderPart::kFlagHidden | CRenderPart::kFlagBrushInstance)) || p.instance ||
                p.materialIndex >= materialCount)
                continue;
            const int alpha = materials[p.materialIndex]->alphaMode;
            if (alpha > kMaterialAlphaCutOut || boxCulled(info, p.worldBox))
                continue;
            if (alpha == kMaterialAlphaCutOut)
                cutOut[cutOutCount++] = &p;
            else
                opaque[opaqueCount++] = &p;
        }
    }
    PROFILE_ENTER(gTagOpaqueShadowMapOpaque);
    renderPacketCount = 0;
    for (int i = 0; i < opaqueCount; i++)
        batchPart(opaque[i]);
    // The opaque parts must be out before the first cut-out material is selected, as the two
    // groups share the batch.
    flushPacketList();
    PROFILE_EXIT(gTagOpaqueShadowMapOpaque);
    if (gRenderSetTransparentShadowPieces) {
        PROFILE_ENTER(gTagOpaqueShadowMap1Bit);
        int previous = -1;
        for (int i = 0; i < cutOutCount; i++) {
            // The material is selected whenever it differs from the part before, and the list is
            // not sorted: indices 5, 5, 8, 5 cause three selections. Flushing first keeps the
            // earlier parts on their own texture.
            if (cutOut[i]->materialIndex != previous) {
                flushPacketList();
                previous = cutOut[i]->materialIndex;
                materials[previous]->selectTransparent();
            }
            batchPart(cutOut[i]);
        }
        flushPacketList();
        PROFILE_EXIT(gTagOpaqueShadowMap1Bit);
    }
    delete[] opaque;
    delete[] cutOut;
    PROFILE_EXIT(gTagOpaqueShadowMap);
}

// Adds one light to the opaque parts. It gathers nothing itself but walks the lists of the latest
// lit pass, so without that pass it would draw stale parts or none.
void CPortalSet::opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagOpaqueAccumulate);
    const CBasicLightInfo* l = info->light;
    SRenderContext::selectMultiTextureBlend(info->lightPassBlend);
    // No lighting probe is chosen during a frame: the black cube.
    CMini3D::selectBlackCubeTexture(14);
    renderPacketCount = 0;
    // Slot 0 is never visited here. A light-mapped light starts at slot 3 and so passes over
    // classes 1 and 2; other lights start at 1.
    const int first = l && l->lightMapped ? 3 : 1;
    // The light is part of the loop condition, so with a null light no material is visited and
    // nothing is drawn.
    for (int mi = 0; mi < materialCount && l; mi++) {
        CMaterial& m = *materials[mi];
        if (m.flags & kMaterialUnlit)
            continue;
        bool any = false;
        for (int s = first; s < kClassSlots; s++)
            for (int k = 0; k < kInstanceKinds; k++)
                any |= materialRenderList[mi][s][k] != nullptr;
        if (!any)
            continue;
        m.select();
        for (int k = 0; k < kInstanceKinds; k++) {
            for (int s = first; s < kClassSlots; s++) {
                // Ends the slots for this instance kind at 4, so of a light-mapped light only slot
                // 3 is left when the option is on.
                if (s == 4 && l->lightMapped && info->options.skipLightMappedLights)
                    break;
                for (CRenderPart* p = materialRenderList[mi][s][k]; p; p = p->next) {
                    // A part must pass both the view's clip volume and the light's own test, so
                    // parts the light does not reach cost no draw.
                    if (boxCulled(info, p->worldBox) || !l->isBoxVisible(p->worldBox))
                        continue;
                    if (k == 0)
                        batchPart(p);
                    else
                        renderPartIndividually(p, k, true, info);
                }
            }
            // Flushed after each kind: the plain parts are drawn before instances load light
            // contexts and transforms, and before the next material is selected.
            flushPacketList();
        }
    }
    PROFILE_EXIT(gTagOpaqueAccumulate);
}

void CPortalSet::opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info)
{
    PROFILE_ENTER(gTagOpaqueCheapShadow);
    renderPacketCount = 0;
    const CDisplayListScene& scene = *info->scene;
    for (int v = 0; v < scene.visibleRoomCount; v++) {
        CRoom* visible = visibleRoom(scene, v, info, true);
        if (!visible)
            continue;
        CRoom& room = *visible;
        for (int j = 0; j < room.renderPartCount; j++) {
            CRenderPart& p = room.renderParts[j];
            // Takes plain opaque parts only. Cut-out parts would need their textures, and this
            // pass selects no material; instances and brushes would need a transform, which a
            // batch cannot carry.
            if ((p.flags & (CRenderPart::kFlagHidden | CRenderPart::kFlagBrushInstance)) || p.instance ||
                p.materialIndex >= materialCount || materials[p.materialIndex]->alphaMode != kMaterialAlphaOpaque ||
                boxCulled(info, p.worldBox))
                continue;
            batchPart(&p);
        }
        flushPacketList();
    }
    PROFILE_EXIT(gTagOpaqueCheapShadow);
}

// Draws the opaque node's geometry with no material or blend selected, so all rooms can share
// batches and one flush at the end is enough.
void CPortalSet::rawDisplayListCallback(SDisplayListCallbackInfo* info)
{
    renderPacketCount = 0;
    const CDisplayListScene& scene = *info->scene;
    const SRenderOptions& options = info->displayList->renderOptions;
    for (int v = 0; v < scene.visibleRoomCount; v++) {
        CRoom* visible = visibleRoom(scene, v, info, false);
        if (!visible)
            continue;
        CRoom& room = *visible;
        const int r = scene.visibleRoomList[v];
        for (int j = 0; j < room.renderPartCount; j++) {
            CRenderPart& p = room.renderParts[j];
            // Uses the same lighting class test as the lit pass, so a part without a class in the
            // current generation is absent here too.
            if ((p.flags & (CRenderPart::kFlagHidden | CRenderPart::kFlagBrushInstance)) || p.instance ||
                p.renderType == 5 || boxCulled(info, p.worldBox) ||
                getRenderPartLightingClass(p, options) == kLightingClassNone)
                continue;
            p.roomIndex = (u16)r;
            batchPart(&p);
        }
    }
    flushPacketList();
}

static int renderPartSortByMaterial(const void* a, const void* b)
{
    // qsort passes the addresses of array elements, and the elements are pointers, hence the
    // double indirection. Parts of equal material end up adjacent, in no particular order among
    // themselves.
    return (*(CRenderPart* const*)a)->materialIndex - (*(CRenderPart* const*)b)->materialIndex;
}

static bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    // A gap on one axis is enough to separate the boxes. Touching faces count as overlap: with
    // a.max.x and b.min.x both 3, the parts are kept.
    return !(a.max.x < b.min.x || a.min.x > b.max.x || a.max.y < b.min.y || a.min.y > b.max.y ||
             a.max.z < b.min.z || a.min.z > b.max.z);
}

// Without selectMaterials the parts are batched as they are found, under the material the caller
// has set. With it they are collected first, then sorted and drawn so that each material is
// selected once.
void CPortalSet::renderSetWithinBox(CBoundingBox3D box, bool selectMaterials)
{
    enum { kMaxSortedParts = 256 };
    static CWarningTimer overflowWarning;
    PROFILE_ENTER(gTagRenderSetWithinBox);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // If the whole box is out of view nothing inside it needs drawing. The profile tag is closed
    // here because this return skips the one at the end.
    if (!CMini3D::setClipping(box.min, box.max)) {
        PROFILE_EXIT(gTagRenderSetWithinBox);
        return;
    }
    renderPacketCount = 0;
    int found[kMaxRooms];
    const int n = findRoomsForBoundingBox(box, found, kMaxRooms);
    CRenderPart* sorted[kMaxSortedParts];
    int sortedCount = 0;
    for (int i = 0; i < n; i++) {
        CRoom& room = *rooms[found[i]];
        // A counter below 3 means no current mark from the lit pass, and light added to geometry
        // that was not drawn would show wrongly.
        if (room.renderCounter < 3 || !room.isStreamingGeometryLoaded())
            continue;
        for (int j = 0; j < room.renderPartCount; j++) {
            CRenderPart& p = room.renderParts[j];
            if ((p.flags & (CRenderPart::kFlagHidden | CRenderPart::kFlagBrushInstance)) || p.instance ||
                p.materialIndex >= materialCount)
                continue;
            const CMaterial& m = *materials[p.materialIndex];
            // Cut-out parts need their own texture for their holes, so they are taken only when
            // materials are selected; under the white material they would be lit as solid
            // surfaces.
            if ((m.flags & (kMaterialUnlit | kMaterialVertexAlpha)) || m.alphaMode > kMaterialAlphaCutOut ||
                (!selectMaterials && m.alphaMode != kMaterialAlphaOpaque) || !boxesOverlap(p.worldBox, box) ||
                !CMini3D::setClipping(p.worldBox.min, p.worldBox.max))
                continue;
            if (!selectMaterials) {
                // setClipping was called for this part's test and may have left clipping set to
                // suit it alone. The batch can hold parts crossing the edge of the view and may be
                // flushed inside batchPart, so clipping is turned on first.
                CMini3D::enableClipping();
                batchPart(&p);
                continue;
            }
            // The array is on the stack and holds 256 parts; further ones are not drawn for this
            // light. The break leaves this room only, and later rooms stop at their first suitable
            // part. The timer keeps the message from being printed every time.
            if (sortedCount >= kMaxSortedParts) {
                if (overflowWarning.due())
                    debugPrintf("Sorted part overflow! More than %d sorted parts!\n", (int)kMaxSortedParts);
                break;
            }
            sorted[sortedCount++] = &p;
        }
    }
    if (selectMaterials && sortedCount > 0) {
        qsort(sorted, sortedCount, sizeof sorted[0], renderPartSortByMaterial);
        for (int i = 0; i < sortedCount; i++) {
            // On a new material the waiting parts are flushed before select, so they keep the
            // material they were batched under. For i = 0 the batch is empty and the flush does
            // nothing.
            if (i == 0 || sorted[i]->materialIndex != sorted[i - 1]->materialIndex) {
                CMini3D::enableClipping();
                flushPacketList();
                materials[sorted[i]->materialIndex]->select();
            }
            CMini3D::enableClipping();
            batchPart(sorted[i]);
        }
    }
    // Draws what is left: the last material's parts, or in the unsorted case whatever did not fill
    // a batch. Clipping is forced on again because later part tests may have changed it.
    CMini3D::enableClipping();
    flushPacketList();
    PROFILE_EXIT(gTagRenderSetWithinBox);
}
