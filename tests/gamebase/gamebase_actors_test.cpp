/*
 * Exercises how the game base keeps track of a level's actors: groups, lookup by name and
 * wildcard, generated names, the active and render lists, the recycler, level sections, heroes and
 * the attack history. The tests make named actors through the ActorTest fixture, change them or
 * the lists, and then query the game to see that its views still agree. Removing an actor matters
 * in several places, since groups, the name index and the hero list must all let go of it. Heroes
 * and the attack history live outside the game object, so their tests depend on clearing or on a
 * known starting state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamebase/actor_group.h"
#include "support/actor_support.h"
#include "support/test_support.h"

namespace {

class GameBaseActors : public ActorTest {
protected:
    // Copies the names in group order, so a comparison checks membership and order together.
    std::vector<std::string> names(const CActorGroup& group) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < group.n(); i++)
            out.push_back(group.get(i)->getName());
        return out;
    }
};

// ---- Groups -----------------------------------------------------------------------------

TEST_F(GameBaseActors, GroupMembership)
{
    CActorGroup group;
    group.setName("Lights");
    CActor* a = make("a");
    CActor* b = make("b");
    // add returns the member's index: null is refused with -1, and adding a again gives its
    // existing index 0 without growing the group.
    EXPECT_EQ(group.add(nullptr), -1);
    EXPECT_EQ(group.add(a), 0);
    EXPECT_EQ(group.add(b), 1);
    EXPECT_EQ(group.add(a), 0) << "a member is listed once";
    EXPECT_EQ(group.n(), 2);
    // An actor outside the group is reported as not removed, and the group is left as it was.
    EXPECT_FALSE(group.removeByPointer(make("c")));
    EXPECT_TRUE(group.removeByPointer(a));
    EXPECT_EQ(names(group), std::vector<std::string>({ "b" }));
    EXPECT_TRUE(group.removeByPointer(b));
    EXPECT_EQ(group.n(), 0);
    EXPECT_FALSE(group.removeByIndex(0));
}

TEST_F(GameBaseActors, GroupsSortByDistanceKeepingTies)
{
    CActorGroup group;
    // Sorting an empty group must be harmless.
    group.sortByDistanceToPoint(CVector(0, 0, 0));
    const struct {
        const char* name;
        CVector pos;
    } kActors[] = {
        { "far", CVector(10, 0, 0) }, { "tieA", CVector(0, 3, 0) }, { "near", CVector(1, 0, 0) },
        { "tieB", CVector(0, 0, -3) }, { "mid", CVector(0, 0, 5) },
    };
    // The distances from the origin are 10, 3, 1, 3 and 5 in this order. tieA and tieB share
    // distance 3, so they must stay in the order they were added.
    for (const auto& k : kActors) {
        CActor* a = make(k.name);
        a->setPos(&k.pos, nullptr);
        group.add(a);
    }
    group.sortByDistanceToPoint(CVector(0, 0, 0));
    EXPECT_EQ(names(group), std::vector<std::string>({ "near", "tieA", "tieB", "mid", "far" }));
}

TEST_F(GameBaseActors, GroupLimitsAreFatal)
{
    // The body of a death test runs in a child process, so the actors created here do not reach
    // the other tests. Indices 0 to 255 fill the group and the add at i = 256 ends the process.
    EXPECT_DEATH(
        {
            CActorGroup group;
            group.setName("Crowd");
            for (int i = 0; i < 257; i++) {
                CLevelActor* a = new CLevelActor;
                a->setName("extra");
                group.add(a);
            }
        },
        "CActorGroup::add - actor group 'Crowd' is full \\(256 actors\\) - can't add actor extra");
    EXPECT_DEATH(
        {
            CActorGroup group;
            group.setName("Empty");
            group.get(0);
        },
        "CActorGroup::get - invalid index 0 used on actor group 'Empty', which contains 0 actors");
}

TEST_F(GameBaseActors, RemovedActorsLeaveTheLevelsGroups)
{
    CActor* a = make("a");
    CActorGroup* group = new CActorGroup;
    group->setName("Doors");
    group->add(a);
    // Listing the group with the game is what lets aboutToRemoveActor find it and take the actor
    // out.
    game->actorGroups.add(group);
    EXPECT_EQ(findActorGroupByName("DOORS"), group);
    EXPECT_EQ(findActorGroupByName("Windows"), nullptr);
    game->aboutToRemoveActor(a);
    EXPECT_EQ(group->n(), 0);
}

// ---- Names ------------------------------------------------------------------------------

TEST_F(GameBaseActors, DuplicateNamesAreReported)
{
    CActor* first = make("Twin");
    CActor* second = make("twin");
    CActor* found = nullptr;
    const std::string report = captureReport([&] { found = game->findActorByName("TWIN"); });
    // Names differing only in case count as duplicates. Which of the two is returned is left open;
    // the warning is what matters.
    EXPECT_TRUE(found == first || found == second);
    EXPECT_NE(report.find("**WARNING** Duplicate actor name: "), std::string::npos) << report;
}

TEST_F(GameBaseActors, TheIndexFollowsTheList)
{
    // Added out of order and in mixed case, then looked up in other cases. A case-sensitive order
    // would put Zebra before apple, so ordering and lookup must agree on ignoring case.
    for (const char* n : { "Mallet", "apple", "Zebra", "kiwi", "Banana" })
        make(n);
    for (const char* n : { "APPLE", "banana", "KIWI", "mallet", "zebra" })
        EXPECT_NE(game->findActorByName(n), nullptr) << n;
    // The lookups above have already used the index, so finding this actor shows that it is
    // brought up to date after an append.
    CActor* late = make("Late");
    EXPECT_EQ(game->findActorByName("late"), late) << "appending invalidates the index";
    late->deleteThis();
    // The actor is gone by now; the lookup goes by text and does not touch the old pointer.
    EXPECT_EQ(game->findActorByName("late"), nullptr) << "a destroyed actor leaves the index";
    EXPECT_EQ(game->findActorByName("Cherry"), nullptr);
}

TEST_F(GameBaseActors, Wildcards)
{
    for (const char* n : { "Guide_Path", "Guide01", "MyGuide", "Gui", "Guru" })
        make(n);
    CActorGroup group;
    EXPECT_EQ(game->findActorsByWildcard(&group, "Guide*"), 2);
    // MyGuide fails because the match starts at the first character, and Gui and Guru because they
    // lack the full prefix. The result is in name order, not in the order of creation: '0' sorts
    // before '_'.
    EXPECT_EQ(names(group), std::vector<std::string>({ "Guide01", "Guide_Path" }));
    CActorGroup q;
    // Each question mark stands for one character: gu?de0? fits Guide01, ignoring case, but not
    // Guide_Path.
    EXPECT_EQ(game->findActorsByWildcard(&q, "gu?de0?"), 1);
    CActorGroup none;
    std::string report = captureReport([&] { EXPECT_EQ(game->findActorsByWildcard(&none, "*Guide"), 0); });
    EXPECT_NE(report.find("**ERROR** An actor name wildcard can't begin with a wildcard: '*Guide'"), std::string::npos);
    EXPECT_EQ(game->findActorsByWildcard(&none, "levels\\.lvl"), 0);
}

TEST_F(GameBaseActors, UniqueNames)
{
    const std::string base30(30, 'b');
    // The new number is one above the highest in use, not the first gap: Lamp0 and Lamp7 give
    // Lamp8. Case is ignored, and Lampshade does not count because no number follows the base.
    // Thirty letters plus "10" would make 32 characters, so the base is cut to 29 to stay at 31.
    struct SCase {
        std::vector<std::string> existing;
        std::string base;
        std::string expected;
    } const kCases[] = {
        { {}, "Lamp", "Lamp0" },
        { { "Lamp0", "Lamp7" }, "Lamp", "Lamp8" },
        { { "lamp3", "Lampshade" }, "Lamp", "Lamp4" },
        { { base30 + "9" }, base30, base30.substr(0, 29) + "10" },
        { { "X999999999" }, "X", "X1000000000" },
    };
    for (const SCase& c : kCases) {
        for (const std::string& n : c.existing)
            make(n.c_str());
        // The function is given no length, so the buffer must have the full size of a name field.
        char out[CActorBase::kNameFieldSize];
        game->makeUniqueActorName(out, c.base.c_str());
        EXPECT_EQ(std::string(out), c.expected) << c.base;
        // Clears the names between cases. If Lamp7 were still there, the third case would give
        // Lamp8 instead of Lamp4.
        game->unloadLevel();
    }
    CGuruStandIn* guru = make<CGuruStandIn>("");
    EXPECT_STREQ(guru->getName(), "RuvuGuru0") << "an unnamed actor is named after its class";
    CGuruStandIn* second = make<CGuruStandIn>("");
    EXPECT_STREQ(second->getName(), "RuvuGuru1");
}

// ---- Lists, recycling and enabling ----------------------------------------------------------

TEST_F(GameBaseActors, TheActiveSetHoldsTheEnabledActors)
{
    CActor* on = make("on");
    CActor* hidden = make("hidden");
    CActor* off = make("off");
    hidden->flags &= ~kActorFlag_Drawn;
    off->createStatus = kActorStatusDisabled;
    // Inserted first, so that the -1 checked below shows the active set build taking a disabled
    // actor out of the tree.
    off->insertIntoBsp();
    // The status was written straight to the field, so the lists are marked out of date by hand.
    game->actorListsDirty = true;
    game->buildActiveSetActorList();
    ASSERT_EQ(game->setActorList.count, 2);
    // An actor that is not drawn still belongs to the active set; it is left out of the render
    // list alone.
    EXPECT_EQ(game->setActorList.actors[0], on);
    EXPECT_EQ(game->setActorList.actors[1], hidden);
    ASSERT_EQ(game->renderList.count, 1);
    EXPECT_EQ(game->renderList.actors[0], on);
    EXPECT_GE(on->bspNode, 0);
    EXPECT_EQ(off->bspNode, -1);
    EXPECT_FALSE(game->actorListsDirty);
    EXPECT_EQ(game->characterCount, 0);

    // Unlike the active set, this build takes in the disabled actor too and puts it back into the
    // tree.
    game->buildSetActorList();
    EXPECT_EQ(game->setActorList.count, 3) << "every listed actor";
    EXPECT_GE(off->bspNode, 0);
}

TEST_F(GameBaseActors, TheRecyclerParksRecyclableActors)
{
    CActor* keep = make("keep");
    CActor* spare = make("spare");
    spare->flags |= kActorFlag_Recyclable;
    game->addActorToTransientRecycler(keep);
    EXPECT_EQ(keep->getLink() != nullptr, true);
    EXPECT_EQ(game->findActorByName("keep"), keep) << "not recyclable: left alone";
    game->addActorToTransientRecycler(spare);
    // A parked actor leaves both the name index and the actor list, so keep becomes the last
    // actor.
    EXPECT_EQ(game->findActorByName("spare"), nullptr);
    EXPECT_EQ(game->getFirstRecycledActor(), spare);
    EXPECT_EQ(game->getLastActor(), keep);
    // Actors are taken back by class name. A class with nothing parked and an unknown class both
    // give null and leave spare where it is.
    EXPECT_EQ(game->getActorFromTransientRecycler("CRuvuGuru"), nullptr);
    EXPECT_EQ(game->getActorFromTransientRecycler("CNoSuchClass"), nullptr);
    EXPECT_EQ(game->getActorFromTransientRecycler("CLevelActor"), spare);
    EXPECT_EQ(game->getFirstRecycledActor(), nullptr);
    // The reused actor is appended to the end of the list and can be found by name again.
    EXPECT_EQ(game->getLastActor(), spare);
    EXPECT_EQ(game->findActorByName("spare"), spare);
}

TEST_F(GameBaseActors, LevelSectionsEnableTogether)
{
    strcpy(CGameBase::levelSections[0], "Mats");
    strcpy(CGameBase::levelSections[1], "Lights");
    CActor* mat = make("mat");
    CActor* lamp = make("lamp");
    CActor* root = make("root");
    // An actor's section number is one above the index in levelSections: 2 means entry 1, Lights.
    // The root actor keeps 0 and belongs to no section.
    mat->levelSection = 1;
    lamp->levelSection = 2;
    std::string report = captureReport([&] { game->enableActorsInLevelSection("LIGHTS", false); });
    EXPECT_EQ(report, "1\n");
    EXPECT_FALSE(lamp->isEnabled());
    EXPECT_TRUE(mat->isEnabled() && root->isEnabled());
    // The report gives the number of actors changed. An unknown name must change none, including
    // those whose section is 0.
    report = captureReport([&] { game->enableActorsInLevelSection("Nowhere", false); });
    EXPECT_EQ(report, "0\n");
    EXPECT_TRUE(mat->isEnabled() && root->isEnabled());
}

// ---- Heroes -----------------------------------------------------------------------------

TEST_F(GameBaseActors, Heroes)
{
    CActor* a = make("a");
    CActor* b = make("b");
    CActor* c = make("c");
    // The steps build on one another: each starts from the list the previous one left. Index -1
    // asks for the next free place, and stored is the expected return value. The count reaches 2
    // as soon as entry 1 is filled, even while entry 0 is null.
    struct SStep {
        CActor* actor;
        int index;
        bool stored;
        CActor* hero0;
        CActor* hero1;
        int count;
    } const kSteps[] = {
        { b, 1, true, nullptr, b, 2 },   // hero_1 before hero_0
        { a, 0, true, a, b, 2 },         // both kept
        { c, -1, false, a, b, 2 },       // a third is refused
        { nullptr, 0, true, b, nullptr, 1 },   // clearing entry 0 packs
        { c, -1, true, b, c, 2 },        // appended
        { b, 1, true, c, b, 2 },         // moved to entry 1
        { a, 2, false, c, b, 2 },        // two heroes are the most
    };
    for (const SStep& s : kSteps) {
        EXPECT_EQ(game->setHero(s.actor, s.index), s.stored);
        EXPECT_EQ(gHeroList[0], s.hero0);
        EXPECT_EQ(gHeroList[1], s.hero1);
        EXPECT_EQ(gHeroCount, s.count);
    }
    EXPECT_TRUE(isHero(b) && isHero(c));
    EXPECT_FALSE(isHero(a) || isHero(nullptr));
    removeHero(a);
    EXPECT_EQ(gHeroCount, 2) << "removing an actor that is no hero changes nothing";
    // Destroying a hero removes it from the list, and b moves down from entry 1 to entry 0.
    c->deleteThis();
    EXPECT_EQ(gHeroList[0], b);
    EXPECT_EQ(gHeroCount, 1);
    game->unloadLevel();
    EXPECT_EQ(gHeroList[0], nullptr);
    EXPECT_EQ(gHeroCount, 0);
}

TEST_F(GameBaseActors, AttacksDamageOnce)
{
    // The history is static and outlives a single game, so records of earlier tests are dropped
    // first.
    CGameBase::resetActorAttackHistory();
    CActor* a = make("a");
    CActor* b = make("b");
    // A record is the pair of actor and attack: the same pair is refused the second time, while
    // another actor or another attack number passes.
    EXPECT_TRUE(game->actorDamagedByAttack(a, 7));
    EXPECT_FALSE(game->actorDamagedByAttack(a, 7));
    EXPECT_TRUE(game->actorDamagedByAttack(b, 7));
    EXPECT_TRUE(game->actorDamagedByAttack(a, 8));
    // The oldest record makes room after 400.
    for (int i = 0; i < 400; i++)
        game->actorDamagedByAttack(b, 1000 + i);
    // The loop added 400 distinct pairs, which pushed out the record of a and attack 7, so the
    // pair counts as new again.
    EXPECT_TRUE(game->actorDamagedByAttack(a, 7));
}

} // namespace
