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

// The tweak-variable category of the variables scripts register.
extern const char kScriptTweakCategory[];

class CMaterialSystem {
public:
    // The class "CMaterialSystem" (no data, no parent) and its two members:
    // setMaterialAnimation and getMaterialAnimation.
    static void initClass();

private:
    int unused = 0;   // scripts see every class at least a word long
};

extern CMaterialSystem gMaterialSystem;

// What the two animation-caching functions need of the skeletal animation
// system, which installs it once its caches exist. Until then no skeleton
// knows an animation and no animation file loads.
struct SSkeletalAnimationCaching {
    // Loads the animation file (or finds it cached) and lets go of the
    // reference the load took, so it stays until unused entries are removed;
    // false with the reason.
    bool (*cacheFile)(const char* fileName, String& error);
    // The file of the animation of that name in any loaded skeleton; null
    // when no skeleton has it.
    const char* (*findAnimationFile)(const char* animationName);
};

extern SSkeletalAnimationCaching gSkeletalAnimationCaching;
