/*
 * Builds a camera's frame as a display list and then renders it. createDisplayList sets up the
 * camera, finds the rooms, lights and extra scenes that matter, and lets the level, meshes and
 * effects add their nodes. renderDisplayList then orders the scenes, culls and sorts the nodes for
 * each, and runs the nodes' callbacks under the renderer state each pass needs. The two halves
 * share the CDisplayList, and both lean on the global gPortalSet and on CMini3D, whose state is
 * global, so passes save and restore what they change. The static shadow node lists hold data only
 * while the scenes are being culled.
 */
#include "world/baseview.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/math/convex_polyhedron.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "render/render_hooks.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene/editor_tools.h"
#include "render/scene/post_process_fx.h"
#include "render/scene/render_switches.h"
#include "render/scene/static_opaque_mesh.h"
#include "world/light_context.h"
#include "world/portal_set.h"
#include "world/portal_visibility.h"
#include "world/water.h"
#include "world/world_hooks.h"

// Each PROFILE_ENTER is closed by a PROFILE_EXIT on every way out of its function, so an early
// return added later needs its own exit.
static ProfileTag gTagComputeVisibility("CBaseView_computeVisibility");
static ProfileTag gTagCreateDisplayList("CBaseView_createDisplayList");
static ProfileTag gTagComputeVisibleLightList("CBaseView_computeVisibleLightList");
static ProfileTag gTagCheckAddVisibleLight("CBaseView_checkAddVisibleLight");
static ProfileTag gTagCullAndSort("CBaseView_cullAndSortSceneDisplayLists");
static ProfileTag gTagCullAndSortOne("CBaseView_cullAndSortOneSceneDisplayList");
static ProfileTag gTagCullAndSortQsort("CBaseView_cullAndSortOneSceneDisplayList_qsort");
static ProfileTag gTagRenderScenes("CBaseView_renderScenes");
static ProfileTag gTagRenderOneSceneShadow("CBaseView_renderOneScene_shadow");
static ProfileTag gTagRenderOneSceneMirror("CBaseView_renderOneScene_mirror");
static ProfileTag gTagRenderOneSceneMain("CBaseView_renderOneScene_main");
static ProfileTag gTagRenderLitScene("CBaseView_renderLitScene");
static ProfileTag gTagOpaqueAmbient("CBaseView_opaqueAmbient");
static ProfileTag gTagOpaqueGen2OneNode("CBaseView_opaqueGen2OneNode");
static ProfileTag gTagTransparent("CBaseView_transparent");
static ProfileTag gTagTransparentOneNode("CBaseView_transparentOneNode");
static ProfileTag gTagAddToDisplayList("CBaseView_addToDisplayList");
static ProfileTag gTagComputeShadowSceneVisibility("CBaseView_computeShadowSceneVisibility");
static ProfileTag gTagIntersectVolumes("CBaseView_checkAddVisibleLight_intersectVolumes");
static ProfileTag gTagRenderDisplayList("CBaseView_renderDisplayList");
static ProfileTag gTagRenderDisplayList2D("CBaseView_renderDisplayList2D");
static ProfileTag gTagSetupViewSettings("CBaseView_setupViewSettings");
static ProfileTag gTagExecuteCallback("CBaseView_executeCallback");

// Runs during static initialisation, so it only names the texture; loading waits for cache.
static textureStruct falloffTextureNamed()
{
    textureStruct t;
    t.setName("lights\\slow_spot_falloff.tga");
    return t;
}
textureStruct CBaseView::shadowFalloffTexture = falloffTextureNamed();
// The two node lists point at arrays on the stack of cullAndSortSceneDisplayLists and are null
// outside it. The receiver list has storage of its own and stays filled after the cull, but its
// pointers lead into the display list's nodes and are good only as long as those are.
CDisplayListNode** CBaseView::shadowNodeList;
int CBaseView::shadowNodeCount;
CDisplayListNode** CBaseView::cheapShadowNodeList;
int CBaseView::cheapShadowNodeCount;
CDisplayListNode* CBaseView::cheapShadowReceiverList[kMaxCheapShadowReceivers];
int CBaseView::cheapShadowReceiverCount;

static const CVector kZero(0.0f, 0.0f, 0.0f);


// ---- Construction ------------------------------------------------------------------------------

CBaseView::CBaseView()
{
    resetCamera();
    renderOptions.setDefaults();
}

CBaseView::~CBaseView() {}

// Leaves renderOptions alone, so a reset view keeps its options. The window is empty until
// setWindow is called, and a cameraRoom of -1 stands for no room.
void CBaseView::resetCamera()
{
    position = kZero;
    angles = CEulerAngles(0.0f, 0.0f, 0.0f);
    focalLength = 28.0f;
    window[0] = window[1] = window[2] = window[3] = 0.0f;
    zoomMethod = (EZoomMethod)0;
    unusedVector = kZero;
    unusedFlag = false;
    visPos = kZero;
    cameraRoom = -1;
    visibleRoomCount = 0;
    memset(visibleRooms, 0, sizeof visibleRooms);
    for (int i = 0; i < kRenderStats; i++)
        renderStats[i].reset();
}

void CBaseView::reset()
{
    resetCamera();
}

// The actor is not used; this is the plain reset.
void CBaseView::reset(CActor*)
{
    reset();
}

float CBaseView::getNearClip()
{
    return 0.25f;
}

void CBaseView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& a)
{
    // visPos moves with the camera, since the main scene's visibility is computed from visPos and
    // not from position.
    position = visPos = pos;
    angles = a;
}

int CBaseView::getLetterboxBorderThickness()
{
    const float p = CMini3D::getPixelAspectRatio();
    const float w = window[2] - window[0];
    const float h = window[3] - window[1];
    // The height left over when the window's width is shown at the desired ratio, split between
    // top and bottom. A 1024 x 768 window with square pixels needs 576 lines, so each border is
    // 96. A window already wider than the ratio comes out negative and gets 0.
    const float t = 0.5f * (h - p * w / getLetterboxDesiredAspectRatio());
    return t < 0.0f ? 0 : (int)t;
}

float CBaseView::getLetterboxDesiredAspectRatio()
{
    return 1.7777778f;
}

void CBaseView::setWindow(float x0, float y0, float x1, float y1)
{
    window[0] = x0;
    window[1] = y0;
    window[2] = x1;
    window[3] = y1;
}

bool CBaseView::cache(CStrList& errors, CStrList& warnings)
{
    DynamicString error;
    if (!CMini3D::cacheTexture(&shadowFalloffTexture, error, warnings)) {
        errors.add(error);
        return false;
    }
    return true;
}

// ---- Building the frame -------------------------------------------------------------------------

void CBaseView::createDisplayList(CDisplayList& dl)
{
    PROFILE_ENTER(gTagCreateDisplayList);
    // The order is fixed: the settings give scene 0 its camera, visibility works from that camera,
    // and the nodes come last, once the rooms and lights are known.
    dl.reset();
    setupViewSettings(dl);
    computeVisibility(dl);
    addToDisplayList(dl);
    PROFILE_EXIT(gTagCreateDisplayList);
}

// Clamps the level's diagonal to 2048 to 30000, so 500 gives 2048 and 50000 gives 30000. Fog may
// then shorten it, even below 2048: a fogEnd of 1500 gives 1500. That needs a fogMax of at least
// 1, because thinner fog would leave the cut visible.
float getViewFarClip(float diagonal, bool fogOn, float fogEnd, float fogMax)
{
    float far = diagonal < 2048.0f ? 2048.0f : diagonal > 30000.0f ? 30000.0f : diagonal;
    if (fogOn && fogMax >= 1.0f && fogEnd < far)
        far = fogEnd;
    return far;
}

void CBaseView::setupViewSettings(CDisplayList& dl)
{
    PROFILE_ENTER(gTagSetupViewSettings);
    dl.view = this;
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setProjectionMode(0);
    // The default focal length of 28 gives a zoom of about 1.556.
    CMini3D::setZoom(focalLength * 0.055555556f, zoomMethod);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(angles);
    CMini3D::setOrigin(kZero);
    const CBoundingBox3D& box = gPortalSet->getBoundingBox();
    // A box whose min lies beyond its max is empty, as in a level without rooms. Its diagonal
    // counts as 0, which getViewFarClip raises to 2048.
    const float diagonal = box.min.x <= box.max.x ? (box.max - box.min).length() : 0.0f;
    int r, g, b;
    float fogBegin, fogEnd, fogMax;
    gPortalSet->getFog(&r, &g, &b, &fogBegin, &fogEnd, &fogMax);
    const bool fog = gPortalSet->fogOn && gPortalSet->fogAllowed;
    CMini3D::setNearFarClippingPlane(getNearClip(), getViewFarClip(diagonal, fog, fogEnd, fogMax));
    // The options are copied into the list, so the passes that read them there see one set for the
    // whole frame.
    dl.renderOptions = renderOptions;
    dl.sceneCount = 1;
    // Copies the camera back out of CMini3D, so it must come after the window, zoom, position,
    // orientation and clipping plane calls above.
    dl.scenes[0].setCameraFromMini3D();
    dl.scenes[0].view = this;
    PROFILE_EXIT(gTagSetupViewSettings);
}

void CBaseView::computeVisibility(CDisplayList& dl)
{
    PROFILE_ENTER(gTagComputeVisibility);
    CDisplayListScene& main = dl.scenes[0];
    main.kind = eSceneMain;
    LevelVisibility::setVisPos(main, visPos);
    main.setClipRegion2D(window[0], window[1], window[2], window[3]);
    CConvexPolyhedron frustum;
    main.get3DClipVolumeFromViewFrustum(&frustum, false);
    // A degenerate frustum is only reported; the frame goes on.
    if (!main.frustumVolume.setup(frustum))
        debugPrint("**WARNING** Display list main scene clip volume is degenerate\n");
    if (dl.renderOptions.usePortalVisibility)
        LevelVisibility::computeVisibility(main);
    else
        LevelVisibility::computeTrivialVisibility(main);
    LevelVisibility::copyToPortalGlobals(main);

    // Each step feeds the next. The gizmos' scenes must have their rooms before the lights are
    // gathered, since a light counts if any scene sees its room. The moon is fetched with the
    // lights, before its shadow scene is set up, and the master clip volume reads the lights of
    // the finished scenes.
    setupRTTScenes(dl);
    computeRTTSceneVisibility(dl);
    computeVisibleVolume(dl);
    computeVisibleLightList(dl);
    setupShadowMapScenes(dl);
    computeMasterClipVolume(dl);
    computeShadowSceneVisibility(dl);

    for (int s = 0; s < dl.sceneCount; s++) {
        const CDisplayListScene& scene = dl.scenes[s];
        // The light is tested first, then the mirror or target; whatever is left, depth scenes
        // without either included, counts as main. The bits add up, so a room seen both directly
        // and in a mirror carries both.
        const u8 bit = scene.light ? CDisplayList::kRoomSeenShadow
                     : (scene.mirror || scene.renderTarget) ? CDisplayList::kRoomSeenMirror
                                                             : CDisplayList::kRoomSeenMain;
        for (int i = 0; i < scene.visibleRoomCount; i++) {
            const int room = scene.visibleRoomList[i];
            if (room >= 0 && room < CDisplayList::kMaxRooms)
                dl.roomVisibility[room] |= bit;
        }
    }
    PROFILE_EXIT(gTagComputeVisibility);
}

// The gizmos' scenes: the render-to-texture gizmos' after the mirrors'.
void CBaseView::setupRTTScenes(CDisplayList& dl)
{
    dl.rttSceneCount = gGizmoScenes->addScenesToDisplayList(dl);
}

void CBaseView::computeRTTSceneVisibility(CDisplayList& dl)
{
    for (int s = 0; s < dl.sceneCount; s++) {
        CDisplayListScene& scene = dl.scenes[s];
        // The main scene has its rooms already and is passed over here.
        if (scene.mirror || scene.renderTarget || scene.kind == eSceneDepth)
            LevelVisibility::computeVisibility(scene);
    }
}

void CBaseView::computeVisibleVolume(CDisplayList& dl)
{
    // A level without rooms yet (its box is empty) is seen whole, as
    // without portal visibility, rather than through an empty volume.
    const CBoundingBox3D& box = gPortalSet->getBoundingBox();
    if (dl.renderOptions.usePortalVisibility && box.min.x <= box.max.x) {
        // This is the box of the whole level, not of the rooms seen. The polyhedron is kept beside
        // the volume because checkAddVisibleLight cuts it with a light's planes and
        // computeMasterClipVolume grows it.
        dl.visibleVolumePolyhedron.setToBox(box);
    } else {
        const float k = 32767.0f;
        dl.visibleVolumePolyhedron.setToBox(CBoundingBox3D(CVector(-k, -k, -k), CVector(k, k, k)));
    }
    if (!dl.visibleVolume.setup(dl.visibleVolumePolyhedron))
        debugPrint("**WARNING** Display list visible volume is degenerate\n");
}

static bool roomIsOutdoor(int room)
{
    // The range test lets callers pass the result of findRoomForPoint directly: -1, a point in no
    // room, is not outdoor.
    return room >= 0 && room < gPortalSet->getRoomCount() && gPortalSet->getRoom(room)->outdoor;
}

void CBaseView::computeVisibleLightList(CDisplayList& dl)
{
    PROFILE_ENTER(gTagComputeVisibleLightList);
    dl.activeLightCount = 0;
    CPortalSet& level = *gPortalSet;
    if (dl.renderOptions.useRoomLights) {
        enum { kMaxSeenLights = 2000 };
        // Marks the lights already looked at, so one that is listed in several rooms, or in a room
        // seen by several scenes, is added once. The array is static and cleared on each call, so
        // the function must not run twice at the same time.
        static u8 seen[kMaxSeenLights];
        memset(seen, 0, sizeof seen);
        for (int s = 0; s < dl.sceneCount; s++) {
            const CDisplayListScene& scene = dl.scenes[s];
            for (int i = 0; i < scene.visibleRoomCount; i++) {
                const int r = scene.visibleRoomList[i];
                if (r < 0 || r >= level.getRoomCount())
                    continue;
                const CRoom& room = *level.getRoom(r);
                for (int j = 0; j < room.staticLightCount; j++) {
                    const int index = room.staticLights[j];
                    if (index < 0 || index >= kMaxSeenLights || index >= level.getPortalLightCount() || seen[index])
                        continue;
                    seen[index] = 1;
                    CPortalLight* light = level.getPortalLight(index);
                    if (light->on)
                        checkAddVisibleLight(dl, light);
                }
            }
        }
    } else {
        // Without room lights, the lights that are on are tried whatever rooms are seen;
        // checkAddVisibleLight still tests each.
        for (int i = 0; i < level.getPortalLightCount(); i++)
            if (level.getPortalLight(i)->on)
                checkAddVisibleLight(dl, level.getPortalLight(i));
    }

    level.getMoon(dl);
    // A moon of colour 0 is treated as no moon. Otherwise it is visible as soon as one scene sees
    // one outdoor room: the break leaves the inner loop and the condition on moonVisible ends the
    // outer one.
    if (dl.moonLight.colour != 0)
        for (int s = 0; s < dl.sceneCount && !dl.moonVisible; s++)
            for (int i = 0; i < dl.scenes[s].visibleRoomCount; i++)
                if (roomIsOutdoor(dl.scenes[s].visibleRoomList[i])) {
                    dl.moonVisible = true;
                    break;
                }

    // The dynamic lights come last, so when the active list is full they are the ones dropped.
    for (int i = 0; i < gDynamicLightQueue->count; i++)
        checkAddVisibleLight(dl, &gDynamicLightQueue->lights[i]);
    PROFILE_EXIT(gTagComputeVisibleLightList);
}

// The light's room must be seen by a camera that is not a light's, or lie
// next to a room that is.
static bool lightRoomReached(const CDisplayList& dl, int lightRoom)
{
    // Only direct neighbours count. If a camera sees room 3, whose neighbours are 4 and 5, a light
    // in room 4 is reached, but one in room 6 that touches only room 4 is not.
    for (int s = 0; s < dl.sceneCount; s++) {
        const CDisplayListScene& scene = dl.scenes[s];
        if (scene.light)
            continue;
        for (int i = 0; i < scene.visibleRoomCount; i++) {
            const int r = scene.visibleRoomList[i];
            if (r == lightRoom)
                return true;
            if (r < 0 || r >= gPortalSet->getRoomCount())
                continue;
            const CRoom& room = *gPortalSet->getRoom(r);
            for (int j = 0; j < room.adjacentRoomCount; j++)
                if (room.adjacentRooms[j] == lightRoom)
                    return true;
        }
    }
    return false;
}

// Adds the light to the active list if it can affect what is seen, and works out the volume it
// lights. Simple and shadowless lights get a cheap box test; the others are tested against the
// visible volume and the rooms reached. Every rejection leaves activeLightCount as it was.
void CBaseView::checkAddVisibleLight(CDisplayList& dl, const CBasicLightInfo* l)
{
    PROFILE_ENTER(gTagCheckAddVisibleLight);
    if (dl.activeLightCount >= CDisplayList::kMaxActiveLights) {
        debugPrint("WARNING - too many visible lights\n");
        PROFILE_EXIT(gTagCheckAddVisibleLight);
        return;
    }
    // A light that affects neither set nor actors is dropped. With skipLightMappedLights, so is a
    // light-mapped one, unless it also lights actors, which the set's light maps do not cover.
    if ((!l->lightSetFlag && !l->lightActorFlag) ||
        (dl.renderOptions.skipLightMappedLights && l->lightMapped && !l->lightActorFlag)) {
        PROFILE_EXIT(gTagCheckAddVisibleLight);
        return;
    }
    if (l->simpleLight || l->noShadows) {
        if (dl.checkBox(l->worldBox, 0x1)) {
            CActiveLightInfo& a = dl.activeLights[dl.activeLightCount++];
            a = *l;
            a.precomputeStuff();
            a.computeWorldToLightMatrix(nullptr);
            a.shadowSceneIndex = -1;
            // The world box serves as both volumes here; no exact clip volume is worked out for
            // these lights.
            a.litVolume.setToBox(l->worldBox);
            a.shadowCasterVolume.setToBox(l->worldBox);
        }
        PROFILE_EXIT(gTagCheckAddVisibleLight);
        return;
    }
    // The result is used as -1 for outside, 0 for partly inside and 1 for wholly inside. A light
    // whose position is in no room has lightRoom -1 and skips the room test, so only its box
    // decides.
    const int c = dl.visibleVolume.classifyBox(l->worldBox);
    const int lightRoom = gPortalSet->findRoomForPoint(l->position);
    if (c == -1 || (lightRoom >= 0 && !lightRoomReached(dl, lightRoom))) {
        PROFILE_EXIT(gTagCheckAddVisibleLight);
        return;
    }
    CConvexPolyhedron region;
    if (c == 0) {
        // Without shadows the plain box will do as the lit region. With them, the visible
        // polyhedron is cut by the light's own planes, and if nothing remains the light is
        // dropped. The arrays have room for 8 planes, so getWorldSpaceClipPlanes must not return
        // more.
        if (!l->castActorShadows && !l->castSetShadows) {
            region.setToBox(l->worldBox);
        } else {
            PROFILE_ENTER(gTagIntersectVolumes);
            region = dl.visibleVolumePolyhedron;
            CVector normals[8];
            float dists[8];
            const int n = l->getWorldSpaceClipPlanes(normals, dists);
            const bool kept = region.intersectHalfSpaces(n, normals, dists);
            PROFILE_EXIT(gTagIntersectVolumes);
            if (!kept) {
                PROFILE_EXIT(gTagCheckAddVisibleLight);
                return;
            }
        }
    }
    // The slot is filled before the count goes up. If the volume setup below fails, the count
    // still points at this slot and the next light overwrites it.
    CActiveLightInfo& a = dl.activeLights[dl.activeLightCount];
    a = *l;
    if (c == 1) {
        // The box lies wholly inside the visible volume, so the light's own clip volume needs no
        // cutting and region stays unused.
        l->getWorldSpaceClipVolume(&a.litVolume);
    } else if (!a.litVolume.setup(region)) {
        PROFILE_EXIT(gTagCheckAddVisibleLight);
        return;
    }
    a.precomputeStuff();
    a.computeWorldToLightMatrix(nullptr);
    dl.activeLightCount++;
    a.shadowSceneIndex = -1;
    // Starts empty, unlike for the simple lights above, whose casters are bounded by the box.
    a.shadowCasterVolume.setEmpty();
    PROFILE_EXIT(gTagCheckAddVisibleLight);
}

void CBaseView::setupShadowMapScenes(CDisplayList& dl)
{
    // The three scene slots are the list's whole table.
    if (dl.sceneCount >= CDisplayList::kMaxScenes)
        GTFO("CBaseView::setupShadowMapScenes - No free display list scene for the shadow scene");
    // One shadow scene is added on each call, for the moon, whether or not moonVisible is set. Its
    // camera begins as a copy of what CMini3D holds, and its volume is the box of the whole level.
    // The address of dl.moonLight is what computeShadowSceneVisibility later recognises it by.
    CDisplayListScene& scene = dl.scenes[dl.sceneCount];
    scene.reset();
    scene.kind = eSceneShadow;
    scene.light = &dl.moonLight;
    scene.setCameraFromMini3D();
    LevelVisibility::setDefaultVisPos(scene);
    scene.setDefaultClipRegion2D();
    scene.frustumVolume.setToBox(gPortalSet->getBoundingBox());
    dl.sceneCount++;
}

void CBaseView::computeMasterClipVolume(CDisplayList& dl)
{
    // Starts from the visible volume and takes in the lights' positions, so that objects standing
    // between a light and the visible space lie inside too. Simple lights and the one named moon
    // add nothing.
    CConvexPolyhedron grown = dl.visibleVolumePolyhedron;
    for (int s = 0; s < dl.sceneCount; s++) {
        const CDisplayListScene& scene = dl.scenes[s];
        const CBasicLightInfo* l = scene.light;
        if (!l || l->simpleLight || !__zevi_stricmp(l->name, "moon"))
            continue;
        if (scene.projectionMode == 1) {
            // The two low bits of i choose the corner: 0 is (-, -), 1 is (+, -), 2 is (-, +) and 3
            // is (+, +). A light of size 100 x 40 adds points 50 and 20 from its position along
            // its own axes.
            for (int i = 0; i < 4; i++) {
                const float sx = (i & 1) ? 0.5f : -0.5f;
                const float sy = (i & 2) ? 0.5f : -0.5f;
                grown.addPoint(l->position + l->axes.xformB2I(CVector(sx * l->size.x, sy * l->size.y, 0.0f)));
            }
        } else {
            grown.addPoint(scene.position);
        }
    }
    if (!dl.masterClipVolume.setup(grown))
        debugPrint("**WARNING** Display list master clip volume is empty\n");
}

void CBaseView::computeShadowSceneVisibility(CDisplayList& dl)
{
    PROFILE_ENTER(gTagComputeShadowSceneVisibility);
    CPortalSet& level = *gPortalSet;
    // Starts at 1 because scene 0 is the main view, which has its rooms already.
    for (int s = 1; s < dl.sceneCount; s++) {
        CDisplayListScene& scene = dl.scenes[s];
        if (!scene.light)
            continue;
        if (scene.light->simpleLight) {
            LevelVisibility::computeSimpleVisibility(scene);
        } else if (scene.light != &dl.moonLight && scene.light != &dl.spareLight) {
            LevelVisibility::computeVisibility(scene);
        } else {
            // The moon shades only outdoor rooms; the level names whether its
            // shadow scene floods through the doorways.
            if (!__zevi_stricmp(level.getSetName(), level.portalShadowSetName))
                LevelVisibility::computeVisibility(scene);
            else
                LevelVisibility::computeTrivialVisibility(scene);
            // Squeezes the list in place: rooms 2, 5 and 7 with 5 indoors become 2 and 7, and the
            // count 2. kept never passes i, so no entry is overwritten before it is read.
            int kept = 0;
            for (int i = 0; i < scene.visibleRoomCount; i++)
                if (roomIsOutdoor(scene.visibleRoomList[i]))
                    scene.visibleRoomList[kept++] = scene.visibleRoomList[i];
            scene.visibleRoomCount = kept;
        }
    }
    PROFILE_EXIT(gTagComputeShadowSceneVisibility);
}

void CBaseView::addToDisplayList(CDisplayList& dl)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    // The mesh list is emptied before the level adds its part and adds its own nodes after, so
    // meshes gathered in between belong to this frame only.
    gStaticOpaqueMeshList->reset();
    gPortalSet->addToDisplayList(dl);
    gStaticOpaqueMeshList->addToDisplayList(dl);
    gFx->addToDisplayList(dl);
    PROFILE_EXIT(gTagAddToDisplayList);
}

// createDisplayList does not call this and resets the list when it starts, so debug nodes must be
// added after it and before renderDisplayList.
void CBaseView::addDebugToDisplayList(CDisplayList& dl)
{
    gEd->addQueuedRenderCallsToDisplayList(dl);
    gFx->addDebugToDisplayList(dl);
}

// ---- Rendering the frame -----------------------------------------------------------------------------

void CBaseView::renderDisplayList(CDisplayList& dl)
{
    PROFILE_ENTER(gTagRenderDisplayList);
    for (int i = 0; i < kRenderStats; i++)
        renderStats[i].reset();
    // Rendering needs both steps done first: renderScenes walks sceneRenderList, and each scene
    // draws from its sorted nodes.
    computeSceneRenderList(dl);
    cullAndSortSceneDisplayLists(dl);
    renderScenes(dl);
    const CPortalSet& level = *gPortalSet;
    cameraRoom = level.visibilityRoom;
    // Copies the level's visible rooms into the view, cut to the size of the view's own array.
    visibleRoomCount = level.visibleRoomCount < kMaxVisibleRooms ? level.visibleRoomCount : kMaxVisibleRooms;
    for (int i = 0; i < visibleRoomCount; i++)
        visibleRooms[i] = level.visibleRooms[i];
    PROFILE_EXIT(gTagRenderDisplayList);
}

// Scenes without a light go first, from the highest index down, then those with one. With the main
// view at 0, a mirror at 1 and the moon's shadow at 2, the order is 1, 0, 2, so the mirror's
// texture is drawn before the main scene can show it. Each scene lands in exactly one group, so
// the list holds sceneCount entries, as renderScenes expects.
void CBaseView::computeSceneRenderList(CDisplayList& dl)
{
    int n = 0;
    for (int s = dl.sceneCount - 1; s >= 0; s--)
        if (!dl.scenes[s].light)
            dl.sceneRenderList[n++] = &dl.scenes[s];
    for (int s = dl.sceneCount - 1; s >= 0; s--)
        if (dl.scenes[s].light)
            dl.sceneRenderList[n++] = &dl.scenes[s];
}

// Ascending by key. Nodes with equal keys may come out in either order, since qsort is not stable.
int CBaseView::displayListSortFunc(const void* a, const void* b)
{
    const float ka = ((const CDisplayListScene::SSortedNode*)a)->key;
    const float kb = ((const CDisplayListScene::SSortedNode*)b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

void CBaseView::cullAndSortSceneDisplayLists(CDisplayList& dl)
{
    PROFILE_ENTER(gTagCullAndSort);
    CDisplayListNode* shadowNodes[CDisplayList::kMaxNodes];
    CDisplayListNode* cheapShadowNodes[CDisplayList::kMaxNodes];
    shadowNodeList = shadowNodes;
    cheapShadowNodeList = cheapShadowNodes;
    shadowNodeCount = cheapShadowNodeCount = 0;
    cheapShadowReceiverCount = 0;
    // The nodes are sorted into lists once, so each light's scene walks only the shadow casters. A
    // node can enter several lists. Receivers beyond the array's size are left out.
    for (int i = 0; i < dl.nodeCount; i++) {
        CDisplayListNode* n = &dl.nodes[i];
        if (n->flags & eDLNodeCastsShadow)
            shadowNodes[shadowNodeCount++] = n;
        if (n->flags & eDLNodeCheapShadow)
            cheapShadowNodes[cheapShadowNodeCount++] = n;
        if ((n->flags & eDLNodeShadowReceiver) && cheapShadowReceiverCount < kMaxCheapShadowReceivers)
            cheapShadowReceiverList[cheapShadowReceiverCount++] = n;
    }
    for (int s = 0; s < dl.sceneCount; s++)
        cullAndSortOneSceneDisplayList(dl, &dl.scenes[s]);
    // The arrays end with this function, so the pointers must not outlive it. Null also tells
    // cullAndSortOneSceneDisplayList to fall back on the full node list.
    shadowNodeList = cheapShadowNodeList = nullptr;
    shadowNodeCount = cheapShadowNodeCount = 0;
    PROFILE_EXIT(gTagCullAndSort);
}

// The distance from the point to the nearest point of the node's box.
static float distanceToNodeBox(const CDisplayListNode& n, const CVector& p)
{
    // Works in the box's own axes, where the nearest point is found by clamping each coordinate.
    // With half extents of 1 and a local point (3, 0, 5) the gaps are 2, 0 and 4, which gives
    // about 4.47. A point inside the box gives 0.
    const CVector local = n.orientation.xformI2B(p - n.centre);
    const float h[3] = {n.halfExtents.x, n.halfExtents.y, n.halfExtents.z};
    const float l[3] = {local.x, local.y, local.z};
    float d2 = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float c = l[i] < -h[i] ? -h[i] : l[i] > h[i] ? h[i] : l[i];
        d2 += (l[i] - c) * (l[i] - c);
    }
    return sqrtf(d2);
}

// Set geometry and actors have separate shadow switches on a light; the node's flag picks the one
// that applies.
static bool lightShadowsNode(const CBasicLightInfo& l, const CDisplayListNode& n)
{
    return (n.flags & eDLNodeSetGeometry) ? l.castSetShadows : l.castActorShadows;
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& dl, CDisplayListScene* scene)
{
    PROFILE_ENTER(gTagCullAndSortOne);
    scene->nodeCount = 0;
    const bool portals = dl.renderOptions.usePortalVisibility;
    // A camera's scene is culled and sorted by distance. A light's scene, further down, is only
    // culled.
    if (!scene->light) {
        scene->cameraOutdoors = roomIsOutdoor(gPortalSet->findRoomForPoint(scene->position));
        const float far = scene->farDist;
        const float* m = scene->viewProj;
        for (int i = 0; i < dl.nodeCount; i++) {
            CDisplayListNode* n = &dl.nodes[i];
            if (!(n->flags & (eDLNodeHasOpaque | eDLNodeHasTransparent)))
                continue;
            if (portals && LevelVisibility::cullNode(*scene, *n))
                continue;
            float d;
            // Either the centre's depth through the view-projection matrix, less the radius, or
            // the distance to the box. Both estimate the node's nearest part, not its centre.
            if (n->flags & eDLNodeSortByDepth)
                d = n->centre.x * m[2] + n->centre.y * m[6] + n->centre.z * m[10] + m[14] - n->radius;
            else
                d = distanceToNodeBox(*n, scene->position);
            // Nearer nodes get a larger t, never below 1. Opaque keys are negated, which puts them
            // near to far and, barring large negative biases, ahead of the transparent ones, which
            // run far to near. With far 2048 and no bias, opaque nodes at 100 and 1000 get -1948
            // and -1048, so the near one is first; transparent ones get 1948 and 1048, so the far
            // one is first.
            const float t = far - d >= 1.0f ? far - d : 1.0f;
            float key = n->sortBias + t;
            if (!(n->flags & eDLNodeHasTransparent))
                key = -key;
            // addedNodes keeps the nodes in the order they were added, as the sort below moves
            // only sortedNodes.
            scene->addedNodes[scene->nodeCount] = n;
            scene->sortedNodes[scene->nodeCount].node = n;
            scene->sortedNodes[scene->nodeCount].key = key;
            scene->nodeCount++;
        }
        PROFILE_ENTER(gTagCullAndSortQsort);
        qsort(scene->sortedNodes, scene->nodeCount, sizeof scene->sortedNodes[0], displayListSortFunc);
        PROFILE_EXIT(gTagCullAndSortQsort);
        PROFILE_EXIT(gTagCullAndSortOne);
        return;
    }
    const CBasicLightInfo& l = *scene->light;
    // Shadow nodes all get key 0 and are not sorted, so they stay in the display list's order.
    auto take = [&](CDisplayListNode* n) {
        if (!lightShadowsNode(l, *n) || (portals && scene->cullNodeFast(*n)))
            return;
        scene->sortedNodes[scene->nodeCount].node = n;
        scene->sortedNodes[scene->nodeCount].key = 0.0f;
        scene->nodeCount++;
    };
    if (shadowNodeList) {
        // A simple light takes only cheap-shadow nodes that carry its own tag; other lights try
        // every caster.
        if (l.simpleLight) {
            for (int i = 0; i < cheapShadowNodeCount; i++)
                if (cheapShadowNodeList[i]->lightTag == l.lightTag)
                    take(cheapShadowNodeList[i]);
        } else {
            for (int i = 0; i < shadowNodeCount; i++)
                take(shadowNodeList[i]);
        }
    } else {
        // Used when the gathered lists are not set up, that is, outside
        // cullAndSortSceneDisplayLists. The flags are then tested node by node.
        for (int i = 0; i < dl.nodeCount; i++) {
            CDisplayListNode* n = &dl.nodes[i];
            if ((n->flags & eDLNodeCastsShadow) && (!l.simpleLight || (n->flags & eDLNodeCheapShadow)))
                take(n);
        }
    }
    PROFILE_EXIT(gTagCullAndSortOne);
}

void CBaseView::renderScenes(CDisplayList& dl)
{
    PROFILE_ENTER(gTagRenderScenes);
    for (int i = 0; i < dl.sceneCount; i++)
        renderOneScene(dl, dl.sceneRenderList[i]);
    PROFILE_EXIT(gTagRenderScenes);
}

void CBaseView::renderOneScene(CDisplayList& dl, CDisplayListScene* scene)
{
    // A scene with a light is a shadow scene whatever its kind; the kind matters only for scenes
    // without light, mirror or target.
    if (scene->light) {
        PROFILE_ENTER(gTagRenderOneSceneShadow);
        CMini3D::beginScene();
        renderShadowSceneGen2(dl, scene);
        PROFILE_EXIT(gTagRenderOneSceneShadow);
    } else if (scene->mirror || scene->renderTarget) {
        PROFILE_ENTER(gTagRenderOneSceneMirror);
        beginRenderRTTScene(dl, scene);
        renderRTTScene(dl, scene);
        endRenderRTTScene(dl, scene);
        PROFILE_EXIT(gTagRenderOneSceneMirror);
    } else if (scene->kind == eSceneDepth) {
        beginRenderRTTScene(dl, scene);
        renderDepthScene(dl, scene);
        endRenderRTTScene(dl, scene);
    } else {
        PROFILE_ENTER(gTagRenderOneSceneMain);
        beginRenderMainScene(dl, scene);
        renderMainScene(dl, scene);
        endRenderMainScene(dl, scene);
        PROFILE_EXIT(gTagRenderOneSceneMain);
    }
}

// A depth scene draws into the current target. A reflection is drawn into
// its gizmo's texture from the mirrored camera, with depth of its own (the
// level is drawn after the actors in it), clipped at the mirror's plane and
// culled the other way when the camera's axes are mirrored. A
// render-to-texture gizmo's scene draws into its gizmo's texture.
void CBaseView::beginRenderRTTScene(CDisplayList&, CDisplayListScene* scene)
{
    if (scene->kind == eSceneDepth)
        return;
    if (scene->kind == eSceneRenderTarget && scene->renderTarget) {
        gGizmoScenes->beginRenderTargetScene(*scene);
        return;
    }
    // Past the two returns only a mirror scene with its gizmo is valid, since the code below takes
    // texture and plane from it.
    if (scene->kind != eSceneMirror || !scene->mirror)
        GTFO("CBaseView::beginRenderRTTScene - Invalid Scene Type");
    const ISceneMirror& gizmo = *scene->mirror;
    // The texture must be the target before the clear, or the clear would hit whatever was being
    // drawn to.
    CMini3D::beginRenderToTexture(gizmo.getTextureIndex(), CMini3D::kRenderToTextureDepth);
    CMini3D::beginScene();
    scene->setCameraToMini3D();
    CMini3D::clear(1);
    CMini3D::setCustomClipPlane(0, gizmo.getPlaneNormal(), gizmo.getPlaneOffset());
    CMini3D::setCustomClipPlaneEnable(0, true);
    if (scene->orientation.isMirrored())
        CMini3D::setCullMode(1);
}

void CBaseView::renderRTTScene(CDisplayList& dl, CDisplayListScene* scene)
{
    renderLitScene(dl, scene);
}

void CBaseView::endRenderRTTScene(CDisplayList&, CDisplayListScene* scene)
{
    if (scene->kind == eSceneMirror || scene->kind == eSceneRenderTarget) {
        // The clip plane and cull mode are global, and the main scene follows the reflections:
        // left on, they would cut it at the mirror's plane or show its back faces. A depth scene
        // changes neither.
        CMini3D::setCustomClipPlaneEnable(0, false);
        CMini3D::setCullMode(0);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

// Runs a node's callback under the right transform. A node with its own transform gets none set
// here, even if it also has the no-instance flag. A no-instance node is drawn with the origin at
// zero, and any other gets its origin and orientation as an instance.
void CBaseView::executeCallback(SDisplayListCallbackInfo& info, CDisplayListNode* n)
{
    PROFILE_ENTER(gTagExecuteCallback);
    const bool own = (n->flags & eDLNodeOwnTransform) != 0;
    const bool none = (n->flags & eDLNodeNoInstance) != 0;
    if (!own) {
        if (none)
            CMini3D::setOrigin(kZero);
        else
            CMini3D::setOriginAndInstance(n->origin, n->orientation);
    }
    info.node = n;
    n->callback(&info);
    // Undoes only the instance set above; in the other two cases there is none to restore.
    if (!own && !none)
        CMini3D::instanceRestore();
    PROFILE_EXIT(gTagExecuteCallback);
}

void CBaseView::renderDepthScene(CDisplayList& dl, CDisplayListScene* scene)
{
    const u32 colour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::clear(6);
    CMini3D::setOrigin(kZero);
    // Saved by hand because this pass changes polyFlag, which SSavedLitState does not hold. The
    // colour was saved above, before the clear's white was set.
    const int blendFlag = CMini3D::blendFlag;
    const int fogFlag = CMini3D::fogFlag;
    const u32 polyFlag = CMini3D::polyFlag;
    const int blend = CMini3D::mtb;
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 0;
    SDisplayListCallbackInfo info;
    resetCallbackInfo(info, dl, scene, eRenderModeDepth, &scene->frustumVolume);
    info.depthPassBlend = eMultiTextureBlendDepth;
    SRenderContext::selectMultiTextureBlend(info.depthPassBlend);
    CMini3D::polyFlag = 0xc0;
    // Nodes that have both opaque and transparent parts are drawn here too, unlike in the lit
    // opaque pass.
    for (int i = 0; i < scene->nodeCount; i++)
        if (scene->sortedNodes[i].node->flags & eDLNodeHasOpaque)
            executeCallback(info, scene->sortedNodes[i].node);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setMultiTextureBlend(blend);
    CMini3D::fogFlag = fogFlag;
    CMini3D::blendFlag = blendFlag;
    CMini3D::setARGB(colour);
}

void CBaseView::beginRenderMainScene(CDisplayList& dl, CDisplayListScene* scene)
{
    CMini3D::beginScene();
    scene->setCameraToMini3D();
    // endRenderMainScene tests the same option in the list's copy, so the begin and end calls stay
    // paired.
    if (dl.renderOptions.postProcessMainScene)
        CPostProcessFx::beginMainScene();
}

void CBaseView::renderMainScene(CDisplayList& dl, CDisplayListScene* scene)
{
    renderLitScene(dl, scene);
}

void CBaseView::endRenderMainScene(CDisplayList& dl, CDisplayListScene*)
{
    if (dl.renderOptions.postProcessMainScene)
        CPostProcessFx::endMainScene();
}

void CBaseView::renderLitScene(CDisplayList& dl, CDisplayListScene* scene)
{
    PROFILE_ENTER(gTagRenderLitScene);
    // Only generation 2 draws lit nodes; with another value the scene gets at most the wireframe.
    // Wireframe 2 draws lines over the finished scene, while 1 turns the lit pass itself into
    // lines.
    if (dl.renderOptions.lightingGeneration == 2)
        renderLitSceneGen2(dl, scene);
    if (gPortalSet->wireframe == 2)
        renderWireFrameScene(dl, scene);
    PROFILE_EXIT(gTagRenderLitScene);
}

namespace {

// The renderer state the lit and wireframe passes change and give back.
struct SSavedLitState {
    int blendFlag, destBlend, blend, lighting, fogFlag;
    u32 colour;

    void save()
    {
        blendFlag = CMini3D::blendFlag;
        destBlend = CMini3D::destBlendFlag;
        blend = CMini3D::mtb;
        lighting = CMini3D::useLighting;
        fogFlag = CMini3D::fogFlag;
        colour = CMini3D::constantColorARGB;
    }
    // Fill mode and polyFlag are not held here, so a pass that changes them has to set them back
    // itself.
    void restore() const
    {
        CMini3D::blendFlag = blendFlag;
        CMini3D::setDestBlend(destBlend);
        CMini3D::setMultiTextureBlend(blend);
        CMini3D::setLightEnable(lighting);
        CMini3D::fogFlag = fogFlag;
        CMini3D::setARGB(colour);
    }
};

} // namespace

// Starts a pass with a cleared info. Extras such as the mirror, moon light and render options must
// be set after this call, since the reset comes first. node stays null until a node is about to be
// drawn.
void CBaseView::resetCallbackInfo(SDisplayListCallbackInfo& info, CDisplayList& dl, CDisplayListScene* scene,
                                  ERenderMode mode, CClipVolume* clipVolume)
{
    info.reset();
    info.renderMode = mode;
    info.node = nullptr;
    info.displayList = &dl;
    info.view = this;
    info.scene = scene;
    info.clipVolume = clipVolume;
}

void CBaseView::renderLitSceneGen2(CDisplayList& dl, CDisplayListScene* scene)
{
    SSavedLitState saved;
    saved.save();
    gPortalSet->applyFog();
    if (gPortalSet->wireframe == 1)
        CMini3D::setFillMode((EFillMode)1);
    SDisplayListCallbackInfo info;
    // No clip volume yet: setupBasicGen2 puts in the visible volume before the first node is
    // drawn.
    resetCallbackInfo(info, dl, scene, eRenderModeDefault, nullptr);
    info.mirror = scene->mirror;
    gPortalSet->clearDisplayList(&info, true);
    if (dl.renderOptions.seeThrough) {
        CMini3D::setOpacity(0.5f);
        CMini3D::blendFlag = 1;
    }
    if (dl.moonVisible)
        info.moonLight = &dl.moonLight;
    info.setRenderOptions(dl.renderOptions);
    info.applyBasicLightingState();
    // Opaque nodes, then the water, then the transparent ones, so that transparent surfaces blend
    // over both.
    renderLitSceneOpaqueGen2(dl, scene, info);
    if (gPortalSet->shouldRenderGlobalWater(*scene))
        gWater->render(dl, scene);
    renderLitSceneTransparentGen2(dl, scene, info);
    // The see-through option leaves polyFlag at 0x40, and restore does not cover it, so it is put
    // back here along with the fill mode.
    CMini3D::polyFlag = 0xc0;
    if (gPortalSet->wireframe == 1)
        CMini3D::setFillMode((EFillMode)2);
    saved.restore();
}

// Sets the state shared by the nodes of one pass. It runs again before the transparent pass,
// because the water and the opaque nodes' callbacks have drawn in between. Without a visible moon
// both light pointers are null.
void CBaseView::setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& dl)
{
    info.renderMode = eRenderModeLitGen2;
    if (dl.moonVisible) {
        info.light = info.moonLight = &dl.moonLight;
        dl.moonLight.setRenderState();
    } else {
        info.light = info.moonLight = nullptr;
    }
    info.clipVolume = &dl.visibleVolume;
    SRenderContext::selectMultiTextureBlend(info.defaultBlend);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    if (dl.renderOptions.seeThrough) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyFlag = 0x40;
    } else {
        CMini3D::setOpacity(1.0f);
        CMini3D::polyFlag = 0xc0;
    }
}

void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode* n = info.node;
    // Set geometry keeps the pass's state. Other nodes get lights chosen for their own centre, so
    // info.node must be set before this call.
    if (n->flags & eDLNodeSetGeometry)
        return;
    SGen2SimpleLightContext context;
    context.setupForNode(info);
    context.setRenderState(n->centre, (n->flags & eDLNodeCastsShadow) != 0);
}

// The lit passes draw each node under its own light choice, with clipping
// on for its callback.
static void drawLitNode(CBaseView& view, SDisplayListCallbackInfo& info, CDisplayListNode* n, bool transparent)
{
    // Remembered and put back at the end, so that one node's lighting does not carry over to the
    // next.
    const int lighting = CMini3D::useLighting;
    // Set here although executeCallback sets it too, because setupNodeGen2 reads it first.
    info.node = n;
    view.setupNodeGen2(info);
    // Transparent nodes get full ambient light; this must follow setupNodeGen2 to override what
    // that chose.
    if (transparent)
        CMini3D::setAmbientLight(1.0f);
    SRenderContext::selectMultiTextureBlend(info.defaultBlend);
    CMini3D::enableClipping();
    CBaseView::executeCallback(info, n);
    CMini3D::enableClipping();
    CMini3D::setLightEnable(lighting);
}

void CBaseView::renderLitSceneOpaqueGen2(CDisplayList& dl, CDisplayListScene* scene, SDisplayListCallbackInfo& info)
{
    PROFILE_ENTER(gTagOpaqueAmbient);
    setupBasicGen2(info, dl);
    for (int i = 0; i < scene->nodeCount; i++) {
        CDisplayListNode* n = scene->sortedNodes[i].node;
        // A node with both flags is left to the transparent pass, so it is drawn once. The sorted
        // keys make this loop run near to far.
        if ((n->flags & eDLNodeHasOpaque) && !(n->flags & eDLNodeHasTransparent)) {
            PROFILE_ENTER(gTagOpaqueGen2OneNode);
            drawLitNode(*this, info, n, false);
            PROFILE_EXIT(gTagOpaqueGen2OneNode);
        }
    }
    PROFILE_EXIT(gTagOpaqueAmbient);
}

void CBaseView::renderLitSceneTransparentGen2(CDisplayList& dl, CDisplayListScene* scene,
                                              SDisplayListCallbackInfo& info)
{
    PROFILE_ENTER(gTagTransparent);
    setupBasicGen2(info, dl);
    for (int i = 0; i < scene->nodeCount; i++) {
        CDisplayListNode* n = scene->sortedNodes[i].node;
        // Takes mixed nodes as well as purely transparent ones, far to near, so nearer surfaces
        // blend over those behind them.
        if (n->flags & eDLNodeHasTransparent) {
            PROFILE_ENTER(gTagTransparentOneNode);
            drawLitNode(*this, info, n, true);
            PROFILE_EXIT(gTagTransparentOneNode);
        }
    }
    PROFILE_EXIT(gTagTransparent);
}

void CBaseView::renderWireFrameScene(CDisplayList& dl, CDisplayListScene* scene)
{
    SSavedLitState saved;
    saved.save();
    gPortalSet->applyFog();
    SDisplayListCallbackInfo info;
    resetCallbackInfo(info, dl, scene, eRenderModeRaw, &dl.visibleVolume);
    // Default options with lighting mode 2 are used instead of the list's own, so options such as
    // see-through do not affect the lines.
    SRenderOptions options;
    options.setDefaults();
    options.setLightingMode(2);
    info.setRenderOptions(options);
    info.applyBasicLightingState();
    CMini3D::setFillMode((EFillMode)1);
    CMini3D::setARGB(0xFFFFFFFFu);
    for (int i = 0; i < scene->nodeCount; i++) {
        CDisplayListNode* n = scene->sortedNodes[i].node;
        if (n->flags & (eDLNodeHasOpaque | eDLNodeHasTransparent)) {
            // Chosen again for each node, since the callback before may have selected a material
            // of its own.
            CMini3D::selectWhiteSelfIlluminatedMaterial();
            executeCallback(info, n);
        }
    }
    CMini3D::setFillMode((EFillMode)2);
    saved.restore();
}

// The array holds pointers, hence the double indirection. Within a layer the lower address wins,
// and as the nodes sit in one array that is the order they were added. Layers 2, 1, 1 at indices
// 0, 1, 2 are drawn as 1, 2, 0.
int CBaseView::node2DCompareByLayerThenStable(const void* a, const void* b)
{
    const SDisplayListNode2D* na = *(const SDisplayListNode2D* const*)a;
    const SDisplayListNode2D* nb = *(const SDisplayListNode2D* const*)b;
    if (na->layer != nb->layer)
        return na->layer < nb->layer ? -1 : 1;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

void CBaseView::renderDisplayList2D(CDisplayList& dl)
{
    if (dl.node2DCount < 1)
        return;
    PROFILE_ENTER(gTagRenderDisplayList2D);
    // Pointers are sorted and the nodes stay where they are; moving them would spoil the
    // comparison by address.
    SDisplayListNode2D* sorted[CDisplayList::kMaxNodes2D];
    for (int i = 0; i < dl.node2DCount; i++)
        sorted[i] = &dl.nodes2D[i];
    qsort(sorted, dl.node2DCount, sizeof sorted[0], node2DCompareByLayerThenStable);
    for (int i = 0; i < dl.node2DCount; i++) {
        SDisplayListCallbackInfo2D info = {sorted[i], &dl, this};
        sorted[i]->callback(&info);
    }
    PROFILE_EXIT(gTagRenderDisplayList2D);
}

void CBaseView::renderShadowMapDebug2d(CDisplayList&) {}
