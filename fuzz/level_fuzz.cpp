// Feeds outside bytes to the level reader through a temporary disc: the
// bytes up to the first NUL are "world\Fuzz.lvl" and the rest "world\S.sec",
// the section the level may name (and which may name itself). The classes
// are the game's registrations and a class with a property of every type.
// Every load ends in a level or a clear error; a loaded level's actors,
// groups and heroes must all be found where the level says.

#include <string.h>
#include <unistd.h>

#include <string>

#include "core/text/strutil.h"
#include "fuzz_game.h"
#include "fuzz_support.h"
#include "gamebase/actor_group.h"

namespace {

std::string gWorld;
CFuzzGame* gLevelGame;

void setUpOnce()
{
    if (gLevelGame)
        return;
    gWorld = makeFuzzDiscFolder("world");
    registerFuzzGameClasses();
    static CFuzzGame game;
    gLevelGame = &game;
}

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "level", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    setUpOnce();   // first, so that what it keeps does not take the heap holes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();
    const u8* split = (const u8*)memchr(data, 0, size);
    const size_t first = split ? (size_t)(split - data) : size;
    writeFuzzFile(gWorld + "/Fuzz.lvl", data, first);
    if (split)
        writeFuzzFile(gWorld + "/S.sec", split + 1, size - first - 1);
    else
        unlink((gWorld + "/S.sec").c_str());

    CGameBase& game = *gLevelGame;
    DynamicString error;
    if (!game.loadLevel("Fuzz.lvl", error)) {
        check(!error.isEmpty(), "a failed load gives its reason");
        check(game.getFirstActor() == nullptr && game.actorGroups.n() == 0 && gHeroCount == 0,
              "a failed load leaves nothing behind");
        return 0;
    }
    check(error.isEmpty(), "a successful load leaves no error");
    check(game.sectionCount <= CGameBase::kMaxLevelSections, "the section table holds 16");
    for (CActorBase* a = game.getFirstActor(); a; a = a->getNextInList()) {
        check(strlen(a->getName()) <= CActorBase::kMaxNameLength, "names keep 31 characters");
        CActor* found = game.findActorByName(a->getName());
        check(found && __zevi_stricmp(found->getName(), a->getName()) == 0, "every actor is found by its name");
        check(a->levelSection >= 0 && a->levelSection <= game.sectionCount, "sections are counted");
    }
    for (int i = 0; i < game.actorGroups.n(); i++) {
        CActorGroup* group = game.actorGroups[i];
        check(strlen(group->getName()) < CActorGroup::kNameFieldSize, "group names fit");
        for (int m = 0; m < group->n(); m++)
            check(game.findActorByName(group->get(m)->getName()) != nullptr, "group members are the level's");
    }
    for (int h = 0; h < 2; h++)
        check(!gHeroList[h] || game.findActorByName(gHeroList[h]->getName()), "heroes are the level's");
    game.unloadLevel();
    check(game.getFirstActor() == nullptr && gHeroCount == 0, "unloading empties the level");
    return 0;
}
