// Builds models (".smb") for the tests of every reader of them, with the
// engine's own writers: real render packets and triangle trees.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/resources/model_writer.h"
#include "support/disc_support.h"

class CModel;

// A cube of half-size h about c as a model part with its packet and box;
// its faces are wound counter-clockwise seen from outside, so a drawing that
// culls back faces shows its inside.
SModelFilePart cubePart(const std::string& name, int material, const CVector& c, float h);
// A box of any sides, wound clockwise seen from outside: the back end's
// front faces, as a drawn model's are.
SModelFilePart boxPart(const std::string& name, int material, const CBoundingBox3D& box);

// A part of any triangles (three floats a position and a normal, two a
// texture coordinate) with its box.
SModelFilePart meshPart(const std::string& name, int material, const std::vector<f32>& positions,
                        const std::vector<f32>& normals, const std::vector<f32>& uvs,
                        const std::vector<u32>& triangles, const CBoundingBox3D& box);
// A ball (sphere) of the radius standing on base, or a prism of the sides,
// the radius and the height standing on base (sides 16 or more for a
// cylinder), wound as boxPart's.
SModelFilePart roundPart(const std::string& name, int material, const CVector& base, float radius, float height,
                         int sides, bool sphere);

// A collision part of the box: 12 triangles wound so that their normals
// (v1 − v0) × (v2 − v1) point out, corner 0 the box's minimum. Its
// triangles carry the ground type.
SModelFileCollision boxCollision(const std::string& name, int node, const CBoundingBox3D& box, u8 groundType = 0);

// A model of two cube parts ("body", material 0, and "lid", material 1), a
// collision part ("hull") and a tag ("handle") over the palette
// "plain" and "glass"; with frames above 1, the nodes move 1 along x a frame.
SModelFile sampleModelFile(int frames = 1);
std::string modelFileBytes(const SModelFile& model);

// "materials/plain.mtb" (opaque) and "materials/glass.mtb" (blended), their
// texture, and the stock materials and built-in textures.
void addModelMaterials(CScopedDiscRoot& disc);

// The two models the HUD overlay caches in every level
// ("models/50GallonDrumGreen.smb" and "models/weap_m16.smb"), a still cube
// each over "materials/plain.mtb", which is added with its texture.
void addOverlayModels(CScopedDiscRoot& disc);

// A test over the model cache: a fresh texture cache, the materials above
// on a test disc, and the material and model caches started (and checked
// empty at the end).
class ModelCacheTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // "models/<name>.smb" on the test disc.
    void addModel(const std::string& name, const SModelFile& file);
    // CModelCache::load; null with the reason in *error.
    static CModel* load(const char* name, std::string* error = nullptr);

    CScopedDiscRoot disc;
};
