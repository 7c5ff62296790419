// What the renderer installs in the seams of the libraries below it: its
// state and calls for the GX back end and the platform's screens, the button
// pictures (platform/platform_hooks.h) and the editor tools' print of a
// fatal error (core/core_hooks.h). The program installs it at start-up
// (installSeams, game/game_seams.h).
#pragma once

void installRenderSeams();
