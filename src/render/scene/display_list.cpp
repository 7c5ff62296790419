/*
 * Collects what a frame draws into arrays allocated once by the constructor: nodes with a callback
 * and its data, 2D nodes and active lights. Adding takes the next slot, so returned pointers stay
 * valid until reset() sets the counts back and the slots are reused. addNode culls through
 * checkBox, then stores through addNodeNoTrivialReject, and both place the box by the top of the
 * instance stack. A full node, 2D node or light array gives a warning and null, which callers must
 * handle, while a full user data pool or instance stack goes to GTFO.
 */
#include "render/scene/display_list.h"

#include <string.h>

#include <new>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "render/scene/warning_timer.h"

static ProfileTag gTagCullNodeFast("CDisplayListScene_cullNodeFast");
static ProfileTag gTagCheckBox("CDisplayList_checkBox");
static ProfileTag gTagAddNodeNoTrivialReject("CDisplayList_addNodeNoTrivialReject");

// ---- Lights and scenes ------------------------------------------------------------------------

CActiveLightInfo::CActiveLightInfo() : shadowSceneIndex(-1)
{
    litVolume.count = 0;
    shadowCasterVolume.count = 0;
}

CActiveLightInfo::~CActiveLightInfo()
{
    freeMemory();
}

CDisplayListScene::CDisplayListScene()
{
    reset();
}

void CDisplayListScene::reset()
{
    kind = eSceneNone;
    view = nullptr;
    light = nullptr;
    mirror = nullptr;
    renderTarget = nullptr;
    nodeCount = 0;
    cameraOutdoors = false;
}

int CDisplayListScene::cullNodeFast(const CDisplayListNode& node) const
{
    PROFILE_ENTER(gTagCullNodeFast);
    // Tests the node's bounding sphere against this scene's own volume. Non-zero means culled, the
    // opposite sense to checkSphere.
    const int culled = visibleVolume.rejectSphere(node.centre, node.radius);
    PROFILE_EXIT(gTagCullNodeFast);
    return culled;
}

void SDisplayListChainData::chain(SDisplayListCallbackInfo* info) const
{
    // The callback finds its data through the node, so the chained data is swapped in for the call
    // and the node's own pointer is put back afterwards.
    void* saved = info->node->userData;
    info->node->userData = userData;
    callback(info);
    info->node->userData = saved;
}

// ---- The list -----------------------------------------------------------------------------------

template <typename T>
static T* allocateArray(int n)
{
    // The nothrow form returns null on failure, so the check below can report it instead of an
    // exception being thrown.
    T* p = new (std::nothrow) T[n];
    if (!p)
        GTFO("Out of memory");
    return p;
}

CDisplayList::CDisplayList()
{
    userData = allocateArray<u8>(kUserDataSize);
    scenes = allocateArray<CDisplayListScene>(kMaxScenes);
    nodes = allocateArray<CDisplayListNode>(kMaxNodes);
    nodes2D = allocateArray<SDisplayListNode2D>(kMaxNodes2D);
    activeLights = allocateArray<CActiveLightInfo>(kMaxActiveLights);
    // reset() does not touch the view, so it gets its first value here.
    view = nullptr;
    reset();
}

CDisplayList::~CDisplayList()
{
    // Must come before the deletes, because reset() writes to the scenes.
    reset();
    delete[] activeLights;
    delete[] nodes2D;
    delete[] nodes;
    delete[] scenes;
    delete[] userData;
}

void CDisplayList::reset()
{
    renderOptions.setDefaults();
    nodeCount = 0;
    node2DCount = 0;
    activeLightCount = 0;
    sceneCount = 0;
    rttSceneCount = 0;
    // Hands the whole pool out again, so every block from allocUserData is dead after a reset.
    userDataUsed = 0;
    instanceDepth = 0;
    moonVisible = false;
    // Slot 0 stays the identity. Depth 0 therefore means no transform, and the node code skips the
    // matrix work.
    instanceStack[0].identity();
    masterClipVolume.count = 0;
    visibleVolume.count = 0;
    moonLight.setDefaults();
    spareLight.setDefaults();
    for (int i = 0; i < kMaxScenes; i++) {
        scenes[i].reset();
        sceneRenderList[i] = nullptr;
    }
    memset(roomVisibility, 0, sizeof roomVisibility);
}

// ---- Instance transforms ------------------------------------------------------------------------

void CDisplayList::translate(const CVector& v)
{
    // The new transform is written at instanceDepth + 1, so the last usable depth is kMaxInstances
    // - 1.
    if (instanceDepth >= kMaxInstances - 1)
        GTFO("CDisplayList::translate - Too many instance transforms");
    const CXForm& current = instanceStack[instanceDepth];
    CXForm& next = instanceStack[instanceDepth + 1];
    next = current;
    // The offset is taken in the current frame and keeps its rotation. With the frame at (10, 0,
    // 0) and unrotated, translating by (5, 0, 0) gives (15, 0, 0).
    next.setTrans(v * current);
    instanceDepth++;
}

void CDisplayList::instance(const CXForm& x)
{
    if (instanceDepth >= kMaxInstances - 1)
        GTFO("CDisplayList::instance - Too many instance transforms");
    // Points multiply from the left, so x applies first and the enclosing transform after it.
    instanceStack[instanceDepth + 1] = x * instanceStack[instanceDepth];
    instanceDepth++;
}

// ---- Nodes ---------------------------------------------------------------------------------------

void* CDisplayList::allocUserData(int size, const void* data)
{
    // Rounds up to a multiple of 8 so that each block starts at an 8-byte offset: 13 bytes take
    // 16. With null data the block's contents are left unset for the caller to fill.
    const int block = (size + 7) & ~7;
    if (userDataUsed + block > kUserDataSize)
        GTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", block);
    u8* p = userData + userDataUsed;
    userDataUsed += block;
    if (data)
        memcpy(p, data, size);
    return p;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags, int size,
                                        const void* data)
{
    // checkBox may clear flags, and the reduced mask, not the caller's flags, is what the node
    // stores. Null means either culled or a full list.
    const int mask = checkBox(box, flags);
    if (!(mask & eDLNodeKeepMask))
        return nullptr;
    return addNodeNoTrivialReject(box, callback, mask, size, data);
}

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback,
                                                       int flags, int size, const void* data)
{
    static CWarningTimer fullWarning;
    PROFILE_ENTER(gTagAddNodeNoTrivialReject);
    // Checked before any user data is allocated, so a refused node uses none of the pool.
    if (nodeCount >= kMaxNodes) {
        if (fullWarning.due())
            debugPrint("**WARNING** Display list full!\n");
        PROFILE_EXIT(gTagAddNodeNoTrivialReject);
        return nullptr;
    }
    // With a size, the data is copied into the pool. With size 0 the caller's pointer itself is
    // stored, so what it points to must live until the list has been drawn.
    void* block = size > 0 ? allocUserData(size, data) : const_cast<void*>(data);
    CDisplayListNode& n = nodes[nodeCount++];
    const CVector centre = box.center();
    u32 stored = (u32)flags;
    if (instanceDepth > 0) {
        const CXForm& x = instanceStack[instanceDepth];
        n.origin = x.extractTrans();
        x.extractDirMatrix_L2P(&n.orientation);
        n.centre = centre * x;
    } else {
        n.origin = CVector(0.0f, 0.0f, 0.0f);
        n.orientation.identity();
        n.centre = centre;
        stored |= eDLNodeNoInstance;
    }
    // Half extents stay in the box's own axes, and the radius is their length: a box from (0, 0,
    // 0) to (2, 4, 4) has half extents (1, 2, 2) and radius 3.
    n.halfExtents = (box.max - box.min) * 0.5f;
    n.radius = n.halfExtents.length();
    n.flags = stored;
    n.sortBias = 0.0f;
    n.callback = callback;
    n.lightTag = 0;
    n.userData = block;
    n.next = nullptr;
    PROFILE_EXIT(gTagAddNodeNoTrivialReject);
    return &n;
}

int CDisplayList::checkBox(const CBoundingBox3D& box, int flags) const
{
    PROFILE_ENTER(gTagCheckBox);
    CVector position(0.0f, 0.0f, 0.0f);
    CMatrix axes;
    axes.identity();
    CVector centre = box.center();
    if (instanceDepth > 0) {
        const CXForm& x = instanceStack[instanceDepth];
        position = x.extractTrans();
        x.extractDirMatrix_L2P(&axes);
        centre = centre * x;
    }
    const float radius = ((box.max - box.min) * 0.5f).length();
    int result = flags;
    // A shadow caster outside the master clip volume loses all its flags. Anything else outside
    // the visible volume loses only the opaque and transparent flags, so a caster that is out of
    // sight can still be kept for its shadow.
    if ((flags & eDLNodeCastsShadow) && masterClipVolume.rejectSphere(centre, radius))
        result = 0;
    else if (visibleVolume.trivialRejectOrientedBox(position, axes, box))
        result = flags & ~(eDLNodeHasOpaque | eDLNodeHasTransparent);
    PROFILE_EXIT(gTagCheckBox);
    return result;
}

int CDisplayList::checkSphere(const CVector& centre, float radius, int) const
{
    // Without master clip planes every sphere is kept; 1 means keep and 0 means reject.
    if (masterClipVolume.count < 1)
        return 1;
    const CVector c = instanceDepth > 0 ? centre * instanceStack[instanceDepth] : centre;
    return masterClipVolume.rejectSphere(c, radius) ? 0 : 1;
}

int CDisplayList::getFlagsForMaterials(int count, CMaterial** materials)
{
    // Starts as all unlit, and the first lit material clears that. No materials at all gives just
    // the unlit flag; each pointer in the array must be non-null.
    int flags = eDLNodeAllUnlit;
    for (int i = 0; i < count; i++) {
        flags |= materials[i]->alphaMode == kMaterialAlphaBlend ? eDLNodeHasTransparent : eDLNodeHasOpaque;
        if (!(materials[i]->flags & kMaterialUnlit))
            flags &= ~eDLNodeAllUnlit;
    }
    return flags;
}

SDisplayListNode2D* CDisplayList::addNode2D(DisplayListCallback2D callback, int size, const void* data, int layer)
{
    if (node2DCount >= kMaxNodes2D) {
        debugPrint("**WARNING** Too many 2D display list nodes\n");
        return nullptr;
    }
    // Same ownership rule as for 3D nodes: copied when size is positive, otherwise the caller's
    // pointer is kept.
    void* block = size > 0 ? allocUserData(size, data) : const_cast<void*>(data);
    SDisplayListNode2D& n = nodes2D[node2DCount++];
    n.callback = callback;
    n.userData = block;
    n.layer = layer;
    return &n;
}

CActiveLightInfo* CDisplayList::addActiveLight(const CBasicLightInfo& light)
{
    if (activeLightCount >= kMaxActiveLights) {
        debugPrint("WARNING - too many visible lights\n");
        return nullptr;
    }
    CActiveLightInfo& l = activeLights[activeLightCount++];
    l = light;
    // Slots are reused after a reset, so the volumes and shadow scene of the slot's previous light
    // are cleared here.
    l.litVolume.count = 0;
    l.shadowCasterVolume.count = 0;
    l.shadowSceneIndex = -1;
    return &l;
}

