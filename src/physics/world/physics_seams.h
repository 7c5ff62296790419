// What the physics world installs in the seams of the libraries before it:
// the sweep-and-prune space's slots that the physics core's geoms leave
// (physics/core/collision_kernel.h). The program installs it at start-up
// (installSeams, game/game_seams.h).
#pragma once

void installPhysicsSeams();
