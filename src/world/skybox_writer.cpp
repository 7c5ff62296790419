/*
 * Serialises a sky description into the byte layout that the sky record's reader expects,
 * appending to whatever the caller's vector already holds. writeSkyRecord drives it: it writes the
 * layer count, then each layer's kind, shared fields and kind-specific blocks, and last the moon
 * and the group numbers. The small helpers beneath it all end in appends to the same vector, so
 * the order of the calls is the file format, and swapping two of them shifts every later field.
 */
#include "world/skybox_writer.h"

#include <string.h>

#include "world/skybox.h"

namespace {

void putWord(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((u8)(v >> (8 * i)));
}

void putFloat(std::vector<u8>& out, float f)
{
    // The float's bits are copied unchanged into an integer, so putWord's shifts give the same
    // byte order on any host.
    u32 v;
    memcpy(&v, &f, 4);
    putWord(out, v);
}

void putFloats(std::vector<u8>& out, std::initializer_list<float> values)
{
    for (float f : values)
        putFloat(out, f);
}

// The field is zeroed first and a name that fills it loses its tail, so a terminating zero is left
// in every case. In an 8-byte field a 7-character name fits whole, while one of 8 keeps its first
// 7.
void putName(std::vector<u8>& out, const std::string& name, size_t field)
{
    const size_t at = out.size();
    out.resize(at + field, 0);
    memcpy(&out[at], name.data(), name.size() < field ? name.size() : field - 1);
}

// Heading goes before bank here, unlike the argument order of CSkyBox::setAngles.
void putAngles(std::vector<u8>& out, const CEulerAngles& a) { putFloats(out, {a.pitch, a.heading, a.bank}); }
void putVector(std::vector<u8>& out, const CVector& v) { putFloats(out, {v.x, v.y, v.z}); }

void putSpinning(std::vector<u8>& out, const SSkyLayerSource& l)
{
    putAngles(out, l.spinStart);
    putAngles(out, l.spinRate);
}

void putTranslating(std::vector<u8>& out, const SSkyLayerSource& l)
{
    putVector(out, l.start);
    putVector(out, l.velocity);
    putFloat(out, l.wrapRadius);
}

}   // namespace

void writeSkyRecord(std::vector<u8>& out, const SSkySource& sky)
{
    putWord(out, (u32)sky.layers.size());
    for (const SSkyLayerSource& l : sky.layers) {
        putWord(out, (u32)l.kind);
        // An unknown kind leaves its kind word and no body, which LoadBinary refuses.
        if (l.kind < eSkyBoxLayerDome || l.kind > eSkyBoxLayerModel)
            continue;
        putName(out, l.texture, kSkyTextureNameField);
        putName(out, l.material, kSkyMaterialNameField);
        putFloats(out, {l.opacity, l.fogAmount});
        switch (l.kind) {
        case eSkyBoxLayerDome:
            putVector(out, l.position);
            putName(out, l.model, kSkyModelNameField);
            putSpinning(out, l);
            break;
        case eSkyBoxLayerBillboard:
            putSpinning(out, l);
            putAngles(out, l.orbitStart);
            putAngles(out, l.orbitRate);
            putFloat(out, l.orbitDistance);
            putFloats(out, {l.sizeX, l.sizeY});
            break;
        case eSkyBoxLayerCloud:
            putSpinning(out, l);
            putTranslating(out, l);
            putFloat(out, l.fadeDistance);
            putFloats(out, {l.sizeX, l.sizeY});
            break;
        case eSkyBoxLayerStarField:
            putWord(out, (u32)l.starCount);
            break;
        case eSkyBoxLayerModel:
            putName(out, l.model, kSkyModelNameField);
            putSpinning(out, l);
            putTranslating(out, l);
            break;
        }
    }
    putVector(out, sky.moonDirection);
    for (int c : sky.moonColour)
        putWord(out, (u32)c);
    for (int g : sky.groups)
        putWord(out, (u32)g);
}
