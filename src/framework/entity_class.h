// Entity class types: the one static record per entity class that names the
// class, makes instances, links to the parent class and lists the class's
// typed properties; and the class registry, where levels find a class by
// the hash of its name.
//
// Every concrete class follows one pattern in its initClass: register its
// record, start its property list from a copy of the parent's (so inherited
// properties come first and keep their indices), then add its own.
#pragma once

#include <stddef.h>

#include "console/types.h"
#include "core/containers/woxarray.h"

// The byte offset of a member of an entity class, for a property's offset.
// Entity classes are polymorphic, so offsetof is only conditionally
// supported; every compiler this builds with lays them out plainly.
#define ENTITY_MEMBER_OFFSET(Class, member)                                 \
    ([]() -> uintptr_t {                                                    \
        _Pragma("GCC diagnostic push")                                      \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")            \
        return offsetof(Class, member);                                     \
        _Pragma("GCC diagnostic pop")                                       \
    }())

class CEntity;
class String;

// One typed property of an entity class: where its value lives, how it is
// read and written as text, and how it replicates.
class CEntityProperty {
public:
    enum EDataType {
        eInt = 0,
        eUnsigned = 1,
        eFloat = 2,
        eBool = 3,                      // 1 byte
        eCString = 4,                   // a character buffer of the property's size
        eHActor = 5,
        eString = 6,
        eCVector = 7,
        eCEulerAngles = 8,
        eCEventCommand = 9,
        eCEventCondition = 10,
        eCModelInstance = 11,
        eCDeformableModelInstance = 12,
        eTextureStruct = 13,
        eCKeyFramedARGB = 14,
        eNoForm = 15,                   // no reader, writer or network form
        eRawBytes = 16,                 // network only: the property's size in bytes
        eRPC = 17,                      // network only: a CRPC object
        eSelfSerialising = 18,          // network only: a CNetSerialisable object
        eCTextDepotTag = 19,
        eMarker = 20,                   // 20 to 24 have no storage
        eGroupBegin = 21,
        eGroupEnd = 22,
        eMarker23 = 23,
        eMarker24 = 24,
        eStatic = 25,                   // a value at an absolute address
    };
    enum EFlags {
        eMember = 1,          // the offset is relative to the entity
        eNotWritten = 2,      // writeText leaves the property out
        eNetworkData = 4,     // replicated (set by addNetworkData)
        eNoAutoSync = 8,      // replicated, but not sent by sync
    };

    typedef void* (*FInterpolate)(const CEntity*, const CEntityProperty*, float);
    typedef void* (*FSend)(const CEntity*, const CEntityProperty*, const void*);
    // Non-zero when it consumed the received value.
    typedef int (*FReceive)(CEntity*, const CEntityProperty*, const void*);
    // True when the value must be sent this frame.
    typedef bool (*FReckon)(const CEntity*, const CEntityProperty*, float);

    CEntityProperty() { setDefaults(); }

    void setDefaults();
    void setFlag(EFlags flag, bool on);
    bool hasFlag(EFlags flag) const { return (flags & flag) != 0; }

    // The value's address: the offset within the entity for a member, the
    // absolute address otherwise; all bits set for the markers 20 to 24.
    void* getAs_void(const CEntity* entity) const;
    // The property's network history, addressed as the value is; null for
    // a remote call.
    class CNetworkHistory* getAs_networkHistory(const CEntity* entity) const;

    // Marks the property as network data with its history at that offset.
    void addNetworkData(unsigned int historyOffset);
    void setNetInterpFunction(FInterpolate function) { interpolate = function; }
    void setNetSendFunction(FSend function) { send = function; }
    void setNetReceiveFunction(FReceive function) { receive = function; }
    void setNetReckoningFunction(FReckon function) { reckon = function; }

    s32 dataType;      // EDataType
    s32 size;          // bytes; the buffer capacity of a cstring
    u32 flags;         // EFlags
    s32 index;         // position in the class's property list
    const char* name;  // the key in block and property text
    u32 nameHash;      // computeStringHashIgnoreCase(name, 0)
    uintptr_t offset;
    uintptr_t historyOffset;
    FInterpolate interpolate;
    FSend send;
    FReceive receive;
    FReckon reckon;
};

// The static record of one entity class.
class CEntityClassType {
public:
    enum { kMaxProperties = 128 };

    // Instances are made by the create function, which answers the new
    // object as a CEntity* converted to void*; null for an abstract class.
    typedef void* (*FCreate)();

    CEntityClassType(const char* name, FCreate create, int* fileVersionVariable, int currentVersion,
                     CEntityClassType* parent, int instanceSize);

    // Appends a property and answers it for further set-up. The label is a
    // description for tools and is not kept. More than 128 is fatal.
    CEntityProperty* add(CEntityProperty::EDataType type, const char* label, const char* name,
                         uintptr_t offset, bool member, int size);
    // An index outside the list is fatal.
    const CEntityProperty* getPropertyByIndex(int index) const;
    CEntityProperty* getPropertyByIndex(int index);
    // The first property of that name, ignoring case; null when none.
    const CEntityProperty* findProperty(const char* name) const;
    int getPropertyCount() const { return propertyCount; }

    // Starts the property list from a copy of the parent's and takes over
    // bit 0 of its flags. Every class's initClass calls it before add.
    void inheritParentProperties();

    const char* getName() const { return name; }
    u32 getNameHash() const { return nameHash; }
    const CEntityClassType* getParent() const { return parent; }
    FCreate getCreateFunction() const { return create; }
    int getInstanceSize() const { return instanceSize; }
    // True when the hash is this class's or an ancestor's.
    bool isOfTypeHash(u32 hash) const;

    const char* name;
    s32 instanceSize;
    u32 classFlags;        // bit 0 is inherited from the parent
    FCreate create;
    u32 nameHash;
    CEntityClassType* parent;
    s32 propertyCount;
    Array<CEntityProperty> properties;
    int* fileVersionVariable;   // set by the level loader to the version a file records
    s32 currentFileVersion;     // the version this build writes
};

// The registry of entity classes, looked up by the hash of the class name.
class CEntityClassTypeRegistry {
public:
    enum { kMaxClassNameLength = 32 };

    explicit CEntityClassTypeRegistry(int capacity);
    ~CEntityClassTypeRegistry();

    // Appends; a full registry ignores the class without a message.
    void registerEntityClassType(CEntityClassType* type);
    int getCount() const { return count; }
    int getCapacity() const { return capacity; }
    CEntityClassType* getClassType(int i) const { return i >= 0 && i < count ? types[i] : nullptr; }

    // The class-name hash: letters and digits only, case ignored.
    static u32 computeHash(const char* name);
    // The first registered class with that hash or name; null when none. A
    // name of more than 32 characters is never found.
    CEntityClassType* findByHash(u32 hash) const;
    CEntityClassType* findByClassName(const char* name) const;
    // A new instance of the class, or null with the reason in error.
    CEntity* createByClassName(const char* name, String& error) const;

    // Class-type expressions: class names combined with "|", "&", "!" (or
    // "~"), "*" and parentheses, evaluated strictly left to right. Each
    // answers 1 (true), 0 (false) or -1 (a syntax error, reported on the
    // debug output), and advances the text past what it read.
    static int isOfTypeExp(const CEntityClassType* type, const char*& text);
    static int isOfTypeUnary(const CEntityClassType* type, const char*& text);
    static bool isValidClassTypeExp(const char* text);

    // Sets every registered class's file version variable to 1.
    void goOriginalFileVersions();

private:
    s32 count;
    CEntityClassType** types;
    s32 capacity;

    CEntityClassTypeRegistry(const CEntityClassTypeRegistry&) = delete;
    CEntityClassTypeRegistry& operator=(const CEntityClassTypeRegistry&) = delete;
};

// The registry of every entity class (capacity 170), filled at start-up by
// the game's class registration table.
extern CEntityClassTypeRegistry theActorClassRegistry;
extern CEntityClassTypeRegistry* gActorClassRegistry;
