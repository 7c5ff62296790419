// The actor's network replication: the histories of "pos" and "orient" with
// their property functions, the interpolation step of replicas, and the
// replicated warp call.

#include <string.h>

#include "actorbase/actor_base.h"

// Times how long ago position and orientation were sent, and moves replicas by setting them to the
// newest history entry. The send functions zero a timer and the shouldUpdate functions advance it.
// A received warp is copied into the actor's warpRPC and run through warpTo.
int CActorBase::CRPC_warpTo::propertyIndex = -1;
int CActorBase::CNetVar_pos::propertyIndex = -1;
int CActorBase::CNetVar_orient::propertyIndex = -1;

namespace {

CActorBase* actorOf(const CEntity* entity)
{
    return static_cast<CActorBase*>(const_cast<CEntity*>(entity));
}

} // namespace

void* CActorBase_pos_send(const CEntity* entity, const CEntityProperty*, const void*)
{
    actorOf(entity)->posHistory.secondsSinceSend = 0.0f;
    return nullptr;
}

void* CActorBase_orient_send(const CEntity* entity, const CEntityProperty*, const void*)
{
    actorOf(entity)->orientHistory.secondsSinceSend = 0.0f;
    return nullptr;
}

// The answer is true whatever the timer says; the call only adds dt to it.
bool CActorBase_pos_shouldUpdate(const CEntity* entity, const CEntityProperty*, float dt)
{
    actorOf(entity)->posHistory.secondsSinceSend += dt;
    return true;
}

bool CActorBase_orient_shouldUpdate(const CEntity* entity, const CEntityProperty*, float dt)
{
    actorOf(entity)->orientHistory.secondsSinceSend += dt;
    return true;
}

void* CActorBase_pos_interp(const CEntity* entity, const CEntityProperty* property, float)
{
    CNetworkHistory* history = property->getAs_networkHistory(entity);
    const CVector newest = *static_cast<const CVector*>(history->getCurrentHistory());
    actorOf(entity)->setPos(&newest, nullptr);
    return nullptr;
}

void* CActorBase_orient_interp(const CEntity* entity, const CEntityProperty* property, float)
{
    CNetworkHistory* history = property->getAs_networkHistory(entity);
    const CEulerAngles newest = *static_cast<const CEulerAngles*>(history->getCurrentHistory());
    // A null position leaves the actor where it is, and this setter keeps the exact angles
    // received.
    actorOf(entity)->setPosEulerAngles(nullptr, &newest);
    return nullptr;
}

void CActorBase::processInterpolation(float dt)
{
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->getPropertyCount(); i++) {
        const CEntityProperty& p = type->properties[i];
        // Properties marked eNoAutoSync or without an interpolate function are passed over.
        if (p.hasFlag(CEntityProperty::eNetworkData) && !p.hasFlag(CEntityProperty::eNoAutoSync) && p.interpolate)
            p.interpolate(this, &p, dt);
    }
}

CActorBase::CRPC_warpTo::CRPC_warpTo()
{
    memset(arguments, 0, sizeof arguments);
}

void CActorBase::CRPC_warpTo::unpack_exec_local(void* block)
{
    // The call object is a member of its actor, so stepping back by the member's offset finds the
    // owner. It must not be used on a free-standing CRPC_warpTo.
    replayOn(reinterpret_cast<CActorBase*>(reinterpret_cast<char*>(this) - ENTITY_MEMBER_OFFSET(CActorBase, warpRPC)),
             block);
}

void CActorBase::CRPC_warpTo::replayOn(CActorBase* actor, const void* block)
{
    memcpy(arguments, block, sizeof arguments);
    // While this lock lives, warpTo does not record the warp again, which would send it back to
    // the peers.
    CReplicationLock lock;
    CVector newPos(arguments[0], arguments[1], arguments[2]);
    // The block holds twelve floats: 0 to 2 the position, 3 to 11 the rotation.
    CMatrix mat;
    memcpy(mat.m, &arguments[3], sizeof mat.m);
    actor->warpTo(newPos, mat);
}
