// Fixture builders for tests that draw through the GX back end: starting it,
// binding the renderer to it, and putting both back in a known state between
// tests. Call them inside ASSERT_NO_FATAL_FAILURE so a failed start stops the
// fixture.
#pragma once

// The renderer's buffers and the back end's screen, started once per program
// (again is harmless).
void startBackend();

// The renderer bound to the back end through its function table, as the game
// runs it; unloadDLL() undoes it.
void bindRendererTable();

// The renderer (its buffers made when missing) with its accelerator started
// as the game starts it: table, screen, card, and the renderer's colour,
// lights and projection sent once, and the back end's GX state set up for
// it. Nothing is done when it already runs.
void startRendererAccelerator();

// The renderer's view made the identity: no instance pushed, zooms 1, the eye
// at the origin looking along +z; the back end is not told.
void resetRendererView();

// The back end reset (not fully) and the renderer put back to a neutral
// 640 x 480 scene: every texture stage off, no light vectors, one texture
// blend, no material or texture transform, the full viewport with the 4:3
// projection (near 1, far 1000), an identity view and a white colour. Each
// fixture then sets its culling, lighting and clear.
void resetBackendScene();

// What every drawn golden test begins with: the recording entries unbound,
// the neutral scene above, a fresh texture cache of 768 entries, the
// renderer's accelerator started over the back end (its report kept off the
// output) and no wait for the vertical blank. enableVSync = 1 and
// killTexture() undo it.
void startDrawnRenderer();
