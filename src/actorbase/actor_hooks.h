// What the actor base asks of the libraries after it in the layer order.
//
// The level world files the actors in its BSP as they are enabled and move,
// and answers the actors' own probes of the level (the floor below an
// actor). The world installs it at start-up (installWorldSeams,
// world/world_seams.h).
//
// The game base keeps the level's actor lists, their name index, the heroes
// and the collision notifications, which the actors keep up to date as they
// are made, named, enabled and destroyed; the level world draws and counts
// the set's enabled actors through it too. The game base installs it at
// start-up (installGameBaseSeams, gamebase/gamebase_seams.h); each answer is
// what the actor code answered while no game object existed.
//
// Their defaults, as a library's own tests run without them: an actor is
// filed nowhere, finds the floor 100 below the probe's start (the world query
// hits nothing), is on no list (every link is a list head, no name finds an
// actor, the set actor list is empty) and is neither enabled nor disabled.
#pragma once

#include "core/seam.h"

class CActor;
class CActorBase;
class CCollisionInfo;
struct SCollisionNotify;

struct SActorSpace {
    void (*putActorIntoBsp)(CActorBase* actor);
    void (*removeActorFromBsp)(CActorBase* actor);
    // The world query of collision/collision_info.h; non-zero on a hit.
    int (*collisionDetection)(CCollisionInfo& query);
};

extern TSeam<const SActorSpace> gActorSpace;

struct SActorOwner {
    // Called by an actor being destroyed: no list, index or hero entry
    // keeps it.
    void (*forgetActor)(CActorBase* actor);
    // An actor was renamed.
    void (*invalidateNameIndex)();
    // Enables or disables the actor through its onEnabled, keeping the lists
    // in step.
    void (*enableActor)(CActor* actor, bool enable);
    // Called by an actor leaving the actor list, once it is cut out.
    void (*updatePointerToLastActorInList)(const CActorBase* actor);
    // True when the link is the head field of one of the game base's lists.
    bool (*isListHead)(CActorBase* const* link);
    // The level's actor whose name matches, ignoring case; null when none.
    CActor* (*findActorByName)(const char* name);
    // A made actor takes its class's name, made unique, and joins the list.
    void (*giveActorUniqueName)(CActor* actor);
    void (*addActorToList)(CActor* actor);
    // Takes the actor out of every actor group of the level.
    void (*aboutToRemoveActor)(CActor* actor);
    void (*queueCollisionNotify)(const SCollisionNotify& notify);
    // The set actor list: the level's enabled actors, in list order; count
    // receives their number (0 without a game object).
    CActor* const* (*setActors)(int* count);
};

extern TSeam<const SActorOwner> gActorOwner;
