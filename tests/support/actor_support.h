// The game object the tests of actors in a level hold them in: a bare game
// base on which the actor test classes (support/actor_classes_support.h)
// are registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gamebase/gamebase.h"
#include "support/actor_classes_support.h"
#include "support/game_base_support.h"

// A test with its own game object, on which the actor classes are
// registered; the level is unloaded (its actors deleted) after each test.
class ActorTest : public testing::Test {
protected:
    void SetUp() override
    {
        registerActorTestClasses();
        saved = gGameBase;
        game = std::make_unique<CTestGame>();
    }
    void TearDown() override
    {
        game->unloadLevel();
        game.reset();
        gGameBase = saved;
    }
    // A listed actor of the class, named, at pos.
    template <typename T = CLevelActor>
    T* make(const char* name, const CVector& pos = CVector(0, 0, 0))
    {
        T* a = new T;
        a->setName(name);
        game->addActorToList(a);
        a->setPos(&pos, nullptr);
        return a;
    }

    CGameBase* saved = nullptr;
    std::unique_ptr<CTestGame> game;
};
