// A light bulb: a level actor that owns one dynamic light and queues it for
// the next frame each time it is processed. The light may flicker between an
// on and an off colour (at random phase lengths, blended or not), project
// an animated gobo of up to 32 texture frames, swing like a lamp hanging
// from a pivot as up to ten influence actors move (the bulb follows their
// centre), and be tied to the sky's lightning. An optional model shows the
// bulb; its parts "light_on" and "light_off", when it has both, are switched
// with the light. Scripts switch it with "void activate(bool flag)" and
// "void activateFlicker(bool flag)".
//
// Colours are packed 0xAARRGGBB and blended a channel at a time
// (lerpARGB, render/scene/beam.h); times are seconds, the gobo time frames.
#pragma once

#include "actorbase/actor_base.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"
#include "render/scene/light_info.h"

class CLiteBulb : public CActor {
public:
    enum {
        kFileVersion = 22,
        kMaxGoboFrames = 32,
        kMaxInfluences = 10,
    };

    CLiteBulb();
    ~CLiteBulb() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CLiteBulb); }
    // Registers "CLiteBulb" under CActor with its properties and its two
    // script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The actor's text, then "goboCount", each "goboList_%d" and the light's
    // "lightInfo.innerFalloff", "lightInfo.fallOff", "lightInfo.focalLength"
    // and "lightInfo.nearClip"; stops at the first failure.
    bool writeText(CWriter& writer, String& error) override;
    // Besides the properties: "goboCount" (0 to 32; any other count is
    // refused), "goboList_%d" below that count, "lightInfo.lightMode" (the
    // light type) and the four light values above, names in any case.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // The light follows the actor.
    void setPos(const CVector* newPos, const CMatrix* mat) override;
    // Derives the light, caches the model and the textures, sets the box by
    // light type (and the model) and resolves the influence actors. False
    // with the cache's reason.
    bool setup(String& error, CStrList& warnings) override;
    // Swing, flicker, gobo, lightning, then the light queued when it shines.
    void process(float dt) override;
    // The model, when there is one; no node of its own.
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo&) override { return false; }
    CModelInstance* getModelInstancePtr() override;

    // Switches the light (and the model's parts, when it has both).
    void activate(bool on);
    void activateFlicker(bool on) { useFlicker = on; }
    // The light's colour, intensity and textures from the bulb's state.
    void updateLightInfo();

    const CDynamicLightInfo& getLightInfo() const { return lightInfo; }
    bool isInOnPhase() const { return flickerOnPhase; }
    float getPhaseTimer() const { return phaseTimer; }
    float getPhaseLength() const { return phaseLength; }
    float getGoboTime() const { return goboTime; }
    int getOnPart() const { return onPart; }
    int getOffPart() const { return offPart; }
    bool hasSwitchParts() const { return switchParts; }
    int getInfluenceCount() const { return influenceCount; }

    CDynamicLightInfo lightInfo;
    textureStruct falloffTex;
    u32 onRGB;
    float onIntensity;
    bool isOn;
    int goboCount;
    textureStruct goboList[kMaxGoboFrames];
    float goboFPS;
    bool connectToLightning;
    bool turnOffDuringLightning;
    CModelInstance modelInstance;   // an empty name: no model
    int collisionFlag;
    int groundType;                 // kept only
    bool useFlicker;
    u32 offRGB;
    float offIntensity;
    bool interpolateFlicker;
    float minFlickerOnTime, maxFlickerOnTime;
    float minFlickerOffTime, maxFlickerOffTime;
    float heightOffset;             // feet from the influence centre up to the swing's pivot
    float deltaMultiplier;          // scale of the bulb's displacement
    HActor hActor[kMaxInfluences];

private:
    // Shows the on part or the off part.
    void showPart(bool on);
    void flicker(float dt);
    void swing();
    bool lightningFlashing() const;

    float goboTime;
    int onPart, offPart;
    bool switchParts;
    bool flickerOnPhase;
    float phaseLength;
    float phaseTimer;
    int influenceCount;
    CActor* influences[kMaxInfluences];
    CVector influenceCentre;
    CEulerAngles setupOrient;
};
