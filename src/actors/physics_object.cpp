#include "actors/physics_object.h"

#include "actorbase/actor_base_globals.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "physics/core/velocity.h"

int CPhysicsObject::fileVersion = CPhysicsObject::kFileVersion;
CEntityClassType CPhysicsObject::classType("CPhysicsObject", &CPhysicsObject::CreateFunc, &CPhysicsObject::fileVersion,
                                           CPhysicsObject::kFileVersion, &CPhysicsObjectBase::classType,
                                           sizeof(CPhysicsObject));

namespace {

// "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)": the
// impact point does not turn the body.
void CPhysicsObject_addVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    CPhysicsObject* object = static_cast<CPhysicsObject*>(
        scriptActorObject(args, 0, "CPhysicsObject", "addVelocity", &CPhysicsObject::classType));
    if (object)
        object->addVelocity(args.getVector(1));
}

} // namespace

CPhysicsObject::CPhysicsObject()
    : chunkCreatedEvent("void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", 8)
{
}

CPhysicsObject::~CPhysicsObject() {}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eCEventCommand, "On chunk created", "chunkCreatedEvent",
                  ENTITY_MEMBER_OFFSET(CPhysicsObject, chunkCreatedEvent), true, sizeof(CEventCommand));
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CPhysicsObject", "CPhysicsObjectBase", -1);
    DromelVirtualMachine::exportNativeFunction("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)",
                                               CPhysicsObject_addVelocity_proxy);
}

bool CPhysicsObject::setup(String& error, CStrList& warnings)
{
    return CPhysicsObjectBase::setup(error, warnings) && chunkCreatedEvent.setup(error);
}

void CPhysicsObject::addVelocity(const CVector& velocity)
{
    if (!body)
        return;
    const float* v = BodyGetLinearVel(body);
    BodySetLinearVel(body, v[0] + velocity.x, v[1] + velocity.y, v[2] + velocity.z);
    wakeUp();
}

void CPhysicsObject::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage)
{
    if (!chunk)
        return;
    chunk->chunkCreatedEvent = chunkCreatedEvent;
    CPhysicsObjectBase::onChunkCreated(chunk, damage);
    if (chunkCreatedEvent.isEmpty() || chunkCreatedEvent.getFrameSize() != 8)
        return;
    u8 block[8] = {};
    CScriptArgs args(block);
    args.setPointer(0, this);
    args.setPointer(1, chunk);
    chunkCreatedEvent.call(block, sizeof block, nullptr);
}
