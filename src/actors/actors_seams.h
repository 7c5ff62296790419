// What the actor kinds install in the seams of the libraries before them:
// the gizmos' scenes the views draw and the level's global wind
// (world/world_hooks.h). The program installs it at start-up (installSeams,
// game/game_seams.h).
#pragma once

void installActorsSeams();
