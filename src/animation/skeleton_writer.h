// Writes ".skb" skeleton files from a plain description: bones by name and
// parent, and named animations with their length and sound events. Used by
// the disc builder and by tests that need real files. Each bone's hash is
// the engine's name hash, its matrix the identity, its mirror none, and the
// file has no ranges, no variable definitions and no head or eye bones.
#pragma once

#include <string>
#include <vector>

struct SSkeletonSource {
    struct SBone {
        std::string name;   // at most 23 characters
        int parent;         // an earlier bone's index, -1 for a root
    };
    struct SSoundEvent {
        int frame;
        std::string sound;   // at most 63 characters: the cue, and the event's name
    };
    struct SAnimation {
        std::string name;    // at most 63 characters
        std::string file;    // the animation file (at most 127 characters); may be empty
        float framesPerSecond;
        int frameCount;
        std::vector<SSoundEvent> sounds;
    };
    std::vector<SBone> bones;
    std::vector<SAnimation> animations;
};

// The file's bytes; false with the reason when the description cannot be
// written (a name too long, a parent that is not an earlier bone, more than
// 200 bones, an event frame outside -32768 to 32767).
bool writeSkeletonFile(const SSkeletonSource& source, std::string& bytes, std::string& error);
