/*
 * Loads, animates and draws a sky built from layers in a fixed set of slots, and adds a lightning
 * flash over it. Each of the five layer kinds is put together from shared parts, such as spin,
 * drift or model, and passes loading, caching, restarting and drawing on to them. CSkyBox owns the
 * layers: LoadBinary creates and fills them, process moves them on by the frame time, and draw
 * shows the layers of one group under a view turned by the sky's angles. Drawing changes global
 * renderer state, so the code saves and restores it around the work. Scripts reach the single sky
 * box through checked proxies.
 */
#include "world/skybox.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/io/woxstream.h"
#include "core/math/dirmat.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "render/resources/material.h"
#include "render/resources/mini3d.h"
#include "world/portal_set.h"

const int kSkyLayerRecordSize[6] = {0, 492, 388, 392, 332, 508};

static ProfileTag gTagSkyboxProcess("Skybox_process");
static ProfileTag gTagSkyboxRender("Skybox_render");

CSkyBox the_SkyBox;
CSkyBox* gSkyBox = &the_SkyBox;

// The group drawn last; a draw of another group restarts every layer.
static int lastDrawnLayer = -1;

// ---- Shared drawing -----------------------------------------------------------------------------------

static const u16 ballList[6] = {0, 2, 1, 0, 3, 2};

// Draws a textured rectangle centred at position. The sizes are half extents, because the corners
// lie at plus and minus right and up: a sizeX of 100 gives a width of 200. A material, when given,
// is used instead of the texture.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float sizeX, float sizeY, float opacity)
{
    // With the origin at the eye, position is an offset from the viewer, so the sky keeps its
    // distance as the viewer moves.
    CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz));
    CMatrix r;
    r.genMatrix(angles);
    const CVector right = r.getBodyXAxisInInertialSpace() * sizeX;
    const CVector up = r.getBodyYAxisInInertialSpace() * sizeY;
    // The vertices are white and carry only the opacity, so the texture's own colours are not
    // tinted.
    const u32 colour = skyAlphaByte(opacity) << 24 | 0x00FFFFFF;
    const CVector corners[4] = {position + right + up, position - right + up, position - right - up,
                                position + right - up};
    static const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    // The corners go into the renderer's shared temporary buffer, overwriting what was gathered
    // there before the call.
    SD3DLVertex* v = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    for (int i = 0; i < 4; i++) {
        v[i].x = corners[i].x;
        v[i].y = corners[i].y;
        v[i].z = corners[i].z;
        v[i].w = 0.0f;
        v[i].color = colour;
        v[i].specular = 0;
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    const int savedBlend = CMini3D::blendFlag;
    const u32 savedColour = CMini3D::constantColorARGB;
    const int savedLighting = CMini3D::useLighting;
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend((ESourceBlend)0);
    CMini3D::setDestBlend(1);
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    CMini3D::enableClipping();
    CMini3D::setTextureClamp(0, 0);
    if (material)
        material->select();
    else
        CMini3D::texture(texture, 0);
    // The two triangles, 0-2-1 and 0-3-2, share the diagonal from corner 0 to corner 2.
    CMini3D::polyList(v, 4, ballList, 2);
    CMini3D::setARGB(savedColour);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::blendFlag = savedBlend;
    // The blends and polyFlag go to fixed values here, not to those found on entry. The sky's draw
    // puts back the earlier blends, and the CSkyFogState of the calling layer puts back polyFlag.
    CMini3D::setSrcBlend((ESourceBlend)0);
    CMini3D::setDestBlend(0);
    CMini3D::enableClipping();
    CMini3D::polyFlag = 0xC0;
}

// The fog and lighting a fogged layer draws under: lighting off, and with a
// fog amount the fog at its full strength from the near plane on, so the
// whole layer is tinted with the fog colour at that strength.
class CSkyFogState {
public:
    explicit CSkyFogState(const SkyBoxLayerCommon& common)
        : colour((u32)CMini3D::getFogColor()), fogMin(CMini3D::fogMin), fogMax(CMini3D::fogMax),
          fogMaxValue(CMini3D::fogMaxValue), fogFlag(CMini3D::fogFlag), lighting(CMini3D::useLighting),
          polyFlag(CMini3D::polyFlag)
    {
        // The initialisers have already copied the old state, so changing it from here on does not
        // touch what the destructor restores.
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = 0;
        if (common.fogAmount > 0.0f) {
            CMini3D::fogFlag = 1;
            // setFog takes separate channels while the saved colour is one packed word: 0x00102030
            // is passed as 16, 32 and 48.
            CMini3D::setFog(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, 0.0f, CMini3D::nearClip,
                            common.fogAmount);
        } else {
            CMini3D::fogFlag = 0;
        }
    }
    ~CSkyFogState()
    {
        CMini3D::polyFlag = polyFlag;
        CMini3D::setDefaultMaterialStates();
        // Fog, lighting and the fog flag are written after the default material states, so the
        // saved values have the last word.
        CMini3D::setFog(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, fogMin, fogMax, fogMaxValue);
        CMini3D::setLightEnable(lighting);
        CMini3D::fogFlag = fogFlag;
    }

private:
    u32 colour;
    float fogMin, fogMax, fogMaxValue;
    int fogFlag, lighting;
    u32 polyFlag;
};

// ---- The five kinds --------------------------------------------------------------------------------

namespace {

// Null tells the drawing code to fall back to the layer's texture.
CMaterial* usedMaterial(SkyBoxLayerCommon& common)
{
    return common.MaterialIsUsed() ? common.GetMaterial() : nullptr;
}

// A model at a fixed offset from the viewer that turns by its spin.
class SkyBoxLayerDome : public SkyBoxLayerInfo {
public:
    int LoadBinary(CInStream& in, String& error, CStrList& w) override
    {
        // The parts follow each other in the record without markers, so this order is the file
        // format: a swapped pair would read each other's bytes. The chain stops at the first part
        // that fails.
        return common.LoadBinary(in, error, w) && position.LoadBinary(in, error, w) &&
               model.LoadBinary(in, error, w) && spin.LoadBinary(in, error, w);
    }
    int Cache(String& error, CStrList& w) override { return common.Cache(error, w) && model.Cache(error, w); }
    int ReInit(String& error, CStrList& w) override
    {
        return common.ReInit(error, w) && model.ReInit(error, w) && spin.ReInit();
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        model.Process(dt);
    }
    void Draw() override
    {
        const u32 colour = CMini3D::constantColorARGB;
        // Neither CSkyFogState nor CSkyDrawState keeps the blend flag or the multi-texture blend,
        // so they are saved here.
        const int blend = CMini3D::blendFlag, mtb = CMini3D::mtb;
        {
            // The block ends the fog state only after the blends below have been put back.
            CSkyFogState fog(common);
            CMini3D::setMultiTextureBlend(0);
            CMini3D::blendFlag = 1;
            CMini3D::setSrcBlend((ESourceBlend)0);
            CMini3D::setDestBlend(0);
            CMini3D::enableClipping();
            CMini3D::setTextureClamp(0, 0);
            model.Draw(&common.texture, usedMaterial(common), position.fixedPosition,
                       spin.GetCurrentSelfOrientation(), common.opacity);
            CMini3D::setARGB(colour);
            CMini3D::blendFlag = blend;
            CMini3D::setSrcBlend((ESourceBlend)0);
            CMini3D::setDestBlend(0);
            CMini3D::enableClipping();
            CMini3D::setMultiTextureBlend(mtb);
        }
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    CVector* GetPosition() override { return &position.fixedPosition; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }

    SkyBoxLayerCommon common;
    SkyBoxLayerPosition position;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;
};

// A quad that faces the viewer while its centre moves along an orbit.
class SkyBoxLayerBillboard : public SkyBoxLayerInfo {
public:
    int LoadBinary(CInStream& in, String& error, CStrList& w) override
    {
        return common.LoadBinary(in, error, w) && spin.LoadBinary(in, error, w) &&
               orbit.LoadBinary(in, error, w) && size.LoadBinary(in, error, w);
    }
    int Cache(String& error, CStrList& w) override { return common.Cache(error, w); }
    int ReInit(String& error, CStrList& w) override { return common.ReInit(error, w) && spin.ReInit() && orbit.ReInit(); }
    void Process(float dt) override
    {
        spin.Process(dt);
        orbit.Process(dt);
    }
    void Draw() override
    {
        CSkyFogState fog(common);
        const CEulerAngles view = CMini3D::getViewOrientation();
        // Pitch and heading come from the view, which draw has already turned by the sky's angles,
        // so the quad faces the viewer. The spin's heading is passed as the bank and turns the
        // picture in its own plane.
        const CEulerAngles angles(view.pitch, view.heading, spin.GetCurrentSelfOrientation().heading);
        DrawQuad(&common.texture, usedMaterial(common), orbit.GetCurrentPosition(), angles, size.sizeX, size.sizeY,
                 common.opacity);
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerWorldRotating* GetWorldRotation() override { return &orbit; }
    SkyBoxLayerSizable* GetSize() override { return &size; }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerWorldRotating orbit;
    SkyBoxLayerSizable size;
};

// Height is left out, so a cloud's altitude does not count toward its fading.
float horizontalLength(float x, float z) { return mathSqrt(x * x + z * z); }

// A level quad that drifts across the sky, its opacity varying with horizontal distance.
class SkyBoxLayerCloud : public SkyBoxLayerInfo {
public:
    int LoadBinary(CInStream& in, String& error, CStrList& w) override
    {
        return common.LoadBinary(in, error, w) && spin.LoadBinary(in, error, w) &&
               drift.LoadBinary(in, error, w) && fade.LoadBinary(in, error, w) && size.LoadBinary(in, error, w);
    }
    int Cache(String& error, CStrList& w) override { return common.Cache(error, w); }
    int ReInit(String& error, CStrList& w) override
    {
        // The drift has to restart before the fade, which takes its starting distance from the
        // drift's position.
        if (!common.ReInit(error, w) || !spin.ReInit() || !drift.ReInit())
            return 0;
        const CVector& p = drift.GetCurrentPosition();
        return fade.ReInit(horizontalLength(CMini3D::vx - p.x, CMini3D::vz - p.z));
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        // Moved before the position is read, so the fade follows this frame's place and not the
        // last one.
        drift.Process(dt);
        const CVector& p = drift.GetCurrentPosition();
        fade.Process(horizontalLength(p.x, p.z));
    }
    void Draw() override
    {
        CSkyFogState fog(common);
        // A pitch of minus a quarter turn lays the quad flat, and the spin then turns it about the
        // vertical.
        const CEulerAngles angles(-1.5707964f, spin.GetCurrentSelfOrientation().heading, 0.0f);
        // The two opacities multiply: a layer at 0.8 with a fade of 0.5 is drawn at 0.4.
        DrawQuad(&common.texture, usedMaterial(common), drift.GetCurrentPosition(), angles, size.sizeX, size.sizeY,
                 common.opacity * fade.GetCurrentOpacity());
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    CVector* GetPosition() override { return &drift.startPosition; }
    SkyBoxLayerTranslating* GetTranslation() override { return &drift; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerFading* GetFade() override { return &fade; }
    SkyBoxLayerSizable* GetSize() override { return &size; }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating drift;
    SkyBoxLayerFading fade;
    SkyBoxLayerSizable size;
};

class SkyBoxLayerStarField : public SkyBoxLayerInfo {
public:
    int LoadBinary(CInStream& in, String& error, CStrList& w) override
    {
        return common.LoadBinary(in, error, w) && stars.LoadBinary(in, error, w);
    }
    int Cache(String& error, CStrList& w) override { return common.Cache(error, w); }
    // The stars' Draw receives no opacity, so the layer's value is handed over at each restart.
    int ReInit(String& error, CStrList& w) override { return common.ReInit(error, w) && stars.ReInit(common.opacity); }
    void Process(float) override {}
    void Draw() override { stars.Draw(&common.texture, usedMaterial(common)); }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerStars* GetStars() override { return &stars; }

    SkyBoxLayerCommon common;
    SkyBoxLayerStars stars;
};

class SkyBoxLayerModel : public SkyBoxLayerInfo {
public:
    int LoadBinary(CInStream& in, String& error, CStrList& w) override
    {
        return common.LoadBinary(in, error, w) && model.LoadBinary(in, error, w) && spin.LoadBinary(in, error, w) &&
               drift.LoadBinary(in, error, w);
    }
    int Cache(String& error, CStrList& w) override { return common.Cache(error, w) && model.Cache(error, w); }
    int ReInit(String& error, CStrList& w) override
    {
        return common.ReInit(error, w) && drift.ReInit() && model.ReInit(error, w) && spin.ReInit();
    }
    void Process(float dt) override
    {
        spin.Process(dt);
        drift.Process(dt);
    }
    void Draw() override
    {
        CSkyFogState fog(common);
        CMaterial* material = usedMaterial(common);
        // A texture is passed only when no material is in use and the layer names one. The dome
        // differs: it passes its texture in all cases.
        textureStruct* texture = !material && common.texture.name[0] ? &common.texture : nullptr;
        model.Draw(texture, material, drift.GetCurrentPosition(), spin.GetCurrentSelfOrientation(), common.opacity);
    }
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    CVector* GetPosition() override { return &drift.startPosition; }
    SkyBoxLayerTranslating* GetTranslation() override { return &drift; }
    SkyBoxLayerSpinning* GetSpin() override { return &spin; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }

    SkyBoxLayerCommon common;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating drift;
};

// Makes an empty layer of the given kind with its starting defaults. Null means either that memory
// ran out or that the type has no class, as with eSkyBoxLayerNone; SetLayerType returns 0 for
// both.
SkyBoxLayerInfo* createLayer(int type)
{
    switch (type) {
    case eSkyBoxLayerDome: {
        SkyBoxLayerDome* l = new (std::nothrow) SkyBoxLayerDome;
        if (l)
            l->position.fixedPosition = CVector(0.0f, -1.0f, 0.0f);
        return l;
    }
    case eSkyBoxLayerBillboard:
        return new (std::nothrow) SkyBoxLayerBillboard;
    case eSkyBoxLayerCloud: {
        SkyBoxLayerCloud* l = new (std::nothrow) SkyBoxLayerCloud;
        if (l) {
            l->size.sizeX = l->size.sizeY = 100.0f;
            l->drift.startPosition = CVector(0.0f, 100.0f, 0.0f);
        }
        return l;
    }
    case eSkyBoxLayerStarField: {
        SkyBoxLayerStarField* l = new (std::nothrow) SkyBoxLayerStarField;
        if (l)
            l->common.SetTextureName("white.tga");
        return l;
    }
    case eSkyBoxLayerModel: {
        SkyBoxLayerModel* l = new (std::nothrow) SkyBoxLayerModel;
        if (l)
            l->drift.startPosition = CVector(0.0f, -1.0f, 0.0f);
        return l;
    }
    }
    return nullptr;
}

}   // namespace

// ---- The sky box -------------------------------------------------------------------------------------

CSkyBox::CSkyBox() : lightningLevel(0.0f)
{
    // reset goes through SetLayerType, which deletes whatever a slot points to, so the pointers
    // must be null first.
    for (SkyBoxLayerInfo*& l : layers)
        l = nullptr;
    reset();
}

void CSkyBox::reset()
{
    // The none type deletes the slot's layer and creates nothing, so the 0 returned here is
    // expected and ignored.
    for (int i = 0; i < kMaxLayers; i++)
        SetLayerType(i, eSkyBoxLayerNone);
    desiredAngles = currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    for (s32& g : layerGroup)
        g = 0;
    lightningTime = lightningAttack = lightningSustain = lightningDecay = 0.0f;
}

int CSkyBox::SetLayerType(int index, int type)
{
    if (index < 0 || index >= kMaxLayers)
        return 0;
    if (layers[index]) {
        // A layer of the wanted type is kept with its settings; only a change of type replaces it.
        if (layers[index]->layerType == type)
            return 1;
        delete layers[index];
        layers[index] = nullptr;
    }
    // The former layer is already gone at this point, so a failed creation leaves the slot null.
    layers[index] = createLayer(type);
    if (!layers[index])
        return 0;
    layers[index]->layerType = type;
    return 1;
}

int CSkyBox::isEmpty() const
{
    for (const SkyBoxLayerInfo* l : layers) {
        if (l && l->layerType != eSkyBoxLayerNone)
            return 0;
    }
    return 1;
}

int CSkyBox::LoadBinary(CInStream& in, String& error, CStrList& warnings)
{
    // The old sky is dropped before the first read. A load that fails later does not bring it
    // back, and layers already read stay in their slots.
    reset();
    s32 count;
    if (!readBinary(in, &count)) {
        error = "SkyBox::LoadBinary - the sky record ends early";
        return 0;
    }
    // The count comes from the stream and is used to index the slots, so both ends are checked
    // before the loop.
    if (count < 0 || count > kMaxLayers) {
        error.printf("SkyBox::LoadBinary - %d layers, at most %d fit", count, (int)kMaxLayers);
        return 0;
    }
    for (int i = 0; i < count; i++) {
        s32 kind;
        if (!readBinary(in, &kind)) {
            error = "SkyBox::LoadBinary - the sky record ends early";
            return 0;
        }
        // A kind the reader does not know leaves the rest of the record
        // unreadable (its size depends on the kind): the load stops here.
        if (kind < eSkyBoxLayerDome || kind > eSkyBoxLayerModel) {
            debugPrintf("*** WARNING ***: SkyBox::LoadBinary - invalid layer type %d in slot %d\n", kind, i);
            error.printf("SkyBox::LoadBinary - invalid layer type %d in slot %d", kind, i);
            return 0;
        }
        if (!SetLayerType(i, kind)) {
            debugPrintf("*** WARNING ***: SkyBox::LoadBinary - out of memory\n");
            error = "SkyBox::LoadBinary - out of memory";
            return 0;
        }
        if (!layers[i]->LoadBinary(in, error, warnings))
            return 0;
        // Set only once the whole layer has been read, because caching, restarting, processing and
        // drawing skip layers without this flag.
        layers[i]->loaded = 1;
        layers[i]->visible = 1;
    }
    float moon[3];
    s32 colour[3];
    if (!readSkyFloats(in, moon, 3, error))
        return 0;
    for (s32& c : colour) {
        if (!readBinary(in, &c)) {
            error = "SkyBox::LoadBinary - the sky record ends early";
            return 0;
        }
    }
    // The record holds a group for each slot, used or not, so this loop does not stop at count.
    for (s32& g : layerGroup) {
        if (!readBinary(in, &g)) {
            error = "SkyBox::LoadBinary - the sky record ends early";
            return 0;
        }
    }
    // Handed over after the last field has been read, so a record that ends early leaves the
    // portal set's moon as it was.
    gPortalSet->setMoonDir(CVector(moon[0], moon[1], moon[2]));
    gPortalSet->setMoonColor(colour[0], colour[1], colour[2]);
    return 1;
}

int CSkyBox::cache(String& error, CStrList& warnings)
{
    for (SkyBoxLayerInfo* l : layers) {
        if (l && l->loaded && !l->Cache(error, warnings))
            return 0;
    }
    return 1;
}

int CSkyBox::reinit(String& error, CStrList& warnings)
{
    for (SkyBoxLayerInfo* l : layers) {
        if (!l || !l->loaded)
            continue;
        if (!l->ReInit(error, warnings))
            return 0;
        // A restart also shows layers that a script had hidden with showLayer.
        l->visible = 1;
    }
    return 1;
}

void CSkyBox::process(float dt)
{
    PROFILE_ENTER(gTagSkyboxProcess);
    for (SkyBoxLayerInfo* l : layers) {
        if (l && l->loaded)
            l->Process(dt);
    }
    // draw uses currentAngles, which trail the desired ones, so a turn set without slam is spread
    // over several frames.
    currentAngles = lagGracefully(currentAngles, desiredAngles, dt, 0.2f, 0.2f);
    if (lightningTime > 0.0f) {
        lightningTime -= dt;
        // Held at 0, which ends the flash: draw asks for the envelope only while time is left.
        if (lightningTime < 0.0f)
            lightningTime = 0.0f;
    }
    PROFILE_EXIT(gTagSkyboxProcess);
}

void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam)
{
    // CEulerAngles takes pitch, heading, bank, so the last two angles change places here.
    desiredAngles = CEulerAngles(pitch, heading, bank);
    if (slam)
        currentAngles = desiredAngles;
}

void CSkyBox::setLightning(float attack, float sustain, float decay)
{
    lightningAttack = attack;
    lightningSustain = sustain;
    lightningDecay = decay;
    // The time counts down from the whole length of the flash, and a new call replaces a flash
    // still running.
    lightningTime = attack + sustain;
    lightningTime += decay;
}

// The strength of the flash when t seconds are left, not elapsed. With attack 0.1, sustain 0.2 and
// decay 0.5 it starts at 0.8: 0.75 left gives 0.05 / 0.1 = 0.5, from 0.7 down to 0.5 it is 1, and
// 0.25 left gives 0.25 / 0.5 = 0.5. An attack of 0 does not reach its division, as t then starts
// at d + s.
float CSkyBox::lightningEnvelope(float t) const
{
    const float a = lightningAttack, s = lightningSustain, d = lightningDecay;
    if (t > d + s)
        return ((a + s + d) - t) / a;
    if (t < d)
        return t / d;
    return 1.0f;
}

// Every way out of draw puts back the colour and the blends it found.
class CSkyDrawState {
public:
    CSkyDrawState() : colour(CMini3D::constantColorARGB), src(CMini3D::srcBlend), dest(CMini3D::destBlendFlag)
    {
        // Paired with the exit in the destructor, so the early return in draw also closes the
        // profile entry.
        PROFILE_ENTER(gTagSkyboxRender);
    }
    ~CSkyDrawState()
    {
        CMini3D::setSrcBlend((ESourceBlend)src);
        CMini3D::setDestBlend(dest);
        CMini3D::setARGB(colour);
        PROFILE_EXIT(gTagSkyboxRender);
    }

private:
    u32 colour;
    int src, dest;
};

void CSkyBox::draw(int group)
{
    CSkyDrawState state;
    // The stored group starts at -1, so the first draw of group 0 or above restarts the layers
    // too.
    if (group != lastDrawnLayer) {
        lastDrawnLayer = group;
        DynamicString error;
        CStrList warnings;
        for (SkyBoxLayerInfo* l : layers) {
            if (!l || !l->loaded)
                continue;
            if (!l->ReInit(error, warnings)) {
                debugPrintf("*** ERROR *** CSkyBox::reinit - %s\n", (const char*)error);
                return;
            }
            l->visible = 1;
        }
    }

    // An opaque, visible layer in slot 0 makes the clear unnecessary. One that is see-through,
    // hidden or not loaded would let old pixels show, so the target is cleared first. With slot 0
    // empty nothing is cleared here.
    if (SkyBoxLayerInfo* first = layers[0]) {
        if (first->loaded && first->visible) {
            SkyBoxLayerCommon* common = first->GetCommon();
            if (common && common->opacity < 1.0f)
                CMini3D::clear(0x23);
        } else {
            CMini3D::clear(0x23);
        }
    }

    CMatrix view;
    CMini3D::getViewOrientation(&view);
    const float nearClip = CMini3D::nearClip, farClip = CMini3D::farClip;
    CMatrix r;
    r.genMatrix(currentAngles);
    CMatrix turned;
    for (int i = 0; i < 3; i++) {
        // The matrix product of view and r, row by column, written to a third matrix so that view
        // stays intact for the restore below.
        for (int j = 0; j < 3; j++)
            turned.m[i * 3 + j] = view.m[i * 3] * r.m[j] + view.m[i * 3 + 1] * r.m[3 + j] + view.m[i * 3 + 2] * r.m[6 + j];
    }
    // The sky has its own clipping range, independent of the scene's, whose planes were saved
    // above and return after the loop.
    CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
    CMini3D::setViewOrientation(turned);
    for (int i = 0; i < kMaxLayers; i++) {
        if (layerGroup[i] != group)
            continue;
        // Reset before each slot of the group, so a layer does not depend on the states the
        // previous one left.
        CMini3D::setDefaultMaterialStates();
        SkyBoxLayerInfo* l = layers[i];
        if (l && l->loaded && l->visible)
            l->Draw();
    }
    CMini3D::setNearFarClippingPlane(nearClip, farClip);
    CMini3D::setViewOrientation(view);
    CMini3D::setTextureTransform(nullptr, -1);

    if (lightningTime > 0.0f) {
        // The random factor changes from draw to draw, which makes the flash flicker under its
        // envelope.
        const float f = lightningEnvelope(lightningTime) * randomUnit();
        CMini3D::blendFlag = 1;
        CMini3D::setDestBlend(1);
        CMini3D::setARGB(0xFFFFFFFFu);
        // One fill cannot exceed full alpha, so twice the strength is split into full white fills
        // and a last partial one. At f = 0.9, x starts at 1.8 and gives one full fill, then the
        // last has alpha 229; at f = 0.4 only the last is drawn, with alpha 102.
        for (float x = 2.0f * f; x > 1.0f; x -= 1.0f)
            CMini3D::boxFill(0, 0, PIXX, PIXY);
        CMini3D::setARGB((u32)(255.0f * f) << 24 | 0x00FFFFFF);
        CMini3D::boxFill(0, 0, PIXX, PIXY);
        CMini3D::setDestBlend(0);
        // Keeps the strength used by this draw; the other branch sets it to 0 once the flash is
        // over.
        lightningLevel = f;
    } else {
        lightningLevel = 0.0f;
    }
}

// ---- Script bindings -----------------------------------------------------------------------------------

namespace {

// Checks the object a script call was made on, held in word 0 of the arguments. On a mismatch it
// raises a script exception and returns null, so the proxies must test the result before using it.
CSkyBox* scriptSkyBox(const CScriptArgs& args, const char* function)
{
    const u32 address = args.getWord(0);
    char message[128];
    if (!address) {
        snprintf(message, sizeof message, "CSkyBox::%s - called on NULL object", function);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return nullptr;
    }
    // Only the one sky box exists.
    if (address != (u32)(uintptr_t)gSkyBox) {
        snprintf(message, sizeof message, "CSkyBox::%s - called on an invalid object", function);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return nullptr;
    }
    return gSkyBox;
}

void CSkyBox_showLayer_proxy(void* block)
{
    CScriptArgs args(block);
    CSkyBox* sky = scriptSkyBox(args, "showLayer");
    if (!sky)
        return;
    // Read as unsigned so that one comparison also refuses negative indices: -1 becomes
    // 4294967295.
    const u32 layer = args.getWord(1);
    if (layer >= (u32)CSkyBox::kMaxLayers || !sky->layers[layer]) {
        scriptNativeFunctionException("CSkyBox::showLayer called with invalid layer index.",
                                      kScriptNativeExceptionCode);
        return;
    }
    sky->layers[layer]->visible = args.getBool(2) ? 1 : 0;
}

void CSkyBox_setLightning_proxy(void* block)
{
    CScriptArgs args(block);
    if (CSkyBox* sky = scriptSkyBox(args, "setLightning"))
        sky->setLightning(args.getFloat(1), args.getFloat(2), args.getFloat(3));
}

}   // namespace

void CSkyBox::initClass()
{
    scriptExportClass("CSkyBox", nullptr, -1);
    // The address of the pointer variable is exported, so a script reads from it the value that
    // scriptSkyBox later compares.
    DromelVirtualMachine::exportGlobalVariable("@CSkyBox gSkyBox", &gSkyBox, nullptr, nullptr);
    // The parameter order here fixes the word numbers the proxy reads: layer is 1 and show is 2,
    // after the object in 0. Change both together.
    scriptExportNativeFunction("CSkyBox", "void showLayer(int layer, bool show)", CSkyBox_showLayer_proxy);
    scriptExportNativeFunction("CSkyBox", "void setLightning(float attack, float sustain, float decay)",
                               CSkyBox_setLightning_proxy);
}
