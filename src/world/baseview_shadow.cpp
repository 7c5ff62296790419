// The shadow scene of a view: each shadow-casting node is drawn alone from
// its strongest light into the node-shadow texture (render texture 0), which
// is then projected onto the level and the receiving nodes near it; nodes
// with only a cheap shadow get a blob projected straight down.
#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "platform/gx/render_texture_sizes.h"
#include "platform/gx/vertex_formats.h"
#include "render/scene/render_switches.h"
#include "world/baseview.h"
#include "world/light_context.h"
#include "world/portal_set.h"

static ProfileTag gTagRenderOneSceneShadowGen2("CBaseView_renderOneScene_shadowGen2");

static const CVector kZero(0.0f, 0.0f, 0.0f);

// Node shadows fade out over the first 50 units beyond the caster's radius.
static const float kNodeShadowDistance = 50.0f;

// d is the gap between the camera and the caster's sphere, and -1 means draw no shadow. The grey
// is 76 at d = 0, 38 at 25 and 0 at 50. Inside the sphere d is negative and the result rises
// further: -10 gives 91.
int CBaseView::getNodeShadowGrey(float d)
{
    if (d > kNodeShadowDistance)
        return -1;
    const float fade = 1.0f - d / kNodeShadowDistance;
    return (int)(255.0f * 0.3f * fade);
}

// Expects an open Mini3D scene: it is closed first because the helpers open and close scenes of
// their own, and a new one is open again on return. The node-shadow texture is reused for each
// caster, so a shadow must be projected before the next caster is drawn.
void CBaseView::renderShadowSceneGen2(CDisplayList& dl, CDisplayListScene* scene)
{
    PROFILE_ENTER(gTagRenderOneSceneShadowGen2);
    CMini3D::endScene();
    // Callbacks of these passes may read the clip volume: the list's visible one.
    SDisplayListCallbackInfo info;
    resetCallbackInfo(info, dl, scene, eRenderModeNodeShadow, &dl.visibleVolume);
    for (int i = 0; i < scene->nodeCount && gRenderActorShadows; i++) {
        CDisplayListNode* n = scene->sortedNodes[i].node;
        info.node = n;
        if (n->flags & eDLNodeSetGeometry)
            continue;
        if (n->flags & eDLNodeCastsShadow) {
            SGen2SimpleLightContext context;
            // Lights come sorted with the strongest first, so lights[0] alone throws the shadow.
            // It may only be read when count is positive.
            context.setupForShadowNode(info);
            if (context.count <= 0)
                continue;
            // The begin step rewrites the light's type, position and planes to aim it at the node,
            // so it works on a copy and the level's own light keeps its values.
            CBasicLightInfo copy;
            copy = *context.lights[0];
            if (beginRenderNodeShadowGen2(&copy, info, &dl.scenes[0])) {
                info.renderMode = eRenderModeNodeShadow;
                executeCallback(info, n);
                endRenderNodeShadowGen2(info);
                // The receivers are drawn with the main scene, because the projection pass takes
                // its scene from info. The scene being walked is put back afterwards for the next
                // node.
                info.scene = &dl.scenes[0];
                renderNodeShadowOnSetGen2(&copy, info, &dl.scenes[0]);
                info.scene = scene;
            }
            // The copy's textures are not its own: only its matrices go.
            copy.setGoboTexturePtr(nullptr);
            copy.setFalloffTexturePtr(nullptr);
            copy.freeMemory();
        } else if (n->flags & eDLNodeCheapShadow) {
            renderCheapShadowGen2(info);
        }
    }
    CMini3D::beginScene();
    PROFILE_EXIT(gTagRenderOneSceneShadowGen2);
}

// Each axis falls back to 256 on its own when no size is set. The begin and end steps both ask
// here, so the black border fits the area that was cleared.
static void renderTextureSize(int* w, int* h)
{
    *w = gSpecialTextures.userTextureSize[0][0] > 0 ? gSpecialTextures.userTextureSize[0][0] : 256;
    *h = gSpecialTextures.userTextureSize[0][1] > 0 ? gSpecialTextures.userTextureSize[0][1] : 256;
}

// Turns the light into a spot aimed at the caster, clears the texture to black and sets the
// light's camera. On true the texture is still the target and clipping is off until
// endRenderNodeShadowGen2; on false no target was opened, so the end step must not run.
bool CBaseView::beginRenderNodeShadowGen2(CBasicLightInfo* L, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* mainScene)
{
    mainScene->setCameraToMini3D();
    CMini3D::setOrigin(kZero);
    const CDisplayListNode& n = *info.node;
    const float d = (n.origin - mainScene->position).length() - n.radius;
    const int grey = getNodeShadowGrey(d);
    if (grey < 0)
        return false;
    // A directional light has no position, so it is set five radii back along its direction. For a
    // radius of 2 that gives distance 10, near plane 10 and range 14; the focal length is 90 for
    // any radius.
    if (L->lightType == eLightDirectional) {
        const CVector a = L->axes.getBodyZAxisInInertialSpace();
        L->position = n.centre - a * (n.radius * 5.0f);
        L->lightType = eLightSpot;
        const float dist = (n.centre - L->position).length();
        L->nearPlane = dist;
        L->range = dist + 2.0f * n.radius;
        L->focalLength = 18.0f * dist / n.radius;
        L->deriveSize();
        L->intensity = 0.5f;
        L->colour = 0xFFFFFFFFu;
        L->computeWorldToLightMatrix(nullptr);
    } else if (L->lightType == eLightOmni) {
        const CVector v = n.centre - L->position;
        L->orientation = delta2Orient(v);
        L->lightType = eLightSpot;
        L->nearPlane = v.length();
        L->focalLength = 18.0f * v.length() / n.radius;
        L->deriveSize();
        L->computeWorldToLightMatrix(nullptr);
    }
    // Tested only now because the light's shape has just been changed to fit the node.
    if (!L->isVisible())
        return false;
    L->setGoboTexturePtr(nullptr);
    L->setFalloffTexturePtr(nullptr);

    int w, h;
    renderTextureSize(&w, &h);
    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
    CMini3D::setWindow(0.0f, 0.0f, (float)w, (float)h);
    CMini3D::fogFlag = 0;
    CMini3D::beginScene();
    CMini3D::setViewPosition(kZero);
    CMini3D::setZoom(1.0f, (EZoomMethod)0);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(kZero);
    CMini3D::disableClipping();
    CMini3D::setDestBlend(0);
    CMini3D::selectWhiteTexture(0);
    // With blending off, the black quad replaces whatever the previous caster left in the texture.
    // Black stands for no shadow.
    const int blendFlag = CMini3D::blendFlag;
    CMini3D::blendFlag = 0;
    CMini3D::setAlphaRef(-1);
    const SD3DTLVertex quad[4] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 0xFF000000u, 0, 0.5f, 0.5f},
        {(float)w, 0.0f, 1.0f, 1.0f, 0xFF000000u, 0, 0.5f, 0.5f},
        {(float)w, (float)h, 1.0f, 1.0f, 0xFF000000u, 0, 0.5f, 0.5f},
        {0.0f, (float)h, 1.0f, 1.0f, 0xFF000000u, 0, 0.5f, 0.5f},
    };
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0;
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = blendFlag;

    // The grey goes into all three colour channels: 38 becomes 0xFF262626. With lighting off the
    // caster is drawn as a flat shape, and as the grey nears 0 with distance it sinks into the
    // black background.
    const u32 g = (u32)grey & 0xFF;
    CMini3D::setARGB(0xFF000000u | g << 16 | g << 8 | g);
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0;
    L->setMini3dCamera(*info.displayList);
    if (CMini3D::projectionMode == 1)
        CMini3D::setZoom(n.radius, (EZoomMethod)0);
    return true;
}

// Closes what a successful begin step opened. The border is drawn before endScene so that it lands
// in the texture and not on the screen. Lighting, polyFlag and projection mode are set to fixed
// values here, not to those from before the begin step.
void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo&)
{
    int w, h;
    renderTextureSize(&w, &h);
    CMini3D::enableClipping();
    const u32 colour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::setAlphaRef(0);
    // The projected texture is clamped: its edge must stay black.
    CMini3D::boxFill(0, 0, w, 1);
    CMini3D::boxFill(0, h - 2, w, h);
    CMini3D::boxFill(0, 0, 1, h);
    CMini3D::boxFill(w - 2, 0, w, h);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setMultiTextureBlend(0);
    CMini3D::polyFlag = 0xc0;
    CMini3D::setLightEnable(1);
    CMini3D::setProjectionMode(0);
    CMini3D::setARGB(colour);
}

// Projects the finished texture in two passes, first onto the level inside the light's box and
// then onto receiving nodes. It needs the light as the begin step left it, since the matrices must
// match those the texture was drawn with.
void CBaseView::renderNodeShadowOnSetGen2(CBasicLightInfo* L, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* mainScene)
{
    CMini3D::beginScene();
    mainScene->setCameraToMini3D();
    CMini3D::setOrigin(kZero);
    CMini3D::setDefaultMaterialStates();
    CMini3D::setARGB(0xFFFFFFFFu);
    // Read after setDefaultMaterialStates, so the values put back at the end are those defaults
    // and not what the caller had set.
    const int lighting = CMini3D::useLighting, fogFlag = CMini3D::fogFlag, blendFlag = CMini3D::blendFlag;
    const int destBlend = CMini3D::destBlendFlag, srcBlend = CMini3D::srcBlend;
    CMini3D::setLightEnable(0);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend((ESourceBlend)2);
    // The light's own state goes in first, so the shadow texture and the falloff selected below
    // are what the passes use.
    L->setRenderState();
    CMini3D::disableTextureStage(0);
    CMini3D::selectRenderTexture(0, 35);
    CMini3D::texture(&shadowFalloffTexture, 8);

    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0xc0;
    int blend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(2);
    gPortalSet->renderSetWithinBox(L->worldBox, false);
    CMini3D::setMultiTextureBlend(blend);

    blend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(0);
    // The receivers get an info of their own, so info.node still names the caster in the loop
    // below.
    SDisplayListCallbackInfo receiver;
    receiver.reset();
    receiver.renderMode = eRenderModeRaw;
    receiver.view = info.view;
    receiver.scene = info.scene;
    receiver.displayList = info.displayList;
    receiver.clipVolume = info.displayList ? &info.displayList->visibleVolume : nullptr;
    receiver.node = nullptr;
    CMini3D::disableTextureStage(8);
    for (int i = 0; i < mainScene->nodeCount; i++) {
        CDisplayListNode* m = mainScene->sortedNodes[i].node;
        // The caster is left out so that it does not shadow itself, and set geometry because the
        // pass above has already covered the level.
        if (m == info.node || !(m->flags & eDLNodeHasOpaque) || !(m->flags & eDLNodeShadowReceiver) ||
            (m->flags & eDLNodeSetGeometry))
            continue;
        if (CMini3D::setClipping(L->worldBox.min, L->worldBox.max))
            executeCallback(receiver, m);
    }
    CMini3D::setMultiTextureBlend(blend);
    CMini3D::setTextureClamp(0, 0);
    CMini3D::endScene();
    CMini3D::polyFlag = polyFlag;
    CMini3D::setSrcBlend((ESourceBlend)srcBlend);
    CMini3D::setDestBlend(destBlend);
    CMini3D::blendFlag = blendFlag;
    CMini3D::fogFlag = fogFlag;
    CMini3D::setLightEnable(lighting);
}

// Needs no render texture: the default spot gobo serves as the blob. It falls on level geometry
// only, never on other nodes, and its strength does not change with the camera's distance.
void CBaseView::renderCheapShadowGen2(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode& n = *info.node;
    CMini3D::setDefaultMaterialStates();
    CMini3D::disableTextureStage(0);
    textureStruct* gobo;
    textureStruct* falloff;
    CBasicLightInfo::getDefaultLightTextures(eLightSpot, &gobo, &falloff);
    CMini3D::texture(gobo, 35);
    CMini3D::setTextureClamp(3, 35);
    const int destBlend = CMini3D::destBlendFlag, srcBlend = CMini3D::srcBlend;
    const int fogFlag = CMini3D::fogFlag, blendFlag = CMini3D::blendFlag, lighting = CMini3D::useLighting;
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend((ESourceBlend)2);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setLightEnable(0);
    const u32 colour = CMini3D::constantColorARGB;
    // An alpha of 0x3F is 63 of 255, so the blob has about a quarter of full strength.
    CMini3D::setARGB(0x3FFFFFFFu);
    CMini3D::setTextureClamp(3, 0);

    // A projector 10 units above the node looking straight down.
    const CVector p = n.origin + CVector(0.0f, 10.0f, 0.0f);
    const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0)};
    // The frustum's half width at a distance is that distance divided by z, so the blob grows with
    // the node. A radius of 2 gives z = 11.2, and a half width of about 0.89 at the node's origin,
    // 10 units down.
    const float z = 5.6f * 4.0f / n.radius;
    CMini3D::setOmniLight(p, 5.0f, 0x3FFFFFFFu);
    CMini3D::setOrigin(kZero);
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < 8; i++) {
        const float dist = (i & 4) ? 20.0f : 7.0f;
        const float half = dist / z;
        const CVector local((i & 1) ? half : -half, (i & 2) ? half : -half, dist);
        box.add(p + rows[0] * local.x + rows[1] * local.y + rows[2] * local.z);
    }
    const CVector c[3] = {CVector(rows[0].x, rows[1].x, rows[2].x), CVector(rows[0].y, rows[1].y, rows[2].y),
                          CVector(rows[0].z, rows[1].z, rows[2].z)};
    // Row-vector layout with the translation in the last row. The third column yields the depth
    // below the projector: the node's origin, 10 units under p, comes out as 10, inside the 7 to
    // 20 passed along with the matrix.
    const float m[16] = {
        z * rows[0].x, z * rows[0].y, rows[0].z, 0.0f,
        z * rows[1].x, z * rows[1].y, rows[1].z, 0.0f,
        z * rows[2].x, z * rows[2].y, rows[2].z, 0.0f,
        -z * (p * c[0]), -z * (p * c[1]), -(p * c[2]), 1.0f,
    };
    CMini3D::setWorldToLightMatrix(m, nullptr, 7.0f, 20.0f);
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0xc0;
    const int blend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(2);
    gPortalSet->renderSetWithinBox(box, false);
    CMini3D::setMultiTextureBlend(blend);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setARGB(colour);
    CMini3D::setLightEnable(lighting);
    CMini3D::blendFlag = blendFlag;
    CMini3D::fogFlag = fogFlag;
    CMini3D::setSrcBlend((ESourceBlend)srcBlend);
    CMini3D::setDestBlend(destBlend);
    CMini3D::setTextureClamp(0, 0);
}
