// Debris: the pool of 300 pieces shared by the chunk lists, the pieces
// handed to the level, ageing, and the pool through reset and kill.

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "render/resources/mesh.h"
#include "render/resources/model.h"
#include "support/test_support.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

namespace {

// Every test begins with a fresh pool and no pieces in the level, since both are global and the
// tests compare exact counts. The model is a member, so it outlives the lists that the test bodies
// create from it.
class ChunkList : public testing::Test {
protected:
    void SetUp() override
    {
        CChunkManager::init();
        gPortalSet->resetChunks();
        // The model gets two parts, which makes index 2 the first one it does not have.
        model.allocMemory(2, 0, 0, 0, 1, 0);
        model.parts[0].mesh->box = CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3));
        model.parts[1].mesh->box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    }
    void TearDown() override { CChunkManager::kill(); }

    bool add(CChunkList& list, int part, float life, const CVector& at = CVector(0, 0, 0))
    {
        return list.addChunk(part, at, CEulerAngles(0, 0, 0), CVector(0, 1, 0), life);
    }

    CModel model;
};

TEST_F(ChunkList, PiecesGoToTheLevelAndStartTheBounds)
{
    CChunkList list;
    EXPECT_FALSE(add(list, 0, 1.0f)) << "a list without a model makes nothing";
    list.setup(&model);
    ASSERT_TRUE(add(list, 0, 1.0f, CVector(5, 0, 0)));
    ASSERT_TRUE(add(list, 1, 1.0f, CVector(9, 9, 9)));
    // The second piece, at (9, 9, 9), must not move the centre, which stays where the first was
    // added.
    EXPECT_EQ(list.getBoundsCentre(), CVector(5, 0, 0)) << "the piece that made the list non-empty";
    EXPECT_EQ(list.getBoundsRadius(), 3.0f);
    EXPECT_EQ(list.getFirstChunk()->part, 1) << "newest first";
    ASSERT_EQ(getChunkCount(), 2);
    const CChunkable* second = getChunk(1);
    // The level keeps its pieces in the order they were added while the list puts the newest in
    // front, so the level's index 1 and the list's head are the same piece.
    EXPECT_EQ(second->modelChunk, list.getFirstChunk());
    // Sizes are compared instead of corners, so the test does not depend on where the box is
    // placed.
    EXPECT_EQ(second->localBox.max - second->localBox.min, CVector(2, 2, 2));
    EXPECT_EQ(second->velocity, CVector(0, 1, 0));
    EXPECT_EQ(CChunkManager::getFreePieceCount(), 298);
    // A missing part is no reason to refuse: the piece is made with an empty box.
    ASSERT_TRUE(add(list, 2, 1.0f)) << "a part the model does not have";
    EXPECT_EQ(getChunk(2)->localBox.max - getChunk(2)->localBox.min, CVector(0, 0, 0));
}

TEST_F(ChunkList, PiecesAgeAndGoBackToThePool)
{
    CChunkList list;
    list.setup(&model);
    // A piece survives when its remaining life is above zero: 0.51 - 0.5 leaves 0.01 and lives,
    // while 0.5 - 0.5 is exactly 0 and expires. Two of the five remain, so 298 pieces are free.
    struct SCase {
        float life;
        bool aliveAfterHalfASecond;
    } const kCases[] = { { 1.0f, true }, { 0.5f, false }, { 0.0f, false }, { -1.0f, false }, { 0.51f, true } };
    for (const SCase& c : kCases)
        ASSERT_TRUE(add(list, 0, c.life));
    CChunkManager::process(0.5f);
    int alive = 0;
    for (const SCase& c : kCases)
        alive += c.aliveAfterHalfASecond;
    EXPECT_EQ(list.getChunkCount(), alive);
    for (CModelChunk* p = list.getFirstChunk(); p; p = p->next)
        EXPECT_GT(p->life, 0.0f);
    EXPECT_EQ(CChunkManager::getFreePieceCount(), 300 - alive);
}

TEST_F(ChunkList, AFullPoolRefusesUntilPiecesExpire)
{
    CChunkList a, b;
    a.setup(&model);
    b.setup(&model);
    // The lists take turns, 150 pieces each, to show that the limit is on the shared pool. The
    // first ten pieces live 0.1 seconds, so the 0.2 second step at the end frees room.
    for (int i = 0; i < 300; i++)
        ASSERT_TRUE(add(i % 2 ? a : b, 0, i < 10 ? 0.1f : 10.0f)) << i;
    std::string said = captureReport([&] {
        EXPECT_FALSE(add(a, 0, 1.0f));
        // The first refusal starts the second-long wait for the message.
        hostAdvanceClock(OSSecondsToTicks(1) + 1);
        EXPECT_FALSE(add(b, 0, 1.0f));
        EXPECT_FALSE(add(b, 0, 1.0f));
    });
    // Three refusals give one line: the first starts the wait, the second comes just over a second
    // later and prints, and the third follows at once and is silent.
    EXPECT_EQ(said, "CHUNK LIST FULL!!!\n");
    CChunkManager::process(0.2f);
    EXPECT_TRUE(add(a, 0, 1.0f));
}

TEST_F(ChunkList, ListsGiveTheirPiecesBack)
{
    {
        CChunkList list;
        list.setup(&model);
        for (int i = 0; i < 5; i++)
            add(list, 0, 5.0f);
        EXPECT_EQ(CChunkManager::getFreePieceCount(), 295);
    }
    EXPECT_EQ(CChunkManager::getFreePieceCount(), 300) << "a list destroyed with live pieces";
    CChunkList list;
    list.setup(&model);
    add(list, 1, 5.0f);
    // Reset empties the list and returns its pieces, but the list keeps its model and can be used
    // again without setup.
    CChunkManager::reset();
    EXPECT_EQ(list.getChunkCount(), 0);
    EXPECT_EQ(CChunkManager::getFreePieceCount(), 300);
    add(list, 1, 5.0f);
    CChunkManager::kill();
    // After kill the count is 0 and not 300, because the pool itself is gone. The list survives
    // this too and works again after init.
    EXPECT_EQ(CChunkManager::getFreePieceCount(), 0);
    EXPECT_EQ(list.getChunkCount(), 0);
    EXPECT_FALSE(add(list, 0, 1.0f)) << "no piece exists until init";
    CChunkManager::init();
    EXPECT_TRUE(add(list, 0, 1.0f));
}

} // namespace
