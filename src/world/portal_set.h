// The level object: rooms joined by portals, their lights and probes, and
// the streaming of room geometry. One exists for the program's life; a set
// is loaded into it per level.
//
// What stands so far is what the game base's level preparation and frame
// need of it: a set is named and loaded, its rooms (a name and a box each)
// hold the simulation distances the process list reads, and the actors are
// filed by the room that holds their bounds centre. The set's data file, its
// portals, lights, breakers and geometry streaming arrive with the level
// world itself; until then a set has no rooms unless a caller adds them.
#pragma once

#include "core/math/box3d.h"
#include "core/math/vector.h"

class CActor;
class CActorBase;
class CCollisionInfo;
class CModelChunk;
class COutStream;
class CStrList;
class String;

// A room of the loaded set.
class CRoom {
public:
    enum { kNameFieldSize = 32 };

    char name[kNameFieldSize];
    CBoundingBox3D box;        // world space
    float simDistance;         // from the nearest hero, for the process list
    int reverbType;
    bool keepResident;
};

// A light of a portal, exported to the level's script by name.
class CPortalLight {
public:
    char name[32];
};

// A breakable part of the set, exported to the level's script by name.
class CBreaker {
public:
    char name[32];
};

class CPortalSet {
public:
    enum { kMaxRooms = 256, kSetNameLength = 64 };

    CPortalSet();

    void init();
    void kill();
    // Drops the loaded set, if any: no name, no rooms.
    void unload();

    // ---- Loading a set ----------------------------------------------------------
    // The set's start-up values: the streaming heap's size (0: no streaming)
    // and whether the set wants shadow maps outdoors. False with the reason.
    bool loadInitializationData(const char* setName, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                String& error);
    bool initStreamingHeap(int size, String& error);
    // Loads the set of that name; its rooms come from its data once the
    // level world reads it. False with the reason for an empty name.
    bool load(const char* setName, String& error, CStrList& warnings);
    // The set stays; its rooms' run-time state starts again.
    void resetState();
    bool initScene(String& error);
    // Forgets every debris piece.
    void resetChunks();
    // Starts a debris piece of the chunk's model part in the level's ring of
    // 512 (the oldest is replaced), moving at the velocity, of that size.
    void createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                              const CVector& velocity, const CVector& size);
    struct SDebris {
        CModelChunk* chunk;
        CVector position;
        CEulerAngles orientation;
        CVector velocity;
        CVector size;
    };
    enum { kMaxDebris = 512 };
    int getDebrisCount() const { return debrisCount; }
    // Piece i of the ring, the oldest first.
    const SDebris& getDebris(int i) const { return debris[(debrisNext - debrisCount + i + kMaxDebris) % kMaxDebris]; }
    void setupEvents(CStrList& warnings);
    bool cache(CStrList& errors, CStrList& warnings) { return true; }
    const char* getSetName() const { return setName; }

    // ---- Rooms ----------------------------------------------------------------------
    // Appends a room of the loaded set; null when the set is full.
    CRoom* addRoom(const char* name, const CBoundingBox3D& box);
    int getRoomCount() const { return roomCount; }
    CRoom* getRoom(int index) { return &rooms[index]; }
    int getPortalLightCount() const { return 0; }
    CPortalLight* getPortalLight(int) { return nullptr; }
    int getBreakerCount() const { return 0; }
    CBreaker* getBreaker(int) { return nullptr; }
    // The index of the breaker of that name (ignoring case), or -1.
    int findBreakerByName(const char* name);
    // Every room's simulation distance to "far".
    void resetSimDistances();
    // Lowers every room's simulation distance to its distance from the
    // point (0 inside it) where that is nearer.
    void updateSimDistancesFromPoint(const CVector& point);

    // ---- Each frame ---------------------------------------------------------------------
    void process() {}
    // The room-geometry streaming pass; reads and clears the refresh flag.
    void processStreamingGeometry(bool);

    // ---- Actors and queries ---------------------------------------------------------------
    // Files the actor into the BSP by its world bounds: its BSP node, room
    // and room list. Until a set's rooms are loaded the level is one node
    // (0) holding every filed actor in no room.
    void putActorIntoBsp(CActorBase* actor);
    // Takes the actor out of the BSP's node lists.
    void removeActorFromBsp(CActorBase* actor);
    // The room holding the point, or -1.
    int findRoomForPoint(const CVector& point) const;
    // Runs the query against the set's geometry and the collidable actors
    // it reaches; non-zero on a hit, with the query's hit fraction set.
    // Without a set's geometry nothing is hit.
    int collisionDetection(CCollisionInfo& query);

    bool isInitialised() const { return initialised; }
    bool isLoaded() const { return loaded; }

    // The set's memory, in the memory report's summary or detailed form.
    void getMemoryUsageReport(COutStream& out, bool detailed);

    bool loading = false;            // while the set loads with a streaming heap
    bool streamingRefresh = false;   // the next streaming pass does a full update
    bool cinematicCamera = false;    // a streaming cinematic drives the camera

private:
    bool initialised;
    bool loaded;
    char setName[kSetNameLength];
    SDebris debris[kMaxDebris];
    int debrisCount = 0;
    int debrisNext = 0;
    int roomCount;
    CRoom rooms[kMaxRooms];
};

extern CPortalSet* gPortalSet;
