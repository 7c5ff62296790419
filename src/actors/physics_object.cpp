/*
 * Puts a damage threshold, a chunk event and a script push on top of CPhysicsObjectBase. getHurt
 * banks hits in accumulatedDamage while the object still has its full hit points, and hands them
 * to the base once the bank passes the threshold. When a chunk breaks off, onChunkCreated copies
 * the event to the chunk, lets the base do its part and then calls the script. addVelocity turns a
 * velocity into an impulse, which the base stores until its derivative callback spends it.
 */
#include "actors/physics_object.h"

#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_object_props.h"

int CPhysicsObject::fileVersion = CPhysicsObject::kFileVersion;
CEntityClassType CPhysicsObject::classType("CPhysicsObject", &CPhysicsObject::CreateFunc, &CPhysicsObject::fileVersion,
                                           CPhysicsObject::kFileVersion, &CPhysicsObjectBase::classType,
                                           sizeof(CPhysicsObject));

namespace {

// "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)": this in
// slot 0, the velocity in 1-3, the impact point's reference in 4. A null
// object is only reported.
void CPhysicsObject_addVelocity_proxy(void* block)
{
    CScriptArgs args(block);
    if (args.getWord(0) == 0) {
        debugPrintf("CPhysicsObject::addVelocity() - called on a NULL object\n");
        return;
    }
    CPhysicsObject* object = static_cast<CPhysicsObject*>(
        scriptActorObject(args, 0, "CPhysicsObject", "addVelocity", &CPhysicsObject::classType));
    if (!object)
        return;
    // Slot 4 holds the address of the impact point as a 32-bit word, 0 for the default NULL. Any
    // other value is checked as a whole CVector first, because addVelocity dereferences it.
    const u32 at = args.getWord(4);
    if (at && !scriptReachableRecord<CVector>(at)) {
        scriptRaise("CPhysicsObject", "addVelocity", "invalid vector argument");
        return;
    }
    object->addVelocity(args.getVector(1), at ? (const CVector*)(uintptr_t)at : nullptr);
}

// The hit points of the definition's every component.
float fullHitPoints(const CPhysicsObjectDefinition& def)
{
    float sum = 0.0f;
    for (int c = 0; c < def.components.n(); c++)
        sum += def.components[c].maxHitPoints;
    return sum;
}

} // namespace

CPhysicsObject::CPhysicsObject()
    : chunkCreatedEvent("void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", 8),
      accumulatedDamage(0.0f)
{
    definitionName = "50Gallondrumgreen.phys2";
}

CPhysicsObject::~CPhysicsObject() {}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eCEventCommand, "Chunk created event", "chunkCreatedEvent",
                  ENTITY_MEMBER_OFFSET(CPhysicsObject, chunkCreatedEvent), true, sizeof(CEventCommand));
    // The type and its property are registered even without a script machine; only the exports
    // below need one.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CPhysicsObject", "CPhysicsObjectBase", -1);
    DromelVirtualMachine::exportNativeFunction("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)",
                                               CPhysicsObject_addVelocity_proxy);
}

void CPhysicsObject::setDefaults()
{
    CPhysicsObjectBase::setDefaults();
    accumulatedDamage = 0.0f;
}

bool CPhysicsObject::setup(String& error, CStrList& warnings)
{
    // The event is set up only after the base succeeds, so an error text from the base is not
    // overwritten.
    return CPhysicsObjectBase::setup(error, warnings) && chunkCreatedEvent.setup(error);
}

bool CPhysicsObject::getHurt(SDamageInfo& damage)
{
    const CPhysicsObjectDefinition* def = getDefinition();
    const CPhysicsObjectProperties* props = def ? def->getProperties() : nullptr;
    const float threshold = props ? props->firstDerivedFloat : 0.0f;
    // The exact float comparison works because the base sums the same maxHitPoints in the same
    // component order. A chunk that lacks components with hit points stays below the full sum, so
    // its hits skip the bank.
    if (!def || getHitPoints() != fullHitPoints(*def) || threshold <= 0.0f || accumulatedDamage >= threshold)
        return CPhysicsObjectBase::getHurt(damage);

    damage.handled = 1;
    // damage is the caller's record, so the strength is zeroed there too. continuousStrength is
    // still banked.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, (int)damage.attackId))
        damage.strength = 0.0f;
    accumulatedDamage += damage.strength + damage.continuousStrength;
    // With a threshold of 50 and two hits of 30, the first leaves 30 and returns false; the second
    // makes 60, and the base receives one hit of 60.
    if (accumulatedDamage <= threshold)
        return false;
    // The whole sum as one new attack, which the base has not seen.
    SDamageInfo total;
    total.reset();
    total = damage;
    total.attackId = SDamageInfo::getNextAttackId();
    total.strength = accumulatedDamage;
    // The continuous part is already inside accumulatedDamage and would otherwise count twice.
    total.continuousStrength = 0.0f;
    return CPhysicsObjectBase::getHurt(total);
}

void CPhysicsObject::addVelocity(const CVector& velocity, const CVector* wImpactPos)
{
    // Scaling by mass makes the change of speed the same for light and heavy objects: velocity 2
    // at mass 50 is an impulse of 100.
    const CVector impulse = velocity * getMass();
    if (wImpactPos) {
        // The point in the object's frame: the columns are its axes.
        const CVector d = *wImpactPos - pos;
        const CVector local(d.dotProduct(dirMat.getBodyXAxisInInertialSpace()), d.dotProduct(dirMat.getBodyYAxisInInertialSpace()),
                            d.dotProduct(dirMat.getBodyZAxisInInertialSpace()));
        const CBoundingBox3D& box = getBoundingBox();
        if (local.x < box.min.x || local.y < box.min.y || local.z < box.min.z || local.x > box.max.x ||
            local.y > box.max.y || local.z > box.max.z)
            debugPrintf("*** WARNING *** addVelocity called on actor '%s' with wImpactPos outside of models "
                        "bounding box\n",
                        getName());
    }
    wakeUp();
    receiveImpulseForce(impulse, wImpactPos);
}

bool CPhysicsObject::cache()
{
    return true;
}

void CPhysicsObject::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage)
{
    if (!chunk)
        return;
    // Copied before the base runs, so the chunk already carries the event during the base's
    // handling.
    chunk->chunkCreatedEvent = chunkCreatedEvent;
    CPhysicsObjectBase::onChunkCreated(chunk, damage);
    // Eight bytes are the two 4-byte object references of the declared signature. An event with
    // another frame size is not called, since the block below would not match it.
    if (chunkCreatedEvent.isEmpty() || chunkCreatedEvent.getFrameSize() != 8)
        return;
    u8 block[8] = {};
    CScriptArgs args(block);
    args.setPointer(0, this);
    args.setPointer(1, chunk);
    chunkCreatedEvent.call(block, sizeof block, nullptr);
}
