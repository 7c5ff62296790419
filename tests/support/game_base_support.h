// A game with no loop of its own, for tests that need a gGameBase.
#pragma once

#include "gamebase/gamebase.h"

class CTestGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};
