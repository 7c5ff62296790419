/*
 * Checks a game base without a level: the state its constructor and destructor leave in the object
 * and in globals, the cheat reset, and the answers of loads that cannot succeed. CBareGame stands
 * in for a real game. Because a new game takes over gGameBase, the tests that build one in this
 * process save that pointer first and put it back. The remaining tests run
 * skipAssetBuildDependencyList over byte lists built in memory.
 */
#include "gamebase/gamebase.h"

#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "framework/asset_build_list.h"
#include "platform/controller.h"
#include "support/test_support.h"

namespace {

class CBareGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};

TEST(GameBase, ConstructionSetsTheDefaultsAndTheFrameClock)
{
    CGameBase* saved = gGameBase;
    // The globals are given wrong values first, so the checks below pass only if the constructor
    // sets them.
    deltaT = 1;
    videoDeltaT = 1.0f;
    strcpy(gLevelToLoad, "old.lvl");
    {
        CBareGame game;
        EXPECT_EQ(gGameBase, &game);
        EXPECT_EQ(deltaT, 2184);
        EXPECT_EQ(videoDeltaT, 1.0f / 30.0f);
        EXPECT_EQ(prevDeltaT, clipDeltaT);
        EXPECT_STREQ(gLevelToLoad, "");
        EXPECT_EQ(game.fallOutHeight, -999.9f);
        EXPECT_EQ(game.gravity, 32.0f);
        EXPECT_EQ(game.autorunLine, -1);
        EXPECT_EQ(game.autorunWait.seconds, -2147483648.0f);
        EXPECT_EQ(game.nameIndexCount, -1);
        EXPECT_EQ(game.shadowSceneMinimum, 3);
        EXPECT_EQ(game.spikeCountdown, 5);
        EXPECT_TRUE(game.allowHeroDamage && game.allowEnemyAttack && game.allowHeroControls);
        EXPECT_EQ(game.getPlayerControllerType(0), eGamepad);
        EXPECT_STREQ(game.getLogicalControlDisplayName(3), "Unknown");
        EXPECT_EQ(game.supportsLanguage(eLanguageJapanese, ePlatformWII), 1);
    }
    // The destructor leaves null and does not bring back an earlier game, hence the saved pointer.
    EXPECT_EQ(gGameBase, nullptr);
    gGameBase = saved;
}

TEST(GameBase, ResetCheatsKeepsTheCheatCodeSwitch)
{
    CGameBase* saved = gGameBase;
    CBareGame game;
    for (int i = 0; i < CGameBase::kDeveloperSwitches; i++)
        game.developerSwitches[i] = 1;
    game.resetCheats();
    for (int i = 0; i < CGameBase::kDeveloperSwitches; i++) {
        // Two switches survive the reset, not just the one in the test's name.
        const bool kept = i == CGameBase::eSwitchCheatCodes || i == CGameBase::eSwitchUnused10;
        EXPECT_EQ(game.developerSwitches[i], kept ? 1 : 0) << "switch " << i;
    }
    gGameBase = saved;
}

TEST(GameBase, LoadsFailUntilTheLevelLoaderExists)
{
    CGameBase* saved = gGameBase;
    CBareGame game;
    DynamicString error;
    EXPECT_FALSE(game.loadLevel("Room_Tree.lvl", error));
    EXPECT_STRNE(error, "");
    CStrList errors, warnings;
    EXPECT_FALSE(game.getReady(errors, warnings));
    EXPECT_EQ(errors.n(), 1);
    gGameBase = saved;
}

TEST(GameBaseDeathTest, MissionsAreNotSupported)
{
    // The statement runs in a child process, so the game built there does not touch this process's
    // gGameBase.
    EXPECT_DEATH(
        {
            CBareGame game;
            DynamicString error;
            game.loadMission("m1", error);
        },
        "CGameBase::loadMission - missions not yet supported");
}

std::string record16(char fill)
{
    return std::string(16, fill);
}

// A list is a 16-byte record, then names that each end in a zero byte and are followed by another
// record, until an empty name. The second row is 16 + 6 + 16 + 1 = 39 bytes, rounded up to 40.
TEST(AssetBuildDependencies, AreSkippedToAWordBoundary)
{
    struct SCase {
        std::string list;
        int end;   // position after the list, padding included
    } const kCases[] = {
        { record16('r') + std::string(1, '\0'), 20 },                                    // no names
        { record16('r') + "a.tga" + std::string(1, '\0') + record16('s') + std::string(1, '\0'), 40 },
        { record16('r') + "ab" + std::string(1, '\0') + record16('s') + "c" + std::string(1, '\0') +
              record16('t') + std::string(1, '\0'),
          56 },
    };
    for (const SCase& c : kCases) {
        // The padding is taken from these bytes, so its content does not matter: the first list
        // ends at 17 and skipping to 20 passes over "TAI".
        const std::string bytes = c.list + "TAIL";
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        EXPECT_EQ(skipAssetBuildDependencyList(in), c.end);
        EXPECT_EQ(in.tell(), c.end);
    }
}

TEST(AssetBuildDependenciesDeathTest, AListEndingInsideANameIsFatal)
{
    const std::string bytes = record16('r') + "name-without-end";
    EXPECT_DEATH(
        {
            CInStreamMemory in(bytes.data(), (int)bytes.size());
            skipAssetBuildDependencyList(in);
        },
        "Corrupt skipping asset build dependency list");
}

} // namespace
