// What the effects install in the seams of the libraries before them: the
// facade through which skinned models, actors, the level and the views
// start and place effects (gFx, render/render_hooks.h). The program
// installs it at start-up (installSeams, game/game_seams.h).
#pragma once

void installEffectsSeams();
