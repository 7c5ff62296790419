// The bone-simulation actor: a skinned prop whose bones a simulation moves
// (hanging plants, lanterns, chains, strips). It carries the skinned model,
// an optional shadow model, and either or both of the cloth-and-spring
// simulation (".jug") and the rigid-body soft body (".sbs") bound to the
// model's skeleton. Wind blows on the cloth, with a random gust in a range
// scripts set; a script can make one soft-body bone follow a camera path,
// dragging the rest behind it. Hits push the bodies near them.
//
// CBoneSimActorBase is not created itself; the level class CBoneSimActor
// (characters/bonesim_actor.h) takes its model from a character definition.
#pragma once

#include "actorbase/actor_base.h"
#include "animation/dfm_instance.h"

class CCameraPathActor;
class CClothSim;
class CSoftBodySim;

class CBoneSimActorBase : public CActor {
public:
    enum { kFileVersion = 1 };

    CBoneSimActorBase();
    ~CBoneSimActorBase() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    // Registers "CBoneSimActorBase" under CActor with its ten properties and
    // its four script functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    void onEnabled(bool enable) override;
    void setPos(const CVector* pos, const CMatrix* mat) override;
    // Caches the models, starts animation 1, loads and binds the
    // simulations (the soft body's file is the model's name without the
    // leading "skeletal" directory, with ".sbs"); false with the reason.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    void prepareRender(bool on) override { modelInstance.prepareRender(on); }
    void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(demand); }
    void addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    phBody* getPhysBody(CVector* point) override;
    float getMass() override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    CVector getInertialVelocity() override;

    void setMaxWind(const CVector& wind) { maxWind = wind; }
    void setMinWind(const CVector& wind) { minWind = wind; }
    // Starts dragging the soft body's bone along the camera path; nothing
    // without a path or a soft body, while following, or for a bone outside
    // the soft body.
    void followCameraPath(int boneIndex);
    void stopFollowingCameraPath() { following = false; }
    // One gust drawn from the range (three draws of the shared generator).
    CVector drawGust() const;

    CDeformableModelInstance modelInstance;
    CDeformableModelInstance shadowModelInstance;
    CClothSim* clothSim;
    CSoftBodySim* softBodySim;
    s32 hasClothSim;
    s32 hasSoftBodySim;
    CVector maxWind;
    CVector minWind;
    bool collideWithActors;
    bool rendersShadow;
    bool selfCollision;
    bool collideWithSetOnly;
    HActor hCameraPath;
    CCameraPathActor* cameraPath;
    bool deleteAtEndOfPath;
    s32 followBone;
    float followTime;
    bool following;

protected:
    void followPath(float dt);
    // The actor's box from the bone geoms' world boxes.
    void recomputeBoundingBox();
    void startSoftBody();
};
