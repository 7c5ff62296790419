/*
 * Draws a particle system as a ribbon of quads and reports the box that bounds it. After
 * loadBinary and cache, render gathers the frame's particle data and hands it, through a copied
 * display list node, to the texture or the material callback. The chosen callback sets the render
 * states and calls buildStrip, which walks the records in memory order and passes each quad to a
 * sink that feeds the matching quad builder. getStripEndPositions supplies the two sliding ends
 * and the texture scaling for that walk. The result depends on record 0 being the oldest particle,
 * so the order kept by the particle system is part of the contract.
 */
#include "effects/particle_strip.h"

#include <float.h>

#include "core/io/woxstream.h"
#include "core/math/xform.h"
#include "core/memory/profile.h"
#include "effects/particle_modules.h"
#include "effects/render_savers.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_frame.h"
#include "effects/vizarovev_variables.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

static ProfileTag gTagStripTexture("CParticleSystem_stripRendererRenderCallback_texture");
static ProfileTag gTagStripMaterial("CParticleSystem_stripRendererRenderCallback_material");
static ProfileTag gTagStripBounds("CParticleSystem_CStripRendererModule_calculateBoundingBox");

// textureOffset starts at a constant zero variable rather than null because buildStrip calls get
// on it without a test.
CStripRendererModule::CStripRendererModule()
    : stripOrientation(0), destBlend(0), useMaterial(false), materialName("fx_default"),
      textureRepeat(1.0f), textureOffset(&kVizarovevConstantZeroFloat), lit(0)
{
    // The system's layout reserves room for the attributes named here, so position and initial
    // size can be read without asking. Age, lifetime, current size and the colours are not
    // requested, which is why the code below tests hasAttrib before reading them.
    attribMask = (1u << eParticleAttrib_Position) | (1u << eParticleAttrib_InitialSize);
    // With this flag the system closes the gap of a removed particle by moving the later records
    // down. Otherwise it would drop the last record into the hole, and the ribbon would join
    // points that are not neighbours in age.
    hookFlags = kHookKeepOrder;
    flags |= kFlagDraws;
    CMini3D::getWhiteTexture(&texture);
}

CStripRendererModule::~CStripRendererModule() = default;

// The reads must stay in record order, as each one starts where the one before it stopped. A
// texture name that cannot be read ends the load, and the fields after it are left as they were.
void CStripRendererModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    readBinary(in, &stripOrientation);
    readBinary(in, &destBlend);
    DynamicString textureName;
    textureName.readBinary(in, -4);
    if (!readTextureName(texture, textureName))
        return;
    readVizarovevFlag(in, &useMaterial);
    materialName.readBinary(in, -4);
    readBinary(in, &textureRepeat);
    owner->readAndAssignVariableBinary(&textureOffset, in);
    readBinary(in, &lit);
}

// Falling back to the constant zero keeps textureOffset callable once the variable is gone; the
// texture then simply has no shift.
void CStripRendererModule::removeVariablePointer(CVizarovevVariable* victim)
{
    if ((CVizarovevVariable*)textureOffset == victim)
        textureOffset = &kVizarovevConstantZeroFloat;
}

void CStripRendererModule::cache()
{
    material.cache(useMaterial, materialName, &texture);
    CVizarovevModule::cache();
}

CStripRendererModule::EOrientation CStripRendererModule::effectiveOrientation() const
{
    // stripOrientation is unsigned, so one comparison covers the whole range: 7, for example,
    // draws as eOrientation_Particle. The stored value itself is left as loaded.
    return stripOrientation <= eOrientation_CameraToSegment ? (EOrientation)stripOrientation : eOrientation_Particle;
}

void CStripRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    SParticleRenderData data;
    if (!fillParticleRenderData(data, this, instance) || data.block->count < 2)
        return;
    // The node and the info are copied so that userData can point at the local data without
    // altering the caller's node. The pointer is good only until render returns, which is enough
    // because the callback is called directly below.
    CDisplayListNode node = *info->node;
    node.userData = &data;
    SDisplayListCallbackInfo local = *info;
    local.node = &node;
    if (useMaterial) {
        // Material mode with no material draws nothing; it does not fall back to the texture.
        if (material)
            stripRendererRenderCallback_material(&local);
    } else {
        stripRendererRenderCallback_texture(&local);
    }
}

namespace {

// Age and lifetime of a record; a system without them has no sliding ends.
struct SLife {
    float age, lifetime;
};

SLife lifeOf(const CStripRendererModule* r, const CParticleSystem* system, char* record)
{
    SLife l;
    l.age = system->hasAttrib(eParticleAttrib_Age) ? r->attribFloat(record, eParticleAttrib_Age) : 0.0f;
    l.lifetime = system->hasAttrib(eParticleAttrib_Lifetime) ? r->attribFloat(record, eParticleAttrib_Lifetime)
                                                              : FLT_MAX;
    return l;
}

// k is not clamped; the calls in getStripEndPositions pass values from 0 to 1.
CVector lerp(const CVector& a, const CVector& b, float k)
{
    return a + (b - a) * k;
}

} // namespace

// Needs at least two records, since it reads record n - 2 without a check. With exactly two, the
// oldest pair and the newest pair are the same records.
void CStripRendererModule::getStripEndPositions(const SParticleRenderData& d, CVector* head, CVector* tail,
                                                float* start, float* scale) const
{
    const int n = d.block->count;
    const int size = d.system->particleSize;
    char* first = d.block->records();
    char* record[4] = { first, first + size, first + (n - 2) * size, first + (n - 1) * size };
    CVector p[4];
    SLife l[4];
    for (int k = 0; k < 4; k++) {
        p[k] = attribVector(record[k], eParticleAttrib_Position);
        l[k] = lifeOf(this, d.system, record[k]);
    }

    // The tail slides from the oldest particle to the next one over the
    // oldest's remaining life.
    const float r0 = l[0].lifetime - l[0].age, r1 = l[1].lifetime - l[1].age;
    // The tail waits on the oldest particle until its remaining life r0 falls below gap, then
    // slides so as to arrive as r0 reaches 0. With r0 = 0.25 and r1 = 1.25, gap is 1, g is 0.75
    // and q is 0.75: the tail is three quarters of the way to the next particle and tau, the part
    // of the segment left, is 0.25.
    const float gap = r1 - r0, g = gap - r0;
    float tau;
    if (g <= 0.0f) {
        *tail = p[0];
        tau = 1.0f;
    } else {
        const float q = gap > 0.0f ? g / gap : 1.0f;
        // q reaches 1 when the oldest particle has no life left; the first segment then has no
        // length.
        if (q >= 1.0f) {
            *tail = p[1];
            tau = 0.0f;
        } else {
            *tail = lerp(p[0], p[1], q);
            tau = 1.0f - q;
        }
    }

    // The head grows from the second-newest particle as the newest ages.
    const float delta = l[2].age - l[3].age;
    // eta is the grown part of the last segment. If the newest particle is 0.1 old and the one
    // before it 0.5, delta is 0.4 and eta is 0.25; the head reaches the newest particle once its
    // age equals delta.
    float eta;
    if (l[3].age >= delta) {
        *head = p[3];
        eta = 1.0f;
    } else {
        eta = delta > 0.0f && l[3].age > 0.0f ? l[3].age / delta : 0.0f;
        *head = lerp(p[2], p[3], eta);
    }

    // Length is counted in segments: n - 3 whole ones plus the two partial ends. For n = 5, tau =
    // 0.25 and eta = 0.75 it is 3, so scale is 1/3 and start is -0.25; record 1 then gets 0.083,
    // which is tau / length. With two records the sum can be zero or negative, hence the test.
    const float length = (float)(n - 3) + tau + eta;
    if (length > 0.0f) {
        *scale = 1.0f / length;
        *start = (tau - 1.0f) / length;
    } else {
        *scale = 0.0f;
        *start = 0.0f;
    }
}

// The view position and direction must be in world space, as the points are moved there before
// being compared with them. The quad given to the sink is a local of the loop, so a sink must copy
// what it wants to keep.
void CStripRendererModule::buildStrip(const SParticleRenderData& d, const CVector& viewPosition,
                                      const CVector& viewDirection, QuadSink sink, void* context) const
{
    const int n = d.block->count;
    if (n < 2)
        return;
    bool along, face;
    getFrameAlignment(this, &along, &face);
    const EOrientation orientation = effectiveOrientation();
    const CXForm& toWorld = d.systemFrame ? d.systemFrame->localToWorld : kXFormIdentity;
    const CParticleSystem* system = d.system;
    const bool current = system->hasAttrib(eParticleAttrib_CurrentSize);
    const bool currentColour = system->hasAttrib(eParticleAttrib_CurrentColor);
    const bool colour = system->hasAttrib(eParticleAttrib_Color);

    const float vOff = textureOffset->get(d.instance->age, d.instance);
    CVector head, tail;
    float start, scale;
    getStripEndPositions(d, &head, &tail, &start, &scale);
    const float vStart = vOff + textureRepeat * start;
    const float vStep = textureRepeat * scale;

    CVector previous(0.0f, 0.0f, 0.0f), previousOffset(0.0f, 0.0f, 0.0f);
    float previousV = 0.0f;
    u32 previousColour = 0;
    // Counts the points kept, which may lag behind i when points coincide. The first-point and
    // second-point cases below must test this count, not i.
    int accepted = 0;
    char* record = d.block->records();
    for (int i = 0; i < n; i++, record += system->particleSize) {
        const CVector& s = current ? attribVector(record, eParticleAttrib_CurrentSize)
                                   : attribVector(record, eParticleAttrib_InitialSize);
        const u32 argb = currentColour ? attribColor(record, eParticleAttrib_CurrentColor)
                         : colour      ? attribColor(record, eParticleAttrib_Color)
                                       : 0xFFFFFFFFu;
        CMatrix m;
        getParticleToWorld(m, record, d.rendererFrame, d.systemFrame, (CParticleSystemModule*)this,
                           (CParticleSystem*)system, along, face, eBillboardAxis_None, eBillboardStyle_ViewDirection);
        CVector c;
        float v;
        // The end records lend their size, colour and axes, but their positions are replaced by
        // the sliding ends, and v is pinned to exactly one span of textureRepeat.
        if (i == 0) {
            c = tail;
            v = vOff;
        } else if (i == n - 1) {
            c = head;
            v = vOff + textureRepeat;
        } else {
            c = attribVector(record, eParticleAttrib_Position);
            v = vStart + (float)i * vStep;
        }
        c = c * toWorld;
        // Two equal points give no direction to take a cross product with. Skipping leaves all the
        // previous values alone, so the next quad starts from the last point kept, while the loop
        // header still advances record.
        if (i > 0 && c == previous)
            continue;

        CVector o;
        if (orientation == eOrientation_Particle) {
            o = m.xformB2I(CVector(s.x, 0.0f, 0.0f));
        } else if (accepted == 0) {
            // Across a segment: the first point takes the first segment's.
            o = CVector(0.0f, 0.0f, 0.0f);
        } else {
            const CVector w = orientation == eOrientation_CameraToSegment ? (previous + c) * 0.5f - viewPosition
                                                                           : viewDirection;
            o = (c - previous).crossProduct(w);
            o.setLength(s.x);
            // The first point was stored with a zero offset because no segment existed yet; it is
            // filled in here, before the first quad is built. Each later offset is reused as the
            // older edge of the next quad, so neighbouring quads share their corners.
            if (accepted == 1)
                previousOffset = o;
        }

        if (accepted > 0) {
            SStripQuad q;
            q.corners[0] = previous + previousOffset;
            q.corners[1] = previous - previousOffset;
            q.corners[2] = c - o;
            q.corners[3] = c + o;
            q.vOlder = previousV;
            q.vNewer = v;
            q.colourOlder = previousColour;
            q.colourNewer = argb;
            q.newer = m;
            sink(q, context);
        }
        previous = c;
        previousOffset = o;
        previousV = v;
        previousColour = argb;
        accepted++;
    }
}

namespace {

CVector viewPositionNow()
{
    return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
}

CVector viewDirectionNow()
{
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    return view.getBodyZAxisInInertialSpace();
}

// Corners 0 and 3 lie on the plus side and get u = 0, corners 1 and 2 on the minus side and get u
// = 1, so the texture does not twist along the ribbon. The context is cast unchecked and must be a
// CQuadBuilder3.
void addTextureQuad(const CStripRendererModule::SStripQuad& q, void* context)
{
    CQuadBuilder3& b = *(CQuadBuilder3*)context;
    b.start();
    for (int k = 0; k < 4; k++)
        b.position(k, q.corners[k]);
    b.uv(0, 0.0f, q.vOlder);
    b.uv(1, 1.0f, q.vOlder);
    b.uv(2, 1.0f, q.vNewer);
    b.uv(3, 0.0f, q.vNewer);
    b.color(0, q.colourOlder);
    b.color(1, q.colourOlder);
    b.color(2, q.colourNewer);
    b.color(3, q.colourNewer);
    b.end(0);
}

void addMaterialQuad(const CStripRendererModule::SStripQuad& q, void* context)
{
    CBumpQuadBuilder3& b = *(CBumpQuadBuilder3*)context;
    // All four corners take their normal and texture directions from the newer record, so lighting
    // is constant across a quad apart from its colours.
    const CVector n = -q.newer.getBodyZAxisInInertialSpace();
    const CVector du = q.newer.getBodyXAxisInInertialSpace();
    const CVector dv = -q.newer.getBodyYAxisInInertialSpace();
    b.start();
    for (int k = 0; k < 4; k++) {
        b.position(k, q.corners[k]);
        b.color(k, k < 2 ? q.colourOlder : q.colourNewer);
        b.normal(k, n);
        b.du(k, du);
        b.dv(k, dv);
    }
    b.u1v1(0, 0.0f, q.vOlder);
    b.u1v1(1, 1.0f, q.vOlder);
    b.u1v1(2, 1.0f, q.vNewer);
    b.u1v1(3, 0.0f, q.vNewer);
    b.end(0);
}

} // namespace

void CStripRendererModule::stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info)
{
    const SParticleRenderData& d = *(const SParticleRenderData*)info->node->userData;
    if (!isFirstPass(info->renderMode) || d.block->count < 2)
        return;
    PROFILE_ENTER(gTagStripTexture);
    CStripRendererModule* r = (CStripRendererModule*)d.renderer;
    {
        // Each saver is declared before the state it covers is changed, and the inner block ends
        // their lifetimes, in reverse order, before the profile section closes. The builder is
        // finished inside the block, while these states still hold.
        CSaveMultiTextureBlend saveBlend;
        CMini3D::setDefaultMaterialStates();
        CMini3D::texture(&r->texture, 0);
        setMultiTextureBlend(info);
        CSaveCullMode saveCull;
        CMini3D::setCullMode(2);
        CSavePolyType savePoly;
        CMini3D::polyFlag = 0x40;
        CSaveDestBlend saveDest;
        CMini3D::setDestBlend((int)r->destBlend);
        // The saver stands outside the test so that it lives to the end of the block. Fog is left
        // as it was only for a destBlend of 0.
        CSaveFogEnable saveFog;
        if (r->destBlend != 0)
            CMini3D::fogFlag = 0;
        CSaveBlendEnable saveBlendEnable;
        CMini3D::blendFlag = 1;

        CQuadBuilder3 builder(0);
        r->buildStrip(d, viewPositionNow(), viewDirectionNow(), addTextureQuad, &builder);
        builder.allDone();
    }
    PROFILE_EXIT(gTagStripTexture);
}

void CStripRendererModule::stripRendererRenderCallback_material(SDisplayListCallbackInfo* info)
{
    const SParticleRenderData& d = *(const SParticleRenderData*)info->node->userData;
    CStripRendererModule* r = (CStripRendererModule*)d.renderer;
    if (d.block->count < 2 || !r->material)
        return;
    // Unlike the texture callback, this one also draws in later passes when the material reflects
    // light.
    if (!isFirstPass(info->renderMode) && !r->material->reflectsLight())
        return;
    PROFILE_ENTER(gTagStripMaterial);
    {
        CSaveMultiTextureBlend saveBlend;
        // The material is selected before the states below are set, so that they have the last
        // word over it.
        r->material->select();
        CSaveCullMode saveCull;
        CMini3D::setCullMode(2);
        CSavePolyType savePoly;
        CMini3D::polyFlag = 0x40;
        CSaveDestBlend saveDest;
        // Later passes leave the destination blend untouched here.
        if (isFirstPass(info->renderMode))
            CMini3D::setDestBlend((int)r->destBlend);
        CSaveFogEnable saveFog;
        if (r->destBlend != 0)
            CMini3D::fogFlag = 0;
        CSaveBlendEnable saveBlendEnable;
        CMini3D::blendFlag = 1;

        CBumpQuadBuilder3 builder(0);
        r->buildStrip(d, viewPositionNow(), viewDirectionNow(), addMaterialQuad, &builder);
        builder.allDone();
    }
    PROFILE_EXIT(gTagStripMaterial);
}

// With no block or no particles the box stays empty. A single particle still counts, although
// render draws nothing below two.
void CStripRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance)
{
    box.empty();
    CParticleSystem* system = getSystem();
    SParticleSystemInstance* block = system ? system->getBlock(instance) : nullptr;
    if (!block || block->count == 0)
        return;
    PROFILE_ENTER(gTagStripBounds);
    const CXForm& toWorld = particleFrameLocalToWorld(instance, system);
    const bool current = system->hasAttrib(eParticleAttrib_CurrentSize);
    char* r = block->records();
    for (int p = 0; p < block->count; p++, r += system->particleSize) {
        const CVector& s = current ? attribVector(r, eParticleAttrib_CurrentSize)
                                   : attribVector(r, eParticleAttrib_InitialSize);
        // The absolute value keeps the radius positive when a size is negative.
        box.add(attribVector(r, eParticleAttrib_Position) * toWorld, mathAbs(s.x));
    }
    checkParticleBoundingBox(box, "CStripRendererModule::calculateBoundingBox - Invalid bounding box\n");
    PROFILE_EXIT(gTagStripBounds);
}
