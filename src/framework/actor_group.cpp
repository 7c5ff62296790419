/*
 * Keeps a named, fixed-size set of actor pointers in which an actor appears at most once. The
 * entries stay packed from index 0 to count - 1, so removing one shifts the later ones down and
 * changes their indices. Groups are looked up by name, ignoring case, among those the game base
 * holds.
 */
#include "framework/actor_group.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "framework/actor_base.h"
#include "framework/gamebase.h"

CActorGroup::CActorGroup() : reserved0(0), reserved1(0), count(0)
{
    name[0] = 0;
}

CActorGroup::~CActorGroup()
{
    count = 0;
    name[0] = 0;
}

void CActorGroup::setName(const char* text)
{
    strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
}

CActor* CActorGroup::get(int index) const
{
    if (index < 0 || index >= count)
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
             count);
    return actors[index];
}

int CActorGroup::find(const CActor* actor) const
{
    for (int i = 0; i < count; i++)
        if (actors[i] == actor)
            return i;
    return -1;
}

// Answers the actor's index, whether it was just added or already there, and -1 for null. A full
// group ends the program.
int CActorGroup::add(CActor* actor)
{
    if (!actor)
        return -1;
    const int existing = find(actor);
    if (existing >= 0)
        return existing;
    if (count >= kMaxActors)
        GTFO("CActorGroup::add - actor group '%s' is full (%d actors) - can't add actor %s", name, count,
             actor->getName());
    actors[count] = actor;
    return count++;
}

bool CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= count)
        return false;
    // With 5 actors and index 1, the 3 pointers after it move down one place; for the last index
    // nothing moves.
    memmove(&actors[index], &actors[index + 1], sizeof(actors[0]) * (size_t)(count - index - 1));
    count--;
    return true;
}

bool CActorGroup::removeByPointer(const CActor* actor)
{
    // An absent actor gives index -1, which removeByIndex refuses with false.
    return removeByIndex(find(actor));
}

// Nearest first. Squared distances sort in the same order as true ones and need no square root.
void CActorGroup::sortByDistanceToPoint(const CVector& point)
{
    float distances[kMaxActors];
    for (int i = 0; i < count; i++)
        distances[i] = (actors[i]->getPos() - point).lengthSq();
    for (int i = 0; i < count - 1; i++) {
        for (int j = i + 1; j < count; j++) {
            // The distances must be swapped along with the actors, or later comparisons would use
            // another actor's distance.
            if (distances[i] > distances[j]) {
                const float d = distances[i];
                distances[i] = distances[j];
                distances[j] = d;
                CActor* a = actors[i];
                actors[i] = actors[j];
                actors[j] = a;
            }
        }
    }
}

CActorGroup* findActorGroupByName(const char* groupName)
{
    if (!gGameBase || !groupName)
        return nullptr;
    for (int i = 0; i < gGameBase->actorGroups.n(); i++)
        if (__zevi_stricmp(gGameBase->actorGroups[i]->getName(), groupName) == 0)
            return gGameBase->actorGroups[i];
    return nullptr;
}
