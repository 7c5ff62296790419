/*
 * Gives both seams default tables whose callbacks do nothing or return a plain empty answer, so
 * actor code can call through them without checking for null. setActors still writes its count,
 * because callers read it.
 */
#include "actorbase/actor_hooks.h"

namespace {

const SActorSpace kNoWorld = {
    [](CActorBase*) {},
    [](CActorBase*) {},
    [](CCollisionInfo&) { return 0; },
};

const SActorOwner kNoGameBase = {
    [](CActorBase*) {},
    []() {},
    [](CActor*, bool) {},
    [](const CActorBase*) {},
    [](CActorBase* const*) { return true; },
    [](const char*) -> CActor* { return nullptr; },
    [](CActor*) {},
    [](CActor*) {},
    [](CActor*) {},
    [](const SCollisionNotify&) {},
    [](int* count) -> CActor* const* {
        *count = 0;
        return nullptr;
    },
};

} // namespace

TSeam<const SActorSpace> gActorSpace("gActorSpace", "world", &kNoWorld);
TSeam<const SActorOwner> gActorOwner("gActorOwner", "gamebase", &kNoGameBase);
