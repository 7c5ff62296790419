/*
 * Loads, restarts, advances and draws the parts that a sky layer is put together from. Loaders
 * pull their fields from the stream through small shared helpers and report a short record through
 * the error string. The spinning, drifting and orbiting parts keep loaded start values apart from
 * current ones: loading leaves the current ones alone, ReInit sets them from the start values and
 * Process advances them. A layer therefore has to be loaded and restarted before stepping shows
 * the loaded data, and its model cached before it can be drawn.
 */
#include "render/scene/skybase.h"

#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "render/resources/material.h"
#include "render/resources/material_cache.h"
#include "render/resources/mesh.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/resources/model_instance.h"

// The header's extern declaration gives this constant external linkage; without it a
// namespace-scope const would be private to this source.
const char kDefaultDomeModelName[] = "skydome01.smf";

static const char kEndedEarly[] = "SkyBox::LoadBinary - the sky record ends early";

u32 skyAlphaByte(float opacity)
{
    // Written as a negated comparison so that not-a-number, which fails every ordering test, lands
    // here too and never reaches the cast below.
    if (!(opacity > 0.0f))
        return 0;
    // The cast truncates: 0.5 gives 127.5 and so 127.
    return opacity >= 1.0f ? 255u : (u32)(255.0f * opacity);
}

// Floats read before a failure stay in out, so callers that must not be left half changed read
// into a local array first.
bool readSkyFloats(CInStream& in, float* out, int count, String& error)
{
    for (int i = 0; i < count; i++) {
        if (!readBinary(in, &out[i])) {
            error = kEndedEarly;
            return false;
        }
    }
    return true;
}

static bool readVector(CInStream& in, CVector* v, String& error)
{
    float f[3];
    if (!readSkyFloats(in, f, 3, error))
        return false;
    *v = CVector(f[0], f[1], f[2]);
    return true;
}

static bool readAngles(CInStream& in, CEulerAngles* a, String& error)
{
    float f[3];
    if (!readSkyFloats(in, f, 3, error))
        return false;
    *a = CEulerAngles(f[0], f[1], f[2]);
    return true;
}

// A name field of fieldSize raw bytes; what follows its terminator is
// ignored and a field without one is cut at its last byte, so a name never
// runs past its field.
static bool readNameField(CInStream& in, char* out, int fieldSize, String& error)
{
    // Only a complete field counts; a partial read is an error even if a terminator had already
    // arrived.
    if (in.read(out, fieldSize) != fieldSize) {
        error = kEndedEarly;
        return false;
    }
    out[fieldSize - 1] = 0;
    return true;
}

// ---- Common -----------------------------------------------------------------------------------------

SkyBoxLayerCommon::SkyBoxLayerCommon() : opacity(1.0f), fogAmount(0.0f), material(nullptr) {}

SkyBoxLayerCommon::~SkyBoxLayerCommon()
{
    // Gives back the one reference that Cache took.
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
    materialName.empty();
}

void SkyBoxLayerCommon::SetTextureName(const char* name)
{
    texture.setName(name);
    // The serial belonged to the texture named before, so it is cleared together with the name
    // change.
    texture.slotSerial = 0;
}

int SkyBoxLayerCommon::LoadBinary(CInStream& in, String& error, CStrList&)
{
    char textureName[kSkyTextureNameField];
    char material[kSkyMaterialNameField];
    float values[2];
    // Everything is read into locals before the layer is touched, so a short record leaves it as
    // it was. The local material array hides the member pointer of the same name in this function.
    if (!readNameField(in, textureName, sizeof textureName, error) ||
        !readNameField(in, material, sizeof material, error) || !readSkyFloats(in, values, 2, error))
        return 0;
    SetTextureName(textureName);
    materialName = material;
    opacity = values[0];
    fogAmount = values[1];
    return 1;
}

int SkyBoxLayerCommon::Cache(String& error, CStrList&)
{
    if (texture.name[0])
        CMini3D::cacheTextureUngracefully(&texture);
    // A material reloaded under its own name stays in the cache meanwhile.
    CMaterial* kept = material;
    // The add and remove cancel out, so the reference the layer held simply passes to kept.
    // Holding it until after the load means that loading the same material again cannot drop its
    // count to zero in between.
    if (kept) {
        CMaterialCache::addReference(kept);
        CMaterialCache::removeReference(kept);
        material = nullptr;
    }
    if (!materialName.isEmpty()) {
        char name[kSkyMaterialNameField];
        // The extension is cut from a copy, so materialName keeps its full form and a later Cache
        // call starts from the same text. strncpy writes no terminator when the source fills the
        // buffer, hence the explicit one after it.
        strncpy(name, materialName, sizeof name - 1);
        name[sizeof name - 1] = 0;
        removeExtension(name);
        material = CMaterialCache::loadByName(name, 1, error);
        if (!material) {
            // With the name gone and material null, a later Cache call skips the material and
            // succeeds, leaving the layer to its texture.
            materialName.empty();
            if (kept)
                CMaterialCache::removeReference(kept);
            return 0;
        }
        material->cacheUngracefully();
    }
    if (kept)
        CMaterialCache::removeReference(kept);
    return 1;
}

// ---- Spinning, position, translating ----------------------------------------------------------------

SkyBoxLayerSpinning::SkyBoxLayerSpinning()
    : startOrientation(0, 0, 0), spinRate(0, 0, 0), currentOrientation(0, 0, 0)
{
}

int SkyBoxLayerSpinning::LoadBinary(CInStream& in, String& error, CStrList&)
{
    // The rates are read only if the start angles were complete; start angles already stored stay
    // changed when the rates then fail.
    return readAngles(in, &startOrientation, error) && readAngles(in, &spinRate, error);
}

void SkyBoxLayerSpinning::Process(float dt)
{
    // Wrapping keeps the angles small however long the sky runs, so float precision does not
    // decay. From 3.0 at rate 1 for 0.5 seconds the sum is 3.5, which wraps to about -2.783.
    currentOrientation.pitch = wrapPi(currentOrientation.pitch + spinRate.pitch * dt);
    currentOrientation.heading = wrapPi(currentOrientation.heading + spinRate.heading * dt);
    currentOrientation.bank = wrapPi(currentOrientation.bank + spinRate.bank * dt);
}

int SkyBoxLayerPosition::LoadBinary(CInStream& in, String& error, CStrList&)
{
    return readVector(in, &fixedPosition, error);
}

SkyBoxLayerTranslating::SkyBoxLayerTranslating()
    : startPosition(0.0f, 100.0f, 0.0f), velocity(0.0f, 0.0f, 0.0f), wrapRadius(1000.0f),
      currentPosition(0.0f, 100.0f, 0.0f)
{
}

int SkyBoxLayerTranslating::LoadBinary(CInStream& in, String& error, CStrList&)
{
    return readVector(in, &startPosition, error) && readVector(in, &velocity, error) &&
           readSkyFloats(in, &wrapRadius, 1, error);
}

void SkyBoxLayerTranslating::Process(float dt)
{
    // Height drifts as well, but only the horizontal distance is measured against the wrap radius.
    currentPosition += velocity * dt;
    const float x = currentPosition.x, z = currentPosition.z;
    if (mathSqrt(x * x + z * z) <= wrapRadius)
        return;
    CVector d = velocity;
    const float length = d.length();
    // A layer at rest outside the radius has no direction to re-enter from and must not be divided
    // by its zero length.
    if (length == 0.0f)
        return;
    d = d * (1.0f / length);
    const float horizontal = mathSqrt(d.x * d.x + d.z * d.z);
    // A purely vertical drift has no side to come back in from: it stays
    // where it is rather than dividing by zero.
    if (horizontal == 0.0f)
        return;
    // Dividing by the horizontal share of the unit direction makes the sideways offset about
    // wrapRadius long, whatever the climb. Velocity (3, 4, 0) gives direction (0.6, 0.8, 0); with
    // radius 1000, k is about 1666.67 and x lands near -1000. The new place lies on the line
    // through the centre along the velocity, so any offset to the side of that line is lost.
    const float k = wrapRadius / horizontal - 0.00001f;
    currentPosition = CVector(-d.x * k, startPosition.y, -d.z * k);
}

// ---- World rotating, fading, sizable ---------------------------------------------------------------

SkyBoxLayerWorldRotating::SkyBoxLayerWorldRotating()
    : startAngles(0, 0, 0), rotationRate(0, 0, 0), orbitDistance(100.0f), currentAngles(0, 0, 0),
      currentPosition(0.0f, 0.0f, 100.0f)
{
}

int SkyBoxLayerWorldRotating::LoadBinary(CInStream& in, String& error, CStrList&)
{
    return readAngles(in, &startAngles, error) && readAngles(in, &rotationRate, error) &&
           readSkyFloats(in, &orbitDistance, 1, error);
}

int SkyBoxLayerWorldRotating::ReInit()
{
    // The position is derived from the angles, so it has to be recomputed whenever they change.
    currentAngles = startAngles;
    updatePosition();
    return 1;
}

void SkyBoxLayerWorldRotating::Process(float dt)
{
    currentAngles.pitch += rotationRate.pitch * dt;
    currentAngles.heading += rotationRate.heading * dt;
    currentAngles.bank += rotationRate.bank * dt;
    updatePosition();
}

void SkyBoxLayerWorldRotating::updatePosition()
{
    const float cp = mathCos(currentAngles.pitch), sp = mathSin(currentAngles.pitch);
    const float ch = mathCos(currentAngles.heading), sh = mathSin(currentAngles.heading);
    // Zero angles give (0, 0, orbitDistance), matching the constructor. A heading of a quarter
    // turn moves the point to +x, and positive pitch lowers it. Bank is advanced with the others
    // but has no effect on the position.
    currentPosition = CVector(cp * sh, -sp, cp * ch) * orbitDistance;
}

int SkyBoxLayerFading::LoadBinary(CInStream& in, String& error, CStrList&)
{
    return readSkyFloats(in, &fadeDistance, 1, error);
}

void SkyBoxLayerFading::Process(float distance)
{
    // At 250 of a fade distance of 1000 this gives 0.75. With a fade distance of 0, distances from
    // 0 up take the second branch, so there is no division by zero.
    opacity = distance < fadeDistance ? 1.0f - distance / fadeDistance : 0.0f;
}

int SkyBoxLayerSizable::LoadBinary(CInStream& in, String& error, CStrList&)
{
    float f[2];
    // Both sizes are read before either is stored, so a short record keeps the old pair.
    if (!readSkyFloats(in, f, 2, error))
        return 0;
    sizeX = f[0];
    sizeY = f[1];
    return 1;
}

// ---- Using a model ------------------------------------------------------------------------------------

SkyBoxLayerUsingModel::SkyBoxLayerUsingModel() : instance(new CModelInstance)
{
    // Gives the instance a name from the start, so a layer that loads no record still has a model
    // to cache.
    instance->setModelName(kDefaultDomeModelName);
}

SkyBoxLayerUsingModel::~SkyBoxLayerUsingModel()
{
    // The block owns its instance outright, which is why the class forbids copying: two copies
    // would delete it twice.
    delete instance;
}

int SkyBoxLayerUsingModel::LoadBinary(CInStream& in, String& error, CStrList&)
{
    char name[kSkyModelNameField];
    if (!readNameField(in, name, sizeof name, error))
        return 0;
    // Checked before the instance is renamed, so a rejected record leaves the previous model name
    // in place.
    if (!name[0]) {
        error = "SkyBox::LoadBinary - a sky layer names no model";
        return 0;
    }
    instance->setModelName(name);
    return 1;
}

int SkyBoxLayerUsingModel::Cache(String& error, CStrList& warnings)
{
    // No name means nothing to cache and counts as success; Draw then returns early because the
    // instance is not cached.
    if (!instance->getModelName()[0])
        return 1;
    return instance->cache(error, warnings, true) ? 1 : 0;
}

void SkyBoxLayerUsingModel::Draw(textureStruct* texture, CMaterial* material, const CVector& position,
                                 const CEulerAngles& orientation, float opacity)
{
    // Must come before getModelPtr, whose result is dereferenced without a further test.
    if (!instance->isCached())
        return;
    CMini3D::enableClipping();
    // Adding the eye position makes the layer travel with the camera, so it never gets nearer as
    // the camera moves.
    CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz) + position);
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(opacity);
    CMini3D::instance(orientation, kZeroVector);
    CModel* model = instance->getModelPtr();
    // A model without parts leaves this null, and the material and texture branches then draw
    // nothing.
    CMesh* first = model->parts.n() > 0 ? model->parts[0].mesh : nullptr;
    if (material) {
        material->select();
        if (first)
            first->render();
    } else if (texture && texture->name[0]) {
        CMini3D::texture(texture, 0);
        if (first)
            first->render();
    } else {
        instance->render();
    }
    // Blending is switched off rather than put back to its earlier value, and the origin and
    // opacity set above remain. Only the instance transform is undone.
    CMini3D::blendFlag = 0;
    CMini3D::instanceRestore();
}

// ---- Stars ---------------------------------------------------------------------------------------------

SkyBoxLayerStars::SkyBoxLayerStars() : starCount(200)
{
    // Until ReInit fills them, zeroed indices all refer to vertex 0, so the triangles have no
    // area.
    memset(vertices, 0, sizeof vertices);
    memset(indices, 0, sizeof indices);
}

int SkyBoxLayerStars::LoadBinary(CInStream& in, String& error, CStrList&)
{
    s32 count;
    if (!readBinary(in, &count)) {
        error = kEndedEarly;
        return 0;
    }
    // The count sizes the loops over the fixed arrays, so this check is what keeps them inside
    // 1024 vertices and 1536 indices. ReInit has to follow a load to build stars for the new
    // count.
    if (count < 0 || count > kMaxStars) {
        error.printf("SkyBox::LoadBinary - %d stars, at most %d fit", count, (int)kMaxStars);
        return 0;
    }
    starCount = count;
    return 1;
}

int SkyBoxLayerStars::ReInit(float opacity)
{
    const float kHalfSize = 0.0017453294f;   // 0.1°
    const float kRadius = 1000.0f;
    // Opacity is baked into the vertex colours here; Draw takes none, so a change shows only after
    // another ReInit, which also scatters the stars anew.
    const u32 alpha = skyAlphaByte(opacity);
    for (int i = 0; i < starCount; i++) {
        // The factor 2^-31 scales a draw to a fraction of the range: a draw of 2^30 is one half,
        // giving azimuth 0 and elevation about 0.707 radians.
        const float a = -3.14159265f + 6.2831853f * (float)randomStep() * 0x1p-31f;
        const float b = 0.15707964f + (1.0995574f * (float)randomStep()) * 0x1p-31f;
        // A remainder by 255 stops at 254. Grey 128 at full alpha packs to 0xFF808080.
        const u32 grey = randomStep() % 255;
        const u32 colour = alpha << 24 | grey << 16 | grey << 8 | grey;
        // The corners are offset in angle, not in distance. At radius 1000 a star is about 3.5
        // units high, while its width shrinks with the cosine of the elevation.
        const float corner[4][2] = {{a + kHalfSize, b + kHalfSize},
                                    {a - kHalfSize, b + kHalfSize},
                                    {a - kHalfSize, b - kHalfSize},
                                    {a + kHalfSize, b - kHalfSize}};
        for (int k = 0; k < 4; k++) {
            SD3DLVertex& v = vertices[i * 4 + k];
            const float al = corner[k][0], be = corner[k][1];
            v.x = kRadius * mathCos(al) * mathCos(be);
            v.y = kRadius * mathSin(be);
            v.z = kRadius * mathSin(al) * mathCos(be);
            v.w = 0.0f;
            v.color = colour;
            v.specular = 0;
            // All four corners sample the centre of the texture, so a texture tints a star evenly
            // and shows no picture.
            v.u = 0.5f;
            v.v = 0.5f;
        }
        // Two triangles share the corners 0 and 2: star 2 starts at vertex 8 and uses 8, 9, 10 and
        // 8, 10, 11. The highest start, 1020, fits easily in 16 bits.
        const u16 first = (u16)(i * 4);
        const u16 quad[6] = {first, (u16)(first + 1), (u16)(first + 2), first, (u16)(first + 2), (u16)(first + 3)};
        memcpy(&indices[i * 6], quad, sizeof quad);
    }
    return 1;
}

void SkyBoxLayerStars::Draw(textureStruct* texture, CMaterial* material)
{
    CMini3D::enableClipping();
    CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz));
    if (material) {
        material->select();
    } else {
        // Without a material, states and texture are set explicitly, the white texture standing in
        // when no name is given, so nothing selected by an earlier draw carries over.
        CMini3D::setDefaultMaterialStates();
        if (texture && texture->name[0])
            CMini3D::texture(texture, 0);
        else
            CMini3D::selectWhiteTexture(0);
    }
    // Blend and fog flags are global, so they are saved and put back; the destination blend is
    // returned to 0, not to a saved value.
    const int savedBlend = CMini3D::blendFlag, savedFog = CMini3D::fogFlag;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::fogFlag = 0;
    // Takes the vertex count and the triangle count: 200 stars make 800 vertices and 400
    // triangles.
    CMini3D::polyList(vertices, starCount * 4, indices, starCount * 2);
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = savedFog;
    CMini3D::blendFlag = savedBlend;
}
