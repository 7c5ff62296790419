// The level object: rooms joined by doorways, their lights and lighting
// probes, and the streaming of room geometry. One exists for the program's
// life; a set is loaded into it per level.
//
// What stands so far is what the game base's level preparation and frame and
// the scene renderer need of it: a set is named and loaded; its rooms hold a
// box, the simulation distances the process list reads, their links to
// doorways and neighbours, the potentially visible set the portal visibility
// floods through, their static lights and lighting probes; the actors are
// filed by the room that holds their bounds centre. The level's render state
// (fog, ambient light, moon, volumetric fog, the current visibility) is kept
// here and driven by the render code (render/scene/portal_render.cpp). The
// set's data file, breakers and geometry streaming arrive with the level
// world itself; until then a set has no rooms unless a caller builds them
// (addRoom, addDoorway, setRoomPvs or buildPvsFromLinks, addLight,
// addLightingProbe).
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "render/resources/mesh.h"
#include "render/resources/texture_struct.h"
#include "render/scene/light_info.h"

class CActor;
class CActorBase;
class CInStream;
class CLightingProbe;
class CMaterial;
class CModel;
class CXForm;
struct SDisplayListCallbackInfo;
struct SGen2SimpleLightContext;
class CCollisionInfo;
class CDisplayListScene;
class CDisplayList;
class CModelChunk;
class COutStream;
class CPortalVisibility;
class CStrList;
class String;

// A link or potentially-visible-set entry: a room index, or a doorway index
// with this bit set.
enum : u32 { kDoorwayLinkFlag = 0x80000000u };

// The position of a lighting probe in a room's list; an unqualified probe
// (missing a texture) stands far away so that any qualifying one is nearer.
struct SLightingProbePosAndIndex {
    CVector position;
    int probeIndex;
};

// One drawn piece of a room: a mesh with its material, its lighting class
// and the links the level's passes keep on it from frame to frame.
class CRenderPart : public CMesh {
public:
    enum {
        kFlagHidden = 0x1000,
        kFlagBrushInstance = 0x20000,      // placed by one of the level's brush instances
        kFlagTransparentNoZ = 0x40000000,  // drawn with polygon flag 0x40 in the transparent pass
    };

    u32 flags = 0;
    int renderType = 0;        // 1, 6 light-mapped; 2, 4, 8 vertex-lit; 3; 7 lit per part; 5 sky-box geometry
    u16 materialIndex = 0;     // into the level's materials
    u16 roomIndex = 0;         // the room it was last queued from
    CBoundingBox3D worldBox{CVector(0, 0, 0), CVector(0, 0, 0)};
    int brushInstance = -1;    // with kFlagBrushInstance
    CXForm* instance = nullptr;   // null: drawn where it stands
    CRenderPart* next = nullptr;  // link of the opaque pass's material lists
    CLightingProbe* lightingProbe = nullptr;
    SGen2SimpleLightContext* lightContext = nullptr;   // chosen once per prepared scene
};

// A mesh of the level placed by a position and an orientation.
struct SBrushInstance {
    CVector position;
    CMatrix orientation;
    int meshIndex;             // into the level's brush meshes
};

// A room of the loaded set.
class CRoom {
public:
    enum {
        kNameFieldSize = 32,
        kMaxLinks = 30,
        kMaxPvsEntries = 511,      // the visibility's list holds the room and these
        kMaxAdjacentRooms = 30,
        kMaxStaticLights = 32,
        kMaxProbes = 16,
    };

    // The box's eight corners (CBoundingBox3D::corner order) into points;
    // none for an empty box. Answers their number.
    int getPoints(CVector* points) const;
    // False, with nothing added, when the list is full.
    bool addLink(u32 entry);
    bool addAdjacentRoom(int room);
    bool addStaticLight(int light);

    char name[kNameFieldSize];
    CBoundingBox3D box;        // world space
    float simDistance;         // from the nearest hero, for the process list
    int reverbType;
    bool keepResident;
    u8 outdoor;                // outdoor rooms are lit by the moon
    u8 simpleVisibility;       // seen whole whenever its projection is on screen
    u8 sky;
    int skyLayer;              // the sky box's group drawn behind it
    // Doorways it touches (flagged) and, when both are outdoor, adjacent rooms.
    int linkCount;
    u32 links[kMaxLinks];
    // Rooms and flagged doorways potentially visible from it.
    int pvsCount;
    u32* pvs;
    int adjacentRoomCount;
    int adjacentRooms[kMaxAdjacentRooms];
    int staticLightCount;      // indices into the level's lights
    int staticLights[kMaxStaticLights];
    int probeCount;            // indices into the level's probes
    int probes[kMaxProbes];
    SLightingProbePosAndIndex probePositions[kMaxProbes];
    // What the room draws: parts owned by whoever built the room.
    int renderPartCount;
    CRenderPart* renderParts;
    textureStruct lightMap;    // bound for its light-mapped parts when named
    int renderCounter;         // 3 when drawn, counted down by the streaming
    bool isStreamingGeometryLoaded() const { return true; }
};

// A doorway between two rooms: its outline, and two words that close it to
// the visibility when they are equal and above 0.
struct SDoorway {
    enum { kMaxPoints = 16 };

    int linkCount;
    u32 links[2];              // its rooms
    int pointCount;
    CVector points[kMaxPoints];
    s32 closeWords[2];

    bool isClosed() const { return closeWords[0] == closeWords[1] && closeWords[0] > 0; }
};

// A light of the level, exported to the level's script by name.
class CPortalLight : public CBasicLightInfo {
public:
    bool on;                   // the light shines
};

// A lighting probe: a position, an orientation and two cube textures. Until
// the level world reads the textures' texels the probe carries the average
// colour of each face of its ambient cube (+x, -x, +y, -y, +z, -z), which is
// what sampling it for an ambient colour reads.
class CLightingProbe {
public:
    // Both textures named.
    bool qualifies() const { return cubeTextures[0].name[0] && cubeTextures[1].name[0]; }
    // The ambient colour (0xAARRGGBB) seen in a direction: the faces the
    // direction points at, weighted by its squared components.
    u32 sampleAmbient(const CVector& direction) const;

    CVector position;
    CMatrix orientation;
    CVector vector;
    textureStruct cubeTextures[2];
    u32 faceAmbient[6];
};

// A breakable part of the set, exported to the level's script by name.
class CBreaker {
public:
    char name[32];
};

struct SLevelFog {
    int red, green, blue;      // 0..255
    float beginDistance, endDistance, maxValue;
};

struct SLevelColour {
    float red, green, blue;
};

class CPortalSet {
public:
    enum {
        kMaxRooms = 512,
        kMaxDoorways = 1000,
        kMaxLights = 256,
        kMaxProbes = 256,
        kSetNameLength = 64,
        kMaxVolFogSprites = 4000,
        kMaxMaterials = 768,
    };

    CPortalSet();

    void init();
    void kill();
    // Drops the loaded set, if any: no name, no rooms, doorways, lights or
    // probes, an empty sky and no water.
    void unload();

    // ---- Loading a set ----------------------------------------------------------
    // The set's start-up values: the streaming heap's size (0: no streaming)
    // and whether the set wants shadow maps outdoors (either may be null).
    // A set with water asks here for the water's three render textures in
    // gSpecialTextures, which are made before the set loads. False with the
    // reason.
    bool loadInitializationData(const char* setName, int* streamingHeapSize, bool* wantsOutdoorShadowMaps,
                                String& error);
    bool initStreamingHeap(int size, String& error);
    // Loads the set of that name (its base name: the files stay in "sets"):
    // the description "<name>.set", the sky record "<name>.skr" and the
    // water "<name>.wdf", each when present. False with "Error loading set
    // %s. %s" for a file that is present but bad; the set is empty then.
    bool load(const char* setName, String& error, CStrList& warnings);
    // Reads a set description: rooms drawn by models, with their lights,
    // then the set's ambient light and water height. False with the reason.
    //     ambient = 0.2, 0.2, 0.2        (0..1 each)
    //     water-height = -1
    //     <room>
    //         name = Hall
    //         model = room_shell        (models\room_shell.smb, at the origin)
    //         sky-layer = 0             (the sky box's group behind it; none without)
    //         <light>
    //             name = Lamp       (Light<n>, its place in the set, without)
    //             pos = 0, 3, 0
    //             colour = 255, 240, 220
    //             size = 8, 4, 8
    //             intensity = 1
    //         </light>
    //     </room>
    bool loadSetText(CInStream& in, String& error);
    // The set stays; its rooms' run-time state starts again.
    void resetState();
    // Empties the dynamic-light queue, starts the volumetric fog and restarts
    // the sky; false with the reason when a sky layer cannot restart.
    bool initScene(String& error);
    // Empties the dynamic-light queue and frees the volumetric fog.
    void freeRoomMemory();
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
    // The sky's textures, materials and models and, with water, the water's
    // materials; false with each reason added to errors.
    bool cache(CStrList& errors, CStrList& warnings);
    const char* getSetName() const { return setName; }

    // ---- Building a set in memory -------------------------------------------------
    // Appends a room of the loaded set; null when 512 are held.
    CRoom* addRoom(const char* name, const CBoundingBox3D& box);
    // A doorway between two rooms, linked from both; -1 (nothing added) for a
    // bad room, a full table of 1000, a full link list or too many points.
    int addDoorway(int roomA, int roomB, const CVector* points, int pointCount);
    // The room's potentially visible set; false (nothing changed) for a bad
    // room or more than CRoom::kMaxPvsEntries entries.
    bool setRoomPvs(int room, const u32* entries, int count);
    // Every room's set becomes what its links reach: the rooms and doorways
    // joined to it, however far. False when a set would be too long.
    bool buildPvsFromLinks();
    // A copy of the light; -1 when 256 are held.
    int addLight(const CBasicLightInfo& light);
    int addLightingProbe(const CLightingProbe& probe);
    // Lists the probe in the room, at its own position when it qualifies.
    bool addProbeToRoom(int room, int probe);

    // ---- Rooms ----------------------------------------------------------------------
    int getRoomCount() const { return roomCount; }
    CRoom* getRoom(int index) { return &rooms[index]; }
    const CRoom* getRoom(int index) const { return &rooms[index]; }
    int getDoorwayCount() const { return doorwayCount; }
    const SDoorway* getDoorway(int index) const { return &doorways[index]; }
    SDoorway* getDoorway(int index) { return &doorways[index]; }
    int getPortalLightCount() const { return lightCount; }
    CPortalLight* getPortalLight(int index) { return &lights[index]; }
    int getLightingProbeCount() const { return probeCount; }
    CLightingProbe* getLightingProbe(int index) { return &probes[index]; }
    int getBreakerCount() const { return 0; }
    CBreaker* getBreaker(int) { return nullptr; }
    // The union of the rooms' boxes (empty without rooms).
    const CBoundingBox3D& getBoundingBox() const { return levelBox; }
    // The index of the breaker of that name (ignoring case), or -1.
    int findBreakerByName(const char* name);
    // Every room's simulation distance to "far".
    void resetSimDistances();
    // Lowers every room's simulation distance to its distance from the
    // point (0 inside it) where that is nearer.
    void updateSimDistancesFromPoint(const CVector& point);

    // ---- Each frame ---------------------------------------------------------------------
    // dt in seconds: the fog and ambient ramps, the volumetric fog, the sky
    // and, with water, one frame of the water's animation.
    void process(float dt);
    // The room-geometry streaming pass: the visible rooms from the renderer's
    // view; reads and clears the refresh flag.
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
    // Whether the set lists the second room among the first's adjacent
    // rooms; a room index outside the set is adjacent to none.
    bool areRoomsAdjacent(int roomA, int roomB) const
    {
        if (roomA < 0 || roomA >= roomCount || roomB < 0 || roomB >= roomCount)
            return false;
        const CRoom& room = rooms[roomA];
        for (int i = 0; i < room.adjacentRoomCount && i < CRoom::kMaxAdjacentRooms; i++)
            if (room.adjacentRooms[i] == roomB)
                return true;
        return false;
    }
    // At most max indices of the rooms the box overlaps (touching is not
    // enough), in room order.
    int findRoomsForBoundingBox(const CBoundingBox3D& box, int* found, int max) const;
    // Non-zero when the oriented box certainly cannot be seen: beyond one
    // side of the screen, or its screen rectangle outside the visible
    // rectangle of every room it reaches (a box reaching no room is kept).
    int cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& axes, const CVector& halfExtents,
                                            float radius, const CPortalVisibility* visibility) const;
    // Runs the query against the set's geometry and the collidable actors
    // it reaches; non-zero on a hit, with the query's hit fraction set.
    // Without a set's geometry nothing is hit.
    int collisionDetection(CCollisionInfo& query);

    // ---- What the rooms draw ---------------------------------------------------------------------
    // The room's parts (owned by the caller, which keeps them while the set
    // is loaded); false for a bad room.
    bool setRoomRenderParts(int room, CRenderPart* parts, int count);
    // The materials the parts index (at most 768), the brush instances and
    // their meshes; all owned by the caller.
    bool setMaterials(CMaterial** list, int count);
    void setBrushInstances(SBrushInstance* instances, int count, CMesh* meshes, int meshCount);
    int getMaterialCount() const { return materialCount; }
    CMaterial* getMaterial(int index) const { return materials[index]; }

    // ---- The level in the display list (render/scene/portal_display_list.cpp) ------------------
    void addToDisplayList(CDisplayList& list);
    // The frame's clear, and the sky box when drawSky.
    void clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky);
    static void transparentDisplayListCallback(SDisplayListCallbackInfo* info);
    static void opaqueDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info);
    void rawDisplayListCallback(SDisplayListCallbackInfo* info);
    // The level's opaque geometry inside the box under the caller's state.
    void renderSetWithinBox(CBoundingBox3D box, bool selectMaterials);
    // The part's light context, chosen on its first use of a prepared scene
    // (fatal past the pool of 1024), then applied at its centre.
    void applyPartLightContext(CRenderPart* part, SDisplayListCallbackInfo* info);
    // Every part forgets its light context and the pool is free again.
    void resetLightContexts();
    int usedLightContexts = 0;
    float waterOpacity = 1.0f;
    // The level's name where the moon's shadow scene floods through the
    // doorways instead of taking every room (the default keeps the name the
    // engine first shipped with).
    char portalShadowSetName[kSetNameLength] = "library1a";

    // ---- Render state (render/scene/portal_render.cpp) -----------------------------------------
    // The visible rooms from pos (null: the renderer's eye) into the current
    // visibility fields.
    void computeVisibleRoomList(const CVector* pos, int);
    bool canPossiblySeeRoomFromOtherRoom(int roomA, int roomB) const;
    // Negative values leave their part of the target unchanged; a ramp of 0
    // or less applies the target at once.
    void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime);
    void applyFog() const;
    void getFog(int* r, int* g, int* b, float* beginDistance, float* endDistance, float* maxValue) const;
    void setAmbientLight(float r, float g, float b, float rampTime);
    void setMoonAmbient(float r, float g, float b);
    void getAmbientForRoom(int room, float* r, float* g, float* b) const;
    void setMoonDir(const CVector& direction);
    void setMoonColor(int r, int g, int b);
    // Fills the display list's moon light.
    void getMoon(CDisplayList& list) const;
    // The probe nearest the point in its room (room < 0: looked up), or in
    // the rooms next to it when it has none; null when none.
    CLightingProbe* findLightingProbeForPoint(const CVector& p, int room);
    void initVolFog();
    void killVolFog();
    void processVolFog(float dt);
    // The fog sprites' positions, volFogCount of them; null without fog.
    static const CVector* getVolFogPositions();
    void renderFog();
    void saveBackBufferForWaterRender();
    // The water is on, the switch "Render global water" too, and a room the
    // scene shows can show it (CWater::canBeSeen).
    bool shouldRenderGlobalWater(const CDisplayListScene& scene) const;
    // The fog and ambient ramps of one frame step, then their limits.
    void processRenderState(float dt);

    bool isInitialised() const { return initialised; }
    bool isLoaded() const { return loaded; }

    // The set's memory, in the memory report's summary or detailed form.
    void getMemoryUsageReport(COutStream& out, bool detailed);

    bool loading = false;            // while the set loads with a streaming heap
    bool streamingRefresh = false;   // the next streaming pass does a full update
    // Set by the game camera when it jumps between rooms that no portal
    // joins; the next streaming pass loads the rooms around the view at once.
    bool streamingJump = false;
    bool cinematicCamera = false;    // a streaming cinematic drives the camera

    // The render state.
    int fogOn;                       // both switches on: the level has fog
    int fogAllowed;
    int wireframe;
    SLevelFog currentFog, targetFog;
    float fogRampTime;               // seconds left
    SLevelColour currentAmbient, targetAmbient;   // 0..1
    float ambientRampTime;
    CVector moonDirection;           // the way the moonlight travels
    int moonColour[3];               // all 0: no moon
    int moonLightsActors;
    SLevelColour moonAmbient;        // used in outdoor rooms
    u8 moonEnabled;
    int volFogOn;
    int volFogCount;
    float volFogSize;                // half a sprite's edge
    float volFogAlphaScale;          // 0..255
    CVector volFogVelocity;          // per second
    int largeAllOutdoorSetFlag;
    static textureStruct fogTex;     // "VOLFOG.tga", cached with the fog sprites

    // The level's water, from its file; until the water itself exists its
    // flag alone says whether the level has water on.
    int waterPresent = 0;
    bool getWaterEnable() const { return waterPresent != 0; }

    // The current visibility, written by the main view and the streaming pass.
    int visibilityRoom;
    int visibleRoomCount;
    int visibleRooms[kMaxRooms];

private:
    bool initialised;
    bool loaded;
    char setName[kSetNameLength];
    SDebris debris[kMaxDebris];
    int debrisCount = 0;
    int debrisNext = 0;
    int roomCount;
    int doorwayCount;
    int lightCount;
    int probeCount;
    CBoundingBox3D levelBox;
    CRoom rooms[kMaxRooms];
    SDoorway doorways[kMaxDoorways];
    CPortalLight lights[kMaxLights];
    CLightingProbe probes[kMaxProbes];
    int materialCount = 0;
    CMaterial** materials = nullptr;
    int brushInstanceCount = 0;
    SBrushInstance* brushInstances = nullptr;
    int brushMeshCount = 0;
    CMesh* brushMeshes = nullptr;
    // What a loaded description gave the rooms: each room's model (one
    // reference held), the parts copied from it and the models' palettes
    // one after another.
    CModel* roomModels[kMaxRooms] = {};
    CRenderPart* roomParts[kMaxRooms] = {};
    CMaterial* setMaterialTable[kMaxMaterials] = {};
    int setMaterialCount = 0;
    float waterHeight = 0.0f;

    bool readRoomText(class CReader& reader, String& error);
    bool readLightText(class CReader& reader, int* index, String& error);
    bool addModelRoom(const char* name, const char* modelName, int skyLayer, const int* lights, int lightCount,
                      String& error);
    bool loadSkyAndWater(const char* baseName, String& error, CStrList& warnings);
    void freeModelRooms();

public:
    const SBrushInstance& getBrushInstance(int i) const { return brushInstances[i]; }
    CMesh* getBrushMesh(int i) const { return &brushMeshes[i]; }
    int getBrushInstanceCount() const { return brushInstanceCount; }
};

extern CPortalSet* gPortalSet;
