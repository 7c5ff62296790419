// Writes skinned model files (".bfm", dfm_model.h) from a plain
// description: the disc builder's skinned model converter and the tests
// that need real files use it. It writes what it is given (counts beyond the
// reader's tables too, so that tests can show the reader refusing them);
// only names longer than their fields are refused.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

struct SDeformableModelSource {
    struct SPart {
        std::string name;   // at most 29 characters
        int bone = 0;
        CBoundingBox3D box;
    };
    struct STag {
        std::string name;   // at most 23 characters
        int bone = 0;
        CXForm tagToBone;
    };
    struct SPacket {
        int material = 0;
        int palette = 0;
        std::vector<u16> showParts, hideParts;
        int vertexType = 4;
        int vertexCount = 0, faceCount = 0;
        std::vector<u8> data;   // the render packet's data block
    };
    int versions[4] = { 20, 25, 9, 6 };   // model, material, render packet, bone packet
    int lodCount = 1;
    std::string skeleton;                  // at most 127 characters
    std::vector<SPart> parts;
    std::vector<STag> tags;
    std::vector<std::string> materials;    // names in the disc's material cache
    std::vector<CVector> boneOrigins;      // one per bone, relative to the parent
    std::vector<CBoundingBox3D> boneBoxes; // one per bone; empty when not given
    std::vector<int> childBones;           // one per bone; -1 when not given
    std::vector<std::vector<int>> palettes;
    std::vector<std::string> morphNames;   // at most 63 characters
    std::vector<SPacket> packets;          // of the one LOD
};

// The file's bytes; the header's size (to the end of its padding) in
// *headerSize and the padding's zero bytes in *padding when given. False
// with the reason for a name too long.
bool writeDeformableModelFile(const SDeformableModelSource& source, std::string& bytes, std::string& error,
                              int* headerSize = nullptr, int* padding = nullptr);
