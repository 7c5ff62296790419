// What the level world installs in the seams of the libraries before it:
// the BSP the actors are filed in and the world query their probes use
// (actorbase/actor_hooks.h), and the level tree the physics set geom
// queries (physics/core/primitive_set.h). The program installs it at start-up
// (installSeams, game/game_seams.h).
#pragma once

void installWorldSeams();
