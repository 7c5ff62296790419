/*
 * Draws the live particles of a system as quads and measures the box that encloses them.
 * CQuadRendererModule::render() checks the pass, gathers the block and frames into an
 * SParticleRenderData, sorts the block in place when asked, and calls the texture or the material
 * callback, a second time when animation frames blend. Both callbacks run drawParticleQuads, which
 * places a particle with placeQuad and getParticleToWorld, takes its texture window from quadUV
 * and writes four vertices through one of two builders. Both builders fill the same scratch
 * memory, CMini3D::tempVertexBuffer, so two of them must not be filling at once. cache() has to
 * run before render(), as it finds the material and the animated texture.
 */
#include "effects/particle_render.h"

#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console/host_cpu.h"
#include "core/io/woxstream.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "effects/particle_modules.h"
#include "effects/render_savers.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_frame.h"
#include "effects/vizarovev_variables.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

static ProfileTag gTagSort("CParticleSystem_CQuadRendererModule_sortParticleList");
static ProfileTag gTagTexture("CParticleSystem_quadRendererRenderCallback_texture");
static ProfileTag gTagMaterial("CParticleSystem_quadRendererRenderCallback_material");
static ProfileTag gTagBounds("CParticleSystem_CQuadRendererModule_calculateBoundingBox");

// ---- Shared drawing support ----------------------------------------------------------

bool isFirstPass(ERenderMode mode)
{
    // In the modes not named here the quad renderer draws lit materials alone and leaves the
    // destination blend as it is.
    return mode == eRenderModeDefault || mode == eRenderModeLitGen2;
}

// Acts in eRenderModeLitGen2 alone: a pass with a light takes the light pass blend, one without
// takes the default blend.
void setMultiTextureBlend(SDisplayListCallbackInfo* info)
{
    if (info->renderMode != eRenderModeLitGen2)
        return;
    SRenderContext::selectMultiTextureBlend(info->light ? (int)info->lightPassBlend : (int)info->defaultBlend);
}

u32 blendAlpha(u32 argb, float f)
{
    const float a = (float)(argb >> 24) * f;
    const u32 alpha = a > 0.0f ? (a >= 255.0f ? 255u : (u32)a) : 0u;
    return (argb & 0x00FFFFFFu) | alpha << 24;
}

// Both answers are written before the early returns, so callers may pass uninitialised flags. Only
// the first parent of the renderer's frame decides; a renderer without a frame or a parent gets
// neither alignment.
void getFrameAlignment(const CVizarovevModule* renderer, bool* alongVelocity, bool* faceCamera)
{
    *alongVelocity = false;
    *faceCamera = false;
    if (!renderer->frame)
        return;
    CVizarovevRefFrame* parents[4] = {};
    if (renderer->frame->getParentFrames(parents) < 1 || !parents[0])
        return;
    const int type = parents[0]->getFrameType();
    *alongVelocity = type == eZfaFrame_Velocity;
    *faceCamera = type == eZfaFrame_FaceCamera;
}

static CMatrix rotationMatrixOf(const CXForm& x)
{
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

static CVector viewPosition()
{
    return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
}

// Builds the rotation from the particle's body axes to world space; the position is not part of
// it, and placeQuad works out the centre itself. The particle's own orientation comes first, then
// one of three turns is put around it: along the velocity, from the camera to the particle, or the
// renderer's frame. An axis billboard finally keeps one resulting axis and replaces the other two.
void getParticleToWorld(CMatrix& out, char* record, SZfaFrameInstance* rendererFrame, SZfaFrameInstance* systemFrame,
                        CParticleSystemModule* renderer, CParticleSystem* system, bool alongVelocity, bool faceCamera,
                        EBillboardAxis axis, EBillboardStyle style)
{
    CMatrix o;
    if (system->hasAttrib(eParticleAttrib_Orientation))
        o.genMatrix(renderer->attribEulerAngles(record, eParticleAttrib_Orientation));
    else
        o.identity();
    const CXForm& systemToWorld = systemFrame ? systemFrame->localToWorld : kXFormIdentity;
    const CVector world = renderer->attribVector(record, eParticleAttrib_Position) * systemToWorld;
    out = o;
    if (alongVelocity) {
        if (system->hasAttrib(eParticleAttrib_Velocity)) {
            // The velocity is a direction, so it is only rotated by the system's frame, while the
            // position above also takes the translation.
            const CVector v = systemToWorld.rotate(renderer->attribVector(record, eParticleAttrib_Velocity));
            // A speed below 0.01 (0.0001 squared) gives no usable direction and would make the
            // division blow up, so out stays at the particle's own orientation.
            if (v.lengthSq() >= 0.0001f) {
                CMatrix l;
                l.setupToLookInDirection(v / v.length());
                matrixConcatonate(&out, l, o);
            }
        }
    } else if (faceCamera) {
        const CVector d = world - viewPosition();
        // The same limit as for the velocity: a particle within 0.01 of the camera keeps its own
        // orientation.
        if (d.lengthSq() >= 0.0001f) {
            CMatrix l;
            l.setupToLookInDirection(d / d.length());
            matrixConcatonate(&out, l, o);
        }
    } else {
        const CMatrix r = rotationMatrixOf(rendererFrame ? rendererFrame->localToWorld : kXFormIdentity);
        matrixConcatonate(&out, r, o);
    }
    if (axis == eBillboardAxis_None)
        return;
    // Styles other than 1 take the camera's viewing direction.
    const CVector w = style == eBillboardStyle_CameraToParticle ? world - viewPosition()
                                                                 : gZfaScreenFrameInstance.localToWorld.getZAxis_L2P();
    // The chosen axis stays and the quad turns about it. The second axis is the cross product with
    // the viewing direction w, so it is at right angles to both: x = (1,0,0) and w = (0,0,1) give
    // y = (0,-1,0). It must be normalised before the third axis is made from it, since its length
    // shrinks as the kept axis nears w.
    if (axis == eBillboardAxis_X) {
        const CVector x = out.getBodyXAxisInInertialSpace();
        CVector y = x.crossProduct(w);
        y.normalize();
        out.setBodyYAxisInInertialSpace(y);
        out.setBodyZAxisInInertialSpace(x.crossProduct(y));
    } else if (axis == eBillboardAxis_Y) {
        const CVector y = out.getBodyYAxisInInertialSpace();
        CVector x = w.crossProduct(y);
        x.normalize();
        out.setBodyXAxisInInertialSpace(x);
        out.setBodyZAxisInInertialSpace(x.crossProduct(y));
    }
}

// Answers false, with data untouched, when there is no system, no block for the instance or no
// particle in it; after true the block holds at least one record. The frame pointers stay null for
// a module without a frame, which the users of data read as the identity.
bool fillParticleRenderData(SParticleRenderData& data, CParticleSystemModule* renderer, CEffectInstance* instance)
{
    CParticleSystem* system = renderer->getSystem();
    SParticleSystemInstance* block = system ? system->getBlock(instance) : nullptr;
    if (!block || block->count == 0)
        return false;
    data.instance = instance;
    data.system = system;
    data.block = block;
    data.renderer = renderer;
    data.rendererFrame = renderer->frame ? instance->getFrameInstance(renderer) : nullptr;
    data.systemFrame = system->frame ? instance->getFrameInstance(system) : nullptr;
    return true;
}

// Answers the material to hold, or null for the texture look and for a failed load. The caller
// owns the reference that loadByName gives and hands it back through CParticleMaterialRef::drop().
CMaterial* cacheParticleLook(bool useMaterial, const DynamicString& materialName, textureStruct* texture)
{
    if (!useMaterial) {
        if (texture->getName()[0])
            CMini3D::cacheTextureUngracefully(texture);
        return nullptr;
    }
    const char* name = materialName;
    // An empty name, or one with a dot in it, is refused before the material cache is asked.
    if (!name[0] || strchr(name, '.')) {
        debugPrintf("VIZAROVEV: Invalid material name '%s'.\n", name);
        return nullptr;
    }
    // Starts as an empty string so that the failure message below can print it even if nothing was
    // written to it.
    char error[512] = "";
    CMaterial* material = CMaterialCache::loadByName(name, 32, error);
    if (material)
        material->cacheUngracefully();
    else
        debugPrintf("VIZAROVEV: Failed to load material '%s'.  %s\n", name, error);
    return material;
}

// The old reference is dropped before the new one is taken, so repeated calls hold one reference
// at most.
void CParticleMaterialRef::cache(bool useMaterial, const DynamicString& materialName, textureStruct* texture)
{
    drop();
    material = cacheParticleLook(useMaterial, materialName, texture);
}

void CParticleMaterialRef::drop()
{
    if (material)
        CMaterialCache::removeReference(material);
    // Cleared so that a second drop() doesn't give the same reference back twice.
    material = nullptr;
}

// An inverted box, or one wider than 1000000 along x, is reported and becomes a box of no size at
// the origin. The message goes through "%s", so a percent sign in it is printed as it stands.
void checkParticleBoundingBox(CBoundingBox3D& box, const char* message)
{
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z ||
        box.max.x - box.min.x > 1000000.0f) {
        debugPrintf("%s", message);
        box = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    }
}

// ---- Quad builders ---------------------------------------------------------------------

CQuadBuilder3::CQuadBuilder3(int) : vertices((SD3DLVertex*)CMini3D::tempVertexBuffer), count(0) {}

CQuadBuilder3::~CQuadBuilder3()
{
    // Vertices still counted here were never drawn, so a user must call allDone() before the
    // builder goes out of scope.
    if (count != 0)
        GTFO("CQuadBuilder - Data left");
}

// Corner k of the open quad lies at 3 - k, which reverses the order the corners are drawn in: with
// count 8, corner 0 is vertex 11 and corner 3 is vertex 8. The setters all write to the quad at
// count, in any order, until end() moves on.
SD3DLVertex* CQuadBuilder3::corner(int k) const
{
    return &vertices[count + 3 - k];
}

void CQuadBuilder3::position(int k, const CVector& p)
{
    SD3DLVertex* v = corner(k);
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->w = 0.0f;
}

void CQuadBuilder3::uv(int k, float u, float v)
{
    corner(k)->u = u;
    corner(k)->v = v;
}

void CQuadBuilder3::color(int k, u32 argb)
{
    corner(k)->color = argb;
    // The constructor doesn't clear the shared buffer, so specular would otherwise keep whatever
    // was written there last.
    corner(k)->specular = 0;
}

// Mode 0 closes the open quad and draws only once the buffer is full; mode 2 draws what is waiting
// without closing a quad; any other mode closes the quad and draws at once. Two quads ended with 0
// leave count at 8, and end(2) then draws those 8 vertices and returns count to 0.
void CQuadBuilder3::end(int mode)
{
    if (mode != 2)
        count += 4;
    // Tested after the quad is counted, so a full buffer is emptied before the next quad is
    // written.
    if (mode != 0 || count >= kMaxVertices) {
        if (count > 0)
            CMini3D::quadList(kSD3DLVertexDesc, vertices, count);
        count = 0;
    }
}

void CQuadBuilder3::allDone()
{
    end(2);
}

CBumpQuadBuilder3::CBumpQuadBuilder3(int) : vertices((SVertexBasis*)CMini3D::tempVertexBuffer), count(0) {}

CBumpQuadBuilder3::~CBumpQuadBuilder3()
{
    if (count != 0)
        GTFO("CQuadBuilder - Data left");
}

// The same reversed layout as in CQuadBuilder3, so the corner numbers mean the same in both
// builders and one template can serve them.
SVertexBasis* CBumpQuadBuilder3::corner(int k) const
{
    return &vertices[count + 3 - k];
}

void CBumpQuadBuilder3::position(int k, const CVector& p)
{
    position(k, p.x, p.y, p.z);
}

void CBumpQuadBuilder3::position(int k, float x, float y, float z)
{
    SVertexBasis* v = corner(k);
    v->x = x;
    v->y = y;
    v->z = z;
}

void CBumpQuadBuilder3::u1v1(int k, float u, float v)
{
    corner(k)->u = u;
    corner(k)->v = v;
}

void CBumpQuadBuilder3::color(int k, u32 argb)
{
    corner(k)->color = argb;
}

void CBumpQuadBuilder3::normal(int k, const CVector& n)
{
    SVertexBasis* v = corner(k);
    v->nx = n.x;
    v->ny = n.y;
    v->nz = n.z;
}

void CBumpQuadBuilder3::du(int k, const CVector& d)
{
    float* t = corner(k)->tangent;
    t[0] = d.x;
    t[1] = d.y;
    t[2] = d.z;
}

void CBumpQuadBuilder3::dv(int k, const CVector& d)
{
    float* b = corner(k)->binormal;
    b[0] = d.x;
    b[1] = d.y;
    b[2] = d.z;
}

// Takes the same modes as CQuadBuilder3::end, but hands the vertices over in the SVertexBasis
// layout.
void CBumpQuadBuilder3::end(int mode)
{
    if (mode != 2)
        count += 4;
    if (mode != 0 || count >= kMaxVertices) {
        if (count > 0)
            CMini3D::quadList(kSVertexBasisDesc, vertices, count);
        count = 0;
    }
}

void CBumpQuadBuilder3::allDone()
{
    end(2);
}

// ---- The quad renderer --------------------------------------------------------------------

namespace {

// Indexed by corner in the order drawParticleQuads uses: the signs of x and y are those of the
// corner's offset from the centre (corner 1 is +x, -y). Each component is about 1/√3, so the
// normals have a length of about 1. They are in body space and are turned by the quad's matrix in
// setCorner.
const CVector kCurvedNormal[4] = { CVector(0.577f, 0.577f, -0.577f), CVector(0.577f, -0.577f, -0.577f),
                                   CVector(-0.577f, -0.577f, -0.577f), CVector(-0.577f, 0.577f, -0.577f) };
const CVector kCurvedDu[4] = { CVector(0.91234928f, -0.058920208f, -0.5361436f),
                               CVector(0.037090361f, 0.82434505f, 0.72184134f),
                               CVector(-0.6065284f, 0.42072093f, 0.82881826f),
                               CVector(0.5155502f, 0.68782902f, -0.40656725f) };
const CVector kCurvedDv[4] = { CVector(0.89884931f, 0.22545953f, -0.44065258f),
                               CVector(0.89594495f, 0.22004041f, -0.44485873f),
                               CVector(0.59983087f, -0.24015155f, 0.61663407f),
                               CVector(0.58878618f, 0.14808877f, 0.79419023f) };

// What the depth sort moves about in place of whole particle records. record points into the
// block, so it is good only until the sorted records are copied back.
struct SDepthRecord {
    float depth;
    char* record;
};

// What every particle of one quad needs: its corners' centre and half axes.
struct SQuadPlacement {
    CMatrix m;
    CVector centre, x, y;
    u32 colour;
};

// Works out what the four corners share. The current size and colour win over the initial ones
// when the system keeps them; with no colour attribute at all the quad is opaque white.
SQuadPlacement placeQuad(const SParticleRenderData& d, const CQuadRendererModule* r, char* record, bool along,
                         bool face)
{
    SQuadPlacement q;
    CParticleSystem* system = d.system;
    const CVector size = system->hasAttrib(eParticleAttrib_CurrentSize)
                             ? r->attribVector(record, eParticleAttrib_CurrentSize)
                             : r->attribVector(record, eParticleAttrib_InitialSize);
    q.colour = system->hasAttrib(eParticleAttrib_CurrentColor) ? r->attribColor(record, eParticleAttrib_CurrentColor)
               : system->hasAttrib(eParticleAttrib_Color)      ? r->attribColor(record, eParticleAttrib_Color)
                                                               : 0xFFFFFFFFu;
    // Style and axis are read from the record as plain numbers, so an unknown value is brought to
    // a known one before the casts: style falls back to the view direction and axis to none.
    const u32 style = r->billboardStyle == eBillboardStyle_CameraToParticle ? eBillboardStyle_CameraToParticle
                                                                             : eBillboardStyle_ViewDirection;
    const u32 axis = r->billboardAxis <= eBillboardAxis_Y ? r->billboardAxis : (u32)eBillboardAxis_None;
    getParticleToWorld(q.m, record, d.rendererFrame, d.systemFrame, (CParticleSystemModule*)r, system, along, face,
                       (EBillboardAxis)axis, (EBillboardStyle)style);
    const CXForm& toWorld = d.systemFrame ? d.systemFrame->localToWorld : kXFormIdentity;
    q.centre = r->attribVector(record, eParticleAttrib_Position) * toWorld;
    if (r->pivot != &kVizarovevConstantZeroVector) {
        // The pivot is in units of the half extents. It is scaled, turned with the quad and
        // subtracted, so that the pivot point lands on the particle's position. With pivot x 1,
        // size.x 2 and no rotation the centre moves by -2, the quad spans -4 to 0 and its +x edge
        // lies on the position.
        const CVector o = r->pivot->get(r->getAgeTOrZero(record), d.instance);
        q.centre = q.centre - q.m.xformB2I(CVector(o.x * size.x, o.y * size.y, o.z * size.z));
    }
    // The sizes are half extents, so these run from the centre to the edges: size.x 2 gives a quad
    // 4 wide.
    q.x = q.m.getBodyXAxisInInertialSpace() * size.x;
    q.y = q.m.getBodyYAxisInInertialSpace() * size.y;
    return q;
}

} // namespace

// The normalised age needs both the age and the lifetime; a system that lacks either has its
// variables evaluated at 0. The module must belong to a system, as the pointer is used without a
// test.
float CParticleSystemModule::getAgeTOrZero(char* record) const
{
    const CParticleSystem* system = getSystem();
    if (!system->hasAttrib(eParticleAttrib_Age) || !system->hasAttrib(eParticleAttrib_Lifetime))
        return 0.0f;
    return getAgeT(record);
}

// pivot starts at the shared zero variable and not at null, so it can be evaluated without a test,
// and comparing its address tells whether there is any pivot work to do.
CQuadRendererModule::CQuadRendererModule()
    : billboardAxis(0), billboardStyle(0), destBlend(0), sortOrder(0), depthWrite(false), depthTest(true),
      useMaterial(false), materialName("fx_default"), curvedNormals(false), uFlipPercentage(0.0f),
      vFlipPercentage(0.0f), pivot(&kVizarovevConstantZeroVector), lit(0), animatedTexture(nullptr)
{
    flags |= kFlagDraws;
    CMini3D::getWhiteTexture(&texture);
}

CQuadRendererModule::~CQuadRendererModule() = default;

// The fields have no tags, so the order of the reads is the format and must not change. owner has
// to be set before this runs, since it resolves the pivot's variable reference.
void CQuadRendererModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    readBinary(in, &billboardAxis);
    readBinary(in, &billboardStyle);
    readBinary(in, &destBlend);
    readBinary(in, &sortOrder);
    readVizarovevFlag(in, &depthWrite);
    readVizarovevFlag(in, &depthTest);
    DynamicString textureName;
    textureName.readBinary(in, -4);
    // When this answers false the reading ends here, and the fields below keep the values they
    // had.
    if (!readTextureName(texture, textureName))
        return;
    readVizarovevFlag(in, &useMaterial);
    materialName.readBinary(in, -4);
    readVizarovevFlag(in, &curvedNormals);
    readBinary(in, &uFlipPercentage);
    readBinary(in, &vFlipPercentage);
    owner->readAndAssignVariableBinary(&pivot, in);
    readBinary(in, &lit);
}

// Goes back to the shared zero variable, so that pivot is not left pointing at the removed one.
void CQuadRendererModule::removeVariablePointer(CVizarovevVariable* victim)
{
    if ((CVizarovevVariable*)pivot == victim)
        pivot = &kVizarovevConstantZeroVector;
}

void CQuadRendererModule::cache()
{
    material.cache(useMaterial, materialName, &texture);
    // Searched afresh on each call, since the children may have changed; the first animated
    // texture among them wins. It may stay null, which the drawing code takes as one still frame.
    animatedTexture = nullptr;
    for (int i = 0; parent && i < parent->getChildCount() && !animatedTexture; i++) {
        if (parent->getChild(i)->getType() == eModuleType_AnimatedTexture)
            animatedTexture = (CAnimatedTextureModule*)parent->getChild(i);
    }
    // At 0 or 100 percent all particles are treated alike and quadUV needs no stored bit. Only a
    // value in between has to be decided for each particle at birth, so only then are the
    // new-particle hook and the further attribute bit asked for.
    const bool plain = (uFlipPercentage == 0.0f || uFlipPercentage == 100.0f) &&
                       (vFlipPercentage == 0.0f || vFlipPercentage == 100.0f);
    attribMask = plain ? 0x35u : 0x4035u;
    hookFlags = plain ? 0u : (u32)kHookNew;
    CVizarovevModule::cache();
}

// Decides once, at birth, whether a particle is mirrored: bit 0 for u and bit 1 for v, the bits
// quadUV tests. Bits are only set here, never cleared. A percentage of 25 sets the bit when
// randomUnit() is below 0.25.
void CQuadRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*, float, char* record)
{
    int& bits = attribInt(record, eParticleAttrib_Flags);
    const float percentages[2] = { uFlipPercentage, vFlipPercentage };
    for (int i = 0; i < 2; i++) {
        const float p = percentages[i];
        if (!(p > 0.0f))
            continue;
        // At 100 or more the left side settles it and no random number is drawn.
        if (p >= 100.0f || 100.0f * randomUnit() < p)
            bits |= 1 << i;
    }
}

// Later passes don't sort; they draw in whatever order the block has, which a sorted first pass
// has already rearranged.
bool CQuadRendererModule::sortsIn(ERenderMode mode) const
{
    return sortOrder != 0 && isFirstPass(mode) && destBlend != 1 && destBlend != 5;
}

void CQuadRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!isFirstPass(info->renderMode)) {
        if (!lit || !useMaterial || !material || (material->flags & 1))
            return;
    }
    // Lives on this stack frame while the node's userData points to it. That works because the
    // callbacks are called directly and finish before render() returns; they must not be queued
    // for later.
    SParticleRenderData data;
    if (!fillParticleRenderData(data, this, instance))
        return;
    // Done before either drawing pass, so that both passes of a frame blend go through the
    // particles in the same order.
    if (sortsIn(info->renderMode))
        sortParticleList(data.block);

    // The node and the callback info are copied so that userData can be changed without touching
    // the caller's own.
    CDisplayListNode node = *info->node;
    node.userData = &data;
    SDisplayListCallbackInfo local = *info;
    local.node = &node;
    // With frame blending each quad is drawn twice, first with the current animation frame and
    // then with the next, the two alphas sharing the fraction between them.
    const bool secondPass = animatedTexture && animatedTexture->frameBlend;
    if (useMaterial) {
        if (!material)
            return;
        quadRendererRenderCallback_material(&local, 1);
        if (secondPass)
            quadRendererRenderCallback_material(&local, 2);
    } else if (texture.getName()[0]) {
        quadRendererRenderCallback_texture(&local, 1);
        if (secondPass)
            quadRendererRenderCallback_texture(&local, 2);
    }
}

// Answers 1 when b is the deeper, which puts the larger depth first.
int CQuadRendererModule::particleZBackToFrontCmpFunc(const void* a, const void* b)
{
    return ((const SDepthRecord*)a)->depth < ((const SDepthRecord*)b)->depth ? 1 : -1;
}

int CQuadRendererModule::particleZFrontToBackCmpFunc(const void* a, const void* b)
{
    return ((const SDepthRecord*)a)->depth > ((const SDepthRecord*)b)->depth ? 1 : -1;
}

// Reorders the particle records of the block itself, not just the order of drawing. Depths are
// taken once for each particle and sorted as small pairs; the records are then gathered into a
// second buffer and copied back. Any pointer to a single record held across this call may
// afterwards point to another particle.
void CQuadRendererModule::sortParticleList(SParticleSystemInstance* block)
{
    const int n = block->count;
    if (n < 2)
        return;
    PROFILE_ENTER(gTagSort);
    CParticleSystem* system = getSystem();
    const int size = system->particleSize;
    SDepthRecord* pairs = (SDepthRecord*)ourMalloc(n * (int)sizeof(SDepthRecord));
    char* sorted = (char*)ourMalloc(n * size);
    // Without the memory the particles stay in the order they are in.
    if (pairs && sorted) {
        char* r = block->records();
        for (int i = 0; i < n; i++, r += size) {
            const CVector& p = attribVector(r, eParticleAttrib_Position);
            pairs[i].depth = CMini3D::rotateZ(&p.x);
            pairs[i].record = r;
        }
        qsort(pairs, (size_t)n, sizeof(SDepthRecord),
              sortOrder == 1 ? particleZBackToFrontCmpFunc : particleZFrontToBackCmpFunc);
        // Gathered into a separate buffer because writing straight into the block would overwrite
        // records not yet copied.
        for (int i = 0; i < n; i++)
            memcpy(sorted + i * size, pairs[i].record, (size_t)size);
        memcpy(block->records(), sorted, (size_t)(n * size));
    }
    ourFree(sorted);
    ourFree(pairs);
    PROFILE_EXIT(gTagSort);
}

CQuadRendererModule::SQuadUV CQuadRendererModule::quadUV(char* record, int pass) const
{
    SQuadUV q = { 0.0f, 1.0f, 0.0f, 1.0f, 1.0f };
    if (animatedTexture && getSystem()->hasAttrib(eParticleAttrib_CurrentAnimationFrame) &&
        animatedTexture->frameCount > 0) {
        const float f = attribFloat(record, eParticleAttrib_CurrentAnimationFrame);
        const int frames = animatedTexture->frameCount;
        int n = (int)f;
        if (animatedTexture->frameBlend) {
            if (pass == 1) {
                q.alpha = 1.0f - (f - (float)n);
            } else {
                q.alpha = f - (float)n;
                // The last frame blends into the first, so that u never runs past the end of the
                // strip.
                n = n == frames - 1 ? 0 : n + 1;
            }
        }
        q.uL = (float)n / (float)frames;
        q.uR = (float)(n + 1) / (float)frames;
    }
    // 0 and 100 are settled without reading the flags, because cache() doesn't ask for them when
    // both percentages are of that kind. The two tests have to stay in step.
    const bool uFlip = uFlipPercentage == 100.0f ||
                       (uFlipPercentage != 0.0f && (attribInt(record, eParticleAttrib_Flags) & 1));
    const bool vFlip = vFlipPercentage == 100.0f ||
                       (vFlipPercentage != 0.0f && (attribInt(record, eParticleAttrib_Flags) & 2));
    // Swapping the edges mirrors the picture inside its own frame, so an animated texture still
    // shows the right frame.
    if (uFlip) {
        const float t = q.uL;
        q.uL = q.uR;
        q.uR = t;
    }
    if (vFlip) {
        const float t = q.vT;
        q.vT = q.vB;
        q.vB = t;
    }
    return q;
}

namespace {

// A corner's texture coordinates; the bump builder's corners also take the
// quad's normal and tangents, bent outwards when the normals are curved.
void setCorner(CQuadBuilder3& builder, int k, float u, float v, const SQuadPlacement&, const CQuadRendererModule*)
{
    builder.uv(k, u, v);
}

void setCorner(CBumpQuadBuilder3& builder, int k, float u, float v, const SQuadPlacement& q,
               const CQuadRendererModule* r)
{
    builder.u1v1(k, u, v);
    if (r->curvedNormals) {
        // The constants are in body space, so the quad's matrix turns them to world space, and the
        // shading bends with the particle.
        builder.normal(k, q.m.xformB2I(kCurvedNormal[k]));
        builder.du(k, q.m.xformB2I(kCurvedDu[k]));
        builder.dv(k, q.m.xformB2I(kCurvedDv[k]));
    } else {
        builder.normal(k, -q.m.getBodyZAxisInInertialSpace());
        builder.du(k, q.m.getBodyXAxisInInertialSpace());
        builder.dv(k, -q.m.getBodyYAxisInInertialSpace());
    }
}

// Draws the block's particles as quads of Builder's vertices, with the
// renderer's cull, depth, blend and fog states set around them; the texture
// or material is already selected. setDestBlend is false where the pass
// keeps the destination blend it has.
template <typename Builder>
void drawParticleQuads(const SParticleRenderData& d, int pass, bool setDestBlend)
{
    CQuadRendererModule* r = (CQuadRendererModule*)d.renderer;
    bool along, face;
    getFrameAlignment(r, &along, &face);
    // Each saver is declared ahead of the state it covers and ends with this function, so the
    // savers must stay above the assignments they belong to.
    CSaveCullMode saveCull;
    CMini3D::setCullMode(2);
    CSavePolyType savePoly;
    // Replaces the whole polyFlag, so bits other than these two are off while the quads are drawn.
    CMini3D::polyFlag = (r->depthWrite ? 0x80u : 0u) | (r->depthTest ? 0x40u : 0u);
    CSaveDestBlend saveDest;
    if (setDestBlend)
        CMini3D::setDestBlend((int)r->destBlend);
    CSaveFogEnable saveFog;
    if (r->destBlend != 0)
        CMini3D::fogFlag = 0;
    CSaveBlendEnable saveBlendEnable;
    CMini3D::blendFlag = 1;

    // One builder takes all the particles, so quads are drawn in batches as the buffer fills and
    // not one by one.
    Builder builder(0);
    char* record = d.block->records();
    const int size = d.system->particleSize;
    for (int p = 0; p < d.block->count; p++, record += size) {
        const SQuadPlacement q = placeQuad(d, r, record, along, face);
        const CQuadRendererModule::SQuadUV uv = r->quadUV(record, pass);
        const u32 colour = uv.alpha == 1.0f ? q.colour : blendAlpha(q.colour, uv.alpha);
        // These tables, the positions below and the curved normals share one corner order: 0 is
        // +x+y, 1 is +x-y, 2 is -x-y and 3 is -x+y. A change to one needs the same change in the
        // others.
        const float u[4] = { uv.uL, uv.uL, uv.uR, uv.uR };
        const float v[4] = { uv.vT, uv.vB, uv.vB, uv.vT };
        builder.start();
        builder.position(0, q.centre + q.x + q.y);
        builder.position(1, q.centre + q.x - q.y);
        builder.position(2, q.centre - q.x - q.y);
        builder.position(3, q.centre - q.x + q.y);
        for (int k = 0; k < 4; k++) {
            builder.color(k, colour);
            setCorner(builder, k, u[k], v[k], q, r);
        }
        builder.end(0);
    }
    // Draws the last, partly filled batch while the states set above are still in force, and
    // leaves the builder empty for its destructor's check.
    builder.allDone();
}

} // namespace

void CQuadRendererModule::quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass)
{
    PROFILE_ENTER(gTagTexture);
    const SParticleRenderData& d = *(const SParticleRenderData*)info->node->userData;
    CQuadRendererModule* r = (CQuadRendererModule*)d.renderer;
    {
        // The inner block ends the saver's life before the profile tag is closed, so its work is
        // counted under the tag.
        CSaveMultiTextureBlend saveBlend;
        CMini3D::setDefaultMaterialStates();
        CMini3D::texture(&r->texture, 0);
        setMultiTextureBlend(info);
        drawParticleQuads<CQuadBuilder3>(d, pass, true);
    }
    PROFILE_EXIT(gTagTexture);
}

// userData must point to an SParticleRenderData whose renderer holds a loaded material; render()
// sees to both before it calls this.
void CQuadRendererModule::quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass)
{
    PROFILE_ENTER(gTagMaterial);
    const SParticleRenderData& d = *(const SParticleRenderData*)info->node->userData;
    {
        CSaveMultiTextureBlend saveBlend;
        ((CQuadRendererModule*)d.renderer)->material->select();
        drawParticleQuads<CBumpQuadBuilder3>(d, pass, isFirstPass(info->renderMode));
    }
    PROFILE_EXIT(gTagMaterial);
}

// Two floats into the first two lanes; the others are 0. (One load: a copy
// through memory would stall the whole-vector read behind the narrower
// write.)
static inline float4 load2(const float* p)
{
#if defined(__SSE2__)
    return (float4)_mm_castpd_ps(_mm_load_sd((const double*)p));
#else
    float4 v = {};
    memcpy(&v, p, 2 * sizeof(float));
    return v;
#endif
}

// Whether the box's growth takes its copy for hosts with AVX2.
static bool gParticleBoundsWide = hostTakesX86V3Copy(true);

// Stores what hostTakesX86V3Copy makes of the request, so a caller should go by the answer and not
// by what it asked for.
bool particleBoundsUseWide(bool wide)
{
    gParticleBoundsWide = hostTakesX86V3Copy(wide);
    return gParticleBoundsWide;
}

#if defined(__x86_64__)
// The lane boxes' growth of calculateBoundingBox eight particles at a time,
// for hosts with AVX2: lanes 0 to 3 take the particles of the first four
// records, 4 to 7 of the next four, each lane by the same operations as
// the four-lane loop (no fused multiply-adds), and the two halves' boxes
// are joined into lo and hi, a lane each as there. Answers how many
// particles it took, a multiple of eight.
// The positions of the records at r and four records on, a half each.
__attribute__((target("avx2"))) static inline __m256 positions8(const char* r, int size, int posAt)
{
    // The low half is the record at r and the high half the one four further on. Called for r to r
    // + 3 records, this puts record i into lane i once the rows are turned into columns.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps((const float*)(r + posAt))),
                                _mm_loadu_ps((const float*)(r + 4 * size + posAt)), 1);
}

// The widths and heights of the records at r and the next, then of those
// four records on: w h w h | w h w h.
__attribute__((target("avx2"))) static inline __m256 sizes8(const char* r, int size, int sizeAt)
{
    const __m128 low = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double*)(r + sizeAt))),
                                    (const __m64*)(r + size + sizeAt));
    const __m128 high = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double*)(r + 4 * size + sizeAt))),
                                     (const __m64*)(r + 5 * size + sizeAt));
    return _mm256_set_m128(high, low);
}

// The caller must go on from the particle count answered: with n = 19 this takes 16 and leaves 3.
// lo and hi are both input and output, and the boxes already in them are kept and grown. The host
// must have AVX2.
__attribute__((target("avx2"))) static int growBoxes8(const float* e, const char* r, int n, int size, int posAt,
                                                     int sizeAt, float4 lo[3], float4 hi[3])
{
    // e is laid out as four rows of four: the images of the x, y and z axes, then the translation.
    // Each coefficient fills a whole register, so one multiplication serves eight particles.
    const __m256 xx = _mm256_set1_ps(e[0]), yx = _mm256_set1_ps(e[4]), zx = _mm256_set1_ps(e[8]),
                 mx = _mm256_set1_ps(e[12]);
    const __m256 xy = _mm256_set1_ps(e[1]), yy = _mm256_set1_ps(e[5]), zy = _mm256_set1_ps(e[9]),
                 my = _mm256_set1_ps(e[13]);
    const __m256 xz = _mm256_set1_ps(e[2]), yz = _mm256_set1_ps(e[6]), zz = _mm256_set1_ps(e[10]),
                 mz = _mm256_set1_ps(e[14]);
    const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
    // Both halves start from the same lane boxes, which does no harm, as joining them again at the
    // end only takes minima and maxima.
    __m256 loX = _mm256_set_m128((__m128)lo[0], (__m128)lo[0]), loY = _mm256_set_m128((__m128)lo[1], (__m128)lo[1]),
           loZ = _mm256_set_m128((__m128)lo[2], (__m128)lo[2]);
    __m256 hiX = _mm256_set_m128((__m128)hi[0], (__m128)hi[0]), hiY = _mm256_set_m128((__m128)hi[1], (__m128)hi[1]),
           hiZ = _mm256_set_m128((__m128)hi[2], (__m128)hi[2]);
    int p = 0;
    for (; p + 8 <= n; p += 8, r += 8 * size) {
        // The four-lane loop's turn of rows into columns, in each half.
        const __m256 a = positions8(r, size, posAt), b = positions8(r + size, size, posAt);
        const __m256 c = positions8(r + 2 * size, size, posAt), d = positions8(r + 3 * size, size, posAt);
        // Pairs first, then pairs of pairs: a and b give x0 x1 y0 y1, c and d give x2 x3 y2 y3,
        // and the 64-bit unpacks make x0 x1 x2 x3 and y0 y1 y2 y3 of them. The fourth lane of each
        // row is dropped.
        const __m256 abXY = _mm256_unpacklo_ps(a, b), cdXY = _mm256_unpacklo_ps(c, d);
        const __m256 abZ = _mm256_unpackhi_ps(a, b), cdZ = _mm256_unpackhi_ps(c, d);
        const __m256 px = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(abXY), _mm256_castps_pd(cdXY)));
        const __m256 py = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(abXY), _mm256_castps_pd(cdXY)));
        const __m256 pz = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(abZ), _mm256_castps_pd(cdZ)));
        // Widths and heights: w0 h0 w1 h1 | w4 h4 w5 h5, and the next two.
        const __m256 s01 = sizes8(r, size, sizeAt), s23 = sizes8(r + 2 * size, size, sizeAt);
        const __m256 w = _mm256_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 h = _mm256_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1));
        // The comparison is false for -0 and for a NaN, so only numbers below 0 get their sign bit
        // flipped.
        const __m256 absW = _mm256_xor_ps(w, _mm256_and_ps(_mm256_cmp_ps(w, zero, _CMP_LT_OQ), sign));
        const __m256 absH = _mm256_xor_ps(h, _mm256_and_ps(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), sign));
        const __m256 extent = _mm256_add_ps(absW, absH);
        // Summed as ((x + y) + z) + move, the grouping the four-lane expression has; another
        // grouping could round differently and give other bits.
        const __m256 wx = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, xx), _mm256_mul_ps(py, yx)), _mm256_mul_ps(pz, zx)), mx);
        const __m256 wy = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, xy), _mm256_mul_ps(py, yy)), _mm256_mul_ps(pz, zy)), my);
        const __m256 wz = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, xz), _mm256_mul_ps(py, yz)), _mm256_mul_ps(pz, zz)), mz);
        // The running box has to be the second operand: the SSE and AVX minimum and maximum answer
        // the second one when either is a NaN or when both are zeros, so a NaN corner leaves the
        // box as it was.
        loX = _mm256_min_ps(_mm256_sub_ps(wx, extent), loX);
        loY = _mm256_min_ps(_mm256_sub_ps(wy, extent), loY);
        loZ = _mm256_min_ps(_mm256_sub_ps(wz, extent), loZ);
        hiX = _mm256_max_ps(_mm256_add_ps(wx, extent), hiX);
        hiY = _mm256_max_ps(_mm256_add_ps(wy, extent), hiY);
        hiZ = _mm256_max_ps(_mm256_add_ps(wz, extent), hiZ);
    }
    const __m256 lows[3] = { loX, loY, loZ }, highs[3] = { hiX, hiY, hiZ };
    for (int i = 0; i < 3; i++) {
        lo[i] = (float4)_mm_min_ps(_mm256_extractf128_ps(lows[i], 1), _mm256_castps256_ps128(lows[i]));
        hi[i] = (float4)_mm_max_ps(_mm256_extractf128_ps(highs[i], 1), _mm256_castps256_ps128(highs[i]));
    }
    return p;
}
#endif

// Grows the box by a cube around each particle and needs no rotation for it. The half extents
// added together are never less than the distance to a corner: 3 and 4 give 7, while the corner is
// 5 away. The box is thus larger than the quads but holds them whichever way they turn. With no
// block or no particles it is left as empty() made it.
void CQuadRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* block = system ? system->getBlock(instance) : nullptr;
    if (!block || block->count == 0)
        return;
    PROFILE_ENTER(gTagBounds);
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    const bool current = system->hasAttrib(eParticleAttrib_CurrentSize);
    const bool pivoted = pivot != &kVizarovevConstantZeroVector;
    // The box grows in registers, x, y and z a lane each, each corner as
    // CBoundingBox3D::add takes it (the minimum first kept on a tie or a
    // NaN), with no call a corner. The position maps as CVector * CXForm
    // does, lane for lane.
    const float4 axisX = load4(toWorld.e), axisY = load4(toWorld.e + 4), axisZ = load4(toWorld.e + 8);
    const float4 move = load4(toWorld.e + 12);
    const int size = system->particleSize;
    const int posAt = system->getAttribOffset(eParticleAttrib_Position);
    const int sizeAt = system->getAttribOffset(current ? eParticleAttrib_CurrentSize : eParticleAttrib_InitialSize);
    // Kept aside as well as copied into lo and hi, since the block may have to be grown again from
    // the start.
    const float4 start[2] = { { box.min.x, box.min.y, box.min.z, 0.0f }, { box.max.x, box.max.y, box.max.z, 0.0f } };
    float4 lo = start[0], hi = start[1];
    const char* r = block->records();
    const int n = block->count;
    int p = 0;
    // A pivot has to be evaluated for each particle, so pivoted systems go straight to the loop at
    // the end, as do blocks of fewer than eight.
    if (!pivoted && n >= 8) {
        // Four particles at a time, a lane each, every lane growing a box of
        // its own, the four boxes joined at the end. The extremes are the
        // same values as the corners added in turn would give, a NaN never
        // entering either way: the extent is never below 0, so a particle's
        // low corner is never above its high one, and where one is a NaN
        // and the other not (an infinite position and extent) the other is
        // an infinity on the side that cannot move the box; the low corner
        // alone can lower the minimum, the high one alone raise the maximum.
        // Which of an equal +0 and -0 is kept, though, depends on the
        // order: with a zero among the extremes the block is grown a
        // particle at a time instead.
        const float* e = toWorld.e;
        const float4 xx = splat4(e[0]), yx = splat4(e[4]), zx = splat4(e[8]), mx = splat4(e[12]);
        const float4 xy = splat4(e[1]), yy = splat4(e[5]), zy = splat4(e[9]), my = splat4(e[13]);
        const float4 xz = splat4(e[2]), yz = splat4(e[6]), zz = splat4(e[10]), mz = splat4(e[14]);
        float4 loX = splat4(lo[0]), loY = splat4(lo[1]), loZ = splat4(lo[2]);
        float4 hiX = splat4(hi[0]), hiY = splat4(hi[1]), hiZ = splat4(hi[2]);
#if defined(__x86_64__)
        if (gParticleBoundsWide) {
            float4 lows[3] = { loX, loY, loZ }, highs[3] = { hiX, hiY, hiZ };
            // The loops below carry on from p, so r has to move by the same number of records.
            // With 23 particles this takes 16, the four-lane loop 4 and the last loop 3.
            p = growBoxes8(e, r, n, size, posAt, sizeAt, lows, highs);
            r += (size_t)p * size;
            loX = lows[0], loY = lows[1], loZ = lows[2];
            hiX = highs[0], hiY = highs[1], hiZ = highs[2];
        }
#endif
        // A position is read as sixteen bytes, the fourth lane unused: the
        // sizes the renderer asks for always follow it in the record.
        for (; p + 4 <= n; p += 4, r += 4 * size) {
            float4 px, py, pz;
            transpose3(load4((const float*)(r + posAt)), load4((const float*)(r + size + posAt)),
                       load4((const float*)(r + 2 * size + posAt)), load4((const float*)(r + 3 * size + posAt)), px,
                       py, pz);
            const float4 s01 = __builtin_shufflevector(load2((const float*)(r + sizeAt)),
                                                       load2((const float*)(r + size + sizeAt)), 0, 1, 4, 5);
            const float4 s23 = __builtin_shufflevector(load2((const float*)(r + 2 * size + sizeAt)),
                                                       load2((const float*)(r + 3 * size + sizeAt)), 0, 1, 4, 5);
            const float4 w = __builtin_shufflevector(s01, s23, 0, 2, 4, 6);
            const float4 h = __builtin_shufflevector(s01, s23, 1, 3, 5, 7);
            // The sign flipped where below 0, as mathAbs does (a -0 or a NaN
            // kept).
            const int4 sign = (int4)splat4(-0.0f);
            const float4 extent = (float4)((int4)w ^ ((w < 0.0f) & sign)) + (float4)((int4)h ^ ((h < 0.0f) & sign));
            const float4 wx = px * xx + py * yx + pz * zx + mx;
            const float4 wy = px * xy + py * yy + pz * zy + my;
            const float4 wz = px * xz + py * yz + pz * zz + mz;
            loX = min4(wx - extent, loX), loY = min4(wy - extent, loY), loZ = min4(wz - extent, loZ);
            hiX = max4(wx + extent, hiX), hiY = max4(wy + extent, hiY), hiZ = max4(wz + extent, hiZ);
        }
        // Lane l's box is row l of the columns turned (with a fourth of 0),
        // joined in lane order; turned in registers, which keeps the
        // extremes out of memory in the loop.
        float4 lows[4], highs[4];
        transpose4(loX, loY, loZ, splat4(0.0f), lows[0], lows[1], lows[2], lows[3]);
        transpose4(hiX, hiY, hiZ, splat4(0.0f), highs[0], highs[1], highs[2], highs[3]);
        for (int l = 0; l < 4; l++) {
            lo = min4(lows[l], lo);
            hi = max4(highs[l], hi);
        }
        // The fourth lane is 0 in both boxes from the start, so the mask of 7 leaves it out;
        // without it the test would hold each time and the fast result would always be thrown
        // away.
        if (bits4((lo == 0.0f) | (hi == 0.0f)) & 7) {
            // Starts over completely: with p at 0 the last loop takes all the particles again,
            // from the box saved in start.
            p = 0;
            r = block->records();
            lo = start[0];
            hi = start[1];
        }
    }
    for (; p < n; p++, r += size) {
        const float* pos = (const float*)(r + posAt);
        const float4 world = pos[0] * axisX + pos[1] * axisY + pos[2] * axisZ + move;
        const float* s = (const float*)(r + sizeAt);
        float extent = mathAbs(s[0]) + mathAbs(s[1]);
        if (pivoted) {
            const CVector o = pivot->get(getAgeTOrZero(const_cast<char*>(r)), instance);
            // The pivot moves the centre by no more than the sum of its scaled components,
            // whatever the rotation, so that sum widens the cube. Sizes 2 and 1 with a pivot of
            // (1, 0, 0) give 3 + 2 = 5.
            extent += mathAbs(o.x * s[0]) + mathAbs(o.y * s[1]) + mathAbs(o.z * s[2]);
        }
        const float4 low = world - extent, high = world + extent;
        lo = min4(low, lo);
        hi = max4(low, hi);
        lo = min4(high, lo);
        hi = max4(high, hi);
    }
    box.min = CVector(lo[0], lo[1], lo[2]);
    box.max = CVector(hi[0], hi[1], hi[2]);
    checkParticleBoundingBox(box, "CQuadRendererModule::calculateBoundingBox - Invalid bounding box\n");
    PROFILE_EXIT(gTagBounds);
}
