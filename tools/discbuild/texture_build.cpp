/*
 * Converts a picture to the game's texture format. The picture is read as RGBA, an optional
 * settings file beside it is parsed, and settings left at a negative value are then worked out
 * from the pixels or the type. The pixels are cut into one face, or six for a cube map, and handed
 * to the texture writer. Settings files go through a converter of their own that keeps them off
 * the disc.
 */
#include "discbuild/texture_build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console/png_file.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/settings_build.h"
#include "platform/gx/texture_formats.h"
#include "render/resources/texture_writer.h"

namespace {

struct STypeName {
    const char* name;
    int type;
};

const STypeName kTypeNames[] = {
    {"paletted-24", 1},    {"opacity-map", 2},   {"32-bit", 3},         {"paletted-32", 8},
    {"gc-compressed", 11}, {"gc-32-bit", 17},    {"gc-paletted-24", 18}, {"gc-paletted-32", 19},
    {"dxt3", 23},          {"cube-32-bit", 24},  {"gc-paletted-4", 42}, {"dxt1", 43},
    {"xy-normal-map", 47}, {"dxt5", 50},         {"wii-cube", 53},      {"gc-grayscale", 56},
    {"gc-grayscale-alpha", 59},
};

// A whole decimal number; false for anything else.
bool wholeNumber(const std::string& text, int& value)
{
    // Six digits at most keep the value within an int. Signs are refused as well, so no setting
    // can spell the negative values that stand for "unset" or "max".
    if (text.empty() || text.size() > 6)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    value = atoi(text.c_str());
    return true;
}

bool typeOf(const std::string& text, int& type)
{
    // Names match exactly, capitals included, and are taken as they are; only a type given as a
    // number is checked for being loadable.
    for (const STypeName& t : kTypeNames)
        if (text == t.name) {
            type = t.type;
            return true;
        }
    return wholeNumber(text, type) && isLoadableTextureType(type);
}

// The type a picture gets when its settings do not say.
int pickedType(const std::vector<u8>& rgba)
{
    // One pixel is enough to decide: a single coloured one ends grey, and a single alpha of 128
    // makes a coloured picture 32-bit, while alphas of 0 and 255 alone leave it compressed.
    bool grey = true, alpha = false, softAlpha = false;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        grey &= rgba[i] == rgba[i + 1] && rgba[i + 1] == rgba[i + 2];
        alpha |= rgba[i + 3] != 255;
        softAlpha |= rgba[i + 3] != 255 && rgba[i + 3] != 0;
    }
    if (grey)
        return alpha ? eTextureTypeGCGrayscaleAlpha : eTextureTypeGCGrayscale;
    return softAlpha ? eTextureTypeGC32Bit : eTextureTypeGCCompressed;
}

} // namespace

bool parseTextureSettings(const std::string& text, STextureSettings& settings, std::string& error)
{
    const SettingApplier apply = [&](const std::string& key, const std::string& value, std::string& reason) {
        if (key == "type") {
            if (!typeOf(value, settings.type)) {
                reason = "'" + value + "' is not a texture type the game loads";
                return false;
            }
        } else if (key == "mips") {
            if (value == "max")
                settings.mipLevels = -1;
            else if (!wholeNumber(value, settings.mipLevels)) {
                reason = "mips is a number or \"max\"";
                return false;
            }
        } else if (key == "alpha") {
            // The position in this list is the number stored: none 0, cutout 1, blend 2.
            const char* const kinds[] = {"none", "cutout", "blend"};
            int kind = 0;
            while (kind < 3 && value != kinds[kind])
                kind++;
            if (kind == 3) {
                reason = "alpha is none, cutout or blend";
                return false;
            }
            settings.alphaKind = kind;
        } else {
            reason = "unknown setting '" + key + "'";
            return false;
        }
        return true;
    };
    return readSettingsText(text, apply, error);
}

bool convertPicture(const std::vector<u8>& rgba, int width, int height, const STextureSettings& settings,
                    std::vector<u8>& out, std::string& error)
{
    STextureWriteOptions options;
    options.type = settings.type >= 0 ? settings.type : pickedType(rgba);
    bool anyAlpha = false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        anyAlpha |= rgba[i] != 255;
    // Blend is not chosen from the pixels, even for soft alpha; it has to be asked for in the
    // settings.
    options.alphaKind = settings.alphaKind >= 0 ? settings.alphaKind : anyAlpha ? 1 : 0;

    // A cube map's picture is a strip of six faces.
    const bool cube = getTextureClassForTextureType(options.type) == 2;
    const int faceWidth = cube ? width / kCubeFaces : width;
    // Checked before any pixel is copied: a 384 by 64 strip gives six 64 by 64 faces, while
    // another shape would cut the rows in the wrong places.
    if (cube && (width != kCubeFaces * height)) {
        error = "a cube map's picture is six square faces side by side";
        return false;
    }
    std::vector<std::vector<u8>> faces(cube ? kCubeFaces : 1);
    const u8* pointers[kCubeFaces];
    for (size_t f = 0; f < faces.size(); f++) {
        for (int y = 0; y < height; y++) {
            // Each row of the strip holds a row of every face. At width 384, row 1 of face 2
            // starts at pixel 384 + 2 * 64 = 512, which is byte 2048.
            const u8* row = &rgba[((size_t)y * width + f * faceWidth) * 4];
            faces[f].insert(faces[f].end(), row, row + faceWidth * 4);
        }
        // Taken once the face is complete, since inserting may move its data. A plain picture
        // fills only the first pointer.
        pointers[f] = faces[f].data();
    }
    // "max" can be resolved only here, as it depends on the final type and on the size of one
    // face, not of the strip.
    options.mipLevels =
        settings.mipLevels >= 0 ? settings.mipLevels : maxTextureMipLevels(options.type, faceWidth, height);
    DynamicString reason;
    if (!writeTextureFile(pointers, faceWidth, height, options, out, reason)) {
        error = (const char*)reason;
        return false;
    }
    return true;
}

bool buildTextureSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                        std::string& error)
{
    std::vector<u8> rgba;
    int width = 0, height = 0;
    if (!pngRead(sourcePath.c_str(), rgba, &width, &height)) {
        error = "can't read the picture";
        return false;
    }
    STextureSettings settings;
    const std::string base = sourcePath.substr(0, sourcePath.size() - strlen(".png"));
    std::string text;
    // A missing settings file is no error and leaves the defaults; one that reads but does not
    // parse fails the build.
    if (readHostFile(base + ".texinfo", text) && !parseTextureSettings(text, settings, error)) {
        error = base + ".texinfo: " + error;
        return false;
    }
    std::vector<u8> out;
    if (!convertPicture(rgba, width, height, settings, out, error))
        return false;
    bytes.assign(out.begin(), out.end());
    // The name must end in ".png", as its last four characters are cut off unchecked. It changes
    // only after the conversion has succeeded.
    discName = discName.substr(0, discName.size() - strlen(".png")) + ".tex";
    return true;
}

// Succeeds with an empty name, which tells the builder to put nothing on the disc.
bool skipTextureSettings(const std::string&, std::string& discName, std::string& bytes, std::string&)
{
    discName.clear();
    bytes.clear();
    return true;
}
