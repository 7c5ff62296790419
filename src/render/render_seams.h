// What the renderer installs in the seams of the libraries below it: its
// state and calls for the GX back end and the platform's screens
// (platform/gx/renderer_state.h) and the editor tools' print of a fatal
// error (core/memory/gtfo.h). The program installs it at start-up
// (installSeams, game/game_seams.h).
#pragma once

void installRenderSeams();
