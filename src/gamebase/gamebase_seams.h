// What the game base installs in the seams of the libraries before it: its
// answers to the lower libraries (the quit request, the level indicator, the
// frame's times, the control mappings: core/core_hooks.h), the film a
// disc-error screen interrupted (platform/gcdvd.h), the actor lists
// (actorbase/actor_hooks.h) and the news of the level's geometry parts
// (world/world_hooks.h). Each answer asks gGameBase as the code that asked
// it directly did, so a program without a game object hears what it heard
// then. The program installs it at start-up (installSeams,
// game/game_seams.h).
#pragma once

void installGameBaseSeams();
