// A glTF rig as the disc builder's rig converters read it: the skin's
// joints as bones, depth first as the node tree holds them, each bone's
// parent (the nearest joint above it), its bind transform and its home
// origin relative to its parent in the engine's space (x mirrored, see
// kRigMirrorAxis), and every node's own transform. The bind pose, given by the skin's inverse
// bind matrices, is the home pose: the engine poses a bone as its joint's
// transform with the bind rotation taken off, so that at the bind pose every
// bone has no turn and stands at its bind position.
#pragma once

#include <string>
#include <vector>

#include "discbuild/gltf_read.h"

// A rig faces glTF's front, +z, with its left at +x. The engine's
// characters look and walk along their body's +z (the look-at turns heads
// within a cone about it), with their left at -x in its left-handed space:
// so a rig, its skinned models and its animations are mirrored in x, where
// the disc's other models (model_build.h) are mirrored in z.
const int kRigMirrorAxis = 0;

// Small vector and quaternion arithmetic in doubles.
struct SVec {
    double x, y, z;
};
// A rotation as {w, x, y, z}, Hamilton product.
struct SQuat {
    double w, x, y, z;
};
SQuat multiply(const SQuat& a, const SQuat& b);
SQuat conjugate(const SQuat& q);
SVec rotate(const SQuat& q, const SVec& v);
double dot(const SQuat& a, const SQuat& b);
SQuat normalised(SQuat q);
// Along the shorter arc.
SQuat slerpShort(const SQuat& a, SQuat b, double t);
// The distance of two rotations as quaternion components (q and -q alike).
double rotationDistance(const SQuat& a, const SQuat& b);

// The 3x3 part of a column-major matrix is a rotation (no scale or shear)
// within a tolerance.
bool isRigid(const SMatrix& m);
SMatrix rigidInverse(const SMatrix& m);
SMatrix rotationOnly(const SMatrix& m);
SMatrix fromTRS(const double t[3], const SQuat& q, const double s[3]);
// A point or direction of the rig in the engine's space.
SVec rigToEngine(double x, double y, double z);

// A node's own transform: its matrix, or translation, rotation and scale.
struct SNodeTRS {
    bool hasMatrix = false;
    SMatrix matrix;
    double t[3] = { 0, 0, 0 };
    SQuat r{ 1, 0, 0, 0 };
    double s[3] = { 1, 1, 1 };
};

struct SRig {
    const tinygltf::Model* gltf = nullptr;
    std::string stem;                 // the glTF's file name without its extension
    std::vector<int> parentNode;      // -1 for a root of the node tree
    std::vector<int> rootNodes;       // of the scene, or every parentless node
    std::vector<int> joints;          // node of each bone, depth first
    std::vector<int> boneParent;      // the nearest joint above, -1 for none
    std::vector<SMatrix> bindRotationInverse;   // R_j^-1 of each bone's bind transform
    std::vector<SVec> origins;        // each bone's home origin relative to its parent, engine space
    std::vector<SNodeTRS> rest;       // every node's own transform

    int findBone(const std::string& name) const
    {
        for (size_t b = 0; b < joints.size(); b++)
            if (gltf->nodes[joints[b]].name == name)
                return (int)b;
        return -1;
    }
    std::vector<SMatrix> bind;        // each bone's bind transform (glTF space)
    std::vector<int> boneOfSkinJoint; // the bone of each entry of the skin's joint list
    int skin = 0;
};

// An animation of a glTF file: each channel's keys (times and values as the
// file gives them) for one node's translation, rotation or scale.
struct SChannel {
    int node;
    int path;   // 0 translation, 1 rotation, 2 scale
    std::string interpolation;
    std::vector<float> times;
    std::vector<float> values;   // 3 or 4 components a key (3 keys' worth for cubic splines)
};

struct SClip {
    std::vector<SChannel> channels;
    double duration = 0;
};

// The value of a channel at a time: 3 components, or a rotation's 4 as
// glTF orders them (x, y, z, w); before the first key the first, after the
// last the last; linear, step or cubic spline as the sampler says.
void sampleChannel(const SChannel& c, double time, double* out);
// The animation's channels of translation, rotation and scale (morph
// weights are left out); false with the reason for a channel naming no
// sampler or node, keys and values that differ in count, or times that go
// back.
bool readClip(const tinygltf::Model& g, const tinygltf::Animation& a, SClip& clip, std::string& error);

// Reads the rig of the skin (by name; the first when empty); false with the
// reason (no skin, no inverse bind matrices, scaled bind poses, more than
// 200 joints, a broken node tree, a joint outside the scene or with a name
// longer than 23 characters).
bool buildRig(const tinygltf::Model& gltf, const std::string& stem, const std::string& skinName, SRig& rig,
              std::string& error);
