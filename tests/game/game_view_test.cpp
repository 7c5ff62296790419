// The game view's camera: at the level's camera spot when there is one,
// else behind and above the first hero along its heading, else unmoved.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/RuvuPlayer.h"
#include "game/gameview.h"
#include "support/actor_support.h"
#include "support/script_support.h"
#include "support/test_support.h"

namespace {

class GameViewCamera : public testing::Test {
protected:
    void SetUp() override
    {
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
        gHeroList[0] = nullptr;
    }
    void TearDown() override
    {
        gHeroList[0] = nullptr;
        game.reset();
        gGameBase = saved;
        actors.clear();
    }
    CActor* make(const char* name, const CVector& pos, const CEulerAngles& angles)
    {
        actors.push_back(std::make_unique<CLevelActor>());
        CActor* a = actors.back().get();
        a->setName(name);
        a->setPosEulerAngles(&pos, &angles);
        game->addActorToList(a);
        return a;
    }

    CGameBase* saved = nullptr;
    std::vector<std::unique_ptr<CActor>> actors;   // outlive the game
    std::unique_ptr<CTestGame> game;
};

TEST_F(GameViewCamera, StandsAtTheSpotElseBehindTheHeroElseStays)
{
    const float kQuarter = 1.5707964f;
    static const struct {
        bool spot, hero;
        CVector position;
        float pitch, heading;
    } cases[] = {
        // The spot wins over the hero, and keeps its pitch.
        {true, true, CVector(0, 4.5f, -9), 0.14f, 0.1f},
        // The hero faces +x: the camera is 13 ft back along x and 5.5 up, level.
        {false, true, CVector(-12, 5.5f, 2), 0.0f, kQuarter},
        {false, false, CVector(5, 6, 7), 0.2f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spot << c.hero);
        TearDown();
        SetUp();
        if (c.spot)
            make("CameraSpot", CVector(0, 4.5f, -9), CEulerAngles(0.14f, 0.1f, 0.0f));
        if (c.hero)
            gHeroList[0] = make("PlayerStart", CVector(1, 0, 2), CEulerAngles(0.3f, kQuarter, 0.2f));
        CGameView view;
        view.position = CVector(5, 6, 7);
        view.angles = CEulerAngles(0.2f, 0.3f, 0.0f);
        view.placeCamera();
        EXPECT_NEAR(c.position.x, view.position.x, 1e-4f);
        EXPECT_NEAR(c.position.y, view.position.y, 1e-4f);
        EXPECT_NEAR(c.position.z, view.position.z, 1e-4f);
        EXPECT_NEAR(c.pitch, view.angles.pitch, 1e-5f);
        EXPECT_NEAR(c.heading, view.angles.heading, 1e-5f);
        EXPECT_EQ(0.0f, view.angles.bank);
        EXPECT_EQ(CGameView::kCameraFocalLength, view.focalLength);
    }
}

// A pose room's player is seen from the room's camera spot; a hall's,
// whose level has no spot, from its eye.
TEST_F(GameViewCamera, APlayerIsSeenFromTheSpotWhereThereIsOne)
{
    for (bool spot : { true, false }) {
        SCOPED_TRACE(spot);
        TearDown();
        SetUp();
        if (spot)
            make("CameraSpot", CVector(0, 4.5f, -9), CEulerAngles(0.14f, 0.0f, 0.0f));
        actors.push_back(std::make_unique<CRuvuPlayer>());
        CRuvuPlayer* player = static_cast<CRuvuPlayer*>(actors.back().get());
        player->setName("PlayerStart");
        const CVector at(0, 0, -4);
        player->setPos(&at, nullptr);
        player->setLocalPlayerIndex(0);
        game->addActorToList(player);
        CGameView view;
        view.target = player;
        view.process(1.0f / 30.0f);
        EXPECT_NEAR(spot ? -9.0f : -4.0f, view.position.z, 1e-4f);
        EXPECT_NEAR(spot ? 4.5f : sGVarStandard_PivotY, view.position.y, 1e-4f);
    }
}

// A level seen from its camera spot is seen so on purpose: only a target
// the view should follow and cannot, in a level without a spot, is
// reported, once.
TEST_F(GameViewCamera, OnlyATargetItCannotFollowIsReportedAndOnce)
{
    struct SCase {
        bool spot;
        const char* report;   // what two frames print
    } const kCases[] = {
        { true, "" },
        { false, "Unknown player type. Can't process game view.\n" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.spot);
        TearDown();
        SetUp();
        if (c.spot)
            make("CameraSpot", CVector(0, 4.5f, -9), CEulerAngles(0.14f, 0.0f, 0.0f));
        CGameView view;
        view.target = make("PlayerStart", CVector(1, 0, 2), CEulerAngles(0, 0, 0));
        const std::string report = captureReport([&] {
            view.process(1.0f / 30.0f);
            view.process(1.0f / 30.0f);
        });
        EXPECT_EQ(c.report, report);
    }
}

// A script call runs only on the game's own views: null and any other
// address are refused with the script error, and nothing runs.
TEST(GameViewScript, OnlyTheGamesViewsAreViews)
{
    DromelVirtualMachine::init();
    CGameView::initClass();
    const u32 main = (u32)(uintptr_t)gMainView;
    struct SCase {
        u32 self;
        const char* error;   // null: the call runs
    } const kCases[] = {
        { main, nullptr },
        { (u32)(uintptr_t)&gameViewList[kGameViews - 1], nullptr },
        { 0, "CGameView::setCinematControlOverride - called on NULL object" },
        { main + 4, "CGameView::setCinematControlOverride - called on an invalid object" },
        { 0x1000, "CGameView::setCinematControlOverride - called on an invalid object" },
    };
    for (const SCase& c : kCases) {
        u32 block[2] = { c.self, 1 };
        std::string error;
        EXPECT_EQ(callScriptNative("CGameView", "void setCinematControlOverride(bool flag)", block, &error), !c.error)
            << c.self;
        EXPECT_EQ(error, c.error ? c.error : "") << c.self;
    }
    DromelVirtualMachine::kill();
}

} // namespace
