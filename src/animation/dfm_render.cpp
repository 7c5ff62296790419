// Drawing skinned models: packets are selected by the instance's part flags
// and the options' opaque and transparent switches, then drawn in batches
// that share one bone palette, each palette uploaded to the renderer with
// the bones' current body matrices and their home origins taken out.
#include <string.h>

#include "render/resources/bone_packet.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"

static ProfileTag gTagRenderDisplayListData("CDeformableModel_renderDisplayListData");
static ProfileTag gTagAddToDisplayList("CDeformableModelInstance_addToDisplayList");
static ProfileTag gTagAddToDisplayListNoTrivialReject("CDeformableModelInstance_addToDisplayListNoTrivialReject");
static ProfileTag gTagSetupDisplayListData("CDeformableModelInstance_setupDisplayListData");

namespace {

// The render mode that draws nothing of a skinned model.
const int kRenderModeNoSkinned = 13;

bool isTransparent(const CMaterial* m)
{
    // Modes 0 and 1 both count as opaque.
    return m->alphaMode > 1;
}

bool anyPartOn(const u16* parts, int count, const bool* partOn)
{
    // An empty list gives false, so in selectPackets a packet without show parts is not drawn and
    // one without hide parts is not hidden.
    for (int i = 0; i < count; i++)
        if (partOn[parts[i]])
            return true;
    return false;
}

// Uploads the packet's palette with the bones' matrices, home origins out.
void uploadPalette(const CDeformableModel* model, const CXForm* matrices, int paletteIndex)
{
    // A negative index stands for a packet without a palette and passes null.
    const SBonePalette* palette = paletteIndex >= 0 ? &model->bonePalettes[paletteIndex] : nullptr;
    CMini3D::setBoneMatrixPalette(matrices, model->findSkeletonPtr()->getBoneCount(), palette, model->bodyBoneOrigins);
}

} // namespace

void SDeformableModelRenderOptions::setDefaults()
{
    drawOpaque = true;
    drawTransparent = true;
    // A negative LOD leaves the choice open: the instance's render picks one from its box, while
    // the other paths fall back to LOD 0.
    lod = -1;
    // Null takes the instance's palette, or the model's own materials when the model is drawn
    // directly.
    materials = nullptr;
    auxiliaryPackets = nullptr;
    model = nullptr;
}

// Fills out with the packets to draw, in the LOD's order, and returns their count. out must hold
// kMaxPackets entries, and lod must already be in range.
int CDeformableModel::selectPackets(int lod, const bool* partOn, CMaterial** palette,
                                    const SDeformableModelRenderOptions& options, CBonePacket** out) const
{
    int n = 0;
    const SLod& l = lods[lod];
    for (int i = 0; i < l.bonePacketCount && n < kMaxPackets; i++) {
        CBonePacket* p = &l.bonePackets[i];
        CMaterial* m = palette[p->materialIndex];
        // Tested before the part flags, so a missing material is reported even for a packet whose
        // parts are off.
        if (!m)
            GTFO("Bogus material palette");
        // One hidden part that is on outweighs the show parts. With show parts 2 and 5 and hide
        // part 7, the packet is drawn when 5 is on and 7 is off, and skipped as soon as 7 is on.
        if (!anyPartOn(p->showParts, p->showPartCount, partOn) || anyPartOn(p->hideParts, p->hidePartCount, partOn))
            continue;
        if (isTransparent(m) ? !options.drawTransparent : !options.drawOpaque)
            continue;
        out[n++] = p;
    }
    return n;
}

void CDeformableModel::render(const CXForm* matrices, const bool* partOn, SMorph* morph, const SRenderContext& context,
                              const SDeformableModelRenderOptions& options, int flags, const void* decals) const
{
    renderCommon(matrices, partOn, morph, options, &context, flags, decals);
}

void CDeformableModel::renderCommon(const CXForm* matrices, const bool* partOn, SMorph*,
                                    const SDeformableModelRenderOptions& options, const SRenderContext* context, int,
                                    const void*) const
{
    getSkeletonPtr();
    // Nothing here draws without a context: the packets need its mode.
    if (!context || context->renderMode == kRenderModeNoSkinned)
        return;
    // A LOD out of range, the default -1 included, draws LOD 0.
    const int lod = options.lod >= 0 && options.lod < lodCount ? options.lod : 0;
    CMaterial** palette = options.materials ? options.materials : materials;
    CBonePacket* selected[kMaxPackets];
    CMaterial* selectedMaterials[kMaxPackets];
    const int n = selectPackets(lod, partOn, palette, options, selected);
    for (int i = 0; i < n; i++)
        selectedMaterials[i] = palette[selected[i]->materialIndex];
    // -1 can be a packet's own value for no palette, so the starting mark has to be a different
    // number or that first upload would be skipped.
    int uploaded = -2;   // no palette yet in this call
    for (int start = 0; start < n;) {
        const int paletteIndex = selected[start]->bonePaletteIndex;
        int end = start + 1;
        // Only neighbours are joined, which keeps the packets' order. Palettes 3, 3, 1, 3 make
        // three batches and three uploads.
        while (end < n && selected[end]->bonePaletteIndex == paletteIndex)
            end++;
        if (paletteIndex != uploaded) {
            CMini3D::boneCacheID = 0;
            uploadPalette(this, matrices, paletteIndex);
            uploaded = paletteIndex;
        }
        context->renderBoneMesh(selected + start, selectedMaterials + start, end - start);
        start = end;
    }
}

// Draws from the record alone: parts, LOD and materials were settled when the node was added, so
// later changes to the instance's part flags do not show. The record holds pointers to packets and
// materials, which must live until the list is drawn.
void CDeformableModel::renderDisplayListData(const SDisplayListCallbackInfo* info,
                                             const SDeformableModelDisplayListData* data, const void*) const
{
    PROFILE_ENTER(gTagRenderDisplayListData);
    getSkeletonPtr();
    int uploaded = -2;
    for (int start = 0; start < data->packetCount;) {
        const int paletteIndex = data->packets[start]->bonePaletteIndex;
        int end = start + 1;
        while (end < data->packetCount && data->packets[end]->bonePaletteIndex == paletteIndex)
            end++;
        if (paletteIndex != uploaded) {
            // The owner is the instance, set after the node is added; its address, cut to 32 bits,
            // serves as the ID where the direct path uses 0.
            CMini3D::boneCacheID = (u32)(uintptr_t)info->node->owner;
            uploadPalette(this, data->matrices, paletteIndex);
            uploaded = paletteIndex;
        }
        info->renderBoneMesh(data->packets + start, data->materials + start, end - start);
        start = end;
    }
    PROFILE_EXIT(gTagRenderDisplayListData);
}

void SDeformableModelDisplayListData::render(const SDisplayListCallbackInfo* info) const
{
    model->renderDisplayListData(info, this, nullptr);
}

// The instance's drawing

void CDeformableModelInstance::render(const SRenderContext& context, const SDeformableModelRenderOptions& options)
{
    if (!model)
        return;
    // A copy, because the caller's options are const and the open choices are filled in here.
    SDeformableModelRenderOptions o = options;
    if (o.lod < 0)
        o.lod = model->determineLod(lodBox);
    lastLod = o.lod;
    // Has to come before the matrices are handed to the model below.
    cacheAllMatrices();
    if (!o.materials)
        o.materials = palette;
    model->render(matrices, partOn, nullptr, context, o, 0, nullptr);
}

int CDeformableModelInstance::getDisplayListFlags() const
{
    return CDisplayList::getFlagsForMaterials(paletteCount, palette);
}

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list,
                                                             const SDeformableModelRenderOptions& options)
{
    if (!model)
        return nullptr;
    PROFILE_ENTER(gTagAddToDisplayList);
    const CBoundingBox3D box = getGoodBoundingBox();
    int flags = getDisplayListFlags();
    // A pass the options switch off is taken out before the box test, so that the node is not kept
    // for a pass it would draw nothing in.
    if (!options.drawTransparent)
        flags &= ~eDLNodeHasTransparent;
    if (!options.drawOpaque)
        flags &= ~eDLNodeHasOpaque;
    const int kept = list.checkBox(box, flags);
    // The list may drop some flags; the node is added with those it kept, or not at all when none
    // of the keep bits is left.
    CDisplayListNode* node = kept & eDLNodeKeepMask ? addToDisplayListNoTrivialReject(list, kept, options) : nullptr;
    PROFILE_EXIT(gTagAddToDisplayList);
    return node;
}

// For callers that have done their own visibility test: the flags go to the node as given.
CDisplayListNode* CDeformableModelInstance::addToDisplayListNoTrivialReject(
    CDisplayList& list, int flags, const SDeformableModelRenderOptions& options)
{
    if (!model)
        return nullptr;
    PROFILE_ENTER(gTagAddToDisplayListNoTrivialReject);
    const CBoundingBox3D box = getGoodBoundingBox();
    CDisplayListNode* node = nullptr;
    if (SDeformableModelDisplayListData* data = setupDisplayListData(list, options)) {
        node = list.addNodeNoTrivialReject(box, displayListCallback, flags, 0, data);
        // The owner must be set before the list is drawn, since the draw callback reads it for the
        // bone cache ID.
        if (node)
            node->owner = this;
    }
    PROFILE_EXIT(gTagAddToDisplayListNoTrivialReject);
    return node;
}

SDeformableModelDisplayListData* CDeformableModelInstance::setupDisplayListData(
    CDisplayList& list, const SDeformableModelRenderOptions& options)
{
    PROFILE_ENTER(gTagSetupDisplayListData);
    model->getSkeletonPtr();
    // A replacement model brings its own LODs and packets but is drawn with this instance's part
    // flags, matrices and materials, so its part, bone and material numbering must match.
    const CDeformableModel* drawn = options.model ? options.model : model;
    const int lod = options.lod >= 0 && options.lod < drawn->lodCount ? options.lod : 0;
    lastLod = lod;
    CMaterial** materials = options.materials ? options.materials : palette;
    CBonePacket* selected[CDeformableModel::kMaxPackets];
    const int n = drawn->selectPackets(lod, partOn, materials, options, selected);

    // The record, then the matrices, the packets and their materials.
    const int matrixBytes = boneCount * (int)sizeof(CXForm);
    // Rounded up to a multiple of 16 so the matrices start at such an offset: a record of 40 bytes
    // takes 48.
    const int recordBytes = ((int)sizeof(SDeformableModelDisplayListData) + 15) & ~15;
    // One block holds everything. With a 48-byte record, 30 matrices of 64 bytes and 5 packets
    // with 8-byte pointers, it is 48 + 1920 + 80 = 2048 bytes.
    const int size = recordBytes + matrixBytes + n * (int)(sizeof(CBonePacket*) + sizeof(CMaterial*));
    u8* block = (u8*)list.allocUserData(size, nullptr);
    SDeformableModelDisplayListData* data = (SDeformableModelDisplayListData*)block;
    cacheAllMatrices();
    CXForm* copiedMatrices = (CXForm*)(block + recordBytes);
    // The matrices are copied because the list is drawn later: the node keeps the pose of this
    // moment even if the instance moves on.
    memcpy((void*)copiedMatrices, (const void*)matrices, (size_t)matrixBytes);
    CBonePacket** packets = (CBonePacket**)(block + recordBytes + matrixBytes);
    // The materials begin right after the n packet pointers, and entry i of one array belongs to
    // entry i of the other.
    CMaterial** packetMaterials = (CMaterial**)(packets + n);
    for (int i = 0; i < n; i++) {
        packets[i] = selected[i];
        packetMaterials[i] = materials[selected[i]->materialIndex];
    }
    // The replacement model, if there is one, so that the callback draws the model whose packets
    // were selected.
    data->model = drawn;
    data->matrices = copiedMatrices;
    data->packetCount = n;
    data->packets = packets;
    data->materials = packetMaterials;
    data->morph = nullptr;
    PROFILE_EXIT(gTagSetupDisplayListData);
    return data;
}

void CDeformableModelInstance::displayListCallback(SDisplayListCallbackInfo* info)
{
    ((const SDeformableModelDisplayListData*)info->node->userData)->render(info);
}
