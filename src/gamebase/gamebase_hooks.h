// The seams of the game base: what it asks of the libraries above it.
#pragma once

#include "core/seam.h"

class CActorBase;
class CVector;

// The wind actors' side of CGameBase::getWindVel, installed by the actor
// kinds' library: whether an actor is a wind actor, and the wind of one of
// them (null: the program's global wind) at a point, false without one.
// The default finds no wind actor and no wind.
struct SWindActors {
    bool (*isWind)(const CActorBase* actor);
    bool (*windAt)(CActorBase* windActor, const CVector& point, CVector* out);
};
extern TSeam<const SWindActors> gWindActors;
