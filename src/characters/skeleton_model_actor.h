// What the level's script-driven skinned actors share (the cinematic
// skeleton model, the guide and the hall characters): an embedded deformable
// model instance whose "c_" parts are hidden at set-up, its collision switch
// and signal event, and synchronisation, in which one actor (the slave)
// follows another's (the master's) animation frame and "sync" tag. Each
// concrete class registers itself directly under CActor.
#pragma once

#include "animation/dfm_instance.h"
#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "framework/eventobj.h"

// Starts the named animation at its first frame on both models, for a
// follower that keeps in step with its master (the guru and the model
// actors); false, with a "Syncing error" line, when either model or its
// animation is missing.
bool startSyncedAnimation(const char* name, CDeformableModelInstance& model, const char* otherName,
                          CDeformableModelInstance* otherModel, const char* animationName);

// The pairing of a master and its slave, for any actor kind T with the
// members syncMaster, syncSlave (T*) and savedProcessPriority. A slave is
// processed right after its master; ending a pair gives the slave back its
// own priority and stands it upright with its heading.
//
// Ends the actor's pair with its slave; without a slave, its pair with its
// master; otherwise nothing.
template <typename T>
void endSyncPair(T* actor);
// Ends every pair the actor is in, on both sides: before it is paired anew
// and before it is freed, so no partner keeps a pointer to it.
template <typename T>
void endAllSyncPairs(T* actor);
// Starts the named animation on both (startSyncedAnimation) and pairs them
// after ending any pair either was in (an old partner would otherwise still
// point at one of them); false for a missing partner, a model paired with
// itself, or a missing animation.
template <typename T>
bool beginSyncPair(T* master, T* slave, const char* animationName);
// The slave's frame: its channel 0 animation restarted at the master's
// frame without events, and the actor placed at the master's "sync" tag;
// without a master it reports and ends its pairs.
template <typename T>
void followSyncMaster(T* slave);

class CSkeletonModelActor : public CActor {
public:
    // The model name of a kind without a default model.
    static constexpr const char* kUnnamedModel = "nothing.dfm / Select Your model.";

    // The model instance names the kind's default model.
    explicit CSkeletonModelActor(const char* defaultModel);
    ~CSkeletonModelActor() override;

    // The entity's size with the model instance counted by its own use.
    int getMemorySizeInBytes() override;
    void setPos(const CVector* newPos, const CMatrix* mat) override { CActorBase::setPos(newPos, mat); }
    void onCinematApplied(bool applied) override;
    void prepareRender(bool on) override { modelInstance.prepareRender(on); }
    void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(demand); }
    // The model without the visibility reject, under the actor's transform,
    // its node flagged 0x805.
    void addToDisplayList(CDisplayList& list) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // The event the last advance reached (the default poser keeps it); does
    // nothing for the guide and the characters.
    virtual void animationEventHandler(const struct SAnimationEvent*) {}

    // Makes other follow this actor's animation (by name) and "sync" tag,
    // ending any pair either was in first; false, with a debug line, when
    // either lacks the animation.
    bool syncWith(CSkeletonModelActor* other, const char* animationName);
    // Ends following, on either side (endSyncPair).
    void stopSync();
    // The slave's frame: the master's animation frame and tag.
    void syncWithMaster(float dt);

    // Starts animation n on channel 0 from frame 0 with the blend unless it
    // plays already; answers whether it started.
    bool startAnimation(int n, float blend);
    // The script function "setAnimation": by name in the skeleton; an
    // unknown name prints "<class> <model> does not have animation <name>".
    void setAnimationByName(const char* name);

    CDeformableModelInstance modelInstance;
    s32 useCollision = 1;
    CEventCommand eventToRaiseAtSignal;
    bool castShadows = false;
    CSkeletonModelActor* syncMaster = nullptr;
    CSkeletonModelActor* syncSlave = nullptr;
    s32 savedProcessPriority = kDefaultProcessPriority;

protected:
    // The common set-up once the model is cached and its first animation
    // started (caching binds the model afresh, which would stop it): its
    // "c_" parts off, the box, the collision flag and the signal event.
    // False with the reason.
    bool setupModel(String& error, CStrList& warnings);
    // One frame of the model: root motion zeroed, then the master followed
    // or the model advanced.
    void advanceModel(float dt);
    // Posed, boxed and the attached actors moved.
    void finishModelFrame();
    // The properties every ruvu model actor has, for its class's list.
    template <typename T>
    static void addModelProperties(CEntityClassType& type);
    // Exports the script class T::kScriptName under "CActor" with its
    // functions "setAnimation", "syncWith" and "stopSync"; a call on a null
    // object raises "<class>::<function> - called on NULL object".
    template <typename T>
    static void exportModelFunctions(const char* syncDeclaration);
};

template <typename T>
void CSkeletonModelActor::addModelProperties(CEntityClassType& type)
{
#define OFFSET(member) ENTITY_MEMBER_OFFSET(T, member)
    type.add(CEntityProperty::eCDeformableModelInstance, "Model file", "modelInstance", OFFSET(modelInstance), true,
             sizeof(CDeformableModelInstance));
    type.add(CEntityProperty::eInt, "Collides ?", "useCollision", OFFSET(useCollision), true, 4);
    type.add(CEntityProperty::eCEventCommand, "Event to raise at end of animation signal", "eventToRaiseAtSignal",
             OFFSET(eventToRaiseAtSignal), true, 20);
    type.add(CEntityProperty::eBool, "Cast shadows", "castShadows", OFFSET(castShadows), true, 1);
#undef OFFSET
}

template <typename T>
void CSkeletonModelActor::exportModelFunctions(const char* syncDeclaration)
{
    struct SProxies {
        static T* object(const CScriptArgs& args, int slot, const char* function)
        {
            return static_cast<T*>(scriptActorObject(args, slot, T::kScriptName, function, &T::classType));
        }
        static void setAnimation(void* block)
        {
            CScriptArgs args(block);
            T* actor = object(args, 0, "setAnimation");
            const char* name = actor ? args.getString(1) : nullptr;
            if (name)
                actor->setAnimationByName(name);
        }
        static void syncWith(void* block)
        {
            CScriptArgs args(block);
            T* actor = object(args, 1, "syncWith");
            if (!actor)
                return;
            T* other = args.getWord(2) ? object(args, 2, "syncWith") : nullptr;
            const char* name = args.getString(3);
            if (args.getWord(2) && !other)
                return;
            args.setBool(0, name && actor->syncWith(other, name));
        }
        static void stopSync(void* block)
        {
            CScriptArgs args(block);
            if (T* actor = object(args, 0, "stopSync"))
                actor->stopSync();
        }
    };
    DromelVirtualMachine::exportClass(T::kScriptName, "CActor", -1);
    DromelVirtualMachine::exportNativeFunction(T::kScriptName, "void setAnimation(string animationName)",
                                               SProxies::setAnimation);
    DromelVirtualMachine::exportNativeFunction(T::kScriptName, syncDeclaration, SProxies::syncWith);
    DromelVirtualMachine::exportNativeFunction(T::kScriptName, "void stopSync()", SProxies::stopSync);
}

template <typename T>
void endSyncPair(T* actor)
{
    if (T* slave = actor->syncSlave) {
        slave->processPriority = slave->savedProcessPriority;
        const CEulerAngles upright(0.0f, slave->getOrient().heading, 0.0f);
        slave->setPosEulerAngles(nullptr, &upright);
        slave->syncMaster = nullptr;
        actor->syncSlave = nullptr;
    } else if (T* master = actor->syncMaster) {
        actor->processPriority = actor->savedProcessPriority;
        const CEulerAngles upright(0.0f, actor->getOrient().heading, 0.0f);
        actor->setPosEulerAngles(nullptr, &upright);
        master->syncSlave = nullptr;
        actor->syncMaster = nullptr;
    }
}

template <typename T>
void endAllSyncPairs(T* actor)
{
    while (actor->syncSlave || actor->syncMaster)
        endSyncPair(actor);
}

template <typename T>
bool beginSyncPair(T* master, T* slave, const char* animationName)
{
    if (!master || !slave || master == slave)
        return false;
    if (!startSyncedAnimation(master->getName(), *master->getDFMInstancePtr(), slave->getName(),
                              slave->getDFMInstancePtr(), animationName))
        return false;
    endAllSyncPairs(master);
    endAllSyncPairs(slave);
    master->syncSlave = slave;
    slave->syncMaster = master;
    slave->savedProcessPriority = slave->processPriority;
    slave->processPriority = master->processPriority + 1;
    return true;
}

template <typename T>
void followSyncMaster(T* slave)
{
    T* master = slave->syncMaster;
    if (!master) {
        debugPrintf("%s is trying to sync without a buddy!!!\n", slave->getName());
        endSyncPair(slave);
        return;
    }
    CDeformableModelInstance* masterModel = master->getDFMInstancePtr();
    CDeformableModelInstance* model = slave->getDFMInstancePtr();
    const float frame = masterModel ? masterModel->getCurrentFrame(0) : 0.0f;
    model->setAnimation(model->getCurrentAnimation(0), frame, 0.0f, 0);
    CXForm tagToBody;
    if (!masterModel || !masterModel->getTagToBodyMatrix("sync", &tagToBody, nullptr, 0)) {
        debugPrintf("Sync slave '%s' can't find sync master's sync tag\n", slave->getName());
        return;
    }
    CXForm masterToWorld;
    masterToWorld.setupLocalToParent(master->getPos(), master->getOrient());
    const CXForm tagToWorld = tagToBody * masterToWorld;
    const CVector at = tagToWorld.extractTrans();
    const CEulerAngles angles = tagToWorld.extractPBH_L2P();
    slave->setPosEulerAngles(&at, &angles);
}
