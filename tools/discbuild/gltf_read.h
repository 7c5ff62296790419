// What the disc builder's glTF converters share: the node transforms
// (column-major 4x4, as glTF keeps them), a node's "ruvu" kind from its
// extras, reading an accessor's elements with every element checked to lie
// in its buffer, and loading a file with its images left undecoded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <tiny_gltf.h>

// A column-major 4x4 matrix, as glTF keeps them.
struct SMatrix {
    double m[16];
    static SMatrix identity()
    {
        SMatrix r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
        return r;
    }
    SMatrix operator*(const SMatrix& b) const
    {
        SMatrix r{};
        for (int c = 0; c < 4; c++)
            for (int row = 0; row < 4; row++)
                for (int k = 0; k < 4; k++)
                    r.m[c * 4 + row] += m[k * 4 + row] * b.m[c * 4 + k];
        return r;
    }
    void point(const double in[3], double out[3]) const
    {
        for (int row = 0; row < 3; row++)
            out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row];
    }
    // A normal by the inverse transpose of the upper 3x3, normalised.
    void normal(const double in[3], double out[3]) const;
};

// The node's own transform (its matrix, or translation x rotation x scale).
SMatrix localMatrix(const tinygltf::Node& node);
// The node's extras "ruvu" text ("collision", "tag"), or "".
std::string kindOf(const tinygltf::Node& node);
// Reads an accessor's elements as floats (normalised integers scaled to
// 0..1), checking that every element lies inside its buffer.
bool readAccessor(const tinygltf::Model& model, int index, int components, std::vector<float>& out,
                  std::string& error);
// Loads a ".gltf" (buffers embedded) or ".glb" file and the index of the
// scene to convert (the default, else the first); false with the reason.
bool loadGltf(const std::string& path, tinygltf::Model& gltf, int* scene, std::string& error);
// Walks the scene's nodes from its roots, depth first, each with its world
// transform; visit answers false (with its error set) to stop. False with
// "the scene's node tree is broken" for a node index outside the nodes or a
// tree deeper than 64.
bool walkGltfScene(const tinygltf::Model& gltf, int scene,
                   const std::function<bool(int index, const tinygltf::Node& node, const SMatrix& world)>& visit,
                   std::string& error);
