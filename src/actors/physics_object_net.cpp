/*
 * Keeps physics objects alike on the session master and the remote machines. The senders check the
 * session role first, then copy an object's handle and state into a fixed payload; each receiver
 * turns the handle back into a local object before touching it. A new chunk takes a longer path:
 * the factory describes it in its one pending slot and sync sends and empties that slot at once.
 * The receiver checks the description, forces the sender's handle on the next entity made, creates
 * the actor and passes it to setupPhysicsObject.
 */
#include "actors/physics_object_net.h"

#include <string.h>

#include "actors/physics_object.h"
#include "actors/physics_object_base.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "framework/entity_class.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics_file.h"

CPacketTypeInfo CPacket_CPhysicsObjectBase_update::typeInfo("CPacket_CPhysicsObjectBase_update", 1,
                                                           (int)sizeof(SPhysicsObjectUpdatePayload), 2);

CPacketTypeInfo CPacket_CPhysicsObjectBase_die::typeInfo("CPacket_CPhysicsObjectBase_die", 1,
                                                        (int)sizeof(SPhysicsObjectHandlePayload), 2);
CPacketTypeInfo CPacket_CPhysicsObjectBase_gibObject::typeInfo("CPacket_CPhysicsObjectBase_gibObject", 1,
                                                              (int)sizeof(SPhysicsObjectHandlePayload), 2);
CPacketTypeInfo CPacket_ObjectFactorySync::typeInfo("CPacket_ObjectFactorySync", 1,
                                                    (int)sizeof(SObjectFactorySyncPayload), 2);

// The pointer is initialised with an address constant, so it is already non-null before the
// factory's constructor has run.
static CObjectFactory ourObjectFactory;
CObjectFactory* gObjectFactory = &ourObjectFactory;

void registerPhysicsObjectPackets()
{
    registerPacketType(&CPacket_CPhysicsObjectBase_die::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_update::typeInfo);
    registerPacketType(&CPacket_CPhysicsObjectBase_gibObject::typeInfo);
    registerPacketType(&CPacket_ObjectFactorySync::typeInfo);
}

namespace {

// The tests run from the flag to the pointer to the call, so isSessionMaster is reached only with
// a network object present.
bool inSessionAsMaster()
{
    return gMultiplayer && gNetwork && gNetwork->isSessionMaster();
}

// The physics object a received packet names, its line printed; null when
// the handle names nothing or something else.
CPhysicsObjectBase* receivedObject(u16 slot, u16 serial, const char* packetName)
{
    // The two numbers are looked up among this machine's entities. That finds the right object
    // because mirrored objects are created under the sender's handle.
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    CEntity* entity = handle.ptr();
    // The slot may hold an entity of another class, and the static_cast below checks nothing, so
    // the type test has to come first.
    if (!entity || !entity->isOfType(CPhysicsObjectBase::classType.getName()))
        return nullptr;
    CPhysicsObjectBase* object = static_cast<CPhysicsObjectBase*>(entity);
    debugPrintf("%s::receive() - slot:%u id:%u %s\n", packetName, (unsigned)slot, (unsigned)serial,
                object->getName());
    return object;
}

} // namespace

// ---- Death and gibbing ------------------------------------------------------------------------

CPacket_CPhysicsObjectBase_die::CPacket_CPhysicsObjectBase_die() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

bool CPacket_CPhysicsObjectBase_die::buildAndSend(const CPhysicsObjectBase* object)
{
    if (!inSessionAsMaster() || !object)
        return false;
    CPacket_CPhysicsObjectBase_die packet;
    // The handle and the name are read from the object itself, so the call has to come while the
    // object still exists.
    const CEntityHandleBase handle(object);
    packet.payload.slot = handle.slot;
    packet.payload.serial = handle.serial;
    packet.sendToAllRemote();
    debugPrintf("CPacket_CPhysicsObjectBase_die::send() - slot:%u id:%u %s\n", (unsigned)handle.slot,
                (unsigned)handle.serial, object->getName());
    return true;
}

bool CPacket_CPhysicsObjectBase_die::apply()
{
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    if (!object)
        return false;
    // If die() tries to announce the death again, inSessionAsMaster stops it on a machine that is
    // not the master, so the packet is not echoed.
    object->die();
    return true;
}

CPacket_CPhysicsObjectBase_gibObject::CPacket_CPhysicsObjectBase_gibObject() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

bool CPacket_CPhysicsObjectBase_gibObject::apply()
{
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    if (!object)
        return false;
    // An object without a definition has nothing to gib, but the answer is still true because the
    // object was found.
    const CPhysicsObjectDefinition* definition = object->getDefinition();
    if (definition) {
        for (int j = 0; j < definition->components.n(); j++)
            object->gibComponent(definition, j, nullptr);
    }
    return true;
}

// ---- Component statuses -----------------------------------------------------------------------

CPacket_CPhysicsObjectBase_update::CPacket_CPhysicsObjectBase_update() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

// The object must not be null; buildAndSend tests that before calling. The count is raised inside
// the loop, so it ends at the number of entries really stored: 3 components give 3, and 30 give
// 24.
void CPacket_CPhysicsObjectBase_update::fill(const CPhysicsObjectBase* object, bool massChanged)
{
    // Clears the unused entries and the padding too, so a packet filled a second time carries
    // nothing over from the first object.
    memset(&payload, 0, sizeof payload);
    const CEntityHandleBase handle(object);
    payload.slot = handle.slot;
    payload.serial = handle.serial;
    const int count = object->getComponentCount();
    for (int c = 0; c < count; c++) {
        if (c >= SPhysicsObjectUpdatePayload::kMaxComponents) {
            debugPrintf("CPacket_CPhysicsObjectBase_update::send() - Hit part limit! - slot:%u id:%u %s\n",
                        (unsigned)handle.slot, (unsigned)handle.serial, object->getName());
            continue;
        }
        const CPhysicsObjectBase::SComponentStatus& s = object->getComponentStatus(c);
        // The sign may change on the way, but apply casts back to u16 and recovers the same 16
        // bits: 0xFFFF travels as -1 and arrives as 65535.
        payload.present[c] = (s16)s.present;
        payload.hitPoints[c] = s.hitPoints;
        payload.componentCount = (s16)(c + 1);
    }
    payload.massChanged = massChanged ? 1 : 0;
}

bool CPacket_CPhysicsObjectBase_update::buildAndSend(const CPhysicsObjectBase* object, bool massChanged)
{
    if (!inSessionAsMaster() || !object)
        return false;
    CPacket_CPhysicsObjectBase_update packet;
    packet.fill(object, massChanged);
    packet.sendToAllRemote();
    debugPrintf("CPacket_CPhysicsObjectBase_update::send() - slot:%u id:%u %s\n", (unsigned)packet.payload.slot,
                (unsigned)packet.payload.serial, object->getName());
    return true;
}

bool CPacket_CPhysicsObjectBase_update::apply()
{
    CPhysicsObjectBase* object = receivedObject(payload.slot, payload.serial, typeInfo.name);
    // The receive line has been printed by now, so its presence in the log does not prove that the
    // statuses were taken.
    if (!object || !object->isEnabled())
        return false;
    // A count the object cannot hold would write past its statuses.
    const int n = payload.componentCount;
    // Tested before the first write, so a refused packet leaves the statuses untouched. A count
    // below the object's own is accepted and updates just the first n components.
    if (n < 0 || n > SPhysicsObjectUpdatePayload::kMaxComponents || n > object->getComponentCount())
        return false;
    for (int c = 0; c < n; c++) {
        CPhysicsObjectBase::SComponentStatus& s = object->componentStatus[c];
        s.present = (u16)payload.present[c];
        s.hitPoints = payload.hitPoints[c];
    }
    // Both calls come after the loop so that they work from the complete new set of statuses, not
    // a half-updated one.
    object->updatePartStatus();
    if (payload.massChanged)
        object->computeMassDistribution();
    return true;
}

// ---- The object factory -----------------------------------------------------------------------

CObjectFactory::CObjectFactory() : receiving(false), pendingCount(0)
{
    memset(&pending, 0, sizeof pending);
}

void CObjectFactory::describe(const CPhysicsObject* object, const CPhysicsObjectBase* parent,
                              SObjectFactorySyncPayload& out)
{
    memset(&out, 0, sizeof out);
    out.objectCount = 1;
    const CEntityHandleBase handle(object);
    out.slot = handle.slot;
    out.serial = handle.serial;
    out.classHash = object->getClassType()->getNameHash();
    const CPhysicsObjectDefinition* definition = object->getDefinition();
    const CPhysicsFile* file = definition ? definition->file : nullptr;
    const int fileIndex = getPhysicsFileCacheIndex(file);
    // Has to stop here: the lines below narrow the index to 16 bits and read through file.
    if (fileIndex < 0)
        GTFO("Invalid pointer");
    out.fileIndex = (s16)fileIndex;
    // Pointer subtraction gives the element's index, so a definition at the fourth element yields
    // 3. The receiver applies both indices to its own cache, so the two machines must hold the
    // same files at the same places.
    out.definitionIndex = (s16)(definition - &file->definitions[0]);
    const CVector& pos = object->getPos();
    const CEulerAngles& angles = object->getOrient();
    out.position[0] = pos.x;
    out.position[1] = pos.y;
    out.position[2] = pos.z;
    out.orientation[0] = angles.pitch;
    out.orientation[1] = angles.heading;
    out.orientation[2] = angles.bank;
    const CEntityHandleBase parentHandle(parent);
    out.parentSlot = parentHandle.slot;
    out.parentSerial = parentHandle.serial;
}

bool CObjectFactory::addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent)
{
    if (!inSessionAsMaster() || !object)
        return false;
    // sync resets the count before this method returns, so an object can still be pending here
    // only if a call arrives while sync is sending.
    if (pendingCount > 0)
        GTFO("Too many objects");
    describe(object, parent, pending);
    pendingCount = 1;
    sync();
    return true;
}

void CObjectFactory::sync()
{
    if (pendingCount == 0)
        return;
    CPacket_ObjectFactorySync packet;
    packet.payload = pending;
    packet.payload.objectCount = (u16)pendingCount;
    packet.sendToAllRemote();
    // Emptied after the send, which frees the slot for the next addPhysicsObject.
    pendingCount = 0;
    memset(&pending, 0, sizeof pending);
}

void CObjectFactory::setupPhysicsObject(CPhysicsObject* object, const short& fileIndex, const short& definitionIndex,
                                        const CVector& position, const CEulerAngles& orientation,
                                        const CPhysicsObjectBase* parent)
{
    CPhysicsFile* file = getCachedPhysicsFile(fileIndex);
    if (!file)
        GTFO("NULL pointer");
    // Bounds are tested against this machine's copy of the file. CPacket_ObjectFactorySync::apply
    // makes the same tests beforehand, so a bad packet is dropped there and does not end the game
    // here.
    if (definitionIndex < 0 || definitionIndex >= file->definitions.n())
        GTFO("Definition not found");
    object->definitionName = "";
    object->setDefinition(&file->definitions[definitionIndex]);
    if (gGameBase)
        gGameBase->addActorToList(object);
    object->setPosEulerAngles(&position, &orientation);
    // A hidden argument to setupUngracefully, passed through a static. It must be set before that
    // call and cleared after it, or the next object set up would take geoms from this parent.
    CPhysicsObjectBase::transferGeomsFromParentDuringSetup = const_cast<CPhysicsObjectBase*>(parent);
    object->setupUngracefully();
    object->flags |= kActorFlag_Recyclable;
    CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
    object->wakeUp();
    if (parent) {
        object->updatePartStatus();
        object->computeMassDistribution();
    }
}

CPacket_ObjectFactorySync::CPacket_ObjectFactorySync() : CPacket(typeInfo)
{
    memset(&payload, 0, sizeof payload);
}

CPhysicsObject* CPacket_ObjectFactorySync::apply()
{
    // The packet comes from another machine: everything it names is
    // checked before anything is made, so that a bad one is dropped rather
    // than fatal.
    const SObjectFactorySyncPayload& p = payload;
    if (p.objectCount != 1 || !gActorClassRegistry)
        return nullptr;
    const CEntityClassType* type = gActorClassRegistry->findByHash(p.classHash);
    // This test is what permits the static_cast to CPhysicsObject after the actor is made.
    const bool physical = type && type->isOfTypeHash(CPhysicsObject::classType.getNameHash());
    const CPhysicsFile* file = getCachedPhysicsFile(p.fileIndex);
    if (!physical || !file || p.definitionIndex < 0 || p.definitionIndex >= file->definitions.n())
        return nullptr;

    // Stays set through creation and set-up. The branches below fall through to the reset, so an
    // early return added between them would leave the factory marked as receiving.
    gObjectFactory->receiving = true;
    CPhysicsObject* object = nullptr;
    if (CEntityHandleBase::forceNextHandle(p.slot, p.serial)) {
        char errorText[kCreateActorErrorSize];
        memset(errorText, 0, sizeof errorText);
        CActor* actor = createActorOfType(type->getName(), errorText);
        // Cleared straight after the creation, whether or not it succeeded, so that an entity made
        // later, during set-up for instance, does not take the packet's handle.
        CEntityHandleBase::clearForcedHandle();
        if (actor) {
            object = static_cast<CPhysicsObject*>(actor);
            object->setNetworkRole(1);
            object->setName("OFA");
            CEntityHandleBase parentHandle;
            parentHandle.slot = p.parentSlot;
            parentHandle.serial = p.parentSerial;
            // The parent may be gone here, or its slot may hold something else. The object is then
            // set up without one, which skips the geom transfer and the recomputed mass.
            CEntity* parentEntity = parentHandle.ptr();
            const CPhysicsObjectBase* parent =
                parentEntity && parentEntity->isOfTypeHash(CPhysicsObjectBase::classType.getNameHash())
                    ? static_cast<const CPhysicsObjectBase*>(parentEntity)
                    : nullptr;
            const CVector position(p.position[0], p.position[1], p.position[2]);
            const CEulerAngles orientation{ p.orientation[0], p.orientation[1], p.orientation[2] };
            gObjectFactory->setupPhysicsObject(object, p.fileIndex, p.definitionIndex, position, orientation,
                                               parent);
        }
    }
    gObjectFactory->receiving = false;
    return object;
}
