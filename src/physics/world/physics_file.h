// Physics object definitions: the shared, read-only descriptions of
// breakable rigid objects, read from ".phys2b" files in "physics" or from
// "phy2" package chunks, and the cache of at most 256 such files that lives
// until the level's caches are reset.
//
// The file (every field a little-endian 32-bit int or float):
//   1. versions: file 6, base properties 2, properties 1;
//   2. the asset build dependency list;
//   3. model count, then the model names (strings padded to 4 bytes);
//   4. gib set count, each set a gib count and {model index, model part};
//   5. definition count, then the definitions (below), the first of the
//      file landing in the last entry: entry 0 is the top-level object,
//      stored last;
//   6. property record count, then the records (physics_object_props.h).
// A definition: padded name, properties index, components, logical parts,
// render parts, collision parts (each a count, then the records), the
// break threshold, an 80-byte mass block and the whole-object toss value.
// A component: kind, sub-definition (a plain string naming a definition
// stored earlier), anchor mode, hit points, properties index, show
// threshold, damage level count, gib set index, neighbour count (at most
// 27) and the neighbours. A logical part: type, component index, damage
// level, mass block. A render part: logical part, model, model render part.
// A collision part: logical part, model, collision part handle, then the
// 72-byte geom record (geomutil.h).
//
// Every count and index read is checked: a count that is negative or
// larger than the bytes left could hold, or an index that points past what
// it indexes, refuses the file with "Invalid %s index %d in '%s'" (counts:
// "Invalid %s count %d in '%s'"). The wrong versions, a negative
// definition properties index and an unresolved sub-definition stay fatal.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/box3d.h"
#include "core/seam.h"
#include "core/text/woxstring.h"
#include "physics/core/mass.h"
#include "physics/world/geomutil.h"
#include "physics/world/gib_chunk_list.h"
#include "physics/world/physics_object_props.h"

class CInStream;
class CModel;
class CPhysicsFile;
class CStrList;

enum {
    kPhysFileVersion = 6,
    kPhysPropsBaseBinaryVersion = 2,
    kPhysPropsBinaryVersion = 1,
    kPhysicsFileCacheSize = 256,
    kMaxComponentNeighbours = 27,
};


struct SPhysicsObjectGib {
    s32 modelIndex;
    s32 modelPartIndex;
};

class CPhysicsObjectGibSet {
public:
    Array<SPhysicsObjectGib> gibs;
};

class CPhysicsObjectDefinition;

class CPhysicsObjectComponent {
public:
    enum { kKindInert = 0, kKindBreakable = 1, kKindChunk = 2, kKindDebris = 3 };

    CPhysicsObjectComponent();

    s32 kind;
    CPhysicsObjectDefinition* subDefinition;   // what a tossed chunk becomes; null for none
    s32 anchorMode;                            // 0 none, 1 always, 2 while it has hit points, 3 until broken
    CBoundingBox3D box;
    f32 maxHitPoints;
    s32 propertiesIndex;                       // -1: none of its own
    s32 showThreshold;
    s32 gibSetIndex;                           // -1: none
    s32 damageLevelCount;
    s32 neighbourCount;
    s32 neighbours[kMaxComponentNeighbours];   // component indices
    s32 scratchMark;                           // written by the breaking walk
};

class CPhysicsObjectLogicalPart {
public:
    enum { kTypeWholeObject = 5 };             // belongs to no component
    enum { kFlagRendered = 1, kFlagCollides = 2 };

    CPhysicsObjectLogicalPart();

    s32 type;
    s32 componentIndex;
    s32 damageLevel;
    CBoundingBox3D box;
    Mass mass;
    u32 flags;
};

class CPhysicsObjectRenderPart {
public:
    CPhysicsObjectRenderPart() : logicalPartIndex(-1), modelIndex(-1), modelRenderPartIndex(-1) {}
    s32 logicalPartIndex;
    s32 modelIndex;
    s32 modelRenderPartIndex;   // a part node of the model
};

class CPhysicsObjectCollisionPart {
public:
    CPhysicsObjectCollisionPart();
    SGeomInfo geomInfo;
    s32 logicalPartIndex;
    s32 modelIndex;
    s32 collisionPartHandle;    // a collision-part node of the model (mesh kinds)
};

class CPhysicsObjectDefinition {
public:
    CPhysicsObjectDefinition();

    // The record at the stream; false with the reason for a short or
    // damaged record. Fatal: a negative properties index, a sub-definition
    // not stored before this one.
    bool loadBinary(CInStream& in, int index, String& error);
    // The properties of the definition, null when its index has none.
    const CPhysicsObjectProperties* getProperties() const;
    // The properties of a component: its own, else the definition's.
    const CPhysicsObjectProperties* getComponentProperties(int component) const;

    FastString name;
    s32 propertiesIndex;
    Array<CPhysicsObjectComponent> components;
    Array<CPhysicsObjectLogicalPart> logicalParts;
    Array<CPhysicsObjectRenderPart> renderParts;
    Array<CPhysicsObjectCollisionPart> collisionParts;
    CPhysicsFile* file;
    CBoundingBox3D box;          // every part's box, in the object's frame
    f32 breakThreshold;
    Mass totalMass;
    s32 wholeObjectTossValue;
};

class CPhysicsFile {
public:
    struct Model {
        Model() : model(nullptr), chunkList(nullptr) {}
        DynamicString name;
        CModel* model;            // a counted reference of the model cache
        CGibChunkList* chunkList; // owned; made for the models gibs use
    };

    CPhysicsFile();
    // Releases the models and the chunk lists.
    ~CPhysicsFile();

    // "physics\<name>.phys2b" (the extension changed): false with "Can't
    // open '%s'" or the reader's reason. The name is kept unchanged.
    bool loadPhys(const char* name, String& error, CStrList& warnings);
    // The file's bytes, then every index checked (see the top of this
    // file); false with the reason. The name should be set first: the
    // messages name the file.
    bool loadBinary(CInStream& in, String& error);
    // Loads the models, works out the boxes, fills the mesh parts from the
    // models and caches the properties' sounds and effects; false with the
    // reason.
    bool cache(String& error, CStrList& warnings);
    // The first definition named so (any case), -1 for none.
    int findObjectByName(const char* name) const;
    void computeBoundingBoxes();
    bool setupCollisionParts(String& error, CStrList& warnings);

    FastString name;
    Array<Model> models;
    Array<CPhysicsObjectGibSet> gibSets;
    Array<CPhysicsObjectDefinition> definitions;
    Array<CPhysicsObjectProperties> properties;

private:
    // The indices the records hold against what they index; the models'
    // own part ranges are checked when the models are cached.
    bool checkIndices(String& error) const;
    bool checkModelParts(String& error) const;

    CPhysicsFile(const CPhysicsFile&) = delete;
    CPhysicsFile& operator=(const CPhysicsFile&) = delete;
};

// The cached file of that name (any case), else loaded, cached and added:
// null with the reason, also for a full cache ("Physics object definition
// cache is full. (256 definitions).").
CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& warnings);
// The file's top-level object (its entry 0), or null with the reason.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& warnings);
// Destroys every cached file (level unload, cache reset).
void resetPhysicsManager();
// The "phy2" chunk handler: a chunk whose name is cached is skipped; a full
// cache, and a chunk that does not read or cache ("Can't cache physics
// object %s: %s"), are fatal.
void packageHandler_phy2(int size, const char* name, CInStream& in);
int getPhysicsFileCacheCount();
// The cache's place of the file, -1 when it is not cached.
int getPhysicsFileCacheIndex(const CPhysicsFile* file);
// The cached file at that place, null past the cached ones.
CPhysicsFile* getCachedPhysicsFile(int index);
