/*
 * Turns a light's placement, size and type into the values the renderer and the visibility tests
 * use: world-to-light and projection matrices, a world box, clip planes or volumes, and a strength
 * at a point. A light holds its shape twice, as size and as range with focal length and aspect;
 * deriveSize goes from the second form to the first, precomputeStuff the other way and then on to
 * the matrices and box. The per-frame tests and the renderer set-up read those stored results, so
 * precomputeStuff has to run after a change of size, position or orientation and before them. Gobo
 * and falloff textures are pointers into static storage shared by the lights, while ownedTexture
 * belongs to one light.
 */
#include "render/scene/light_info.h"

#include <string.h>

#include <new>

#include "core/math/clip_volume.h"
#include "core/math/mathutil.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "render/resources/mini3d.h"

static ProfileTag gTagIsBoxVisible("CBasicLightInfo_isBoxVisible");

textureStruct CBasicLightInfo::textureList[kTextureListSize];

namespace {

// Gives the texture a name and loads nothing, so it can run during static initialisation;
// cacheDefaultLightTextures hands the defaults to the renderer later.
textureStruct namedTexture(const char* name)
{
    textureStruct t;
    t.setName(name);
    return t;
}

}   // namespace

textureStruct CBasicLightInfo::defaultSpotTexture = namedTexture("lights\\default_spot.tga");
textureStruct CBasicLightInfo::defaultSpotFalloffTexture = namedTexture("lights\\default_spot_falloff.tga");
textureStruct CBasicLightInfo::defaultOmniFalloffTexture = namedTexture("lights\\default_omni_falloff.tga");
textureStruct CBasicLightInfo::defaultFakeSpotTexture = namedTexture("lights\\default_fake_spot.tga");
textureStruct CBasicLightInfo::defaultFakeSpotFalloffTexture = namedTexture("lights\\default_fake_spot_falloff.tga");

// ---- Life cycle ---------------------------------------------------------------------------

CBasicLightInfo::CBasicLightInfo() : ownedTexture(nullptr), falloffTexture(nullptr), goboTexture(nullptr) {}

// The falloff and gobo pointers are dropped without a delete, because the setters aim them at
// static entries that other lights may share. The owned texture is deleted, and nulling it makes a
// second call harmless.
void CBasicLightInfo::freeMemory()
{
    falloffTexture = nullptr;
    goboTexture = nullptr;
    delete ownedTexture;
    ownedTexture = nullptr;
}

CBasicLightInfo& CBasicLightInfo::operator=(const CBasicLightInfo& other)
{
    // Without this test a self-assignment would free the owned texture and then try to copy it.
    if (this == &other)
        return *this;
    freeMemory();
    // The members are copied one by one, so a field added to the class has to be added here too.
    // The derived matrices and boxes come along, which leaves the copy usable without another
    // precomputeStuff.
    memcpy(name, other.name, sizeof name);
    lightType = other.lightType;
    position = other.position;
    innerRange = other.innerRange;
    range = other.range;
    size = other.size;
    colour = other.colour;
    intensity = other.intensity;
    lightSetFlag = other.lightSetFlag;
    loadedFlag = other.loadedFlag;
    lightActorFlag = other.lightActorFlag;
    castActorShadows = other.castActorShadows;
    castSetShadows = other.castSetShadows;
    lightMapped = other.lightMapped;
    orientation = other.orientation;
    focalLength = other.focalLength;
    aspect = other.aspect;
    nearPlane = other.nearPlane;
    simpleLight = other.simpleLight;
    noShadows = other.noShadows;
    axes = other.axes;
    memcpy(worldToLight, other.worldToLight, sizeof worldToLight);
    memcpy(projection, other.projection, sizeof projection);
    halfSize = other.halfSize;
    worldBox = other.worldBox;
    lightTag = other.lightTag;
    // These two are shared with the source light, unlike the owned texture below.
    falloffTexture = other.falloffTexture;
    goboTexture = other.goboTexture;
    // The copy gets an owned texture of its own; sharing the pointer would have both lights delete
    // it. When the source has none, the null left by freeMemory stands.
    if (other.ownedTexture) {
        ownedTexture = new (std::nothrow) textureStruct(*other.ownedTexture);
        if (!ownedTexture)
            GTFO("CBasicLightInfo::operator= - Out of memory");
    }
    return *this;
}

// Sets the inputs and leaves the name, the textures and the derived values as they were, so
// precomputeStuff has to follow. For this omni light it also replaces range: a 32-unit cube has a
// half diagonal of about 27.7.
void CBasicLightInfo::setDefaults()
{
    lightType = eLightOmni;
    position.zero();
    innerRange = 0.0f;
    range = 32.0f;
    size = CVector(32.0f, 32.0f, 32.0f);
    colour = 0x00FFFFFF;
    intensity = 1.0f;
    lightSetFlag = true;
    loadedFlag = true;
    lightActorFlag = true;
    castActorShadows = false;
    castSetShadows = false;
    lightMapped = true;
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    focalLength = 28.0f;
    aspect = 1.0f;
    nearPlane = 1.0f;
    simpleLight = false;
    noShadows = false;
    lightTag = 0;
}

CDynamicLightInfo& CDynamicLightInfo::operator=(const CDynamicLightInfo& other)
{
    CBasicLightInfo::operator=(other);
    blendMode = other.blendMode;
    return *this;
}

void CDynamicLightInfo::setDefaults()
{
    // The base goes first because it turns lightMapped on, which is switched off again below.
    CBasicLightInfo::setDefaults();
    castActorShadows = false;
    castSetShadows = false;
    lightMapped = false;
    blendMode = 2;
}

// ---- Derived values -----------------------------------------------------------------------

void CBasicLightInfo::precomputeStuff()
{
    // Needed before the switch, since the omni and fake spot cases take their range from it.
    halfSize = size * 0.5f;
    switch (lightType) {
    // The inverse of deriveSize for a spot. A size of (32, 16, 64) gives range 64, aspect 2 and
    // focal length 36 * 64 / 32 = 72; deriveSize then has z = 4 and returns 128 / 4 = 32, 128 / 8
    // = 16 and 64. size.x and size.y must not be zero.
    case eLightSpot:
        range = size.z;
        aspect = size.x / size.y;
        focalLength = 18.0f * 2.0f * size.z / size.x;
        break;
    // The range reaches the corners of the box, not its faces. This does not undo deriveSize: a
    // range of 32 gives a 64-unit cube there, and that cube gives a range of about 55.4 here.
    case eLightOmni:
    case eLightFakeSpot:
        range = halfSize.length();
        break;
    case eLightDirectional:
        range = size.z;
        break;
    // The size covers both beams, so each reaches half of size.z from the position, and the focal
    // length has half the spot's factor.
    case eLightTwoWaySpot:
        range = size.z * 0.5f;
        aspect = size.x / size.y;
        focalLength = 18.0f * size.z / size.x;
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", (int)lightType);
    }
    // Comes after the switch because the corners of a spot are placed with the new range. Null
    // means the axes are built from orientation.
    computeWorldToLightMatrix(nullptr);
    // The flags are overwritten, not masked, so clearing noShadows later does not bring them back.
    if (noShadows) {
        castActorShadows = false;
        castSetShadows = false;
    }
}

void CBasicLightInfo::deriveSize()
{
    // The ratio of depth to half width: at a focal length of 36 it is 2, so a spot of range 64 is
    // 2 * 64 / 2 = 64 wide at its far end.
    const float z = focalLength / 18.0f;
    switch (lightType) {
    case eLightOmni:
    case eLightTwoWaySpot:
    case eLightFakeSpot:
        size = CVector(2.0f * range, 2.0f * range, 2.0f * range);
        break;
    case eLightSpot:
        size = CVector(2.0f * range / z, 2.0f * range / (z * aspect), range);
        break;
    case eLightDirectional:
        // The beam does not widen with depth, so range has no part in its width; 2 / z matches the
        // zoom of focalLength / 18 that setMini3dCamera sets.
        size = CVector(2.0f / z, 2.0f / (z * aspect), range);
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", (int)lightType);
    }
}

// The scale of light-space x and y: a spot's frustum opens to x = ±z.
static float lightSpaceScale(const CBasicLightInfo& l)
{
    if (l.lightType == eLightSpot || l.lightType == eLightTwoWaySpot)
        return 2.0f * l.size.z / l.size.x;
    return 1.0f;
}

static void setRows(float* m, float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3,
                    float c0, float c1, float c2, float c3, float d0, float d1, float d2, float d3)
{
    const float v[16] = {a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3};
    memcpy(m, v, sizeof v);
}

void CBasicLightInfo::computeWorldToLightMatrix(const CMatrix* given)
{
    // A given matrix replaces axes but leaves orientation alone, so the next call with null, such
    // as the one in precomputeStuff, goes back to the axes of orientation.
    if (given)
        axes = *given;
    else
        axes.genMatrix(orientation);
    const float k = lightSpaceScale(*this);
    const float* a = axes.m;
    const CVector X = axes.getBodyXAxisInInertialSpace();
    const CVector Y = axes.getBodyYAxisInInertialSpace();
    const CVector Z = axes.getBodyZAxisInInertialSpace();
    // Laid out for row vectors, with the translation in the last row. A point p becomes its offset
    // from position measured along the light's axes, with x and y multiplied by k. For a spot 32
    // wide and 64 deep k is 4, so the edge at full depth, 16 units out, lands on x = 64 = z.
    setRows(worldToLight, a[0] * k, a[1] * k, a[2], 0.0f, a[3] * k, a[4] * k, a[5], 0.0f, a[6] * k, a[7] * k, a[8],
            0.0f, -k * (position * X), -k * (position * Y), -(position * Z), 1.0f);

    const CVector& S = size;
    const float n = nearPlane;
    switch (lightType) {
    case eLightSpot:
        // The last column puts z in w, so the divide gives u = 0.5 * x / z + 0.5: the edges x = -z
        // and x = z land on 0 and 1. v runs the other way, with y = z at 0. The third component,
        // before the divide, is 0 at nearPlane and 1 at size.z, so the two must differ.
        setRows(projection, 0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.0f / (S.z - n), 1, 0, 0, -n / (S.z - n), 0);
        break;
    case eLightOmni:
    case eLightFakeSpot:
        // No perspective here, as w stays 1. The box centred on the position maps to 0 to 1 on
        // each axis, with y flipped.
        setRows(projection, 1.0f / S.x, 0, 0, 0, 0, -1.0f / S.y, 0, 0, 0, 0, 1.0f / S.z, 0, 0.5f, 0.5f, 0.5f, 1);
        break;
    case eLightDirectional:
        // As for the omni light in x and y, but depth starts at nearPlane and reaches 1 at size.z
        // instead of being centred on the position.
        setRows(projection, 1.0f / S.x, 0, 0, 0, 0, -1.0f / S.y, 0, 0, 0, 0, 1.0f / (S.z - n), 0, 0.5f, 0.5f,
                -n / (S.z - n), 1);
        break;
    case eLightTwoWaySpot:
        // Depth is centred on the position: z from -size.z / 2 to size.z / 2 gives a third
        // component from 0 to 1 before the divide by z.
        setRows(projection, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 1.0f / S.z, 1, 0, 0, 0.5f, 0);
        break;
    default:
        GTFO("CBasicLightInfo::computeWorldToLightMatrix - Don't know light of %d type", (int)lightType);
    }

    // Refreshed here as well because this method can be called without precomputeStuff, and
    // worldCorner reads it for the types other than the spot. 1 / k undoes the light-space scale,
    // giving the spot's half width at depth 1.
    halfSize = S * 0.5f;
    worldBox.empty();
    for (int i = 0; i < 8; i++) {
        CVector c;
        worldCorner(i, 1.0f / k, &c);
        worldBox.add(c);
    }
}

// Corner i of the light's volume in world space. A spot's corners open to
// ±spotScale at depth 1, the near four at nearPlane and the far four at range.
void CBasicLightInfo::worldCorner(int i, float spotScale, CVector* out) const
{
    CVector c;
    // Both axes use the one spotScale, so the section is square and the aspect plays no part. With
    // spotScale 0.25 and range 64 the far corners lie 16 units out along each axis.
    if (lightType == eLightSpot) {
        static const float sx[4] = {1.0f, -1.0f, -1.0f, 1.0f};
        static const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        const float depth = i < 4 ? nearPlane : range;
        c = CVector(sx[i & 3] * spotScale, sy[i & 3] * spotScale, 1.0f) * depth;
    } else if (lightType == eLightDirectional) {
        // The bits of i choose the sides: 1 for x, 2 for y, 4 for depth. A directional light's
        // volume begins at its position and runs forward by size.z, while the box below is centred
        // on the position.
        c = CVector(i & 1 ? halfSize.x : -halfSize.x, i & 2 ? halfSize.y : -halfSize.y, i & 4 ? size.z : 0.0f);
    } else {
        c = CVector(i & 1 ? halfSize.x : -halfSize.x, i & 2 ? halfSize.y : -halfSize.y,
                    i & 4 ? halfSize.z : -halfSize.z);
    }
    *out = position + axes.xformB2I(c);
}

// ---- Textures -------------------------------------------------------------------------------

static textureStruct* findTexture(const char* name)
{
    // A null or empty name means no texture. It must not reach the loop, where an empty name marks
    // a free slot.
    if (!name || !name[0])
        return nullptr;
    for (textureStruct& t : CBasicLightInfo::textureList) {
        // Slots fill from the front, so the first free one shows that the name is not in the list
        // yet, and the name takes that slot. Lights that ask for the same name therefore share one
        // entry.
        if (!t.name[0]) {
            t.setName(name);
            return &t;
        }
        if (!__zevi_stricmp(t.name, name))
            return &t;
    }
    // No return follows, so this relies on GTFO not coming back.
    GTFO("CBasicLightInfo::findTexture - no free texture slots");
}

void CBasicLightInfo::setFalloffTexture(const char* textureName)
{
    falloffTexture = findTexture(textureName);
}

void CBasicLightInfo::setGoboTexture(const char* textureName)
{
    goboTexture = findTexture(textureName);
}

bool CBasicLightInfo::cacheDefaultLightTextures(CStrList& errors, CStrList& warnings)
{
    textureStruct* defaults[] = {&defaultSpotTexture, &defaultSpotFalloffTexture, &defaultOmniFalloffTexture,
                                 &defaultFakeSpotTexture, &defaultFakeSpotFalloffTexture};
    // A failure does not stop the loop: the remaining defaults are still tried and can add their
    // own messages to the lists.
    bool ok = true;
    for (textureStruct* t : defaults)
        if (!CMini3D::cacheTexture(t, errors, warnings))
            ok = false;
    return ok;
}

// Lights keep pointers into this list, and blanked slots are handed out again under other names.
// Lights that used it have to set their textures again afterwards.
void CBasicLightInfo::resetTextureList()
{
    for (textureStruct& t : textureList)
        t = textureStruct();
}

// Writes both outputs for any type, so neither pointer may be null. The two setters below make the
// same choices for a light's own type; a change here belongs there too.
void CBasicLightInfo::getDefaultLightTextures(ELightType type, textureStruct** gobo, textureStruct** falloff)
{
    if (type == eLightOmni) {
        *gobo = &defaultSpotTexture;
        *falloff = &defaultOmniFalloffTexture;
    } else if (type == eLightFakeSpot) {
        *gobo = &defaultFakeSpotTexture;
        *falloff = &defaultFakeSpotFalloffTexture;
    } else {
        *gobo = &defaultSpotTexture;
        *falloff = &defaultSpotFalloffTexture;
    }
}

void CBasicLightInfo::setDefaultGoboTexture()
{
    goboTexture = lightType == eLightFakeSpot ? &defaultFakeSpotTexture : &defaultSpotTexture;
}

void CBasicLightInfo::setDefaultFalloffTexture()
{
    if (lightType == eLightOmni)
        falloffTexture = &defaultOmniFalloffTexture;
    else if (lightType == eLightFakeSpot)
        falloffTexture = &defaultFakeSpotFalloffTexture;
    else
        falloffTexture = &defaultSpotFalloffTexture;
}

// ---- The renderer -------------------------------------------------------------------------

void CBasicLightInfo::setMini3dCamera(CDisplayList&)
{
    // Both the zoom and the focal length use the 18 of deriveSize, so the view opens as wide as
    // the light. The view takes axes, not orientation, and so needs the matrix step to have run.
    if (lightType == eLightDirectional) {
        CMini3D::setProjectionMode(1);
        CMini3D::setZoom(focalLength / 18.0f, eZoomKeep4x3);
    } else {
        CMini3D::setProjectionMode(0);
        CMini3D::setFocalLength(focalLength, eZoomKeep4x3);
    }
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(axes);
}

// A fake spot shines from the middle of its box's local +y face: with size.y 32 that is 16 units
// from position along the light's y axis.
CVector CBasicLightInfo::getLightPos() const
{
    if (lightType == eLightFakeSpot)
        return position + axes.xformB2I(CVector(0.0f, size.y * 0.5f, 0.0f));
    return position;
}

void CBasicLightInfo::setRenderState()
{
    CMini3D::setWorldToLightMatrix(worldToLight, projection, nearPlane, range);
    // Brings each colour byte to 0-1 and applies the intensity in one factor. Colour 0x00FF8000 at
    // intensity 2 gives red 2.0, green about 1.0 and blue 0; nothing is clamped here, and the top
    // byte is ignored.
    const float k = intensity / 255.0f;
    const float r = (float)((colour >> 16) & 0xFF) * k;
    const float g = (float)((colour >> 8) & 0xFF) * k;
    const float b = (float)(colour & 0xFF) * k;
    CMini3D::setLightColor(r, g, b, 0);
    CMini3D::setLightVector(axes.getBodyZAxisInInertialSpace(), 0);
    // A null texture leaves its stage as it was, so a light without one draws with whatever was
    // bound before.
    if (falloffTexture)
        CMini3D::texture(falloffTexture, kFalloffStage);
    if (goboTexture)
        CMini3D::texture(goboTexture, kGoboStage);
    CMini3D::setTextureClamp(3, kFalloffStage);
    CMini3D::setTextureClamp(3, kGoboStage);
    CMini3D::setOmniLight(getLightPos(), range, r, g, b);
}

bool CBasicLightInfo::useCubeShadow() const
{
    return lightType == eLightOmni || lightType == eLightTwoWaySpot || lightType == eLightFakeSpot;
}

// ---- Planes and volumes -------------------------------------------------------------------

int CBasicLightInfo::getWorldSpaceClipPlanes(CVector* normals, float* distances) const
{
    // The normals point out of the volume: a point p is inside when normal * p is at most the
    // distance for each plane. The arrays need room for six entries.
    const CVector X = axes.getBodyXAxisInInertialSpace();
    const CVector Y = axes.getBodyYAxisInInertialSpace();
    const CVector Z = axes.getBodyZAxisInInertialSpace();
    const CVector& P = position;
    const CVector& h = halfSize;
    switch (lightType) {
    case eLightSpot: {
        const CVector c0 = P + axes.xformB2I(CVector(h.x, h.y, size.z));
        const CVector c1 = P + axes.xformB2I(CVector(-h.x, h.y, size.z));
        const CVector c2 = P + axes.xformB2I(CVector(h.x, -h.y, size.z));
        const CVector c3 = P + axes.xformB2I(CVector(-h.x, -h.y, size.z));
        // Each side plane goes through the apex and two neighbouring far corners, in the order -x,
        // +y, +x, -y. The order of the arguments sets which way the normal points, and
        // getWorldSpaceClipVolume depends on both orders. As the apex is on all four planes,
        // normal * P is the distance of each.
        normals[0] = computeNormal(P, c3, c1);
        normals[1] = computeNormal(P, c1, c0);
        normals[2] = computeNormal(P, c0, c2);
        normals[3] = computeNormal(P, c2, c3);
        for (int i = 0; i < 4; i++)
            distances[i] = normals[i] * P;
        // The near plane faces backwards, so its distance is negated: -Z * p <= -(Z * P) -
        // nearPlane says that p is at least nearPlane ahead of the light.
        normals[4] = -Z;
        distances[4] = -(Z * P) - nearPlane;
        normals[5] = Z;
        distances[5] = Z * P + size.z;
        return 6;
    }
    case eLightOmni:
    case eLightTwoWaySpot:
    case eLightFakeSpot:
    case eLightDirectional: {
        const CVector n[6] = {-X, X, -Y, Y, -Z, Z};
        const float e[6] = {h.x, h.x, h.y, h.y, h.z, h.z};
        for (int i = 0; i < 6; i++) {
            normals[i] = n[i];
            distances[i] = n[i] * P + e[i];
        }
        if (lightType == eLightDirectional) {
            // The loop above placed the depth planes half a size either side of the position; this
            // light starts at its position, so with size.z 64 they move from -32 and 32 to 0 and
            // 64.
            distances[4] = -(Z * P);
            distances[5] = Z * P + size.z;
        }
        return 6;
    }
    default:
        return 0;
    }
}

void CBasicLightInfo::getWorldSpaceClipVolume(CClipVolume* volume) const
{
    const CVector X = axes.getBodyXAxisInInertialSpace();
    const CVector Y = axes.getBodyYAxisInInertialSpace();
    const CVector Z = axes.getBodyZAxisInInertialSpace();
    const CVector& P = position;
    const CVector& h = halfSize;
    // A slab keeps the points whose product with n lies between lo and hi, so one entry does the
    // work of two opposite planes.
    auto slab = [&](int i, const CVector& n, float lo, float hi) {
        volume->entries[i].normal = n;
        volume->entries[i].minDist = lo;
        volume->entries[i].maxDist = hi;
    };
    switch (lightType) {
    case eLightSpot: {
        CVector normals[6];
        float distances[6];
        getWorldSpaceClipPlanes(normals, distances);
        // Each side slab runs from the far corner across from that side to
        // the apex.
        const CVector far[4] = {
            P + axes.xformB2I(CVector(h.x, h.y, size.z)),     // c0
            P + axes.xformB2I(CVector(h.x, -h.y, size.z)),    // c2
            P + axes.xformB2I(CVector(-h.x, -h.y, size.z)),   // c3
            P + axes.xformB2I(CVector(-h.x, h.y, size.z)),    // c1
        };
        for (int i = 0; i < 4; i++)
            slab(i, normals[i], normals[i] * far[i], normals[i] * P);
        // One slab covers both the near and the far plane, which is why a spot has five entries
        // and not six.
        slab(4, Z, Z * P + nearPlane, Z * P + range);
        volume->count = 5;
        return;
    }
    case eLightOmni:
    case eLightTwoWaySpot:
    case eLightFakeSpot:
        slab(0, X, X * P - h.x, X * P + h.x);
        slab(1, Y, Y * P - h.y, Y * P + h.y);
        slab(2, Z, Z * P - h.z, Z * P + h.z);
        volume->count = 3;
        return;
    case eLightDirectional:
        slab(0, X, X * P - h.x, X * P + h.x);
        slab(1, Y, Y * P - h.y, Y * P + h.y);
        slab(2, Z, Z * P, Z * P + size.z);
        volume->count = 3;
        return;
    // An unknown type leaves the volume as it came, count included.
    default:
        return;
    }
}

// ---- Per-frame tests ------------------------------------------------------------------------

bool CBasicLightInfo::isVisible() const
{
    if (!isLightType(lightType))
        GTFO("CBasicLightInfo::isVisible - Don't know how to handle light of type %d", (int)lightType);
    // The corners are in world space, so the renderer's origin has to be zero before they are
    // tested.
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // A spot is tested at twice the width of its frustum.
    const float spotScale = size.x / size.z;
    // Each corner clears the bits of the planes it is not outside. A bit that survives all eight
    // means one plane has the whole volume beyond it. The test errs towards visible: a volume
    // outside only by a combination of planes still passes.
    int code = 0x3F;
    for (int i = 0; i < 8; i++) {
        CVector c;
        if (lightType == eLightSpot) {
            static const float sx[4] = {1.0f, -1.0f, -1.0f, 1.0f};
            static const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
            const float depth = i < 4 ? nearPlane : range;
            c = position + axes.xformB2I(CVector(sx[i & 3] * spotScale, sy[i & 3] * size.y / size.z, 1.0f) * depth);
        } else {
            // The scale matters to spots alone, which the branch above handles, so zero will do.
            worldCorner(i, 0.0f, &c);
        }
        code &= CMini3D::returnCode(&c.x);
    }
    return code == 0;
}

// A ranking value, not an area in pixels. With a half diagonal of 20 and a rotateZ result of 30, d
// is 50 and the value 2. Past the d <= 1 test the first term is below 100, so a simpleLight scores
// below -100 and ranks behind every other light.
float CBasicLightInfo::getScreenArea() const
{
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    const CVector c = worldBox.center();
    const float r = (worldBox.max - worldBox.min).length() * 0.5f;
    const float d = r + CMini3D::rotateZ(&c.x);
    if (d <= 1.0f)
        return 0.0f;
    return 100.0f / d - (simpleLight ? 200.0f : 0.0f);
}

bool CBasicLightInfo::isBoxVisible(const CBoundingBox3D& box) const
{
    if (!isLightType(lightType))
        GTFO("CBasicLightInfo::isBoxVisible - Unknown light type %d", (int)lightType);
    PROFILE_ENTER(gTagIsBoxVisible);
    const CVector& h = halfSize;
    // The same test as in isVisible, made in light space, with one bit per plane. The loop stops
    // once no plane has all the corners so far outside it; it ends through its condition and not
    // by a return, so that PROFILE_EXIT is reached.
    int all = 0x3F;
    bool visible = false;
    for (int i = 0; i < 8 && !visible; i++) {
        const CVector corner = box.corner(i);
        float l[3];
        transformVectorBy4x4Matrix(l, &corner.x, worldToLight);
        const float x = l[0], y = l[1], z = l[2];
        int code = 0;
        if (lightType == eLightSpot) {
            // Behind the light z is negative, and comparing with z itself would mark a corner at x
            // = 0, z = -5 as outside both the left and the right side. With the absolute value
            // such a corner gets the near bit alone.
            const float az = mathAbs(z);
            if (z < nearPlane) code |= 16;
            if (z > range) code |= 32;
            if (x > az) code |= 1;
            if (x < -az) code |= 2;
            if (y > az) code |= 4;
            if (y < -az) code |= 8;
        } else {
            if (x > h.x) code |= 1;
            if (x < -h.x) code |= 2;
            if (y > h.y) code |= 4;
            if (y < -h.y) code |= 8;
            if (lightType == eLightDirectional) {
                if (z > size.z) code |= 16;
                if (z < 0.0f) code |= 32;
            } else {
                if (z > h.z) code |= 16;
                if (z < -h.z) code |= 32;
            }
        }
        all &= code;
        visible = all == 0;
    }
    PROFILE_EXIT(gTagIsBoxVisible);
    return visible;
}

float CBasicLightInfo::getStrengthBasedOnLinearFalloff(const CVector& point) const
{
    // Distances are measured from the nearest point of the world box. The cone test below uses the
    // point itself, so a point outside the box is not pulled into the beam.
    CVector q = point;
    q.x = q.x < worldBox.min.x ? worldBox.min.x : q.x > worldBox.max.x ? worldBox.max.x : q.x;
    q.y = q.y < worldBox.min.y ? worldBox.min.y : q.y > worldBox.max.y ? worldBox.max.y : q.y;
    q.z = q.z < worldBox.min.z ? worldBox.min.z : q.z > worldBox.max.z ? worldBox.max.z : q.z;
    float s = 0.0f;
    switch (lightType) {
    case eLightSpot:
    case eLightTwoWaySpot:
    case eLightFakeSpot: {
        const float e = (position - q).length() - innerRange;
        if (e < 0.0f) {
            s = 1.0f;
        } else {
            // The second condition keeps the division below from a zero or negative divisor. With
            // innerRange 0 and range 32, a distance of 8 gives 24 / 32 = 0.75.
            if (e > range || range <= innerRange)
                return 0.0f;
            s = (range - e) / (range - innerRange);
            if (s <= 0.0f)
                return 0.0f;
        }
        float l[3];
        transformVectorBy4x4Matrix(l, &point.x, worldToLight);
        float z = l[2];
        // Folds the rear beam onto the front one; for the other spots a point behind the light
        // ends at the next test, which also guards the divisions by z.
        if (lightType == eLightTwoWaySpot)
            z = mathAbs(z);
        if (z <= 0.0f)
            return 0.0f;
        if (l[0] > z || l[0] < -z || l[1] > z || l[1] < -z)
            return 0.0f;
        const float u = l[0] / z;
        // In light space y was scaled by the width's factor, so the aspect brings the top edge to
        // 1 as well. The strength falls in a straight line from the axis to a spread of 1: u = 0.6
        // with v = 0 leaves 0.4 of it.
        const float v = aspect * l[1] / z;
        const float spread = mathSqrt(u * u + v * v);
        s *= 1.0f - (spread < 1.0f ? spread : 1.0f);
        break;
    }
    case eLightDirectional: {
        if ((position - q).length() > range)
            return 0.0f;
        s = 1.0f;
        const float half[3] = {halfSize.x, halfSize.y, halfSize.z};
        const float qa[3] = {q.x, q.y, q.z};
        const float pa[3] = {position.x, position.y, position.z};
        // An axis with no extent is left out, which avoids a division by zero.
        for (int a = 0; a < 3; a++)
            if (half[a] > 0.0f)
                s *= 1.0f - mathAbs(qa[a] - pa[a]) / half[a];
        break;
    }
    case eLightOmni: {
        const CVector v = q - position;
        const float d = v.length();
        if (d > range)
            return 0.0f;
        // At the centre there is no direction to normalise, so full strength is set directly.
        if (d <= 0.0f) {
            s = 1.0f;
        } else {
            const CVector n = v / d;
            // The reach of the light in this direction, equal to the half size when all three are
            // the same. With half sizes of 16 a point 4 units away gets 1 - 4 / 16 = 0.75; with a
            // reach of zero the strength stays 0.
            const float rho = CVector(n.x * halfSize.x, n.y * halfSize.y, n.z * halfSize.z).length();
            if (rho > 0.0f)
                s = 1.0f - d / rho;
        }
        break;
    }
    default:
        break;
    }
    // The omni term turns negative when d is beyond rho but still within range, so the result is
    // clamped to 0-1 here.
    return s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
}
