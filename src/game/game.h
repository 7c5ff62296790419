// The application object.
#pragma once

#include "framework/gamebase.h"

class CGame : public CGameBase {
public:
    int init() override;
    int run() override;
    void kill() override;
};

extern CGame* gGame;

// Runs the game object's init, then, only when it answers non-zero, run and kill.
int mainProgram(int argc, char** argv);
