// The light shaft: a flare at the actor's position and an additive cone of
// beam segments along the actor's +z, chosen from fixed presets of colour,
// diameter, length, intensity and thickness. It may carry slowly turning
// dust (always, or only while a script stirs it), a strobe that switches it
// on and off at random, dimming with the sky's lightning, script fades, and
// a dynamic light that lights the scene round it. Two beam effects draw it:
// the shaft and the dust. It takes itself out of processing whenever
// nothing of it moves.
#pragma once

#include "actorbase/actor_base.h"
#include "render/resources/texture_struct.h"
#include "render/scene/beam.h"

struct SDisplayListCallbackInfo;

class CVolLite : public CActor {
public:
    enum {
        kFileVersion = 5,
        kProcessPriority = 40,
        kLastAddDustVersion = 4,   // older levels say "addDust" instead of dustType
    };
    enum EFadeState { eFadeNone = 0, eFadeIn = 1, eFadeOut = 2 };
    enum EType { eFlareAndShaft = 0, eFlareOnly = 1, eShaftOnly = 2 };
    enum EDust { eDustNone = 0, eDustAlways = 1, eDustStirred = 2 };

    // What a display-list node carries: copies of the beams and of what
    // the drawing reads.
    struct SRenderData {
        SBeam shaft;
        SBeam dust;
        s32 type;
        s32 shaftShape;
        s32 useCustomFlareColor;
        s32 flareR, flareG, flareB;
        s32 strobeFlash;
        s32 dustDrawn;
        float dustAngle[2];
        float dustScroll[2];
        u8 zero;
        textureStruct squareTex;
        textureStruct dustTex;
    };

    CVolLite();
    ~CVolLite() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CVolLite); }
    // Registers "CVolLite" under CActor with its properties and the script
    // class with "stirDust", "fadeIn" and "fadeOut".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // "addDust" (a bool) of a level written with version 4 or below sets
    // dustType 1 or 0; every other key goes to the actor base.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // The beams from the presets, cached with the textures they need.
    bool setup(String& error, CStrList& warnings) override;
    // Strobe, fades, dust, lightning and the dynamic light.
    void process(float dt) override;
    // One node in the translucent pass, nothing while the strobe is off.
    void addToDisplayList(CDisplayList& list) override;
    int getDefaultProcessPriority() const override { return kProcessPriority; }

    // The shaft's beam from the colour, diameter, length, intensity and
    // thickness presets.
    void init();
    void processFade(float dt);
    void processDust(float dt);
    void addDynamicLight();
    // The node's drawing: the flare, then the shaft and the dust.
    static void displayListCallback(SDisplayListCallbackInfo* info);

    // ---- Script functions ----------------------------------------------------------------
    // The dust (of dust type 2) fades in over rampUp seconds, stays for
    // sustain and fades out over rampDown, turning faster towards the end.
    void stirDust(float rampUp, float sustain, float rampDown);
    // Durations of 0 or less do nothing; a fade-out ends by disabling the
    // light.
    void fadeIn(float duration);
    void fadeOut(float duration);

    // Whether anything of the light moves: the processing it asks for.
    bool needsProcessing() const;
    // The dust level of a stir (0 to 1), without the lightning.
    float stirLevel() const;
    bool isLit() const { return lit; }
    bool isDustDrawn() const;
    int getFadeState() const { return fadeState; }
    float getDustRemaining() const { return dustRemaining; }
    float getDustAngle(int i) const { return dustAngle[i]; }
    const CBeamEffect& getShaft() const { return shaft; }
    const CBeamEffect& getDust() const { return dust; }
    // The dynamic light's colour for a colour preset.
    static u32 lightColour(int colour);

    // ---- Properties, in level-text order -------------------------------------------------
    s32 color;
    s32 diameter;
    s32 length;
    s32 addDynamicLightFlag;
    s32 type;                 // EType
    s32 shaftThickness;
    s32 shaftShape;
    textureStruct squareTex;
    s32 dustType;             // EDust
    textureStruct dustTex;
    s32 intensity;
    bool fadeDuringLightning;
    s32 strobeFlash;
    float minOffTime, maxOffTime, minOnTime, maxOnTime;   // seconds
    s32 useCustomFlareColor;
    s32 flareR, flareG, flareB;
    bool skipRenderOnPS3;     // kept with the level

private:
    // A fade of the state over the duration; none for 0 or less.
    void startFade(int state, float duration);

    CBeamEffect shaft;
    CBeamEffect dust;
    bool lit;
    float strobeTimer;
    float dustRampUp, dustSustain, dustRampDown, dustRemaining;
    float dustAngle[2];
    float dustScroll[2];
    s32 fadeState;
    float fadeDuration;
    float fadeTimer;
    u32 baseAlpha;
};
