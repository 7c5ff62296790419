// The sky box: the level's backdrop of up to 50 layers (domes, billboards
// such as a sun or a moon, drifting clouds, a star field, free models) drawn
// before the level's geometry, turned as a whole by its own angles, and a
// lightning effect of flickering full-screen white flashes. There is one, the
// global the_SkyBox reached through gSkyBox; the level set's loader hands it
// the stream at its record, the level caches it, restarts it when the level
// starts, steps it every frame and empties it when the level goes.
//
// The sky record in the level set file (little-endian, no version of its
// own: the set's version covers it):
//   s32 layer count n (0..50)
//   n entries: s32 kind (1 dome 492 bytes, 2 billboard 388, 3 cloud 392,
//              4 star field 332, 5 model 508), then the kind's record
//   3 f32 moon direction, 3 s32 moon colour (red, green, blue)
//   50 s32 layer groups, whatever n is
// Entry i fills slot i. A layer's record is its blocks' records in order
// (skybase.h):
//   dome       Common, Position, UsingModel, Spinning
//   billboard  Common, Spinning, WorldRotating, Sizable
//   cloud      Common, Spinning, Translating, Fading, Sizable
//   star field Common, Stars
//   model      Common, UsingModel, Spinning, Translating
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "render/scene/skybase.h"

class CInStream;
class CMaterial;
class CStrList;
class String;

enum ESkyBoxLayerType : int {
    eSkyBoxLayerNone = 0,
    eSkyBoxLayerDome = 1,
    eSkyBoxLayerBillboard = 2,
    eSkyBoxLayerCloud = 3,
    eSkyBoxLayerStarField = 4,
    eSkyBoxLayerModel = 5,
};

// The size of each kind's record, by kind (0 for none).
extern const int kSkyLayerRecordSize[6];

class SkyBoxLayerInfo {
public:
    SkyBoxLayerInfo() : loaded(0), visible(0), layerType(0) {}
    virtual ~SkyBoxLayerInfo() {}
    // Each returns 0 with the reason in error when a block fails.
    virtual int Cache(String& error, CStrList& warnings) = 0;
    virtual int ReInit(String& error, CStrList& warnings) = 0;
    virtual void Process(float dt) = 0;   // dt in seconds
    virtual void Draw() = 0;
    virtual int LoadBinary(CInStream& in, String& error, CStrList& warnings) = 0;
    // The layer's blocks, null where its kind has none.
    virtual SkyBoxLayerCommon* GetCommon() { return nullptr; }
    virtual CVector* GetPosition() { return nullptr; }
    virtual SkyBoxLayerTranslating* GetTranslation() { return nullptr; }
    virtual SkyBoxLayerSpinning* GetSpin() { return nullptr; }
    virtual SkyBoxLayerWorldRotating* GetWorldRotation() { return nullptr; }
    virtual SkyBoxLayerFading* GetFade() { return nullptr; }
    virtual SkyBoxLayerSizable* GetSize() { return nullptr; }
    virtual SkyBoxLayerUsingModel* GetModel() { return nullptr; }
    virtual SkyBoxLayerStars* GetStars() { return nullptr; }

    u8 loaded;       // its record was read; only loaded layers run
    u8 visible;      // drawn only when set
    s32 layerType;   // ESkyBoxLayerType
};

// One textured quad of the sky, additive: position is relative to the eye,
// the quad 2 sizeX wide and 2 sizeY high in the plane of the angles' right
// and up axes.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float sizeX, float sizeY, float opacity);

class CSkyBox {
public:
    enum { kMaxLayers = 50 };

    CSkyBox();

    // Empties every slot and zeroes the angles, groups and lightning timing;
    // the lightning level stays.
    void reset();
    void freeMemory() { reset(); }
    // Slot index gets a fresh layer of the kind (an existing layer of that
    // kind is kept as it is). 0 for a bad slot or a kind outside 1..5.
    int SetLayerType(int index, int type);
    SkyBoxLayerInfo* getLayer(int index) const { return layers[index]; }
    // 1 when no slot holds a layer.
    int isEmpty() const;
    // Reads the sky record; 0 with the reason in error for a count outside
    // 0..50, a kind outside 1..5, a layer that fails to load, or a record
    // that ends early. The moon goes to the level object.
    int LoadBinary(CInStream& in, String& error, CStrList& warnings);
    int cache(String& error, CStrList& warnings);
    // Restarts every loaded layer and shows it.
    int reinit(String& error, CStrList& warnings);
    void process(float dt);   // dt in seconds
    // The angles in radians; slam turns the sky at once instead of following.
    void setAngles(float pitch, float bank, float heading, bool slam);
    // Draws the layers of one group round the camera, then the lightning.
    void draw(int group);
    // Starts (or restarts) a lightning sequence; times in seconds.
    void setLightning(float attack, float sustain, float decay);
    // The lightning envelope at t seconds left of the sequence, 0..1.
    float lightningEnvelope(float t) const;

    // Registers the script class "CSkyBox" and the global gSkyBox.
    static void initClass();

    SkyBoxLayerInfo* layers[kMaxLayers];
    CEulerAngles desiredAngles;
    CEulerAngles currentAngles;
    float lightningTime;      // seconds left; 0 none
    float lightningAttack;
    float lightningSustain;
    float lightningDecay;
    float lightningLevel;     // flash strength of the last draw, 0..1
    s32 layerGroup[kMaxLayers];
};

extern CSkyBox the_SkyBox;
extern CSkyBox* gSkyBox;
