// The game base's actors: the actor list in load order and the lists made
// from it, the sorted name index, unique names, the transient recycler,
// enabling, the heroes and the attack history.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/character_base.h"
#include "core/io/file_path_manip.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "framework/entity_class.h"
#include "gamebase/actor_group.h"
#include "gamebase/gamebase.h"
#include "gamebase/gamebase_hooks.h"
#include "render/resources/mini3d.h"

// Actors live in a linked list, and faster structures are derived from it: a sorted name index for
// lookups, and arrays of enabled, drawn, character, water and wind actors. Code that changes the
// list marks both kinds of derived data stale; the index is rebuilt by the next lookup, the arrays
// by the next buildActiveSetActorList. A second list parks recyclable actors, which move between
// the two without being destroyed. Heroes and recent attacks are kept apart, in globals and static
// members. The arrays hold plain pointers, so a dying actor has to go through forgetActor.
CActor* gHeroList[2];
int gHeroCount;
CGameBase::SAttackRecord CGameBase::actorDamageHistoryList[kAttackHistorySize];
int CGameBase::actorDamageHistoryPtr;

static ProfileTag gTagFindActorByName("CGameBase_findActorByName");
static ProfileTag gTagFindActorsByWildcard("CGameBase_findActorsByWildcard");
static ProfileTag gTagBuildActiveSetActorList("CGameBase_buildActiveSetActorList");
static ProfileTag gTagBuildCharacterList("CGameBase_buildCharacterList");

namespace {

const CActorBase* base(const CActor* actor)
{
    return actor;
}

// The class-name hashes of the kinds the character list sorts actors into;
// their classes register with the characters and the actor kinds.
const u32 kCharacterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
const u32 kWaterActorHash = CEntityClassTypeRegistry::computeHash("CWaterActorBase");
const u32 kWindActorHash = CEntityClassTypeRegistry::computeHash("CWindActor");

// Orders the name index without regard to case. The binary searches below compare the same way, so
// the two must change together or lookups will miss names.
int actorNameListCmpFunc(const void* a, const void* b)
{
    const CActor* first = *(CActor* const*)a;
    const CActor* second = *(CActor* const*)b;
    // A sort may compare an element with itself; this keeps that from being reported as a
    // duplicate name.
    if (first == second)
        return 0;
    const int order = __zevi_stricmp(base(first)->getName(), base(second)->getName());
    if (order == 0)
        debugPrintf("**WARNING** Duplicate actor name: %s\n", base(first)->getName());
    return order;
}

} // namespace

// ---- The actor list -------------------------------------------------------------------

void CGameBase::addActorToList(CActor* actor)
{
    if (!actor)
        return;
    // A nameless actor is named before it joins the list, so the index built later has a real name
    // to sort it by.
    if (base(actor)->getName()[0] == 0)
        giveActorUniqueName(actor);
    actor->addToEndOfList(&actorListHead, &actorListTail);
    actorListsDirty = true;
    invalidateNameIndex();
}

// Expects the actor to be out of its list while the tail pointer still names it. A list that ends
// in another actor is left alone, and one that became empty gets a null tail.
void CGameBase::updatePointerToLastActorInList(const CActorBase* actor)
{
    // The actor has already been cut out, so the actor before it now ends
    // its list.
    struct SList {
        CActorBase** head;
        CActorBase** tail;
    } lists[] = { { &actorListHead, &actorListTail }, { &recyclerHead, &recyclerTail } };
    for (const SList& list : lists) {
        if (actor != *list.tail)
            continue;
        CActorBase* last = *list.head;
        while (last && last->getNextInList())
            last = last->getNextInList();
        *list.tail = last;
    }
}

// Groups hold actor pointers of their own. The recycler calls this too, because a parked actor has
// to leave its groups although it still exists.
void CGameBase::aboutToRemoveActor(CActor* actor)
{
    for (int i = 0; i < actorGroups.n(); i++)
        actorGroups[i]->removeByPointer(actor);
}

namespace {

// Removes the first occurrence, moving the later entries down.
void removeFromList(CGameBase::SActorList& list, const CActorBase* actor)
{
    for (int i = 0; i < list.count; i++) {
        if (list.actors[i] == actor) {
            // The order of the rest is kept. With 5 entries and a match at 1, the 3 entries after
            // it move down; a match at the last entry moves none.
            memmove(&list.actors[i], &list.actors[i + 1], sizeof(list.actors[0]) * (size_t)(list.count - i - 1));
            list.count--;
            return;
        }
    }
}

} // namespace

void CGameBase::forgetActor(CActorBase* actor)
{
    // These arrays are cleaned at once instead of waiting for the next rebuild, so a loop over
    // them before then does not meet a pointer to the dead actor.
    removeFromList(setActorList, actor);
    removeFromList(renderList, actor);
    removeFromList(processList, actor);
    // The actor is no longer whole: it is compared as the actor base it still is.
    for (int i = 0; i < 2; i++)
        if (gHeroList[i] && static_cast<CActorBase*>(gHeroList[i]) == actor)
            removeHero(gHeroList[i]);
    actorListsDirty = true;
    invalidateNameIndex();
}

// ---- Names ------------------------------------------------------------------------------

void CGameBase::validateNameIndex()
{
    // A negative count means the index is stale. Zero is a valid index of an empty list and is not
    // rebuilt.
    if (nameIndexCount >= 0)
        return;
    int count = 0;
    for (CActorBase* a = actorListHead; a; a = a->getNextInList()) {
        if (count >= kMaxListedActors)
            GTFO("Too many actors in situation (max is %d)", (int)kMaxListedActors);
        nameIndex[count++] = static_cast<CActor*>(a);
    }
    qsort(nameIndex, (size_t)count, sizeof nameIndex[0], actorNameListCmpFunc);
    nameIndexCount = count;
}

// Binary search over the sorted index, rebuilding it first if it is stale. When several actors
// share the name, the one returned is whichever the search meets first, not necessarily the first
// in the list.
CActor* CGameBase::findActorByName(const char* wanted)
{
    if (!wanted)
        return nullptr;
    PROFILE_ENTER(gTagFindActorByName);
    validateNameIndex();
    int low = 0;
    int high = nameIndexCount - 1;
    CActor* found = nullptr;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __zevi_stricmp(wanted, base(nameIndex[middle])->getName());
        if (order == 0) {
            found = nameIndex[middle];
            break;
        }
        if (order > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    PROFILE_EXIT(gTagFindActorByName);
    return found;
}

// Adds the actors whose names match the pattern to the group and returns how many matched. The
// literal text before the first wildcard selects a range of the sorted index, and the full pattern
// is tested inside that range.
int CGameBase::findActorsByWildcard(CActorGroup* group, const char* pattern)
{
    if (!group || !pattern)
        return 0;
    char text[kMaxPath];
    splitFilename(pattern, nullptr, nullptr, text, nullptr);
    if (!text[0])
        return 0;
    // "door_*" gives 5, and a pattern without wildcards gives its whole length. A length of zero
    // is refused, since it would leave the sorted index nothing to search by.
    const int prefixLength = (int)strcspn(text, "?*");
    if (prefixLength == 0) {
        debugPrintf("**ERROR** An actor name wildcard can't begin with a wildcard: '%s'\n", text);
        return 0;
    }
    PROFILE_ENTER(gTagFindActorsByWildcard);
    validateNameIndex();
    int low = 0;
    int high = nameIndexCount - 1;
    // Finds the first name that does not sort before the prefix; an equal prefix moves the search
    // left. For "door_*" over crate1, door_a, door_b, exit, middle 1 is equal and middle 0 is
    // smaller, so low ends at 1.
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (__zevi_strnicmp(text, base(nameIndex[middle])->getName(), prefixLength) > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    int added = 0;
    for (int i = low; i < nameIndexCount; i++) {
        const char* actorName = base(nameIndex[i])->getName();
        // The names are sorted, so once one lies past the prefix no later name can match.
        if (__zevi_strnicmp(actorName, text, prefixLength) > 0)
            break;
        if (simplePatternMatch(text, actorName, false)) {
            group->add(nameIndex[i]);
            added++;
        }
    }
    PROFILE_EXIT(gTagFindActorsByWildcard);
    return added;
}

// Writes the base followed by a number that no listed actor's name uses. The out buffer must hold
// CActorBase::kNameFieldSize characters, and a null base counts as empty. With Crate, Crate2 and
// Crate10 listed, the base "Crate" gives Crate11; with no numbered name it gives Crate0.
void CGameBase::makeUniqueActorName(char* out, const char* baseName)
{
    if (!baseName)
        baseName = "";
    int n = (int)strlen(baseName);
    if (n > 30)
        n = 30;
    // The highest number already following the base in a name.
    long long highest = -1;
    for (CActorBase* a = actorListHead; a; a = a->getNextInList()) {
        const char* actorName = a->getName();
        if ((int)strlen(actorName) < n || __zevi_strnicmp(actorName, baseName, n) != 0)
            continue;
        char* end;
        const long long number = strtoll(actorName + n, &end, 10);
        // An end pointer that has not moved means no number follows the base. Text after the
        // digits is ignored, so Crate7b counts as 7.
        if (end != actorName + n && number > highest)
            highest = number;
    }
    // The caller may have just changed a name, so the lookups below must not use an index sorted
    // by the old one.
    invalidateNameIndex();
    // Above a billion a name could not hold the number next to any base.
    long long k = highest >= 999999999 ? 999999999 : highest + 1;
    for (;;) {
        char candidate[64];
        snprintf(candidate, sizeof candidate, "%.*s%lld", n, baseName, k);
        // The field size includes the terminator. A name that is too long loses characters from
        // its base, not from its number. The number was chosen for the longer base, so the
        // shortened name still has to pass the lookup below.
        if (strlen(candidate) >= CActorBase::kNameFieldSize && n > 0) {
            n--;
            continue;
        }
        if (findActorByName(candidate)) {
            k++;
            continue;
        }
        strcpy(out, candidate);
        break;
    }
    // The caller is about to store the new name, which would leave the index just built by the
    // lookups out of order.
    invalidateNameIndex();
}

void CGameBase::giveActorUniqueName(CActor* actor)
{
    if (!actor)
        return;
    // The old name is cleared first so that it does not count among the numbers in use.
    actor->setName("");
    const char* className = actor->getClassName();
    // One leading C is dropped, so an actor of class CCrate is named from "Crate".
    if (className[0] == 'C')
        className++;
    char unique[CActorBase::kNameFieldSize];
    makeUniqueActorName(unique, className);
    actor->setName(unique);
}

// ---- The transient recycler -------------------------------------------------------------

void CGameBase::addActorToTransientRecycler(CActor* actor)
{
    // Actors without the recyclable flag are ignored and stay where they are, so the caller cannot
    // assume that the actor was parked.
    if (!actor || !(base(actor)->flags & kActorFlag_Recyclable))
        return;
    aboutToRemoveActor(actor);
    actorListsDirty = true;
    invalidateNameIndex();
    // An actor belongs to one list at a time, so it is unlinked before it joins the recycler.
    if (actor->getLink())
        actor->detachFromList();
    if (base(actor)->getName()[0] == 0)
        giveActorUniqueName(actor);
    actor->addToEndOfList(&recyclerHead, &recyclerTail);
}

// Takes a parked actor of the class back into the actor list, or returns null when the class is
// unknown or none is parked. Actors are parked at the end and searched from the head, so the one
// parked longest comes back first.
CActor* CGameBase::getActorFromTransientRecycler(const char* className)
{
    const CEntityClassType* type = gActorClassRegistry->findByClassName(className);
    if (!type)
        return nullptr;
    for (CActorBase* a = recyclerHead; a; a = a->getNextInList()) {
        // The type must be the same one; an actor of a derived class is not handed out.
        if (a->getClassType() != type)
            continue;
        CActor* actor = static_cast<CActor*>(a);
        actor->detachFromList();
        if (a->getName()[0] == 0)
            giveActorUniqueName(actor);
        actor->addToEndOfList(&actorListHead, &actorListTail);
        actorListsDirty = true;
        invalidateNameIndex();
        return actor;
    }
    return nullptr;
}

// ---- Enabling ---------------------------------------------------------------------------

void CGameBase::enableActor(CActor* actor, bool on)
{
    if (!actor)
        return;
    CActorBase* a = actor;
    // Switching on a disabled actor stamps the frame before onEnabled runs. Switching on an
    // enabled one just renews the stamp. Other cases, such as switching off a disabled actor, do
    // nothing, so onEnabled runs on real changes.
    if (a->createStatus == kActorStatusDisabled && on) {
        a->enabledFrame = (s32)gFrameNumber;
        a->onEnabled(true);
        actorListsDirty = true;
    } else if (a->createStatus == kActorStatusEnabled) {
        if (on) {
            a->enabledFrame = (s32)gFrameNumber;
        } else {
            a->onEnabled(false);
            actorListsDirty = true;
        }
    }
}

void CGameBase::enableActorsInLevelSection(const char* sectionName, bool on)
{
    int section = -1;
    for (int i = 0; i < kMaxLevelSections && sectionName; i++) {
        if (__zevi_stricmp(levelSections[i], sectionName) == 0) {
            // Section numbers start at 1: a match at index 2 gives 3.
            section = i + 1;
            break;
        }
    }
    int count = 0;
    for (CActorBase* a = actorListHead; a; a = a->getNextInList()) {
        if (a->levelSection == section) {
            a->enable(on);
            // Counts the actors in the section, whether or not their state changed.
            count++;
        }
    }
    debugPrintf("%d\n", count);
}

// ---- The lists made from the actor list ----------------------------------------------------

void CGameBase::buildSetActorList()
{
    // Takes in the listed actors whatever their state and puts them into the BSP. The dirty flag
    // is left set at the end, so the next buildActiveSetActorList narrows the set to the enabled
    // ones.
    setActorList.count = 0;
    for (CActorBase* a = actorListHead; a; a = a->getNextInList()) {
        if (setActorList.count >= kMaxListedActors)
            GTFO("CGameBase::buildSetActorList - Too many actors in current set!");
        setActorList.actors[setActorList.count++] = static_cast<CActor*>(a);
        a->insertIntoBsp();
    }
    buildCharacterList();
    actorListsDirty = true;
}

void CGameBase::buildActiveSetActorList()
{
    if (!actorListsDirty)
        return;
    PROFILE_ENTER(gTagBuildActiveSetActorList);
    actorListsDirty = false;
    setActorList.count = 0;
    renderList.count = 0;
    for (CActorBase* a = actorListHead; a; a = a->getNextInList()) {
        if (a->createStatus == kActorStatusEnabled) {
            if (setActorList.count >= kMaxListedActors)
                GTFO("CGameBase::buildActiveSetActorList - Too many actors in current set!");
            setActorList.actors[setActorList.count++] = static_cast<CActor*>(a);
            // The drawn actors are a subset of the set, so the limit checked above covers this
            // array too.
            if (a->flags & kActorFlag_Drawn)
                renderList.actors[renderList.count++] = static_cast<CActor*>(a);
            // A negative node means that the actor is not in the BSP. Testing it here avoids
            // inserting an actor twice, and the branch below takes out actors that are no longer
            // enabled.
            if (a->bspNode < 0)
                a->insertIntoBsp();
        } else if (a->bspNode >= 0) {
            a->removeFromBsp();
        }
    }
    buildCharacterList();
    // Drops any mark raised while the loop and the character list were at work, so the next call
    // does not repeat the rebuild.
    actorListsDirty = false;
    PROFILE_EXIT(gTagBuildActiveSetActorList);
}

// Sorts the set into its kinds, so setActorList has to be filled first. An actor goes to the first
// kind that fits, tested in the order character, water, wind.
void CGameBase::buildCharacterList()
{
    PROFILE_ENTER(gTagBuildCharacterList);
    characterCount = 0;
    waterActorCount = 0;
    windActorCount = 0;
    processList.count = 0;
    for (int i = 0; i < setActorList.count; i++) {
        CActor* actor = setActorList.actors[i];
        if (actor->isOfTypeHash(kCharacterHash)) {
            characters[characterCount++] = static_cast<CCharacterBase*>(actor);
        } else if (actor->isOfTypeHash(kWaterActorHash)) {
            if (waterActorCount >= kMaxWaterActors)
                GTFO("Too many water actors in the set.");
            waterActors[waterActorCount++] = actor;
        } else if (actor->isOfTypeHash(kWindActorHash)) {
            if (windActorCount >= kMaxWindActors)
                GTFO("Too many wind actors in the set.");
            windActors[windActorCount++] = actor;
        }
    }
    PROFILE_EXIT(gTagBuildCharacterList);
}

// ---- Heroes -----------------------------------------------------------------------------

bool isHero(const CActor* actor)
{
    // An empty entry is null, so without the first test a null actor would pass as a hero.
    return actor && (gHeroList[0] == actor || gHeroList[1] == actor);
}

void removeHero(CActor* actor)
{
    if (!isHero(actor))
        return;
    if (gHeroList[0] == actor)
        gHeroList[0] = nullptr;
    if (gHeroList[1] == actor)
        gHeroList[1] = nullptr;
    // Keeps a lone hero in entry 0: when the first of two heroes leaves, the second moves down.
    if (!gHeroList[0]) {
        gHeroList[0] = gHeroList[1];
        gHeroList[1] = nullptr;
    }
    gHeroCount = (gHeroList[0] ? 1 : 0) + (gHeroList[1] ? 1 : 0);
}

bool CGameBase::setHero(CActor* actor, int index)
{
    if (!actor) {
        // Clearing an entry packs the other hero into entry 0.
        if (index == 0 || index == 1)
            removeHero(gHeroList[index]);
        return true;
    }
    // An actor that is already a hero gives up its entry first, so it cannot fill both.
    removeHero(actor);
    // Two heroes are the most; an entry left empty by a level that named
    // hero_1 before hero_0 does not count as one, so neither is lost.
    if (gHeroList[0] && gHeroList[1])
        return false;
    // A negative index means the first free entry. An index above 1 stores nothing, yet returns
    // true.
    if (index < 0)
        gHeroList[gHeroList[0] ? 1 : 0] = actor;
    else if (index <= 1)
        gHeroList[index] = actor;
    else
        return true;
    gHeroCount = gHeroList[1] ? 2 : 1;
    return true;
}

// ---- Attack history -----------------------------------------------------------------------

bool CGameBase::actorDamagedByAttack(CActor* actor, int attackId)
{
    // Returns true the first time an actor is hit by an attack and false when the pair is already
    // recorded, so one attack can be counted once. The history is a ring: a new pair overwrites
    // the oldest, and a pair pushed out that way counts as new again.
    for (int i = 0; i < kAttackHistorySize; i++)
        if (actorDamageHistoryList[i].actor == actor && actorDamageHistoryList[i].attackId == attackId)
            return false;
    actorDamageHistoryList[actorDamageHistoryPtr].actor = actor;
    actorDamageHistoryList[actorDamageHistoryPtr].attackId = attackId;
    actorDamageHistoryPtr = (actorDamageHistoryPtr + 1) % kAttackHistorySize;
    return true;
}

void CGameBase::resetActorAttackHistory()
{
    memset(actorDamageHistoryList, 0, sizeof actorDamageHistoryList);
    actorDamageHistoryPtr = 0;
}

int CGameBase::getWindVel(const CVector& point, CVector* out)
{
    CActorBase* wind = nullptr;
    // The first wind in list order is used; with none, windAt gets a null wind.
    for (CActorBase* a = actorListHead; a && !wind; a = a->getNextInList())
        if (gWindActors->isWind(a))
            wind = a;
    return gWindActors->windAt(wind, point, out) ? 1 : 0;
}
