// What the targets that need a game share: a game object that runs no
// frames of its own, and the game's classes registered as its start-up
// registers them.
#pragma once

#include "../tests/support/entity_support.h"
#include "framework/dromel.h"
#include "game/game.h"
#include "gamebase/gamebase.h"

class CFuzzGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};

// The game's classes and a class with a property of every type. The game
// registers its classes with the script machine running, as its start-up
// does.
inline void registerFuzzGameClasses()
{
    DromelVirtualMachine::init();
    CGame::registerClasses();
    CEveryProperty::initClass(gActorClassRegistry);
}
