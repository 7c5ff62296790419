/*
 * Tracks live entities in a fixed slot table and resolves weak handles against it. An entity's
 * constructor registers it and its destructor releases it; in between, a handle resolves when its
 * serial matches the one stored in the entity at that slot. Free slots form a linked list inside
 * the same table, so the lowest bit of an entry must keep links and addresses apart. Type tests
 * are passed on to the class type, and dirty bits are kept per property index.
 */
#include "framework/entity.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "framework/dromel.h"
#include "framework/entity_packet.h"

// Static storage is zeroed before constructors run, so entry 0 reads as "not built yet" when the
// first entity registers.
intptr_t CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries];
u16 CEntityHandleBase::sNextAvailableSlot;
u16 CEntityHandleBase::sNextAvailableUniqueId;
u16 CEntityHandleBase::sForcedSlot;
u16 CEntityHandleBase::sForcedSerial;

int CEntity::fileVersion = CEntity::kFileVersion;
CEntityClassType CEntity::classType("CEntity", nullptr, &CEntity::fileVersion, CEntity::kFileVersion,
                                    nullptr, sizeof(CEntity));
CEntityClassType CGlobalEntity::classType("CGlobalEntity", nullptr, nullptr, 0, &CEntity::classType,
                                          sizeof(CGlobalEntity));
CGlobalEntity theGlobals;
// A count rather than a flag, so that nested locks hold until the last one ends.
int CReplicationLock::lockCount;

// ---- Handles and the slot table -------------------------------------------------------

CEntityHandleBase::CEntityHandleBase(const CEntity* entity)
    : slot(entity ? entity->slot : 0), serial(entity ? entity->serial : 0)
{
}

CEntity* CEntityHandleBase::ptr() const
{
    if (slot == 0 || slot >= kMaxEntitySlotEntries || serial == 0)
        return nullptr;
    intptr_t entry = sCollSlotEntries[slot];
    // An odd entry is a free-list link and must be rejected before it is used as an address.
    if (entry & 1)
        return nullptr;
    CEntity* entity = reinterpret_cast<CEntity*>(entry);
    return entity->serial == serial ? entity : nullptr;
}

void CEntityHandleBase::rebuildTable()
{
    // Entry 0 doubles as the built marker: clearing it makes the next registration or forced
    // request refill the table.
    sCollSlotEntries[0] = 0;
}

void CEntityHandleBase::buildTableIfNeeded()
{
    // The table builds itself on first use, so that entities made during
    // static initialisation register too. The free list runs 1 .. 7999 and
    // then ends in -1, whose successor (0xFFFF) is past the table.
    if (sCollSlotEntries[0] != 0)
        return;
    for (int i = 1; i < kMaxEntitySlotEntries - 1; i++)
        sCollSlotEntries[i] = ((intptr_t)(i + 1) * 2) + 1;
    sCollSlotEntries[0] = -1;
    sCollSlotEntries[kMaxEntitySlotEntries - 1] = -1;
    sNextAvailableSlot = 1;
    sNextAvailableUniqueId = 1;
    sForcedSlot = 0;
    sForcedSerial = 0;
}

bool CEntityHandleBase::isSlotFree(u16 slot)
{
    return slot != 0 && slot < kMaxEntitySlotEntries && (sCollSlotEntries[slot] & 1) != 0;
}

void CEntityHandleBase::unlinkFreeSlot(u16 slot)
{
    const u16 next = (u16)(sCollSlotEntries[slot] >> 1);
    if (sNextAvailableSlot == slot) {
        sNextAvailableSlot = next;
        return;
    }
    // The list is singly linked, so the predecessor has to be found by walking from the head. With
    // 1 -> 2 -> 3 and slot 2 wanted, entry 1 takes over entry 2's value, (3 * 2) + 1 = 7, and now
    // leads to 3.
    for (u16 at = sNextAvailableSlot; at < kMaxEntitySlotEntries;) {
        const u16 after = (u16)(sCollSlotEntries[at] >> 1);
        if (after == slot) {
            sCollSlotEntries[at] = sCollSlotEntries[slot];
            return;
        }
        at = after;
    }
}

bool CEntityHandleBase::forceNextHandle(u16 slot, u16 serial)
{
    buildTableIfNeeded();
    if (serial == 0 || !isSlotFree(slot))
        return false;
    sForcedSlot = slot;
    sForcedSerial = serial;
    return true;
}

void CEntityHandleBase::clearForcedHandle()
{
    sForcedSlot = 0;
    sForcedSerial = 0;
}

void CEntityHandleBase::registerEntity(CEntity* entity)
{
    buildTableIfNeeded();
    // A forced handle whose slot was taken since it was asked is dropped.
    if (sForcedSlot != 0 && isSlotFree(sForcedSlot)) {
        const u16 slot = sForcedSlot;
        // Must come before the address is stored, because unlinking reads the next link from this
        // same entry.
        unlinkFreeSlot(slot);
        entity->slot = slot;
        entity->serial = sForcedSerial;
        sCollSlotEntries[slot] = reinterpret_cast<intptr_t>(entity);
        clearForcedHandle();
        return;
    }
    clearForcedHandle();
    if (sNextAvailableSlot >= kMaxEntitySlotEntries)
        GTFO("Out of handle slots - increase kMaxEntitySlotEntries");

    u16 slot = sNextAvailableSlot;
    entity->slot = slot;
    entity->serial = sNextAvailableUniqueId;
    // Serial 0 belongs to the null handle, so 65535 is followed by 1.
    if (++sNextAvailableUniqueId == 0)
        sNextAvailableUniqueId = 1;
    // Moves the list head on while the entry still holds its link; the next line overwrites it
    // with the address.
    sNextAvailableSlot = (u16)(sCollSlotEntries[slot] >> 1);
    sCollSlotEntries[slot] = reinterpret_cast<intptr_t>(entity);
}

bool CEntityHandleBase::isRegistered(const void* address)
{
    // An odd value could equal a free entry: slot 1 starts as (2 * 2) + 1 = 5, so address 5 would
    // seem registered.
    if (!address || ((uintptr_t)address & 1))
        return false;
    for (int slot = 1; slot < kMaxEntitySlotEntries; slot++)
        if (sCollSlotEntries[slot] == reinterpret_cast<intptr_t>(address))
            return true;
    return false;
}

void CEntityHandleBase::releaseEntity(CEntity* entity)
{
    u16 slot = entity->slot;
    if (slot == 0 || slot >= kMaxEntitySlotEntries ||
        sCollSlotEntries[slot] != reinterpret_cast<intptr_t>(entity))
        return;   // never registered, or already released
    // The freed slot becomes the list head, so it is the first to be reused unless a handle is
    // forced.
    sCollSlotEntries[slot] = ((intptr_t)sNextAvailableSlot * 2) + 1;
    sNextAvailableSlot = slot;
    entity->slot = 0;
    entity->serial = 0;
}

// ---- CEntity --------------------------------------------------------------------------

CEntity::CEntity() : networkRole(0), replica(0), slot(0), serial(0)
{
    memset(dirtyBits, 0, sizeof dirtyBits);
    CEntityHandleBase::registerEntity(this);
}

CEntity::~CEntity()
{
    // Derived destructors have already run by now, and handles kept resolving to the entity until
    // this call.
    CEntityHandleBase::releaseEntity(this);
}

int CEntity::getMemorySizeInBytes()
{
    return getClassType()->getInstanceSize();
}

bool CEntity::isOfType(const char* expression) const
{
    if (!expression)
        return false;
    const char* p = expression;
    return CEntityClassTypeRegistry::isOfTypeExp(getClassType(), p) > 0;
}

bool CEntity::isOfTypeHash(u32 hash) const
{
    return getClassType()->isOfTypeHash(hash);
}

CEntity* CEntity::cast(CEntity* entity, u32 hash)
{
    return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
}

const CEntity* CEntity::cast(const CEntity* entity, u32 hash)
{
    return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
}

void CEntity::setPropertyDirty(int index, bool dirty)
{
    if (index < 0 || index >= CEntityClassType::kMaxProperties)
        return;
    // Index 33 falls in word 33 / 32 = 1 with a shift of 33 % 32 = 1, giving the mask 0x40000000.
    const u32 bit = 0x80000000u >> (index % 32);
    if (dirty)
        dirtyBits[index / 32] |= bit;
    else
        dirtyBits[index / 32] &= ~bit;
}

bool CEntity::isPropertyDirty(int index) const
{
    if (index < 0 || index >= CEntityClassType::kMaxProperties)
        return false;
    return (dirtyBits[index / 32] & (0x80000000u >> (index % 32))) != 0;
}

void CEntity::initClass(CEntityClassTypeRegistry* registry)
{
    registerPacketType(&CPacket_CEntityProperty::typeInfo);
    // CEntity has no parent, so there is no property list to inherit here.
    registry->registerEntityClassType(&classType);
    DromelVirtualMachine::exportClass("CEntity", nullptr, -1);
}

void CGlobalEntity::initClass(CEntityClassTypeRegistry*)
{
}
