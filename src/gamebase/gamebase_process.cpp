// Which actors run each frame: the process list, with at most 24 fully
// simulated characters (the heroes, then those nearest a hero) ahead of
// every other actor in range, ordered by process priority; and the queue of
// collision notifications raised during a frame, handed to each actor in
// one call.

#include <stdlib.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/character_base.h"
#include "collision/collision_info.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/velocity.h"
#include "world/portal_set.h"

CActor* gSimActor;
SCollisionNotify CGameBase::collisionNotifyQueueList[CGameBase::kMaxCollisionNotifies];
// Entries below this count wait to be handed out; what lies above it is left over from earlier
// use.
int CGameBase::collisionNotifyQueueCount;

namespace {

ProfileTag gTagBuildActorProcessList("CGameBase_buildActorProcessList");
ProfileTag gTagComputeSimDistances("CGameBase_buildActorProcessList_computeSimDistances");
ProfileTag gTagSortProcessList("CGameBase_buildActorProcessList_sort");
ProfileTag gTagProcessActorProcessList("CGameBase_processActorProcessList");
ProfileTag gTagProcessNetworkSynchronization("CGameBase_processNetworkSynchronization");
ProfileTag gTagProcessCollisionNotify("CGameBase_processCollisionNotify");

const float kFarDistance = 1.0e30f;
// Start value for the search for the nearest hero. A squared distance at or above it leaves it
// unchanged, so characters beyond it all count as equally far.
const float kNoHeroDistance = 1073676288.0f;

// The list of ordinary actors in range, kept between frames so that
// building it allocates nothing.
CGameBase::SActorList gOrdinaryActors;

CCharacterBase* asCharacter(CActor* actor)
{
    // Every character class derives from CCharacterBase.
    return actor && actor->isOfTypeHash(CCharacterBase::classType.getNameHash()) ? static_cast<CCharacterBase*>(actor)
                                                                                 : nullptr;
}

// A room's simDistance is measured from the heroes and view rooms by buildActorProcessList, so the
// answer holds only after that step. One near room is enough: with a processRadius of 15, rooms at
// 40 and 12 put the actor in range. Room numbers outside the portal set are skipped, and an actor
// left with no valid room is out of range unless it has the always-process flag.
bool inRange(const CActorBase* actor)
{
    if (actor->flags & kActorFlag_AlwaysProcess)
        return true;
    for (int i = 0; i < actor->roomCount; i++) {
        const int room = actor->rooms[i];
        if (room >= 0 && room < gPortalSet->getRoomCount() &&
            gPortalSet->getRoom(room)->simDistance <= actor->processRadius)
            return true;
    }
    return false;
}

} // namespace

// The array holds actor pointers, so each argument is a pointer to a pointer. Lower priority
// values run first; qsort promises no order between equal ones.
int actorSortByProcessPriority(const void* a, const void* b)
{
    const CActor* first = *(CActor* const*)a;
    const CActor* second = *(CActor* const*)b;
    return first->processPriority - second->processPriority;
}

// The order by address has no meaning of its own; it only brings the notifications of one actor
// together. The addresses are compared, not subtracted, because their difference may not fit in an
// int.
int compareCollisionNotifyByActor(const void* a, const void* b)
{
    const uintptr_t first = (uintptr_t)actorOf(((const SCollisionNotify*)a)->actor());
    const uintptr_t second = (uintptr_t)actorOf(((const SCollisionNotify*)b)->actor());
    return first < second ? -1 : first > second ? 1 : 0;
}

// ---- The process list -------------------------------------------------------------------------

void CGameBase::emptyCharacterSlots()
{
    characterSlotCount = 0;
    for (SCharacterSlot& slot : characterSlots)
        slot = { nullptr, kFarDistance };
}

// The character takes a slot, or evicts the farthest non-hero holding one
// when it is nearer; otherwise it waits for a later frame.
void CGameBase::offerCharacterSlot(CCharacterBase* character, float distance)
{
    if (characterSlotCount < kMaxCharacterProcessSlots) {
        characterSlots[characterSlotCount++] = { character, distance };
        return;
    }
    int farthest = -1;
    float farthestDistance = 0.0f;
    // The first gHeroCount slots belong to the heroes, whom buildActorProcessList seats before
    // offering any other character, so the search starts behind them. With all slots taken and
    // others at 900, 2500 and 1600, an offer at 1000 replaces the 2500, while an offer at 3000
    // finds nothing farther and is refused. An equal distance leaves the holder in place.
    for (int i = gHeroCount; i < characterSlotCount; i++)
        if (characterSlots[i].squaredDistance > distance && characterSlots[i].squaredDistance > farthestDistance) {
            farthest = i;
            farthestDistance = characterSlots[i].squaredDistance;
        }
    if (farthest < 0)
        return;
    CActorBase* evicted = characterSlots[farthest].character;
    // A holder seated earlier in this same build may not have been started yet, as starting waits
    // until the slots are final; only a running one needs stopping.
    if (evicted->flags & kActorFlag_Processing)
        evicted->stopProcessing(eStopProcessingOutOfRange);
    characterSlots[farthest] = { character, distance };
}

void CGameBase::buildActorProcessList()
{
    PROFILE_ENTER(gTagBuildActorProcessList);
    emptyCharacterSlots();
    if (gHeroCount < 1) {
        debugPrint("WARNING!  No local heroes!\n");
        // Enter and exit are paired by hand, so the early return has to close the tag itself.
        PROFILE_EXIT(gTagBuildActorProcessList);
        return;
    }
    PROFILE_ENTER(gTagComputeSimDistances);
    // Heroes are seated first, at distance 0, which gives them the front slots that
    // offerCharacterSlot never searches.
    for (int i = 0; i < 2; i++)
        if (CCharacterBase* hero = asCharacter(gHeroList[i]))
            characterSlots[characterSlotCount++] = { hero, 0.0f };
    gPortalSet->resetSimDistances();
    for (int i = 0; i < 2; i++)
        if (gHeroList[i])
            gPortalSet->updateSimDistancesFromPoint(gHeroList[i]->getPos());
    // This follows the updates from the heroes' positions so that the zero is what inRange reads:
    // actors in the rooms being viewed are then in range with even a zero processRadius.
    for (int i = 0; i < gameViewRoomCount; i++)
        if (gameViewRooms[i] >= 0 && gameViewRooms[i] < gPortalSet->getRoomCount())
            gPortalSet->getRoom(gameViewRooms[i])->simDistance = 0.0f;
    PROFILE_EXIT(gTagComputeSimDistances);

    gOrdinaryActors.count = 0;
    for (int i = 0; i < setActorList.count; i++) {
        CActor* actor = setActorList.actors[i];
        if (!(actor->flags & kActorFlag_Processes))
            continue;
        if (!inRange(actor)) {
            if (actor->flags & kActorFlag_Processing)
                actor->stopProcessing(eStopProcessingOutOfRange);
            continue;
        }
        CCharacterBase* character = asCharacter(actor);
        const bool hero = isHero(actor);
        // Actors that are not characters, and non-heroes whose dead state is 2 or more, go to the
        // ordinary list, so a dead character does not use up one of the limited slots.
        if (!character || (!hero && actor->getDeadState() >= 2)) {
            if (!(actor->flags & kActorFlag_Processing))
                actor->startProcessing();
            if (gOrdinaryActors.count < kMaxListedActors)
                gOrdinaryActors.actors[gOrdinaryActors.count++] = actor;
            continue;
        }
        // Heroes already hold their slots; offering them again would list them twice.
        if (hero)
            continue;
        float nearest = kNoHeroDistance;
        for (int h = 0; h < 2; h++) {
            if (!gHeroList[h])
                continue;
            // Multiplying the vector by itself gives the squared length, which orders distances as
            // well as the length would without a square root: an offset of (3, 0, 4) gives 25.
            const CVector d = actor->getPos() - gHeroList[h]->getPos();
            const float squared = d * d;
            if (squared < nearest)
                nearest = squared;
        }
        offerCharacterSlot(character, nearest);
    }

    PROFILE_ENTER(gTagSortProcessList);
    qsort(gOrdinaryActors.actors, gOrdinaryActors.count, sizeof(CActor*), actorSortByProcessPriority);
    PROFILE_EXIT(gTagSortProcessList);

    processList.count = 0;
    // Characters are started only now, since until the walk over the set ended a nearer one could
    // still have evicted them.
    for (int i = 0; i < characterSlotCount; i++) {
        CActor* actor = characterSlots[i].character;
        if (!(actor->flags & kActorFlag_Processing))
            actor->startProcessing();
        processList.actors[processList.count++] = actor;
    }
    // The ordinary actors are sorted by now, so if the list fills up, those with the highest
    // priority values are the ones left out.
    for (int i = 0; i < gOrdinaryActors.count && processList.count < kMaxListedActors; i++)
        processList.actors[processList.count++] = gOrdinaryActors.actors[i];
    PROFILE_EXIT(gTagBuildActorProcessList);
}

void CGameBase::processActorProcessList()
{
    PROFILE_ENTER(gTagProcessActorProcessList);
    for (int i = 0; i < processList.count; i++) {
        CActor* actor = processList.actors[i];
        gSimActor = actor;
        // The flag is tested again because an actor processed earlier in this loop may have
        // stopped this one since the list was built.
        if (actor->flags & kActorFlag_Processing)
            actor->process(frameSeconds);
        gSimActor = nullptr;
    }
    PROFILE_EXIT(gTagProcessActorProcessList);
}

void CGameBase::processNetworkSynchronization()
{
    // Nothing sets multiplayer on this console, so the actors' network
    // synchronisation never runs.
    if (!gMultiplayer || frameSeconds <= 0.0f)
        return;
    PROFILE_ENTER(gTagProcessNetworkSynchronization);
    PROFILE_EXIT(gTagProcessNetworkSynchronization);
}

// ---- Collision notifications ------------------------------------------------------------------

void CGameBase::queueCollisionNotify(const SCollisionNotify& notify)
{
    // A notification without an actor has nobody to receive it, and once the queue is full further
    // ones are dropped.
    if (!notify.actor() || collisionNotifyQueueCount >= kMaxCollisionNotifies)
        return;
    SCollisionNotify& queued = collisionNotifyQueueList[collisionNotifyQueueCount++];
    queued = notify;
    const phGeom* geom = queued.result.context.geom;
    // The point's velocity is read at queueing, so the handler gets the value from then and not
    // from when the queue is processed. Geometry without a body counts as standing still.
    if (geom && geom->body) {
        const CVector& p = queued.result.point;
        float velocity[3];
        BodyGetLastPointVel(geom->body, p.x, p.y, p.z, velocity);
        queued.pointVelocity = CVector(velocity[0], velocity[1], velocity[2]);
    } else {
        queued.pointVelocity = CVector(0.0f, 0.0f, 0.0f);
    }
}

void CGameBase::processCollisionNotify()
{
    PROFILE_ENTER(gTagProcessCollisionNotify);
    // Sorting puts each actor's notifications side by side: a queue for A, B, A becomes a run of
    // two for A and a run of one for B, and so two calls.
    qsort(collisionNotifyQueueList, collisionNotifyQueueCount, sizeof(SCollisionNotify),
          compareCollisionNotifyByActor);
    // The count is read afresh after every run: a handler may queue more,
    // which are handed out in this same walk.
    int first = 0;
    while (first < collisionNotifyQueueCount) {
        int end = first + 1;
        // Notifications added by handlers land behind the sorted part, so an actor can receive a
        // second call in the same walk.
        while (end < collisionNotifyQueueCount &&
               collisionNotifyQueueList[end].actor() == collisionNotifyQueueList[first].actor())
            end++;
        CActor* actor = actorOf(collisionNotifyQueueList[first].actor());
        // The handler is given a pointer into the queue itself, whose entries may be overwritten
        // after the reset below.
        actor->collisionNotify(end - first, &collisionNotifyQueueList[first]);
        first = end;
    }
    // The reset waits for the end of the walk; done earlier, it would let newly queued entries
    // overwrite those still to be handed out.
    resetCollisionNotifyQueue();
    PROFILE_EXIT(gTagProcessCollisionNotify);
}

void CGameBase::resetCollisionNotifyQueue()
{
    collisionNotifyQueueCount = 0;
}
