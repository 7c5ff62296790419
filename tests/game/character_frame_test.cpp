// The character's frame: who drives it, the navigation animation a control
// vector asks for, starting and selecting animations, damage, the timers,
// the autonomy step's bookkeeping, and the game's pass after posing.
#include <gtest/gtest.h>

#include <memory>
#include <string.h>

#include "actorbase/damage_info.h"
#include "actors/paths/camera_path_actor.h"
#include "animation/skeleton.h"
#include "support/character_fixture.h"
#include "game/game.h"
#include "game/gameview.h"
#include "support/test_support.h"
#include "support/skeleton_support.h"

namespace {

using CharacterFrame = CharacterTest;

// A test character on a one-bone skeleton with four animations that load
// no file: "bind" (0), "stand" (1), "walk" (2), "wave" (3).
class AnimatedCharacter : public CharacterTest {
protected:
    // The order builds from the bottom up: the skeleton is loaded, the model is named and tied to
    // it, and then the character's instance gets the model's name and address. Each step uses what
    // the one before made.
    void SetUp() override
    {
        CharacterTest::SetUp();
        SSkeletonSource source;
        source.bones = { { "root", -1 } };
        source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 31),
                              fileLessAnimation("walk", 31), fileLessAnimation("wave", 31) };
        loadSkeletonSource(skeleton, source, "frame.skb");
        nameTestModel(model, "frame.dfm", &skeleton);
        c = std::make_unique<CTestCharacter>();
        c->modelInstance.setModelName("frame.dfm");
        c->modelInstance.setModelPtr(&model);
    }
    // Undoes the setup in reverse. The model belongs to the fixture, so the instance lets go of it
    // before the character is destroyed, and the base fixture is torn down last.
    void TearDown() override
    {
        c->modelInstance.setModelPtr(nullptr);
        c.reset();
        CharacterTest::TearDown();
    }

    // Members are destroyed in reverse order of declaration, so the skeleton, declared first,
    // outlives the model that was given its address.
    CSkeleton skeleton;
    CDeformableModel model;
    std::unique_ptr<CTestCharacter> c;
};

TEST(CharacterControls, TheNavigationAnimationOfAControlVector)
{
    // Set 0 knows standing and forward, so even (0, 0, -1) goes forward. Set 1 goes forward or
    // back by the sign of z. Set 2 takes the larger of x and z: (1, 0, 0.5) goes right. Set 3 adds
    // the diagonals and, for a purely sideways vector, turns unless strafing.
    const struct {
        int set;
        CVector v;
        bool strafe;
        int expected;
    } cases[] = {
        { 3, CVector(1, 0, 0), false, CCharacter::eNavTurnRight },
        { 3, CVector(-1, 0, 0), false, CCharacter::eNavTurnLeft },
        { 3, CVector(0.05f, 0, 0), false, CCharacter::eNavStand },      // sideways but too small to turn
        { 3, CVector(1, 0, 0), true, CCharacter::eNavRight },
        { 3, CVector(-1, 0, 0), true, CCharacter::eNavLeft },
        { 3, CVector(0.7f, 0, 0.7f), false, CCharacter::eNavForwardRight },
        { 3, CVector(-0.7f, 0, 0.7f), false, CCharacter::eNavForwardLeft },
        { 3, CVector(0.7f, 0, -0.7f), false, CCharacter::eNavBackRight },
        { 3, CVector(-0.7f, 0, -0.7f), false, CCharacter::eNavBackLeft },
        { 3, CVector(0, 0, -1), false, CCharacter::eNavBack },
        { 3, CVector(0, 0, 1), false, CCharacter::eNavForward },
        { 0, CVector(0.7f, 0, 0.7f), false, CCharacter::eNavForward },
        { 0, CVector(0, 0, -1), false, CCharacter::eNavForward },
        { 1, CVector(0.3f, 0, -1), false, CCharacter::eNavBack },
        { 1, CVector(0.3f, 0, 1), false, CCharacter::eNavForward },
        { 2, CVector(1, 0, 0.5f), false, CCharacter::eNavRight },
        { 2, CVector(-1, 0, 1), false, CCharacter::eNavLeft },       // a tie goes sideways
        { 2, CVector(0.5f, 0, -1), false, CCharacter::eNavBack },
        { 2, CVector(0, 0, 1), true, CCharacter::eNavForward },
        { 7, CVector(0, 0, 1), false, CCharacter::eNavStand },       // no such set
        { 0, CVector(0, 5, 0), true, CCharacter::eNavStand },        // only x and z count
        { 1, CVector(0, 0, 0), false, CCharacter::eNavStand },
        { 2, CVector(0, 0, 0), true, CCharacter::eNavStand },
        { 3, CVector(0, 0, 0), false, CCharacter::eNavStand },
    };
    CTestCharacter c;
    for (const auto& k : cases) {
        // Written whole for each row, so a strafe flag cannot carry over from the row before.
        c.controlFlags = k.strafe ? CCharacter::kControlStrafe : 0;
        // The cast lets the table hold 7, which is no known set; the answer has to be standing
        // even though the vector points forward.
        EXPECT_EQ(c.animationForControls((CCharacter::ENavigationAnimationSet)k.set, k.v), k.expected)
            << "set " << k.set << " (" << k.v.x << ", " << k.v.z << ") strafe " << k.strafe;
    }
}

TEST(CharacterControls, MovementPercentIsTheFlatLengthAtMostOne)
{
    // The y part is ignored: (0.3, 9, 0.4) gives the root of 0.09 + 0.16, which is 0.5. (3, 0, 4)
    // has length 5 and is capped at 1.
    const struct {
        CVector request;
        float expected;
    } cases[] = {
        { CVector(0, 0, 0), 0.0f },
        { CVector(0.3f, 9, 0.4f), 0.5f },
        { CVector(3, 0, 4), 1.0f },
    };
    CTestCharacter c;
    for (const auto& k : cases) {
        c.movementRequest = k.request;
        EXPECT_FLOAT_EQ(c.getMovementPct(), k.expected);
    }
}

TEST_F(AnimatedCharacter, TheOverrideCodeFollowsItsPrecedence)
{
    CCameraPathActor path;
    CTestCharacter master;
    // Each row removes the strongest source of the one before.
    const struct {
        bool cinematic, scriptAnimation, cameraPath, syncSlave;
        int player;
        int expected;
    } cases[] = {
        { true, true, true, true, 0, CCharacter::eControlCinematic },
        { false, true, true, true, 0, CCharacter::eControlScriptAnimation },
        { false, false, true, true, 0, CCharacter::eControlCameraPath },
        { false, false, false, true, 0, CCharacter::eControlSyncSlave },
        { false, false, false, false, 0, CCharacter::eControlLocalPlayer },
        { false, false, false, false, 1, CCharacter::eControlLocalPlayer },
        { false, false, false, false, -1, CCharacter::eControlAI },
    };
    // The channel plays 3, the same animation the rows ask for as the script's. With another one
    // playing, the script animation would count as left and be cleared, and the second row would
    // fail.
    c->modelInstance.setAnimation(3, 0.0f, 0.0f, 0);
    for (const auto& k : cases) {
        if (k.cinematic)
            c->beginCinematControl();
        else
            c->endCinematControl();
        // Every source is set or cleared in every row, so the code depends on this row alone. For
        // the script animation, -1 means none; for the player index, 0 and 1 both mean a local
        // player and -1 leaves the character to the AI.
        c->scriptAnimation = k.scriptAnimation ? 3 : -1;
        c->cameraPath = k.cameraPath ? &path : nullptr;
        c->syncMaster = k.syncSlave ? &master : nullptr;
        c->setLocalPlayerIndex(k.player);
        EXPECT_EQ(c->processControlOverride(1.0f / 30.0f), k.expected) << &k - cases;
    }
    // The master is a local of this test while the character lives until the teardown, so the
    // pointer is cleared. The camera path was already cleared by the last rows.
    c->syncMaster = nullptr;
}

TEST_F(AnimatedCharacter, AScriptAnimationTheChannelLeftIsClearedUnlessTheSkeletonExitFlagHolds)
{
    // With the flag off, the script animation is cleared to -1 and the AI takes over. With it on,
    // the script keeps control and its animation becomes 2, the one the channel moved on to.
    const struct {
        int exitFlag;
        int expectedAnimation, expectedCode;
    } cases[] = {
        { 0, -1, CCharacter::eControlAI },
        { 1, 2, CCharacter::eControlScriptAnimation },
    };
    for (const auto& k : cases) {
        c->modelInstance.setAnimation(3, 0.0f, 0.0f, 0);
        c->scriptAnimation = 3;
        c->skeletonExitFlag = k.exitFlag;
        // The first call finds the channel on the script's animation 3, so control stays with the
        // script whatever the flag; the rows differ from the second call on.
        EXPECT_EQ(c->processControlOverride(0.1f), CCharacter::eControlScriptAnimation) << "still playing";
        c->modelInstance.setAnimation(2, 0.0f, 0.0f, 0);   // the channel moved on
        EXPECT_EQ(c->processControlOverride(0.1f), k.expectedCode) << k.exitFlag;
        EXPECT_EQ(c->scriptAnimation, k.expectedAnimation) << k.exitFlag;
    }
}

TEST_F(AnimatedCharacter, ANegativeAnimationStartsOneAndSelectingTheSameDoesNotRestartIt)
{
    // Starting at frame 4 leaves a mark: a restart would put the frame back to 0, so the checks
    // can tell an animation left alone from one started again.
    c->setAnimation(-5, 4.0f, 0.0f, 0);
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), 1);
    EXPECT_FLOAT_EQ(c->modelInstance.getCurrentFrame(0), 4.0f);

    c->selectAnimation(-1, 0);   // already playing 1: left at its frame
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), 1);
    EXPECT_FLOAT_EQ(c->modelInstance.getCurrentFrame(0), 4.0f);

    // A different animation is really started, so it begins at frame 0 and the 4 does not carry
    // over.
    c->selectAnimation(2, 0);
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), 2);
    EXPECT_FLOAT_EQ(c->modelInstance.getCurrentFrame(0), 0.0f);
}

TEST_F(AnimatedCharacter, TheAutonomyStepAdvancesTheAnimationButNotASyncSlaves)
{
    CTestCharacter master;
    const struct {
        CCharacter* syncMaster;
        float dt;
        bool advances;
    } cases[] = {
        { nullptr, 0.1f, true },
        { &master, 0.1f, false },
        { nullptr, 0.0f, false },
    };
    for (const auto& k : cases) {
        // Each row starts again at frame 0, so a frame above 0 afterwards was reached by this
        // row's step. The speed factor is set to 1 for the same reason: a factor of 0 would hold
        // the animation still.
        c->setAnimation(2, 0.0f, 0.0f, 0);
        c->syncMaster = k.syncMaster;
        c->animationSpeedFactor = 1.0f;
        c->processAutonomy(k.dt);
        EXPECT_EQ(c->modelInstance.getCurrentFrame(0) > 0.0f, k.advances) << &k - cases;
    }
    // The master dies with this test, before the fixture tears the character down, so the pointer
    // must not stay.
    c->syncMaster = nullptr;
}

TEST_F(CharacterFrame, DamageIsRefusedFromItselfAndTakenFromOthers)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("hurt", CVector(0, 0, 0));
    CTestCharacter* other = makeCharacter("other", CVector(10, 0, 0));
    // A hit taken sets the hurt timer to 2 and adds both strengths, 3.0 + 0.5 = 3.5, so the third
    // row reaches 7.0. The character's own hit leaves both at 0, and a hit with no attacker counts
    // like another's.
    const struct {
        CActor* attacker;
        bool taken;
        float hurtTimer, accumulated;
    } cases[] = {
        { c, false, 0.0f, 0.0f },
        { other, true, 2.0f, 3.5f },
        { nullptr, true, 2.0f, 7.0f },
    };
    for (const auto& k : cases) {
        // A new record for each row: a record carrying the id of an attack already dealt would
        // lose its strength, as shown further down.
        SDamageInfo damage;
        damage.strength = 3.0f;
        damage.continuousStrength = 0.5f;
        damage.whoFired = HActor(k.attacker);
        EXPECT_EQ(c->getHurt(damage), k.taken) << &k - cases;
        EXPECT_FLOAT_EQ(c->hurtTimer, k.hurtTimer);
        EXPECT_FLOAT_EQ(c->accumulatedHurt, k.accumulated);
    }
    // The same attack again hurts by its continuous part only: the game
    // remembers it already did its damage.
    SDamageInfo again;
    again.strength = 3.0f;
    again.continuousStrength = 0.5f;
    EXPECT_TRUE(c->getHurt(again));
    // The id is read after the first hit and put back after the reset, which makes the second
    // record the same attack although its strengths are filled in anew.
    const u32 attack = again.attackId;
    again.reset();
    again.attackId = attack;
    again.strength = 3.0f;
    again.continuousStrength = 0.5f;
    EXPECT_TRUE(c->getHurt(again));
    // The record is changed in place: the strength already dealt is set to 0, so the second hit
    // adds just the continuous 0.5. The sum is 7.0 + 3.5 + 0.5 = 11.
    EXPECT_FLOAT_EQ(again.strength, 0.0f);
    EXPECT_FLOAT_EQ(c->accumulatedHurt, 7.0f + 3.5f + 0.5f);

    CTestCharacter partner;
    // Having a partner as its slave is enough for the character to refuse a hit. The partner is a
    // local, so the link is cut again before the test ends.
    c->syncSlave = &partner;
    SDamageInfo damage;
    damage.strength = 1.0f;
    EXPECT_FALSE(c->getHurt(damage)) << "not while synchronising";
    c->syncSlave = nullptr;
}

TEST(CharacterTimers, CountDownToZeroAndTheUnsetScriptTimerStays)
{
    // The second row steps past the end: 0.1 - 0.25 has to stop at 0 and not go negative. The
    // third shows that a timer at 0 stays there.
    const struct {
        float start, dt, expected;
    } cases[] = {
        { 1.0f, 0.25f, 0.75f },
        { 0.1f, 0.25f, 0.0f },
        { 0.0f, 0.25f, 0.0f },
    };
    CTestCharacter c;
    for (const auto& k : cases) {
        c.hurtTimer = c.turnAnimTimer = c.ragdollAnimateTime = c.restCheckTimer = c.ragdollHitCooldown = k.start;
        c.scriptTimer = k.start;
        for (auto& s : c.voiceSituations)
            s.countdown = k.start;
        c.accumulatedHurt = 5.0f;
        c.updateTimers(k.dt);
        // One voice situation, number 21, stands for the whole array, whose entries all got the
        // same start.
        const float timers[] = { c.hurtTimer,          c.turnAnimTimer, c.ragdollAnimateTime, c.restCheckTimer,
                                 c.ragdollHitCooldown, c.scriptTimer,   c.voiceSituations[21].countdown };
        for (float t : timers)
            EXPECT_FLOAT_EQ(t, k.expected) << k.start;
        // With a start of 1 the hurt timer still has 0.75 left and the 5 is kept. In the other
        // rows the timer is at 0 after the step, and the sum goes back to 0.
        EXPECT_FLOAT_EQ(c.accumulatedHurt, k.expected > 0.0f ? 5.0f : 0.0f) << "forgotten when the hurt ran out";
    }
    // A negative script timer means that none is set. It must neither count further down nor be
    // pulled up to 0, which would look like a timer that ran out.
    c.scriptTimer = -1.0f;
    c.updateTimers(0.5f);
    EXPECT_FLOAT_EQ(c.scriptTimer, -1.0f);
}

TEST_F(CharacterFrame, TheAutonomyStepClearsTheRequestsAndConsumesARagdollImpact)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("busy", CVector(0, 0, 0));
    // All of these get values other than their cleared ones, so the checks after the step prove
    // that the step itself reset them.
    c->movementRequest = c->aimRequest = CVector(1, 2, 3);
    c->controlFlags = CCharacter::kControlStrafe;
    c->autonomyVector = CVector(4, 0, 0);
    c->modelInstance.rootTranslation = CVector(1, 1, 1);
    c->lastRagdollImpact = true;
    c->processAutonomy(0.1f);
    EXPECT_EQ(c->movementRequest, CVector(0, 0, 0));
    EXPECT_EQ(c->aimRequest, CVector(0, 0, 0));
    EXPECT_EQ(c->autonomyVector, CVector(0, 0, 0));
    EXPECT_EQ(c->modelInstance.rootTranslation, CVector(0, 0, 0));
    EXPECT_EQ(c->controlFlags, 0);
    EXPECT_FALSE(c->lastRagdollImpact);
    // Set to 0.25 s and then counted down by the same step's timers.
    EXPECT_FLOAT_EQ(c->ragdollHitCooldown, 0.15f);
}

TEST_F(CharacterFrame, TheAutonomyStepDropsIgnoredCharactersItNoLongerOverlaps)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("me", CVector(0, 0, 0));
    CTestCharacter* near = makeCharacter("near", CVector(1.5f, 0, 0));
    CTestCharacter* far1 = makeCharacter("far1", CVector(10, 0, 0));
    CTestCharacter* far2 = makeCharacter("far2", CVector(-10, 0, 0));
    // The near character has to overlap for the test to mean anything; if the bodies were smaller,
    // all three would be dropped and the cause would be hard to see.
    ASSERT_TRUE(c->isIntersectingCharacter(near));
    // The list is filled directly, with the one to keep between two to drop. Removing an entry
    // while walking the list must neither skip the next one nor lose the middle one, which ends up
    // at index 0.
    c->ignoreCount = 3;
    c->ignoreList[0] = far1;
    c->ignoreList[1] = near;
    c->ignoreList[2] = far2;
    c->processAutonomy(0.1f);
    ASSERT_EQ(c->getIgnoreCount(), 1);
    EXPECT_EQ(c->getIgnored(0), near);

    // The near character still overlaps, but with collision suspended the step drops it too and
    // the list ends up empty.
    c->characterCollisionSuspended = true;
    c->processAutonomy(0.1f);
    EXPECT_EQ(c->getIgnoreCount(), 0);
}

TEST_F(CharacterFrame, DeadStateSpawningAndTheFocusPoint)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("life", CVector(0, 0, 0));
    c->enable(true);
    EXPECT_EQ(c->getDeadState(), 0);
    EXPECT_TRUE(c->canSpawn());
    // Alive, the focus is a point 7 above the character's position; once the dead state is 1 it is
    // the centre of the world bounds.
    EXPECT_EQ(c->getFocusPoint(), CVector(0, 7, 0));
    c->setDeadState(1);
    EXPECT_EQ(c->getFocusPoint(), c->getWorldBoundsCentre());
    EXPECT_EQ(c->getSaveStateSize(), 0);

    // The spawn type goes from 2 to 1 with the spawn. At 0, set further down, the character can no
    // longer spawn.
    c->spawnType = 2;
    c->spawn(CVector(5, 5, 5), CEulerAngles(0, 0, 0));
    EXPECT_EQ(c->getDeadState(), 0) << "spawning starts it afresh";
    EXPECT_EQ(c->spawnType, 1);
    EXPECT_FLOAT_EQ(c->animationSpeedFactor, 1.0f);
    EXPECT_EQ(c->getPos(), CVector(0, 0, 0)) << "the spawn's place is not used";

    c->spawnType = 0;
    EXPECT_FALSE(c->canSpawn());
    // Unspawning does two things: it disables the character and leaves it in dead state 2, not in
    // the 0 of a living one.
    c->unspawn();
    EXPECT_FALSE(c->isEnabled());
    EXPECT_EQ(c->getDeadState(), 2);
}

// The game's pass after every actor processed reaches each enabled
// character of its process slots once.
TEST_F(CharacterFrame, ThePostPosePassReachesEachEnabledCharacterOnce)
{
    loadFloor({});
    CTestCharacter* a = makeCharacter("a", CVector(0, 0, 0));
    CTestCharacter* b = makeCharacter("b", CVector(10, 0, 0));
    CTestCharacter* off = makeCharacter("off", CVector(-10, 0, 0));
    a->enable(true);
    b->enable(true);
    off->enable(false);
    // A game lists its own views: the list is put back once it is gone.
    CGameView* savedViews[kGameViews];
    memcpy(savedViews, gGameViewList, sizeof savedViews);
    const int savedViewCount = gGameViewCount;
    {
        // The inner scope ends this game before the globals are restored. Restored earlier, they
        // could still be changed by its destruction.
        CGame frame;
        frame.characterSlotCount = 3;
        frame.characterSlots[0] = { a, 0.0f };
        // The disabled character sits between the two enabled ones, so the pass has to skip it and
        // go on; stopping there would leave the last one without its step.
        frame.characterSlots[1] = { off, 0.0f };
        frame.characterSlots[2] = { b, 0.0f };
        frame.processCharactersPostPose(1.0f / 30.0f);
        frame.processCharactersPostPose(0.0f);   // a frame of no time is no frame
    }
    // The base pointer goes back to the fixture's own game, which the rest of this test and the
    // teardown rely on.
    gGameBase = game.get();
    memcpy(gGameViewList, savedViews, sizeof savedViews);
    gGameViewCount = savedViewCount;
    EXPECT_EQ(a->postPoses, 1);
    EXPECT_EQ(b->postPoses, 1);
    EXPECT_EQ(off->postPoses, 0);
}

TEST_F(CharacterFrame, ThePostPoseStepSetsTheCapsulesBox)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("box", CVector(0, 0, 0), ePhysicsModeLocked, 0.0f, 1.0f);
    // A box unlike the expected one, so that the bounds checked below can only come from the
    // post-pose step.
    c->setBoundingBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)));
    c->processPresentationPostPose(0.1f);
    EXPECT_EQ(c->getBoundingBox().min, CVector(-1, 0, -1));
    EXPECT_EQ(c->getBoundingBox().max, CVector(1, 6, 1));
}

TEST_F(CharacterFrame, FollowingASplineStartsAtItsStartAtAClampedRate)
{
    loadFloor({});
    CTestCharacter* c = makeCharacter("walker", CVector(0, 0, 0));
    CCameraPathActor* path = make<CCameraPathActor>("path", CVector(0, 0, 0));
    path->setKeyCount(2);
    path->setKeyDuration(0, 1.0f);
    path->warpKey(0, CVector(3, 0, 4), CEulerAngles(0, 0, 0));
    path->warpKey(1, CVector(9, 0, 4), CEulerAngles(0, 0, 0));
    CTestBlock* block = makeBlock("block", CBoundingBox3D(CVector(20, 0, 20), CVector(21, 1, 21)));
    // The tolerance serves as the rate, held within 0.5 to 5: 9 becomes 5 and 0.1 becomes 0.5.
    // Walking gives mode 1, otherwise 2. No destination is a valid request that ends the following
    // with mode 4; an actor that is no path is refused, and the rate stays at 2 although 3 was
    // asked for.
    const struct {
        CActor* dest;
        float tolerance;
        bool walk;
        bool answer;
        int mode;
        float rate;
        bool following;
        const char* report;
    } cases[] = {
        { path, 9.0f, true, true, 1, 5.0f, true, "" },
        { path, 0.1f, false, true, 2, 0.5f, true, "" },
        { path, 2.0f, false, true, 2, 2.0f, true, "" },
        { nullptr, 2.0f, true, true, 4, 2.0f, false, "" },
        { block, 3.0f, true, false, 4, 2.0f, false, "CCharacter::setFollowSplineInfo - not a CCameraPathActor\n" },
    };
    for (const auto& k : cases) {
        SScriptWalkInfo info;
        info.setDestActor(k.dest);
        info.atDestTol = k.tolerance;
        bool answer = false;
        const std::string report = captureReport([&] { answer = c->setFollowSplineInfo(info, k.walk); });
        EXPECT_EQ(answer, k.answer) << &k - cases;
        EXPECT_EQ(c->scriptControlMode, k.mode) << &k - cases;
        EXPECT_FLOAT_EQ(c->splineRate, k.rate) << &k - cases;
        EXPECT_EQ(c->cameraPath != nullptr, k.following) << &k - cases;
        // Run before the position is checked: while following, the camera path drives the
        // character, otherwise the AI does, as no stronger source is set.
        EXPECT_EQ(c->processControlOverride(0.1f),
                  k.following ? CCharacter::eControlCameraPath : CCharacter::eControlAI);
        EXPECT_NE(report.find(k.report), std::string::npos) << report;
        if (k.following) {
            // The place is that of key 0, (3, 0, 4), although the character was made at the
            // origin. Later rows find it there again, so each request starts the path over.
            EXPECT_NEAR(c->getPos().x, 3.0f, 1e-4f);
            EXPECT_NEAR(c->getPos().z, 4.0f, 1e-4f);
        }
    }
}

TEST(CharacterView, TheFollowingViewGivesItsEyeAndForwardDirection)
{
    // With no rotation the view looks along z. A quarter turn about y looks along x, and a quarter
    // turn about x looks straight down.
    const struct {
        CEulerAngles angles;
        CVector forward;
    } cases[] = {
        { CEulerAngles(0, 0, 0), CVector(0, 0, 1) },
        { CEulerAngles(0, 1.5707964f, 0), CVector(1, 0, 0) },
        { CEulerAngles(1.5707964f, 0, 0), CVector(0, -1, 0) },
    };
    CTestCharacter c;
    c.processViewDependent(0.1f);   // no view: nothing changes
    EXPECT_EQ(c.viewDirection, CVector(0, 0, 1));
    CGameView view;
    view.position = CVector(1, 2, 3);
    c.gameView = &view;
    for (const auto& k : cases) {
        view.angles = k.angles;
        c.processViewDependent(0.1f);
        EXPECT_EQ(c.viewPosition, CVector(1, 2, 3));
        // Compared with a tolerance, since the cosine of a quarter turn held in a float is a tiny
        // number and not exactly 0.
        EXPECT_NEAR(c.viewDirection.x, k.forward.x, 1e-6f);
        EXPECT_NEAR(c.viewDirection.y, k.forward.y, 1e-6f);
        EXPECT_NEAR(c.viewDirection.z, k.forward.z, 1e-6f);
    }
    // The view is declared after the character and so is destroyed first; the pointer is cleared
    // before that happens.
    c.gameView = nullptr;
}

} // namespace
