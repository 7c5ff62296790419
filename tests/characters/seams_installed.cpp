// The seams the start of the program installs for the libraries these tests link.
#include "support/seam_support.h"

#include "game/game_seams.h"

namespace {

const bool kSeamsInstalled = installSeamsBeforeTests([] { installSeams(); });

} // namespace
