/*
 * Connects the hooks of the lower libraries to the global game object through four constant tables
 * of small functions. installGameBaseSeams hands over the tables' addresses, which stay valid
 * because the tables have static storage. The functions that need the game object look up
 * gGameBase at each call, so the tables can be installed before it exists and follow it if it is
 * replaced.
 */
#include "gamebase/gamebase_seams.h"

#include "actorbase/actor_base.h"
#include "actorbase/actor_hooks.h"
#include "console/os.h"
#include "core/core_hooks.h"
#include "gamebase/gamebase.h"
#include "platform/gcdvd.h"
#include "render/resources/video_player.h"
#include "world/world_hooks.h"

namespace {

// The entries are matched to the fields of SGameHooks by position, so their order must follow the
// struct. Without a game object the times are 0 and the control mappings -1.
const SGameHooks kGameHooks = {
    []() -> bool { return gQuitFlag; },
    [](const char* text) {
        if (gGameBase)
            gGameBase->updateLevelIndicator(text);
    },
    []() { return gGameBase ? gGameBase->frameSeconds : 0.0f; },
    []() { return gGameBase ? gGameBase->unscaledFrameTime : 0.0f; },
    []() {
        if (gGameBase)
            gGameBase->initFrameTime();
    },
    [](const char* tag) { return gGameBase ? gGameBase->getAxisMappingForLogicalControl(tag, 0) : -1; },
    [](const char* tag) { return gGameBase ? gGameBase->getButtonMappingForLogicalControl(tag, 0) : -1; },
};

// The disc-retry loop calls this once the disc is back: the film playing
// takes up its timing from now instead of catching up the time spent on the
// disc-error screen.
const SFilmDiscErrors kFilmDiscErrors = {
    []() {
        // With no video player there is no timing to correct.
        if (pVidPlayer)
            pVidPlayer->fixTiming((int)OSGetTick());
    },
};

// These too are matched by position. Without a game object the notices do nothing, a lookup by
// name finds null and the list-head question is answered with true.
const SActorOwner kActorOwner = {
    [](CActorBase* actor) {
        if (gGameBase)
            gGameBase->forgetActor(actor);
    },
    []() {
        if (gGameBase)
            gGameBase->invalidateNameIndex();
    },
    [](CActor* actor, bool enable) {
        if (gGameBase)
            gGameBase->enableActor(actor, enable);
    },
    [](const CActorBase* actor) {
        if (gGameBase)
            gGameBase->updatePointerToLastActorInList(actor);
    },
    [](CActorBase* const* link) { return !gGameBase || gGameBase->isListHead(link); },
    [](const char* name) { return gGameBase ? gGameBase->findActorByName(name) : nullptr; },
    [](CActor* actor) {
        if (gGameBase)
            gGameBase->giveActorUniqueName(actor);
    },
    [](CActor* actor) {
        if (gGameBase)
            gGameBase->addActorToList(actor);
    },
    [](CActor* actor) {
        if (gGameBase)
            gGameBase->aboutToRemoveActor(actor);
    },
    [](const SCollisionNotify& notify) {
        if (gGameBase)
            gGameBase->queueCollisionNotify(notify);
    },
    [](int* count) -> CActor* const* {
        *count = gGameBase ? gGameBase->setActorList.count : 0;
        // A missing game object gives a null array together with a count of 0, so a loop bounded
        // by the count never reads it. Otherwise the caller sees the game's own array, not a copy.
        return gGameBase ? gGameBase->setActorList.actors : nullptr;
    },
};

const SWorldEvents kWorldEvents = {
    [](CRoom* room, bool renderChanged, bool collisionChanged) {
        if (gGameBase)
            gGameBase->notifySetGeometryPartStatusChanged(room, renderChanged, collisionChanged);
    },
};

} // namespace

void installGameBaseSeams()
{
    gGameHooks.install(&kGameHooks);
    gFilmDiscErrors.install(&kFilmDiscErrors);
    gActorOwner.install(&kActorOwner);
    gWorldEvents.install(&kWorldEvents);
}
