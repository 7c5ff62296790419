// The records of rooms, doorways, portal lights and lighting probes as the
// set file holds them, read back and refused when damaged; switching room
// parts by name; the room's reference point and the doorway's flatness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "support/actor_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

const CBoundingBox3D kUnitBox(CVector(0, 0, 0), CVector(1, 1, 1));

// A room of every kind of content, in a set of 4 rooms.
SRoomSource fullRoom()
{
    SRoomSource r;
    r.name = "Hall";
    r.outdoor = true;
    r.sky = true;
    r.reverbType = 7;
    r.skyLayer = 2;
    r.lightMap.name = "hall_light";
    r.lightMap.format.type = 3;
    r.lightMap.format.width = r.lightMap.format.height = 8;
    r.streamedTextures = { STextureRecordSource{ "floor", {} } };
    // Probes are indices into a table of the whole set, as the lights below are.
    r.probes = { 0, 3 };
    SRenderPartSource wall;
    wall.name = "Wall";
    wall.material = 5;
    wall.flags = kRoomPartSwitchable;
    wall.box = kUnitBox;
    wall.dataSize = 64;
    wall.vertexCount = 3;
    wall.faceCount = 1;
    SRenderPartSource brush;
    brush.name = "Brush";
    // A brush instance refers to a brush by index and brings no geometry of its own, which is why
    // only the wall's 64 bytes of data appear in the memory figures further down.
    brush.flags = CRenderPart::kFlagBrushInstance;
    brush.brushInstance = 2;
    r.renderParts = { wall, brush };
    SCollisionPartSource floor;
    floor.name = "Floor";
    floor.groundType = 16;
    floor.flags = kRoomPartSwitchable;
    floor.box = kUnitBox;
    r.collisionParts = { floor };
    // One triangle, whose face names collision part 0. The record is valid only while the room has
    // at least that one collision part.
    const CVector v[3] = { CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1) };
    const u16 tri[3] = { 0, 1, 2 };
    r.tree = writeTriangleTree(v, 3, tri, 1);
    // A visible room is an index with an optional flag in the same word. The second entry is room
    // 2 with the flag set, and it is accepted in a set of 4 rooms.
    r.pvs = { 1, 2 | kDoorwayLinkFlag };
    r.lights = { 0, 1, 255 };
    r.adjacentRooms = { 1, 3 };
    r.streamOffset = 100;
    r.streamSize = 200;
    r.box = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 4, 1));
    return r;
}

// Reads a record as a room of a set of 4 rooms, the bound for its visible and adjacent rooms. The
// reason is copied out because the error string ends with this call; after a success it is empty.
bool readRoom(CRoom& room, const std::vector<u8>& bytes, std::string* reason = nullptr)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    DynamicString error;
    const bool ok = room.loadBinaryBasic(in, 4, error);
    if (reason)
        *reason = (const char*)error;
    return ok;
}

TEST(RoomRecord, ReadsWhatTheWriterWrites)
{
    CRoom room;
    ASSERT_TRUE(readRoom(room, writeRoomRecord(fullRoom())));
    EXPECT_STREQ("Hall", room.name);
    EXPECT_TRUE(room.outdoor);
    EXPECT_FALSE(room.simpleVisibility);
    EXPECT_TRUE(room.sky);
    EXPECT_EQ(7, room.reverbType);
    EXPECT_EQ(2, room.skyLayer);
    EXPECT_STREQ("hall_light", room.lightMap.texture.name);
    EXPECT_EQ(-1, room.lightMap.texture.slot) << "never bound: looked up by name";
    EXPECT_EQ(8, room.lightMap.format.width);
    ASSERT_EQ(1, room.streamedTextureCount);
    EXPECT_STREQ("floor", room.streamedTextures[0].texture.name);
    EXPECT_EQ((std::vector<int>{ 0, 3 }), std::vector<int>(room.probes, room.probes + room.probeCount));
    ASSERT_EQ(2, room.renderPartCount);
    EXPECT_EQ(5, room.renderParts[0].materialIndex);
    // A part keeps a hash of its name that ignores case, so the hash of "wall" matches the part
    // written as "Wall".
    EXPECT_EQ(computeStringHashIgnoreCase("wall", 0), room.renderParts[0].nameHash);
    EXPECT_EQ(64, room.renderParts[0].dataSize);
    EXPECT_EQ(1, room.renderParts[0].faceCount);
    EXPECT_EQ(2, room.renderParts[1].brushInstance);
    ASSERT_EQ(1, room.collisionPartCount);
    EXPECT_EQ(16u, room.collisionParts[0].groundType);
    EXPECT_EQ(-1, room.collisionParts[0].breakerIndex);
    ASSERT_NE(nullptr, room.tree);
    ASSERT_FALSE(room.tree->isEmpty());
    // The tree points back at the room it was read into, so the room must not move while the tree
    // is in use.
    EXPECT_EQ(&room, room.tree->getTree()->room);
    // Comparing whole vectors checks the count and the entries in one step, and the flag bit along
    // with them.
    EXPECT_EQ((std::vector<u32>{ 1, 2 | kDoorwayLinkFlag }), std::vector<u32>(room.pvs, room.pvs + room.pvsCount));
    EXPECT_EQ((std::vector<int>{ 0, 1, 255 }),
              std::vector<int>(room.staticLights, room.staticLights + room.staticLightCount));
    EXPECT_EQ((std::vector<int>{ 1, 3 }), std::vector<int>(room.adjacentRooms, room.adjacentRooms + room.adjacentRoomCount));
    EXPECT_EQ(100, room.streamOffset);
    EXPECT_EQ(200, room.streamSize);
    // The record gives only the place and size of the streamed block. Reading the record does not
    // load that geometry.
    EXPECT_FALSE(room.isStreamingGeometryLoaded());
    EXPECT_EQ(CVector(1, 4, 1), room.box.max);

    CRoom::SStats stats;
    room.getMemoryUsage(&stats, *gPortalSet);
    EXPECT_EQ(2, stats.renderParts);
    // The one polygon is the wall's; the brush instance adds none.
    EXPECT_EQ(1, stats.renderPolygons);
    // 24 bytes for each of the two part records and 64 of data, 112 in all.
    EXPECT_EQ(24 + 64 + 24, stats.renderBytes) << "each part's record, the wall's data";
    EXPECT_EQ(1, stats.collisionParts);
    EXPECT_EQ(1, stats.collisionPolygons);
    // Without the tree's stated size the terms add up to 652: 64 + 8 + 240 + 100 + 240, where the
    // 100 is the bracketed sum for the single face. A change to the layout of any of these
    // structures has to be followed here.
    EXPECT_EQ(64 + 8 + (int)room.tree->getStatedSize() + 240 + (8 + 40 + 12 + 36 + 4) + 240, stats.collisionBytes)
        << "the part, the tree, its block and the lanes of its one face, and the rays' tree of the same";
}

TEST(RoomRecord, DamagedRecordsAreRefusedAndLeaveTheRoomEmpty)
{
    // Each case spoils one thing in an otherwise valid room. The counts lie one past their limits,
    // such as 65 of 64 and 201 of 200, and are filled with index 0, which is valid, so only the
    // count can be at fault. The adjacent rooms 2 and 9 show that entries after the first are
    // checked too. The lambdas capture nothing, so they fit in plain function pointers.
    struct SCase {
        const char* what;
        void (*damage)(SRoomSource&);
        const char* reason;
    } const cases[] = {
        { "65 probes", [](SRoomSource& r) { r.probes.assign(65, 0); }, "CRoom::loadBinaryBasic - 65 probes (at most 64)" },
        { "a probe past the set's table", [](SRoomSource& r) { r.probes = { 256 }; }, "CRoom::loadBinaryBasic - Probe 256" },
        { "201 visible rooms", [](SRoomSource& r) { r.pvs.assign(201, 0); },
          "CRoom::loadBinaryBasic - 201 visible rooms (at most 200)" },
        { "a visible room past the set's rooms", [](SRoomSource& r) { r.pvs = { 4 }; },
          "CRoom::loadBinaryBasic - Visible room 4 of 4" },
        { "129 lights", [](SRoomSource& r) { r.lights.assign(129, 0); },
          "CRoom::loadBinaryBasic - 129 lights (at most 128)" },
        { "a light past the set's table", [](SRoomSource& r) { r.lights = { -1 }; }, "CRoom::loadBinaryBasic - Light -1" },
        { "33 adjacent rooms", [](SRoomSource& r) { r.adjacentRooms.assign(33, 0); },
          "CRoom::loadBinaryBasic - 33 adjacent rooms (at most 32)" },
        { "an adjacent room past the set's rooms", [](SRoomSource& r) { r.adjacentRooms = { 2, 9 }; },
          "CRoom::loadBinaryBasic - Adjacent room 9 of 4" },
        { "a face naming a collision part the room lacks", [](SRoomSource& r) { r.collisionParts.clear(); },
          "CRoom::loadBinaryBasic - A face names collision part 0 of 0" },
        { "a damaged tree", [](SRoomSource& r) { r.tree[0] = 4; }, "CBoundingVolumeTree::loadBinary - Version mismatch" },
        { "a negative streamed size", [](SRoomSource& r) { r.streamSize = -1; },
          "CRoom::loadBinaryBasic - Streamed block of -1 bytes" },
    };
    for (const SCase& c : cases) {
        // A fresh source for each case, so that damage does not carry over to the next.
        SRoomSource source = fullRoom();
        c.damage(source);
        CRoom room;
        std::string reason;
        EXPECT_FALSE(readRoom(room, writeRoomRecord(source), &reason)) << c.what;
        EXPECT_EQ(c.reason, reason) << c.what;
        // Whichever field is refused, the parts, the tree, the visible rooms and the probes must
        // all be gone, so that a caller does not meet a half-read room.
        EXPECT_EQ(0, room.renderPartCount) << c.what;
        EXPECT_EQ(nullptr, room.tree) << c.what;
        EXPECT_EQ(0, room.pvsCount) << c.what;
        EXPECT_EQ(0, room.probeCount) << c.what;
    }
    // Every record cut short is refused.
    const std::vector<u8> whole = writeRoomRecord(fullRoom());
    // Tries every length from 0 to one byte short of the whole. Each read has to notice the end of
    // the stream, and no field at the tail is optional.
    for (size_t size = 0; size < whole.size(); size++) {
        CRoom room;
        EXPECT_FALSE(readRoom(room, std::vector<u8>(whole.begin(), whole.begin() + (long)size))) << size;
    }
}

TEST(RoomRecord, OtherRecordsReadBackAndRefuseDamage)
{
    SDoorwaySource d;
    d.points = { CVector(1, 0, 0), CVector(1, 2, 0), CVector(1, 2, 3) };
    d.rooms[0] = 3;
    d.rooms[1] = 1;
    d.renderWords[0] = d.renderWords[1] = 4;
    std::vector<u8> bytes = writeDoorwayRecord(d);
    // A doorway record has a fixed size, and readBinary takes a bare pointer with no length. The
    // caller must therefore provide kRecordSize bytes.
    ASSERT_EQ((size_t)SDoorway::kRecordSize, bytes.size());
    SDoorway doorway;
    DynamicString error;
    ASSERT_TRUE(doorway.readBinary(bytes.data(), 4, error));
    EXPECT_EQ(3, doorway.pointCount);
    EXPECT_EQ(CVector(1, 2, 3), doorway.points[2]);
    // The links are the two rooms in the order of the record, 3 and then 1.
    EXPECT_EQ(2, doorway.linkCount);
    EXPECT_EQ(3u, doorway.links[0]);
    EXPECT_EQ(1u, doorway.links[1]);
    // A doorway is closed when it has just been read.
    EXPECT_TRUE(doorway.isClosed());
    struct SDoorwayCase {
        int points, room0, room1;
        const char* reason;
    } const doorwayCases[] = {
        { 12, 0, 1, "SDoorway - 12 outline points (at most 11)" },
        { 3, 0, 4, "SDoorway - Room 4 of 4" },
        { 3, -1, 1, "SDoorway - Room -1 of 4" },
    };
    for (const SDoorwayCase& c : doorwayCases) {
        SDoorwaySource damaged = d;
        damaged.rooms[0] = c.room0;
        damaged.rooms[1] = c.room1;
        bytes = writeDoorwayRecord(damaged);
        // The point count is written straight into the record at byte 124, so the 12 of the first
        // case stands there without twelve points behind it. The other cases write the same 3
        // again and fail on a room.
        memcpy(&bytes[124], &c.points, 4);
        EXPECT_FALSE(doorway.readBinary(bytes.data(), 4, error)) << c.reason;
        EXPECT_STREQ(c.reason, (const char*)error);
    }

    SLightSource l;
    l.name = "Lamp";
    l.position = CVector(1, 2, 3);
    l.type = 0;
    l.colour = 0x102030;
    l.innerRange = 3;
    l.castActorShadows = 1;
    l.rooms = { 0, 3 };
    l.thirdTexture = "lamp_glow";
    CPortalLight light;
    bytes = writeLightRecord(l);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(light.loadBinary(in, 4, error)) << (const char*)error;
    EXPECT_STREQ("Lamp", light.name);
    // The type is stored as a number, and 0 reads back as a spot light.
    EXPECT_EQ(eLightSpot, light.lightType);
    EXPECT_EQ(0x102030u, light.colour);
    EXPECT_EQ(3.0f, light.innerRange);
    EXPECT_TRUE(light.castActorShadows);
    EXPECT_FALSE(light.castSetShadows);
    // The source above sets no size, so this is the default.
    EXPECT_EQ(CVector(32, 32, 32), light.size);
    EXPECT_EQ((std::vector<int>{ 0, 3 }), std::vector<int>(light.rooms, light.rooms + light.roomCount));
    // The third texture's name ends up in a texture record that the light owns.
    ASSERT_NE(nullptr, light.ownedTexture);
    EXPECT_STREQ("lamp_glow", light.ownedTexture->name);
    // Nothing in the source switches the light on; it is on once loaded.
    EXPECT_TRUE(light.on);
    struct SLightCase {
        const char* what;
        void (*damage)(SLightSource&);
        const char* reason;
    } const lightCases[] = {
        { "a type no light has", [](SLightSource& s) { s.type = 7; }, "CPortalLight::loadBinary - Light 'Lamp' has type 7" },
        { "more rooms than the set", [](SLightSource& s) { s.rooms.assign(5, 0); },
          "CPortalLight::loadBinary - Light 'Lamp' lists 5 rooms of 4" },
        { "a room past the set's", [](SLightSource& s) { s.rooms = { 4 }; },
          "CPortalLight::loadBinary - Light 'Lamp' names room 4 of 4" },
    };
    // The same light is loaded again in each case. It held two rooms from the good record, so a
    // room count of 0 shows that a failed load also drops what an earlier one had read.
    for (const SLightCase& c : lightCases) {
        SLightSource damaged = l;
        c.damage(damaged);
        bytes = writeLightRecord(damaged);
        CInStreamMemory damagedIn(bytes.data(), (int)bytes.size());
        EXPECT_FALSE(light.loadBinary(damagedIn, 4, error)) << c.what;
        EXPECT_STREQ(c.reason, (const char*)error) << c.what;
        EXPECT_EQ(0, light.roomCount) << c.what;
    }
    bytes = writeLightRecord(l);
    for (size_t size = 0; size < bytes.size(); size++) {
        // The buffer stays whole and only the stated size shrinks, so the loader has to go by the
        // stream's end.
        CInStreamMemory cut(bytes.data(), (int)size);
        EXPECT_FALSE(light.loadBinary(cut, 4, error)) << size;
    }
    light.freeMemory();

    SProbeSource p;
    p.position = CVector(4, 5, 6);
    p.cubeTexture.name = "cube";
    p.envTexture.name = "env";
    bytes = writeProbeRecord(p);
    CLightingProbe probe;
    CInStreamMemory probeIn(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(probe.loadBinary(probeIn));
    EXPECT_EQ(CVector(4, 5, 6), probe.position);
    // The source sets no direction, so this one, straight down, is the default.
    EXPECT_EQ(CVector(0, -1, 0), probe.vector);
    // This probe names both its cube texture and its environment texture.
    EXPECT_TRUE(probe.qualifies());
    CInStreamMemory shortProbe(bytes.data(), (int)bytes.size() - 1);
    EXPECT_FALSE(probe.loadBinary(shortProbe));
}

TEST(Room, TheReferencePointStandsAtMost5AboveTheFloor)
{
    // The point is the middle of the box, but at most 5 above its floor, with each coordinate
    // rounded to a whole number. Halves round upwards, also below zero: the fourth box has its
    // middle at (-1.5, 0.5, -2.5), which gives (-1, 1, -2). The third box is 30 high, so 5
    // replaces its middle of 15.
    struct SCase {
        CBoundingBox3D box;
        CVector point;
        int points;
    } const cases[] = {
        { CBoundingBox3D(CVector(0, 0, 0), CVector(4, 10, 6)), CVector(2, 5, 3), 8 },
        { CBoundingBox3D(CVector(0, 1, 0), CVector(4, 5, 6)), CVector(2, 3, 3), 8 },
        { CBoundingBox3D(CVector(0, 0, 0), CVector(3, 30, 5)), CVector(2, 5, 3), 8 },   // 1.5 and 2.5 round up
        { CBoundingBox3D(CVector(-3, 0, -5), CVector(0, 1, 0)), CVector(-1, 1, -2), 8 },
        { CBoundingBox3D(CVector(1, 0, 0), CVector(0, 1, 1)), CVector(0, 0, 0), 0 },   // empty
    };
    CPortalSet& set = *gPortalSet;
    for (const SCase& c : cases) {
        CRoom room;
        // The room has no geometry; everything checked here comes from the box alone.
        room.box = c.box;
        room.computeBoundingBox(set);
        EXPECT_EQ(c.point, room.referencePoint) << c.box.max.y;
        // The points are the box's 8 corners. The last box has its minimum x above its maximum, so
        // it counts as empty and has none; the corner check below must skip it.
        EXPECT_EQ(c.points, room.pointCount);
        if (c.points) {
            // The points follow the numbering of corner(), so the same index names the same corner
            // in both.
            EXPECT_EQ(c.box.corner(5), room.points[5]);
        }
    }
}

TEST(Doorway, AFlatBoxIsNotDegenerate)
{
    // A doorway's box must be thin along exactly one axis, thin meaning less than 0.5. Two thin
    // axes leave a line, three a point, and none a solid block, and all of these are degenerate.
    // The extent 0.4 is thin and 0.5 is not.
    struct SCase {
        CVector extent;
        bool degenerate;
    } const cases[] = {
        { CVector(2, 0.1f, 3), false },
        { CVector(0.4f, 2, 3), false },
        { CVector(2, 0.1f, 0.1f), true },
        { CVector(2, 2, 2), true },
        { CVector(0, 0, 0), true },
        { CVector(2, 0.5f, 3), true },   // 0.5 is not thin
    };
    // The boxes start at (1, 1, 1), so the extent has to be taken as a difference. 1.5 - 1 is
    // exactly 0.5 in floating point, so the boundary case is not blurred.
    for (const SCase& c : cases)
        EXPECT_EQ(c.degenerate, SDoorway::isDegenerate(CBoundingBox3D(CVector(1, 1, 1), CVector(1, 1, 1) + c.extent)))
            << c.extent.x << " " << c.extent.y << " " << c.extent.z;
    SDoorway d;
    d.pointCount = 3;
    d.points[0] = CVector(1, 0, 0);
    d.points[1] = CVector(1, 2, 3);
    d.points[2] = CVector(1, 1, -1);
    CBoundingBox3D box;
    // The box takes the least and greatest value on each axis separately: its z runs from -1 of
    // the third point to 3 of the second. The second argument may be null.
    d.getBoundingBox(&box, nullptr);
    EXPECT_EQ(CVector(1, 0, -1), box.min);
    EXPECT_EQ(CVector(1, 2, 3), box.max);
}

// A game that counts the part switches it is told of.
class CPartsGame : public CTestGame {
public:
    void notifySetGeometryPartStatusChanged(CRoom*, bool render, bool collision) override
    {
        // The count adds up over the calls, while the two flags keep what the last call said. A
        // step that tells nobody leaves them as they were.
        told++;
        renderChanged = render;
        collisionChanged = collision;
    }
    int told = 0;
    bool renderChanged = false, collisionChanged = false;
};

TEST(Room, EnablingPartsByNameCountsAndSwitchesTheSwitchableOnes)
{
    // The game made below lives only in the inner block. The pointer is kept here and put back
    // after that block, so the global does not go on naming a game that has been destroyed.
    CGameBase* saved = gGameBase;
    {
        CPartsGame game;
        CRoom room;
        ASSERT_TRUE(room.allocGeometryMemory(3, 1));
        // All three names hash alike, as does the collision part's "door", so one name reaches
        // four parts. Their flags differ: the first is switchable and on, the second switchable
        // and off, the third not switchable.
        const char* names[3] = { "Door", "DOOR", "Door" };
        const u32 flags[3] = { kRoomPartSwitchable, kRoomPartSwitchable | kRoomPartDisabled, 0 };
        for (int i = 0; i < 3; i++) {
            room.renderParts[i].nameHash = computeStringHashIgnoreCase(names[i], 0);
            room.renderParts[i].flags = flags[i];
        }
        room.collisionParts[0].nameHash = computeStringHashIgnoreCase("door", 0);
        room.collisionParts[0].flags = kRoomPartSwitchable;
        room.collisionParts[0].box = kUnitBox;
        // The rows run in order on the same room. Flag 2 only counts, 1 enables and 0 disables.
        // The count is 3 in each row that names the door, as the part that is not switchable is
        // left out, and it does not depend on how many parts changed. In the third row only the
        // second render part was off, so only render is reported; the last row turns off render
        // and collision parts together.
        struct SCase {
            const char* name;
            int flag;
            int count;
            u32 render0, render1, collision;
            int told;
            bool renderTold, collisionTold;
        } const cases[] = {
            { "Window", 0, 0, 0, 0x1000, 0, 0, false, false },
            { "door", 2, 3, 0, 0x1000, 0, 0, false, false },
            { "door", 1, 3, 0, 0, 0, 1, true, false },
            { "door", 1, 3, 0, 0, 0, 1, true, false },   // already on: nobody is told
            { "Door", 0, 3, 0x1000, 0x1000, 0x1000, 2, true, true },
        };
        for (const SCase& c : cases) {
            EXPECT_EQ(c.count, room.enableParts(c.name, c.flag)) << c.name << c.flag;
            EXPECT_EQ(c.render0, room.renderParts[0].flags & kRoomPartDisabled) << c.name << c.flag;
            EXPECT_EQ(c.render1, room.renderParts[1].flags & kRoomPartDisabled) << c.name << c.flag;
            EXPECT_EQ(0u, room.renderParts[2].flags & kRoomPartDisabled) << "not switchable";
            EXPECT_EQ(c.collision, room.collisionParts[0].flags & kRoomPartDisabled) << c.name << c.flag;
            EXPECT_EQ(c.told, game.told) << c.name << c.flag;
            EXPECT_EQ(c.renderTold, game.renderChanged) << c.name << c.flag;
            EXPECT_EQ(c.collisionTold, game.collisionChanged) << c.name << c.flag;
        }
        // The last row left the switchable parts disabled, so the reset has something to undo.
        room.resetState();
        EXPECT_EQ(0u, room.renderParts[0].flags & kRoomPartDisabled) << "a reset enables every part";
        EXPECT_EQ(0u, room.collisionParts[0].flags & kRoomPartDisabled);
    }
    gGameBase = saved;
}

} // namespace
