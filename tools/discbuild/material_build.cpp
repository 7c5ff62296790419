/*
 * Turns "key = value" lines into a material and then into its binary form. The settings reader
 * calls back once for each setting, and the callback finds the key in the name tables or among the
 * special cases and stores the parsed value in the material. What depends on several settings
 * together is settled after the last line, so lines may come in any order except the flip-book
 * keys. Only a text that passes whole is written out.
 */
#include "discbuild/material_build.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

#include "discbuild/host_file.h"
#include "discbuild/settings_build.h"
#include "render/resources/material.h"
#include "render/resources/material_writer.h"

namespace {

struct SNamedValue {
    const char* name;
    int value;
};

const SNamedValue kTextureSlots[] = {
    {"diffuse0", eMaterialDiffuse0},   {"diffuse1", eMaterialDiffuse1},   {"diffuse2", eMaterialDiffuse2},
    {"specular0", eMaterialSpecular0}, {"specular1", eMaterialSpecular1}, {"specular2", eMaterialSpecular2},
    {"bump0", eMaterialBump0},         {"bump1", eMaterialBump1},         {"bump2", eMaterialBump2},
    {"extra", eMaterialExtra},
};
const SNamedValue kControllers[] = {
    {"animation", e2DTransformController_Animation}, {"rotation", e2DTransformController_Rotation},
    {"u-scale", e2DTransformController_UScale},      {"v-scale", e2DTransformController_VScale},
    {"u-translate", e2DTransformController_UTrans},  {"v-translate", e2DTransformController_VTrans},
};
const SNamedValue kWaves[] = {
    {"constant", eWaveType_Constant}, {"saw", eWaveType_Saw},           {"square", eWaveType_Square},
    {"sine", eWaveType_Sine},         {"triangle", eWaveType_Triangle}, {"on-on-off", eWaveType_OnOnOff},
    {"off-off-on", eWaveType_OffOffOn},
};
const SNamedValue kFlags[] = {
    {"unlit", kMaterialUnlit},        {"two-sided", kMaterialTwoSided}, {"vertex-colour", kMaterialVertexColor},
    {"vertex-alpha", kMaterialVertexAlpha}, {"foliage", kMaterialFoliageLighting},
};
const SNamedValue kAlphaModes[] = {
    {"opaque", kMaterialAlphaOpaque}, {"cutout", kMaterialAlphaCutOut}, {"blend", kMaterialAlphaBlend},
};

// Compares names exactly, case included. On a miss value is left as it was, so callers use it only
// after true.
template <size_t N>
bool lookUp(const SNamedValue (&table)[N], const std::string& name, int& value)
{
    for (const SNamedValue& v : table)
        if (name == v.name) {
            value = v.value;
            return true;
        }
    return false;
}

// The whole word must be consumed: "1.5x" is refused. isfinite also turns away "inf", "nan" and
// numbers too large for a double, such as "1e999".
bool number(const std::string& word, double& value)
{
    char* end = nullptr;
    value = strtod(word.c_str(), &end);
    return !word.empty() && end && *end == 0 && isfinite(value);
}

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. The range takes in negative
// numbers as well as full 32-bit masks such as 0xFFFFFFFF.
bool integer(const std::string& word, long& value)
{
    char* end = nullptr;
    value = strtol(word.c_str(), &end, 0);
    return !word.empty() && end && *end == 0 && value >= -0x7FFFFFFFL && value <= 0xFFFFFFFFL;
}

// Splits at white space; a run of blanks counts as one gap, and blank text gives an empty list.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// One setting; false with the reason.
bool applySetting(CMaterialGen2& m, const std::string& key, const std::string& value, std::string& error)
{
    const std::vector<std::string> w = words(value);
    int slot;
    long whole;
    double real = 0;
    if (lookUp(kTextureSlots, key, slot)) {
        // Tests the raw value instead of w, so a blank anywhere in it is refused. An empty value
        // passes.
        if (value.size() > textureStruct::kMaxNameLength || value.find_first_of(" \t") != std::string::npos) {
            error = "a texture name is one word of at most 63 characters";
            return false;
        }
        m.textures[slot].setName(value.c_str());
        return true;
    }
    if (lookUp(kControllers, key, slot)) {
        int wave;
        double v[4];
        // The count is tested first, so w[0] to w[4] exist when they are read. The controller is
        // filled only after all five words parse: "saw 0 1 0.5 0" gives bias 0, amplitude 1,
        // frequency 0.5 and phase 0.
        if (w.size() != 5 || !lookUp(kWaves, w[0], wave) || !number(w[1], v[0]) || !number(w[2], v[1]) ||
            !number(w[3], v[2]) || !number(w[4], v[3])) {
            error = "a waveform control is WAVE BIAS AMPLITUDE FREQUENCY PHASE";
            return false;
        }
        CWaveformControl& c = m.transform.controllers[slot];
        c.type = wave;
        c.bias = (float)v[0];
        c.amplitude = (float)v[1];
        c.frequency = (float)v[2];
        c.phaseShift = (float)v[3];
        return true;
    }
    if (key == "alpha") {
        int mode;
        if (!lookUp(kAlphaModes, value, mode)) {
            error = "alpha is opaque, cutout or blend";
            return false;
        }
        m.alphaMode = mode;
        return true;
    }
    if (key == "flags") {
        // Names and numbers may be mixed and are ORed together. The sum replaces m.flags, so a
        // second flags line overrides the first, and a bad word leaves the material's flags
        // unchanged.
        u32 flags = 0;
        for (const std::string& word : w) {
            int bit;
            if (lookUp(kFlags, word, bit))
                flags |= (u32)bit;
            else if (integer(word, whole))
                flags |= (u32)whole;
            else {
                error = "'" + word + "' is not a material flag";
                return false;
            }
        }
        m.flags = flags;
        return true;
    }
    if (key == "frames") {
        long u, v;
        if (w.size() != 2 || !integer(w[0], u) || !integer(w[1], v) || u < 1 || v < 1 || u > 1024 || v > 1024) {
            error = "frames are COLUMNS ROWS, each 1 to 1024";
            return false;
        }
        m.transform.uFrames = (s32)u;
        m.transform.vFrames = (s32)v;
        return true;
    }
    if (key == "key") {
        long frame;
        if (w.size() != 2 || !integer(w[0], frame) || !number(w[1], real) || frame < 0) {
            error = "a key is FRAME TIME";
            return false;
        }
        C2DTransform& t = m.transform;
        // keyCount is also the index of the next free key, so the array's limit is checked before
        // anything is stored.
        if (t.keyCount >= C2DTransform::kMaxKeys) {
            error = "at most 16 keys";
            return false;
        }
        // Equal times are allowed: after a key at 0.5 another at 0.5 passes, and one at 0.4 is
        // refused.
        if (t.keyCount > 0 && real < t.keys[t.keyCount - 1].time) {
            error = "keys are in time order";
            return false;
        }
        t.keys[t.keyCount++] = {(s32)frame, (f32)real};
        return true;
    }
    // The settings that hold a single number. Every value travels to its setter as a double, which
    // holds any 32-bit whole number exactly, so one function type serves both kinds.
    struct SNumberSetting {
        const char* key;
        void (*set)(CMaterialGen2&, double);
        bool whole;
    };
    static const SNumberSetting kNumbers[] = {
        {"clamp", [](CMaterialGen2& m, double v) { m.clampMode = (s32)v; }, true},
        {"specular-power", [](CMaterialGen2& m, double v) { m.maxSpecularPower = (f32)v; }, false},
        {"emboss-offset", [](CMaterialGen2& m, double v) { m.embossTexelOffset = (f32)v; }, false},
        {"uv-channels", [](CMaterialGen2& m, double v) { m.uvChannels = (u32)v; }, true},
    };
    for (const SNumberSetting& s : kNumbers) {
        if (key != s.key)
            continue;
        // Fills either whole or real, as the entry says; the call to set below must choose by the
        // same test.
        const bool ok = s.whole ? (w.size() == 1 && integer(w[0], whole)) : (w.size() == 1 && number(w[0], real));
        if (!ok) {
            error = key + (s.whole ? " is a whole number" : " is a number");
            return false;
        }
        s.set(m, s.whole ? (double)whole : real);
        return true;
    }
    error = "unknown setting '" + key + "'";
    return false;
}

} // namespace

bool parseMaterialText(const std::string& text, CMaterialGen2& m, std::string& error)
{
    // The defaults go in before the text is read, so a setting the text does not mention keeps its
    // default.
    m.setDefaults();
    m.cachedMarker = 1;
    // Writes straight into m, so when a later line is refused m keeps the settings before it; use
    // it only after true.
    const SettingApplier apply = [&](const std::string& key, const std::string& value, std::string& reason) {
        return applySetting(m, key, value, reason);
    };
    if (!readSettingsText(text, apply, error))
        return false;
    // Runs after the last line, when the controllers, frames and keys are all in place.
    m.transform.slam();
    // Vertex alpha overrides the alpha setting, even "alpha = cutout". Doing it here makes the
    // order of the two lines irrelevant, and a numeric flags value with that bit counts too.
    if (m.flags & kMaterialVertexAlpha)
        m.alphaMode = kMaterialAlphaBlend;
    return true;
}

bool buildMaterialSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the material";
        return false;
    }
    CMaterialGen2 material;
    if (!parseMaterialText(text, material, error))
        return false;
    std::vector<u8> out;
    writeMaterialBinary(out, material);
    bytes.assign(out.begin(), out.end());
    // Cuts four characters whatever they are, so discName must end in ".mat": "floor.mat" becomes
    // "floor.mtb".
    discName = discName.substr(0, discName.size() - strlen(".mat")) + ".mtb";
    return true;
}
