// The disc builder's model converter: a glTF 2.0 scene ("NAME.gltf" with
// its buffers embedded as data, or "NAME.glb") becomes the model "NAME.smb"
// beside it (render/resources/model_writer.h writes it). tinygltf reads the
// file: it is Debian's packaged glTF reader, and glTF keeps the node names,
// materials and per-node extras the model needs, which OBJ does not.
//
// The default scene (or the first) is walked from its roots, each node's
// transform applied to what it holds:
//   - every triangle primitive of a node's mesh becomes a part named after
//     the node (a second primitive adds "_1", and so on), drawn with the
//     primitive's material: the glTF material's name names a material of
//     the disc's material cache ("stock\white_diffuse" when it has none).
//     The part keeps the positions, normals and first texture coordinates,
//     and the vertex colours when the primitive has them (COLOR_0): the back
//     end draws vertex-coloured geometry as lit beforehand, the rest with the
//     renderer's lights;
//   - a node whose extras hold "ruvu": "collision" gives a collision part
//     of its triangles instead (not drawn), with its triangle tree;
//   - a node whose extras hold "ruvu": "tag" is a tag: a named point whose
//     transform the model keeps.
// glTF is right-handed with +y up; the engine's space is left-handed, so z
// is mirrored (a figure facing +z in glTF faces -z, toward an engine camera
// looking along +z), which also turns glTF's counter-clockwise fronts into
// the clockwise fronts the engine culls by. Names are at most 47 characters,
// material names at most 39. The file's first animation, when it has one,
// is sampled 30 times a second from 0 to its last key into the model's
// frames: the nodes it turns and moves carry their parts and collision
// parts along (a node it scales, one placed by a matrix, or one holding no
// part is refused); without one the model is static (one frame). A scene
// with a skin becomes a skinned model ".bfm" instead
// (skinned_model_build.h); its skeleton sidecar makes its skeleton and
// animations (skeleton_build.h).
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SModelFile;

// The model's pieces as a glTF file gives them (a static scene); false with
// the reason.
bool readGltfModelFile(const std::string& path, SModelFile& model, std::string& error);
// The ".smb" bytes of a glTF file; false with the reason.
bool convertGltfFile(const std::string& path, std::vector<u8>& smb, std::string& error);

// The disc builder's converter: reads sourcePath (".gltf" or ".glb") and
// renames discName to ".smb", or to ".bfm" for a skinned scene.
bool buildModelSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
