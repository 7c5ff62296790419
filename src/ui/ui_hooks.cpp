/*
 * Gives the menus' seam to the game a default table of do-nothing answers.
 */
#include "ui/ui_hooks.h"

namespace {

// Entries are positional: keep them in SMenuGame's field order.
const SMenuGame kNoGame = {
    []() -> CMenu* { return nullptr; },
    []() {},
    []() {},
    []() {},
    [](int) { return -1; },
    [](int) -> SController* { return nullptr; },
    []() {},
    []() {},
    []() {},
    [](float, float) {},
    [](float, float) {},
    [](int) -> int* { return nullptr; },
    []() { return false; },
    []() {},
    []() {},
};

} // namespace

TSeam<const SMenuGame> gMenuGame("gMenuGame", "game", &kNoGame);
