/*
 * Converts a glTF scene in two stages. The walk hands each node with its world transform to the
 * converter, which bakes the triangles into model space with z mirrored and collects parts,
 * collision parts and tags. When all nodes are known, a finishing step numbers them, grows the
 * model's box and samples the animation into frames, which is why it must run after the walk. The
 * result is written as model bytes or handed back as pieces; a file with a skin takes the skinned
 * converter instead.
 */
#include "model_build.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include "core/math/box3d.h"
#include "discbuild/gltf_read.h"
#include "discbuild/rig_read.h"
#include "discbuild/skinned_model_build.h"
#include "core/math/quat.h"
#include "core/text/woxstring.h"
#include "render/resources/model.h"
#include "render/resources/model_writer.h"
#include "render/resources/renderpacket_writer.h"

namespace {

// Applies to the final part name, with any "_1" suffix counted in.
const size_t kMaxName = 47;

// The first component ends in the top byte and the fourth in the lowest, each clamped to 0 to 1
// and rounded: (1, 0.5, 0, 1) gives 0xFF8000FF.
u32 packColour(const float* rgba)
{
    u32 c = 0;
    for (int i = 0; i < 4; i++) {
        const float v = rgba[i] < 0 ? 0 : rgba[i] > 1 ? 1 : rgba[i];
        c = c << 8 | (u32)lroundf(v * 255.0f);
    }
    return c;
}

// Holds the state of one conversion: visit is called for each node, then finish once. partNodes
// runs parallel to model.parts and collisionNodes to model.collisions, so an entry added to one
// needs its partner. A method that returns false leaves its reason in error.
struct SConverter {
    const tinygltf::Model& gltf;
    SModelFile model;
    std::string error;

    int materialIndex(int gltfMaterial)
    {
        // A negative result means failure, with the reason in error.
        return addMaterialName(gltf, gltfMaterial, model.materials, error);
    }

    // The triangles of a primitive in model space: positions (x, y, z with z
    // mirrored), normals, coordinates, colours and vertex numbers.
    struct SGeometry {
        std::vector<f32> positions, normals, texCoords;
        std::vector<u32> colours, triangles;
    };

    bool readPrimitive(const tinygltf::Primitive& prim, const SMatrix& world, SGeometry& g)
    {
        // tinygltf leaves mode at -1 when the file does not give one, and glTF's default is
        // triangles.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
            error = "only triangle primitives are converted";
            return false;
        }
        auto attribute = [&](const char* name) {
            auto it = prim.attributes.find(name);
            return it == prim.attributes.end() ? -1 : it->second;
        };
        std::vector<float> pos, nrm, uv, col;
        if (!readAccessor(gltf, attribute("POSITION"), 3, pos, error))
            return false;
        const size_t n = pos.size() / 3;
        if (attribute("NORMAL") >= 0 && !readAccessor(gltf, attribute("NORMAL"), 3, nrm, error))
            return false;
        if (attribute("TEXCOORD_0") >= 0 && !readAccessor(gltf, attribute("TEXCOORD_0"), 2, uv, error))
            return false;
        int colourComponents = 0;
        if (attribute("COLOR_0") >= 0) {
            // Three-component colours have no alpha; it stays at the 1 that rgba starts with
            // below.
            colourComponents = gltf.accessors[attribute("COLOR_0")].type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
            if (!readAccessor(gltf, attribute("COLOR_0"), colourComponents, col, error))
                return false;
        }
        // The loop below indexes every attribute by the position's vertex number, so each must
        // have exactly n entries or be absent.
        if ((!nrm.empty() && nrm.size() != n * 3) || (!uv.empty() && uv.size() != n * 2) ||
            (!col.empty() && col.size() != n * colourComponents)) {
            error = "a primitive's attributes differ in count";
            return false;
        }
        for (size_t i = 0; i < n; i++) {
            double in[3] = { pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2] }, out[3];
            world.point(in, out);
            // z is negated after the world transform, not before, so the mirror applies to the
            // finished model-space point: (1, 2, 3) is stored as (1, 2, -3). Normals get the same
            // treatment.
            g.positions.insert(g.positions.end(), { (f32)out[0], (f32)out[1], (f32)-out[2] });
            if (!nrm.empty()) {
                double nin[3] = { nrm[i * 3], nrm[i * 3 + 1], nrm[i * 3 + 2] }, nout[3];
                world.normal(nin, nout);
                g.normals.insert(g.normals.end(), { (f32)nout[0], (f32)nout[1], (f32)-nout[2] });
            }
            if (!uv.empty())
                g.texCoords.insert(g.texCoords.end(), { uv[i * 2], uv[i * 2 + 1] });
            if (!col.empty()) {
                float rgba[4] = { 1, 1, 1, 1 };
                for (int c = 0; c < colourComponents; c++)
                    rgba[c] = col[i * colourComponents + c];
                g.colours.push_back(packColour(rgba));
            }
        }
        std::vector<float> idx;
        // Without indices the vertices are taken in file order, three to a triangle.
        if (prim.indices >= 0) {
            if (!readAccessor(gltf, prim.indices, 1, idx, error))
                return false;
        } else {
            for (size_t i = 0; i < n; i++)
                idx.push_back((float)i);
        }
        if (idx.size() % 3 || idx.empty()) {
            error = "a primitive's index count is not a whole number of triangles";
            return false;
        }
        // Mirroring z turns every triangle over, and so does a node
        // transform that mirrors: the vertex order is reversed when one of
        // the two applies, so that the fronts stay fronts.
        const double* m = world.m;
        // The determinant of the transform's 3x3 part; it is negative when the transform mirrors.
        const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                           m[8] * (m[1] * m[6] - m[2] * m[5]);
        for (size_t t = 0; t < idx.size(); t += 3) {
            u32 v[3] = { (u32)idx[t], (u32)idx[t + 1], (u32)idx[t + 2] };
            // The writers and the collision part take these numbers as they are, so each is
            // checked against the vertex count here.
            for (u32 k : v)
                if (k >= n) {
                    error = "a primitive's index reaches past its vertices";
                    return false;
                }
            // An unmirrored node has only the z mirror, so (0, 1, 2) becomes (0, 2, 1). With x
            // scaled by -1 the determinant is negative, the two mirrors cancel and the order
            // stays.
            if (det >= 0)
                std::swap(v[1], v[2]);
            g.triangles.insert(g.triangles.end(), { v[0], v[1], v[2] });
        }
        return true;
    }

    // The part joins the model only after its packet is written, so a failure leaves no half-made
    // part behind.
    bool addPart(const std::string& name, const tinygltf::Primitive& prim, const SMatrix& world)
    {
        SGeometry g;
        if (!readPrimitive(prim, world, g))
            return false;
        SModelFilePart part;
        part.name = name;
        part.material = materialIndex(prim.material);
        if (part.material < 0)
            return false;
        part.box.empty();
        for (size_t i = 0; i < g.positions.size(); i += 3)
            part.box.add(CVector(g.positions[i], g.positions[i + 1], g.positions[i + 2]));
        // The mesh only points into g's arrays, so g must stay alive and unchanged until the
        // packet is written. A null pointer marks an attribute the primitive lacks.
        SPacketMesh mesh;
        mesh.positions = g.positions.data();
        mesh.normals = g.normals.empty() ? nullptr : g.normals.data();
        mesh.texCoords = g.texCoords.empty() ? nullptr : g.texCoords.data();
        mesh.colours = g.colours.empty() ? nullptr : g.colours.data();
        mesh.vertexCount = (int)(g.positions.size() / 3);
        mesh.triangles = g.triangles.data();
        mesh.triangleCount = (int)(g.triangles.size() / 3);
        SPacketLayout layout;
        layout.format = 7;
        layout.indexSize = 2;
        layout.posFrac = 255;
        layout.tex0Frac = 255;
        DynamicString reason;
        if (!writeRenderPacket(mesh, layout, part.packet, reason)) {
            error = "part " + name + ": " + (const char*)reason;
            return false;
        }
        part.vertexCount = mesh.vertexCount;
        part.polygonCount = mesh.triangleCount;
        model.parts.push_back(std::move(part));
        partNodes.push_back(currentNode);
        return true;
    }

    bool addCollision(const std::string& name, const tinygltf::Primitive& prim, const SMatrix& world)
    {
        SGeometry g;
        if (!readPrimitive(prim, world, g))
            return false;
        // Collision indices are stored in 16 bits. With at most 65535 vertices the highest index
        // is 65534, so the casts below lose nothing.
        if (g.positions.size() / 3 > 0xFFFF) {
            error = "collision part " + name + " has more than 65535 vertices";
            return false;
        }
        SModelFileCollision c;
        c.name = name;
        for (size_t i = 0; i < g.positions.size(); i += 3)
            c.vertices.push_back(CVector(g.positions[i], g.positions[i + 1], g.positions[i + 2]));
        for (u32 v : g.triangles)
            c.indices.push_back((u16)v);
        model.collisions.push_back(std::move(c));
        collisionNodes.push_back(currentNode);
        return true;
    }

    // One node of the scene: a tag, a part or a collision part of each of
    // its mesh's primitives.
    bool visit(int index, const tinygltf::Node& node, const SMatrix& world)
    {
        // Set before any part is added, since addPart and addCollision record it as their node.
        currentNode = index;
        // worlds is indexed by glTF node number and grows as needed, because nodes need not be
        // visited in number order; nodeMove later looks up the rest transforms in it.
        if ((int)worlds.size() <= index)
            worlds.resize(index + 1);
        worlds[index] = world;
        const std::string kind = nodeKind(node);
        std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        // Tested before the mesh, so a tag node that also has a mesh gives no part.
        if (kind == "tag") {
            tags.push_back({ name, world });
        } else if (node.mesh >= 0) {
            if (node.mesh >= (int)gltf.meshes.size()) {
                error = "node " + name + " names a missing mesh";
                return false;
            }
            const std::vector<tinygltf::Primitive>& prims = gltf.meshes[node.mesh].primitives;
            for (size_t p = 0; p < prims.size(); p++) {
                // The first primitive keeps the node's own name: "door" with three primitives
                // gives "door", "door_1" and "door_2".
                const std::string partName = p == 0 ? name : name + "_" + std::to_string(p);
                if (partName.size() > kMaxName) {
                    error = "the node name '" + partName + "' is longer than 47 characters";
                    return false;
                }
                if (!(kind == "collision" ? addCollision(partName, prims[p], world) : addPart(partName, prims[p], world)))
                    return false;
            }
        }
        return true;
    }

    struct STag {
        std::string name;
        SMatrix world;
    };
    std::vector<STag> tags;
    // The glTF node of each part and each collision part, and each visited
    // node's world transform.
    std::vector<int> partNodes, collisionNodes;
    std::vector<SMatrix> worlds;
    int currentNode = -1;

    // The move of a part's node at a time of the clip, in model space: its
    // world transform then over its world transform at rest, so that the
    // part's geometry (stored at rest) follows it.
    bool nodeMove(int n, const SClip& clip, double time, SMatrix& move)
    {
        const tinygltf::Node& node = gltf.nodes[n];
        SNodeTRS trs;
        // glTF channels animate translation, rotation and scale one by one, and a node given as a
        // matrix has no such pieces to replace.
        if (node.matrix.size() == 16) {
            error = "node " + node.name + " is animated but placed by a matrix";
            return false;
        }
        for (size_t i = 0; i < 3 && node.translation.size() == 3; i++)
            trs.t[i] = node.translation[i];
        // glTF stores quaternions as x, y, z, w, while normalised takes w first; sampled rotations
        // below are reordered the same way.
        if (node.rotation.size() == 4)
            trs.r = normalised({ node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2] });
        for (size_t i = 0; i < 3 && node.scale.size() == 3; i++)
            trs.s[i] = node.scale[i];
        const SMatrix rest = fromTRS(trs.t, trs.r, trs.s);
        // rigidInverse below needs transforms of rotation and translation alone. The node's own
        // transform and its world transform are both tested, so that a scaled ancestor is caught
        // too.
        if (!isRigid(rest) || !isRigid(worlds[n])) {
            error = "node " + node.name + " is animated but scaled; scale is not converted";
            return false;
        }
        // Each channel replaces one piece of the rest pose; a piece without a channel keeps its
        // rest value.
        for (const SChannel& c : clip.channels) {
            if (c.node != n)
                continue;
            double v[4];
            sampleChannel(c, time, v);
            if (c.path == 0)
                memcpy(trs.t, v, sizeof trs.t);
            else if (c.path == 1)
                trs.r = normalised({ v[3], v[0], v[1], v[2] });
            else if (v[0] != 1 || v[1] != 1 || v[2] != 1) {
                error = "node " + node.name + " is animated but scaled; scale is not converted";
                return false;
            }
        }
        // worlds[n] is parent times rest, so taking rest off leaves the parent. With the parent at
        // x 10 and the node resting at x 2, worlds[n] is at 12; a key at x 5 gives a move of 10 +
        // 5 - 12 = 3.
        const SMatrix parent = worlds[n] * rigidInverse(rest);
        move = parent * fromTRS(trs.t, trs.r, trs.s) * rigidInverse(worlds[n]);
        return true;
    }

    // Nodes are parts, then collision parts, then tags. A model with tags
    // or with an animation (the file's first, sampled 30 times a second
    // from 0 to its last key) keeps frames of node transforms: parts and
    // collision parts stand where they are (their geometry is in model
    // space) but for the moves of their animated nodes, tags at their own.
    // False with the reason for an animation that moves a node holding no
    // part, scales, or needs more keys than a model holds.
    bool finish()
    {
        model.box.empty();
        for (const SModelFilePart& p : model.parts)
            model.box.add(p.box);
        const int parts = (int)model.parts.size(), collisions = (int)model.collisions.size();
        for (int i = 0; i < collisions; i++) {
            // Node numbers run on from the parts: with three parts the first collision part is
            // node 3. The frame tables below use the same numbering.
            model.collisions[i].node = parts + i;
            for (const CVector& v : model.collisions[i].vertices)
                model.box.add(v);
        }
        SClip clip;
        // Without an animation the clip keeps no channels, which the tests below take as static.
        if (!gltf.animations.empty() && !readClip(gltf, gltf.animations[0], clip, error))
            return false;
        // Only parts and collision parts can follow a channel, so one aimed at a tag or at an
        // empty parent node is refused too.
        for (const SChannel& c : clip.channels) {
            bool held = false;
            for (int n : partNodes)
                held = held || n == c.node;
            for (int n : collisionNodes)
                held = held || n == c.node;
            if (!held) {
                error = "the animation moves node " + gltf.nodes[c.node].name + ", which holds no part";
                return false;
            }
        }
        // A static model without tags needs no node transforms, so the frame tables are not
        // filled.
        if (tags.empty() && clip.channels.empty())
            return true;
        const int nodes = parts + collisions + (int)tags.size();
        // Counted in doubles first: a file's last key may lie at any time.
        const double wanted = clip.channels.empty() ? 1.0 : floor(clip.duration * 30.0 + 0.5) + 1.0;
        // Written as a negated test so that a count that is not a number is refused as well,
        // before the cast to int.
        if (!(wanted * nodes <= (double)CModel::kMaxAnimationKeys)) {
            error = "the animation needs more keys than a model holds";
            return false;
        }
        const int frames = (int)wanted;
        model.frameCount = frames;
        model.partTree.assign(nodes, 0xFFFF);
        // Every node starts with no rotation and no translation, which is already right for parts
        // that are not animated.
        model.rotations.assign(frames, std::vector<CQuat>(nodes, CQuat(1, 0, 0, 0)));
        model.translations.assign(frames, std::vector<CVector>(nodes, CVector(0, 0, 0)));
        for (int f = 0; f < frames; f++) {
            for (int k = 0; k < parts + collisions; k++) {
                const int n = k < parts ? partNodes[k] : collisionNodes[k - parts];
                bool animated = false;
                // A mesh of several primitives gives several parts with the same glTF node, and
                // each of them gets the move.
                for (const SChannel& c : clip.channels)
                    animated = animated || c.node == n;
                if (!animated)
                    continue;
                SMatrix move;
                if (!nodeMove(n, clip, f / 30.0, move))
                    return false;
                double q[4];
                mirroredRotation(move, q);
                model.rotations[f][k] = CQuat((float)q[0], (float)q[1], (float)q[2], (float)q[3]);
                // z is negated as in readPrimitive, to match the mirrored geometry, and
                // mirroredRotation supplies the matching rotation.
                model.translations[f][k] = CVector((float)move.m[12], (float)move.m[13], (float)-move.m[14]);
            }
            // Tags cannot be animated, so each frame repeats the same rest transform.
            for (size_t t = 0; t < tags.size(); t++) {
                const double* m = tags[t].world.m;
                double q[4];
                mirroredRotation(tags[t].world, q);
                const int node = parts + collisions + (int)t;
                model.rotations[f][node] = CQuat((float)q[0], (float)q[1], (float)q[2], (float)q[3]);
                model.translations[f][node] = CVector((float)m[12], (float)m[13], (float)-m[14]);
            }
        }
        // Names go in the order of the tags' nodes, so name t belongs to node parts + collisions +
        // t.
        for (const STag& t : tags)
            model.tags.push_back(t.name);
        return true;
    }
};

} // namespace

namespace {

bool convertGltfScene(const tinygltf::Model& gltf, SModelFile& model, std::string& error)
{
    // defaultScene is negative when the file names none, and scene 0 is used. A file without
    // scenes fails the test below, as 0 >= 0.
    const int scene = gltf.defaultScene >= 0 ? gltf.defaultScene : 0;
    if (scene >= (int)gltf.scenes.size()) {
        error = "the file has no scene";
        return false;
    }
    // Fills the first three members in the order they are declared, so gltf, model and error must
    // stay first in SConverter.
    SConverter c{ gltf, {}, {} };
    std::string walkError;
    if (!walkGltfScene(gltf, scene, [&c](int index, const tinygltf::Node& node, const SMatrix& world) {
            return c.visit(index, node, world);
        }, walkError)) {
        // A reason from visit is preferred; walkError serves when the walk itself fails.
        error = c.error.empty() ? walkError : c.error;
        return false;
    }
    // Tags alone do not make a model: at least one part or collision part is needed.
    if (c.model.parts.empty() && c.model.collisions.empty()) {
        error = "the scene has no triangles";
        return false;
    }
    if (!c.finish()) {
        error = c.error;
        return false;
    }
    // Assigned only at the end, so the caller's model is unchanged after a failure.
    model = c.model;
    return true;
}

bool convertGltfModel(const tinygltf::Model& gltf, std::vector<u8>& smb, std::string& error)
{
    SModelFile model;
    if (!convertGltfScene(gltf, model, error))
        return false;
    smb = writeModelFile(model);
    return true;
}

} // namespace

bool readGltfModelFile(const std::string& path, SModelFile& model, std::string& error)
{
    tinygltf::Model gltf;
    return loadGltfFile(path, gltf, error) && convertGltfScene(gltf, model, error);
}

bool convertGltfFile(const std::string& path, std::vector<u8>& smb, std::string& error)
{
    tinygltf::Model gltf;
    return loadGltfFile(path, gltf, error) && convertGltfModel(gltf, smb, error);
}

bool buildModelSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    tinygltf::Model gltf;
    if (!loadGltfFile(sourcePath, gltf, error))
        return false;
    // A skinned scene is a skinned model (its skeleton comes from its
    // sidecar).
    if (!gltf.skins.empty()) {
        // The skinned converter gets the bare file name: "models/guard.gltf" gives "guard".
        const size_t slash = sourcePath.rfind('/');
        const std::string file = sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
        int headerSize = 0;
        if (!convertSkinnedGltf(gltf, file.substr(0, file.rfind('.')), bytes, headerSize, error))
            return false;
        discName = discName.substr(0, discName.rfind('.')) + ".bfm";
        return true;
    }
    std::vector<u8> smb;
    if (!convertGltfModel(gltf, smb, error))
        return false;
    bytes.assign((const char*)smb.data(), smb.size());
    // Cuts at the last dot because the source extension may be ".gltf" or ".glb", which differ in
    // length.
    discName = discName.substr(0, discName.rfind('.')) + ".smb";
    return true;
}
