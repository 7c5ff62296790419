// Writes the level set's sky record (skybox.h) from a plain description,
// little-endian, as CSkyBox::LoadBinary reads it. Used by the disc builder
// and by tests that need real records.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

// One layer: the fields of every block; a kind writes only its own blocks.
struct SSkyLayerSource {
    int kind = 0;                       // ESkyBoxLayerType
    std::string texture;                // at most 63 characters
    std::string material;               // at most 255
    float opacity = 1.0f;
    float fogAmount = 0.0f;
    CEulerAngles spinStart = CEulerAngles(0, 0, 0);
    CEulerAngles spinRate = CEulerAngles(0, 0, 0);
    CVector position = CVector(0, -1, 0);                 // dome
    CVector start = CVector(0, 100, 0);                   // cloud, model
    CVector velocity = CVector(0, 0, 0);
    float wrapRadius = 1000.0f;
    CEulerAngles orbitStart = CEulerAngles(0, 0, 0);      // billboard
    CEulerAngles orbitRate = CEulerAngles(0, 0, 0);
    float orbitDistance = 100.0f;
    float fadeDistance = 1000.0f;                         // cloud
    std::string model = "skydome01.smf";                  // dome, model; at most 127
    float sizeX = 10.0f, sizeY = 10.0f;                   // billboard, cloud
    int starCount = 200;                                  // star field
};

struct SSkySource {
    std::vector<SSkyLayerSource> layers;   // slot order, at most 50
    CVector moonDirection = CVector(-1, -1, -1);
    int moonColour[3] = {0, 0, 0};
    int groups[50] = {};
};

// Appends the record. A name too long for its field is cut to fit (the
// builder checks names before it gets here).
void writeSkyRecord(std::vector<u8>& out, const SSkySource& sky);
