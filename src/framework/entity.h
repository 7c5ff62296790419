// Entities: every object a level, a script or a cinematic can name. Each one
// owns a slot of a global table while it lives, and a handle (slot and
// serial) is the weak reference to it that level text and scripts keep: a
// handle to an entity that is gone, or whose slot was reused, resolves to
// null.
#pragma once

#include <stdint.h>

#include "console/types.h"

class CEntity;

enum {
    kMaxEntitySlotEntries = 8000,   // slots 1 to 7999; slot 0 is never an entity's
};

// The weak entity handle. The null handle is {0, 0}.
class CEntityHandleBase {
public:
    CEntityHandleBase() : slot(0), serial(0) {}
    // The handle of the entity; the null handle for null.
    explicit CEntityHandleBase(const CEntity* entity);

    // The entity, or null when the handle is null or stale.
    CEntity* ptr() const;
    bool isNull() const { return slot == 0 && serial == 0; }

    // Gives a new entity its slot and serial; a full table is fatal.
    static void registerEntity(CEntity* entity);
    // Returns the entity's slot to the free list.
    static void releaseEntity(CEntity* entity);

    u16 slot;
    u16 serial;

private:
    // An entry holding an entity holds its address (lowest bit 0); a free
    // entry holds (next free slot * 2) + 1. Entries are pointer-sized so
    // that an address is never cut.
    static intptr_t sCollSlotEntries[kMaxEntitySlotEntries];
    static u16 sNextAvailableSlot;
    static u16 sNextAvailableUniqueId;   // the next serial; never 0
};

// The handle typed by the entity class it names.
template <typename T>
class CEntityHandle : public CEntityHandleBase {
public:
    CEntityHandle() {}
    explicit CEntityHandle(const T* entity) : CEntityHandleBase(entity) {}
    ~CEntityHandle() { slot = serial = 0; }

    T* ptr() const { return static_cast<T*>(CEntityHandleBase::ptr()); }
};

class CActor;
typedef CEntityHandle<CActor> HActor;

// The root of every nameable object. An entity is registered in the slot
// table from construction to destruction.
class CEntity {
public:
    CEntity();
    virtual ~CEntity();

    u16 getSlot() const { return slot; }
    u16 getSerial() const { return serial; }

private:
    friend class CEntityHandleBase;

    s32 networkRole;   // 0 owned here, 1 a replica of a remote peer's object
    s32 replica;
    u16 slot;
    u16 serial;

    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;
};
