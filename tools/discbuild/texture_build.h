// The disc builder's texture converter. A picture "NAME.png" becomes the
// texture "NAME.tex" beside it on the disc (render/resources/texture_writer.h
// writes it). How it is stored is read from "NAME.texinfo" beside the
// picture when there is one, one setting a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     type = gc-compressed   the texture type: a number, or one of the names
//                            below
//     mips = 3               levels below the top one, or "max" for every
//                            level the type can have (default 0)
//     alpha = cutout         the transparency kind: none, cutout or blend
//                            (default: cutout when the picture has alpha
//                            below 255, else none)
//
// Type names: paletted-24 (1), opacity-map (2), 32-bit (3), paletted-32 (8),
// gc-compressed (11), gc-32-bit (17), gc-paletted-24 (18), gc-paletted-32
// (19), dxt3 (23), cube-32-bit (24), gc-paletted-4 (42), dxt1 (43),
// xy-normal-map (47), dxt5 (50), wii-cube (53), gc-grayscale (56),
// gc-grayscale-alpha (59). A cube type's picture is a strip of six square
// faces side by side (+x, -x, +y, -y, +z, -z).
//
// Without a settings file the builder picks a console type from the picture:
// grey ones "gc-grayscale" (or "gc-grayscale-alpha" with alpha), coloured
// opaque ones and those whose alpha is only 0 or 255 "gc-compressed", others
// "gc-32-bit". The ".texinfo" file itself is not put on the disc.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct STextureSettings {
    int type = -1;        // -1: picked from the picture
    int mipLevels = 0;    // -1: "max"
    int alphaKind = -1;   // -1: from the picture
};

// Reads a settings text; false with the reason (and the line).
bool parseTextureSettings(const std::string& text, STextureSettings& settings, std::string& error);

// The ".tex" bytes of an RGBA picture with the settings; false with the reason.
bool convertPicture(const std::vector<u8>& rgba, int width, int height, const STextureSettings& settings,
                    std::vector<u8>& out, std::string& error);

// The disc builder's converters: ".png" reads the picture (and its
// settings) and renames discName to ".tex"; ".texinfo" gives nothing (an
// empty discName: the file is not put on the disc).
bool buildTextureSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                        std::string& error);
bool skipTextureSettings(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error);
