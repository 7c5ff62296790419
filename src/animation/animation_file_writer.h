// Writes animation files (versions 3 to 7) from keys in plain units: the
// disc builder's rig converter and the tests that need real files use it.
// Angles are given in radians and stored in 65536ths of a turn; rotations of
// types 9 and 10 are given as quaternions {w, x, y, z}.
#pragma once

#include <string>
#include <vector>

struct SAnimationKey {
    int frame;
    // Types 0 and 1: x, y, z; 2 to 4: the angle; 5 to 7: the two angles;
    // 8: heading, pitch, bank; 9 and 10: w, x, y, z.
    float v[4];
};

struct SAnimationKeyList {
    int keyType = 0;
    std::vector<SAnimationKey> keys;
};

struct SAnimationFileSource {
    struct STrack {
        std::string bone;   // at most 23 characters
        SAnimationKeyList list;
    };
    struct STag {
        std::string name;   // at most 23 characters
        std::string bone;
        std::vector<SAnimationKey> position;   // type 0
        std::vector<SAnimationKey> rotation;   // type 8
        std::vector<SAnimationKey> scale;      // type 1
    };
    int version = 7;
    int frameCount = 1;
    std::vector<STrack> tracks;
    std::vector<SAnimationKey> rootPosition;   // type 0
    std::vector<SAnimationKey> rootRotation;   // type 8
    std::vector<STag> tags;
};

// The file's bytes; false with the reason (a version outside 3 to 7, a name
// too long, a key type outside 0 to 10, more than 32767 keys in a list, a
// frame its key cannot hold).
bool writeAnimationFile(const SAnimationFileSource& source, std::string& bytes, std::string& error);
// The 16-bit angle of radians, the short way round.
int radiansToAngle(float radians);
