// A level set read whole from its binary file "sets\<name>.bst", written by
// the set writer: the header's versions, the settings, the limits of the
// tables, files cut short, and the rooms' streamed blocks read into the
// streaming heap.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "game/gameview.h"
#include "platform/gx/texture_formats.h"
#include "platform/system.h"
#include "render/resources/renderpacket_writer.h"
#include "render/scene/editor_tools.h"
#include "support/model_support.h"
#include "support/pod_support.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"

namespace {

// Everything but the name and the box stays at its default: no neighbours, no parts and no lights.
SRoomSource boxRoom(const char* name, const CVector& min, const CVector& max)
{
    SRoomSource room;
    room.name = name;
    room.box = CBoundingBox3D(min, max);
    return room;
}

// Two rooms side by side joined by a doorway in the plane x = 10.
SSetFileSource twoRooms()
{
    SSetFileSource set;
    set.rooms = { boxRoom("Hall", CVector(0, 0, 0), CVector(10, 10, 10)),
                  boxRoom("Wing", CVector(10, 0, 0), CVector(20, 10, 10)) };
    set.rooms[0].adjacentRooms = { 1 };
    set.rooms[1].adjacentRooms = { 0 };
    // Each sees the other through the doorway, as the disc builder floods them.
    set.rooms[0].pvs = { 0, 0x80000000u, 1 };
    set.rooms[1].pvs = { 1, 0x80000000u, 0 };
    SDoorwaySource door;
    // An upright rectangle on the wall the two boxes share, 8 high and 4 wide, from z 2 to 6.
    door.points = { CVector(10, 0, 2), CVector(10, 8, 2), CVector(10, 8, 6), CVector(10, 0, 6) };
    door.rooms[0] = 0;
    door.rooms[1] = 1;
    set.doorways = { door };
    SLightSource lamp;
    lamp.name = "WingLamp";
    // The link between light and room is written on both sides: the lamp names room 1, and room 1
    // lists light 0.
    lamp.rooms = { 1 };
    set.lights = { lamp };
    set.rooms[1].lights = { 0 };
    return set;
}

// A source the writer refuses fails the test with the writer's message but does not stop it. The
// string is built from a range, so zero bytes inside the file are kept.
std::string bytesOf(const SSetFileSource& set)
{
    std::vector<u8> out;
    DynamicString error;
    EXPECT_TRUE(writeSetFile(set, out, error)) << (const char*)error;
    return std::string(out.begin(), out.end());
}

// The set is one global object, so it is emptied before a test as well as after it, whatever an
// earlier test left loaded.
class SetFile : public ModelCacheTest {
protected:
    void SetUp() override
    {
        ModelCacheTest::SetUp();
        gPortalSet->unload();
    }
    void TearDown() override
    {
        gPortalSet->unload();
        ModelCacheTest::TearDown();
    }

    // Warnings are dropped, as these tests look only at the result and the error text.
    bool load(const char* name, DynamicString& error)
    {
        CStrList warnings;
        return gPortalSet->load(name, error, warnings);
    }
};

TEST_F(SetFile, HeaderVersionsAreCheckedInOrderAndOnlyTheFirstWrongOneIsReported)
{
    // The first number is the place of the version in the header. Light properties, at 8, have two
    // readable versions, 40 and 41, and the neighbours on both sides are refused; the other
    // versions tried here have to match exactly.
    static const struct {
        int word;
        u32 value;
        bool loads;
        const char* error;
    } cases[] = {
        { 8, 41, true, "" },
        { 8, 40, true, "" },
        { 8, 39, false, "Error loading set Hall. Wrong light properties version 39, current version is 41" },
        { 8, 42, false, "Error loading set Hall. Wrong light properties version 42, current version is 41" },
        { 0, 126, false, "Error loading set Hall. Wrong .BST version 126, current version is 127." },
        { 2, 24, false, "Error loading set Hall. Wrong Material version 24, current version is 25" },
        { 5, 10, false, "Error loading set Hall. Wrong breaker version 10, current version is 11" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        SSetFileSource set = twoRooms();
        set.versions[c.word] = c.value;
        // A later word wrong as well is never reached.
        if (c.word < 7)
            set.versions[7] = 99;
        disc.addFile("sets/Hall.bst", bytesOf(set));
        DynamicString error;
        EXPECT_EQ(c.loads, load("Hall", error));
        EXPECT_STREQ(c.error, (const char*)error);
        // A refused header must leave no rooms behind, not a set half filled.
        EXPECT_EQ(c.loads ? 2 : 0, gPortalSet->getRoomCount());
        EXPECT_EQ(c.loads, gPortalSet->isLoaded());
        gPortalSet->unload();
    }
}

TEST_F(SetFile, TheSetsRecordsAndSettingsLoad)
{
    SSetFileSource set = twoRooms();
    set.streamingHeapSize = 4096;
    set.initFlag = 1;
    set.ambient = CVector(0.25f, 0.5f, 0.75f);
    set.fogColour[0] = 200;
    set.fogNear = 10;
    set.fogFar = 90;
    set.largeAllOutdoorSetFlag = 1;
    set.globalWaterVis = { 0, 1 };
    disc.addFile("sets/Hall.bst", bytesOf(set));

    DynamicString error;
    // Start values the file does not hold, so a call that forgot to write them would be caught.
    int heap = -1;
    bool flag = false;
    // Reads the heap size and the flag from the file ahead of the full load below.
    ASSERT_TRUE(gPortalSet->loadInitializationData("Hall", &heap, &flag, error)) << (const char*)error;
    EXPECT_EQ(4096, heap);
    EXPECT_TRUE(flag);
    // The folder and the extension are dropped: the set is still read from sets\Hall.bst and is
    // called plain Hall.
    ASSERT_TRUE(load("levels\\Hall.pst", error)) << (const char*)error;
    EXPECT_STREQ("Hall", gPortalSet->getSetName());
    ASSERT_EQ(2, gPortalSet->getRoomCount());
    EXPECT_STREQ("Wing", gPortalSet->getRoom(1)->name);
    EXPECT_EQ(1, gPortalSet->getDoorwayCount());
    ASSERT_EQ(1, gPortalSet->getPortalLightCount());
    EXPECT_STREQ("WingLamp", gPortalSet->getPortalLight(0)->name);
    EXPECT_FLOAT_EQ(0.5f, gPortalSet->currentAmbient.green);
    EXPECT_EQ(200, gPortalSet->currentFog.red);
    EXPECT_FLOAT_EQ(90.0f, gPortalSet->currentFog.endDistance);
    // The all-outdoor mode is never run, whatever the file says.
    EXPECT_EQ(0, gPortalSet->largeAllOutdoorSetFlag);
    EXPECT_EQ(0, gPortalSet->globalWaterVis[0]);
    EXPECT_EQ(1, gPortalSet->globalWaterVis[1]);
    // The doorway links both rooms in the scene graph; the BSP is the file's.
    const CRoom& hall = *gPortalSet->getRoom(0);
    ASSERT_EQ(1, hall.linkCount);
    // A link is a flag together with an index; here it is doorway 0.
    EXPECT_EQ(kDoorwayLinkFlag | 0u, hall.links[0]);
    EXPECT_EQ(1, hall.adjacentDoorwayCount);
    // The points lie in the middle of each room, and x = 30 is past the Wing's end at 20, where
    // the answer is -1.
    EXPECT_EQ(0, gPortalSet->findRoomForPoint(CVector(5, 5, 5)));
    EXPECT_EQ(1, gPortalSet->findRoomForPoint(CVector(15, 5, 5)));
    EXPECT_EQ(-1, gPortalSet->findRoomForPoint(CVector(30, 5, 5)));
}

TEST_F(SetFile, ASetWithoutRoomsGetsTheFixedBox)
{
    // A source with nothing filled in is still a valid file, so having no rooms is not an error.
    disc.addFile("sets/Empty.bst", bytesOf(SSetFileSource()));
    DynamicString error;
    ASSERT_TRUE(load("Empty", error)) << (const char*)error;
    EXPECT_EQ(0, gPortalSet->getRoomCount());
    const CBoundingBox3D& box = gPortalSet->getBoundingBox();
    EXPECT_EQ(-8191.75f, box.min.x);
    EXPECT_EQ(8191.75f, box.max.y);
    EXPECT_EQ(8191.75f, box.max.z);

    // A set with a room has the room's box, and a streaming reset leaves the
    // data of a part lent to it, which no streamed block holds, in place.
    CSetBuilder builder;
    ASSERT_EQ(0, builder.addRoom("Built", CBoundingBox3D(CVector(1, 2, 3), CVector(4, 5, 6))));
    ASSERT_TRUE(builder.load(error)) << (const char*)error;
    EXPECT_EQ(CVector(1, 2, 3), gPortalSet->getBoundingBox().min);
    EXPECT_EQ(CVector(4, 5, 6), gPortalSet->getBoundingBox().max);
    // The part and its bytes are lent to the set by address, so both are static and outlive this
    // block.
    alignas(32) static u8 data[32];
    static CRenderPart part;
    part.data = (const SGCPacketHeader*)data;
    ASSERT_TRUE(gPortalSet->setRoomRenderParts(0, &part, 1));
    gPortalSet->resetStreamingGeometry(false);
    EXPECT_EQ((const SGCPacketHeader*)data, part.data);
    gPortalSet->unload();
}

TEST_F(SetFile, DamagedFilesAreRefusedAndLeaveTheSetEmpty)
{
    // Each case spoils a fresh copy of the two valid rooms in one way and names the exact message.
    // The functions capture nothing, which lets them be stored as plain function pointers in the
    // table.
    static const struct {
        const char* what;
        void (*spoil)(SSetFileSource&);
        const char* error;
    } cases[] = {
        { "rooms past the table", [](SSetFileSource& s) { s.roomCountOverride = 513; },
          "Error loading set Bad. The set has 513 rooms, more than 512" },
        { "materials past the table", [](SSetFileSource& s) { s.materialCountOverride = 769; },
          "Error loading set Bad. The set has 769 materials, more than 768" },
        { "a breaker naming a missing room",
          [](SSetFileSource& s) {
              SBreakerSource b;
              b.name = "Screen";
              b.parts.resize(1);
              // The second number of a map entry is the room and the third the part. Only rooms 0
              // and 1 exist, so room 5 is the one reported.
              b.map = { { 0, 5, 0, false } };
              s.breakers = { b };
          },
          "Error loading set Bad. Breaker part map entry 0 names missing room 5" },
        { "a breaker naming a missing part",
          [](SSetFileSource& s) {
              SBreakerSource b;
              b.parts.resize(1);
              // Room 1 exists this time, but the breaker has a single part, number 0, so part 3 is
              // what fails.
              b.map = { { 0, 1, 3, true } };
              s.breakers = { b };
          },
          "Error loading set Bad. Breaker part map entry 0 names missing part 3" },
        { "a room seeing a doorway past the set's",
          [](SSetFileSource& s) { s.rooms[1].pvs.push_back(0x80000001u); },
          "Error loading set Bad. Room 'Wing' sees doorway 1 of 1" },
        { "a wrong navigation version", [](SSetFileSource& s) { s.navVersion = 61; },
          "Error loading set Bad. Bad Navigation data file version. Current version is 62" },
        // The ambient sample reads six faces of 4 x 4 words of a probe's cube.
        { "a probe's cube of 2 x 2 texels",
          [](SSetFileSource& s) {
              SProbeSource p;
              p.cubeTexture = { "cube", { eTextureTypeCubeMap32Bit, 2, 2, 0, 0, 0, 0 } };
              s.probes = { p };
          },
          "Error loading set Bad. Lighting probe 0: its cube texture 'cube' is not a 32-bit cube of six 4 x 4 "
          "faces" },
        { "a probe's cube that is a flat picture",
          [](SSetFileSource& s) {
              SProbeSource p;
              // The size is right at 4 x 4; only the type is wrong. Together with the case before,
              // this shows that size and type are both checked.
              p.cubeTexture = { "cube", { 3, 4, 4, 0, 0, 0, 0 } };
              s.probes = { p };
          },
          "Error loading set Bad. Lighting probe 0: its cube texture 'cube' is not a 32-bit cube of six 4 x 4 "
          "faces" },
        // Its pictures come with one room's block.
        { "a probe listed by two rooms",
          [](SSetFileSource& s) {
              s.probes.resize(1);
              s.rooms[0].probes = { 0 };
              s.rooms[1].probes = { 0 };
          },
          "Error loading set Bad. Probe 0 is listed twice, by room 'Hall' and room 'Wing'" },
        { "a texture carried by two rooms' blocks",
          [](SSetFileSource& s) {
              // Names are compared without regard to case, and a room's light map counts as a
              // streamed texture just as those in its list do.
              s.rooms[0].streamedTextures = { { "floor.tga", {} } };
              s.rooms[1].lightMap = { "FLOOR.tga", {} };
          },
          "Error loading set Bad. The texture 'FLOOR.tga' streams twice, with room 'Hall' and room 'Wing'" },
        { "a probe's picture that is a room's texture too",
          [](SSetFileSource& s) {
              SProbeSource p;
              // The probe belongs to the Wing, so its picture comes in the Wing's block, where the
              // room's own texture has the same name. The message therefore names that room twice.
              p.envTexture.name = "glow";
              s.probes = { p };
              s.rooms[1].probes = { 0 };
              s.rooms[1].streamedTextures = { { "glow", {} } };
          },
          "Error loading set Bad. The texture 'glow' streams twice, with room 'Wing' and room 'Wing'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSetFileSource set = twoRooms();
        c.spoil(set);
        // The same file name is written over for each case, so a failed load must not hold on to
        // anything of the file before.
        disc.addFile("sets/Bad.bst", bytesOf(set));
        DynamicString error;
        EXPECT_FALSE(load("Bad", error));
        EXPECT_STREQ(c.error, (const char*)error);
        EXPECT_EQ(0, gPortalSet->getRoomCount());
        EXPECT_FALSE(gPortalSet->isLoaded());
    }
    DynamicString error;
    EXPECT_FALSE(load("Missing", error));
    EXPECT_STREQ("Error loading set Missing. Can't open Missing.bst.", (const char*)error);
}

TEST_F(SetFile, AFileCutAnywhereIsRefused)
{
    // The step of 7 shares no factor with 4, so the cuts fall at every position within a 4-byte
    // word. The first cut leaves an empty file.
    const SSetFileSource set = twoRooms();
    const std::string whole = bytesOf(set);
    // Every cut short of the navigation block's end fails; none crashes.
    for (size_t cut = 0; cut + 4 < whole.size(); cut += 7) {
        disc.addFile("sets/Cut.bst", whole.substr(0, cut));
        DynamicString error;
        EXPECT_FALSE(load("Cut", error)) << cut;
        EXPECT_EQ(0, gPortalSet->getRoomCount()) << cut;
    }
}

// ---- Streaming --------------------------------------------------------------------------

// A packet of one triangle whose corner sits at x, so that each room's data
// differs.
std::vector<u8> trianglePacket(float x)
{
    // Three corners: (x, 0, 0), (x + 1, 0, 0) and (x, 1, 0). The mesh only points at these arrays,
    // so the packet has to be written before the function returns.
    const f32 positions[] = { x, 0, 0, x + 1, 0, 0, x, 1, 0 };
    const u32 triangles[] = { 0, 1, 2 };
    SPacketMesh mesh;
    mesh.positions = positions;
    mesh.vertexCount = 3;
    mesh.triangles = triangles;
    mesh.triangleCount = 1;
    std::vector<u8> packet;
    DynamicString error;
    EXPECT_TRUE(writeRenderPacket(mesh, SPacketLayout(), packet, error)) << (const char*)error;
    return packet;
}

// Each room draws one triangle from its streamed block.
SSetFileSource streamedRooms(bool withDoorway)
{
    SSetFileSource set = twoRooms();
    // The doorway entries have to leave the lists together with the doorway, since a list that
    // names a doorway the set lacks is refused. The rooms still see each other directly, so both
    // stay wanted.
    if (!withDoorway) {
        set.doorways.clear();
        set.rooms[0].pvs = { 0, 1 };
        set.rooms[1].pvs = { 1, 0 };
    }
    // A material record by name, padded to 4 bytes.
    set.materials = { { 'p', 'l', 'a', 'i', 'n', 0, 0, 0 } };
    for (size_t r = 0; r < set.rooms.size(); r++) {
        // Room 0 gets its corner at x = 1 and room 1 at x = 11, so one room's bytes cannot pass
        // for the other's.
        const std::vector<u8> packet = trianglePacket(1.0f + 10.0f * (float)r);
        SRenderPartSource part;
        part.name = "Floor";
        part.box = set.rooms[r].box;
        part.dataSize = (s32)packet.size();
        part.vertexCount = 3;
        part.faceCount = 1;
        set.rooms[r].renderParts = { part };
        // The blocks are added in room order: block r belongs to room r.
        set.roomBlocks.push_back(writeRoomBlock({ packet }, {}));
    }
    return set;
}

// Streaming depends on where the views are, so exactly one view is switched on and the old count
// put back later. The heap stays after a set is unloaded, and is freed only once the base TearDown
// has let go of the rooms in it.
class SetStreaming : public SetFile {
protected:
    void SetUp() override
    {
        SetFile::SetUp();
        savedViews = gGameViewCount;
        gGameViewCount = 1;
    }
    void TearDown() override
    {
        gGameViewCount = savedViews;
        SetFile::TearDown();
        gPortalSet->freeStreamingHeap();
    }

    void loadStreamed(const SSetFileSource& set)
    {
        disc.addFile("sets/Stream.bst", bytesOf(set));
        DynamicString error;
        ASSERT_TRUE(load("Stream", error)) << (const char*)error;
    }

    // The room's part draws from its block, and its bytes are the file's.
    void expectResident(int r, const std::vector<u8>& block)
    {
        const CRoom& room = *gPortalSet->getRoom(r);
        ASSERT_TRUE(room.streamLoaded) << r;
        ASSERT_NE(nullptr, room.streamAddress);
        // The block holds this one packet at its start, so the part's data and the block have the
        // same address. After a block has moved, this shows that the part's pointer moved with it.
        EXPECT_EQ((const void*)room.streamAddress, (const void*)room.renderParts[0].data) << r;
        EXPECT_EQ(0, memcmp(room.streamAddress, block.data(), block.size())) << r;
    }

    // Passes until both rooms are in: a room the views do not see is
    // started one a pass, and its read completes on a later one.
    static void streamBoth()
    {
        // The limit keeps a read that never completes from hanging the test. Running out is not
        // reported here; the caller's expectResident then fails on the room that is missing.
        for (int pass = 0; pass < 400; pass++) {
            if (gPortalSet->getRoom(0)->streamLoaded && gPortalSet->getRoom(1)->streamLoaded)
                return;
            gPortalSet->processStreamingGeometry(false);
            sleepThread(0.001);
        }
    }

    int savedViews = 0;
};

TEST_F(SetStreaming, ADemandedPassReadsEveryWantedRoomAndCompactionKeepsTheirData)
{
    const SSetFileSource set = streamedRooms(true);
    loadStreamed(set);
    ASSERT_TRUE(gPortalSet->isStreamingEnabled());
    // Both blocks must fit at the same time, or the passes below could never have both rooms in.
    EXPECT_GE(CPortalSet::getStreamingHeapSize(), (int)(set.roomBlocks[0].size() + set.roomBlocks[1].size()));
    // The memory report gives the heap's size.
    CCaptureOutStream report;
    gPortalSet->getMemoryUsageReport(report, false);
    char size[CEditorTools::kMemorySizeTextLength];
    CEditorTools::formatMemorySizeStringApprox(CPortalSet::getStreamingHeapSize(), size);
    EXPECT_NE(std::string::npos, report.text.find(std::string("Streaming geometry heap: ") + size + "\n"))
        << report.text;
    // Stands the view in the Hall. The refresh flag then makes the next pass a demanded one,
    // whatever the view did before.
    gMainView->position = CVector(5, 5, 5);
    gPortalSet->streamingRefresh = true;
    gPortalSet->processStreamingGeometry(false);
    EXPECT_TRUE(CPortalSet::lastStreamingPassDemanded());
    streamBoth();
    expectResident(0, set.roomBlocks[0]);
    expectResident(1, set.roomBlocks[1]);

    // Room 0 freed, the next demand compacts the heap first: room 1 moves
    // down and still draws its own data.
    u8* const before = gPortalSet->getRoom(1)->streamAddress;
    gPortalSet->freeRoomStreamingGeometry(0);
    gPortalSet->streamingRefresh = true;
    gPortalSet->processStreamingGeometry(false);
    // Room 1 lay behind room 0's block and slides into the gap. The address must change, while
    // expectResident below checks that the bytes and the part's pointer came along.
    EXPECT_NE(before, gPortalSet->getRoom(1)->streamAddress);
    streamBoth();
    expectResident(0, set.roomBlocks[0]);
    expectResident(1, set.roomBlocks[1]);
}

TEST_F(SetStreaming, BlocksAreReadFromTheSetsOwnBytesOnly)
{
    // A block reaching past the set's file, or past its entry in an archive
    // where the next file follows, is refused when the set loads: read, it
    // would be the next file's bytes.
    const SSetFileSource set = streamedRooms(true);
    const std::string whole = bytesOf(set);
    const std::string next(4096, 'x');
    loadStreamed(set);
    // Taken from a set that has really loaded, so the cuts and the expected message follow the
    // writer's own layout.
    const int offset = gPortalSet->getRoom(1)->streamOffset, size = gPortalSet->getRoom(1)->streamSize;
    gPortalSet->unload();
    // The Wing's block must be the last thing in the file. Only then does cutting half its size
    // off the end damage that block and nothing else.
    ASSERT_EQ(whole.size(), (size_t)(offset + size));
    struct SCase {
        const char* what;
        bool archive;
        size_t kept;   // bytes of the set's file
    } const cases[] = {
        { "whole, in an archive before another file", true, whole.size() },
        { "cut in its second block", false, whole.size() - (size_t)size / 2 },
        { "cut in its second block, in an archive before another file", true, whole.size() - (size_t)size / 2 },
        { "cut before its second block, in an archive", true, (size_t)offset },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = whole.substr(0, c.kept);
        CScopedPodSystem system;
        if (c.archive) {
            // The file behind the set is 4096 bytes long, so a read past the set's end would
            // succeed and bring in its x's. Only a check against the entry's own size can refuse
            // it.
            disc.addFile("WIISET.POD", makePod(5, { { "sets\\Stream.bst", bytes, 0 }, { "sets\\Next.bst", next, 0 } }));
            char error[kPodErrorSize];
            ASSERT_TRUE(system.pods().mountPodSet("WIISET.POD", error, false)) << error;
        } else {
            disc.addFile("sets/Stream.bst", bytes);
        }
        DynamicString error;
        const bool loaded = load("Stream", error);
        if (c.kept == whole.size()) {
            ASSERT_TRUE(loaded) << (const char*)error;
            gMainView->position = CVector(5, 5, 5);
            gPortalSet->streamingRefresh = true;
            // The refresh flag set just before is used up by the first of these passes.
            streamBoth();
            expectResident(0, set.roomBlocks[0]);
            expectResident(1, set.roomBlocks[1]);
        } else {
            EXPECT_FALSE(loaded);
            char reason[160];
            // The limit in the message is the size of the set itself, c.kept, even when it lies in
            // a larger archive.
            snprintf(reason, sizeof reason,
                     "Error loading set Stream. Room 'Wing' streams %d bytes from %d, past the end of the set's %d "
                     "bytes",
                     size, offset, (int)c.kept);
            EXPECT_STREQ(reason, (const char*)error);
        }
        gPortalSet->unload();
        gPortalSet->freeStreamingHeap();
        // Takes the file away so that the next case, which may use the other kind, cannot find
        // this one.
        std::remove((disc.path() + (c.archive ? "/WIISET.POD" : "/sets/Stream.bst")).c_str());
    }
}

TEST_F(SetStreaming, ASetWhoseFirstRoomHasNoBlockNeverStreams)
{
    SSetFileSource set = streamedRooms(true);
    // Only the Hall loses its block. The Wing still has one, but the first room decides for the
    // whole set, so even with the view inside the Wing nothing is read.
    set.roomBlocks[0].clear();
    loadStreamed(set);
    EXPECT_FALSE(gPortalSet->isStreamingEnabled());
    gMainView->position = CVector(15, 5, 5);
    gPortalSet->streamingRefresh = true;
    gPortalSet->processStreamingGeometry(false);
    EXPECT_FALSE(gPortalSet->getRoom(1)->streamLoaded);
}

TEST_F(SetStreaming, AJumpOfTwentyOneDemandsOnlyInASetWithDoorways)
{
    for (bool doorway : { true, false }) {
        SCOPED_TRACE(doorway);
        loadStreamed(streamedRooms(doorway));
        gMainView->position = CVector(5, 5, 5);
        // Settles the view's position with one demanded pass, so that the next pass measures the
        // jump from here.
        gPortalSet->streamingRefresh = true;
        gPortalSet->processStreamingGeometry(false);
        // The view goes from x = 5 to x = 26 in one step, and no refresh is asked for, so only the
        // distance can cause a demand.
        gMainView->position = CVector(5, 5, 5) + CVector(21, 0, 0);
        gPortalSet->processStreamingGeometry(false);
        EXPECT_EQ(doorway, CPortalSet::lastStreamingPassDemanded());
        // The same place again: the distance is now zero, and the demand must not carry over to a
        // second pass.
        gMainView->position = CVector(5, 5, 5) + CVector(21, 0, 0);
        gPortalSet->processStreamingGeometry(false);
        EXPECT_FALSE(CPortalSet::lastStreamingPassDemanded());
        gPortalSet->unload();
    }
}

TEST_F(SetStreaming, ARoomInUseIsNeverFreed)
{
    loadStreamed(streamedRooms(true));
    gMainView->position = CVector(5, 5, 5);
    gPortalSet->streamingRefresh = true;
    streamBoth();
    // No view: every room is unwanted.
    gGameViewCount = 0;
    // With no view left this pass marks both rooms as unwanted, though their data stays in the
    // heap. Without it there would be nothing findRoomToFree may pick.
    gPortalSet->processStreamingGeometry(false);
    const int first = gPortalSet->findRoomToFree(1);
    ASSERT_GE(first, 0);
    // A counter above zero marks the room as still in use by drawing. The next search has to pass
    // over it and pick the other room.
    gPortalSet->getRoom(first)->renderCounter = 3;
    const int second = gPortalSet->findRoomToFree(1);
    EXPECT_NE(first, second);
    ASSERT_GE(second, 0);
    gPortalSet->getRoom(second)->renderCounter = 3;
    // Both rooms are in use now, and -1 says that none can be freed, even with an argument above
    // their counters of 3.
    EXPECT_EQ(-1, gPortalSet->findRoomToFree(4));
}

} // namespace
