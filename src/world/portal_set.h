// The level object: rooms joined by doorways, their lights and lighting
// probes, and the streaming of room geometry. One exists for the program's
// life; a set is loaded into it per level.
//
// Each room is a heap object with its scene-graph links, parts, triangle
// tree and the lists of rooms, doorways, lights and probes it reaches; the
// record readers of rooms, doorways, lights and probes read the forms they
// take inside a level set file (world/portal_set_writer.h writes them). The
// level's BSP (world/portbsp.cpp) answers which room holds a point, which
// rooms a box reaches, and files the actors; a set brings its BSP in its
// file, and the empty level between sets has one planned (a single leaf of
// no room). The level's render state (fog, ambient light, moon, volumetric
// fog, the current visibility) is kept here and driven by the render code
// (world/portal_render.cpp). A set is only ever read from its binary
// file (load, loadBst, loadBstStream); tools and tests write one with
// world/portal_set_writer.h.
#pragma once

#include "collision/portbvt.h"
#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/text/woxstring.h"
#include "platform/gx/apidll_table.h"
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
struct SDamageInfo;
class COutStream;
class CPortalVisibility;
class CStrList;
class String;
struct SSetRecordReader;

// A link or potentially-visible-set entry: a room index, or a doorway index
// with this bit set.
enum : u32 { kDoorwayLinkFlag = 0x80000000u };

// The flags of render and collision parts that the set switches by name.
enum : u32 {
    kRoomPartDisabled = 0x1000,
    kRoomPartSwitchable = 0x100000,
};

// The position of a lighting probe in a room's list; an unqualified probe
// (missing a texture) stands far away so that any qualifying one is nearer.
struct SLightingProbePosAndIndex {
    CVector position;
    int probeIndex;
};

// A texture a set's record names, with its format: 100 bytes in the file,
// the handle (its slot index cleared on reading) then the seven words of
// the format.
struct SStreamingTexture {
    textureStruct texture;
    SAPITextureFormat format;

    // Reads the 100-byte record; false when the stream ends first.
    bool readBinary(CInStream& in);
};

// One drawn piece of a room: a mesh with its material, its lighting class
// and the links the level's passes keep on it from frame to frame.
class CRenderPart : public CMesh {
public:
    enum {
        kFlagHidden = kRoomPartDisabled,
        kFlagBrushInstance = 0x20000,      // placed by one of the level's brush instances
        kFlagSwitchable = kRoomPartSwitchable,
        kFlagLowestTop = 0x800000,         // its top counts for the room's lowest top height
        kFlagTransparentNoZ = 0x40000000,  // drawn with polygon flag 0x40 in the transparent pass
        kNameSize = 32,
    };

    // The part's record of a room: u16 material, 32-byte name (kept as its
    // case-insensitive hash), u32 flags, u32 kind, then the brush instance
    // index or the mesh header. False with the reason.
    bool readBinary(CInStream& in, String& refusal);

    u32 flags = 0;
    int renderType = 0;        // 1, 6 light-mapped; 2, 4, 8 vertex-lit; 3; 7 lit per part; 5 sky-box geometry
    u16 materialIndex = 0;     // into the level's materials
    u16 roomIndex = 0;         // the room it was last queued from
    u32 nameHash = 0;          // computeStringHashIgnoreCase of its name
    CBoundingBox3D worldBox{CVector(0, 0, 0), CVector(0, 0, 0)};
    int brushInstance = -1;    // with kFlagBrushInstance
    CXForm* instance = nullptr;   // null: drawn where it stands
    CRenderPart* next = nullptr;  // link of the opaque pass's material lists
    CLightingProbe* lightingProbe = nullptr;
    SGen2SimpleLightContext* lightContext = nullptr;   // chosen once per prepared scene
};

// A collision part of a room: what the faces of its tree that name it are
// made of, and whether they take part.
struct CCollisionPart {
    enum { kNameSize = 32, kRecordSize = 64 };

    // The 64-byte record: name (kept as its hash), ground type, flags, box.
    bool readBinary(CInStream& in);

    u32 groundType;            // a ground type of the physics world
    u32 flags;                 // kRoomPartDisabled, kRoomPartSwitchable
    int breakerIndex;          // the breaker that owns it, -1 none
    u32 nameHash;
    CBoundingBox3D box;
};

// A mesh of the level placed by a position and an orientation.
struct SBrushInstance {
    CVector position;
    CMatrix orientation;
    int meshIndex;             // into the level's brush meshes
};

// A room of the loaded set, one heap object each. Its tree's nodes name it
// as their owner, which the walks hand back through gBvtRoomParts.
class CRoom : public IBvtRoom {
public:
    enum {
        kNameSize = 64,
        kMaxLinks = 30,
        kMaxPoints = 8,
        kMaxProbes = 64,
        kMaxAdjacentDoorways = 24,
        kMaxAdjacentRooms = 32,
        kMaxPvsEntries = 200,
        kMaxStaticLights = 128,
        kMaxCollisionParts = 2048,   // the parts a face word can name
        kMaxRenderParts = 0x10000,
        kMaxStreamedTextures = 0x10000,
    };
    // Counters of the memory report.
    struct SStats {
        int renderParts, renderPolygons, renderBytes;
        int collisionParts, collisionPolygons, collisionBytes;
        int overhead;
        int lightMapBytes;
        int probeBytes;
        int streamedTextureBytes;
    };

    CRoom();
    ~CRoom();

    // The room a tree's owner stands for; null for none. Never the mark of
    // the set-level tree's own nodes (CBoundingVolumeNode::kSetNodeRoom).
    static const CRoom* fromBvt(const IBvtRoom* owner) { return static_cast<const CRoom*>(owner); }

    // Every member emptied: no parts, no tree, no name, lists empty,
    // lightmap cleared, no streamed block, lowest top height 9999.9.
    void reset();
    // Frees what the room holds (parts, tree, the set-level tree that points
    // into it, streamed texture records, probe positions), then reset.
    void freeMemory();
    // Drops the parts and the tree and makes room for new ones: the part
    // arrays and an empty tree. False for counts the room cannot hold.
    bool allocGeometryMemory(int renderPartCount, int collisionPartCount);
    // freeMemory, then the room's record of a set file. Every count is
    // checked against the room's own arrays, room indices against the set's
    // room count, light and probe indices against the set's tables and each
    // face of the tree against the room's collision parts: a damaged record
    // is refused with the reason and leaves the room reset.
    bool loadBinaryBasic(CInStream& in, int setRoomCount, String& refusal);
    // Parts enabled, simulation distance 0, the cinematic pin cleared.
    void resetState();
    // The parts' world boxes, the reference point and the box's corners as
    // the room's points.
    void computeBoundingBox(const class CPortalSet& set);
    // The count of switchable render and collision parts of that name (case
    // ignored); flag 1 enables them, 0 disables them, any other only counts.
    int enableParts(const char* name, int flag);
    // Caches the lightmap and the streamed textures by header; false when
    // one fails.
    bool cache(CStrList& errors, CStrList& warnings);
    void getMemoryUsage(SStats* stats, const class CPortalSet& set) const;
    bool isStreamingGeometryLoaded() const { return streamSize < 1 || streamLoaded; }
    // Registers the script class "CRoom" (world/portal_script.cpp).
    static void initClass();

    // The box's eight corners (CBoundingBox3D::corner order) into points;
    // none for an empty box. Answers their number.
    int getPoints(CVector* out) const;
    // False, with nothing added, when the list is full.
    bool addLink(u32 entry);
    bool addAdjacentRoom(int room);
    bool addStaticLight(int light);
    bool addAdjacentDoorway(int doorway);

    // The scene-graph node: doorways it touches (flagged) and, when both are
    // outdoor, adjacent rooms; the box's corners.
    int linkCount;
    u32 links[kMaxLinks];
    int pointCount;
    CVector points[kMaxPoints];
    int collisionPartCount;
    CCollisionPart* collisionParts;
    char name[kNameSize];
    SStreamingTexture lightMap;          // bound for its light-mapped parts when named
    int streamedTextureCount;
    SStreamingTexture* streamedTextures;
    int probeCount;                      // indices into the level's probes
    int probes[kMaxProbes];
    SLightingProbePosAndIndex* probePositions;   // probeCount entries, built by the set
    u8 outdoor;                          // lit by the moon; linked straight to outdoor neighbours
    u8 simpleVisibility;                 // seen whole whenever its projection is on screen
    int reverbType;                      // the master reverb while the listener is inside
    int renderWord;                      // kept for the render side
    float renderFloat;                   // kept for the render side (50)
    int skyLayer;                        // the sky box's group drawn behind it
    bool inSimList;                      // the simulation-distance walk's mark
    int renderPartCount;
    CRenderPart* renderParts;
    CBoundingVolumeTree* tree;           // the collision triangles
    CBoundingBox3D box;                  // world space
    CVector referencePoint;              // centre of the box, at most 5 above its floor
    float simDistance;                   // from the nearest hero, for the process list
    CVector simEntryPoint;
    int adjacentDoorwayCount;
    int adjacentDoorways[kMaxAdjacentDoorways];
    int adjacentRoomCount;
    int adjacentRooms[kMaxAdjacentRooms];
    // Rooms and flagged doorways potentially visible from it.
    int pvsCount;
    u32 pvs[kMaxPvsEntries];
    int staticLightCount;                // indices into the level's lights
    int staticLights[kMaxStaticLights];
    int streamOffset;                    // the streamed block in the set file, -1 none
    int streamSize;                      // 0: nothing streamed
    u8* streamAddress;
    bool streamLoaded;
    bool keepResident;                   // pinned by a streaming cinematic
    int renderCounter;                   // 3 when drawn, counted down by the streaming
    float lowestTopHeight;
    u8 sky;                              // the sky box is drawn behind it
    bool ownsRenderParts;                // false for parts lent by setRoomRenderParts

private:
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;
    void freeGeometry();
};

// A doorway between two rooms, 280 bytes as the set file stores it: the
// scene-graph node (its two rooms as links, its outline), its rooms, and two
// words that close it to the visibility when they are equal and above 0.
struct SDoorway {
    enum { kMaxLinks = 30, kMaxPoints = 11, kRecordSize = 280 };

    SDoorway();
    bool isClosed() const { return renderWords[0] == renderWords[1] && renderWords[0] > 0; }
    // Without a matrix the outline's axis-aligned box; with one the
    // best-fitting oriented box and its axes.
    void getBoundingBox(CBoundingBox3D* box, CMatrix* axes) const;
    // A doorway is a flat box: true unless exactly one extent is below 0.5.
    static bool isDegenerate(const CBoundingBox3D& box);
    // Marks each outline point in front of the camera with an X of screen
    // dots in the colour.
    void renderDebug(u32 colour) const;
    // The 70 words of a record; the links become its two rooms. False, with
    // the reason, for more than 11 points or rooms outside the set.
    bool readBinary(const u8* record, int setRoomCount, String& refusal);

    s32 linkCount;
    u32 links[kMaxLinks];
    s32 pointCount;
    CVector points[kMaxPoints];
    u32 reserved;
    s32 rooms[2];
    s32 renderWords[2];
};

// A light of the level, exported to the level's script by name. Its third
// texture, when named, is the light's owned texture.
class CPortalLight : public CBasicLightInfo {
public:
    CPortalLight();
    ~CPortalLight();
    // A copy of the light with its own room list.
    void copyFrom(const CPortalLight& other);
    // The light's record of a set file; false with the reason for a bad
    // type, a room list longer than the set's rooms or naming a room
    // outside it, or a short record.
    bool loadBinary(CInStream& in, int setRoomCount, String& refusal);
    void freeRooms();
    // Registers the script class "CPortalLight" (world/portal_script.cpp).
    static void initClass();

    int roomCount;
    int* rooms;
    bool on;                   // the light shines

private:
    CPortalLight(const CPortalLight&) = delete;
};

// A lighting probe: a position, an orientation and two cube textures (the
// ambient cube and the environment).
class CLightingProbe {
public:
    CLightingProbe();
    // Both textures named.
    bool qualifies() const { return cubeTexture.texture.name[0] && envTexture.texture.name[0]; }
    // The probe's record of a set file; false when it ends early.
    bool loadBinary(CInStream& in);
    // Caches the cube texture when named.
    bool cache(CStrList& errors, CStrList& warnings);
    // Binds the cube texture on stage 14 and the environment on stage 2, or
    // the black cube and the default environment when they are not loaded.
    void select() const;
    // The cube texture's texel (0xAARRGGBB) the direction points at: each
    // face 4 x 4 words, faces +x, -x, +y, -y, +z, -z; 0 when the texture's
    // texels are not in memory.
    u32 sampleAmbient(const CVector& direction) const;

    CVector position;
    CEulerAngles orientation;
    CVector vector;
    SStreamingTexture cubeTexture;
    SStreamingTexture envTexture;
    u32 streamState[2];

    static textureStruct defaultEnvMap;
};

class CBreaker;   // world/portbrek.h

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
        kMaxBreakers = 1024,
        kMaxBrushes = 0x10000,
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
    // the binary file "<name>.bst", with its sky and navigation inside, and
    // the water "<name>.wdf" when the file has water; then the streaming
    // heap. False with "Error loading set %s. %s"; the set is empty then.
    bool load(const char* setName, String& error, CStrList& warnings);
    // The whole binary file "sets\\<name>.bst" (its base name) into the
    // set, then finishedLoading. Every count is checked against the set's
    // tables and every index against what it names; a file that ends early
    // is refused. False with the reason (the set half read: load unloads it).
    bool loadBst(const char* setName, String& error, CStrList& warnings);
    // The same from an opened stream; base names the water file beside it.
    bool loadBstStream(CInStream& in, const char* base, String& error, CStrList& warnings);
    // The nine version words; false with the first wrong one's message.
    bool loadVersionHeaderBinary(CInStream& in, String& error, int platform);
    // The version word (62) and the navigation block into gNavMesh.
    bool loadNavBinary(CInStream& in, String& error);
    // The largest sum of a room's streamed block and its visible rooms' blocks.
    int computeStreamingNeed() const;
    // Turns streaming on when the set has streamed blocks and a heap that
    // holds the largest need; fatal when the heap is missing or too small.
    void checkStreamingHeap();
    // Frees every room's streamed data and stops the read in flight;
    // streaming stays on only with rooms, a block for room 0 and the set's
    // file on the disc.
    void resetStreamingGeometry(bool enable);
    bool isStreamingEnabled() const;
    static int getStreamingHeapSize();
    // Gives the heap back, even one sized before the set loaded.
    void freeStreamingHeap();
    // One room's streamed data freed and its block given back.
    void freeRoomStreamingGeometry(int room);
    // The resident room, not in use, of the lowest priority below limit and
    // then the farthest from the views; -1 none.
    int findRoomToFree(int limit);
    // The room's priority of the last streaming pass (0 to 5).
    static u8 getRoomPriority(int room);
    // Whether the last streaming pass waited for every wanted room (asked
    // for, or the first view jumped).
    static bool lastStreamingPassDemanded();
    // The scene-graph links: each doorway's two rooms, each room's doorways
    // (flagged) and, between outdoor rooms, their adjacent rooms.
    void computeSceneGraph();
    // Each collision part learns the breaker whose map names it (-1 none).
    void pointRoomPartsToBreakerParts();

    // What follows the reading of a set's rooms, doorways, lights and probes:
    // each room's adjacent doorways and box, the set's box, the scene graph,
    // the set-level tree, the breakers' collision parts, the sweep quadtree,
    // then resetState.
    void finishedLoading();
    // Light and probe indices of every room against the set's counts, the
    // probe positions built; false with the reason.
    bool checkRoomReferences(String& error);
    // Every texture a room's block carries (lightmap, streamed textures,
    // the pictures of the probes it lists) comes from that one block: a name
    // carried twice would be loaded over itself. False with the name.
    bool checkStreamedTextureNames(String& error);
    // The set stays; its rooms' run-time state starts again: parts enabled,
    // simulation distances cleared, the trees' geom cache reset.
    void resetState();
    // Empties the dynamic-light queue, starts the volumetric fog and restarts
    // the sky; false with the reason when a sky layer cannot restart.
    bool initScene(String& error);
    // Empties the dynamic-light queue and frees the volumetric fog.
    void freeRoomMemory();
    // Ends every flying debris piece (their bodies released) and empties
    // the pool; breaker pieces keep their status until the breakers reset.
    void resetChunks();
    // Starts a debris piece of the chunk's model part in the level's pool of
    // 512 (the oldest is replaced), moving at the velocity, of that size.
    void createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                              const CVector& velocity, const CVector& size);
    // Sets a piece flying: a spin, its box, 10 seconds of life; a piece of a
    // size longer than 2 becomes a body of the physics' chunk world, a
    // smaller one predicts its landing.
    void setupChunk(class CChunkable* chunk, const CVector& size, const CVector& position,
                    const CEulerAngles& orientation, const CVector& velocity);
    // Advances every flying piece; the ended ones leave the list.
    void processChunks(float dt);
    // Lets the flying pieces come to rest at once: the chunk world and the
    // pieces advance in steps of 1/30 s until none flies or the seconds
    // have passed. Breaker pieces stay drawn where they rest. The pieces
    // still flying.
    int settleChunks(float seconds);
    void setupEvents(CStrList& warnings);
    // The sky's textures, materials and models and, with water, the water's
    // materials; false with each reason added to errors.
    bool cache(CStrList& errors, CStrList& warnings);
    const char* getSetName() const { return setName; }

    // ---- Rooms ----------------------------------------------------------------------
    int getRoomCount() const { return roomCount; }
    CRoom* getRoom(int index) { return rooms[index]; }
    const CRoom* getRoom(int index) const { return rooms[index]; }
    int getDoorwayCount() const { return doorwayCount; }
    const SDoorway* getDoorway(int index) const { return &doorways[index]; }
    SDoorway* getDoorway(int index) { return &doorways[index]; }
    int getPortalLightCount() const { return lightCount; }
    CPortalLight* getPortalLight(int index) { return &lights[index]; }
    int getLightingProbeCount() const { return probeCount; }
    CLightingProbe* getLightingProbe(int index) { return &probes[index]; }
    const CLightingProbe* getLightingProbe(int index) const { return &probes[index]; }
    int getBreakerCount() const { return breakerCount; }
    CBreaker* getBreaker(int index) { return breakers[index]; }
    // The set takes the breaker and deletes it when unloaded; false (the
    // breaker deleted) past kMaxBreakers.
    bool addBreaker(CBreaker* breaker);
    // Every breaker intact again, its parts shown accordingly.
    void resetBreakers();
    // A piece of the breaker leaves its place (its status 2, flying); until
    // debris flies it rests where it stood.
    void createChunkFromBreaker(CBreaker* breaker, int logicalPart, SDamageInfo& info);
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

    // ---- The BSP: rooms and actors (world/portbsp.cpp) -------------------------------------
    // Empties every node's actor list and drops the nodes: no tree.
    void resetBsp();
    // Reads the BSP block: i32 node count, i32 root (negative: no tree),
    // then 48-byte node records. False with the reason, the BSP empty, for
    // a short block, a count beyond 32767, or a child, root or room index
    // outside the nodes, the set's rooms or 512.
    bool loadBspBinary(CInStream& in, String& refusal);
    // Files or re-files the actor by its bounding sphere and box: its node
    // (the deepest whose space holds it, or a leaf), the room of its centre
    // and up to 8 rooms it reaches. An actor still being set up is taken
    // out instead.
    void putActorIntoBsp(CActorBase* actor);
    // Takes the actor's entry out of its node's list; the actor's own fields
    // stay for the actor base to reset.
    void removeActorFromBsp(CActorBase* actor);
    // The room holding the point, or -1.
    int findRoomForPoint(const CVector& point) const;
    // Whether the set lists the second room among the first's adjacent
    // rooms; a room index outside the set is adjacent to none.
    bool areRoomsAdjacent(int roomA, int roomB) const
    {
        if (roomA < 0 || roomA >= roomCount || roomB < 0 || roomB >= roomCount)
            return false;
        const CRoom& room = *rooms[roomA];
        for (int i = 0; i < room.adjacentRoomCount && i < CRoom::kMaxAdjacentRooms; i++)
            if (room.adjacentRooms[i] == roomB)
                return true;
        return false;
    }
    // At most max distinct rooms the box reaches, in the order the BSP walk
    // first meets them (the front of a plane before its back).
    int findRoomsForBoundingBox(const CBoundingBox3D& box, int* found, int max) const;
    // Actors whose bounding spheres overlap the sphere (p, radius): with
    // flags other than 0xFFFFFFFF sharing a bit of the actor's flags, and of
    // the type (a class name or a type expression) when one is given. The
    // number written to out.
    int findActorsInVicinity(const CVector& p, float radius, CActor** out, int maxOut, const char* typeName,
                             u32 flags);
    // The same with the actor's flags always sharing a bit of the mask and
    // the predicate, when given, accepting it.
    int findActorsInVicinity(const CVector& p, float radius, CActor** out, int maxOut, u32 mask,
                             bool (*filter)(CActor*));
    // Tells the actors whose spheres lie within radius + 50 of p that the
    // level's geometry there changed.
    void notifyActorsGeometryChanged(const CVector& p, float radius);
    // Non-zero when the oriented box certainly cannot be seen: every corner
    // beyond one side of the screen, or its screen rectangle outside the
    // visible rectangle of every room it reaches (space in no room counts as
    // unseen).
    int cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& axes, const CVector& halfExtents,
                                            float radius, const CPortalVisibility* visibility) const;
    // The one world query: the query's primitive walked through the BSP
    // against each room's triangle tree (once a room, leaving out the parts
    // its purpose names) and the collidable actors filed on the way, and,
    // for rays with the water flag, the water surface. Non-zero on a hit;
    // the time, points and normals are left in the query. A sight line
    // (purpose 1, a ray, first hit only) between rooms that cannot see each
    // other answers 1 at once, with nothing written.
    int collisionDetection(CCollisionInfo& query);
    // Damage to the actors and enabled breakers the query touches (see
    // damageWorldRecursive in world/portbsp.h); how many took it.
    int damageWorld(const CCollisionInfo& query, const SDamageInfo& damage,
                    bool (*accept)(const CCollisionInfo&, SDamageInfo*, void*) = nullptr, void* context = nullptr);
    // The water surface's height for the queries: the water's still height.
    float getWaterSurfaceHeight() const;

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

    // ---- The level in the display list (world/portal_display_list.cpp) ------------------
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

    // ---- Render state (world/portal_render.cpp) -----------------------------------------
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

    // The file's start-up values and the settings only the render side reads.
    int streamingHeapPreset = 0;     // bytes; 0 none
    bool initializationFlag = false;
    int setIntSetting = 1;
    int lastSetting = 0;
    struct SWaterSettings {
        int colour[3] = { 2, 136, 130 };
        float value = 0.75f;
        int useMaterial = 0;
        DynamicString materialName;
        float values[3] = { 8.0f, 8.0f, 0.3f };
        int ints[2] = { 1, 0 };
    } water;
    u8 globalWaterVis[kMaxRooms] = {};                 // the room shows the global water
    u16 streamedTextureMasks[kMaxMaterials] = {};      // bit k: stage k of the material is streamed
    // The rooms of priority 4 and 5 after the last streaming pass, and the
    // portal lights they use.
    int streamedRoomCount = 0;
    int streamedRooms[kMaxRooms];
    int usedLightCount = 0;
    int usedLights[kMaxLights];
    // The current visibility, written by the main view and the streaming pass.
    int visibilityRoom;
    int visibleRoomCount;
    int visibleRooms[kMaxRooms];

private:
    bool initialised;
    bool loaded;
    char setName[kSetNameLength];
    int roomCount;
    int doorwayCount;
    int lightCount;
    int probeCount;
    CBoundingBox3D levelBox;
    CRoom* rooms[kMaxRooms];
    int breakerCount = 0;
    CBreaker** breakers = nullptr;   // kMaxBreakers entries once one is added
    SDoorway doorways[kMaxDoorways];
    CPortalLight lights[kMaxLights];
    CLightingProbe probes[kMaxProbes];
    int materialCount = 0;
    CMaterial** materials = nullptr;
    int brushInstanceCount = 0;
    SBrushInstance* brushInstances = nullptr;
    int brushMeshCount = 0;
    CMesh* brushMeshes = nullptr;
    // The set's materials, as its file lists them.
    CMaterial* setMaterialTable[kMaxMaterials] = {};
    int setMaterialCount = 0;
    float waterHeight = 0.0f;

    void prioritiseRooms();
    bool startRoomRead(int room, bool open, bool renderingInFlight);
    bool readBst(CInStream& in, const char* base, String& error, CStrList& warnings);
    bool readBstMaterials(SSetRecordReader& r, String& error);
    bool readBstRooms(SSetRecordReader& r, String& error);
    bool readBstLightsAndProbes(SSetRecordReader& r, String& error);
    bool readBstDoorwaysAndBreakers(SSetRecordReader& r, String& error);
    bool readBstBrushes(SSetRecordReader& r, String& error);
    bool readBstTail(SSetRecordReader& r, const char* base, String& error);
    // What a binary file gave the set: materials held (one reference each)
    // and the brushes.
    int ownedMaterialCount = 0;
    SBrushInstance* ownedBrushInstances = nullptr;
    CMesh* ownedBrushMeshes = nullptr;
    void deleteRooms();
    // The BSP and the set-level tree are planned again from the rooms before
    // their next use: the empty level's, once a set is unloaded.
    void markRoomsChanged();
    friend void planBspIfStale();

public:
    const SBrushInstance& getBrushInstance(int i) const { return brushInstances[i]; }
    CMesh* getBrushMesh(int i) const { return &brushMeshes[i]; }
    int getBrushInstanceCount() const { return brushInstanceCount; }
};

extern CPortalSet* gPortalSet;
// The six cube-face directions in the order +x, -x, +y, -y, +z, -z.
extern CVector cubeTextureOrient[6];

// The level-wide script natives: lights, breakers and rooms by name, the
// room of a point, the sky's angles, the fog and the global wind.
class PortalGlobals {
public:
    static void initClass();
};
