/*
 * Puts the global state the character tests share into a known condition, then fills the level
 * with rooms, characters and solid blocks. Rooms are built with a set builder and loaded as a
 * level; actors are created, listed with the game and only then set up. Teardown unloads the level
 * while physics still runs, and stops physics after that.
 */
#include "support/character_fixture.h"

#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "core/io/woxstream_memory.h"
#include "discbuild/navmesh_build.h"
#include "discbuild/set_build.h"
#include "physics/world/physics.h"
#include "support/disc_source_paths.h"
#include "support/set_builder.h"
#include "support/test_support.h"
#include "collision/collision_info.h"
#include "world/portal_set.h"

void CharacterTest::SetUp()
{
    ActorTest::SetUp();
    savedNavMesh = gNavMesh;
    // Scratch memory is made by the first test that finds none and is not released in TearDown, so
    // later tests reuse it.
    if (!gScratchMemory)
        initScratchMemory();
    gSweepObjects->reset();
    gPhysics->init();
    gPortalSet->unload();
    // A fixed seed gives every test the same random sequence, whichever tests ran before it.
    gRandomNumber = 20261215;
    setFrameTime(1.0f / 30.0f);
}

void CharacterTest::TearDown()
{
    // loadHallMesh points the global at a member of this fixture, so it must be put back before
    // the fixture is destroyed.
    gNavMesh = savedNavMesh;
    ActorTest::TearDown();
    gPortalSet->unload();
    gPhysics->kill();
    gSweepObjects->reset();
}

void CharacterTest::loadHall()
{
    std::string text = readHostFile(kSets + "/Floor_1_Hall.set"), error;
    ASSERT_FALSE(text.empty());
    SSetFileSource set;
    ASSERT_TRUE(parseSetText(text, kSets, "Floor_1_Hall", kPods, set, error)) << error;
    CSetBuilder builder;
    // Just the name, box, collision parts and tree of each room are carried over from the parsed
    // set.
    for (const SRoomSource& source : set.rooms) {
        SRoomSource& room = builder.room(builder.addRoom(source.name.c_str(), source.box));
        room.collisionParts = source.collisionParts;
        room.tree = source.tree;
    }
    DynamicString reason;
    ASSERT_TRUE(builder.load(reason, "hall")) << (const char*)reason;
}

void CharacterTest::loadHallMesh()
{
    std::vector<u8> nav;
    std::string error;
    ASSERT_TRUE(convertWalkableGltf(kSets + "/Floor_1_Hall.gltf", nav, error)) << error;
    // The loader is given the converted mesh from its fifth byte on.
    CInStreamMemory in(nav.data() + 4, (int)nav.size() - 4);
    ASSERT_TRUE(hallMesh.loadBinary(in));
    gNavMesh = &hallMesh;
}

void CharacterTest::loadFloor(const std::vector<STreeTri>& tris, const char* name)
{
    CSetBuilder builder;
    const int room = builder.addRoom("Room", CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
    giveRoomTree(builder.room(room), tris, 1);
    DynamicString error;
    ASSERT_TRUE(builder.load(error, name)) << (const char*)error;
}

CTestCharacter* CharacterTest::makeCharacter(const char* name, const CVector& at, EPhysicsMode mode, float height,
                                             float radius)
{
    CTestCharacter* c = new CTestCharacter(height, radius);
    c->setName(name);
    game->addActorToList(c);
    c->setPos(&at, nullptr);
    DynamicString error;
    CStrList warnings;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value: a failed set-up
    // is reported, but the character is still returned.
    EXPECT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
    c->setPhysicsMode(mode);
    return c;
}

void CharacterTest::setFrameTime(float seconds)
{
    game->unscaledFrameTime = seconds;
    game->frameSeconds = seconds;
}

template <typename Base>
static bool collideAsBlock(Base* actor, CCollisionInfo& query)
{
    // Purposes 1 and 4 are turned away before the box is tested; any other purpose is answered by
    // the box test.
    return query.purpose != 1 && query.purpose != 4 && actor->collideWithMyBoundingBox(query);
}

bool CTestBlock::collideWithMe(CCollisionInfo& query) { return collideAsBlock(this, query); }
bool CTestBoxActor::collideWithMe(CCollisionInfo& query) { return collideAsBlock(this, query); }

template <typename T>
static T* placeBlock(T* block, CGameBase& game, const char* name, const CBoundingBox3D& box, bool restable)
{
    block->setName(name);
    game.addActorToList(block);
    // The box and the rest flag are in place before the set-up runs, so it sees their final
    // values.
    block->setBoundingBox(box);
    block->restOnActorValid = restable;
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(block->setupGracefully(error, warnings)) << (const char*)error;
    return block;
}

CTestBlock* CharacterTest::makeBlock(const char* name, const CBoundingBox3D& box, bool restable)
{
    return placeBlock(new CTestBlock, *game, name, box, restable);
}

CTestBoxActor* CharacterTest::makeBoxActor(const char* name, const CBoundingBox3D& box)
{
    return placeBlock(new CTestBoxActor, *game, name, box, true);
}
