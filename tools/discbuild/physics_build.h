// The disc builder's physics object definitions: a readable ".phys" source
// becomes "NAME.phys2b" (physics/world/physics_file_writer.h writes it); in
// a package list the line "phy2 NAME FILE.phys" makes it a chunk.
//
// One item a line (source_lines.h), names without blanks:
//   model NAME GLTF             a model the definitions use: its disc name
//                               and its glTF source, relative to the .phys
//   properties NAME             a property record; the lines after it set
//                               its fields until the next block:
//     break|slide|rolling|impact CUE, breakEffect|secondEffect FX,
//     gibChance|damageThreshold|damageScale|gravity|damping NUMBER,
//     flags INTEGER
//   gibset NAME, then gib MODEL PART lines
//   definition NAME PROPERTIES [breakThreshold NUMBER] [toss INTEGER]
//                               a definition, in file order (the last is
//                               the top-level object); its parts follow:
//     component NAME KIND HITPOINTS [anchor N] [show N] [levels N]
//               [gibs GIBSET] [sub DEFINITION] [properties NAME]
//     neighbours COMPONENT...   of the last component, and it of theirs
//     logical NAME TYPE COMPONENT|- WEIGHT_LBS [level N]
//     render LOGICAL MODEL PART        a drawn part of the model, by name
//     collision LOGICAL MODEL PART     a tagged collision part of the model
//                                      ("_BOX", "_SPHERE", "_CAPSULE",
//                                      "_CYLINDER" or "_CONVEX", geomutil.h)
// A logical part's weight is spread as its collision parts' shapes are
// (density alike); the definition's total mass is the sum of its parts'.
#pragma once

#include <string>

struct SPhysicsFileSource;

// The file's description from the source text; false with "line N: what".
// folder is where the glTF paths start.
bool readPhysicsSource(const std::string& text, const std::string& folder, SPhysicsFileSource& out,
                       std::string& error);

// The converter: ".phys" becomes ".phys2b".
bool buildPhysicsSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);

// A soft-body description (".sbs") goes on the disc as it is, once the
// game's own reader takes it: a text it would refuse (bone counts, kinds,
// sizes, cylinders too thin for a hull) is refused here with its reason.
bool checkSoftBodyText(const std::string& text, std::string& error);
bool buildSoftBodySource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                         std::string& error);
