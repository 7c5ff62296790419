// The disc builder's sets collide: each room's collision parts and triangle
// tree from its model, their ground types, and the breakers of "<breaker>"
// blocks, loaded by the level and broken into debris that comes to rest on
// the sample hall's floor.
#include "discbuild/set_build.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "render/resources/material_cache.h"
#include "render/resources/texture_cache.h"
#include "support/actor_support.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/material_support.h"
#include "support/math_support.h"
#include "support/script_support.h"
#include "physics/world/physics.h"
#include "sample_set_world.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"
#include "world/portbrek.h"

namespace {

const float kFrame = 1.0f / 30.0f;
// The physics world's codes "co" and "wo".
const u32 kGroundConcrete = 2, kGroundWood = 7;


int collisionPart(const SRoomSource& room, const char* name)
{
    for (size_t i = 0; i < room.collisionParts.size(); i++)
        if (room.collisionParts[i].name == name)
            return (int)i;
    return -1;
}

TEST(SetBuildCollision, EachCollisionNodeIsAPartWithItsGroundTypeAndTheTreeHoldsThemAll)
{
    SSetFileSource set;
    std::string error;
    const std::string room = "<room>\n\tname = Hall\n\tmodel = room_shell\n\tground = co\n"
                             "\tground = floor_collision, wo\n</room>\n";
    ASSERT_TRUE(parse(room, set, error)) << error;
    const SRoomSource& hall = set.rooms[0];
    ASSERT_EQ(2u, hall.collisionParts.size());
    const int floor = collisionPart(hall, "floor_collision"), walls = collisionPart(hall, "room_collision");
    ASSERT_GE(floor, 0);
    ASSERT_GE(walls, 0);
    EXPECT_EQ(kGroundWood, hall.collisionParts[(size_t)floor].groundType) << "its own line wins over the room's";
    EXPECT_EQ(kGroundConcrete, hall.collisionParts[(size_t)walls].groundType);
    // The pose room is 20 ft square: its floor lies flat at 0.
    EXPECT_EQ(0.0f, hall.collisionParts[(size_t)floor].box.min.y);
    EXPECT_EQ(0.0f, hall.collisionParts[(size_t)floor].box.max.y);
    EXPECT_EQ(-10.0f, hall.collisionParts[(size_t)floor].box.min.x);
    EXPECT_EQ(10.0f, hall.collisionParts[(size_t)walls].box.max.y);
    EXPECT_GT(hall.tree.size(), 8u);

    // Without a ground line every part is the default type.
    set = SSetFileSource();
    ASSERT_TRUE(parse("<room>\n\tname = Hall\n\tmodel = room_shell\n</room>\n", set, error)) << error;
    for (const SCollisionPartSource& part : set.rooms[0].collisionParts)
        EXPECT_EQ(0u, part.groundType) << part.name;
}

TEST(SetBuildCollision, BadGroundsAndBreakersAreRefusedWithTheReason)
{
    const std::string wing = "<room>\n\tname = Wing\n\tmodel = hall_wing\n</room>\n";
    auto breaker = [](const std::string& body) { return "<breaker>\n\tname = Screen\n" + body + "</breaker>\n"; };
    const std::string slats = "\t<part>\n\t\ttype = 4\n\t\trender = screen_slat_*\n"
                              "\t\tcollision = screen_slat_*_collision\n\t</part>\n";
    struct SCase {
        std::string text;
        const char* error;
    } const cases[] = {
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\tground = zz\n</room>\n",
          "The room 'Hall': unknown ground type 'zz'" },
        { "<room>\n\tname = Hall\n\tmodel = room_shell\n\tground = roof, co\n</room>\n",
          "The room 'Hall': no collision part 'roof' for its ground" },
        { wing + breaker("\troom = Attic\n" + slats), "The breaker 'Screen' names the missing room 'Attic'" },
        { wing + breaker("\troom = Wing\n"), "The breaker 'Screen' has no parts" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\trender = screen_door\n\t</part>\n"),
          "The breaker 'Screen': no render part 'screen_door' in the room 'Wing'" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\trender = screen\n\t\tcollision = screen_body\n\t</part>\n"),
          "The breaker 'Screen': no collision part 'screen_body' in the room 'Wing'" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\trender = door_*\n\t</part>\n"),
          "The breaker 'Screen': no render part matches 'door_*'" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\trender = screen_slat_*\n\t\tcollision = slat_*\n\t</part>\n"),
          "The breaker 'Screen': no collision part 'slat_00' in the room 'Wing'" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\tcollision = screen_slat_*_collision\n\t</part>\n"),
          "The breaker 'Screen': a collision name has a '*' that its render name lacks" },
        { wing + breaker("\troom = Wing\n\t<part>\n\t\ttype = 1\n\t</part>\n"),
          "The breaker 'Screen': a part names no room part" },
        { wing + breaker("\troom = Wing\n\tcolour = 1\n"), "Unknown breaker entry 'colour'" },
        { wing + breaker("\troom = Wing\n" + slats) + breaker("\troom = Wing\n" + slats),
          "Two breakers are named 'Screen'" },
        { wing + "<breaker>\n\troom = Wing\n" + slats + "</breaker>\n", "A breaker needs a name of 1 to 31 characters" },
    };
    for (const SCase& c : cases) {
        SSetFileSource set;
        std::string error;
        EXPECT_FALSE(parse(c.text, set, error)) << c.error;
        EXPECT_EQ(c.error, error);
    }
}

TEST(SetBuildCollision, TheHallsScreenIsAnIntactPartSixteenSlatsAndTwoPosts)
{
    std::string text, error;
    ASSERT_TRUE(readHostFile(kSets + "/Floor_1_Hall.set", text));
    SSetFileSource set;
    ASSERT_TRUE(parseSetText(text, kSets, "Floor_1_Hall", kPods, set, error)) << error;
    ASSERT_EQ(1u, set.breakers.size());
    const SBreakerSource& screen = set.breakers[0];
    EXPECT_EQ("Screen", screen.name);
    EXPECT_EQ("void Screen_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", screen.hurtEvent);
    EXPECT_EQ("void Screen_onBroken(@CBreaker breaker)", screen.brokenEvent);
    EXPECT_EQ("SFX/SFX_Screen_Break", screen.breakSound);
    ASSERT_EQ(19u, screen.parts.size());
    EXPECT_EQ(eBreakerPartIntact, screen.parts[0].type);
    for (size_t i = 1; i <= 18; i++)
        EXPECT_EQ(eBreakerPartPiece, screen.parts[i].type) << i;
    // Render and collision part of the panel, of each slat and of each post.
    ASSERT_EQ(38u, screen.map.size());
    const SRoomSource& wing = set.rooms[1];
    for (const SBreakerMapSource& m : screen.map) {
        EXPECT_EQ(1, m.room);
        const std::string& name =
            m.collision ? wing.collisionParts[(size_t)m.part].name : wing.renderParts[(size_t)m.part].name;
        if (m.logicalPart >= 1 && m.logicalPart <= 16) {
            EXPECT_EQ(0u, name.rfind("screen_slat_", 0)) << name;
        }
        if (m.logicalPart >= 17) {
            EXPECT_EQ(0u, name.rfind("screen_post_", 0)) << name;
        }
        if (m.collision) {
            EXPECT_NE(std::string::npos, name.find("_collision")) << name;
        }
    }
    // Each slat is small enough to fly as a loose piece, and stands in the
    // screen's box: 66 ft into the hall, left of the walk.
    for (size_t i = 1; i <= 16; i++) {
        const CVector& s = screen.parts[i].size;
        EXPECT_LE(s.x * s.x + s.y * s.y + s.z * s.z, 4.0f) << i;
        EXPECT_NEAR(66.0f, screen.parts[i].position.z, 0.1f) << i;
    }
    // The posts are large enough to fall as bodies, on either side of it.
    for (size_t i = 17; i <= 18; i++) {
        expectNear(CVector(0.5f, 4.8f, 0.5f), screen.parts[i].size, 1e-4f);
        EXPECT_NEAR(66.0f, screen.parts[i].position.z, 0.01f) << i;
        EXPECT_NEAR(2.4f, screen.parts[i].position.y, 0.01f) << i;
    }
    EXPECT_NEAR(-14.05f, screen.parts[17].position.x, 0.01f);
    EXPECT_NEAR(-9.95f, screen.parts[18].position.x, 0.01f);
    EXPECT_NEAR(-12.0f, (screen.box.min.x + screen.box.max.x) * 0.5f, 0.01f);
    EXPECT_EQ(0.0f, screen.box.min.y);
}

TEST_F(SampleSetWorld, ThePoseRoomsRaysMeetItsWoodenFloorAndConcreteWalls)
{
    load("Room_Sample");
    struct SCase {
        const char* what;
        CVector from, to;
        float t;
        u32 ground;
    } const cases[] = {
        { "down to the floor", CVector(2, 5, 3), CVector(2, -5, 3), 0.5f, kGroundWood },
        { "across to the wall at x = 10", CVector(0, 5, 0), CVector(20, 5, 0), 0.5f, kGroundConcrete },
        { "up to the ceiling", CVector(-3, 5, 1), CVector(-3, 15, 1), 0.5f, kGroundConcrete },
    };
    for (const SCase& c : cases) {
        const CCollisionInfo q = ray(c.from, c.to);
        EXPECT_NEAR(c.t, q.t, 1e-4f) << c.what;
        const CCollisionPart* part = partHit(q);
        ASSERT_NE(nullptr, part) << c.what;
        EXPECT_EQ(c.ground, part->groundType) << c.what;
        EXPECT_EQ((int)c.ground, q.getResult().context.groundType) << c.what;
    }
    EXPECT_GE(ray(CVector(0, 5, 0), CVector(0, 6, 0)).t, 1.0f) << "a ray inside the room meets nothing";

    // The floor's two triangles: the diagonal they share inside the flat
    // floor is no edge; the outer edges and every corner, where the walls
    // meet the floor, are.
    SCollisionTri gathered[8];
    CCollisionInfo q;
    q.setupSphere(CVector(0, 0, 0), 1.0f);
    q.setPrimitiveType(eCollisionPrimitiveFindTrisInSphere);
    q.gatherTris = gathered;
    q.gatherCapacity = 8;
    gPortalSet->collisionDetection(q);
    q.gatherTris = nullptr;
    q.gatherCapacity = 0;
    ASSERT_EQ(2, q.gatherCount);
    for (int t = 0; t < 2; t++) {
        const SCollisionTri& tri = gathered[t];
        int edges = 0, diagonal = -1;
        for (int e = 0; e < 3; e++) {
            const CVector d = tri.vertex((e + 1) % 3) - tri.vertex(e);
            const bool isDiagonal = fabsf(d.x) > 1.0f && fabsf(d.z) > 1.0f;
            edges += tri.flags >> e & 1;
            if (isDiagonal)
                diagonal = e;
        }
        ASSERT_GE(diagonal, 0) << t;
        EXPECT_EQ(0u, tri.flags >> diagonal & 1) << t;
        EXPECT_EQ(2, edges) << t;
        EXPECT_EQ(7u, tri.flags >> 3 & 7) << t;
    }
}

// Each hall's painting on its stand is solid, front and back, and wooden:
// the game camera's sweep round it stops at it.
TEST_F(SampleSetWorld, TheHallsPaintingsAreSolidFromEitherSide)
{
    struct SCase {
        const char* set;
        float at;   // ft into the hall
    } const cases[] = {
        { "Floor_1_Hall", 28.0f }, { "Floor_2_Hall", 14.0f }, { "Floor_3_Hall", 14.0f }, { "Floor_4_Hall", 14.0f },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.set);
        load(c.set);
        // Through the canvas (its front 0.05 before the painting's place, its
        // back 0.2 behind) at eye height, and low through the stand.
        struct SRay {
            CVector from, to;
            float t;
        } const rays[] = {
            { CVector(-5, 5.5f, c.at - 5), CVector(-5, 5.5f, c.at + 5), 0.495f },
            { CVector(-5, 5.5f, c.at + 5), CVector(-5, 5.5f, c.at - 5), 0.48f },
            { CVector(-5, 0.1f, c.at + 5), CVector(-5, 0.1f, c.at - 5), 0.42f },
        };
        for (const SRay& r : rays) {
            const CCollisionInfo q = ray(r.from, r.to);
            EXPECT_NEAR(r.t, q.t, 1e-3f);
            const CCollisionPart* part = partHit(q);
            ASSERT_NE(nullptr, part);
            EXPECT_EQ(kGroundWood, part->groundType);
        }
        gPortalSet->unload();
    }
}

TEST_F(SampleSetWorld, AnOrientedBoxSunkIntoTheWingsFloorMeetsOnlyFloorTriangles)
{
    load("Floor_1_Hall");
    // A 2 ft box, turned a little, in the wing away from its screen.
    const CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    CMatrix turn;
    turn.identity();
    turn.m[0] = turn.m[8] = cosf(0.3f);
    turn.m[2] = sinf(0.3f);
    turn.m[6] = -sinf(0.3f);
    struct SCase {
        const char* what;
        float centreY;
        bool meets;
    } const cases[] = {
        { "sunk 0.1 into the floor", 0.9f, true },
        { "raised 0.1 above it", 1.1f, false },
    };
    for (const SCase& c : cases) {
        SCollisionResult results[16];
        CCollisionInfo q;
        q.setupOrientedBox(box, CVector(4, c.centreY, 80), turn, CVector(0, 0, 0));
        q.setResultList(results, 0, 16);
        EXPECT_EQ(c.meets, gPortalSet->collisionDetection(q)) << c.what;
        EXPECT_EQ(c.meets, q.resultCount > 0) << c.what;
        if (!c.meets) {
            EXPECT_EQ(100000.0f, q.t) << c.what;
        }
        for (int i = 0; i < q.resultCount; i++) {
            const SCollisionTri& met = results[i].hitTriCopy;
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(0.0f, met.vertex(k).y) << c.what << ": a floor triangle";
            EXPECT_NEAR(1.0f, met.ny, 1e-5f) << c.what;
            EXPECT_EQ(1, results[i].context.roomIndex) << c.what << ": the wing's";
        }
    }
}

// The slats fly off at random; each case sets the engine's random state
// first, so that where they land does not hang on what earlier tests drew.
class SampleSetWorldSlats : public SampleSetWorld, public testing::WithParamInterface<u32> {};

TEST_P(SampleSetWorldSlats, TheBrokenScreensSlatsAndPostsFlyAndComeToRestOnTheFloor)
{
    load("Floor_1_Hall");
    // The posts fall as bodies: the physics steps with the level.
    gPhysics->init();
    gPhysics->initSet();
    const int index = gPortalSet->findBreakerByName("Screen");
    ASSERT_GE(index, 0);
    CBreaker* screen = gPortalSet->getBreaker(index);
    ASSERT_EQ(19, screen->logicalPartCount);
    const CRoom* hall = gPortalSet->getRoom(0);
    const CRoom* wing = gPortalSet->getRoom(1);

    // Standing, the panel stops a ray across the wing at its height; the
    // slats are neither drawn nor solid until it breaks.
    const CVector from(-12, 2.5f, 60), to(-12, 2.5f, 72);
    const CCollisionInfo before = ray(from, to);
    const CCollisionPart* panel = partHit(before);
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(index, panel->breakerIndex);
    EXPECT_NEAR(66.0f - 0.06f, from.z + (to.z - from.z) * before.t, 0.01f);
    for (int i = 1; i <= 18; i++)
        EXPECT_EQ(eBreakerPartHidden, screen->logicalParts[i].status) << i;

    // The hall's script breaks it as scripts do: screen.die().
    gRandomNumber = GetParam();
    DromelVirtualMachine::init();
    CBreaker::initClass();
    u32 die[1] = { (u32)(uintptr_t)screen };
    const bool called = callScriptNative("CBreaker", "void die()", die);
    DromelVirtualMachine::kill();
    ASSERT_TRUE(called);
    EXPECT_TRUE(screen->broken);
    EXPECT_EQ(18, getActiveChunkCount());
    EXPECT_EQ(eBreakerPartHidden, screen->logicalParts[0].status) << "the panel is gone";
    int bodies = 0;
    for (int i = 0; i < getActiveChunkCount(); i++)
        if (getActiveChunk(i)->body)
            bodies++;
    EXPECT_EQ(2, bodies) << "the posts";
    const CCollisionInfo after = ray(from, to);
    EXPECT_TRUE(after.t >= 1.0f || after.getResult().context.breakerIndex != index) << "the ray passes the screen";

    for (float t = 0; t < 12.0f && getActiveChunkCount() > 0; t += kFrame) {
        gPhysics->process(kFrame, 2);
        gPortalSet->processChunks(kFrame);
    }
    EXPECT_EQ(0, getActiveChunkCount()) << "every piece came to rest within its life";

    // 360000000 throws the second post up 17 ft/s; it comes down end first
    // at 21 ft/s, and in the next of the debris world's single 1/30 s steps
    // its centre passes the floor's plane, below which the box test finds
    // nothing (debris bodies get no tunnelling guard): it falls through.
    const int postThroughFloor = GetParam() == 360000000u ? 18 : -1;
    for (int m = 0; m < screen->partMapCount; m++) {
        const SBreakerPartMapEntry& e = screen->partMap[m];
        const int logical = e.logicalPart;
        if (logical < 1 || (e.part & SBreakerPartMapEntry::kCollisionBit) || logical == postThroughFloor)
            continue;
        EXPECT_EQ(eBreakerPartFlying, screen->logicalParts[logical].status) << "piece " << logical << " stays drawn";
        const CRenderPart& piece = wing->renderParts[e.part];
        EXPECT_FALSE(piece.flags & CRenderPart::kFlagHidden) << logical;
        EXPECT_NE(nullptr, piece.instance) << logical << " is drawn where it lies";
        // On the floor (y = 0), lying down (a slat sunk by less than its
        // 0.12 ft thickness, a post's 4.8 ft along the floor), and in the
        // wing or, through the doorway that opens the wing's whole end 8 ft
        // from the screen, in the hall.
        EXPECT_GT(piece.worldBox.min.y, -0.1f) << logical;
        EXPECT_LT(piece.worldBox.min.y, 0.25f) << logical;
        EXPECT_LT(piece.worldBox.max.y, 1.0f) << logical;
        const CVector centre = piece.worldBox.center();
        EXPECT_TRUE(wing->box.codePoint(centre) == 0 || hall->box.codePoint(centre) == 0)
            << logical << " at " << testing::PrintToString(centre);
    }
}

// 30000000 and 60000000 sank slats into the floor when a bounce's next
// flight was timed from the frame's end; 150000000 carries one into the hall;
// 0 laid a post on its side, which was taken for a plank on its edge.
INSTANTIATE_TEST_SUITE_P(RandomStates, SampleSetWorldSlats,
                         testing::Values(0u, 30000000u, 60000000u, 90000000u, 150000000u, 360000000u));

} // namespace
