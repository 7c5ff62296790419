/*
 * Collects the gizmos that have referencing actors and turns at most one a frame into an extra
 * scene drawn to a texture. Gizmos enter and leave the manager's list through addActorReference,
 * onEnabled and the destructor, and the manager holds them as plain pointers. Each frame
 * addScenesToDisplayList chooses a gizmo, builds its camera and stores the texture index and clip
 * plane in the gizmo itself. beginRenderScene later reads those members back, so it must run after
 * the scene was added and before the next choice resets them. A texture must have been claimed
 * with setupSpecialTextures first, or no scene is added.
 */
#include "actors/rtt_gizmo.h"

#include "core/math/clip_volume.h"
#include "core/math/convex_polyhedron.h"
#include "core/memory/debug_print.h"
#include "framework/dromel.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/mini3d.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

int CRTTGizmo::fileVersion = CRTTGizmo::kFileVersion;
CEntityClassType CRTTGizmo::classType("CRTTGizmo", &CRTTGizmo::CreateFunc, &CRTTGizmo::fileVersion,
                                      CRTTGizmo::kFileVersion, &CActor::classType, sizeof(CRTTGizmo));

static CRTTGizmoManager theRTTGizmoManager;
CRTTGizmoManager* gRTTGizmoManager = &theRTTGizmoManager;

// ---- The gizmo ----------------------------------------------------------------------------------

CRTTGizmo::CRTTGizmo()
    : zoom(1.27f), farClip(64.0f), clipNormal(0.0f, 0.0f, 1.0f), clipDistance(0.0f), renderTarget(-1),
      referenceCount(0)
{
}

CRTTGizmo::~CRTTGizmo()
{
    // The manager holds plain pointers, so a gizmo must leave both its lists before its memory
    // goes.
    gRTTGizmoManager->removeGizmo(this);
}

void CRTTGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CRTTGizmo, member)
    classType.add(CEntityProperty::eFloat, "Zoom", "zoom", OFFSET(zoom), true, 4);
    classType.add(CEntityProperty::eFloat, "Far clip plane", "farClip", OFFSET(farClip), true, 4);
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CRTTGizmo", "CActor", -1);
}

bool CRTTGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    flags = (flags | kActorFlag_Drawn) & ~(u32)(kActorFlag_Collides | kActorFlag_Processes);
    restOnActorValid = false;
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, 0.0f), CVector(0.5f, 0.5f, 2.0f)));
    return true;
}

void CRTTGizmo::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    // Enabling again is harmless, because addGizmo ignores a gizmo already listed. A gizmo without
    // references stays out, as nobody shows its picture.
    if (enable && referenceCount > 0)
        gRTTGizmoManager->addGizmo(this);
    else
        gRTTGizmoManager->removeGizmo(this);
}

CVector CRTTGizmo::getViewPos(CDisplayList&)
{
    return getPos();
}

CMatrix CRTTGizmo::getViewOrient(CDisplayList&)
{
    return getDirMat();
}

CActor* CRTTGizmo::getReference(int i) const
{
    return static_cast<CActor*>(references[i].ptr());
}

void CRTTGizmo::addActorReference(CActor* actor)
{
    if (!actor || referenceCount == kMaxReferences)
        return;
    // The handles are compared by the actor they now point to, so one actor takes a single slot
    // however often it registers.
    for (int i = 0; i < referenceCount; i++)
        if (references[i].ptr() == actor)
            return;
    references[referenceCount++] = HActor(actor);
    // Only the step from no reference to one needs to list the gizmo; later ones find that done.
    if (referenceCount == 1)
        gRTTGizmoManager->addGizmo(this);
}

// ---- The manager -----------------------------------------------------------------------------------

CRTTGizmoManager::CRTTGizmoManager() : gizmoCount(0), specialTexture(-1), selectedCount(0), further(0)
{
    for (CRTTGizmo*& g : gizmos)
        g = nullptr;
    selected[0] = nullptr;
}

void CRTTGizmoManager::setupSpecialTextures()
{
    SSpecialTextures& table = gSpecialTextures;
    // The game makes its table of special textures afresh for every screen,
    // so each call claims anew; a full table is no claim, and the gizmos
    // then draw no scene rather than into another user's texture.
    specialTexture = -1;
    // One entry of the table is left over: with 30 claimed the test is 31 >= 32 and index 30 is
    // given out, with 31 claimed it is 32 >= 32 and the claim is refused.
    if (table.userTextureCount < 0 || table.userTextureCount + 1 >= kMaxSpecialTextures)
        return;
    specialTexture = table.userTextureCount;
    table.userTextureSize[specialTexture][0] = kTextureSize;
    table.userTextureSize[specialTexture][1] = kTextureSize;
    table.userTextureWord[specialTexture] = 0;
    table.userTextureCount++;
}

void CRTTGizmoManager::reset()
{
    // Must run before the count is zeroed, since the count bounds the loop. The pointers
    // themselves stay in the arrays but are out of reach once the counts are 0.
    for (int i = 0; i < gizmoCount; i++)
        gizmos[i]->renderTarget = -1;
    gizmoCount = 0;
    selectedCount = 0;
    further = 0;
}

void CRTTGizmoManager::addGizmo(CRTTGizmo* gizmo)
{
    for (int i = 0; i < gizmoCount; i++)
        if (gizmos[i] == gizmo)
            return;
    if (gizmoCount < kMaxGizmos)
        gizmos[gizmoCount++] = gizmo;
}

void CRTTGizmoManager::removeGizmo(CRTTGizmo* gizmo)
{
    for (int i = 0; i < gizmoCount; i++) {
        if (gizmos[i] != gizmo)
            continue;
        // Closing the gap by shifting keeps the order of the list, which matters because the first
        // suitable gizmo wins the frame.
        for (int j = i + 1; j < gizmoCount; j++)
            gizmos[j - 1] = gizmos[j];
        gizmoCount--;
        // One match is enough, because addGizmo lets no gizmo in twice.
        break;
    }
    // The chosen slot is emptied but still counted, so selectedCount may include a null entry
    // until the next choice or reset.
    for (int i = 0; i < selectedCount; i++)
        if (selected[i] == gizmo)
            selected[i] = nullptr;
}

// Answers true only if no referencing actor is culled; a single hidden or deleted one is enough
// for false. Without a portal set nothing can be tested and the answer is false.
bool CRTTGizmoManager::referencesVisible(const CRTTGizmo& gizmo, const CDisplayListScene& scene)
{
    if (!gPortalSet)
        return false;
    for (int i = 0; i < gizmo.getReferenceCount(); i++) {
        const CActor* actor = gizmo.getReference(i);
        if (!actor)
            return false;
        const CBoundingBox3D& box = actor->getBoundingBox();
        // The box is in the actor's own space, so its half size goes with the actor's matrix and
        // world centre as an oriented box. A box from (-0.5, -0.5, 0) to (0.5, 0.5, 2) gives (0.5,
        // 0.5, 1).
        const CVector halfExtents = (box.max - box.min) * 0.5f;
        if (gPortalSet->cullOrientedBoxWithPortalVisibility(actor->getWorldBoundsCentre(), actor->getDirMat(),
                                                            halfExtents, actor->getBoundingRadius(), &scene))
            return false;
    }
    return true;
}

int CRTTGizmoManager::addScenesToDisplayList(CDisplayList& list)
{
    selectedCount = 0;
    for (int i = 0; i < gizmoCount; i++) {
        CRTTGizmo* g = gizmos[i];
        g->renderTarget = -1;
        // Goes on instead of leaving the loop, so that the gizmos after the chosen one also get
        // their render target set back to -1.
        if (selectedCount == kMaxSelected)
            continue;
        if (g->farClip > 0.0f && referencesVisible(*g, list.scenes[0]))
            selected[selectedCount++] = g;
    }
    // Nothing is drawn into a texture that was never claimed, nor without a
    // level to see.
    if (selectedCount == 0 || specialTexture < 0 || list.sceneCount >= CDisplayList::kMaxScenes || !list.view ||
        !gPortalSet)
        return 0;
    CRTTGizmo& gizmo = *selected[0];
    // This takes the first free slot without counting it yet. sceneCount grows only at the end, so
    // each early return below leaves the list as it was.
    CDisplayListScene& scene = list.scenes[list.sceneCount];
    scene.reset();
    scene.kind = eSceneRenderTarget;
    scene.renderTarget = &gizmo;
    const float width = (float)gSpecialTextures.userTextureSize[specialTexture][0];
    const float height = (float)gSpecialTextures.userTextureSize[specialTexture][1];
    scene.setWindow(0.0f, 0.0f, width, height);

    const CBaseView& view = *CBaseView::fromScene(list.view);
    // For windows wider than high the factor cancels the aspect in the second scale: at 16:9
    // xScale is multiplied by 0.75, and 0.75 * 1.778 gives 4/3 again, as at 4:3. A window without
    // height counts as square, which avoids dividing by zero.
    float xScale = view.focalLength / 18.0f;
    const float w = view.window[2] - view.window[0], h = view.window[3] - view.window[1];
    const float aspect = h > 0.0f ? w / h : 1.0f;
    if (aspect > 1.0f)
        xScale *= (4.0f / 3.0f) / aspect;
    scene.setProjection(0, xScale, xScale * aspect, 0.25f, gizmo.farClip);
    scene.setView(gizmo.getViewPos(list), gizmo.getViewOrient(list));
    LevelVisibility::setDefaultVisPos(scene);
    scene.setDefaultClipRegion2D();

    // What the gizmo sees of the level.
    CConvexPolyhedron frustum;
    scene.get3DClipVolumeFromViewFrustum(&frustum, false);
    CConvexPolyhedron levelBox;
    levelBox.setToBox(gPortalSet->getBoundingBox());
    CClipVolume level;
    // The frustum is cut down to the level's box in place, and the scene's clip volume is then
    // made from what is left. If nothing usable is left, no scene is added.
    if (!level.setup(levelBox) || !frustum.intersectClipVolume(level))
        return 0;
    if (!scene.frustumVolume.setup(frustum)) {
        debugPrint("**WARNING** Display list mirror scene clip volume is degenerate\n");
        return 0;
    }
    // Set only now that no check can fail any more, so a target other than -1 means the scene
    // really is in the list.
    gizmo.renderTarget = specialTexture;
    gizmo.clipNormal = gizmo.getDirMat().getBodyZAxisInInertialSpace();
    // Puts the plane through the gizmo's position. With the normal (0, 0, 1) and the position (3,
    // 2, 10) the distance is -10, so a point at z 12 gives 2, in front, and one at z 7 gives -3,
    // behind.
    gizmo.clipDistance = -(gizmo.clipNormal * gizmo.getPos());
    list.sceneCount++;
    return 1;
}

void CRTTGizmoManager::beginRenderScene(const CDisplayListScene& scene)
{
    // The cast is unchecked: the scene's target must be a CRTTGizmo, as addScenesToDisplayList
    // sets it.
    const CRTTGizmo& gizmo = static_cast<const CRTTGizmo&>(*scene.renderTarget);
    // The scene in progress has to end before the render target changes; a new one begins on the
    // texture.
    CMini3D::endScene();
    // The texture is not cleared: what it held stays behind the new view.
    // The view is tested against depth of its own, cleared first, or the
    // level, drawn after the actors, would cover them.
    CMini3D::beginRenderToTexture(gizmo.renderTarget,
                                  CMini3D::kRenderToTextureDepth | CMini3D::kRenderToTextureKeep);
    CMini3D::beginScene();
    scene.setCameraToMini3D();
    CMini3D::clear(2);
    CMini3D::setCustomClipPlane(0, gizmo.clipNormal, gizmo.clipDistance);
    CMini3D::setCustomClipPlaneEnable(0, true);
    // A mirrored orientation reverses the winding of the triangles, so the other side must be
    // culled. The clip plane and this cull mode are still set on return.
    if (scene.orientation.isMirrored())
        CMini3D::setCullMode(1);
}
