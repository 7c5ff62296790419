// The main characters on a humanoid rig: set-up and its hand tags, hurt
// without a reaction, the aim's scaling and limits, turning toward the aim,
// the velocity jump and the fall from height under the AI.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "actorbase/damage_info.h"
#include "animation/dfm_cache.h"
#include "animation/skeletal_system.h"
#include "animation/skeleton_cache.h"
#include "support/character_fixture.h"
#include "characters/main_character.h"
#include "characters/stranger.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "game/gameview.h"
#include "gamebase/gamebase.h"
#include "platform/controller.h"
#include "platform/controls.h"
#include "support/game_base_support.h"
#include "support/skeleton_support.h"

namespace {

// The kinds as they are, but for the ragdoll: the rig has no ".sbs" (the
// character's tests cover it).
template <class T>
class CRigged : public T {
public:
    bool needsSoftBody() const override { return false; }
    // Counts the hurt it is told it dealt.
    void notifyYouHurtMe(CActor*, const SDamageInfo&) override { hurtDealt++; }
    // Starts at zero for each new character, so a test that makes its own attacker can expect an
    // exact count.
    int hurtDealt = 0;
};
using CRiggedMain = CRigged<CMainCharacter>;
using CRiggedStranger = CRigged<CMainCharacterStranger>;

// Radians in one degree. The character's angles are in radians, while the tables below mostly give
// degrees: 60 * kDeg is about 1.0472.
const float kDeg = kPi / 180.0f;

// Gives each test a flat floor and a set of skeletons and models built in memory, so a character
// can go through its real set-up without asset files. Tests that need a working character call
// makeRigged; the set-up test goes through the same steps by hand because some of its cases must
// fail.
class MainCharacterTest : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        // Two triangles make a square of 80 by 80 at height 0, split along its diagonal. A
        // character's y is therefore its height above the floor, which the fall test relies on.
        // The wrapper is needed because a fatal assertion inside a helper returns only from that
        // helper; without it SetUp would carry on.
        ASSERT_NO_FATAL_FAILURE(loadFloor({ { CVector(-40, 0, -40), CVector(-40, 0, 40), CVector(40, 0, 40) },
                                            { CVector(-40, 0, -40), CVector(40, 0, 40), CVector(40, 0, -40) } }));
        ASSERT_NO_FATAL_FAILURE(cacheRig("rig.skb", "rig.dfm", true));
        // The same skeleton with a model that lacks the right hand tag, for the set-up case that
        // must report 'R_Hand' missing.
        ASSERT_NO_FATAL_FAILURE(cacheRig("rig.skb", "rig_one_hand.dfm", false));
        // The stranger's own model is a main model: its feet are ankles.
        ASSERT_NO_FATAL_FAILURE(cacheRig("ankles.skb", "stranger.dfm", true));
        // Built with the same arguments as "rig.dfm" apart from the name, so when one sets up and
        // the other fails, the model's name is what makes the difference.
        ASSERT_NO_FATAL_FAILURE(cacheRig("rig.skb", "main_character.dfm", true));
    }
    void TearDown() override
    {
        // Tests put their own characters into this global list, so the pointers are cleared before
        // the level that holds the characters is unloaded.
        gHeroList[0] = gHeroList[1] = nullptr;
        game->unloadLevel();
        // Comes after the level is unloaded, when its characters no longer hold on to the models
        // and skeletons.
        removeUnusedSkeletalAssets();
        CharacterTest::TearDown();
    }
    // Writes a skeleton and a model to byte strings and passes them to the package handlers, which
    // file them in the caches under the given names. Only the exact name "ankles.skb" selects the
    // rig with ankles; any other name gives the rig with feet.
    void cacheRig(const char* skeleton, const char* model, bool rightHand)
    {
        // SetUp calls this helper several times, so the skeletal system is started by the first
        // call only.
        if (!isSkeletalSystemInitialised())
            initSkeletalSystem();
        const std::string skb = skeletonFileBytes(humanoidRigSkeleton(strcmp(skeleton, "ankles.skb") == 0));
        CInStreamMemory skl(skb.data(), (int)skb.size());
        CSkeletonCache::packageHandler__skl(0, skeleton, skl);
        std::string bytes, error;
        // A fatal assertion needs a function that returns void, which is why this helper returns
        // nothing and its callers check for the failure themselves.
        ASSERT_TRUE(writeDeformableModelFile(humanoidRigModel(skeleton, rightHand), bytes, error)) << error;
        CInStreamMemory dfm(bytes.data(), (int)bytes.size());
        CDeformableModelCache::packageHandler__dfm(0, model, dfm);
    }
    // A set-up character of the kind on the rig at the point.
    template <class T>
    T* makeRigged(const char* name, const CVector& at, const char* model = "rig.dfm")
    {
        T* c = make<T>(name, at);
        c->charInfoFilename = "";
        // The model must be named before the set-up, which looks up bones and hand tags in it.
        c->modelInstance.setModelName(model);
        DynamicString error;
        CStrList warnings;
        // This can't be a fatal assertion, because the function returns a value. After a failed
        // set-up the test still gets the character and runs on, so the first reported failure is
        // the one to read.
        EXPECT_TRUE(c->setupGracefully(error, warnings)) << (const char*)error;
        return c;
    }
};

TEST_F(MainCharacterTest, OnlyTheMainCharacterNeedsBothHandTags)
{
    const struct {
        bool stranger;
        const char* model;
        bool ok;
        // The whole message is compared, and for the cases that succeed it must still be empty.
        const char* error;
    } kCases[] = {
        { false, "rig.dfm", true, "" },
        { false, "rig_one_hand.dfm", false, "Model 'rig_one_hand.dfm' is missing tag 'R_Hand'" },
        { true, "rig.dfm", true, "" },
        { true, "rig_one_hand.dfm", true, "" },
        { true, "stranger.dfm", true, "" },
        // A main model on the rig of feet misses its ankle.
        { false, "main_character.dfm", false, "Can't find bone bone_R_ankle in skeleton rig.skl!" },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::string(k.model) + (k.stranger ? " stranger" : " main"));
        // The two rigged kinds are unrelated to each other, so one side is cast to the shared base
        // to give the conditional a common type.
        CMainCharacter* c = k.stranger ? static_cast<CMainCharacter*>(make<CRiggedStranger>("S", CVector(0, 0, 0)))
                                       : make<CRiggedMain>("M", CVector(0, 0, 0));
        c->charInfoFilename = "";
        c->modelInstance.setModelName(k.model);
        DynamicString error;
        CStrList warnings;
        EXPECT_EQ(c->setupGracefully(error, warnings), k.ok);
        EXPECT_EQ(std::string(error.text), k.error);
        if (k.ok) {
            // The bones, variables and the AI controller are in place.
            EXPECT_EQ(c->headBone, 6);
            EXPECT_NE(c->animVars[CMainCharacter::eVarStandPct], nullptr);
            EXPECT_NE(c->aiController, nullptr);
            // Checked as a range, from 0.8 up to but not including 1.2, and not as one fixed
            // value.
            EXPECT_GE(c->knockdownSpeed, 0.8f);
            EXPECT_LT(c->knockdownSpeed, 1.2f);
            // The stranger's tag stays negative even on "rig.dfm", which has both hands: the kind
            // of character decides whether the tag is looked up, not the model.
            EXPECT_EQ(c->tags[1] >= 0, !k.stranger);
        }
    }
}

TEST_F(MainCharacterTest, DamageOfTheNoReactionTypeHurtsWithoutTheReaction)
{
    const struct {
        int damageType;
        bool reaction;
    } kCases[] = { { eDamageBullet, true }, { eDamageFire, false }, { eDamageBlunt, true } };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.damageType);
        // Both characters are new in each case, so a reaction or a count from an earlier case
        // can't carry over.
        CRiggedMain* c = makeRigged<CRiggedMain>("Hurt", CVector(0, 0, 0));
        CRiggedMain* attacker = makeRigged<CRiggedMain>("Attacker", CVector(5, 0, 0));
        SDamageInfo d;
        d.damageType = (EDamageType)k.damageType;
        d.strength = 5.0f;
        // The attacker is told of the hurt through this handle, which is what raises its hurtDealt
        // to 1.
        d.whoFired = HActor(attacker);
        d.wSourceOfDamage = CVector(5, 3, 0);
        // The channel is used as an index below, so a negative one has to stop the test here.
        ASSERT_GE(c->reactionChannel, 0);
        // True for fire as well: the hurt is accepted, and only the reaction animation is left
        // out.
        EXPECT_TRUE(c->getHurt(d));
        EXPECT_EQ(attacker->hurtDealt, 1);
        EXPECT_EQ(c->modelInstance.getCurrentAnimation(c->reactionChannel) > 0, k.reaction);
    }
}

TEST(MainCharacterAim, TheRemotesTakeTheStrongerAimScaling)
{
    const struct {
        int type;
        float pitch, heading;
    } kCases[] = {
        { eControllerRemote, 1.25f, 0.25f },         { eControllerRemoteNunchuk, 1.25f, 0.25f },
        { eControllerKeyboard, 1.0f, 0.5f },         { eControllerNone, 1.0f, 0.5f },
        { eControllerJustAdded, 1.0f, 0.5f },
    };
    for (const auto& k : kCases) {
        // Both start at zero, a value no case expects, so the function has to write both of them.
        float p = 0.0f, h = 0.0f;
        aimRequestScale(k.type, p, h);
        // Exact comparison works here because 1.25, 1.0, 0.5 and 0.25 are all held exactly in a
        // float.
        EXPECT_EQ(p, k.pitch) << k.type;
        EXPECT_EQ(h, k.heading) << k.type;
    }
}

// A game whose first player reads controller 0 with the character's sticks
// on its axes: forward and strafe on the main stick, the aim on the
// classic controller's right stick.
class CControlledGame : public CTestGame {
public:
    CControlledGame()
    {
        controls.controller = 0;
        // Sized to 21 so that indices 0 to 20 exist. Each one is first mapped to nothing, then the
        // last four get the stick axes; a test adds the buttons it needs.
        controls.mappings.n(21);
        for (int i = 0; i < 21; i++)
            controls.mappings[i] = SControlMapping{ -1, eMappingNone, -1 };
        controls.mappings[17] = SControlMapping{ eAxisMainStickX, eMappingAxis, -1 };
        controls.mappings[18] = SControlMapping{ eAxisMainStickY, eMappingAxis, -1 };
        controls.mappings[19] = SControlMapping{ eAxisClassicRightX, eMappingAxis, -1 };
        controls.mappings[20] = SControlMapping{ eAxisClassicRightY, eMappingAxis, -1 };
    }
    // The pointer is to a member, so it is valid only as long as this game lives. Players other
    // than 0 have no controls.
    void* getControlInstance(int player) override { return player == 0 ? &controls : nullptr; }
    SControlInstance controls;
};

TEST_F(MainCharacterTest, TheSticksBecomeTheMovementAndAimRequests)
{
    CRiggedMain* hero = makeRigged<CRiggedMain>("Hero", CVector(0, 0, 0));
    hero->setLocalPlayerIndex(0);
    const SController saved = gController[0];
    // The expected request is the stick times the scale for the controller type. For the nunchuk,
    // pitch is 0.5 * 1.25 = 0.625 and heading is -1 * 0.25 = -0.25.
    const struct {
        int type;
        float aimH, aimP;       // the aim sticks
        CVector aimRequest;     // (pitch, heading, 0)
    } kCases[] = {
        { eControllerRemote, 1.0f, 0.0f, CVector(0.0f, 0.25f, 0.0f) },
        { eControllerRemoteNunchuk, -1.0f, 0.5f, CVector(0.625f, -0.25f, 0.0f) },
        { eControllerKeyboard, 1.0f, 0.0f, CVector(0.0f, 0.5f, 0.0f) },
        { eControllerNone, 1.0f, 1.0f, CVector(1.0f, 0.5f, 0.0f) },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.type);
        CControlledGame controlled;   // the game for the calls below
        // Cleared for each case, so no axis value is left over from the one before.
        gController[0] = SController();
        gController[0].type = k.type;
        gController[0].axes[eAxisMainStickX] = 0.5f;
        gController[0].axes[eAxisMainStickY] = -1.0f;
        gController[0].axes[eAxisClassicRightX] = k.aimH;
        gController[0].axes[eAxisClassicRightY] = k.aimP;
        hero->interpretAxes(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(hero->aimRequest.x, k.aimRequest.x);
        EXPECT_FLOAT_EQ(hero->aimRequest.y, k.aimRequest.y);
        EXPECT_EQ(hero->aimRequest.z, 0.0f);
        // Up on the stick (negative) walks forward.
        EXPECT_FLOAT_EQ(hero->movementRequest.x, 0.5f);
        // The stick was set to -1, so the sign is turned round on the way to the request.
        EXPECT_FLOAT_EQ(hero->movementRequest.z, 1.0f);
    }
    // The controlled games were locals of the loop and are gone by now, so the global has to point
    // at the fixture's game again before the tear-down.
    gGameBase = game.get();
    gController[0] = saved;
}

TEST_F(MainCharacterTest, ThePlayersButtonsJumpAndOnlyTheMainCharacterTogglesItsControls)
{
    CRiggedMain* hero = makeRigged<CRiggedMain>("Hero", CVector(0, 0, 0));
    CRiggedStranger* stranger = makeRigged<CRiggedStranger>("Stranger", CVector(10, 0, 0));
    const SController saved = gController[0];
    CControlledGame controlled;
    controlled.controls.mappings[0] = SControlMapping{ 1, eMappingButton, -1 };    // jump
    controlled.controls.mappings[14] = SControlMapping{ 2, eMappingButton, -1 };   // the toggle
    gController[0] = SController();
    gController[0].type = eControllerRemote;
    CGameView view;
    // The third and fourth rows hold jump and press the toggle in the same frame. Switching off
    // drops the jump and switching on lets it through, so the toggle takes effect before the jump
    // is read. The stranger ignores the toggle and jumps.
    const struct {
        CMainCharacter* who;
        bool jumpHeld, togglePressed;
        int modeBefore, modeAfter;
        bool jumpRequested;
    } kCases[] = {
        { hero, true, false, 0, 0, true },
        { hero, false, false, 0, 0, false },
        { hero, true, true, 0, CMainCharacter::kControlModeOff, false },
        { hero, true, true, CMainCharacter::kControlModeOff, 0, true },
        { stranger, true, true, 0, 0, true },
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.who->getName());
        k.who->setLocalPlayerIndex(0);
        k.who->gameView = &view;
        // A starting value other than the standard mode 2, so the check below can tell a view that
        // was set from one left alone.
        view.setViewMode(5);
        k.who->playerControlWords[0] = k.modeBefore;
        // Word 1 is 0 in the row that starts switched off, the value word 0 is expected to return
        // to. In the other rows it is 7, which must not turn up in word 0.
        k.who->playerControlWords[1] = k.modeBefore == CMainCharacter::kControlModeOff ? 0 : 7;
        k.who->controlFlags = 0;
        // Jump is read from the held buttons and the toggle from the newly pressed ones, at the
        // indices mapped above.
        gController[0].buttons[1] = k.jumpHeld ? 1 : 0;
        gController[0].pressed[2] = k.togglePressed ? 1 : 0;
        k.who->processPlayerControls(1.0f / 30.0f, true);
        EXPECT_EQ(k.who->playerControlWords[0], k.modeAfter);
        EXPECT_EQ((k.who->controlFlags & CMainCharacter::kControlJump) != 0, k.jumpRequested);
        // A player's character keeps its view standard while it controls.
        EXPECT_EQ(view.viewMode, k.modeAfter == CMainCharacter::kControlModeOff ? 5 : 2);
        // The view is a local of this test and the character outlives it, so the pointer must not
        // stay behind. Giving up the player index leaves player 0 free for the next row's
        // character.
        k.who->gameView = nullptr;
        k.who->setLocalPlayerIndex(-1);
    }
    gGameBase = game.get();
    gController[0] = saved;
}

TEST_F(MainCharacterTest, TheAimPitchStaysWithinSixtyDegreesForPlayerAndAI)
{
    CRiggedMain* hero = makeRigged<CRiggedMain>("Hero", CVector(0, 0, 0));
    CRiggedStranger* ai = makeRigged<CRiggedStranger>("Stranger", CVector(10, 0, 0));
    gHeroList[0] = hero;
    // Without a view to aim by, the aim is the view direction kept last,
    // level.
    hero->aimPitch = 0.5f;
    hero->viewDirection = CVector(1, 0, 0);
    hero->aimRequest = CVector(1, 0, 0);
    // No view is set yet, so the full pitch request is ignored: the pitch goes from 0.5 to 0, that
    // of the level view direction.
    hero->processPlayerAim(1.0f / 30.0f);
    EXPECT_EQ(hero->aimPitch, 0.0f);
    EXPECT_EQ(hero->getIAimDir(), CVector(1, 0, 0));
    CGameView view;
    hero->gameView = &view;
    const struct {
        float stick;   // the player's pitch stick, and the AI's aim point height
        float expected;
    } kCases[] = { { 1.0f, 60.0f * kDeg }, { -1.0f, -60.0f * kDeg } };
    for (const auto& k : kCases) {
        hero->aimPitch = 0.0f;
        hero->aimPitchRate = 0.0f;
        ai->aimPitch = 0.0f;
        // Four seconds of frames at full stick, enough to reach the limit. The limit is checked in
        // every frame, so an overshoot corrected later would still fail.
        for (int frame = 0; frame < 120; frame++) {
            hero->aimRequest = CVector(k.stick, 0.0f, 0.0f);
            hero->processPlayerAim(1.0f / 30.0f);
            EXPECT_LE(fabsf(hero->aimPitch), CMainCharacter::kAimPitchLimit);
        }
        EXPECT_NEAR(hero->aimPitch, k.expected, 1e-5f);
        // The AI closes a quarter of the gap to its aim point ahead each
        // frame, and never stands beyond the limit.
        ai->aimPitch = 2.0f * k.stick;
        // The pitch starts at 2 radians, about 115 degrees. With a level aim point, closing a
        // quarter of the gap leaves 1.5, still past the limit of about 1.047, so the result is the
        // limit itself. The next call starts from there and ends inside it.
        ai->processAIAim(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(ai->aimPitch, k.expected);
        ai->processAIAim(1.0f / 30.0f);
        EXPECT_LT(fabsf(ai->aimPitch), CMainCharacter::kAimPitchLimit);
    }
    hero->gameView = nullptr;
}

TEST_F(MainCharacterTest, AStandingHeroTurnsOnlyOnceTheAimStraysPastSixtyDegrees)
{
    CRiggedMain* hero = makeRigged<CRiggedMain>("Hero", CVector(0, 0, 0));
    gHeroList[0] = hero;
    const int stand = hero->animSet[CAnimSet::eStand];
    ASSERT_GE(stand, 0);
    hero->setAnimation(stand, 0.0f, 0.0f, 0);
    // The sixty degree allowance is tested for a standing character, so the stand animation has to
    // be recognised first.
    ASSERT_TRUE(hero->isStanding());
    const struct {
        float off;       // degrees of the aim from the body's heading
        float turn;      // degrees the body turns
    } kCases[] = { { 59.0f, 0.0f }, { 61.0f, 1.0f }, { -59.0f, 0.0f }, { -61.0f, -1.0f }, { 90.0f, 30.0f } };
    // The body turns only by what exceeds 60 degrees: 61 gives 1, 90 gives 30, and 59 gives
    // nothing.
    for (const auto& k : kCases) {
        hero->pendingHeadingChange = 0.0f;
        // Heading plus offset can run past a full turn or below zero, so the sum is wrapped.
        hero->aimHeading = wrap2Pi(hero->getOrient().heading + k.off * kDeg);
        hero->processPlayerHeading(1.0f / 30.0f);
        EXPECT_NEAR(hero->pendingHeadingChange / kDeg, k.turn, 1e-3f) << k.off;
        // The blend's aim heading (body less aim) never leaves 60 degrees.
        hero->processAnimationVariables();
        const float* aim =
            hero->modelInstance.getAnimationVariables().getValue(hero->animVars[CMainCharacter::eVarAimHeading]);
        ASSERT_NE(aim, nullptr);
        // The variable is in degrees and has the opposite sign to the offset: an aim 90 degrees
        // off gives -90, held at -60, while -59 gives 59.
        EXPECT_NEAR(*aim, limit(-60.0f, -k.off, 60.0f), 1e-3f) << k.off;
    }
}

TEST_F(MainCharacterTest, AVelocityJumpUpStartsAtTwelveAndLosesGravity)
{
    CRiggedMain* c = makeRigged<CRiggedMain>("Jumper", CVector(0, 0, 0));
    const int jump = 5;   // "jump_up", inside "jumpAni"
    c->animSet[CAnimSet::eJumpUpStart] = (s16)jump;
    // With no movement requested, the jump goes straight up.
    c->movementRequest = CVector(0, 0, 0);
    c->controlFlags = CMainCharacter::kControlJump;
    // The first call only starts the jump. The speed is still exactly 12 after it, so gravity
    // begins with the next call.
    EXPECT_TRUE(c->processJumping(1.0f / 30.0f));
    EXPECT_EQ(c->jumpDirection, CMainCharacter::eJumpUp);
    EXPECT_FLOAT_EQ(c->jumpVelocity.y, 12.0f);
    EXPECT_EQ(c->modelInstance.getCurrentAnimation(0), jump);
    ASSERT_TRUE(c->isJumping());
    // With gravity at 32 the speed goes 12, 4, -4, -8. The jump is still reported as running while
    // the character falls.
    const float steps[] = { 0.25f, 0.25f, 0.125f };
    float expected = 12.0f;
    for (float dt : steps) {
        // Cleared before each step so that the check sees this step's movement alone. It uses the
        // speed after gravity: the first step moves 4 * 0.25 = 1 up, the second 1 down.
        c->autonomyVector = CVector(0, 0, 0);
        EXPECT_TRUE(c->processJumping(dt));
        expected -= 32.0f * dt;
        EXPECT_FLOAT_EQ(c->jumpVelocity.y, expected);
        EXPECT_FLOAT_EQ(c->autonomyVector.y, expected * dt);
    }
    // Sideways jumps keep the vertical speed and go at the horizontal one.
    const struct {
        CVector request;
        int direction;
        CVector velocity;
    } kDirections[] = {
        { CVector(0, 0, 1), CMainCharacter::eJumpForward, CVector(0, 8, 20) },
        { CVector(0, 0, -1), CMainCharacter::eJumpBack, CVector(0, 8, -20) },
        { CVector(1, 0, 0), CMainCharacter::eJumpRight, CVector(20, 8, 0) },
        { CVector(-1, 0, 0), CMainCharacter::eJumpLeft, CVector(-20, 8, 0) },
    };
    for (const auto& k : kDirections) {
        c->movementRequest = k.request;
        // Called directly, without landing first: it picks the direction from the request and
        // replaces the whole velocity, including the -8 left from the fall above.
        c->applyJumpAnimation();
        EXPECT_EQ(c->jumpDirection, k.direction);
        EXPECT_FLOAT_EQ(c->jumpVelocity.x, k.velocity.x);
        EXPECT_FLOAT_EQ(c->jumpVelocity.y, k.velocity.y);
        EXPECT_FLOAT_EQ(c->jumpVelocity.z, k.velocity.z);
    }
}

TEST_F(MainCharacterTest, HighAboveTheFloorTheAIFlailsAsARagdoll)
{
    const struct {
        float height;
        bool flails;
    } kCases[] = { { 11.0f, true }, { 9.0f, false }, { 0.0f, false } };
    // The characters stand at x = -10, 0 and 10, apart from each other and well inside the floor's
    // edges at 40.
    float x = -20.0f;
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.height);
        x += 10.0f;
        CRiggedStranger* c = makeRigged<CRiggedStranger>("Faller", CVector(x, k.height, 0));
        const int flail = 6;
        c->animSet[CAnimSet::eFlail] = (s16)flail;
        // Zeroed so that the 3 seconds expected for a flailing character can only come from the
        // call below, and the other heights must leave it at zero.
        c->ragdollAnimateTime = 0.0f;
        c->invalidateFloorHeight();
        c->processAIControls(1.0f / 30.0f);
        // The heights 11 and 9 lie on either side of the limit for flailing; the character on the
        // floor must not flail either.
        EXPECT_EQ(c->modelInstance.getCurrentAnimation(0) == flail, k.flails);
        EXPECT_EQ(c->ragdollAnimateTime, k.flails ? 3.0f : 0.0f);
    }
}

} // namespace
