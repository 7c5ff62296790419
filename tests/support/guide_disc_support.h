// The guide of the sample's people put on a test disc as the disc builder
// converts it from its sources: the people's textures and materials the
// guide wears, the figure rig (its skeleton and animations) and the guide's
// skinned model "guide_female_01". For the tests that link the disc
// builder's converters.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "discbuild/material_build.h"
#include "discbuild/skeleton_build.h"
#include "discbuild/skinned_model_build.h"
#include "discbuild/texture_build.h"
#include "support/disc_source_paths.h"
#include "support/disc_support.h"
#include "support/test_support.h"

// Converts the source with the converter and adds it to the disc under the
// name, as the converter may have changed it.
inline void addConvertedFile(CScopedDiscRoot& disc, const std::string& source, std::string name,
                             bool (*converter)(const std::string&, std::string&, std::string&, std::string&))
{
    std::string bytes, error;
    ASSERT_TRUE(converter(source, name, bytes, error)) << source << ": " << error;
    disc.addFile(name, bytes);
}

// The guide's hair is brown: nothing but the irises is near black in front
// of the face.
inline void addGuideToDisc(CScopedDiscRoot& disc)
{
    for (const char* m : { "person_skin", "person_eye_white", "person_iris", "person_lips", "person_shoes",
                           "guide_female_01_shirt", "guide_female_01_trousers", "guide_female_01_hair" }) {
        ASSERT_NO_FATAL_FAILURE(addConvertedFile(disc, kSources + "WIIART.POD/art/" + m + ".png",
                                                 std::string("art/") + m + ".png", buildTextureSource));
        ASSERT_NO_FATAL_FAILURE(addConvertedFile(disc, kSources + "WIIMODEL.POD/materials/" + m + ".mat",
                                                 std::string("materials/") + m + ".mat", buildMaterialSource));
    }
    std::string error, bytes;
    const std::string text = readHostFile(kSkeletal + "/figure.skeleton");
    ASSERT_FALSE(text.empty());
    SRigFiles rig;
    ASSERT_TRUE(convertRigSidecar(text, kSkeletal, rig, error)) << error;
    disc.addFile("skeletal/figure.skb", rig.skeleton);
    for (const auto& [file, animation] : rig.animations)
        disc.addFile("animations/" + file, animation);
    int header = 0;
    ASSERT_TRUE(convertSkinnedGltfFile(kSkeletal + "/guide_female_01.gltf", bytes, header, error)) << error;
    disc.addFile("skeletal/guide_female_01.bfm", bytes);
}
