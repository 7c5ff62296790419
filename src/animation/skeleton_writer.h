// Writes ".skb" skeleton files from a plain description: bones by name,
// parent and mirror, the named ranges, the variable definitions, the
// animation records with their events, ranges and blend nodes, and the head
// and eye bones. The disc builder's rig converter and the tests that need
// real files use it. Each bone's hash is the engine's name hash and its
// last descendant is worked out from the parents (bones are depth first).
#pragma once

#include <string>
#include <vector>

struct SSkeletonSource {
    struct SBone {
        std::string name;   // at most 23 characters
        int parent;         // an earlier bone's index, -1 for a root
        int mirror = -1;    // the bone on the other side, -1 none
        float trackAxis[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    };
    struct SVariable {
        std::string name;   // at most 23 characters
        float defaultValue = 0.0f;
        float minimum = 0.0f;
        float maximum = 1.0f;
        bool firstFlag = false;
        bool secondFlag = false;
    };
    struct SSoundEvent {
        int frame;
        std::string sound;         // at most 63 characters: the cue
        float probability = 1.0f;
        int bone = -1;
        std::string tag;           // at most 23 characters
        int value = 0;
    };
    struct SEffectEvent {
        int frame;
        std::string effect;        // at most 31 characters
        float probability = 1.0f;
        int bone = -1;
        std::string tag;           // at most 27 characters
    };
    struct SSignal {
        int frame;
        int signal;
    };
    struct SRange {
        int range;                 // index into the skeleton's range names
        float start, end;
    };
    struct SBlend {
        int kind = 0;
        int animations[5] = { -1, -1, -1, -1, -1 };
        int variable = -1;
    };
    struct SAnimation {
        std::string name;          // at most 63 characters
        std::string file;          // the animation file (at most 127 characters); may be empty
        float framesPerSecond = 30.0f;
        int frameCount = 1;
        std::vector<SSoundEvent> sounds;
        float tween = 0.2f;
        float outTween = 0.0f;
        float followOnStart = 0.0f;
        int followOn = -2;         // -2 hold the last frame, -3 loop, else the animation that follows
        unsigned flags = 0;
        std::vector<SEffectEvent> effects;
        std::vector<SSignal> signals;
        std::vector<int> integers;
        std::vector<SRange> ranges;
        bool blended = false;      // a composite animation: blend, and no file
        SBlend blend;
    };
    std::vector<SBone> bones;
    std::vector<SAnimation> animations;
    std::vector<std::string> rangeNames;   // at most 15 characters each
    std::vector<SVariable> variables;
    int head = -1;
    int eyes[2] = { -1, -1 };
};

// The file's bytes; false with the reason when the description cannot be
// written (a name too long, a parent that is not an earlier bone, more than
// 200 bones, 32 ranges or 32 variables, an index outside its list, an event
// frame outside -32768 to 32767).
bool writeSkeletonFile(const SSkeletonSource& source, std::string& bytes, std::string& error);
