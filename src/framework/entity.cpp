#include "framework/entity.h"

#include "core/memory/gtfo.h"

intptr_t CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries];
u16 CEntityHandleBase::sNextAvailableSlot;
u16 CEntityHandleBase::sNextAvailableUniqueId;

CEntityHandleBase::CEntityHandleBase(const CEntity* entity)
    : slot(entity ? entity->slot : 0), serial(entity ? entity->serial : 0)
{
}

CEntity* CEntityHandleBase::ptr() const
{
    if (slot == 0 || slot >= kMaxEntitySlotEntries || serial == 0)
        return nullptr;
    intptr_t entry = sCollSlotEntries[slot];
    if (entry & 1)
        return nullptr;
    CEntity* entity = reinterpret_cast<CEntity*>(entry);
    return entity->serial == serial ? entity : nullptr;
}

void CEntityHandleBase::registerEntity(CEntity* entity)
{
    // The table builds itself on first use, so that entities made during
    // static initialisation register too. The free list runs 1 .. 7999 and
    // then ends in -1, whose successor (0xFFFF) is past the table.
    if (sCollSlotEntries[0] == 0) {
        for (int i = 1; i < kMaxEntitySlotEntries - 1; i++)
            sCollSlotEntries[i] = ((intptr_t)(i + 1) * 2) + 1;
        sCollSlotEntries[0] = -1;
        sCollSlotEntries[kMaxEntitySlotEntries - 1] = -1;
        sNextAvailableSlot = 1;
        sNextAvailableUniqueId = 1;
    }
    if (sNextAvailableSlot >= kMaxEntitySlotEntries)
        GTFO("Out of handle slots - increase kMaxEntitySlotEntries");

    u16 slot = sNextAvailableSlot;
    entity->slot = slot;
    entity->serial = sNextAvailableUniqueId;
    if (++sNextAvailableUniqueId == 0)
        sNextAvailableUniqueId = 1;
    sNextAvailableSlot = (u16)(sCollSlotEntries[slot] >> 1);
    sCollSlotEntries[slot] = reinterpret_cast<intptr_t>(entity);
}

void CEntityHandleBase::releaseEntity(CEntity* entity)
{
    u16 slot = entity->slot;
    if (slot == 0 || slot >= kMaxEntitySlotEntries ||
        sCollSlotEntries[slot] != reinterpret_cast<intptr_t>(entity))
        return;   // never registered, or already released
    sCollSlotEntries[slot] = ((intptr_t)sNextAvailableSlot * 2) + 1;
    sNextAvailableSlot = slot;
    entity->slot = 0;
    entity->serial = 0;
}

CEntity::CEntity() : networkRole(0), replica(0), slot(0), serial(0)
{
    CEntityHandleBase::registerEntity(this);
}

CEntity::~CEntity()
{
    CEntityHandleBase::releaseEntity(this);
}
