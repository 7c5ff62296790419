// The disc builder's material converter. A material source "NAME.mat" is a
// small text file that becomes the material "NAME.mtb" beside it on the disc
// (render/resources/material_writer.h writes it). One setting a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     diffuse0 = floor.tga   a texture name (at most 63 characters); also
//                            diffuse1, diffuse2, specular0-2, bump0-2, extra
//     alpha = blend          opaque, cutout or blend (default opaque)
//     clamp = 0              the texture clamp mode (default 0)
//     flags = unlit two-sided
//                            any of unlit, two-sided, vertex-colour,
//                            vertex-alpha, foliage, or a number (0x...)
//     specular-power = 32    (default 128)
//     emboss-offset = 4      (default 4)
//     uv-channels = 0x29500  (default 0x29500)
//     frames = 4 2           the flip-book grid: columns, rows (default 1 1)
//     key = 3 0.5            a flip-book key: frame, time in seconds (at most
//                            16, in time order)
//     animation = saw 0 1 0.5 0
//     rotation = sine 0 10 0.25 0
//     u-scale, v-scale, u-translate, v-translate = WAVE BIAS AMPLITUDE
//                            FREQUENCY PHASE: a waveform control, the wave one
//                            of constant, saw, square, sine, triangle,
//                            on-on-off, off-off-on
//
// The transform's flags follow from its controllers. Every malformed line is
// refused with its line number.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

class CMaterialGen2;

// The material of a source text; false with the reason.
bool parseMaterialText(const std::string& text, CMaterialGen2& material, std::string& error);

// The disc builder's converter: reads sourcePath, gives the ".mtb" bytes and
// renames discName from ".mat" to ".mtb".
bool buildMaterialSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error);
