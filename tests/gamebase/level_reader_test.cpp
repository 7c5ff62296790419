/*
 * Feeds level text to the game's loader and checks the actors, heroes, groups, sections and
 * cinematics it builds, or the exact error text when it refuses. Most tests go through load(),
 * which puts the text and its sections on a scoped disc and returns the error, so a case comes
 * down to one string comparison; the last two call the loader directly. One game object is loaded
 * several times within a test, so a load also has to clear what the one before it left.
 * CLevelActor::fileVersion is static and outlives the game, so tests that change it put it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat.h"
#include "support/actor_support.h"
#include "support/disc_support.h"
#include "support/test_support.h"

namespace {

class LevelReader : public ActorTest {
protected:
    // Loads the text as the level "Test.lvl" of a disc that also holds the
    // given sections; the error text on failure, "" on success.
    std::string load(const std::string& level, const std::vector<std::pair<std::string, std::string>>& sections = {})
    {
        CScopedDiscRoot disc;
        disc.addFile("world/Test.lvl", level);
        // A section is opened as world/<name>.sec, so leaving a name out of this list is how a
        // test stages a missing section file.
        for (const auto& s : sections)
            disc.addFile("world/" + s.first + ".sec", s.second);
        DynamicString error;
        const bool ok = game->loadLevel("Test.lvl", error);
        // The result and the text must agree: a failure without a message, or a success with one,
        // is caught here, which lets callers compare the string alone.
        EXPECT_EQ(ok, error.isEmpty()) << (const char*)error;
        return std::string(error);
    }
    int actorCount() const
    {
        // Walks the linked list itself, so an actor that is still linked after an unload is
        // counted.
        int n = 0;
        for (CActorBase* a = game->getFirstActor(); a; a = a->getNextInList())
            n++;
        return n;
    }
    // The closing tag follows the entries directly, so the last entry must bring its own line end.
    static std::string actorList(const std::string& entries) { return "<actor-list>\n" + entries + "</actor-list>\n"; }
};

TEST_F(LevelReader, AnEmptyLevelLoads)
{
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(game->getFirstActor(), nullptr);
    // The level's name is its file name without the extension.
    EXPECT_STREQ(game->levelName, "Test");
}

TEST_F(LevelReader, Versions)
{
    // 9 and 19 are the two ends of the accepted range, and 8 and 20 lie one step outside it.
    // 4294967315 is 4294967296 + 19, so it must fail as a number and not pass as the current
    // version.
    struct SCase {
        const char* version;
        const char* error;
    } const kCases[] = {
        { "9", "" },
        { "19", "" },
        { "8", "This level uses level version 8, which we don't support anymore!." },
        { "20", "Invalid level version number: 20, current version is 19.(You probably have an old .exe)" },
        // 19 once cut to 32 bits.
        { "4294967315", "Failed to read level version number. Failed to parse input string" },
    };
    for (const SCase& c : kCases) {
        const std::string text = std::string("version = ") + c.version + "\n" + actorList("Door = CLevelActor\n");
        EXPECT_EQ(load(text), c.error) << c.version;
        // The text gives no description, so a loaded level takes its own name. A refused one has
        // an empty description, even straight after a case that loaded: version 8 follows version
        // 19.
        EXPECT_STREQ(game->levelDescription, *c.error ? "" : "Test") << c.version;
        EXPECT_EQ(actorCount(), *c.error ? 0 : 1) << "a refused level is unloaded";
    }
    // find() gives 0 only when the message starts with this text; what follows it is left open.
    EXPECT_EQ(load("version = nine\n").find("Failed to read level version number. "), 0u);
}

TEST_F(LevelReader, ActorsAreMadeNamedAndRead)
{
    // Three things here are tolerated: a version for a class that does not exist, a block tag
    // <guru> whose case differs from the listed Guru, and a property the actor does not know. A
    // known class with too high a version is refused, as the Failures test shows.
    const std::string text = "version = 19\n"
                             "set-filename = Room_Lotus\n"
                             "Dependencies = <\n\tart\\\\a.tga\n>\n"
                             "<actor-version-list>\n\tCLevelActor = 2\n\tCUnknownThing = 99\n</actor-version-list>\n" +
                             actorList("\tDoor = CLevelActor\n\tGuru = CRuvuGuru\n") +
                             "<actors>\n"
                             "\t<Door>\n\t\tpos = 1, 2, 3\n\t\tcreateStatus = 0\n\t\tprocessRadius = 40\n\t</Door>\n"
                             "\t<guru>\n\t\tunknownProperty = 5\n\t</guru>\n"
                             "</actors>\n"
                             "<selection-sets-for-editor-only>\n\tpicked = Door\n</selection-sets-for-editor-only>\n";
    ASSERT_EQ(load(text), "");
    EXPECT_STREQ(game->setName, "Room_Lotus");
    EXPECT_EQ(CLevelActor::fileVersion, 2) << "the version the level was saved with";
    CActor* door = game->findActorByName("Door");
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->getClassName(), "CLevelActor");
    EXPECT_EQ(door->getPos(), CVector(1, 2, 3));
    // createStatus = 0 in the block leaves the actor disabled.
    EXPECT_FALSE(door->isEnabled());
    EXPECT_EQ(door->processRadius, 40.0f);
    // Section 0 stands for the level file itself; sections count from 1.
    EXPECT_EQ(door->levelSection, 0);
    EXPECT_STREQ(game->findActorByName("GURU")->getClassName(), "CRuvuGuru");
    // The version read from this level would otherwise stay at 2 for whatever reads actors next.
    CLevelActor::fileVersion = CLevelActor::kFileVersion;
}

TEST_F(LevelReader, Failures)
{
    // One character past the 32 allowed for actor and group names. Below, class64 is 'C' and 63
    // more characters, exactly at the limit for a class name, and class65 is one past it.
    const std::string longName(33, 'x');
    const std::string class64 = "C" + std::string(63, 'x'), class65 = class64 + "x";
    // None of these texts has a version line, and still they fail for their own reasons, so a
    // level without a version gets past the version check.
    struct SCase {
        std::string text;
        std::string error;
    } const kCases[] = {
        { "<actors>\n\t<Ghost>\n\t</Ghost>\n</actors>\n", "Failed to find actor by name (Ghost)" },
        { actorList("\tDoor = CNoSuchClass\n"),
          "Can't create actor of (CNoSuchClass) class type. Can't create entity of unknown class type: CNoSuchClass" },
        { actorList("\tDoor = CActor\n"), "Can't create actor of (CActor) class type. Can't create instance of "
                                          "abstract type CActor" },
        { actorList("\tDoor = CPlainEntity\n"), "Can't create actor of (CPlainEntity) class type. Can't create actor "
                                                "of class type CPlainEntity: it is not an actor" },
        // A class name of 64 characters is read whole.
        { actorList("\tDoor = " + class64 + "\n"), "Can't create actor of (" + class64 +
                                                    ") class type. Can't create entity of unknown class type: " +
                                                    class64 },
        { actorList("\tDoor = " + class65 + "\n"),
          "Failed to read actor-list type for actor Door. Input value is too long. 64 characters allowed" },
        { actorList("\t" + longName + " = CLevelActor\n"),
          "Actor name-length (" + longName + ") too long expected 32 found 33 characters. " },
        { "<actor-version-list>\n\tCLevelActor = 4\n</actor-version-list>\n",
          "Actor type CLevelActor is saved in level in format version 4, but the latest version this .EXE supports "
          "is 3!" },
        { "<mystery>\n</mystery>\n", "Unrecognized block-start tag (mystery)" },
        { "</actors>\n", "Unrecognized block-end tag (actors)" },
        { "colour = red\n", "Unrecognized property-tag (colour)" },
        { "<actor-groups>\n\t" + longName + " = Door\n</actor-groups>\n",
          "Actor group name length is too long. 32 characters allowed." },
        { actorList("\tDoor = CLevelActor\n") + "<actors>\n\t<Door>\n\t\tpos = a, b\n\t</Door>\n</actors>\n",
          "Failed to read actor (Door). Failed to read from input stream" },
        { "<list-of-heros>\n\thero_0 = Nobody\n</list-of-heros>\n",
          "Failed to read hero's tag (hero_0). Failed to find actor (Nobody)" },
    };
    for (const SCase& c : kCases) {
        EXPECT_EQ(load(c.text), c.error) << c.text;
        // In the case with the bad pos, Door was already made when its block failed. The count
        // must still be 0, because a failed load takes down what it had built.
        EXPECT_EQ(actorCount(), 0) << c.text;
    }
}

TEST_F(LevelReader, NamesOf32CharactersKeep31)
{
    // 26 letters and 6 digits make 32 characters, the most a level may write. The actor keeps the
    // first 31, ending in '4', so the lookups below use substr(0, 31).
    const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
    const std::string text = actorList("\t" + name32 + " = CLevelActor\n") + "<actors>\n\t<" + name32 +
                             ">\n\t\tpos = 0, 5, 0\n\t</" + name32 + ">\n</actors>\n";
    ASSERT_EQ(load(text), "");
    CActor* a = game->findActorByName(name32.substr(0, 31).c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->getName()), name32.substr(0, 31));
    EXPECT_EQ(a->getPos().y, 5.0f) << "its block is found by the same 31 characters";

    // A name property of the actor's block follows the same limits.
    const std::string renamed = actorList("\tLamp = CLevelActor\n") + "<actors>\n\t<Lamp>\n\t\tname = " + name32 +
                                "\n\t</Lamp>\n</actors>\n";
    // The actor is listed as Lamp and renamed while its block is read, so the lookup by name must
    // follow the change: the new name is found and the old one is not.
    ASSERT_EQ(load(renamed), "");
    EXPECT_NE(game->findActorByName(name32.substr(0, 31).c_str()), nullptr);
    EXPECT_EQ(game->findActorByName("Lamp"), nullptr) << "the index knows the new name";
    // The added 'x' makes 33 characters. Here the reader refuses the name, where at 32 it
    // shortened it.
    const std::string tooLong = actorList("\tLamp = CLevelActor\n") + "<actors>\n\t<Lamp>\n\t\tname = " + name32 +
                                "x\n\t</Lamp>\n</actors>\n";
    EXPECT_EQ(load(tooLong), "Failed to read actor (Lamp). Input value is too long. 32 characters allowed");
}

TEST_F(LevelReader, HeroesAndGroups)
{
    // hero_2 names an actor that exists, yet it adds no hero: the load succeeds and the count
    // stays 2.
    const std::string text =
        actorList("\tPlayer = CLevelActor\n\tGuide = CLevelActor\n\tLamp0 = CLevelActor\n\tLamp1 = CLevelActor\n") +
        "<list-of-heros>\n\thero_1 = Guide\n\thero_0 = Player\n\thero_2 = Lamp0\n</list-of-heros>\n"
        "<actor-groups>\n"
        "\tLamps = <\n\t\tLamp0\n\t\tNoSuchLamp\n\t\tLamp1\n\t>\n"
        "\tNPC_A = Guide\n"
        "</actor-groups>\n";
    ASSERT_EQ(load(text), "");
    EXPECT_EQ(gHeroList[0], game->findActorByName("Player"));
    EXPECT_EQ(gHeroList[1], game->findActorByName("Guide")) << "hero_1 before hero_0 keeps both";
    EXPECT_EQ(gHeroCount, 2);
    // Groups are found without regard to case: the level writes Lamps.
    CActorGroup* lamps = findActorGroupByName("lamps");
    ASSERT_NE(lamps, nullptr);
    // Lamp1 does exist but stands after NoSuchLamp, so it is not added. The unknown name ends the
    // list without failing the load.
    ASSERT_EQ(lamps->n(), 1) << "the first name of no actor ends the list";
    EXPECT_EQ(lamps->get(0), game->findActorByName("Lamp0"));
    ASSERT_NE(findActorGroupByName("NPC_A"), nullptr);
    // A single name without angle brackets makes a group of one.
    EXPECT_EQ(findActorGroupByName("NPC_A")->n(), 1);
}

TEST_F(LevelReader, Sections)
{
    // The group names actors from the level and from both sections. It can hold all three only
    // because the section list comes first and its sections are read before the group is.
    const std::string level = actorList("\tRoot = CLevelActor\n") +
                              "<section-list>\n\ta = Mats\n\tb = Lights\n</section-list>\n"
                              "<actor-groups>\n\tAll = <\n\t\tRoot\n\t\tMat\n\t\tLamp\n\t>\n</actor-groups>\n";
    ASSERT_EQ(load(level, { { "Mats", actorList("\tMat = CLevelActor\n") },
                            { "Lights", actorList("\tLamp = CLevelActor\n") } }),
              "");
    EXPECT_EQ(game->sectionCount, 2);
    EXPECT_STREQ(CGameBase::levelSections[0], "Mats");
    EXPECT_STREQ(CGameBase::levelSections[1], "Lights");
    EXPECT_EQ(game->findActorByName("Root")->levelSection, 0);
    // levelSection is one more than the index in levelSections: Mats is entry 0 and its actor has
    // 1, since 0 means the level itself.
    EXPECT_EQ(game->findActorByName("Mat")->levelSection, 1);
    EXPECT_EQ(game->findActorByName("Lamp")->levelSection, 2);
    EXPECT_EQ(findActorGroupByName("All")->n(), 3);

    // Mats is present and Lights is not, so the failure comes after the level's own actor was
    // made. Actors, section count and groups must all be gone afterwards.
    EXPECT_EQ(load(level, { { "Mats", actorList("\tMat = CLevelActor\n") } }), "Can't open section\\Lights.sec");
    EXPECT_EQ(actorCount(), 0) << "a missing section unloads the level";
    EXPECT_EQ(game->sectionCount, 0);
    EXPECT_EQ(findActorGroupByName("All"), nullptr);

    // A failure inside a section fails the level.
    EXPECT_EQ(load(level, { { "Mats", "bad = 1\n" }, { "Lights", "" } }), "Unrecognized property-tag (bad)");
}

TEST_F(LevelReader, SectionsAreBounded)
{
    // A section that names itself again and again stops at the table's 16
    // entries.
    EXPECT_EQ(load("<section-list>\n\ta = Loop\n</section-list>\n",
                   { { "Loop", "<section-list>\n\ta = Loop\n</section-list>\n" } }),
              "Too many level sections (max is 16): can't load section Loop");
    EXPECT_EQ(actorCount(), 0);

    std::string list = "<section-list>\n";
    std::vector<std::pair<std::string, std::string>> files;
    // Part0 to Part15 fill the 16 entries and Part16 is the one refused. Here the sections stand
    // side by side, where the case above nests them, and the limit is the same for both.
    for (int i = 0; i < 17; i++) {
        list += "\ts" + std::to_string(i) + " = Part" + std::to_string(i) + "\n";
        files.push_back({ "Part" + std::to_string(i), "" });
    }
    list += "</section-list>\n";
    EXPECT_EQ(load(list, files), "Too many level sections (max is 16): can't load section Part16");
    files.pop_back();
    // The search text holds the tab and both digits, so it meets neither the line of s1 nor that
    // of s6. Without its last line the same list fits exactly.
    list.erase(list.find("\ts16"), std::string("\ts16 = Part16\n").size());
    EXPECT_EQ(load(list, files), "");
    EXPECT_EQ(game->sectionCount, 16);

    // A section name of 64 characters keeps its first 63, the section's
    // file too; a longer one is refused, as every name of a level is.
    const std::string longName(64, 's');
    // The file lies on the disc under the 63-character name only, so the load succeeds only if the
    // shortened name is the one opened.
    EXPECT_EQ(load("<section-list>\n\ta = " + longName + "\n</section-list>\n",
                   { { longName.substr(0, 63), actorList("\tInside = CLevelActor\n") } }),
              "");
    EXPECT_EQ(std::string(CGameBase::levelSections[0]), longName.substr(0, 63));
    EXPECT_NE(game->findActorByName("Inside"), nullptr);
    // With the added 's' the name has 65 characters.
    EXPECT_EQ(load("<section-list>\n\ta = " + longName + "s\n</section-list>\n",
                   { { longName.substr(0, 63), actorList("\tInside = CLevelActor\n") } }),
              "Failed to read section-list for section a.");
    EXPECT_EQ(actorCount(), 0);
}

TEST_F(LevelReader, ASectionsVersionListIsItsOwn)
{
    // The level says its CLevelActor blocks are version 2; the section's list
    // names other classes, and the level's actors after the section are still
    // read as version 2.
    const std::string level = "<actor-version-list>\n\tCLevelActor = 2\n</actor-version-list>\n"
                              "<section-list>\n\ta = Other\n</section-list>\n";
    // This section sets a version for another class, and the one below sets CLevelActor to 1. In
    // both cases the level's 2 must be back in force once the section has been read.
    const std::string section = "<actor-version-list>\n\tCRuvuGuru = 1\n</actor-version-list>\n";
    ASSERT_EQ(load(level, { { "Other", section } }), "");
    EXPECT_EQ(CLevelActor::fileVersion, 2);

    const std::string naming = "<actor-version-list>\n\tCLevelActor = 1\n</actor-version-list>\n";
    ASSERT_EQ(load(level, { { "Other", naming } }), "");
    EXPECT_EQ(CLevelActor::fileVersion, 2) << "the section's own version applies to the section alone";
    CLevelActor::fileVersion = CLevelActor::kFileVersion;
}

TEST_F(LevelReader, Cinematics)
{
    std::string list = "<cinemat-list>\n";
    // Scene0 to Scene47 are the 48 cinematics the game holds; Scene48, added further down, is one
    // too many.
    for (int i = 0; i < 48; i++)
        list += "\tcinemat = Scene" + std::to_string(i) + "\n";
    // The tag <scene3> finds Scene3 in spite of its case, and the stray property between the
    // blocks is skipped without an error.
    const std::string blocks = "<cinemats>\n\t<scene3>\n\t\t<properties>\n\t\t\tduration = 2.5\n\t\t</properties>\n"
                               "\t</scene3>\n\tstray = 1\n</cinemats>\n";
    ASSERT_EQ(load(list + "</cinemat-list>\n" + blocks), "");
    EXPECT_EQ(game->cinematCount, 48);
    EXPECT_EQ(game->findCinemat("Scene3")->getDuration(), 2.5f);
    // No event class is registered, so an event block fails the level.
    const std::string events = "<cinemats>\n\t<scene3>\n\t\t<event>\n\t\t\ttime = 1\n\t\t</event>\n\t</scene3>\n"
                               "</cinemats>\n";
    // The message gives the name as the list spells it, Scene3, and not as the block's tag does.
    EXPECT_EQ(load(list + "</cinemat-list>\n" + events),
              "Failed to read cinemat (Scene3). Can't create entity of unknown class type: event");
    EXPECT_EQ(load(list + "\tcinemat = Scene48\n</cinemat-list>\n"), "Too many cinemats");
    EXPECT_EQ(game->cinematCount, 0);
    EXPECT_EQ(load("<cinemats>\n\t<Nothing>\n\t</Nothing>\n</cinemats>\n"), "Failed to find cinemat by name (Nothing)");
    // Entries of the list must have the key cinemat; another key fails the load. Only the start of
    // the message is checked.
    EXPECT_EQ(load("<cinemat-list>\n\tscene = A\n</cinemat-list>\n").find("Failed reading cinemats list. "), 0u);
}

TEST_F(LevelReader, AMissingLevel)
{
    // The disc is empty, so the level file cannot be opened. The failed load must also leave no
    // level name behind.
    CScopedDiscRoot disc;
    DynamicString error;
    EXPECT_FALSE(game->loadLevel("Absent.lvl", error));
    EXPECT_STREQ(error, "Can't open world\\Absent.lvl");
    EXPECT_STREQ(game->levelName, "");
}

TEST_F(LevelReader, StreamsEndingInsideABlockStillLoad)
{
    const std::string text = actorList("\tDoor = CLevelActor\n").substr(0, 33);
    CInStreamMemory in(text.data(), (int)text.size());
    DynamicString error;
    EXPECT_TRUE(game->loadLevelFromStream(in, error)) << (const char*)error;
    EXPECT_NE(game->findActorByName("Door"), nullptr);
}

} // namespace
