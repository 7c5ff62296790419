// The physics object a level places: a CPhysicsObjectBase with the event
// raised when a chunk breaks off it, a damage threshold the whole object
// absorbs before it is hurt, and the script's "addVelocity".
#pragma once

#include "actors/physics_object_base.h"

class CPhysicsObject : public CPhysicsObjectBase {
public:
    enum { kFileVersion = 1 };

    // The definition "50Gallondrumgreen.phys2" until the level names one.
    CPhysicsObject();
    ~CPhysicsObject() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPhysicsObject); }
    // Registers "CPhysicsObject" under CPhysicsObjectBase with its property
    // "chunkCreatedEvent" and its script function.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
    // The class's hook for assets the game caches while a level is made
    // ready: the objects' definitions cache their own, so there is nothing
    // for the class itself to load. True.
    static bool cache();

    // The base's defaults, and no damage absorbed.
    void setDefaults() override;
    // The base's set-up, then the chunk event's.
    bool setup(String& error, CStrList& warnings) override;
    // While the object is whole and its properties give a damage threshold
    // above 0, hits are absorbed (false) and summed, an attack counting
    // once; the hit that takes the sum past the threshold reaches the base
    // as one hit of the whole sum under a new attack id. From then on, or
    // without a threshold, every hit goes straight to the base.
    bool getHurt(SDamageInfo& damage) override;
    // An impulse of the velocity times the mass, turning the object when it
    // meets it at a world point; a point outside the object's box prints
    // "*** WARNING *** addVelocity called on actor '%s' with wImpactPos
    // outside of models bounding box" and still pushes.
    void addVelocity(const CVector& velocity, const CVector* wImpactPos = nullptr);
    // The chunk takes this object's chunk event and its push; the event is
    // then raised with (this object, chunk).
    void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) override;

    float getAccumulatedDamage() const { return accumulatedDamage; }

    CEventCommand chunkCreatedEvent;

private:
    float accumulatedDamage;
};
