// Two characters in one paired animation: binding and its refusals, the
// slave's frame and skipped events following the master, and the release.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "support/character_fixture.h"
#include "support/skeleton_support.h"
#include "support/test_support.h"

namespace {

// Records the signals its animations send it.
class CSignalCharacter : public CTestCharacter {
public:
    // Stores the value before passing the event on, so the list keeps the order of arrival and the
    // base class still gets to handle the event.
    void processAnimationSignal(const SAnimationEvent* e) override
    {
        signals.push_back((int)e->value);
        CTestCharacter::processAnimationSignal(e);
    }
    int priority() const { return processPriority; }
    // Lets a test pick a starting priority that differs from the one binding will assign, so both
    // the change and its undoing can be seen.
    void setPriority(int p) { processPriority = p; }
    std::vector<int> signals;
};

// Three characters on one skeleton: "stand" (0) and "hug" (1), whose
// frames 10 to 13 send the signals 610 to 613.
class CharacterSync : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        source.animations = { fileLessAnimation("stand", 31), fileLessAnimation("hug", 31) };
        // The value names its frame: frame 11 sends 611, so a failed comparison shows at once
        // which frame was skipped or repeated.
        for (int f = 10; f <= 13; f++)
            source.animations[1].signals.push_back({ f, 600 + f });
        loadSkeletonSource(skeleton, source, "pair.skb");
        nameTestModel(model, "pair.dfm", &skeleton);
        const char* names[] = { "master", "slave", "other" };
        for (int i = 0; i < 3; i++) {
            who[i] = std::make_unique<CSignalCharacter>();
            who[i]->setName(names[i]);
            who[i]->modelInstance.setModelName("pair.dfm");
            who[i]->modelInstance.setModelPtr(&model);
            // Priority 100 and free physics are the known state that a release has to bring back.
            who[i]->setPriority(100);
            who[i]->setPhysicsMode(ePhysicsModeFree);
        }
    }
    void TearDown() override
    {
        // By the slave's turn its master is already destroyed, so the links are cleared before
        // each reset and no destructor meets a stale partner. The model pointer goes too, because
        // the model belongs to the fixture and not to the characters.
        for (auto& c : who) {
            c->syncMaster = c->syncSlave = nullptr;
            c->modelInstance.setModelPtr(nullptr);
            c.reset();
        }
        CharacterTest::TearDown();
    }
    CSignalCharacter* master() { return who[0].get(); }
    CSignalCharacter* slave() { return who[1].get(); }
    CSignalCharacter* other() { return who[2].get(); }

    // Members are destroyed in reverse order, so the skeleton outlives the model that was given
    // its address.
    CSkeleton skeleton;
    CDeformableModel model;
    std::unique_ptr<CSignalCharacter> who[3];
};

TEST_F(CharacterSync, BindingTakesTheSlaveOutOfPhysicsAfterItsMaster)
{
    // With the master at 40 the slave must end at 40 + 1 = 41, which cannot be mistaken for a
    // value derived from its own 100.
    master()->setPriority(40);
    // A valid index, so the -1 expected below proves that binding cleared it.
    slave()->scriptAnimation = 0;
    DynamicString error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master(), slave(), "hug", error)) << (const char*)error;
    EXPECT_EQ(master()->syncSlave, slave());
    EXPECT_EQ(slave()->syncMaster, master());
    EXPECT_EQ(master()->modelInstance.getCurrentAnimation(0), 1);
    EXPECT_EQ(slave()->modelInstance.getCurrentAnimation(0), 1);
    EXPECT_EQ(slave()->scriptAnimation, -1);
    EXPECT_EQ(slave()->priority(), 41);
    EXPECT_EQ(slave()->getPhysicsMode(), ePhysicsModeLocked);
    EXPECT_TRUE(slave()->isCharacterCollisionSuspended());
    EXPECT_FALSE(slave()->okToSyncMe());
    EXPECT_EQ(slave()->processControlOverride(0.1f), CCharacter::eControlSyncSlave);

    // The same pair again is allowed, and what the slave saved stays its own.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master(), slave(), "hug", error)) << (const char*)error;
    // Had the second call saved the slave's state afresh, it would have stored 41 and locked
    // physics, and the release below would restore those instead of 100 and free.
    EXPECT_EQ(slave()->priority(), 41);

    // All three angles are non-zero, to show that the release levels pitch and bank but keeps the
    // heading.
    const CEulerAngles leaning(0.3f, 1.25f, -0.2f);
    slave()->setPosEulerAngles(nullptr, &leaning);
    slave()->releaseFromSync();
    EXPECT_EQ(slave()->syncMaster, nullptr);
    EXPECT_EQ(slave()->priority(), 100);
    EXPECT_EQ(slave()->getPhysicsMode(), ePhysicsModeFree);
    EXPECT_FALSE(slave()->isCharacterCollisionSuspended());
    EXPECT_FLOAT_EQ(slave()->getOrient().pitch, 0.0f);
    EXPECT_FLOAT_EQ(slave()->getOrient().bank, 0.0f);
    EXPECT_NEAR(slave()->getOrient().heading, 1.25f, 1e-5f);
}

TEST_F(CharacterSync, RefusalsSayWhy)
{
    DynamicString error;
    // This pair makes the last two cases fail: one finds its slave taken, the other its master.
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master(), slave(), "hug", error));
    // The third case passes the busy master as the slave, yet the message is about the missing
    // animation, so that is the complaint reported when both apply.
    const struct {
        CCharacter* master;
        CCharacter* slave;
        const char* name;
        const char* message;
    } cases[] = {
        { nullptr, other(), "hug", "CCharacter::startSyncingAnimation called with NULL 'master' ptr" },
        { other(), nullptr, "hug", "CCharacter::startSyncingAnimation called with NULL 'slave' ptr" },
        { other(), master(), "dance", "Syncing error - 'other' can't find/resolve animation 'dance'" },
        { other(), slave(), "hug", "'slave' can't start new sync - already involved in syncing with someone else" },
        { master(), other(), "hug", "'master' can't start new sync - already involved in syncing with someone else" },
    };
    for (const auto& k : cases) {
        DynamicString reason;
        EXPECT_FALSE(CCharacter::startSyncingAnimation(k.master, k.slave, k.name, reason));
        EXPECT_STREQ((const char*)reason, k.message);
    }
    // The refused slave of a busy master was let go again.
    EXPECT_EQ(other()->syncMaster, nullptr);
    // The master runs at 100 here, so a binding left half done would show as 101.
    EXPECT_EQ(other()->priority(), 100);
    EXPECT_EQ(master()->syncSlave, slave());
}

TEST_F(CharacterSync, TheSlaveFollowsTheMastersFrameAndFiresTheEventsItPassed)
{
    DynamicString error;
    ASSERT_TRUE(CCharacter::startSyncingAnimation(master(), slave(), "hug", error));
    // The start frame is excluded and the end frame included: going from 10 to 12 fires 611 and
    // 612 but not 610, which the slave has already reached.
    const struct {
        float slaveFrame, masterFrame;
        std::vector<int> fired;
    } cases[] = {
        { 10.0f, 12.0f, { 611, 612 } },
        { 12.0f, 13.5f, { 613 } },
        { 13.0f, 4.0f, {} },   // the master looped back
    };
    for (const auto& k : cases) {
        slave()->modelInstance.setAnimation(1, k.slaveFrame, 0.0f, 0);
        master()->modelInstance.setAnimation(1, k.masterFrame, 0.0f, 0);
        // Cleared after both frames are placed, so what is compared comes from syncAnimation
        // alone.
        slave()->signals.clear();
        const CVector before = slave()->getPos();
        const std::string report = captureReport([&] { slave()->syncAnimation(0.1f); });
        EXPECT_EQ(slave()->signals, k.fired) << k.slaveFrame;
        EXPECT_FLOAT_EQ(slave()->modelInstance.getCurrentFrame(0), k.masterFrame);
        // Without a "sync" tag the frame follows and the place stays.
        EXPECT_NE(report.find("Sync slave 'slave' can't find sync master's sync tag\n"), std::string::npos)
            << report;
        EXPECT_EQ(slave()->getPos(), before);
    }

    // Cutting just the slave's link leaves it bound without a master. The call reports this and
    // releases the slave by itself, which the restored priority and physics mode show.
    slave()->syncMaster = nullptr;
    const std::string report = captureReport([&] { slave()->syncAnimation(0.1f); });
    EXPECT_NE(report.find("slave is trying to sync without someone to sync with!!!\n"), std::string::npos) << report;
    EXPECT_EQ(slave()->priority(), 100);
    EXPECT_EQ(slave()->getPhysicsMode(), ePhysicsModeFree);
}

} // namespace
