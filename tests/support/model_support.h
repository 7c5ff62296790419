// Builds models (".smb") for the tests of every reader of them, with the
// engine's own writers: real render packets and triangle trees.
#pragma once

#include <string>
#include <vector>

#include "render/resources/model_writer.h"

class CScopedDiscRoot;

// A cube of half-size h about c as a model part with its packet and box.
SModelFilePart cubePart(const std::string& name, int material, const CVector& c, float h);

// A model of two cube parts ("body", material 0, and "lid", material 1), a
// collision part ("hull") and a tag ("handle") over the palette
// "plain" and "glass"; with frames above 1, the nodes move 1 along x a frame.
SModelFile sampleModelFile(int frames = 1);
std::string modelFileBytes(const SModelFile& model);

// "materials/plain.mtb" (opaque) and "materials/glass.mtb" (blended), their
// texture, and the stock materials and built-in textures.
void addModelMaterials(CScopedDiscRoot& disc);
