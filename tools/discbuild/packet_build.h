// The disc builder's render packet converter. A mesh source, "NAME.mesh", is
// a small text file that becomes the render packet "NAME.rpk" beside it on
// the disc (the packet's data block, as render/resources/renderpacket_writer.h
// writes it). One item a line:
//
//     # a comment: a line whose first character is '#'   (blank lines skipped)
//     format 1             GX vertex format 1-5 or 7 (default 1)
//     index 8              indices: "direct", "8" or "16" (default 8)
//     fraction 7 10        format 7 only: position and texture fraction bits,
//                          each 0-15 or "float" (default 7 10)
//     v X Y Z              a vertex position; vertices are numbered from 1
//     n X Y Z              a normal
//     bt BX BY BZ TX TY TZ a binormal and tangent (the normal becomes a triple)
//     t S T                a texture coordinate
//     c RRGGBBAA           a vertex colour, eight hex digits
//     f A B C              a triangle of three vertex numbers
//
// The n, bt, t and c lines are optional, but when a kind is present it is
// given once per vertex, in vertex order. Every malformed line is refused
// with its line number, and so is a value beyond its fixed point; what the
// mesh as a whole cannot be (too many vertices for the index size, no
// triangles) is refused with the writer's reason.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

// The packet of a mesh source text; false with the reason.
bool convertMeshText(const std::string& text, std::vector<u8>& packet, std::string& error);

// The disc builder's converter: reads sourcePath, gives the packet's bytes
// and renames discName from ".mesh" to ".rpk".
bool buildRenderPacketSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                             std::string& error);
