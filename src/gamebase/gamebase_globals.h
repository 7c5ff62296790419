// The game base's script bindings: the global functions level scripts call
// on the game base ("GameBaseGlobals": finding actors and groups, level
// sections, animation caching, the letterbox, tweak variables, videos,
// credits, cinematics and the allow flags), and the script class
// "CMaterialSystem", whose one object gMaterialSystem sets and reads the
// texture animations of materials.
#pragma once

class CStrList;
class String;

class GameBaseGlobals {
public:
    // The global variable "CMaterialSystem gMaterialSystem", then initClass_IMPL.
    static void initClass();
    // The enumeration "EGameControl" and the natives.
    static void initClass_IMPL();
};

class CMaterialSystem {
public:
    // The class "CMaterialSystem" (no data, no parent) and its two members:
    // setMaterialAnimation and getMaterialAnimation.
    static void initClass();

private:
    [[maybe_unused]] int unused = 0;   // scripts see every class at least a word long
};

extern CMaterialSystem gMaterialSystem;
