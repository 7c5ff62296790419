// Writes the records of a level set file from plain descriptions: rooms,
// doorways, portal lights, lighting probes and the BSP, which it plans from
// the room boxes. The disc builder writes sets with these, the tests their
// fixtures, and the level object plans its BSP with them until sets are read
// whole from their binary file. Each record is what the matching reader of
// world/portal_set.h and world/portbsp.h reads.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "platform/gx/apidll_table.h"

class String;

// A texture record: a name (empty: none) and its format.
struct STextureRecordSource {
    std::string name;
    SAPITextureFormat format{};
};

// A render part: its mesh header (the data itself is streamed) or, with
// flag 0x20000, a brush instance.
struct SRenderPartSource {
    std::string name;
    u16 material = 0;
    u32 flags = 0;
    u32 kind = 1;
    int brushInstance = -1;
    CBoundingBox3D box{ CVector(0, 0, 0), CVector(0, 0, 0) };
    s32 dataSize = 0;
    s32 vertexCount = 0;
    s32 faceCount = 0;
};

struct SCollisionPartSource {
    std::string name;
    u32 groundType = 0;
    u32 flags = 0;
    CBoundingBox3D box{ CVector(0, 0, 0), CVector(0, 0, 0) };
};

struct SRoomSource {
    std::string name;
    bool outdoor = false, simpleVisibility = false, sky = false;
    s32 reverbType = 0, renderWord = 0, skyLayer = 0;
    STextureRecordSource lightMap;
    std::vector<STextureRecordSource> streamedTextures;
    std::vector<s32> probes;
    std::vector<SRenderPartSource> renderParts;
    std::vector<SCollisionPartSource> collisionParts;
    std::vector<u8> tree;            // a tree block (portbvt_writer.h); empty: the empty tree
    std::vector<u32> pvs;            // rooms, and doorways with bit 31
    std::vector<s32> lights;
    std::vector<s32> adjacentRooms;
    s32 streamOffset = -1, streamSize = 0;
    CBoundingBox3D box{ CVector(0, 0, 0), CVector(0, 0, 0) };
};

struct SDoorwaySource {
    std::vector<CVector> points;     // at most 11
    s32 rooms[2] = { -1, -1 };
    s32 renderWords[2] = { 0, 0 };
};

// A portal light, with the defaults of a light description.
struct SLightSource {
    std::string name;
    CVector position{ 0, 0, 0 };
    CEulerAngles orientation{ 0, 0, 0 };
    f32 focalLength = 28.0f;
    s32 type = 1;
    u32 colour = 0xFFFFFF;
    f32 innerRange = 0.0f, range = 32.0f;
    s32 lightSet = 1, loaded = 1, lightActors = 1, castActorShadows = 0, castSetShadows = 0, lightMapped = 1;
    f32 aspect = 1.0f;
    CVector size{ 32, 32, 32 };
    f32 intensity = 1.0f;
    std::vector<s32> rooms;
    std::string falloffTexture, goboTexture, thirdTexture;
};

struct SProbeSource {
    CVector position{ 0, 0, 0 };
    CEulerAngles orientation{ 0, 0, 0 };
    CVector vector{ 0, -1, 0 };
    STextureRecordSource cubeTexture, envTexture;
};

// A breaker: its settings, logical parts and the room parts they switch.
struct SBreakerPartSource {
    int type = 6;
    int damageLevel = 0;
    CEulerAngles orientation{ 0, 0, 0 };
    CVector position{ 0, 0, 0 };
    CVector size{ 1, 1, 1 };
};
struct SBreakerMapSource {
    int logicalPart = 0, room = 0, part = 0;
    bool collision = false;   // the room's collision part, else its render part
};
struct SBreakerSource {
    std::string name;
    float maxHitPoints = 100.0f, damageThreshold = 0.0f, weightInLbs = 50.0f;
    std::string hurtEvent, brokenEvent, breakSound, effect, chunkSound;
    CEulerAngles orientation{ 0, 0, 0 };
    CBoundingBox3D box{ CVector(0, 0, 0), CVector(0, 0, 0) };
    std::vector<SBreakerPartSource> parts;
    std::vector<SBreakerMapSource> map;
};

struct SBrushInstanceSource {
    s32 mesh = 0;
    CVector position{ 0, 0, 0 };
    f32 matrix[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };   // row by row
};

// One BSP node as the block stores it.
struct SBspNodeRecord {
    CVector normal{ 0, 0, 0 };
    f32 dist = 0.0f;
    s16 room = -1, front = -1, back = -1;
    CBoundingBox3D bounds{ CVector(0, 0, 0), CVector(0, 0, 0) };
};

std::vector<u8> writeRoomRecord(const SRoomSource& room);
std::vector<u8> writeDoorwayRecord(const SDoorwaySource& doorway);
std::vector<u8> writeLightRecord(const SLightSource& light);
std::vector<u8> writeProbeRecord(const SProbeSource& probe);
std::vector<u8> writeBspBlock(const std::vector<SBspNodeRecord>& nodes, int root);
// The breaker record (version 11) with its properties record (version 3).
std::vector<u8> writeBreakerRecord(const SBreakerSource& breaker);

// Plans a BSP over the room boxes (rooms with an empty box take no part):
// axis-aligned planes on the rooms' faces, each room on the front of the
// planes cut at its own faces, so that a point on a room's face belongs to
// it; a leaf of room -1 for space in no room. Rooms that overlap share the
// overlap, where the room of the lower index wins. No rooms give one leaf of
// no room. False with the reason when the tree would pass 32767 nodes.
bool planBsp(const CBoundingBox3D* boxes, int count, std::vector<SBspNodeRecord>& nodes, int& root, String& error);

// ---- A whole level set file ("sets\<name>.bst") -----------------------------------

// A room's streamed block from its pieces, each piece after the first
// padded to 64 bytes from the block's start and the whole to 32: the render
// parts' packet data (brush instances carry none), the lightmap, the
// streamed textures, then each probe's cube and environment texels. Empty
// pieces are skipped, as the reader skips unnamed textures.
std::vector<u8> writeRoomBlock(const std::vector<std::vector<u8>>& partData,
                               const std::vector<std::vector<u8>>& textures);

struct SSetFileSource {
    // The header's version words, in file order (a test may spoil one).
    u32 versions[9] = { 127, 7, 25, 2, 9, 11, 3, 1, 41 };
    // Settings block A.
    s32 streamingHeapSize = 0;
    s32 initFlag = 0;
    CVector ambient{ 0, 0, 0 };
    CVector moonAmbient{ 0, 0, 0 };
    s32 moonLight = 1;
    s32 intSetting = 1;
    // The sky box block (world/skybox_writer.h); empty: a sky of no layers.
    std::vector<u8> sky;
    // Settings block B.
    u32 moonEnable = 0;
    s32 fogEnabled = 1;
    s32 fogColour[3] = { 0, 0, 0 };
    f32 fogNear = 0.0f, fogFar = 255.0f, fogMax = 1.0f;
    s32 volFogEnabled = 0, volFogCount = 1000;
    f32 volFogValues[5] = { 40, 32, 0, 0, 0 };
    s32 waterEnabled = 0;
    f32 waterHeight = 0.0f;
    s32 waterColour[3] = { 2, 136, 130 };
    f32 waterValue = 0.75f;
    s32 useWaterMaterial = 0;
    std::string waterMaterial;
    f32 waterValues[3] = { 8, 8, 0.3f };
    s32 waterInts[2] = { 1, 0 };
    s32 largeAllOutdoorSetFlag = 0;
    s32 lastSetting = 0;
    // Material records (render/resources/material_writer.h) and their
    // streamed-texture masks; a count may be forced past the records.
    std::vector<std::vector<u8>> materials;
    std::vector<u16> streamedTextureMasks;
    int materialCountOverride = -1;
    // Rooms with their streamed blocks (empty: none; the writer places each
    // block after the navigation block and fills the room's offset and size).
    std::vector<SRoomSource> rooms;
    std::vector<std::vector<u8>> roomBlocks;
    int roomCountOverride = -1;
    std::vector<SLightSource> lights;
    std::vector<SProbeSource> probes;
    std::vector<SDoorwaySource> doorways;
    std::vector<SBreakerSource> breakers;
    // Brush meshes as mesh records (writeMeshRecord) and their instances.
    std::vector<std::vector<u8>> brushMeshes;
    std::vector<SBrushInstanceSource> brushInstances;
    std::vector<u8> globalWaterVis;   // one per room; missing entries 1
    // The BSP block; empty: planned from the room boxes.
    std::vector<u8> bsp;
    // The navigation block after its version word (world/navmesh_writer.h);
    // empty: no mesh.
    std::vector<u8> navMesh;
    u32 navVersion = 62;
};

// The whole file; false with the reason when the BSP cannot be planned.
bool writeSetFile(const SSetFileSource& set, std::vector<u8>& out, String& error);
