/*
 * Turns a cinematic held in plain structs into bytes, low byte first whatever the host: a header,
 * then one record per frame. The full writer appends to the header writer's result, so both begin
 * alike. The element list sets each record's layout, and poses a frame lacks are written as zeros,
 * so the records keep the size cinematFrameSize gives.
 */
#include "gamebase/cinemat_writer.h"

#include <math.h>
#include <string.h>

namespace {

void putU16(std::vector<u8>& out, u32 v)
{
    out.push_back((u8)v);
    out.push_back((u8)(v >> 8));
}

void putU32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

void putF32(std::vector<u8>& out, float f)
{
    u32 bits;
    memcpy(&bits, &f, 4);
    putU32(out, bits);
}

void putPose(std::vector<u8>& out, const SCinematFilePose& pose)
{
    putF32(out, pose.position.x);
    putF32(out, pose.position.y);
    putF32(out, pose.position.z);
    putU16(out, (u16)cinematAngleUnits(pose.angles.pitch));
    putU16(out, (u16)cinematAngleUnits(pose.angles.heading));
    putU16(out, (u16)cinematAngleUnits(pose.angles.bank));
    // Fills the pose up to 20 bytes: three floats and four 16-bit words.
    putU16(out, 0);
}

const SCinematFilePose kZeroPose;

} // namespace

s16 cinematAngleUnits(float radians)
{
    // Pi maps to 32767, so 1 radian gives 10430.
    float units = roundf(radians * 32767.0f / 3.14159265f);
    // Written as a negated test so that a NaN, which fails every comparison, also ends at -32767
    // and never reaches the cast.
    if (!(units >= -32767.0f))
        units = -32767.0f;
    if (units > 32767.0f)
        units = 32767.0f;
    return (s16)units;
}

int cinematFrameSize(const SCinematFile& file)
{
    // For version 10, a camera element without parts makes 24 + 20 + 68 = 112 bytes.
    int size = file.version >= 9 ? 24 : 0;
    for (const SCinematFileElement& e : file.elements)
        size += 20 + 20 * (int)e.boneNameHashes.size() + (e.camera ? 68 : 0);
    return size;
}

std::vector<u8> writeCinematHeader(const SCinematFile& file)
{
    std::vector<u8> out;
    putU32(out, file.version);
    putU32(out, (u32)(file.frameCount >= 0 ? file.frameCount : (s64)file.frames.size()));
    putF32(out, file.framesPerSecond);
    // Version 8 has these 24 zero bytes once in the header; from version 9 they lead each frame
    // instead.
    if (file.version == 8)
        out.insert(out.end(), 24, 0);
    out.insert(out.end(), file.roomMask, file.roomMask + sizeof file.roomMask);
    putU32(out, (u32)file.elements.size());
    for (const SCinematFileElement& e : file.elements) {
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        // "cam" and its terminator fill 4 bytes; "hero" takes 5 and gets 3 more.
        while (out.size() % 4 != 0)
            out.push_back(0);
        putU32(out, (u32)e.boneNameHashes.size());
        for (size_t i = 0; i < e.boneNameHashes.size(); i++) {
            putU32(out, e.boneNameHashes[i]);
            putU32(out, (u32)(i < e.boneIndices.size() ? e.boneIndices[i] : 0));
        }
    }
    return out;
}

std::vector<u8> writeCinematFile(const SCinematFile& file)
{
    std::vector<u8> out = writeCinematHeader(file);
    for (const SCinematFileFrame& frame : file.frames) {
        if (file.version >= 9)
            out.insert(out.end(), 24, 0);
        for (size_t e = 0; e < file.elements.size(); e++) {
            const SCinematFileElement& element = file.elements[e];
            if (element.camera) {
                float lens = frame.lens * 2048.0f;
                // The default lens, 28 / 18, is stored as 3186.
                lens = lens < 0.0f ? 0.0f : lens > 65535.0f ? 65535.0f : lens;
                putU16(out, (u32)lroundf(lens));
                putU16(out, 0);
                out.insert(out.end(), frame.roomMask, frame.roomMask + sizeof frame.roomMask);
            }
            putPose(out, e < frame.poses.size() ? frame.poses[e] : kZeroPose);
            const std::vector<SCinematFilePose>* parts = e < frame.partPoses.size() ? &frame.partPoses[e] : nullptr;
            for (size_t p = 0; p < element.boneNameHashes.size(); p++)
                putPose(out, parts && p < parts->size() ? (*parts)[p] : kZeroPose);
        }
    }
    return out;
}
