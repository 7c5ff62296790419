// The floors: the guide menu on each floor, the entry film's condition, the
// entrance's choice of guide, a door's question, and the game camera's
// impact.

#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actors/paths/camera_path_actor.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strlist.h"
#include "game/FloorGameplay.h"
#include "game/FloorGameplay_internal.h"
#include "game/hud/RuvuHUD.h"
#include "game/RuvuGuide.h"
#include "game/RuvuGuru.h"
#include "game/RuvuNpc.h"
#include "game/RuvuPlayer.h"
#include "game/game.h"
#include "game/gameview.h"
#include "gamebase/gamebase.h"
#include "platform/controller.h"
#include "render/scene/post_process_fx.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "support/game_state_support.h"
#include "support/skeleton_support.h"

namespace {

typedef CFloorGameplay F;

const int kButtonDown = 9;   // the controller's down, which moves the HUD's selection

TEST(GuideMenu, EachFloorListsItsFloorChangesAndEachOptionKeepsItsMeaning)
{
    struct SCase {
        const char* floor;
        const char* prev;
        const char* next;
        bool continueListed;
        const char* options[F::kGuideMenuOptions];
        F::EGuideChoice choices[F::kGuideMenuOptions];
    } const kCases[] = {
        { "1", "none", "Floor_2_Hall", true,
          { "DRG_Guide_Option1", "DRG_Guide_Option2", "DRG_Guide_Option3", "DRG_Guide_Continue" },
          { F::eChoiceDoor, F::eChoiceNextFloor, F::eChoiceStartAgain, F::eChoiceContinue } },
        { "2", "Floor_1_Hall", "Floor_3_Hall", true,
          { "DRG_Guide_Option1", "DRG_Guide_Option2", "DRG_Guide_Option4", "DRG_Guide_Option3", "DRG_Guide_Continue" },
          { F::eChoiceDoor, F::eChoiceNextFloor, F::eChoicePrevFloor, F::eChoiceStartAgain, F::eChoiceContinue } },
        { "3", "Floor_2_Hall", "Floor_4_Hall", false,
          { "DRG_Guide_Option1", "DRG_Guide_Option2", "DRG_Guide_Option4", "DRG_Guide_Option3" },
          { F::eChoiceDoor, F::eChoiceNextFloor, F::eChoicePrevFloor, F::eChoiceStartAgain } },
        { "4", "Floor_3_Hall", "none", true,
          { "DRG_Guide_Option1", "DRG_Guide_Option4", "DRG_Guide_Option3", "DRG_Guide_Continue" },
          { F::eChoiceDoor, F::eChoicePrevFloor, F::eChoiceStartAgain, F::eChoiceContinue } },
        { "4, guide arrived", "Floor_3_Hall", "none", false,
          { "DRG_Guide_Option1", "DRG_Guide_Option4", "DRG_Guide_Option3" },
          { F::eChoiceDoor, F::eChoicePrevFloor, F::eChoiceStartAgain } },
    };
    for (const SCase& c : kCases) {
        const char* options[F::kGuideMenuOptions] = {};
        const int n = F::guideMenuOptions(c.prev, c.next, c.continueListed, options);
        int expected = 0;
        while (expected < F::kGuideMenuOptions && c.options[expected])
            expected++;
        ASSERT_EQ(expected, n) << "floor " << c.floor;
        for (int i = 0; i < n; i++) {
            EXPECT_STREQ(c.options[i], options[i]) << "floor " << c.floor << ", option " << i;
            EXPECT_EQ(c.choices[i], F::guideMenuChoice(i, c.prev, c.next)) << "floor " << c.floor << ", option " << i;
        }
    }
}

TEST(FloorEntry, TheEntryFilmPlaysOnlyWhenBothPathTimesAreZeroOrBothMinusOne)
{
    struct SCase {
        float player, guide;
        bool afresh;
    } const kCases[] = {
        { 0.0f, 0.0f, true },   { -1.0f, -1.0f, true }, { 0.0f, -1.0f, false }, { -1.0f, 0.0f, false },
        { 9.0f, 13.0f, false }, { 9.0f, 9.0f, false },  { 0.0f, 13.0f, false }, { 12.5f, -1.0f, false },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(c.afresh, F::enteredAfresh(c.player, c.guide)) << c.player << ", " << c.guide;
}

TEST(EntranceChoice, LeftAndRightWrapRoundTheFourGuides)
{
    struct SCase {
        int from, step, to;
    } const kCases[] = {
        { 2, -1, 1 }, { 1, -1, 4 }, { 4, -1, 3 }, { 2, 1, 3 }, { 3, 1, 4 }, { 4, 1, 1 },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(c.to, F::nextGuideChoice(c.from, c.step)) << c.from << " by " << c.step;
}

// A current profile, the door's cue in the sound cache ("Room_Sample" with
// the guide's letter C) and the HUD that asks the question.
class Floors : public testing::Test {
protected:
    void SetUp() override
    {
        resetGameState();
        ASSERT_GE(gGame->addProfile("Anna"), 0);
        gGame->setCurrentProfileName("Anna");
        gGame->saveLoadRequest = eRequestNone;
        const std::string bytes = writeSoundDefinition({ { "DRG_PaintingC", 1, {} }, { "Room_SampleC", 1, {} } });
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(gSound->loadBinary(in, error, warnings)) << (const char*)error;
        CRuvuHUD::Create();
        FloorState::kGuide = "C";
        FloorState::pController = gGame->getPlayerPhysicalController(0);
        ASSERT_NE(nullptr, FloorState::pController);
        memset(FloorState::pController->pressed, 0, sizeof FloorState::pController->pressed);
        // The HUD reads the directions of connected remotes only.
        savedType = FloorState::pController->type;
        FloorState::pController->type = eControllerRemote;
    }
    void TearDown() override
    {
        FloorState::pController->type = savedType;
        memset(FloorState::pController->pressed, 0, sizeof FloorState::pController->pressed);
        FloorState::pController = nullptr;
        resetGameState();
        CRuvuHUD::Destroy();
        gSoundCache->init();
        gLevelToLoad[0] = 0;
    }
    static void press(int button) { FloorState::pController->pressed[button] = 1; }

    s32 savedType = 0;
};

TEST_F(Floors, YesSavesTheProfileAndChainsToTheRoomNoWalksOn)
{
    struct SCase {
        bool yes;
        const char* levelToLoad;
    } const kCases[] = {
        { true, "Room_Sample.lvl" },
        { false, "" },
    };
    for (const SCase& c : kCases) {
        TearDown();
        SetUp();
        gFloorGame->InteractDoor("Room_Sample");
        EXPECT_EQ(eRequestSave, gGame->getSaveLoadRequest()) << "the question saves the profile, yes " << c.yes;
        EXPECT_TRUE(gFloorGame->doorPromptOpen);
        CRuvuHUD* hud = CRuvuHUD::GetInstance();
        ASSERT_NE(nullptr, hud);
        EXPECT_EQ(0, hud->GetSelectedMSGOption()) << "yes is offered first";
        EXPECT_STREQ("", gLevelToLoad) << "nothing happens before A";
        if (!c.yes) {
            press(kButtonDown);
            FloorState::pController->buttons[kButtonDown] = 1;
            hud->processInput();
            FloorState::pController->buttons[kButtonDown] = 0;
            EXPECT_EQ(1, hud->GetSelectedMSGOption());
        }
        press(kButtonA);
        gFloorGame->InteractDoor("Room_Sample");
        EXPECT_STREQ(c.levelToLoad, gLevelToLoad) << "yes " << c.yes;
        EXPECT_FALSE(gFloorGame->doorPromptOpen) << "yes " << c.yes;
        EXPECT_EQ(c.yes ? 1 : 0, gFloorGame->RoomsVisited()) << "yes " << c.yes;
        // What the hall's script asks to break the wing's screen.
        EXPECT_EQ(c.yes, gFloorGame->isRoomEntered("room_sample")) << "yes " << c.yes;
        EXPECT_FALSE(gFloorGame->isRoomEntered("Room_Tree"));
    }
}

// A hall's path of four keys, 8 s apart, set up as a level sets it up.
class CHallPath : public CCameraPathActor {
public:
    CHallPath()
    {
        setKeyCount(4);
        for (int i = 0; i < 4; i++)
            getKey(i)->duration = 8.0f;
        setupPath();
    }
};

// The hall's riders on their paths, as the floor logic finds them.
void rideHall(CHallPath& playerPath, CHallPath& guidePath, CRuvuPlayer& player, CRuvuGuide& guide)
{
    playerPath.attachActor(&player);
    guidePath.attachActor(&guide);
    gFloorGame->playerPath = &playerPath;
    gFloorGame->guidePath = &guidePath;
    gFloorGame->player = &player;
    gFloorGame->guide = &guide;
}

TEST_F(Floors, ADoorsYesKeepsTheRidersTimesAndTheHallPutsThemBackOnReturn)
{
    CRuvuPlayer player;
    CRuvuGuide guide;
    {
        // The hall before the room: the riders stand at the door.
        CHallPath playerPath, guidePath;
        rideHall(playerPath, guidePath, player, guide);
        playerPath.setFollowerTime(&player, 9.0f);
        guidePath.setFollowerTime(&guide, 13.0f);
        gFloorGame->InteractDoor("Room_Sample");
        press(kButtonA);
        gFloorGame->InteractDoor("Room_Sample");
        EXPECT_STREQ("Room_Sample.lvl", gLevelToLoad);
        EXPECT_EQ(9.0f, gFloorGame->playerPathTime);
        EXPECT_EQ(13.0f, gFloorGame->guidePathTime);
        // Leaving the hall releases its actors but keeps the story's times.
        gFloorGame->UnloadFloorGameplay();
        EXPECT_EQ(nullptr, gFloorGame->playerPath);
        player.detachMe();
        guide.detachMe();
    }
    EXPECT_FALSE(F::enteredAfresh(gFloorGame->playerPathTime, gFloorGame->guidePathTime)) << "no entry film on return";
    // The hall again, with new paths whose riders start at 0: setPathKeys
    // puts them back where the story left them.
    CHallPath playerPath, guidePath;
    rideHall(playerPath, guidePath, player, guide);
    EXPECT_EQ(0.0f, playerPath.getFollowerTime(&player));
    gFloorGame->setPathKeys();
    EXPECT_EQ(9.0f, playerPath.getFollowerTime(&player));
    EXPECT_EQ(13.0f, guidePath.getFollowerTime(&guide));
    gFloorGame->reset();
    player.detachMe();
    guide.detachMe();
}

TEST_F(Floors, AHallWithoutItsOwnTextsOrCharacterHighlightsStillTalksAndWalks)
{
    // No text database of the hall's own (-1) and no "NPC_A" group: the
    // painting's line opens and closes, and the frame goes on.
    gFloorGame->levelTextDatabase = -1;
    gFloorGame->Interact("TRG_Painting");
    EXPECT_TRUE(gFloorGame->itemDialogueOpen);
    EXPECT_GE(gFloorGame->dialoguesSaid.find("DRG_Painting"), 0);
    gFloorGame->Process(1.5f);
    EXPECT_EQ(nullptr, FloorState::NPC_A);
    gFloorGame->Interact("TRG_Painting");
    EXPECT_FALSE(gFloorGame->itemDialogueOpen) << "the line ends after its time";
}

TEST_F(Floors, ADoorMetInOneHallAsksNothingInTheNext)
{
    // The last hall's player stood at its door "Room_Sample"; the next hall
    // has a door of that name too, further on, and a painting first.
    FloorState::DoorName = "Room_Sample";
    strcpy(gGame->levelName, "Floor_2_Hall");
    gFloorGame->Setup();
    gFloorGame->addToDoorList("Room_Sample", 4, 4);
    gFloorGame->levelTextDatabase = -1;
    gFloorGame->Interact("TRG_Painting");
    EXPECT_TRUE(gFloorGame->itemDialogueOpen);
    gFloorGame->Process(1.5f);
    gFloorGame->Interact("TRG_Painting");
    EXPECT_FALSE(gFloorGame->itemDialogueOpen);
    gFloorGame->Interact("TRG_Painting");
    EXPECT_FALSE(gFloorGame->doorPromptOpen) << "the painting asks no door's question";
    EXPECT_FALSE(gFloorGame->atListedDoor);
    gFloorGame->reset();
}

TEST_F(Floors, TheGuidesVoiceLetterIsTheSameInItsListAndInTheHallsCues)
{
    const char* const kLetters[] = { "A", "C", "D", "B" };
    for (int n = 1; n <= F::kGuideCount; n++) {
        gFloorGame->setGuide(n);
        gFloorGame->CacheSounds();
        ASSERT_GT(FloorState::GuideIntro.n(), (int)kGuideLetterItem) << n;
        EXPECT_STREQ(kLetters[n - 1], FloorState::GuideIntro[kGuideLetterItem]) << "guide " << n;
        EXPECT_STREQ(kLetters[n - 1], (const char*)FloorState::kGuide) << "guide " << n;
    }
}

// A hall entered with no guide chosen (the level picker, --level) is walked
// by the second guide, who says the hall's lines in its voice.
TEST_F(Floors, AHallEnteredWithoutAChoiceOfGuideHasTheSecondGuideSpeak)
{
    gFloorGame->reset();
    strcpy(gGame->levelName, "Floor_2_Hall");
    gFloorGame->playerPathTime = gFloorGame->guidePathTime = 5.0f;   // no entry film
    gFloorGame->Setup();
    gFloorGame->CacheSounds();
    EXPECT_EQ(2, gFloorGame->guideNumber);
    EXPECT_STREQ("C", (const char*)FloorState::kGuide);
    EXPECT_STREQ("guide_female_01.dfm", gFloorGame->getGuide());
    gFloorGame->levelTextDatabase = -1;
    gFloorGame->Interact("TRG_Painting");
    EXPECT_TRUE(gFloorGame->itemDialogueOpen) << "the painting's line, voiced by DRG_PaintingC";

    // A guide the story chose stays the guide.
    gFloorGame->reset();
    gFloorGame->setGuide(4);
    gFloorGame->Setup();
    gFloorGame->CacheSounds();
    EXPECT_EQ(4, gFloorGame->guideNumber);
    EXPECT_STREQ("B", (const char*)FloorState::kGuide);
    gFloorGame->reset();
}

// The guide turns to the player by where the player stands against its own
// facing (its right and its front), wherever the hall points it.
TEST(GuideFacing, TurnsTowardThePlayerRelativeToItsOwnFacing)
{
    struct SCase {
        float right, ahead;
        int turn, hold;
    } const kCases[] = {
        { -1.0f, -9.0f, CRuvuGuide::kAnimTurnAround, 13 },   // following behind, a little to its left
        { 2.0f, -3.0f, CRuvuGuide::kAnimTurnAround, 13 },
        { -6.0f, 2.0f, CRuvuGuide::kAnimFacingLeft, 11 },
        { 5.0f, -4.0f, CRuvuGuide::kAnimFacingRight, 19 },
        { 0.5f, 8.0f, CRuvuGuide::kAnimFacingAhead, CRuvuGuide::kAnimStanding },
    };
    for (const SCase& c : kCases) {
        const int turn = CRuvuGuide::chooseFacingAnimation(c.right, c.ahead, CRuvuGuide::kAnimWalk);
        EXPECT_EQ(c.turn, turn) << c.right << ", " << c.ahead;
        EXPECT_EQ(c.hold, CRuvuGuide::facingHoldFor(turn)) << c.right << ", " << c.ahead;
        EXPECT_EQ(-1, CRuvuGuide::facingHoldFor(c.hold)) << "a hold holds";
    }
    EXPECT_EQ(CRuvuGuide::kAnimFacingLeft, CRuvuGuide::chooseFacingAnimation(0.1f, -0.2f, CRuvuGuide::kAnimFacingLeft))
        << "standing in one place keeps the facing";
}

// Every choice of guide or profile fills the host's and the guides' lists:
// they hold their lines once however often that happens.
TEST_F(Floors, TheEntrancesListsHoldTheirLinesOnceHoweverOftenTheyAreFilled)
{
    for (int round = 0; round < 50; round++) {
        gFloorGame->IntroDialogues();
        gGame->setCurrentProfileName("Anna");
        gFloorGame->setGuide(1 + round % F::kGuideCount);
    }
    EXPECT_EQ(7, FloorState::IntroDiags.n());
    for (int g = 0; g < F::kGuideCount; g++)
        EXPECT_EQ((int)F::kGuideListItems, FloorState::GuideLists[g].n()) << "guide " << g + 1;
    EXPECT_EQ((int)F::kGuideListItems, FloorState::GuideIntro.n());
}

// The choice of guide: each frame's presses of left (L) and right (R),
// from guide 2. Every press moves the marker, a frame apart or in the very
// next frame (the input holds each state until the game has read it, so
// taps within one frame arrive on successive frames); a press held on
// counts once.
TEST_F(Floors, EveryPressOfLeftOrRightMovesTheGuideMarker)
{
    const struct {
        const char* what;
        const char* frames;   // per frame: L, R, or '.' none
        int selection;
    } kCases[] = {
        { "three lefts a frame apart", "L.L.L", 3 },
        { "three lefts in three frames", "LLL", 3 },
        { "left, then right the next frame", "LR", 2 },
        { "one right", "R", 3 },
        { "nothing", "...", 2 },
    };
    for (const auto& c : kCases) {
        gFloorGame->ResetProcessEnt();
        gFloorGame->IntroDialogues();
        gFloorGame->dialoguesSaid.add("done");
        FloorState::selection = 2;
        FloorState::aTime = 0.25f;   // the lock an A just left
        for (const char* f = c.frames; *f; f++) {
            if (*f == 'L')
                press(kButtonLeft);
            else if (*f == 'R')
                press(kButtonRight);
            gFloorGame->ProcessEntrance(1.0f / 30.0f);
        }
        EXPECT_EQ(c.selection, FloorState::selection) << c.what;
    }
    // A press held for many frames: its latch is taken once.
    gFloorGame->ResetProcessEnt();
    gFloorGame->dialoguesSaid.add("done");
    FloorState::selection = 2;
    press(kButtonLeft);
    FloorState::pController->buttons[kButtonLeft] = 1;
    for (int frame = 0; frame < 30; frame++)
        gFloorGame->ProcessEntrance(1.0f / 30.0f);
    EXPECT_EQ(1, FloorState::selection);
    FloorState::pController->buttons[kButtonLeft] = 0;
}

TEST_F(Floors, TheDoorMenuListsOnlyTheDoorsWithKeyTimesAndAtMostSix)
{
    struct SCase {
        int listedDoors;   // names from the text database's "Doom" tags
        int keyedDoors;    // doors the hall's script gave key times
        int menu;
    } const kCases[] = {
        { 0, 0, 0 }, { 3, 1, 1 }, { 1, 3, 1 }, { 8, 8, 6 }, { 2, 2, 2 },
    };
    for (const SCase& c : kCases) {
        gFloorGame->reset();
        for (int i = 0; i < c.keyedDoors; i++)
            gFloorGame->addToDoorList("Room_Keyed", 9 + i, 13 + i);
        gFloorGame->doorList.removeAll();
        for (int i = 0; i < c.listedDoors; i++)
            gFloorGame->doorList.add("Room_Listed");
        EXPECT_EQ(c.menu, gFloorGame->doorMenuCount()) << c.listedDoors << " listed, " << c.keyedDoors << " keyed";
    }
}

TEST(GameCameraImpact, PushesTiltsAndBlursByTheImpactsFactor)
{
    // Back along the view direction over 0.1 s, recovering over 0.4 s: the
    // factor rises to 1, drops to 0.8 just after the hit and falls to 0.
    struct SCase {
        float seconds;
        float factor;
    } const kCases[] = {
        { 0.05f, 0.5f }, { 0.1001f, 0.7998f }, { 0.3f, 0.4f }, { 0.5f, 0.0f },
    };
    const float kFullTilt = 5.0f * 3.14159265f / 180.0f;
    for (const SCase& c : kCases) {
        CGameView view;
        view.position = CVector(1.0f, 2.0f, 3.0f);
        view.angles = CEulerAngles(0.0f, 0.0f, 0.0f);
        view.impactCamera(CVector(0.0f, 0.0f, -1.0f), 0.1f, 0.4f);
        view.processCameraShake(c.seconds);
        EXPECT_NEAR(3.0f - c.factor, view.position.z, 1e-4f) << c.seconds;
        EXPECT_NEAR(1.0f, view.position.x, 1e-5f) << c.seconds;
        EXPECT_NEAR(2.0f, view.position.y, 1e-5f) << c.seconds;
        EXPECT_NEAR(-c.factor * kFullTilt, view.angles.pitch, 1e-5f) << c.seconds;
        EXPECT_NEAR(c.factor * sGVarImpactBlurAmount, CPostProcessFx::blurAmount, 1e-4f) << c.seconds;
    }
    EXPECT_EQ(5.0f, sGVarImpactBlurAmount);
}

} // namespace

// A character's script names its animation; the model's skeleton finds it,
// and a name it lacks leaves the playing one.
TEST(RuvuModelActor, SetAnimationFindsTheNameInTheModelsSkeleton)
{
    CSkeleton skeleton;
    SSkeletonSource source;
    source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("stand", 61), fileLessAnimation("walk", 31) };
    loadSkeletonSource(skeleton, source, "guide.skb");
    CDeformableModel model;
    nameTestModel(model, "guide.dfm", &skeleton);
    CRuvuGuide guide;
    EXPECT_EQ(-1, guide.modelInstance.getCurrentAnimation(0));
    guide.setAnimationByName("walk");
    guide.modelInstance.setModelPtr(&model);
    EXPECT_EQ(0, guide.modelInstance.getCurrentAnimation(0)) << "a fresh binding's channel is idle";
    guide.setAnimationByName("walk");
    EXPECT_EQ(2, guide.modelInstance.getCurrentAnimation(0));
    EXPECT_FLOAT_EQ(1.0f, guide.modelInstance.getCurrentAnimationLength(0));
    guide.setAnimationByName("jump");
    EXPECT_EQ(2, guide.modelInstance.getCurrentAnimation(0));
    guide.modelInstance.setModelPtr(nullptr);
}

// Three of a kind sharing one model: pairing the master anew lets its old
// slave go with its own priority back, the slave can end its pair, and a
// freed master leaves no slave pointing at it.
template <typename T>
void checkSyncPairs(const char* kind)
{
    SCOPED_TRACE(kind);
    CSkeleton skeleton;
    SSkeletonSource source;
    source.animations = { fileLessAnimation("bind", 1), fileLessAnimation("bow", 31) };
    loadSkeletonSource(skeleton, source, "pair.skb");
    CDeformableModel model;
    nameTestModel(model, "pair.dfm", &skeleton);
    T* a = new T;
    std::unique_ptr<T> b(new T), c(new T);
    T* const all[] = { a, b.get(), c.get() };
    const char* const names[] = { "A", "B", "C" };
    for (int i = 0; i < 3; i++) {
        all[i]->setName(names[i]);
        all[i]->modelInstance.setModelPtr(&model);
        all[i]->processPriority = 50;
    }
    ASSERT_TRUE(a->syncWith(b.get(), "bow"));
    EXPECT_EQ(b->processPriority, 51);
    ASSERT_TRUE(a->syncWith(c.get(), "bow"));
    EXPECT_EQ(b->syncMaster, nullptr);
    EXPECT_EQ(b->processPriority, 50);
    EXPECT_EQ(c->syncMaster, a);
    EXPECT_EQ(a->syncSlave, c.get());
    c->stopSync();
    EXPECT_EQ(a->syncSlave, nullptr);
    EXPECT_EQ(c->processPriority, 50);
    EXPECT_FALSE(a->syncWith(a, "bow"));
    ASSERT_TRUE(a->syncWith(b.get(), "bow"));
    a->modelInstance.setModelPtr(nullptr);
    delete a;
    EXPECT_EQ(b->syncMaster, nullptr);
    EXPECT_EQ(b->processPriority, 50);
    b->modelInstance.setModelPtr(nullptr);
    c->modelInstance.setModelPtr(nullptr);
}

TEST(RuvuModelActor, PairingAnewOrFreeingEndsTheOldPairs)
{
    checkSyncPairs<CRuvuNpc>("characters");
    checkSyncPairs<CRuvuGuide>("guides");
    checkSyncPairs<CRuvuGuru>("gurus");
}

// The set-up starts a guide walking (26) and a character facing ahead (1),
// and that animation still plays once the set-up is done: binding the model
// a second time would have stopped it, leaving an entrance's guides
// standing in their bind pose until their level starts them.
TEST(RuvuModelActor, TheSetUpsFirstAnimationStillPlaysAfterIt)
{
    SSkeletonSource source;
    source.bones = { { "root", -1 } };
    for (int i = 0; i < 27; i++)
        source.animations.push_back(fileLessAnimation(i == 26 ? "walk" : "still", 31));
    cacheTestModel(source, "person.skb", "person.dfm", { "body", "c_shadow" });
    strcpy(gGame->levelName, "Floor_1_Entrance");
    struct SCase {
        const char* what;
        CSkeletonModelActor* actor;
        int animation;
    } kCases[] = {
        { "a guide", new CRuvuGuide, CRuvuGuide::kAnimWalk },
        { "a character", new CRuvuNpc, 1 },
    };
    // Both hold the model until the end: the cache keeps a delivered model
    // only while someone holds it.
    std::vector<std::unique_ptr<CSkeletonModelActor>> actors;
    for (const SCase& c : kCases) {
        actors.emplace_back(c.actor);
        c.actor->modelInstance.setModelName("person.dfm");
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(c.actor->setup(error, warnings)) << c.what << ": " << (const char*)error;
        EXPECT_EQ(c.animation, c.actor->modelInstance.getCurrentAnimation(0)) << c.what;
        EXPECT_FALSE(c.actor->modelInstance.getPartStatus(1)) << c.what << ": its \"c_\" part is off";
    }
    for (auto& actor : actors)
        actor->modelInstance.setModelPtr(nullptr);
    gGame->levelName[0] = 0;
    removeUnusedSkeletalAssets();
}
