// The disc builder's skinned model converter: a glTF scene with a skin (a
// rig, see rig_read.h) becomes the skinned model "NAME.bfm"
// (animation/dfm_writer.h writes it). The model names the skeleton
// "SKIN.skb", after the skin's name (the file's own when the skin has
// none), which a skeleton sidecar builds from a rig with the same joints.
//
//   - Every triangle primitive of a mesh becomes a part named after its
//     node (a second primitive adds "_1", and so on), "c_" parts too, with
//     the material its glTF material names (as model_build.h does). A
//     skinned mesh's vertices follow their joints by their weights (the four
//     largest kept); a mesh without a skin follows the nearest joint above
//     its node. A part moves with the bone that carries most of its weight
//     and keeps its box in that bone's frame at the home pose.
//   - The vertices are stored at the bind pose in the model's body space,
//     mirrored in x as the rig is (rig_read.h): glTF's front is the
//     engine's +z. Each part's triangles are split into
//     skinned render packets of at most 128 bones (each packet's own
//     palette, shared between packets that use the same bones) and as many
//     vertices as a skinned draw takes.
//   - A node whose extras hold "ruvu": "tag" is a tag on the nearest joint
//     above it.
//   - Per bone: its home origin relative to its parent (the bind pose), the
//     box of the vertices it carries most of, and its first child bone.
#pragma once

#include <string>

namespace tinygltf {
class Model;
}

// The ".bfm" bytes of a skinned glTF, and the size of its header (what an
// "sdfm" package chunk carries); stem names the file. False with the reason.
bool convertSkinnedGltf(const tinygltf::Model& gltf, const std::string& stem, std::string& bfm, int& headerSize,
                        std::string& error);
// The same from a file (".gltf" or ".glb").
bool convertSkinnedGltfFile(const std::string& path, std::string& bfm, int& headerSize, std::string& error);
