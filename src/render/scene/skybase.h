// The building blocks of the sky's layers. Each owns one aspect of a layer:
// its texture, material, opacity and fog (SkyBoxLayerCommon), a turn about
// itself (Spinning), a fixed offset (Position), a drifting position that
// wraps round (Translating), a place on a sphere round the camera that
// travels with turning angles (WorldRotating), a fade with distance
// (Fading), a model (UsingModel), a quad's size (Sizable) and a random star
// field (Stars). A layer holds the blocks it needs and hands its loading,
// caching, restarting and stepping to them in a fixed order.
//
// Every block reads its own record of the level set's sky record
// (little-endian; names are raw bytes, terminated inside their field):
//   Common        char[64] texture, char[256] material, f32 opacity, f32 fog  328
//   Spinning      3 f32 start orientation (pitch, heading, bank), 3 f32 rate  24
//   Position      3 f32                                                       12
//   Translating   3 f32 start, 3 f32 velocity, f32 wrap radius                28
//   WorldRotating 3 f32 start angles, 3 f32 rate, f32 orbit distance          28
//   Fading        f32 fade distance                                           4
//   UsingModel    char[128] model name                                        128
//   Sizable       f32 half width, f32 half height                             8
//   Stars         s32 star count (at most 256)                                4
// A record that ends early fails its block's load with a reason; so does an
// empty model name and a star count outside 0..256.
//
// The sky is placed round the camera: the origin handed to the renderer is
// the eye plus the block's position. Angles are radians, rates per second.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/texture_struct.h"

class CInStream;
class CMaterial;
class CModelInstance;
class CStrList;

enum {
    kSkyCommonRecordSize = 328,
    kSkySpinningRecordSize = 24,
    kSkyPositionRecordSize = 12,
    kSkyTranslatingRecordSize = 28,
    kSkyWorldRotatingRecordSize = 28,
    kSkyFadingRecordSize = 4,
    kSkyUsingModelRecordSize = 128,
    kSkySizableRecordSize = 8,
    kSkyStarsRecordSize = 4,
    kSkyTextureNameField = 64,
    kSkyMaterialNameField = 256,
    kSkyModelNameField = 128,
};

extern const char kDefaultDomeModelName[];   // "skydome01.smf"

// The alpha byte of an opacity: 255 x opacity, opacities outside 0..1 (and
// not-a-number, as 0) held to it, since layer data only means that range.
u32 skyAlphaByte(float opacity);

// Reads count little-endian floats; false with the reason when the record
// ends first.
bool readSkyFloats(CInStream& in, float* out, int count, String& error);

class SkyBoxLayerCommon {
public:
    SkyBoxLayerCommon();
    virtual ~SkyBoxLayerCommon();

    textureStruct* GetTexture() { return &texture; }
    CMaterial* GetMaterial() const { return material; }
    bool MaterialIsUsed() const { return material != nullptr; }
    void SetTextureName(const char* name);

    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    // Caches the texture (a missing one is fatal) and loads the material by
    // its name without extension; 0 with the reason when the material cannot
    // be loaded, which also forgets its name.
    int Cache(String& error, CStrList& warnings);
    int ReInit(String&, CStrList&) { return 1; }

    float opacity;
    float fogAmount;         // above 0: drawn fogged with the fog colour at this strength
    textureStruct texture;
    DynamicString materialName;
    CMaterial* material;     // one reference held
};

struct SkyBoxLayerSpinning {
    SkyBoxLayerSpinning();
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    int ReInit() { currentOrientation = startOrientation; return 1; }
    // Each angle advances by its rate and is wrapped into [−π, π).
    void Process(float dt);
    const CEulerAngles& GetCurrentSelfOrientation() const { return currentOrientation; }

    CEulerAngles startOrientation;
    CEulerAngles spinRate;
    CEulerAngles currentOrientation;
};

struct SkyBoxLayerPosition {
    SkyBoxLayerPosition() : fixedPosition(0.0f, 100.0f, 0.0f) {}
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);

    CVector fixedPosition;
};

struct SkyBoxLayerTranslating {
    SkyBoxLayerTranslating();
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    int ReInit() { currentPosition = startPosition; return 1; }
    // Drifts with the velocity; past the wrap radius (horizontally) it comes
    // back in just inside it on the side it moves away from, at its start
    // height.
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return currentPosition; }

    CVector startPosition;
    CVector velocity;
    float wrapRadius;
    CVector currentPosition;
};

struct SkyBoxLayerWorldRotating {
    SkyBoxLayerWorldRotating();
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    int ReInit();
    // The angles advance unwrapped; the position follows.
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return currentPosition; }

    CEulerAngles startAngles;
    CEulerAngles rotationRate;
    float orbitDistance;
    CEulerAngles currentAngles;
    CVector currentPosition;   // orbitDistance along the angles' forward axis

private:
    void updatePosition();
};

struct SkyBoxLayerFading {
    SkyBoxLayerFading() : fadeDistance(1000.0f), opacity(1.0f) {}
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    // The argument is a distance, not a time: 1 at 0, 0 at the fade
    // distance and beyond.
    int ReInit(float distance) { Process(distance); return 1; }
    void Process(float distance);
    float GetCurrentOpacity() const { return opacity; }

    float fadeDistance;
    float opacity;
};

class SkyBoxLayerUsingModel {
public:
    SkyBoxLayerUsingModel();
    ~SkyBoxLayerUsingModel();

    // 0 with the reason for an empty name (the layer fails to load).
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    int Cache(String& error, CStrList& warnings);
    int ReInit(String&, CStrList&) { return 1; }
    void Process(float) {}
    // Nothing until the model is cached. With a material only the model's
    // first mesh is drawn with it; else with a named texture the first mesh
    // with that; else the whole model with its own materials.
    void Draw(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& orientation,
              float opacity);
    CModelInstance* getInstance() const { return instance; }

private:
    SkyBoxLayerUsingModel(const SkyBoxLayerUsingModel&) = delete;
    SkyBoxLayerUsingModel& operator=(const SkyBoxLayerUsingModel&) = delete;

    CModelInstance* instance;
};

struct SkyBoxLayerSizable {
    SkyBoxLayerSizable() : sizeX(10.0f), sizeY(10.0f) {}
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);

    float sizeX, sizeY;   // half the quad's width and height
};

class SkyBoxLayerStars {
public:
    enum { kMaxStars = 256 };

    SkyBoxLayerStars();
    // 0 with the reason for a count outside 0..256.
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    // A new random sky: three draws of the shared generator per star
    // (azimuth, elevation from 9° to 72°, grey), all of alpha 255 × opacity.
    int ReInit(float opacity);
    void Draw(textureStruct* texture, CMaterial* material);

    int starCount;
    SD3DLVertex vertices[kMaxStars * 4];
    u16 indices[kMaxStars * 6];
};
