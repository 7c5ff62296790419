// The program's start: every library installs its side of the seams of the
// libraries before it (core/seam.h), in the order of src/layers.txt, and a
// seam left without its installation stops the start at once.
#pragma once

// What the game installs in the seams of the libraries before it: the
// views the level streams for (world/world_hooks.h) and what the menus ask
// of it (ui/ui_hooks.h).
void installGameSeams();

// Every library's installation, then requireSeams; main calls it first of
// all, and the tests of the libraries that need the seams of the libraries
// after them call the installations their program links.
void installSeams();
