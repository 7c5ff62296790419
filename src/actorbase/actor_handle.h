// The weak handle of an actor, for the headers that keep one without
// needing the actor's class (actorbase/actor_base.h).
#pragma once

#include "framework/entity.h"

class CActor;

typedef CEntityHandle<CActor> HActor;
