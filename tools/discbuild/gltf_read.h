// What the disc builder's glTF converters share: reading a glTF file, its
// node transforms as column-major 4x4 matrices (as glTF keeps them), its
// accessors as checked arrays of floats, and the mirror that turns glTF's
// right-handed space into the engine's left-handed one (in z for the disc's
// models, in x for rigs: rig_read.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <tiny_gltf.h>

// A column-major 4x4 matrix, as glTF keeps them.
struct SMatrix {
    double m[16];
    static SMatrix identity();
    SMatrix operator*(const SMatrix& b) const;
    void point(const double in[3], double out[3]) const;
    // A normal by the inverse transpose of the upper 3x3, normalised.
    void normal(const double in[3], double out[3]) const;
};

// A node's local transform: its matrix, or translation x rotation x scale.
SMatrix localMatrix(const tinygltf::Node& node);
// Reads a ".gltf" (buffers embedded) or ".glb" file; images are left
// undecoded. False with the reason.
bool loadGltfFile(const std::string& path, tinygltf::Model& gltf, std::string& error);
// Reads an accessor's elements as floats (normalised integers scaled to
// 0..1, or -1..1 when signed), checking that every element lies inside its
// buffer; components is how many of each element's components are kept.
bool readAccessor(const tinygltf::Model& model, int index, int components, std::vector<float>& out,
                  std::string& error);
// The rotation of m's 3x3 part (its columns normalised) mirrored in the axis
// (0 x, 2 z), that is S R S with S the identity but -1 on that axis, as the
// engine's quaternion {w, x, y, z}.
void mirroredRotation(const SMatrix& m, double q[4], int axis = 2);
// What a node's extras make of it: "ruvu": "collision" or "tag"; empty
// otherwise.
std::string nodeKind(const tinygltf::Node& node);
// The index in materials of the disc material a glTF material names
// ("stock\white_diffuse" for none or a nameless one), added when new;
// -1 with the reason for a name longer than 39 characters.
int addMaterialName(const tinygltf::Model& gltf, int gltfMaterial, std::vector<std::string>& materials,
                    std::string& error);
// Loads the file as loadGltfFile does, and the index of the scene to
// convert (the default, else the first); false with the reason.
bool loadGltf(const std::string& path, tinygltf::Model& gltf, int* scene, std::string& error);
// Walks the scene's nodes from its roots, depth first, each with its world
// transform; visit answers false (with its error set) to stop. False with
// "the scene's node tree is broken" for a node index outside the nodes or a
// tree deeper than 64.
bool walkGltfScene(const tinygltf::Model& gltf, int scene,
                   const std::function<bool(int index, const tinygltf::Node& node, const SMatrix& world)>& visit,
                   std::string& error);
