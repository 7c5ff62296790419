// A view: a camera that builds one frame's display list and renders it.
//
// The game draws each of its views by giving it a screen window and calling
// createDisplayList (reset the list, set the camera, compute the visibility,
// the lights and the shadow scene, let the level, the static meshes, the
// effects and the actors add their nodes) and renderDisplayList (order the
// scenes, cull and sort each one's nodes, render them: mirror or
// render-to-texture scene, main scene, shadow scene). Every step is virtual
// so that a derived view can replace it; the game's own view adds the 2D
// pass and its debug nodes.
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "render/resources/mini3d.h"
#include "render/resources/render_stats.h"
#include "render/resources/texture_struct.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"

class CActor;
class CStrList;

class CBaseView : public ISceneView {
public:
    enum { kMaxVisibleRooms = 75, kRenderStats = 5 };

    CBaseView();
    virtual ~CBaseView();
    // The view a display list or a callback names; null for none.
    static CBaseView* fromScene(ISceneView* view) { return static_cast<CBaseView*>(view); }
    // The camera defaults again; the render options are kept.
    virtual void reset();
    virtual void reset(CActor*);
    virtual float getNearClip();   // 0.25
    virtual void applyStreamingCinemat(const CVector& pos, const CEulerAngles& angles);
    // Height of each black bar that letterboxes the window to the desired
    // aspect; 0 when the window is already as wide.
    virtual int getLetterboxBorderThickness();
    virtual float getLetterboxDesiredAspectRatio();   // 16/9

    virtual void createDisplayList(CDisplayList& dl);
    virtual void setupViewSettings(CDisplayList& dl);
    virtual void computeVisibility(CDisplayList& dl);
    virtual void setupRTTScenes(CDisplayList& dl);
    virtual void computeRTTSceneVisibility(CDisplayList& dl);
    virtual void computeVisibleVolume(CDisplayList& dl);
    virtual void computeVisibleLightList(CDisplayList& dl);
    virtual void checkAddVisibleLight(CDisplayList& dl, const CBasicLightInfo* light);
    virtual void computeMasterClipVolume(CDisplayList& dl);
    virtual void setupShadowMapScenes(CDisplayList& dl);
    virtual void computeShadowSceneVisibility(CDisplayList& dl);
    virtual void addToDisplayList(CDisplayList& dl);
    virtual void addDebugToDisplayList(CDisplayList& dl);

    virtual void renderDisplayList(CDisplayList& dl);
    virtual void computeSceneRenderList(CDisplayList& dl);
    virtual void cullAndSortSceneDisplayLists(CDisplayList& dl);
    virtual void cullAndSortOneSceneDisplayList(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderScenes(CDisplayList& dl);
    virtual void renderOneScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void beginRenderRTTScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderRTTScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void endRenderRTTScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderDepthScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderLitScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderWireFrameScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void beginRenderMainScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderMainScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void endRenderMainScene(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderLitSceneOpaqueGen2(CDisplayList& dl, CDisplayListScene* scene, SDisplayListCallbackInfo& info);
    virtual void renderLitSceneTransparentGen2(CDisplayList& dl, CDisplayListScene* scene,
                                               SDisplayListCallbackInfo& info);
    virtual void renderLitSceneGen2(CDisplayList& dl, CDisplayListScene* scene);
    virtual void renderShadowSceneGen2(CDisplayList& dl, CDisplayListScene* scene);
    virtual void setupNodeGen2(SDisplayListCallbackInfo& info);
    // False when the node gets no shadow: too far from the eye, or the light
    // is not visible.
    virtual bool beginRenderNodeShadowGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene* mainScene);
    virtual void endRenderNodeShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderNodeShadowOnSetGen2(CBasicLightInfo* light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene* mainScene);
    virtual void renderCheapShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderDisplayList2D(CDisplayList& dl);
    virtual void renderShadowMapDebug2d(CDisplayList& dl);

    void setWindow(float x0, float y0, float x1, float y1);
    // Caches the node shadows' fall-off texture; false with the reason in errors.
    bool cache(CStrList& errors, CStrList& warnings);
    void setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& dl);
    // A pass's callback info: reset, then this view, the list, the scene,
    // the mode and the clip volume; no node yet.
    void resetCallbackInfo(SDisplayListCallbackInfo& info, CDisplayList& dl, CDisplayListScene* scene,
                           ERenderMode mode, CClipVolume* clipVolume);
    // Ascending keys.
    static int displayListSortFunc(const void* a, const void* b);
    // Ascending layers; equal layers in the order they were added.
    static int node2DCompareByLayerThenStable(const void* a, const void* b);
    // Runs a node's callback under the node's transform.
    static void executeCallback(SDisplayListCallbackInfo& info, CDisplayListNode* node);
    // The grey a node shadow is drawn in at that distance beyond the
    // caster's radius from the eye (0 to 255, above 255 inside the radius);
    // -1 beyond 50 units, where no shadow is drawn.
    static int getNodeShadowGrey(float distanceBeyondRadius);

    CVector position;
    CEulerAngles angles;
    float focalLength;            // millimetres; the zoom is focalLength / 18
    float window[4];              // x0, y0, x1, y1
    EZoomMethod zoomMethod;
    CVector unusedVector;
    bool unusedFlag;
    SRenderOptions renderOptions;
    CVector visPos;               // the point the visibility is computed from
    int cameraRoom;               // after each frame: the main camera's room
    int visibleRoomCount;         // after each frame: at most 75
    int visibleRooms[kMaxVisibleRooms];
    SRenderStats renderStats[kRenderStats];

    static textureStruct shadowFalloffTexture;
    // The frame's shadow casters, gathered once for every shadow scene; valid
    // only while the scenes are culled and sorted.
    static CDisplayListNode** shadowNodeList;
    static int shadowNodeCount;
    static CDisplayListNode** cheapShadowNodeList;
    static int cheapShadowNodeCount;
    enum { kMaxCheapShadowReceivers = 32 };
    static CDisplayListNode* cheapShadowReceiverList[kMaxCheapShadowReceivers];
    static int cheapShadowReceiverCount;

private:
    void resetCamera();
};

// The level's bounding-box diagonal clamped to 2048..30000, lowered to
// where the fog reaches full strength when that is nearer.
float getViewFarClip(float levelDiagonal, bool fogOn, float fogEnd, float fogMax);
