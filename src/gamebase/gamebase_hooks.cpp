/*
 * Installs a fallback wind table whose windAt returns false and leaves its out vector untouched.
 */
#include "gamebase/gamebase_hooks.h"

namespace {

const SWindActors kNoWindActors = {
    [](const CActorBase*) { return false; },
    [](CActorBase*, const CVector&, CVector*) { return false; },
};

} // namespace

TSeam<const SWindActors> gWindActors("gWindActors", "actors", &kNoWindActors);
