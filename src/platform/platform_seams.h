// What the platform layer installs in the seams of the core below it (the
// fatal screen, the checked disc read, the output files:
// core/core_hooks.h). The program installs it first of all
// (installSeams, game/game_seams.h).
#pragma once

void installPlatformSeams();
