// The texture cache over a test disc and a back end that hands out distinct
// texture handles and records what it is asked: "allocateTexture(type,
// width,height,mips,noMemory)=handle", "uploadTexture(handle)",
// "selectTexture(handle,stage)", "freeTexture(handle)" and the other slots as
// the recorder writes them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/mini3d_fixture.h"
#include "render/resources/texture_cache.h"
#include "support/disc_support.h"
#include "support/material_support.h"

// What the last upload of each handle carried: its format and texel bytes.
struct SUploaded {
    SAPITextureFormat format;
    std::vector<u8> pixels;
};
extern std::map<int, SUploaded> gUploads;

const SAPIDLLEntries& handleEntries();

// A 4 x 4 cube texture of type 24 cached under the name, each face's 16
// texels (0xAARRGGBB, row by row from the top) in the order +x, -x, +y, -y,
// +z, -z; a cache of a few slots over the handle-giving back end is started
// for it when none is, and stays until killTexture.
void cacheCubeTexture(const char* name, const u32* texels);

class TextureCacheTest : public testing::Test {
protected:
    void SetUp() override { start(768); }
    void TearDown() override
    {
        killTexture();
        resetMini3D();
    }
    // A fresh cache of n slots over the handle-giving back end.
    void start(int slots);
    // Adds "art/<name>.tex".
    void addTexture(const std::string& name, const std::string& bytes) { disc.addFile("art/" + name + ".tex", bytes); }
    static textureStruct handle(const char* name);
    // cacheTexture with the reason and warnings; fails the test when it
    // answers other than expected.
    static bool cache(textureStruct& h, std::string* reason = nullptr);

    CScopedDiscRoot disc;
};
