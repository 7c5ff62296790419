// The physics object a level places: a CPhysicsObjectBase with the event
// raised when a chunk breaks off it and the script's "addVelocity".
#pragma once

#include "actors/physics_object_base.h"

class CPhysicsObject : public CPhysicsObjectBase {
public:
    enum { kFileVersion = 1 };

    CPhysicsObject();
    ~CPhysicsObject() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CPhysicsObject); }
    // Registers "CPhysicsObject" under CPhysicsObjectBase with its property
    // "chunkCreatedEvent" and its script function.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The base's set-up, then the chunk event's.
    bool setup(String& error, CStrList& warnings) override;
    // The body's velocity grows by the velocity; the object wakes.
    void addVelocity(const CVector& velocity);
    // The chunk takes this object's chunk event and its push; the event is
    // then raised with (this object, chunk).
    void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) override;

    CEventCommand chunkCreatedEvent;
};
