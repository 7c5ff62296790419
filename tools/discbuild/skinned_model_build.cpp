/*
 * Turns a skinned glTF rig into the bytes of a deformable model. The rig is built first and its
 * parent-relative bone origins are summed into body space; then a walk of the node tree gathers
 * one part for each mesh primitive, and the tags, in engine space. Each part is then given a
 * leading bone and boxes and cut into packets with their own bone palettes, and the whole is
 * handed to the model writer. SConverter holds what the walk shares: its rig and body origins must
 * be filled before the walk, which looks up joints and bone positions in them. A failure at any
 * step returns false with the reason in error.
 */
#include "discbuild/skinned_model_build.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "animation/dfm_writer.h"
#include "core/math/quat.h"
#include "core/text/woxstring.h"
#include "discbuild/gltf_read.h"
#include "discbuild/rig_read.h"
#include "render/resources/renderpacket.h"
#include "render/resources/skinned_packet_writer.h"

namespace {

// A palette slot is stored in a u8 by packPart, so this may not grow past 256.
const int kMaxPaletteBones = 128;
const int kMaxPacketVertices = 8192;
// This is 21845 triangles, or 65535 indices, the most whole triangles whose index count fits 16
// bits.
const int kMaxPacketTriangles = 0xFFFF / 3;
// Counted with the suffix that walk adds to a mesh's second and later primitives.
const size_t kMaxPartName = 29;

// A vertex in the model's body space with its bones (engine bone indices)
// and weights, the largest first.
struct SSkinVertex {
    // Normal and texCoord stay zero when the primitive has none.
    float position[3], normal[3], texCoord[2];
    // From 1 to 4; the entries of bones and weights past it stay zero.
    int boneCount;
    int bones[4];
    float weights[4];
};

// One glTF primitive. The triangles index its own vertices and are already turned for the engine's
// mirrored space. Its place in SConverter::parts becomes the part number that its packets name.
struct SPartMesh {
    std::string name;
    // An index into SConverter::materials.
    int material;
    std::vector<SSkinVertex> vertices;
    std::vector<u32> triangles;
};

// The walk's working state. It keeps a reference to the glTF, which must outlive it, and the first
// failure sets error and unwinds the whole walk.
struct SConverter {
    const tinygltf::Model& gltf;
    SRig rig;
    // Each bone's home position in body space, where rig.origins are relative to the parent bone.
    std::vector<SVec> bodyOrigins;
    std::vector<std::string> materials;
    std::vector<SPartMesh> parts;
    std::vector<SDeformableModelSource::STag> tags;
    std::vector<int> boneOfNode;   // the bone a node's own geometry follows (its nearest joint)
    std::string error;

    // Reads the influences of a skinned primitive's vertex i.
    bool influences(const std::vector<float>& joints, const std::vector<float>& weights, size_t i, SSkinVertex& v)
    {
        std::pair<float, int> w[4];
        int n = 0;
        for (int k = 0; k < 4; k++) {
            const float weight = weights[4 * i + k];
            // Written as a negated test so that a NaN weight is dropped too.
            if (!(weight > 1e-4f))
                continue;
            const int joint = (int)joints[4 * i + k];
            if (joint < 0 || joint >= (int)rig.boneOfSkinJoint.size()) {
                error = "a vertex names joint " + std::to_string(joint) + " outside the skin";
                return false;
            }
            // The vertex counts in the skin's joint order, which need not be the rig's bone order,
            // so the joint is mapped here.
            w[n++] = { weight, rig.boneOfSkinJoint[joint] };
        }
        if (n == 0) {
            error = "a vertex has no weight";
            return false;
        }
        // Heaviest first; equal weights keep their order. (An insertion sort of
        // at most four: std::sort here draws a false array-bounds warning.)
        for (int k = 1; k < n; k++)
            for (int j = k; j > 0 && w[j].first > w[j - 1].first; j--)
                std::swap(w[j], w[j - 1]);
        // Dropped weights leave the sum short of one, so the rest are scaled up: 0.5, 0.3 and
        // 0.00005 keep the first two, total 0.8, and become 0.625 and 0.375. The total cannot be
        // zero, as at least one weight above 0.0001 was kept.
        float total = 0.0f;
        for (int k = 0; k < n; k++)
            total += w[k].first;
        v.boneCount = n;
        for (int k = 0; k < n; k++) {
            v.bones[k] = w[k].second;
            v.weights[k] = w[k].first / total;
        }
        return true;
    }

    // Reads one primitive into a new part, which is appended only once everything in it has
    // passed. rigidBone carries the vertices of an unskinned node; a skinned one brings its own
    // bones.
    bool addPrimitive(const std::string& name, const tinygltf::Node& node, const tinygltf::Primitive& prim,
                      const SMatrix& world, int rigidBone)
    {
        // tinygltf leaves the mode at -1 when the file gives none, and glTF's default is
        // triangles.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
            error = "only triangle primitives are converted";
            return false;
        }
        auto attribute = [&](const char* a) {
            auto it = prim.attributes.find(a);
            return it == prim.attributes.end() ? -1 : it->second;
        };
        std::vector<float> pos, nrm, uv, joints, weights, idx;
        if (!readAccessor(gltf, attribute("POSITION"), 3, pos, error))
            return false;
        const size_t n = pos.size() / 3;
        if ((attribute("NORMAL") >= 0 && !readAccessor(gltf, attribute("NORMAL"), 3, nrm, error)) ||
            (attribute("TEXCOORD_0") >= 0 && !readAccessor(gltf, attribute("TEXCOORD_0"), 2, uv, error)))
            return false;
        const bool skinned = node.skin >= 0;
        if (skinned) {
            // Joint numbers have meaning only within their own skin, and the rig maps those of a
            // single skin.
            if (node.skin != rig.skin) {
                error = "node " + name + " is skinned to another skin";
                return false;
            }
            if (!readAccessor(gltf, attribute("JOINTS_0"), 4, joints, error) ||
                !readAccessor(gltf, attribute("WEIGHTS_0"), 4, weights, error))
                return false;
        }
        // Missing normals or texture coordinates are accepted, but what is present must cover each
        // vertex: 4 vertices need 12 normal floats, 8 texture floats and 16 each of joints and
        // weights.
        if ((!nrm.empty() && nrm.size() != 3 * n) || (!uv.empty() && uv.size() != 2 * n) ||
            (skinned && (joints.size() != 4 * n || weights.size() != 4 * n))) {
            error = "a primitive's attributes differ in count";
            return false;
        }
        SPartMesh part;
        part.name = name;
        part.material = addMaterialName(gltf, prim.material, materials, error);
        if (part.material < 0)
            return false;
        for (size_t i = 0; i < n; i++) {
            SSkinVertex v = {};
            double p[3] = { pos[3 * i], pos[3 * i + 1], pos[3 * i + 2] }, q[3];
            // A skinned mesh is at the bind pose in body space; the node's own
            // transform places the rest.
            if (skinned)
                memcpy(q, p, sizeof q);
            else
                world.point(p, q);
            const SVec at = rigToEngine(q[0], q[1], q[2]);
            v.position[0] = (float)at.x;
            v.position[1] = (float)at.y;
            v.position[2] = (float)at.z;
            if (!nrm.empty()) {
                double a[3] = { nrm[3 * i], nrm[3 * i + 1], nrm[3 * i + 2] }, b[3];
                if (skinned) {
                    // A zero-length normal stays zero instead of being divided by its length.
                    const double l = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
                    for (int k = 0; k < 3; k++)
                        b[k] = l > 0 ? a[k] / l : 0;
                } else {
                    world.normal(a, b);
                }
                // This n hides the vertex count of the same name until the block ends.
                const SVec n = rigToEngine(b[0], b[1], b[2]);
                v.normal[0] = (float)n.x;
                v.normal[1] = (float)n.y;
                v.normal[2] = (float)n.z;
            }
            if (!uv.empty()) {
                v.texCoord[0] = uv[2 * i];
                v.texCoord[1] = uv[2 * i + 1];
            }
            if (skinned) {
                if (!influences(joints, weights, i, v))
                    return false;
            } else {
                v.boneCount = 1;
                // Not negative here: walk turns away an unskinned mesh that has no joint above it.
                v.bones[0] = rigidBone;
                v.weights[0] = 1.0f;
            }
            part.vertices.push_back(v);
        }
        if (prim.indices >= 0) {
            if (!readAccessor(gltf, prim.indices, 1, idx, error))
                return false;
        } else {
            // Without an index list the vertices are taken in order, three to a triangle.
            for (size_t i = 0; i < n; i++)
                idx.push_back((float)i);
        }
        // An empty list is refused as well, so each part has at least one triangle and yields at
        // least one packet.
        if (idx.empty() || idx.size() % 3) {
            error = "a primitive's index count is not a whole number of triangles";
            return false;
        }
        for (size_t t = 0; t < idx.size(); t += 3) {
            // Checked before use, because packPart indexes the vertices with these numbers
            // directly. A triangle 4, 5, 6 is stored as 4, 6, 5.
            const u32 a = (u32)idx[t], b = (u32)idx[t + 1], c = (u32)idx[t + 2];
            if (a >= n || b >= n || c >= n) {
                error = "a primitive's index reaches past its vertices";
                return false;
            }
            // The mirror turns each triangle over: the order is reversed.
            part.triangles.insert(part.triangles.end(), { a, c, b });
        }
        parts.push_back(std::move(part));
        return true;
    }

    // Visits a node and then its children, depth first. The bone is passed by value, so a joint
    // takes over for its own subtree while its siblings keep the one they were given.
    bool walk(int index, const SMatrix& parent, int bone, int depth)
    {
        // Joint chains run deep: as deep as a skeleton's 200 bones and some.
        if (index < 0 || index >= (int)gltf.nodes.size() || depth > 256) {
            error = "the scene's node tree is broken";
            return false;
        }
        const tinygltf::Node& node = gltf.nodes[index];
        const SMatrix world = parent * localMatrix(node);
        // The position in rig.joints is the engine's bone index. A joint's own geometry follows
        // that joint, not its parent.
        for (size_t b = 0; b < rig.joints.size(); b++)
            if (rig.joints[b] == index)
                bone = (int)b;
        const std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        // A tag node gives only its transform: a mesh on it is not converted, though its children
        // are still walked.
        if (nodeKind(node) == "tag") {
            if (!addTag(name, world, bone))
                return false;
        } else if (node.mesh >= 0) {
            if (node.mesh >= (int)gltf.meshes.size()) {
                error = "node " + name + " names a missing mesh";
                return false;
            }
            // A skinned mesh may stand outside the joints, since its vertices name their bones
            // themselves.
            if (bone < 0 && node.skin < 0) {
                error = "node " + name + " has a mesh that no joint carries";
                return false;
            }
            const std::vector<tinygltf::Primitive>& prims = gltf.meshes[node.mesh].primitives;
            for (size_t p = 0; p < prims.size(); p++) {
                // A mesh "body" of three primitives gives the parts "body", "body_1" and "body_2".
                // A 28-character name therefore passes for its first primitive and fails at its
                // second.
                const std::string partName = p == 0 ? name : name + "_" + std::to_string(p);
                if (partName.size() > kMaxPartName) {
                    error = "the part name '" + partName + "' is longer than 29 characters";
                    return false;
                }
                if (!addPrimitive(partName, node, prims[p], world, bone))
                    return false;
            }
        }
        for (int child : node.children)
            if (!walk(child, world, bone, depth + 1))
                return false;
        return true;
    }

    // The tag's transform relative to its bone: at the bind pose a bone has
    // no turn and stands at its home origin, so the tag's place in body space
    // less the bone's home origin.
    bool addTag(const std::string& name, const SMatrix& world, int bone)
    {
        if (bone < 0) {
            error = "tag " + name + " hangs from no joint";
            return false;
        }
        if (name.size() > 23) {
            error = "the tag name '" + name + "' is longer than 23 characters";
            return false;
        }
        // The tag's rest place relative to its joint's, carried to the bind
        // pose: the joint's bind transform times the tag's offset from it.
        const SMatrix jointRest = [&] {
            // The chain is gathered from the joint up to the root and multiplied in reverse, root
            // first, to give the joint's place in the scene at rest.
            SMatrix m = SMatrix::identity();
            std::vector<int> chain;
            for (int n = rig.joints[bone]; n >= 0; n = rig.parentNode[n])
                chain.push_back(n);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                m = m * localMatrix(gltf.nodes[*it]);
            return m;
        }();
        // The inverse takes the tag from the scene into its joint's frame, and the bind transform
        // puts it back where the joint stands at the bind pose. Where rest and bind agree this is
        // just the tag's world transform; where they differ, using world directly would set the
        // tag off from its bone.
        const SMatrix atBind = rig.bind[bone] * (rigidInverse(jointRest) * world);
        double q[4];
        mirroredRotation(atBind, q, kRigMirrorAxis);
        SDeformableModelSource::STag tag;
        tag.name = name;
        tag.bone = bone;
        tag.tagToBone.identity();
        tag.tagToBone.setRotationFromQuat(CQuat((float)q[0], (float)q[1], (float)q[2], (float)q[3]));
        const SVec at = rigToEngine(atBind.m[12], atBind.m[13], atBind.m[14]);
        // Plain subtraction is enough because bones have no rotation at the bind pose: a tag at
        // height 5.5 on a bone at 5.0 gets 0.5.
        tag.tagToBone.setTrans(CVector((float)(at.x - bodyOrigins[bone].x), (float)(at.y - bodyOrigins[bone].y),
                                       (float)(at.z - bodyOrigins[bone].z)));
        tags.push_back(tag);
        return true;
    }
};

// The start value for boxes grown by add; a bone that leads no vertex keeps it.
CBoundingBox3D emptyBox()
{
    CBoundingBox3D b;
    b.empty();
    return b;
}

// Splits a part into packets of at most 128 bones and as many vertices as
// a skinned draw takes; each packet's palette is the bones it uses.
bool packPart(const SPartMesh& part, int partIndex, SDeformableModelSource& model, std::string& error)
{
    // Runs on across packets: each pass of the outer loop fills one packet greedily, and the
    // triangle that did not fit opens the next. A vertex used in two packets is written to both.
    size_t t = 0;
    while (t < part.triangles.size()) {
        std::vector<int> palette;
        // The inverse of palette. vertexOf likewise maps the part's vertex numbers to this
        // packet's, and all of them start afresh with each packet.
        std::map<int, int> slotOfBone;
        std::map<u32, u32> vertexOf;
        std::vector<SSkinnedVertex> vertices;
        std::vector<u32> triangles;
        for (; t < part.triangles.size(); t += 3) {
            // What the triangle would add is counted first and nothing is stored until it fits, so
            // stopping leaves the packet whole.
            std::vector<int> newBones;
            int newVertices = 0;
            for (int k = 0; k < 3; k++) {
                const u32 v = part.triangles[t + k];
                if (vertexOf.count(v))
                    continue;
                // A new vertex named twice by one triangle counts twice, which can only close the
                // packet a little early.
                newVertices++;
                const SSkinVertex& sv = part.vertices[v];
                for (int b = 0; b < sv.boneCount; b++)
                    if (!slotOfBone.count(sv.bones[b]) &&
                        std::find(newBones.begin(), newBones.end(), sv.bones[b]) == newBones.end())
                        newBones.push_back(sv.bones[b]);
            }
            // With 126 bones in the palette, a triangle bringing 3 new ones would make 129 and is
            // left for the next packet.
            if (palette.size() + newBones.size() > (size_t)kMaxPaletteBones ||
                vertices.size() + newVertices > (size_t)kMaxPacketVertices ||
                triangles.size() / 3 + 1 > (size_t)kMaxPacketTriangles)
                break;
            for (int b : newBones) {
                slotOfBone[b] = (int)palette.size();
                palette.push_back(b);
            }
            for (int k = 0; k < 3; k++) {
                const u32 v = part.triangles[t + k];
                auto found = vertexOf.find(v);
                if (found == vertexOf.end()) {
                    const SSkinVertex& sv = part.vertices[v];
                    SSkinnedVertex out = {};
                    memcpy(out.position, sv.position, sizeof out.position);
                    memcpy(out.normal, sv.normal, sizeof out.normal);
                    memcpy(out.texCoord, sv.texCoord, sizeof out.texCoord);
                    out.boneCount = sv.boneCount;
                    for (int b = 0; b < sv.boneCount; b++) {
                        out.bones[b] = (u8)slotOfBone[sv.bones[b]];
                        out.weights[b] = sv.weights[b];
                    }
                    // The number is the vertex count before the append, so this must come ahead of
                    // push_back.
                    found = vertexOf.emplace(v, (u32)vertices.size()).first;
                    vertices.push_back(out);
                }
                triangles.push_back(found->second);
            }
        }
        // If even the first triangle does not fit an empty packet, t has not moved and the loop
        // would never end. A triangle has at most 12 bones, so this matters only if the limits are
        // cut far down.
        if (triangles.empty()) {
            error = "part " + part.name + ": a triangle needs more bones than a palette holds";
            return false;
        }
        SDeformableModelSource::SPacket packet;
        DynamicString why;
        if (!writeSkinnedRenderPacket(vertices, triangles, packet.data, why)) {
            error = "part " + part.name + ": " + (const char*)why;
            return false;
        }
        // Packets with the same bones in the same order share one palette. The index is taken
        // before push_back, which would invalidate the iterator; for a new palette it equals the
        // old size, the very place it is appended to.
        auto same = std::find(model.palettes.begin(), model.palettes.end(), palette);
        packet.palette = (int)(same - model.palettes.begin());
        if (same == model.palettes.end())
            model.palettes.push_back(palette);
        packet.material = part.material;
        packet.showParts = { (u16)partIndex };
        packet.vertexType = CRenderPacket::kSkinned;
        packet.vertexCount = (int)vertices.size();
        packet.faceCount = (int)triangles.size() / 3;
        model.packets.push_back(std::move(packet));
    }
    return true;
}

} // namespace

bool convertSkinnedGltf(const tinygltf::Model& gltf, const std::string& stem, std::string& bfm, int& headerSize,
                        std::string& error)
{
    // The braces follow the order of SConverter's fields, so a field added or moved there must be
    // matched here.
    SConverter c{ gltf, {}, {}, {}, {}, {}, {}, {} };
    if (!buildRig(gltf, stem, "", c.rig, error))
        return false;
    const int bones = (int)c.rig.joints.size();
    for (int b = 0; b < bones; b++) {
        const SVec& o = c.rig.origins[b];
        const int p = c.rig.boneParent[b];
        // The parent's sum must already be there, which holds because bones are numbered depth
        // first, parents ahead of children. A root at height 3 with a child 1 above it gives the
        // child 4.
        c.bodyOrigins.push_back(p >= 0 ? SVec{ o.x + c.bodyOrigins[p].x, o.y + c.bodyOrigins[p].y,
                                               o.z + c.bodyOrigins[p].z }
                                       : o);
    }
    // No bone carries anything until the walk meets a joint, hence the -1.
    for (int root : c.rig.rootNodes)
        if (!c.walk(root, SMatrix::identity(), -1, 0)) {
            error = c.error;
            return false;
        }
    SDeformableModelSource model;
    const std::string& skin = gltf.skins[c.rig.skin].name;
    // The model finds its skeleton by this name, so it must match that of the converted skeleton
    // file.
    model.skeleton = (skin.empty() ? stem : skin) + ".skb";
    model.materials = c.materials;
    model.tags = c.tags;
    model.boneBoxes.assign(bones, emptyBox());
    model.childBones.assign(bones, -1);
    for (int b = 0; b < bones; b++) {
        const SVec& o = c.rig.origins[b];
        model.boneOrigins.push_back(CVector((float)o.x, (float)o.y, (float)o.z));
        // The first child in bone order wins and a leaf keeps -1: parents -1, 0, 1, 0 give child
        // bones 1, 2, -1, -1.
        const int p = c.rig.boneParent[b];
        if (p >= 0 && model.childBones[p] < 0)
            model.childBones[p] = b;
    }
    if (c.parts.size() > 200) {
        error = "more than 200 parts";
        return false;
    }
    for (size_t i = 0; i < c.parts.size(); i++) {
        const SPartMesh& part = c.parts[i];
        // The part is attached to the bone with the greatest summed weight over its vertices; on a
        // tie the lowest bone index is taken.
        std::vector<float> weight(bones, 0.0f);
        for (const SSkinVertex& v : part.vertices)
            for (int k = 0; k < v.boneCount; k++)
                weight[v.bones[k]] += v.weights[k];
        const int bone = (int)(std::max_element(weight.begin(), weight.end()) - weight.begin());
        SDeformableModelSource::SPart out;
        out.name = part.name;
        out.bone = bone;
        out.box.empty();
        const SVec& o = c.bodyOrigins[bone];
        for (const SSkinVertex& v : part.vertices) {
            out.box.add(CVector(v.position[0] - (float)o.x, v.position[1] - (float)o.y, v.position[2] - (float)o.z));
            // influences puts the heaviest bone first, so a vertex widens the box of that bone
            // alone, in that bone's own space.
            const SVec& d = c.bodyOrigins[v.bones[0]];
            model.boneBoxes[v.bones[0]].add(
                CVector(v.position[0] - (float)d.x, v.position[1] - (float)d.y, v.position[2] - (float)d.z));
        }
        // Appended in step with the loop, so that the index given to packPart is the part's place
        // in model.parts.
        model.parts.push_back(out);
        if (!packPart(part, (int)i, model, error))
            return false;
    }
    // A rig that carries only bones and tags has no packets and is written without a level of
    // detail or materials.
    model.lodCount = model.packets.empty() ? 0 : 1;
    if (model.lodCount == 0)
        model.materials.clear();
    if (model.packets.size() > 600) {
        error = "more than 600 packets";
        return false;
    }
    return writeDeformableModelFile(model, bfm, error, &headerSize);
}

bool convertSkinnedGltfFile(const std::string& path, std::string& bfm, int& headerSize, std::string& error)
{
    tinygltf::Model gltf;
    if (!loadGltfFile(path, gltf, error))
        return false;
    // "models/guru.gltf" gives the stem "guru". Only the last extension is cut, so "guru.v2.gltf"
    // gives "guru.v2".
    const size_t slash = path.rfind('/');
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return convertSkinnedGltf(gltf, file.substr(0, file.rfind('.')), bfm, headerSize, error);
}
