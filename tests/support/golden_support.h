// Golden-image checks: a picture is compared with a PNG kept in the golden/
// folder beside the test's source, within a small tolerance. Setting
// RUVU_UPDATE_GOLDEN=1 (any value but "0") writes the picture there instead,
// which is how the PNGs are made again after an intended change.
#pragma once

#include <string>

#include "console/types.h"

// A test's __FILE__ as a path that opens from any working directory: a
// compiler cache may build with paths relative to the build folder (so that
// worktrees share its entries), which the tests, run from elsewhere, resolve
// against that folder.
std::string testSourcePath(const char* testSource);

// The PNG for name in the golden/ folder beside testSource (pass __FILE__).
std::string goldenPath(const char* testSource, const char* name);

// Whether RUVU_UPDATE_GOLDEN asks for the pictures to be written.
bool goldenUpdateRequested();

// Compares an RGBA8 picture with the PNG at path: the sizes must agree, and
// no more than one pixel in 500 may differ by over 3 levels in a colour
// channel (edges may move a little between compilers). A mismatch leaves
// "<actualPrefix><name>_actual.png" in the working directory to look at.
// With RUVU_UPDATE_GOLDEN set the picture is written to path instead.
void expectGoldenImage(const std::string& path, const char* name, const u8* rgba, int width, int height,
                       const char* actualPrefix);
