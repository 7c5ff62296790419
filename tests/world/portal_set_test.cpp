// Levels written by the set builder and loaded: the builder refuses what the
// level's fixed tables cannot hold, doorways link their rooms, potentially
// visible sets follow the links, and probes stand where they qualify.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/math/box3d.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"
#include "world/water.h"
#include "world/water_writer.h"

namespace {

// Levels go from builder to loaded set and are checked there. A test adds rooms, doorways, lights
// or probes to the builder, calls load(), which writes them and reads them into the global
// gPortalSet, and then inspects that set through level. Later changes to the builder do not reach
// the level without another load(). The builder answers with the new index or -1, so limits are
// checked before loading and links, visibility and distances after it. As the set is global, SetUp
// starts it empty and TearDown empties it again.
class PortalSetBuild : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty set, which the tests replace with the builder's.
        ASSERT_NO_FATAL_FAILURE(load());
    }
    void TearDown() override { level.unload(); }

    // A unit room at x; its index, -1 when refused.
    int room(float x) { return builder.addRoom("room", CBoundingBox3D(CVector(x, 0, 0), CVector(x + 1, 1, 1))); }
    // A failed ASSERT leaves just this helper, not the test that called it, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop there too.
    void load()
    {
        DynamicString error;
        ASSERT_TRUE(builder.load(level, error)) << (const char*)error;
    }

    CSetBuilder builder;

    CPortalSet& level = *gPortalSet;
    // A unit square in the plane x = 1, where rooms 0 and 1 meet. Tests reuse it for doorways
    // between other rooms as well, so nothing here may depend on a doorway's points lying on the
    // wall it opens.
    const CVector quad[4] = {CVector(1, 0, 0), CVector(1, 1, 0), CVector(1, 1, 1), CVector(1, 0, 1)};
};

TEST_F(PortalSetBuild, TablesAreBounded)
{
    for (int i = 0; i < CPortalSet::kMaxRooms; i++)
        ASSERT_EQ(i, room((float)i));
    // The refused room must leave no trace: had it been kept, the level's bounds checked below
    // would start at x = -5 instead of 0.
    EXPECT_EQ(-1, room(-5));

    // 1000 doorways, each room holding at most 30 links.
    int added = 0;
    // Each room is joined to the next one and the one after. Rooms 0 to 499 give two doorways
    // apiece, which makes 1000, and a room ends up with at most four links, two made from it and
    // two made to it, far below its own limit.
    for (int a = 0; a < CPortalSet::kMaxRooms && added < CPortalSet::kMaxDoorways; a++)
        for (int k = 1; k <= 2 && added < CPortalSet::kMaxDoorways; k++)
            if (builder.addDoorway(a, (a + k) % CPortalSet::kMaxRooms, quad, 4) >= 0)
                added++;
    // The loop got no further than room 501, so 510 and 511 have no links yet and the refusal can
    // come from nothing but the full doorway table.
    EXPECT_EQ(-1, builder.addDoorway(510, 511, quad, 4));

    CBasicLightInfo light;
    light.setDefaults();
    for (int i = 0; i < CPortalSet::kMaxLights; i++)
        ASSERT_EQ(i, builder.addLight(light));
    EXPECT_EQ(-1, builder.addLight(light));
    CLightingProbe probe;
    for (int i = 0; i < CPortalSet::kMaxProbes; i++)
        ASSERT_EQ(i, builder.addProbe(probe));
    EXPECT_EQ(-1, builder.addProbe(probe));

    // Tables filled exactly to their limits must still load; the reader may not be stricter than
    // the builder.
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_EQ(CPortalSet::kMaxRooms, level.getRoomCount());
    EXPECT_EQ(CVector(0, 0, 0), level.getBoundingBox().min);
    EXPECT_EQ(CVector(512, 1, 1), level.getBoundingBox().max);
    EXPECT_EQ(CPortalSet::kMaxDoorways, level.getDoorwayCount());
    for (int i = 0; i < CPortalSet::kMaxRooms; i++)
        EXPECT_LE(level.getRoom(i)->linkCount, CRoom::kMaxLinks);
    EXPECT_EQ(CPortalSet::kMaxLights, level.getPortalLightCount());
    EXPECT_EQ(CPortalSet::kMaxProbes, level.getLightingProbeCount());
    EXPECT_TRUE(level.getPortalLight(5)->on);
}

TEST_F(PortalSetBuild, DoorwaysAndSets)
{
    for (int i = 0; i < 4; i++)
        room((float)i);
    struct Case {
        const char* what;
        int a, b, points;
        int expected;   // -1: refused
    };
    // The rooms are 0 to 3, so room 4 is the first index past the end. An accepted doorway returns
    // its place in the table, which is why the first two expect 0 and 1.
    const Case cases[] = {
        {"0 to 1", 0, 1, 4, 0},
        {"1 to 2", 1, 2, 4, 1},
        {"to itself", 2, 2, 4, -1},
        {"to no room", 2, 4, 4, -1},
        {"from no room", -1, 2, 4, -1},
        {"too many points", 2, 3, SDoorway::kMaxPoints + 1, -1},
    };
    // One point longer than a doorway may have, so that the count passed in the last case matches
    // real storage.
    CVector many[SDoorway::kMaxPoints + 1] = {};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, builder.addDoorway(c.a, c.b, c.points == 4 ? quad : many, c.points)) << c.what;
    // Room 3 is joined to nothing: its set is empty, and nothing sees it.
    ASSERT_TRUE(builder.buildPvsFromLinks());
    u32 tooMany[CRoom::kMaxPvsEntries + 1] = {};
    // Both calls must fail without side effects: the first list is one entry too long, the second
    // names a room that does not exist. Room 3 keeps the empty set that buildPvsFromLinks() gave
    // it.
    EXPECT_FALSE(builder.setRoomPvs(3, std::vector<u32>(tooMany, tooMany + CRoom::kMaxPvsEntries + 1)));
    EXPECT_FALSE(builder.setRoomPvs(4, { 1u }));
    EXPECT_TRUE(builder.room(3).pvs.empty());
    ASSERT_NO_FATAL_FAILURE(load());
    const CRoom* middle = level.getRoom(1);
    ASSERT_EQ(2, middle->linkCount);
    // Links and set entries hold doorways and rooms in one number. The flag marks a doorway index,
    // so doorway 0 and room 0 stay distinct.
    EXPECT_EQ(0u | kDoorwayLinkFlag, middle->links[0]);
    EXPECT_EQ(1u | kDoorwayLinkFlag, middle->links[1]);
    EXPECT_EQ(4, level.getDoorway(1)->pointCount);

    const CRoom* first = level.getRoom(0);
    ASSERT_EQ(4, first->pvsCount);   // doorway 0, room 1, doorway 1, room 2
    EXPECT_EQ(0u | kDoorwayLinkFlag, first->pvs[0]);
    EXPECT_EQ(1u, first->pvs[1]);
    EXPECT_EQ(2u, first->pvs[3]);
    EXPECT_EQ(0, level.getRoom(3)->pvsCount);
    // Rooms 0 and 2 share no doorway; the view passes through room 1.
    EXPECT_TRUE(level.canPossiblySeeRoomFromOtherRoom(0, 2));
    EXPECT_FALSE(level.canPossiblySeeRoomFromOtherRoom(0, 3));


    // Rooms a box reaches: overlapping, not only touching.
    int found[4];
    // The box fills room 1 and shares just a face with rooms 0 and 2, so one room is found. Moved
    // back by half a unit it overlaps 0 and 1.
    EXPECT_EQ(1, level.findRoomsForBoundingBox(CBoundingBox3D(CVector(1, 0, 0), CVector(2, 1, 1)), found, 4));
    EXPECT_EQ(1, found[0]);
    EXPECT_EQ(2, level.findRoomsForBoundingBox(CBoundingBox3D(CVector(0.5f, 0, 0), CVector(1.5f, 1, 1)), found, 4));
    // This box overlaps four rooms but the array has space for one: the result counts the rooms
    // written, not the rooms reached.
    EXPECT_EQ(1, level.findRoomsForBoundingBox(CBoundingBox3D(CVector(0.5f, 0, 0), CVector(3.5f, 1, 1)), found, 1));
}

TEST_F(PortalSetBuild, OutdoorNeighboursSeeEachOtherWithoutADoorway)
{
    // Rooms 0 and 1 outdoors and next to each other; room 2 indoors next to 1.
    for (int i = 0; i < 3; i++)
        room((float)i);
    builder.room(0).outdoor = builder.room(1).outdoor = true;
    builder.room(0).adjacentRooms = { 1 };
    // Room 1 names room 2 as a neighbour too, but room 2 is indoors and no doorway joins them, so
    // being adjacent must not be enough to see it.
    builder.room(1).adjacentRooms = { 0, 2 };
    builder.room(2).adjacentRooms = { 1 };
    ASSERT_TRUE(builder.buildPvsFromLinks());
    EXPECT_EQ(std::vector<u32>{ 1u }, builder.room(0).pvs);
    EXPECT_EQ(std::vector<u32>{ 0u }, builder.room(1).pvs);
    EXPECT_TRUE(builder.room(2).pvs.empty());
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_EQ(1, level.getRoom(0)->linkCount);
    // The link is a plain room index without the doorway flag, since no doorway stands between the
    // two.
    EXPECT_EQ(1u, level.getRoom(0)->links[0]);
    EXPECT_TRUE(level.canPossiblySeeRoomFromOtherRoom(0, 1));
    EXPECT_FALSE(level.canPossiblySeeRoomFromOtherRoom(1, 2));
}

TEST_F(PortalSetBuild, SimulationDistancesWalkThroughAdjacentRooms)
{
    // Three rooms in a row joined by doorways, and one apart.
    for (float x : { 0.0f, 1.0f, 2.0f, 10.0f })
        room(x);
    ASSERT_EQ(0, builder.addDoorway(0, 1, quad, 4));
    ASSERT_EQ(1, builder.addDoorway(1, 2, quad, 4));
    ASSERT_NO_FATAL_FAILURE(load());
    EXPECT_TRUE(level.areRoomsAdjacent(1, 0) && level.areRoomsAdjacent(1, 2) && !level.areRoomsAdjacent(0, 2));
    level.resetSimDistances();
    // The reset value stands for a room not reached yet. The test reads it back and asks just that
    // it be large, so the constant can change.
    const float far = level.getRoom(3)->simDistance;
    EXPECT_GT(far, 1000.0f);
    struct SStep {
        CVector point;
        // From x = 0.1 the walk enters room 1 at x = 1 after 0.9, and room 2 at x = 2 after 1.9.
        // From x = 2.6 room 1 is 0.6 away, which beats 0.9, while room 0 keeps its 0 over 1.6. The
        // last point would put room 1 at 0.1 if a walk were made.
        float expected[4];
    } const steps[] = {
        { CVector(5, 0.5f, 0.5f), { far, far, far, far } },          // in no room: nothing changes
        { CVector(0.1f, 0.5f, 0.5f), { 0, 0.9f, 1.9f, far } },        // through each entry point
        { CVector(2.6f, 0.5f, 0.5f), { 0, 0.6f, 0, far } },           // the nearer of the two walks
        { CVector(0.9f, 0.5f, 0.5f), { 0, 0.6f, 0, far } },           // a room already at 0: no walk
    };
    // The distances are not reset between steps, so the order of the table matters: a step expects
    // what the earlier ones left.
    for (const SStep& c : steps) {
        level.updateSimDistancesFromPoint(c.point);
        for (int r = 0; r < 4; r++)
            EXPECT_NEAR(c.expected[r], level.getRoom(r)->simDistance, 1e-4f) << c.point.x << " room " << r;
    }
    // The entry point belongs to the walk that gave the smaller distance, the one coming from room
    // 2, so it lies at x = 2 and not at x = 1.
    EXPECT_EQ(CVector(2, 0.5f, 0.5f), level.getRoom(1)->simEntryPoint);
}

TEST_F(PortalSetBuild, TheMemoryReportListsRoomsThenTheSummary)
{
    room(0);
    room(1);
    builder.room(1).name = "Wing";
    builder.room(1).collisionParts.resize(3);
    ASSERT_EQ(0, builder.addDoorway(0, 1, quad, 4));
    ASSERT_NO_FATAL_FAILURE(load());
    CBreaker* breaker = new CBreaker;
    ASSERT_TRUE(breaker->allocPartLists(2, 1));
    // The expected overhead is asked of the breaker itself before the set takes it, so the test
    // does not depend on the size of its lists.
    int breakerBytes = 0;
    breaker->getMemoryUsage(breakerBytes);
    ASSERT_TRUE(level.addBreaker(breaker));
    // With perRoom the header, the room rows and the total must be there, and without it they must
    // be missing; the summary lines are expected both times.
    for (bool perRoom : { true, false }) {
        CCaptureOutStream out;
        level.getMemoryUsageReport(out, perRoom);
        char line[256];
        snprintf(line, sizeof line, "%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n", "Room", "Static", "Streamed",
                 "PVS Streamed", "Col #/poly/sz", "Overhead", "Ren #/poly/sz", "Lightmap", "Envmap", "Stream tex");
        EXPECT_EQ(perRoom, out.text.find(line) == 0) << out.text;
        EXPECT_EQ(perRoom, out.text.find("\nWing ") != std::string::npos) << out.text;
        // Three parts of 64 bytes are 192 bytes, or 0.1875K, printed as 0.2K.
        EXPECT_EQ(perRoom, out.text.find("  3/     0/    0.2K") != std::string::npos) << "three 64-byte parts\n"
                                                                                        << out.text;
        EXPECT_EQ(perRoom, out.text.find("\nTOTAL ") != std::string::npos);
        snprintf(line, sizeof line, "\t1 breakers: 2 parts, %.1fK overhead\n", breakerBytes / 1024.0f);
        for (const std::string& expected : { std::string("\tPart overhead for 2 rooms and 3 parts: "),
                                            std::string("\tCollision geometry: 3 parts, 0 polys, "),
                                            std::string("\t1 doorways: 280b\n"), std::string("\tNavMesh: "),
                                            std::string(line), std::string("Streaming geometry heap: 0\n") })
            EXPECT_NE(out.text.find(expected), std::string::npos) << expected << "\n" << out.text;
    }
}

TEST_F(PortalSetBuild, ProbesStandWhereTheyQualify)
{
    room(0);
    CLightingProbe probe;
    probe.position = CVector(0.5f, 0.5f, 0.5f);
    const int unnamed = builder.addProbe(probe);
    // The same probe is changed and added again, so the two entries differ in nothing but their
    // texture names.
    probe.cubeTexture.texture.setName("a");
    probe.envTexture.texture.setName("b");
    const int named = builder.addProbe(probe);
    ASSERT_TRUE(builder.addProbeToRoom(0, unnamed));
    ASSERT_TRUE(builder.addProbeToRoom(0, named));
    EXPECT_FALSE(builder.addProbeToRoom(0, 7));
    EXPECT_FALSE(builder.addProbeToRoom(1, named));
    ASSERT_NO_FATAL_FAILURE(load());
    const CRoom* r = level.getRoom(0);
    // The probe without textures keeps its slot in the room's list, so the indices still line up,
    // but is placed too far away to be the nearest.
    EXPECT_EQ(CVector(99999.9f, 99999.9f, 99999.9f), r->probePositions[0].position);
    EXPECT_EQ(CVector(0.5f, 0.5f, 0.5f), r->probePositions[1].position);
    EXPECT_EQ(named, r->probePositions[1].probeIndex);
    // Both probes were given the same position, so the authored distances cannot tell them apart.
    EXPECT_EQ(level.getLightingProbe(named), level.findLightingProbeForPoint(CVector(0.2f, 0.2f, 0.2f), -1));
}

TEST_F(PortalSetBuild, RoomReferencesAreCheckedAgainstTheLevelsTables)
{
    room(0);
    room(1);
    CBasicLightInfo light;
    light.setDefaults();
    ASSERT_EQ(0, builder.addLight(light));
    CLightingProbe probe;
    probe.position = CVector(0.25f, 0.5f, 0.75f);
    probe.cubeTexture.texture.setName("a");
    probe.envTexture.texture.setName("b");
    ASSERT_EQ(0, builder.addProbe(probe));
    ASSERT_EQ(1, builder.addProbe(CLightingProbe()));
    ASSERT_EQ(0, builder.addDoorway(0, 1, quad, 4));
    ASSERT_NO_FATAL_FAILURE(load());
    CRoom* r = level.getRoom(0);

    struct Case {
        const char* what;
        int light, probe;
        u32 seen;
        const char* error;   // nullptr: accepted
    };
    // The set has one light, two probes and one doorway, so index 1 is too high for a light or
    // doorway but fits a probe. An entry without the doorway flag is not compared with the doorway
    // table, which is why 7 passes.
    const Case cases[] = {
        {"all in range", 0, 1, 0u | kDoorwayLinkFlag, nullptr},
        {"a room seen needs no doorway", 0, 0, 7u, nullptr},
        {"light past the end", 1, 0, 1u, "Room 'room' names light 1 of 1"},
        {"negative light", -1, 0, 1u, "Room 'room' names light -1 of 1"},
        {"probe past the end", 0, 2, 1u, "Room 'room' names probe 2 of 2"},
        {"negative probe", 0, -1, 1u, "Room 'room' names probe -1 of 2"},
        {"doorway past the end", 0, 0, 1u | kDoorwayLinkFlag, "Room 'room' sees doorway 1 of 1"},
    };
    // The loaded room is edited in place. Each case writes the counts and the entries anew, so a
    // refused case leaves nothing behind for the next.
    for (const Case& c : cases) {
        r->staticLightCount = 1;
        r->staticLights[0] = c.light;
        r->probeCount = 1;
        r->probes[0] = c.probe;
        r->pvsCount = 1;
        r->pvs[0] = c.seen;
        DynamicString error;
        EXPECT_EQ(c.error == nullptr, level.checkRoomReferences(error)) << c.what;
        EXPECT_STREQ(c.error ? c.error : "", (const char*)error) << c.what;
        if (c.error)
            continue;
        // The probe positions are rebuilt from the probes named, far away when a probe has no textures.
        ASSERT_NE(nullptr, r->probePositions) << c.what;
        EXPECT_EQ(c.probe, r->probePositions[0].probeIndex) << c.what;
        EXPECT_EQ(c.probe == 0 ? probe.position : CVector(99999.9f, 99999.9f, 99999.9f), r->probePositions[0].position)
            << c.what;
    }
}

}   // namespace

namespace {

// The level steps, restarts and drops its sky and water.
TEST_F(PortalSetBuild, TheLevelStepsItsSkyAndWaterAndDropsThemWithTheSet)
{
    SSkySource sky;
    SSkyLayerSource cloud;
    cloud.kind = eSkyBoxLayerCloud;
    cloud.velocity = CVector(10, 0, 0);
    sky.layers = {cloud};
    std::vector<u8> record;
    writeSkyRecord(record, sky);
    CInStreamMemory skyIn(record.data(), (int)record.size());
    DynamicString error;
    CStrList errors, warnings;
    ASSERT_EQ(1, gSkyBox->LoadBinary(skyIn, error, warnings)) << (const char*)error;

    SWaterSource water;
    water.frameCount = 3;
    water.gridSize = 4;
    // Three frames of a 4 by 4 grid need 3 * 16 = 48 samples.
    water.samples.assign(48, 0);
    std::vector<u8> file;
    writeWaterFile(file, water);
    CInStreamMemory waterIn(file.data(), (int)file.size());
    ASSERT_TRUE(gWater->loadBinary(waterIn, error)) << (const char*)error;
    // SetUp loaded an empty set and the water was read separately, so the level has to be told
    // that it has water.
    level.waterPresent = 1;

    EXPECT_TRUE(level.cache(errors, warnings));
    EXPECT_EQ(0, errors.n());
    ASSERT_TRUE(level.initScene(error));
    const SkyBoxLayerTranslating* drift = gSkyBox->getLayer(0)->GetTranslation();
    EXPECT_EQ(0.0f, drift->currentPosition.x);
    level.process(0.5f);
    // A cloud moving 10 units a second drifts 5 in half a second.
    EXPECT_FLOAT_EQ(5.0f, drift->currentPosition.x);
    EXPECT_EQ(1, gWater->getCurrentFrame());
    // Without water enabled its animation stands still.
    gWater->enabled = 0;
    level.process(0.5f);
    EXPECT_EQ(1, gWater->getCurrentFrame());
    // gWater is global and outlives the test, so the switch is put back.
    gWater->enabled = 1;

    // Unloading the set must also empty the sky and the water, which are objects of their own.
    // TearDown unloads once more, so a second call on an empty set has to work.
    level.unload();
    EXPECT_EQ(1, gSkyBox->isEmpty());
    EXPECT_EQ(0, gWater->getFrameCount());
}

}   // namespace
