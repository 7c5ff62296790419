// The spinner: an actor that turns about an axis at a set speed in
// revolutions per minute (a fan, a wheel, a turntable, a turning light).
// Scripts start and stop it; it spins up and down over set times with a
// sound for each and one kept looping at speed. It collides by its box or
// its model's collision mesh, may hang from another actor and turn in that
// actor's frame, and may cast a spot light that turns with it. What rests
// on it is carried, since it re-places itself every frame.
#pragma once

#include "actorbase/actor_base.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"
#include "sound/st_sound_handles.h"

class CSpinner : public CActor {
public:
    enum {
        kFileVersion = 9,
        kProcessPriority = 50,
    };
    enum EModelType { eModelDrawn = 0, eModelCollisionOnly = 1, eModelNone = 2 };
    enum ECollisionType { eCollisionNone = 0, eCollisionBox = 1, eCollisionMesh = 2 };
    enum EAxisSpace { eAxisWorld = 0, eAxisOwn = 1, eAxisParent = 2 };
    enum ESpinState { eStopped = 0, eSpinningUp = 1, eFullSpeed = 2, eSpinningDown = 3 };

    CSpinner();
    ~CSpinner() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CSpinner); }
    // Registers "CSpinner" under CActor with its seventeen properties and
    // its five script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    int getDefaultProcessPriority() const override { return kProcessPriority; }
    // Flags from the model and collision types, the model, the axis (a zero
    // axis is (0, 1, 0)), the light's texture and the three sounds. Refuses
    // an axis space other than 0 to 2 and a collision-only model that does
    // not collide.
    bool setup(String& error, CStrList& warnings) override;
    // The ramp, the turn (carrying what rests on it), the loop sound and the
    // light.
    void process(float dt) override;
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // The parent's position when attached, else its own.
    virtual CVector getPivotPoint();
    // The world axis times the full speed in radians per second.
    virtual CVector getAngularVel();

    // The script functions.
    float getRPM() const { return rpm; }
    void setRPM(float value) { rpm = value; }
    const CVector& getAxisOfRotation() const { return axisOfRotation; }
    // A zero axis is taken as (0, 1, 0); any other is kept as given.
    void setAxisOfRotation(const CVector& axis);
    void enableSpin(bool enable);

    int getSpinState() const { return spinState; }
    float getCurrentSpeed() const { return currentSpeed; }
    float getSpinAngle() const { return spinAngle; }
    const HSoundInstance& getLoopInstance() const { return loopInstance; }
    const HSoundInstance& getSpinUpInstance() const { return spinUpInstance; }
    const HSoundInstance& getSpinDownInstance() const { return spinDownInstance; }

    s32 modelType;
    CModelInstance modelInstance;
    DynamicString spinUpWavName;
    DynamicString loopWavName;
    DynamicString spinDownWavName;
    s32 axisOfRotationType;
    CVector axisOfRotation;
    float rpm;
    float spinUpTime;
    float spinDownTime;
    s32 groundType;
    s32 plotInShadowFlag;
    s32 collisionType;
    s32 emitLight;
    textureStruct spotTex;
    float spotFOV;
    s32 blendMode;

private:
    // The world axis for a parent (null: none).
    CVector worldAxis(const CActor* parent) const;
    bool collideWithMyMesh(CCollisionInfo& query);

    HSound loopSound;
    HSound spinUpSound;
    HSound spinDownSound;
    HSoundInstance loopInstance;
    HSoundInstance spinUpInstance;
    HSoundInstance spinDownInstance;
    s32 spinState;
    float rampTimer;
    float currentSpeed;
    float spinAngle;
    CEulerAngles baseOrient;
    s32 meshPart;
};
