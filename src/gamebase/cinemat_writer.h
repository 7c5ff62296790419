// Writes streaming cinematic files (".cinemat", the layout is in
// cinemat_stream.h) from their pieces: the disc builder's converter, the
// tests' fixtures and the fuzz targets' seeds.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

struct SCinematFilePose {
    CVector position{ 0.0f, 0.0f, 0.0f };
    CEulerAngles angles{ 0.0f, 0.0f, 0.0f };   // radians; stored as s16 units of pi / 32767
};

struct SCinematFileElement {
    std::string name;
    bool camera = false;                       // the camera's record: lens and room mask each frame
    std::vector<u32> boneNameHashes;           // one part each
    std::vector<s32> boneIndices;              // the index hints; missing ones are written as 0
};

struct SCinematFileFrame {
    // Per element, in element order; missing ones are written as zero poses.
    std::vector<SCinematFilePose> poses;
    std::vector<std::vector<SCinematFilePose>> partPoses;
    float lens = 28.0f / 18.0f;                // the camera element's lens value
    u8 roomMask[64] = {};                      // the camera element's room mask
};

struct SCinematFile {
    u32 version = 10;
    float framesPerSecond = 30.0f;
    u8 roomMask[64] = {};
    std::vector<SCinematFileElement> elements;
    std::vector<SCinematFileFrame> frames;
    // The frame count written; -1: the number of frames given.
    s64 frameCount = -1;
};

// The header alone: what a "_cin" package chunk holds.
std::vector<u8> writeCinematHeader(const SCinematFile& file);
// The header and every frame.
std::vector<u8> writeCinematFile(const SCinematFile& file);
// The bytes of one frame record.
int cinematFrameSize(const SCinematFile& file);
// An angle in the file's units, rounded and kept within the s16 range.
s16 cinematAngleUnits(float radians);
