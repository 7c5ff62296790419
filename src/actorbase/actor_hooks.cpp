#include "actorbase/actor_hooks.h"

TSeam<const SActorSpace> gActorSpace("gActorSpace", "world");
TSeam<const SActorOwner> gActorOwner("gActorOwner", "gamebase");
