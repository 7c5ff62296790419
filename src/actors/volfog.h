// The fog volume: a box of the level filled with drifting fog. Its pieces
// are camera-facing textured quads scattered at random in the box, drifting
// at one velocity and wrapping round the box, faded out towards the faces
// the drift crosses, sorted back to front and alpha-blended. The fog can
// fill in when the level starts (fill time) and, on a script's word, empty
// and switch itself off (empty time). Drift and fading advance only while
// the fog is seen.
//
// The box is x in ±size.x/2, y from 0 to size.y, z in ±size.z/2 of the
// actor's frame.
#pragma once

#include "core/containers/woxarray.h"
#include "actorbase/actor_base.h"
#include "render/resources/texture_struct.h"

struct SDisplayListCallbackInfo;

class CVolFog : public CActor {
public:
    enum {
        kFileVersion = 6,
        // A node's copy of the pieces (20 bytes each) then takes under a
        // sixth of the display list's 512 KB arena.
        kMaxPieces = 4096,
        kAngleSteps = 32,
    };
    enum EFogState { eFogFilling = 0, eFogFull = 1, eFogEmptying = 2 };
    enum EVolFogType { eVolFogBillboard = 0, eVolFogPlanar = 1, eVolFogTypeMax = 2 };

    // What a display-list node carries; the node's own copies of the
    // positions, rotation codes and colours follow it.
    struct SRenderData {
        CVolFog* fog;
        void* material;              // generation-3 lists: the material slot (never loaded)
        textureStruct* texture;      // generation-2 lists: fogTex
        s32 pieceCount;
        float pieceSize;
        CVector* positions;
        s32* rotations;
        u32* colours;
    };

    CVolFog();
    ~CVolFog() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CVolFog); }
    // Registers "CVolFog" under CActor with its properties and the script
    // class with "dissipateFog".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getMemorySizeInBytes() override;
    // Caches the texture and scatters the pieces (four draws of the shared
    // generator each). A negative piece count is refused; more than
    // kMaxPieces are cut to it with a warning.
    bool setup(String& error, CStrList& warnings) override;
    // Fill and empty, then the drift; nothing while the fog is unseen.
    void process(float dt) override;
    // One node in the translucent pass carrying each piece's colour.
    void addToDisplayList(CDisplayList& list) override;

    // Empties over emptyTime seconds, then disables the fog; with no empty
    // time nothing happens.
    void startDissipate();
    // The node's drawing: the pieces sorted back to front and drawn as
    // quads facing the camera.
    static void displayListCallback(SDisplayListCallbackInfo* info);

    int getState() const { return state; }
    float getTimer() const { return timer; }
    const CVector& getFadeMin() const { return fadeMin; }
    const CVector& getFadeMax() const { return fadeMax; }
    int getPieceCount() const { return positions.n(); }
    const CVector& getPiecePosition(int i) const { return positions[i]; }
    int getPieceRotation(int i) const { return rotations[i]; }
    // The fill factor F: 1 - timer / fillTime while filling, timer /
    // emptyTime while emptying, else 1.
    float getFillFactor() const;
    // A piece's colour word at the fill factor (alpha faded towards the
    // faces the drift crosses).
    u32 pieceColour(const CVector& position, float fill) const;

    // When 0, no fog adds itself to display lists.
    static u8 gRenderVolFog;
    static const float kFadeVelocityRatio;
    static float sinTable[kAngleSteps];
    static float cosTable[kAngleSteps];

    // ---- Properties, in level-text order -------------------------------------------------
    DynamicString materialName;   // kept with the level; not loaded
    textureStruct fogTex;
    s32 type;                     // EVolFogType; kept with the level
    CVector size;                 // feet
    s32 pieceCount;
    float pieceSize;              // half a piece's side, feet
    CVector pieceVelocity;        // feet a second, the actor's frame
    float maxOpacity;
    s32 rollingFog;               // kept with the level
    float fillTime;               // seconds
    float emptyTime;              // seconds
    u32 rgb;                      // 0xRRGGBB
    bool useSubtractiveColor;     // kept with the level
    float ambient;                // kept with the level

private:
    int state;
    float timer;
    Array<CVector> positions;
    Array<s32> rotations;
    CVector fadeMin, fadeMax;
};

// The script enumeration "EVolFogType".
class VolFogGlobals {
public:
    static void initClass();
};
