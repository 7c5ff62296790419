// Entities: every object a level, a script or a cinematic can name. Each one
// knows its class type (framework/entity_class.h), carries typed properties
// read from and written to block and property text, and owns a slot of a
// global table while it lives. A handle (slot and serial) is the weak
// reference to it that level text and scripts keep: a handle to an entity
// that is gone, or whose slot was reused, resolves to null.
#pragma once

#include <stdint.h>

#include "console/types.h"
#include "framework/entity_class.h"

class CEntity;
class CReader;
class CWriter;
class CInStream;
class COutStream;
class String;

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
    // True when a live entity is at the address, found in the table without
    // reading the memory there (which may be freed).
    static bool isRegistered(const void* address);
    // Empties the table as at program start: the next entity takes slot 1
    // and serial 1, and every live entity's handle goes stale. For tests.
    static void rebuildTable();
    // Makes the next entity registered take this slot and serial (a
    // mirrored object keeps the handle its owner gave it); false, with
    // nothing asked, when the slot is out of range, not free, or the serial
    // is 0. Asked again, the last request holds.
    static bool forceNextHandle(u16 slot, u16 serial);
    // Drops a request the next registration has not taken.
    static void clearForcedHandle();

    u16 slot;
    u16 serial;

private:
    // An entry holding an entity holds its address (lowest bit 0); a free
    // entry holds (next free slot * 2) + 1. Entries are pointer-sized so
    // that an address is never cut.
    static intptr_t sCollSlotEntries[kMaxEntitySlotEntries];
    static u16 sNextAvailableSlot;
    static u16 sNextAvailableUniqueId;   // the next serial; never 0
    static u16 sForcedSlot;              // 0: no forced handle asked
    static u16 sForcedSerial;

    static void buildTableIfNeeded();
    // True when the slot is on the free list.
    static bool isSlotFree(u16 slot);
    // Takes a free slot off the free list.
    static void unlinkFreeSlot(u16 slot);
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

// The root of every nameable object. An entity is registered in the slot
// table from construction to destruction.
class CEntity {
public:
    enum { kFileVersion = 1 };

    CEntity();

    // The class's static record; every concrete class answers its own.
    virtual const CEntityClassType* getClassType() const = 0;
    // The instance size recorded in the class type.
    virtual int getMemorySizeInBytes();
    // Sends the changed network properties to the remote peers.
    virtual void sync(float dt);
    // Fills every history entry of every network property with its value.
    virtual void initNetworkHistory();
    // Reads the entity's properties and nested blocks, after the caller
    // opened the entity's block; stops before the block's end.
    virtual bool readText(CReader& reader, String& error);
    // Writes every written property in list order.
    virtual bool writeText(CWriter& writer, String& error);
    // Reads one property value by name; a name the class lacks reads
    // nothing and succeeds.
    virtual bool readPropertyText(const char* name, CInStream& in, String& error);
    // Writes one property value by name.
    virtual bool writePropertyText(const char* name, COutStream& out, String& error);
    // Handles a nested block; this one skips it with a debug line.
    virtual bool readBlockText(const char* name, CReader& reader, String& error);
    virtual ~CEntity();

    const char* getClassName() const { return getClassType()->getName(); }
    // True when the class-type expression holds for the class; false for a
    // null expression or a syntax error.
    bool isOfType(const char* expression) const;
    // True when the hash is the class's name hash or an ancestor's.
    bool isOfTypeHash(u32 hash) const;
    static CEntity* cast(CEntity* entity, u32 hash);
    static const CEntity* cast(const CEntity* entity, u32 hash);

    u16 getSlot() const { return slot; }
    u16 getSerial() const { return serial; }
    // 0 owned here, 1 a replica of a remote peer's object.
    s32 getNetworkRole() const { return networkRole; }
    void setNetworkRole(s32 role) { networkRole = role; replica = role; }

    // The dirty bit of property i asks sync to send it.
    void setPropertyDirty(int index, bool dirty);
    bool isPropertyDirty(int index) const;

    // Registers the property packet type, appends the class type and
    // declares the script class.
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType classType;
    static int fileVersion;

private:
    friend class CEntityHandleBase;

    s32 networkRole;   // 0 owned here, 1 a replica of a remote peer's object
    s32 replica;       // set with the network role when a replica is made
    u16 slot;
    u16 serial;
    // One bit per property index, most significant bit first in each word.
    u32 dirtyBits[CEntityClassType::kMaxProperties / 32];

    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;
};

// The single global entity, registered like any other at static
// initialisation.
class CGlobalEntity : public CEntity {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    // Does nothing: the class type carries no properties.
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType classType;
};

extern CGlobalEntity theGlobals;

// While one lives, the actor base's warps are not replicated.
class CReplicationLock {
public:
    CReplicationLock() { lockCount++; }
    ~CReplicationLock() { lockCount--; }
    static int lockCount;
};
