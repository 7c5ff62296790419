#include "discbuild/texture_build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console/png_file.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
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

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A whole decimal number; false for anything else.
bool wholeNumber(const std::string& text, int& value)
{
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
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        lineNumber++;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (equals == std::string::npos) {
            error = where + "expected KEY = VALUE";
            return false;
        }
        const std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if (key == "type") {
            if (!typeOf(value, settings.type)) {
                error = where + "'" + value + "' is not a texture type the game loads";
                return false;
            }
        } else if (key == "mips") {
            if (value == "max")
                settings.mipLevels = -1;
            else if (!wholeNumber(value, settings.mipLevels)) {
                error = where + "mips is a number or \"max\"";
                return false;
            }
        } else if (key == "alpha") {
            if (value == "none")
                settings.alphaKind = 0;
            else if (value == "cutout")
                settings.alphaKind = 1;
            else if (value == "blend")
                settings.alphaKind = 2;
            else {
                error = where + "alpha is none, cutout or blend";
                return false;
            }
        } else {
            error = where + "unknown setting '" + key + "'";
            return false;
        }
    }
    return true;
}

bool convertPicture(const std::vector<u8>& rgba, int width, int height, const STextureSettings& settings,
                    std::vector<u8>& out, std::string& error)
{
    STextureWriteOptions options;
    options.type = settings.type >= 0 ? settings.type : pickedType(rgba);
    bool anyAlpha = false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        anyAlpha |= rgba[i] != 255;
    options.alphaKind = settings.alphaKind >= 0 ? settings.alphaKind : anyAlpha ? 1 : 0;

    // A cube map's picture is a strip of six faces.
    const bool cube = getTextureClassForTextureType(options.type) == 2;
    const int faceWidth = cube ? width / kCubeFaces : width;
    if (cube && (width != kCubeFaces * height)) {
        error = "a cube map's picture is six square faces side by side";
        return false;
    }
    std::vector<std::vector<u8>> faces(cube ? kCubeFaces : 1);
    const u8* pointers[kCubeFaces];
    for (size_t f = 0; f < faces.size(); f++) {
        for (int y = 0; y < height; y++) {
            const u8* row = &rgba[((size_t)y * width + f * faceWidth) * 4];
            faces[f].insert(faces[f].end(), row, row + faceWidth * 4);
        }
        pointers[f] = faces[f].data();
    }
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
    if (readHostFile(base + ".texinfo", text) && !parseTextureSettings(text, settings, error)) {
        error = base + ".texinfo: " + error;
        return false;
    }
    std::vector<u8> out;
    if (!convertPicture(rgba, width, height, settings, out, error))
        return false;
    bytes.assign(out.begin(), out.end());
    discName = discName.substr(0, discName.size() - strlen(".png")) + ".tex";
    return true;
}

bool skipTextureSettings(const std::string&, std::string& discName, std::string& bytes, std::string&)
{
    discName.clear();
    bytes.clear();
    return true;
}
