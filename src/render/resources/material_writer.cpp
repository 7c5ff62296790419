/*
 * Builds the little-endian material record in a byte vector, field by field, in the order
 * CMaterialGen2::readBinary takes it back. The writers append to whatever the vector already
 * holds, down to putWord, which emits single bytes. A change to the order here needs the same
 * change in the reader.
 */
#include "render/resources/material_writer.h"

#include <string.h>

#include "framework/asset_build_list.h"
#include "render/resources/material.h"

static void putWord(std::vector<u8>& out, u32 v)
{
    // Shifting puts the low byte first whatever the host's byte order: 0x29500 goes out as 00 95
    // 02 00.
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

static void putFloat(std::vector<u8>& out, float f)
{
    u32 v;
    memcpy(&v, &f, 4);
    putWord(out, v);
}

void writeWaveformControlBinary(std::vector<u8>& out, const CWaveformControl& c)
{
    putWord(out, CWaveformControl::kBinaryVersion);
    putWord(out, (u32)c.type);
    putFloat(out, c.bias);
    putFloat(out, c.amplitude);
    putFloat(out, c.frequency);
    putFloat(out, c.phaseShift);
}

void writeTransformBinary(std::vector<u8>& out, const C2DTransform& t)
{
    putWord(out, C2DTransform::kBinaryVersion);
    putWord(out, t.flags);
    for (const CWaveformControl& c : t.controllers)
        writeWaveformControlBinary(out, c);
    putWord(out, (u32)t.uFrames);
    putWord(out, (u32)t.vFrames);
    // The count written must equal the number of keys that follow, so both use the clamped value.
    const int keys = t.keyCount < C2DTransform::kMaxKeys ? t.keyCount : (int)C2DTransform::kMaxKeys;
    putWord(out, (u32)keys);
    for (int i = 0; i < keys; i++) {
        putWord(out, (u32)t.keys[i].frame);
        putFloat(out, t.keys[i].time);
    }
}

void writeMaterialBinary(std::vector<u8>& out, const CMaterialGen2& m, const std::vector<std::string>& dependencies)
{
    static const EMaterialTexture kFileOrder[eMaterialTextureCount] = {
        eMaterialDiffuse0, eMaterialSpecular0, eMaterialBump0,     eMaterialDiffuse1, eMaterialSpecular1,
        eMaterialBump1,    eMaterialDiffuse2,  eMaterialSpecular2, eMaterialBump2,    eMaterialExtra,
    };
    putWord(out, kMaterialVersionBinary);
    appendAssetBuildDependencyList(out, dependencies);
    for (EMaterialTexture slot : kFileOrder) {
        // The zero fill and a copy of at most 63 characters give a full 64 bytes with a NUL at the
        // end.
        char name[kMaterialFileNameSize] = {};
        strncpy(name, m.textures[slot].name, sizeof name - 1);
        out.insert(out.end(), name, name + sizeof name);
    }
    putWord(out, (u32)m.alphaMode);
    putWord(out, (u32)m.clampMode);
    putWord(out, m.flags);
    putFloat(out, m.maxSpecularPower);
    putFloat(out, m.embossTexelOffset);
    putWord(out, m.uvChannels);
    putWord(out, (u32)m.cachedMarker);
    writeTransformBinary(out, m.transform);
}

void writePlainMaterialBinary(std::vector<u8>& out)
{
    CMaterialGen2 plain;
    // setDefaults leaves the marker 0, and select would then refuse the material once it is read
    // back.
    plain.cachedMarker = 1;
    writeMaterialBinary(out, plain);
}
