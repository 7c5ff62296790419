/*
 * Checks level sources at three depths: the build step copies the sample level byte for byte, the
 * text check refuses malformed text with a reason, and a game object loads the sample and finds
 * its actors. The last test needs a strict order: files on the test disc, script machine started,
 * classes registered, then the game built and the level loaded, with the teardown in reverse. Its
 * counts and names mirror the sample's source files, so editing that level means editing them
 * here.
 */
#include "discbuild/level_build.h"

#include <gtest/gtest.h>

#include <string>

#include "actors/mirror.h"
#include "actorbase/actor_base.h"
#include "discbuild/host_file.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "game/RuvuGuru.h"
#include "game/game.h"
#include "gamebase/actor_group.h"
#include "gamebase/gamebase.h"
#include "support/class_registry_support.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

// The level comes with its two sections; loadLevel is given just the .lvl name, but all three must
// be on the disc.
const char* const kSampleLevelFiles[] = { "Room_Sample.lvl", "Room_Sample_Mats.sec", "Room_Sample_Lights.sec" };

TEST(LevelBuild, TheSampleLevelPassesAndIsCopiedUnchanged)
{
    for (const char* name : kSampleLevelFiles) {
        const std::string path = std::string(RUVU_SOURCE_DIR "/disc-src/loose/world/") + name;
        std::string source, bytes, error;
        ASSERT_TRUE(readHostFile(path, source)) << name;
        // Passed as a variable because the build step may rename its output; a level has to keep
        // its name.
        std::string discName = std::string("world/") + name;
        ASSERT_TRUE(buildLevelSource(path, discName, bytes, error)) << name << ": " << error;
        EXPECT_EQ(bytes, source);
        EXPECT_EQ(discName, std::string("world/") + name);
    }
}

TEST(LevelBuild, TextTheGameCannotReadIsRefused)
{
    struct SCase {
        const char* text;
        const char* error;   // the start of the reason
    } const kCases[] = {
        { "<actors>\n", "the text ends inside a block" },
        { "</actors>\n", "item 1 (actors): " },
        { "version = 19\n<actor list>\n</actor list>\n", "item 2 " },
        { "path = a\\qb\n", "item 1 (path): " },
    };
    for (const SCase& c : kCases) {
        std::string error;
        EXPECT_FALSE(checkLevelText(c.text, error)) << c.text;
        // rfind from position 0 can match only at the start, so this tests a prefix and the rest
        // of the reason is free to vary. Items count from 1: after "version = 19" the block is
        // item 2.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    std::string error;
    // An empty text is valid, as nothing in it is left open.
    EXPECT_TRUE(checkLevelText("", error));
    EXPECT_TRUE(checkLevelText("version = 19\n<actors>\n\t<Door>\n\t\tpos = 1, 2, 3\n\t</Door>\n</actors>\n", error));
}

// The frame functions are empty, since the level is loaded and unloaded without running a frame.
class CLevelGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};

TEST(LevelBuild, TheSampleLevelLoadsInTheGame)
{
    CScopedDiscRoot disc;
    for (const char* name : kSampleLevelFiles) {
        std::string bytes;
        ASSERT_TRUE(readHostFile(std::string(RUVU_SOURCE_DIR "/disc-src/loose/world/") + name, bytes));
        disc.addFile(std::string("world/") + name, bytes);
    }
    // The game registers its classes with the script machine running, as
    // its start-up does.
    CScopedGameClassRegistry classes;
    DromelVirtualMachine::init();
    CGame::registerClasses();
    // Put back after the block below has destroyed the game, so later tests aren't left with a
    // pointer to a dead object.
    CGameBase* saved = gGameBase;
    {
        // The inner block ends the game's life before the script machine is killed.
        CLevelGame game;
        DynamicString error;
        ASSERT_TRUE(game.loadLevel("Room_Sample.lvl", error)) << (const char*)error;
        int actors = 0;
        for (CActorBase* a = game.getFirstActor(); a; a = a->getNextInList())
            actors++;
        // Counts the actors of the level and its sections together, such as Lamp1 from section 2.
        EXPECT_EQ(actors, 14);
        // The pose room's guru, with the tree pose's model and hold time.
        CActor* guru = game.findActorByName("RuvuGuru0");
        ASSERT_NE(guru, nullptr);
        EXPECT_STREQ(guru->getClassName(), "CRuvuGuru");
        EXPECT_STREQ(static_cast<CRuvuGuru*>(guru)->modelInstance.getModelName(), "guru.dfm");
        EXPECT_EQ(static_cast<CRuvuGuru*>(guru)->TryPoseDuration, 6.0f);
        EXPECT_EQ(game.sectionCount, 2);
        EXPECT_STREQ(game.setName, "Room_Sample");
        EXPECT_EQ(gHeroCount, 1);
        EXPECT_EQ(gHeroList[0], game.findActorByName("PlayerStart"));
        ASSERT_NE(findActorGroupByName("Mats"), nullptr);
        EXPECT_EQ(findActorGroupByName("Mats")->n(), 3);
        EXPECT_EQ(findActorGroupByName("Lamps")->n(), 2);
        EXPECT_EQ(game.findActorByName("Lamp1")->levelSection, 2);
        // The lamps are bulbs with candles burning on them, and the mirror
        // shows its gizmo's reflection.
        const struct {
            const char* name;
            const char* className;
        } kinds[] = {
            { "Lamp0", "CLiteBulb" }, { "Lamp1", "CLiteBulb" }, { "Candle0", "CEmitter" },
            { "Candle1", "CEmitter" }, { "Mirror", "CMirror" }, { "MirrorGizmo", "CMirrorGizmo" },
        };
        for (const auto& k : kinds) {
            ASSERT_NE(game.findActorByName(k.name), nullptr) << k.name;
            EXPECT_STREQ(game.findActorByName(k.name)->getClassName(), k.className) << k.name;
        }
        // The level text links the two by name; this shows that the link was resolved to the actor
        // itself.
        EXPECT_EQ(static_cast<CMirror*>(game.findActorByName("Mirror"))->getGizmo(), game.findActorByName("MirrorGizmo"));
        game.unloadLevel();
    }
    gGameBase = saved;
    DromelVirtualMachine::kill();
}

} // namespace
