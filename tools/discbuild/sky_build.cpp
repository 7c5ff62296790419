/*
 * Turns sky texts and water texts into the bytes of their disc files. Each build function reads
 * the host file, has its parser fill a source struct line by line, passes the struct to a writer
 * and then swaps the extension of the disc name. In both parsers a bad line puts its reason in
 * what, and the end of the loop turns that into an error with the line number and stops. In a sky
 * text a layer line opens a layer and the settings after it go to the last one opened, so their
 * order matters.
 */
#include "discbuild/sky_build.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "discbuild/host_file.h"
#include "discbuild/source_lines.h"
#include "world/skybox.h"
#include "world/skybox_writer.h"
#include "world/water_writer.h"

namespace {

const float kRadiansPerDegree = 0.017453292f;

// The values after "key =" as numbers; false unless there are exactly count.
bool values(const std::vector<std::string>& words, int count, float* out)
{
    // The two extra words are the key and the "=", so surplus values are refused as well as
    // missing ones.
    if ((int)words.size() != count + 2)
        return false;
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        const double v = strtod(words[i + 2].c_str(), &end);
        // The word must be used up whole: "12x" leaves end on the x and is refused, as are the
        // "inf" and "nan" that strtod reads. Values before the bad one are already in out, so it
        // counts on true alone.
        if (!end || *end || !isfinite(v))
            return false;
        out[i] = (float)v;
    }
    return true;
}

// One whole number from lo to hi, both included. It goes through a float, so "3.0" counts as 3
// while "2.5" fails the floorf test. out is written on success alone.
bool wholeValue(const std::vector<std::string>& words, int lo, int hi, int* out)
{
    float v;
    if (!values(words, 1, &v) || v != floorf(v) || v < lo || v > hi)
        return false;
    *out = (int)v;
    return true;
}

struct SKind {
    const char* name;
    int kind;
};
const SKind kKinds[] = {
    {"dome", eSkyBoxLayerDome},       {"billboard", eSkyBoxLayerBillboard}, {"cloud", eSkyBoxLayerCloud},
    {"stars", eSkyBoxLayerStarField}, {"model", eSkyBoxLayerModel},
};

// Which kinds a setting belongs to (bits by kind).
struct SSetting {
    const char* key;
    unsigned kinds;
};
// Bits 1 to 5, one for each kind, which holds as long as the five layer enum values are 1 to 5; a
// sixth kind needs its bit added here.
const unsigned kAll = 0x3E;
const unsigned kDome = 1 << eSkyBoxLayerDome, kBillboard = 1 << eSkyBoxLayerBillboard,
               kCloud = 1 << eSkyBoxLayerCloud, kStars = 1 << eSkyBoxLayerStarField,
               kModel = 1 << eSkyBoxLayerModel;
// Each key here needs a branch in applyLayerSetting. The exception is group, which the function's
// last lines read without a test, so a new key without a branch would be taken as a group number.
const SSetting kSettings[] = {
    {"texture", kAll},        {"material", kAll},
    {"opacity", kAll},        {"fog", kAll},
    {"group", kAll},          {"spin", kAll & ~kStars},
    {"spin-rate", kAll & ~kStars}, {"position", kDome},
    {"start", kCloud | kModel}, {"velocity", kCloud | kModel},
    {"wrap-radius", kCloud | kModel}, {"orbit", kBillboard},
    {"orbit-rate", kBillboard}, {"orbit-distance", kBillboard},
    {"fade-distance", kCloud}, {"size", kBillboard | kCloud},
    {"model", kDome | kModel}, {"stars", kStars},
};

// Applies one setting line to the layer l. The table settles first whether the key exists and
// suits the kind, then the key's branch reads the values through the lambdas. Every way to return
// false must fill what, because parseSkyText looks at what and not at the result.
bool applyLayerSetting(SSkyLayerSource& l, int* group, const std::vector<std::string>& w, std::string& what)
{
    const std::string& key = w[0];
    const SSetting* setting = nullptr;
    for (const SSetting& s : kSettings)
        if (key == s.key)
            setting = &s;
    if (!setting) {
        what = "unknown setting \"" + key + "\"";
        return false;
    }
    if (!(setting->kinds & (1u << l.kind))) {
        what = "a layer of this kind has no " + key;
        return false;
    }
    float v[3];
    auto name = [&](std::string& out, size_t longest) {
        if (w.size() != 3 || w[2].size() > longest) {
            what = key + " is one name of at most " + std::to_string(longest) + " characters";
            return false;
        }
        out = w[2];
        return true;
    };
    // The scale lets angles and vectors share this: 90 with kRadiansPerDegree gives about 1.5708,
    // while 1 leaves a vector as written.
    auto triple = [&](float scale, float* out) {
        if (!values(w, 3, out)) {
            what = key + " is three numbers";
            return false;
        }
        for (int i = 0; i < 3; i++)
            out[i] *= scale;
        return true;
    };
    auto angles = [&](CEulerAngles& out) {
        if (!triple(kRadiansPerDegree, v))
            return false;
        out = CEulerAngles(v[0], v[1], v[2]);
        return true;
    };
    auto vector = [&](CVector& out) {
        if (!triple(1.0f, v))
            return false;
        out = CVector(v[0], v[1], v[2]);
        return true;
    };
    auto single = [&](float lo, float hi, float& out) {
        if (!values(w, 1, v) || v[0] < lo || v[0] > hi) {
            what = key + " is a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        out = v[0];
        return true;
    };
    // The limit is one below the size of the name field, which leaves a byte for an ending zero.
    if (key == "texture")
        return name(l.texture, kSkyTextureNameField - 1);
    if (key == "material")
        return name(l.material, kSkyMaterialNameField - 1);
    if (key == "model")
        return name(l.model, kSkyModelNameField - 1);
    if (key == "opacity")
        return single(0.0f, 1.0f, l.opacity);
    if (key == "fog")
        return single(0.0f, 1.0f, l.fogAmount);
    if (key == "wrap-radius")
        return single(0.0f, 1e6f, l.wrapRadius);
    if (key == "orbit-distance")
        return single(0.0f, 1e6f, l.orbitDistance);
    if (key == "fade-distance")
        return single(0.001f, 1e6f, l.fadeDistance);
    if (key == "spin")
        return angles(l.spinStart);
    if (key == "spin-rate")
        return angles(l.spinRate);
    if (key == "orbit")
        return angles(l.orbitStart);
    if (key == "orbit-rate")
        return angles(l.orbitRate);
    if (key == "position")
        return vector(l.position);
    if (key == "start")
        return vector(l.start);
    if (key == "velocity")
        return vector(l.velocity);
    if (key == "size") {
        if (!values(w, 2, v) || v[0] <= 0 || v[1] <= 0) {
            what = "size is two numbers above 0";
            return false;
        }
        l.sizeX = v[0];
        l.sizeY = v[1];
        return true;
    }
    if (key == "stars") {
        if (!wholeValue(w, 0, 256, &l.starCount)) {
            what = "stars is a whole number from 0 to 256";
            return false;
        }
        return true;
    }
    // group
    if (!wholeValue(w, -0x7FFFFFFF, 0x7FFFFFFF, group)) {
        what = "group is a whole number";
        return false;
    }
    return true;
}

// Swaps the ending by length: "night.sky" loses 4 characters and gains ".skr". from gives just the
// length to cut, so the name passed in must already end in it.
bool replaceExtension(std::string& discName, const char* from, const char* to)
{
    const size_t n = strlen(from);
    if (discName.size() < n)
        return false;
    discName = discName.substr(0, discName.size() - n) + to;
    return true;
}

}   // namespace

// Starts from an empty sky and stops at the first bad line. The sky then still holds what was read
// before that line, so it is fit for use on true alone.
bool parseSkyText(const std::string& text, SSkySource& sky, std::string& error)
{
    sky = SSkySource();
    CSourceLines lines(text);
    std::vector<std::string> w;
    while (lines.next(w)) {
        std::string what;
        if (w.size() < 3 || w[1] != "=") {
            what = "a setting is \"key = values\"";
        } else if (w[0] == "layer") {
            const SKind* kind = nullptr;
            for (const SKind& k : kKinds)
                if (w.size() == 3 && w[2] == k.name)
                    kind = &k;
            if (!kind)
                what = "a layer is dome, billboard, cloud, stars or model";
            else if (sky.layers.size() >= CSkyBox::kMaxLayers)
                what = "a sky holds at most 50 layers";
            else {
                SSkyLayerSource layer;
                layer.kind = kind->kind;
                // The defaults the sky box gives a fresh layer of the kind.
                if (layer.kind == eSkyBoxLayerCloud) {
                    layer.sizeX = layer.sizeY = 100.0f;
                    layer.start = CVector(0, 100, 0);
                } else if (layer.kind == eSkyBoxLayerModel) {
                    layer.start = CVector(0, -1, 0);
                } else if (layer.kind == eSkyBoxLayerStarField) {
                    layer.texture = "white.tga";
                }
                sky.layers.push_back(layer);
                continue;
            }
        } else if (w[0] == "moon-direction") {
            float v[3];
            if (values(w, 3, v))
                sky.moonDirection = CVector(v[0], v[1], v[2]);
            else
                what = "moon-direction is three numbers";
        } else if (w[0] == "moon-colour") {
            for (int i = 0; i < 3 && what.empty(); i++) {
                // Each colour is wrapped as a line of its own so that wholeValue can check it: for
                // "moon-colour = 40 40 60" the third pass tests "moon-colour = 60". The empty
                // filler is never parsed, as the size test refuses a short line first.
                std::vector<std::string> one = {w[0], "=", i + 2 < (int)w.size() ? w[i + 2] : ""};
                if (w.size() != 5 || !wholeValue(one, 0, 255, &sky.moonColour[i]))
                    what = "moon-colour is three whole numbers from 0 to 255";
            }
        } else if (sky.layers.empty()) {
            what = "\"" + w[0] + "\" comes after a layer line";
        } else {
            // groups runs parallel to layers, so the last layer's index picks its group.
            const int slot = (int)sky.layers.size() - 1;
            applyLayerSetting(sky.layers.back(), &sky.groups[slot], w, what);
        }
        if (!what.empty()) {
            error = sourceLineError(lines.lineNumber(), what);
            return false;
        }
    }
    return true;
}

bool buildSkySource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the sky";
        return false;
    }
    SSkySource sky;
    if (!parseSkyText(text, sky, error))
        return false;
    std::vector<u8> out;
    writeSkyRecord(out, sky);
    bytes.assign(out.begin(), out.end());
    replaceExtension(discName, ".sky", ".skr");
    return true;
}

bool parseWaterText(const std::string& text, SWaterSource& water, std::string& error)
{
    water = SWaterSource();
    // Defaults for settings the text leaves out; a text with no settings gives 60 frames on a 64
    // by 64 grid.
    int waves = 4, amplitude = 100, seed = 1, frames = 60, grid = 64, fps = 30;
    CSourceLines lines(text);
    std::vector<std::string> w;
    while (lines.next(w)) {
        std::string what;
        const std::string key = w.empty() ? "" : w[0];
        if (w.size() < 3 || w[1] != "=") {
            what = "a setting is \"key = value\"";
        } else if (key == "grid") {
            // A power of two has a single bit set, so 64 & 63 is 0, while 48 & 47 is 32 and is
            // refused. A grid of 1 passes.
            if (!wholeValue(w, 1, 128, &grid) || (grid & (grid - 1)))
                what = "grid is a power of two up to 128";
        } else if (key == "frames") {
            if (!wholeValue(w, 1, 100000, &frames))
                what = "frames is a whole number from 1 to 100000";
        } else if (key == "fps") {
            if (!wholeValue(w, 1, 1000, &fps))
                what = "fps is a whole number from 1 to 1000";
        } else if (key == "height-scale") {
            float v;
            if (values(w, 1, &v) && v > 0.0f)
                water.heightScale = v;
            else
                what = "height-scale is a number above 0";
        } else if (key == "waves") {
            if (!wholeValue(w, 1, 16, &waves))
                what = "waves is a whole number from 1 to 16";
        } else if (key == "amplitude") {
            if (!wholeValue(w, 1, 127, &amplitude))
                what = "amplitude is a whole number from 1 to 127";
        } else if (key == "seed") {
            if (!wholeValue(w, 0, 0x7FFFFFFF, &seed))
                what = "seed is a whole number";
        } else {
            what = "unknown setting \"" + key + "\"";
        }
        if (!what.empty()) {
            error = sourceLineError(lines.lineNumber(), what);
            return false;
        }
    }
    // Checked after the loop because it needs both settings, whose lines may come in either order;
    // hence no line number in the error. At grid 128 a frame is 16384 samples, so 4096 frames just
    // fit and 4097 do not.
    if ((long long)frames * grid * grid > 64LL * 1024 * 1024) {
        error = "the animation would take more than 64 MB";
        return false;
    }
    water.gridSize = (u32)grid;
    water.frameCount = (u32)frames;
    water.framesPerSecond = (u32)fps;
    // Rounds up so that a part second counts as a whole one: 60 frames at 30 give 89 / 30 = 2, and
    // 61 give 90 / 30 = 3.
    water.seconds = (u32)((frames + fps - 1) / fps);
    makeWaterWaves(water, waves, amplitude, (u32)seed);
    return true;
}

// Works as buildSkySource does, with the water parser and writer.
bool buildWaterSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the water";
        return false;
    }
    SWaterSource water;
    if (!parseWaterText(text, water, error))
        return false;
    std::vector<u8> out;
    writeWaterFile(out, water);
    bytes.assign(out.begin(), out.end());
    replaceExtension(discName, ".water", ".wdf");
    return true;
}
