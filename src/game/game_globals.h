// The script bindings of the game object: "GameGlobals" (messages, the
// screen fade, the ends of a level, gravity, the logical controls) and
// "GamesysGlobals" (the kinds of damage).
#pragma once

class GameGlobals {
public:
    static void initClass_IMPL();
};

class GamesysGlobals {
public:
    static void initClass();
};
