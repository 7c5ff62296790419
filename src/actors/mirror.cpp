/*
 * Gets a mirror's picture by drawing the level a second time from a camera reflected in the
 * mirror's plane. Enabling a CMirror adds a reference to its gizmo, and the first reference puts
 * that gizmo in the manager's table. While the display list is built, the manager ranks the usable
 * gizmos, fills one more scene and marks the chosen gizmo with the claimed texture. The mirror's
 * draw callback later reads that mark through the gizmo. setupSpecialTextures has to run before a
 * scene can be added, and the list's scene 0 needs its clip volume before the gizmos are culled
 * against it.
 */
#include "actors/mirror.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/math/convex_polyhedron.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/wiirend.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "world/baseview.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"

int CMirror::fileVersion = CMirror::kFileVersion;
CEntityClassType CMirror::classType("CMirror", &CMirror::CreateFunc, &CMirror::fileVersion, CMirror::kFileVersion,
                                    &CActor::classType, sizeof(CMirror));
int CMirrorGizmo::fileVersion = CMirrorGizmo::kFileVersion;
CEntityClassType CMirrorGizmo::classType("CMirrorGizmo", &CMirrorGizmo::CreateFunc, &CMirrorGizmo::fileVersion,
                                         CMirrorGizmo::kFileVersion, &CActor::classType, sizeof(CMirrorGizmo));

static ProfileTag gTagRenderReflectionMaps("CMirrorGizmoManager_renderReflectionMaps");

static CMirrorGizmoManager theMirrorGizmoManager;
CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;

// The stage the reflection is sampled from, projected from the eye.
static const int kReflectionStage = 33;
// Clamped both ways, as the back end names it.
static const int kReflectionClamp = 7;
// cos(45 degrees): a camera looking along the normal closer than this sees
// no reflection worth drawing.
static const float kMaxFacingCosine = 0.70710677f;
// Measured from the reflected eye, in the same units as the gizmo's farClip.
static const float kReflectionNear = 0.25f;

// ---- The manager --------------------------------------------------------------------------------

CMirrorGizmoManager::CMirrorGizmoManager()
    : registeredCount(0), claimedTexture(-1), activeCount(0)
{
    memset(registered, 0, sizeof registered);
    memset(active, 0, sizeof active);
}

// Both onEnabled and addActorReference come here, so a gizmo already held must be ignored. A null
// gizmo or a full table is ignored too, and the caller is not told.
void CMirrorGizmoManager::registerGizmo(CMirrorGizmo* gizmo)
{
    if (!gizmo || isRegistered(gizmo) || registeredCount >= kMaxGizmos)
        return;
    registered[registeredCount++] = gizmo;
}

void CMirrorGizmoManager::unregisterGizmo(CMirrorGizmo* gizmo)
{
    for (int i = 0; i < registeredCount; i++) {
        if (registered[i] != gizmo)
            continue;
        // The count drops first, so registeredCount - i is the number of entries behind the gap.
        // With 5 held and i = 1 the count becomes 4, three pointers move down and slot 4 is
        // cleared. A gizmo that is not held changes nothing, which the destructor and onEnabled
        // rely on.
        registeredCount--;
        memmove(&registered[i], &registered[i + 1], (registeredCount - i) * sizeof registered[0]);
        registered[registeredCount] = nullptr;
        return;
    }
}

bool CMirrorGizmoManager::isRegistered(const CMirrorGizmo* gizmo) const
{
    for (int i = 0; i < registeredCount; i++)
        if (registered[i] == gizmo)
            return true;
    return false;
}

// Writes to the held gizmos, so their pointers must still be live. Their reference counts stay: a
// gizmo that still has references comes back through onEnabled(true), since addActorReference
// registers only when the count goes from 0 to 1.
void CMirrorGizmoManager::reset()
{
    for (int i = 0; i < registeredCount; i++)
        registered[i]->setTextureIndex(-1);
    memset(registered, 0, sizeof registered);
    registeredCount = 0;
    memset(active, 0, sizeof active);
    activeCount = 0;
}

// A successful call takes a new entry at the table's current count, so calling twice without that
// count being rewound uses up two. The claim is refused one entry early: at a count of
// kMaxSpecialUserTextures - 1 nothing is taken.
void CMirrorGizmoManager::setupSpecialTextures()
{
    // A full table is no claim: without one the mirrors show black rather
    // than another user's texture.
    if (gSpecialTextures.userTextureCount < 0 || gSpecialTextures.userTextureCount + 1 >= kMaxSpecialUserTextures) {
        claimedTexture = -1;
        return;
    }
    claimedTexture = gSpecialTextures.userTextureCount;
    gSpecialTextures.userTextureSize[claimedTexture][0] = kTextureSize;
    gSpecialTextures.userTextureSize[claimedTexture][1] = kTextureSize;
    gSpecialTextures.userTextureWord[claimedTexture] = 0;
    gSpecialTextures.userTextureCount++;
}

// Compares rather than subtracts, because a difference such as 0.4 would become 0 when turned into
// an int. Squared distances sort the same way as the distances and need no root.
int CMirrorGizmoManager::activeGizmoDistCmpFunc(const void* a, const void* b)
{
    const float da = ((const SActiveGizmo*)a)->distanceSquared;
    const float db = ((const SActiveGizmo*)b)->distanceSquared;
    return da < db ? -1 : da > db ? 1 : 0;
}

// X is world up crossed with f, scaled to unit length, and Y is f crossed with X, so the camera
// has no roll. For f = (0.6, 0, 0.8), r is 1, X = (0.8, 0, -0.6) and Y = (0, 1, 0). The axes form
// an ordinary rotation while a reflection swaps handedness, which is why the picture comes out
// flipped sideways. Near vertical, r approaches 0 and the division would blow up, hence the fixed
// X.
CMatrix mirrorReflectedBasis(const CVector& f)
{
    CVector x, y;
    const float r = sqrtf(f.x * f.x + f.z * f.z);
    if (r < 0.0001f) {
        x = CVector(1.0f, 0.0f, 0.0f);
        y = CVector(0.0f, 0.0f, -f.y);
    } else {
        x = CVector(f.z / r, 0.0f, -f.x / r);
        y = CVector(-f.x * f.y / r, r, -f.y * f.z / r);
    }
    CMatrix m;
    m.setBodyXAxisInInertialSpace(x);
    m.setBodyYAxisInInertialSpace(y);
    m.setBodyZAxisInInertialSpace(f);
    return m;
}

void mirrorReflectionZoom(float focalLength, float aspect, float* zoomX, float* zoomY)
{
    // At f = 36 and 4:3 this gives zoomX 2 and zoomY 2.667. At 16:9 zoomX is narrowed to 1.5 and
    // zoomY is again 2.667, so a wider viewport sees more at the sides and the same height.
    float zx = focalLength * 0.055555556f;
    if (aspect > 1.3333334f)
        zx *= 1.3333334f / aspect;
    *zoomX = zx;
    *zoomY = zx * aspect;
}

bool CMirrorGizmoManager::setupReflectionScene(CDisplayList& list, CMirrorGizmo* gizmo)
{
    const CBaseView& view = *CBaseView::fromScene(list.view);
    CDisplayListScene& scene = list.scenes[list.sceneCount];
    scene.reset();
    scene.kind = eSceneMirror;
    scene.mirror = gizmo;
    scene.setWindow(0.0f, 0.0f, (float)gSpecialTextures.userTextureSize[claimedTexture][0],
                    (float)gSpecialTextures.userTextureSize[claimedTexture][1]);

    // The aspect is that of the view's window, not of the square texture. The reflection then
    // covers the same field as the screen, squeezed to fit. A window without height falls back to
    // 4:3 instead of dividing by zero.
    const float width = view.window[2] - view.window[0], height = view.window[3] - view.window[1];
    const float aspect = height > 0.0f ? width / height : 1.3333334f;
    float zoomX, zoomY;
    mirrorReflectionZoom(view.focalLength, aspect, &zoomX, &zoomY);
    scene.setProjection(0, zoomX, zoomY, kReflectionNear, gizmo->farClip);

    // The camera reflected in the plane: its eye and its forward.
    const CVector& P = gizmo->getPos();
    const CVector n = gizmo->getDirMat().getBodyZAxisInInertialSpace();
    const CVector& E = view.position;
    const CVector F = orient2Delta(view.angles);
    // d is the plane's distance along n, which must have unit length. With P = (0, 0, 2), n = (0,
    // 0, 1) and E = (1, 2, 5), E lies 3 in front, so the eye lands 6 further back at (1, 2, -1).
    const float d = P * n;
    const CVector eye = E - n * (2.0f * (E * n - d));
    // A direction has no position, so d plays no part: F = (0, 0, -1) against n = (0, 0, 1) turns
    // into (0, 0, 1). Scaling back to unit length removes rounding drift, and a zero vector is
    // kept zero rather than divided by.
    CVector forward = F - n * (2.0f * (F * n));
    const float length = forward.length();
    forward = length > 0.0f ? forward * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    scene.setView(eye, mirrorReflectedBasis(forward));

    // The rooms are found from the mirror, not from behind it.
    LevelVisibility::setVisPos(scene, P);
    scene.setDefaultClipRegion2D();

    // The frustum is built from the window, projection and view set above, so this must come after
    // them. It is then cut down to the level's box; a box with min above max holds nothing and
    // ends the scene here.
    CConvexPolyhedron frustum;
    scene.get3DClipVolumeFromViewFrustum(&frustum, true);
    const CBoundingBox3D& levelBox = gPortalSet->getBoundingBox();
    CClipVolume level;
    level.setToBox(levelBox);
    if (levelBox.min.x > levelBox.max.x || !frustum.intersectClipVolume(level))
        return false;
    if (!scene.frustumVolume.setup(frustum)) {
        debugPrint("**WARNING** Display list mirror scene clip volume is degenerate\n");
        return false;
    }
    return true;
}

int CMirrorGizmoManager::addScenesToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagRenderReflectionMaps);
    activeCount = 0;
    int found = 0;
    const CBaseView* view = CBaseView::fromScene(list.view);
    // active has as many slots as registered, so found cannot run past its end.
    for (int i = 0; i < registeredCount; i++) {
        CMirrorGizmo* g = registered[i];
        // Cleared before the tests below, so a gizmo that fails one of them shows black instead of
        // keeping last frame's texture index.
        g->setTextureIndex(-1);
        if (!view || !g->isEnabled())
            continue;
        const CVector& P = g->getPos();
        const CVector n = g->getDirMat().getBodyZAxisInInertialSpace();
        const CVector toEye = view->position - P;
        // An eye in the plane or behind it sees no reflecting side.
        if (toEye * n <= 0.0f)
            continue;
        // Looking straight at the mirror gives -1 and looking parallel to its surface gives 0;
        // both pass, since the mirror can still be in the field of view. Only a camera turned to
        // within 45 degrees of the normal is dropped.
        if (n * orient2Delta(view->angles) >= kMaxFacingCosine)
            continue;
        if (list.scenes[0].frustumVolume.trivialRejectOrientedBox(P, g->getDirMat(), g->getBoundingBox()))
            continue;
        active[found].gizmo = g;
        // Measured to the gizmo's position, not to the nearest point of its box.
        active[found].distanceSquared = toEye * toEye;
        found++;
    }
    int added = 0;
    if (found > 0) {
        qsort(active, found, sizeof active[0], activeGizmoDistCmpFunc);
        // Only this many of the sorted entries are tried. With kMaxReflectionScenes at 1, a
        // nearest gizmo whose scene is refused is not replaced by the next one.
        activeCount = found < kMaxReflectionScenes ? found : kMaxReflectionScenes;
        // A reflection needs its texture and a scene of the list to draw in.
        for (int i = 0; i < activeCount && claimedTexture >= 0; i++) {
            // Stops one short of the list's capacity, leaving the last slot to others.
            if (list.sceneCount >= CDisplayList::kMaxScenes - 1)
                break;
            CMirrorGizmo* g = active[i].gizmo;
            if (!setupReflectionScene(list, g))
                continue;
            const CVector n = g->getDirMat().getBodyZAxisInInertialSpace();
            g->setTextureIndex(claimedTexture);
            // The offset makes points of the plane give zero: for n = (0, 0, 1) and P = (0, 0, 2)
            // it is -2, and (5, 1, 2) gives 2 - 2 = 0.
            g->setPlane(n, -(n * g->getPos()));
            list.sceneCount++;
            added++;
        }
    }
    PROFILE_EXIT(gTagRenderReflectionMaps);
    return added;
}

// ---- The gizmo --------------------------------------------------------------------------------

CMirrorGizmo::CMirrorGizmo()
    : farClip(50.0f), fogStart(30.0f), ambientOnly(true), size(2.0f, 2.0f, 0.5f), planeNormal(0.0f, 0.0f, 0.0f),
      planeOffset(0.0f), textureIndex(-1), referenceCount(0)
{
    memset(references, 0, sizeof references);
}

CMirrorGizmo::~CMirrorGizmo()
{
    // The manager keeps plain pointers, so a gizmo that stayed listed would be written to after
    // its memory is gone.
    gMirrorGizmoManager->unregisterGizmo(this);
}

void CMirrorGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CMirrorGizmo, member)
    classType.add(CEntityProperty::eFloat, "Far clip plane", "farClip", OFFSET(farClip), true, sizeof(float));
    classType.add(CEntityProperty::eFloat, "Fog start", "fogStart", OFFSET(fogStart), true, sizeof(float));
    classType.add(CEntityProperty::eBool, "Draw ambient only", "ambientOnly", OFFSET(ambientOnly), true, 1);
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CMirrorGizmo", "CActor", -1);
}

bool CMirrorGizmo::writeText(CWriter& writer, String& error)
{
    // size is not among the properties added in initClass, so it is saved here and read back in
    // readPropertyText; the key must be the same in both.
    return CActor::writeText(writer, error) && writer.write_CVector("size", &size, error);
}

bool CMirrorGizmo::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (!__zevi_stricmp(name, "size"))
        return CRWBase::readText_CVector(in, &size, error) != 0;
    return CActor::readPropertyText(name, in, error);
}

void CMirrorGizmo::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    // References outlast disabling, so enabling again registers the gizmo without its mirrors
    // having to add themselves anew.
    if (enable && referenceCount > 0)
        gMirrorGizmoManager->registerGizmo(this);
    else
        gMirrorGizmoManager->unregisterGizmo(this);
}

bool CMirrorGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Comes after the base setup, so these values hold whatever that one set.
    flags &= ~(u32)(kActorFlag_Collides | kActorFlag_Processes);
    restOnActorValid = false;
    // The box starts at the plane and reaches forward along the normal: the default size spans -1
    // to 1 in x and y and 0 to 0.5 in z. The manager culls the gizmo by this box, so too small a
    // size can drop the reflection while the glass is still in view.
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2.0f, -size.y / 2.0f, 0.0f),
                                  CVector(size.x / 2.0f, size.y / 2.0f, size.z)));
    return true;
}

void CMirrorGizmo::selectReflectionMap() const
{
    if (textureIndex >= 0)
        CMini3D::selectRenderTexture(textureIndex, kReflectionStage);
    else
        CMini3D::selectBlackTexture(kReflectionStage);
}

// An actor already listed, or one that arrives when the list is full, leaves the count alone.
// Registration does not ask whether the gizmo is enabled; addScenesToDisplayList checks that each
// time.
void CMirrorGizmo::addActorReference(CActor* actor)
{
    if (referenceCount >= kMaxReferences)
        return;
    for (int i = 0; i < referenceCount; i++)
        if (references[i] == actor)
            return;
    references[referenceCount++] = actor;
    if (referenceCount == 1)
        gMirrorGizmoManager->registerGizmo(this);
}

void CMirrorGizmo::removeActorReference(CActor* actor)
{
    for (int i = 0; i < referenceCount; i++) {
        if (references[i] != actor)
            continue;
        referenceCount--;
        memmove(&references[i], &references[i + 1], (referenceCount - i) * sizeof references[0]);
        references[referenceCount] = nullptr;
        break;
    }
    // Reached even when the actor was not found, so removing twice, as when a disabled mirror is
    // later destroyed, does no harm.
    if (referenceCount < 1)
        gMirrorGizmoManager->unregisterGizmo(this);
}

// ---- The mirror --------------------------------------------------------------------------------

CMirror::CMirror() : mirrorPart(-1), reflectionPart(-1)
{
    modelInstance.setModelName("nmmirrors.smf");
}

CMirror::~CMirror()
{
    // The gizmo holds a plain pointer to this mirror, so it has to be dropped before the mirror
    // goes.
    if (CMirrorGizmo* gizmo = getGizmo())
        gizmo->removeActorReference(this);
    hMirrorGizmo = HActor();
}

void CMirror::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CMirror, member)
    classType.add(CEntityProperty::eCModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eHActor, "Mirror Gizmo", "hMirrorGizmo", OFFSET(hMirrorGizmo), true,
                  sizeof(HActor));
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CMirror", "CActor", -1);
}

CMirrorGizmo* CMirror::getGizmo() const
{
    // The handle may name any actor of the level: only a gizmo is one.
    return static_cast<CMirrorGizmo*>(CEntity::cast(hMirrorGizmo.ptr(), CMirrorGizmo::classType.getNameHash()));
}

void CMirror::onEnabled(bool enable)
{
    CActor::onEnabled(enable);
    CMirrorGizmo* gizmo = getGizmo();
    if (!gizmo)
        return;
    if (enable)
        gizmo->addActorReference(this);
    else
        gizmo->removeActorReference(this);
}

bool CMirror::setup(String& error, CStrList& warnings)
{
    // The model must be cached before its parts can be read below.
    if (!CActor::setup(error, warnings) || !modelInstance.cache(error, warnings, false))
        return false;
    // Cleared so that a repeated setup cannot keep indices from an earlier model. When several
    // parts match one pattern, the last one wins.
    mirrorPart = reflectionPart = -1;
    const CModel* model = modelInstance.getModelPtr();
    for (int i = 0; i < model->parts.n(); i++) {
        const char* name = model->getNodeName(i);
        // The stand-in is asked first: its name often holds both words
        // ("mirror_reflection"), and it is no mirror surface.
        if (simplePatternMatch("*reflection*", name, false))
            reflectionPart = i;
        else if (simplePatternMatch("*mirror*", name, false))
            mirrorPart = i;
    }
    // The message says intact_mirror, but a name that holds "mirror" and not "reflection" is
    // enough.
    if (mirrorPart < 0) {
        error.printf("No part named intact_mirror found in %s\n", modelInstance.getModelName());
        return false;
    }
    if (reflectionPart < 0) {
        error.printf("No reflection part in %s", modelInstance.getModelName());
        return false;
    }
    setBoundingBox(modelInstance.getBoundingBox());
    flags |= kActorFlag_Drawn | kActorFlag_Collides;
    flags &= ~(u32)kActorFlag_Processes;
    return true;
}

namespace {

// A mirror node's data: the parts' enabled state when the node was added.
struct SMirrorNodeData {
    s32 partCount;
    bool enabled[1];   // partCount of them

    // Allows one byte for each enabled flag after the 4-byte count: 3 parts take 7 bytes. The
    // array is declared with one element, so a model without parts still gets room for it.
    static int bytesFor(int parts) { return (int)offsetof(SMirrorNodeData, enabled) + (parts > 0 ? parts : 1); }
};

} // namespace

void CMirror::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance.isCached())
        return;
    const int parts = modelInstance.getModelPtr()->parts.n();
    CDisplayListNode* node = addBasicCallbackToDisplayList(list, modelInstance.getDisplayListFlags(),
                                                           SMirrorNodeData::bytesFor(parts), nullptr, true);
    if (!node)
        return;
    SMirrorNodeData* data = (SMirrorNodeData*)basicCallbackUserData(node);
    data->partCount = parts;
    for (int i = 0; i < parts; i++)
        data->enabled[i] = modelInstance.getPartStatus(i);
    // Reached only once a node was really queued.
    lastVisibleFrame = (s32)gFrameNumber;
}

// Draws the listed parts of the model in batches.
static void renderParts(const SDisplayListCallbackInfo& info, const CModel& model, const int* parts, int count)
{
    // The indices must already be checked against the model's parts and materials, as the callback
    // does. 150 parts go out as 64, 64 and 22; with exactly 128 the last part also fills its
    // batch, so no empty batch follows. A count of 0 draws nothing.
    enum { kBatch = 64 };
    CMesh* meshes[kBatch];
    CMaterial* materials[kBatch];
    int n = 0;
    for (int i = 0; i < count; i++) {
        const CModel::SPart& part = model.parts[parts[i]];
        meshes[n] = part.mesh;
        materials[n] = model.materialPal[part.materialIndex];
        if (++n == kBatch || i == count - 1) {
            info.renderMesh(meshes, materials, n, nullptr);
            n = 0;
        }
    }
}

void CMirror::basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData)
{
    CMirrorGizmo* gizmo = getGizmo();
    // Not in its own reflection; without a gizmo, not at all (the main
    // scene's gizmo is null too).
    if (info->mirror == gizmo)
        return;
    const SMirrorNodeData* data = (const SMirrorNodeData*)userData;
    const CModel& model = *modelInstance.getModelPtr();
    const bool inReflection = info->mirror != nullptr;

    // The parts as they were when the node was added: the reflection part
    // stands in for the mirror inside another gizmo's reflection.
    enum { kMaxDrawnParts = 256 };
    int plain[kMaxDrawnParts];
    int plainCount = 0;
    bool drawMirror = false;
    // The smaller count keeps both the saved flags and the model's parts within bounds, should the
    // two differ by the time of drawing.
    const int parts = data->partCount < model.parts.n() ? data->partCount : model.parts.n();
    for (int i = 0; i < parts && plainCount < kMaxDrawnParts; i++) {
        const int material = model.parts[i].materialIndex;
        // Guards the material lookup that renderParts makes without a check of its own.
        if (!data->enabled[i] || material < 0 || material >= model.materialCount)
            continue;
        // With the mirror as part 0, the reflection part as 1 and a frame as 2, the main scene
        // lists part 2 and then draws the mirror, while another gizmo's reflection lists 1 and 2.
        if (i == mirrorPart)
            drawMirror = !inReflection;
        else if (i != reflectionPart || inReflection)
            plain[plainCount++] = i;
    }
    renderParts(*info, model, plain, plainCount);
    // Past this point the gizmo is not null: drawMirror is set only when info->mirror is null, and
    // a null gizmo would have matched that and returned at the top.
    if (!drawMirror)
        return;
    // Only the mirror's surface takes the reflection. Its camera stood
    // mirrored through the plane, so the texture is sampled mirrored.
    gizmo->selectReflectionMap();
    CMini3D::setTextureClamp(kReflectionClamp, kReflectionStage);
    gUsePlanarReflectionUVMapping = true;
    renderParts(*info, model, &mirrorPart, 1);
    // Switched off again so that what is drawn next does not pick up the reflection.
    CMini3D::disableTextureStage(kReflectionStage);
}
