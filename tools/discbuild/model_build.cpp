#include "model_build.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <tiny_gltf.h>

#include "core/math/box3d.h"
#include "core/math/quat.h"
#include "core/text/woxstring.h"
#include "render/resources/model_writer.h"
#include "render/resources/renderpacket_writer.h"

namespace {

const char kDefaultMaterial[] = "stock\\white_diffuse";
const size_t kMaxName = 47;
const size_t kMaxMaterialName = 39;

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
    void normal(const double in[3], double out[3]) const
    {
        const double* a = m;
        // The cofactor matrix is the inverse transpose times the determinant;
        // its sign does not matter once normalised... except for mirrors,
        // which the determinant's sign corrects.
        double c[9] = {
            a[5] * a[10] - a[6] * a[9], a[6] * a[8] - a[4] * a[10], a[4] * a[9] - a[5] * a[8],
            a[2] * a[9] - a[1] * a[10], a[0] * a[10] - a[2] * a[8], a[1] * a[8] - a[0] * a[9],
            a[1] * a[6] - a[2] * a[5], a[2] * a[4] - a[0] * a[6], a[0] * a[5] - a[1] * a[4],
        };
        const double det = a[0] * c[0] + a[4] * c[3] + a[8] * c[6];
        for (int row = 0; row < 3; row++)
            out[row] = (c[row] * in[0] + c[3 + row] * in[1] + c[6 + row] * in[2]) * (det < 0 ? -1 : 1);
        const double len = sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int i = 0; i < 3; i++)
            out[i] = len > 0 ? out[i] / len : 0;
    }
};

SMatrix localMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        SMatrix r;
        for (int i = 0; i < 16; i++)
            r.m[i] = node.matrix[i];
        return r;
    }
    SMatrix t = SMatrix::identity(), r = SMatrix::identity(), s = SMatrix::identity();
    if (node.translation.size() == 3)
        for (int i = 0; i < 3; i++)
            t.m[12 + i] = node.translation[i];
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        r.m[0] = 1 - 2 * (y * y + z * z);
        r.m[1] = 2 * (x * y + z * w);
        r.m[2] = 2 * (x * z - y * w);
        r.m[4] = 2 * (x * y - z * w);
        r.m[5] = 1 - 2 * (x * x + z * z);
        r.m[6] = 2 * (y * z + x * w);
        r.m[8] = 2 * (x * z + y * w);
        r.m[9] = 2 * (y * z - x * w);
        r.m[10] = 1 - 2 * (x * x + y * y);
    }
    if (node.scale.size() == 3)
        for (int i = 0; i < 3; i++)
            s.m[i * 5] = node.scale[i];
    return t * r * s;
}

std::string kindOf(const tinygltf::Node& node)
{
    if (node.extras.IsObject() && node.extras.Has("ruvu") && node.extras.Get("ruvu").IsString())
        return node.extras.Get("ruvu").Get<std::string>();
    return "";
}

// Reads an accessor's elements as floats (normalised integers scaled to
// 0..1), checking that every element lies inside its buffer.
bool readAccessor(const tinygltf::Model& model, int index, int components, std::vector<float>& out,
                  std::string& error)
{
    if (index < 0 || index >= (int)model.accessors.size()) {
        error = "an accessor is missing";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[index];
    const int have = tinygltf::GetNumComponentsInType((uint32_t)a.type);
    const int size = tinygltf::GetComponentSizeInBytes((uint32_t)a.componentType);
    if (have < components || size <= 0 || a.sparse.isSparse || a.bufferView < 0 ||
        a.bufferView >= (int)model.bufferViews.size()) {
        error = "accessor " + std::to_string(index) + " is not of the kind expected";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= (int)model.buffers.size()) {
        error = "a buffer view names no buffer";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
    const int stride = a.ByteStride(view);
    const size_t element = (size_t)have * size;
    const size_t start = view.byteOffset + a.byteOffset;
    if (stride <= 0 || view.byteOffset + view.byteLength > data.size() ||
        (a.count > 0 && start + (a.count - 1) * (size_t)stride + element > view.byteOffset + view.byteLength)) {
        error = "accessor " + std::to_string(index) + " reaches past its buffer";
        return false;
    }
    out.resize(a.count * (size_t)components);
    for (size_t i = 0; i < a.count; i++) {
        const unsigned char* p = data.data() + start + i * (size_t)stride;
        for (int c = 0; c < components; c++) {
            const unsigned char* q = p + (size_t)c * size;
            float v = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: memcpy(&v, q, 4); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = *q / (a.normalized ? 255.0f : 1.0f); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                u16 s;
                memcpy(&s, q, 2);
                v = s / (a.normalized ? 65535.0f : 1.0f);
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                u32 s;
                memcpy(&s, q, 4);
                v = (float)s;
                break;
            }
            default:
                error = "accessor " + std::to_string(index) + " has a component type the converter does not read";
                return false;
            }
            out[i * components + c] = v;
        }
    }
    return true;
}

u32 packColour(const float* rgba)
{
    u32 c = 0;
    for (int i = 0; i < 4; i++) {
        const float v = rgba[i] < 0 ? 0 : rgba[i] > 1 ? 1 : rgba[i];
        c = c << 8 | (u32)lroundf(v * 255.0f);
    }
    return c;
}

struct SConverter {
    const tinygltf::Model& gltf;
    SModelFile model;
    std::string error;

    int materialIndex(int gltfMaterial)
    {
        std::string name = kDefaultMaterial;
        if (gltfMaterial >= 0 && gltfMaterial < (int)gltf.materials.size() && !gltf.materials[gltfMaterial].name.empty())
            name = gltf.materials[gltfMaterial].name;
        for (size_t i = 0; i < model.materials.size(); i++)
            if (!strcasecmp(model.materials[i].c_str(), name.c_str()))
                return (int)i;
        if (name.size() > kMaxMaterialName) {
            error = "the material name '" + name + "' is longer than 39 characters";
            return -1;
        }
        model.materials.push_back(name);
        return (int)model.materials.size() - 1;
    }

    // The triangles of a primitive in model space: positions (x, y, z with z
    // mirrored), normals, coordinates, colours and vertex numbers.
    struct SGeometry {
        std::vector<f32> positions, normals, texCoords;
        std::vector<u32> colours, triangles;
    };

    bool readPrimitive(const tinygltf::Primitive& prim, const SMatrix& world, SGeometry& g)
    {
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
            colourComponents = gltf.accessors[attribute("COLOR_0")].type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
            if (!readAccessor(gltf, attribute("COLOR_0"), colourComponents, col, error))
                return false;
        }
        if ((!nrm.empty() && nrm.size() != n * 3) || (!uv.empty() && uv.size() != n * 2) ||
            (!col.empty() && col.size() != n * colourComponents)) {
            error = "a primitive's attributes differ in count";
            return false;
        }
        for (size_t i = 0; i < n; i++) {
            double in[3] = { pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2] }, out[3];
            world.point(in, out);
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
        const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                           m[8] * (m[1] * m[6] - m[2] * m[5]);
        for (size_t t = 0; t < idx.size(); t += 3) {
            u32 v[3] = { (u32)idx[t], (u32)idx[t + 1], (u32)idx[t + 2] };
            for (u32 k : v)
                if (k >= n) {
                    error = "a primitive's index reaches past its vertices";
                    return false;
                }
            if (det >= 0)
                std::swap(v[1], v[2]);
            g.triangles.insert(g.triangles.end(), { v[0], v[1], v[2] });
        }
        return true;
    }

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
        return true;
    }

    bool addCollision(const std::string& name, const tinygltf::Primitive& prim, const SMatrix& world)
    {
        SGeometry g;
        if (!readPrimitive(prim, world, g))
            return false;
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
        return true;
    }

    bool walk(int index, const SMatrix& parent, int depth)
    {
        if (index < 0 || index >= (int)gltf.nodes.size() || depth > 64) {
            error = "the scene's node tree is broken";
            return false;
        }
        const tinygltf::Node& node = gltf.nodes[index];
        const SMatrix world = parent * localMatrix(node);
        const std::string kind = kindOf(node);
        std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        if (kind == "tag") {
            tags.push_back({ name, world });
        } else if (node.mesh >= 0) {
            if (node.mesh >= (int)gltf.meshes.size()) {
                error = "node " + name + " names a missing mesh";
                return false;
            }
            const std::vector<tinygltf::Primitive>& prims = gltf.meshes[node.mesh].primitives;
            for (size_t p = 0; p < prims.size(); p++) {
                const std::string partName = p == 0 ? name : name + "_" + std::to_string(p);
                if (partName.size() > kMaxName) {
                    error = "the node name '" + partName + "' is longer than 47 characters";
                    return false;
                }
                if (!(kind == "collision" ? addCollision(partName, prims[p], world) : addPart(partName, prims[p], world)))
                    return false;
            }
        }
        for (int child : node.children)
            if (!walk(child, world, depth + 1))
                return false;
        return true;
    }

    struct STag {
        std::string name;
        SMatrix world;
    };
    std::vector<STag> tags;

    // Nodes are parts, then collision parts, then tags; a model with tags
    // keeps one frame of node transforms: parts and collision parts stand
    // where they are (their geometry is in model space), tags at their own.
    void finish()
    {
        model.box.empty();
        for (const SModelFilePart& p : model.parts)
            model.box.add(p.box);
        const int parts = (int)model.parts.size(), collisions = (int)model.collisions.size();
        for (int i = 0; i < collisions; i++) {
            model.collisions[i].node = parts + i;
            for (const CVector& v : model.collisions[i].vertices)
                model.box.add(v);
        }
        if (tags.empty())
            return;
        const int nodes = parts + collisions + (int)tags.size();
        model.partTree.assign(nodes, 0xFFFF);
        model.rotations.assign(1, std::vector<CQuat>(nodes, CQuat(1, 0, 0, 0)));
        model.translations.assign(1, std::vector<CVector>(nodes, CVector(0, 0, 0)));
        for (size_t t = 0; t < tags.size(); t++) {
            model.tags.push_back(tags[t].name);
            const double* m = tags[t].world.m;
            // The rotation mirrored in z: S R S with S = diag(1, 1, -1).
            double r[3][3] = { { m[0], m[4], -m[8] }, { m[1], m[5], -m[9] }, { -m[2], -m[6], m[10] } };
            for (int row = 0; row < 3; row++) {
                const double len = sqrt(r[0][row] * r[0][row] + r[1][row] * r[1][row] + r[2][row] * r[2][row]);
                for (int k = 0; k < 3; k++)
                    r[k][row] = len > 0 ? r[k][row] / len : 0;
            }
            const double w = sqrt(fmax(0.0, 1 + r[0][0] + r[1][1] + r[2][2])) / 2;
            const double x = copysign(sqrt(fmax(0.0, 1 + r[0][0] - r[1][1] - r[2][2])) / 2, r[2][1] - r[1][2]);
            const double y = copysign(sqrt(fmax(0.0, 1 - r[0][0] + r[1][1] - r[2][2])) / 2, r[0][2] - r[2][0]);
            const double z = copysign(sqrt(fmax(0.0, 1 - r[0][0] - r[1][1] + r[2][2])) / 2, r[1][0] - r[0][1]);
            const int node = parts + collisions + (int)t;
            model.rotations[0][node] = CQuat((float)w, (float)x, (float)y, (float)z);
            model.translations[0][node] = CVector((float)m[12], (float)m[13], (float)-m[14]);
        }
    }
};

bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, suffix);
}

// The model needs no pictures: images are left undecoded.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true;
}

} // namespace

bool convertGltfFile(const std::string& path, std::vector<u8>& smb, std::string& error)
{
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skipImage, nullptr);
    tinygltf::Model gltf;
    std::string err, warn;
    const bool loaded = endsWith(path, ".glb") ? loader.LoadBinaryFromFile(&gltf, &err, &warn, path)
                                               : loader.LoadASCIIFromFile(&gltf, &err, &warn, path);
    if (!loaded) {
        error = "glTF: " + (err.empty() ? std::string("can't read the file") : err);
        return false;
    }
    const int scene = gltf.defaultScene >= 0 ? gltf.defaultScene : 0;
    if (scene >= (int)gltf.scenes.size()) {
        error = "the file has no scene";
        return false;
    }
    SConverter c{ gltf, {}, {} };
    for (int root : gltf.scenes[scene].nodes)
        if (!c.walk(root, SMatrix::identity(), 0)) {
            error = c.error;
            return false;
        }
    if (c.model.parts.empty() && c.model.collisions.empty()) {
        error = "the scene has no triangles";
        return false;
    }
    c.finish();
    smb = writeModelFile(c.model);
    return true;
}

bool buildModelSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::vector<u8> smb;
    if (!convertGltfFile(sourcePath, smb, error))
        return false;
    bytes.assign((const char*)smb.data(), smb.size());
    discName = discName.substr(0, discName.rfind('.')) + ".smb";
    return true;
}
