// Writes character definition files (".cib", character_info.h) from a plain
// description: the disc builder's ".character" converter and the tests that
// need real files use it. It writes what it is given (versions, counts and
// indices the reader refuses too, so that tests can show the refusals).
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SCharacterInfoSource {
    struct SPart {
        std::string name;
        u32 flags = 3;            // bit 0 defined, bit 1 starts on
        int secondIndex = -1;
        int parent = -1;
        int effectType = 0;
        int bleedType = 0;
    };
    struct SMaterial {
        std::string material;     // empty: none
        std::string name;         // of a replacement: the model's material it replaces
    };
    struct SRule {
        int type = 1;
        std::vector<int> parts;   // written as 16 bits each
        int keyPart = -1;
    };
    struct SVariant {
        int version = 12;
        std::string model;
        std::string name;
        int clothFidelity = 0;
        std::string voice, secondName, voiceBone, lipsync;
        std::vector<SPart> parts;
        std::vector<SMaterial> materials, decals;
        std::vector<SRule> rules;
    };
    int version = 14;
    int variantVersion = 12;
    std::string name;             // at most 79 characters
    std::vector<SVariant> variants;
};

// The file's bytes; false with the reason for a name or text longer than
// its field.
bool writeCharacterInfoFile(const SCharacterInfoSource& source, std::vector<u8>& out, std::string& error);
