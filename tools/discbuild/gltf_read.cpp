/*
 * Reads glTF files and gives converters their contents in plain forms: a scene as a series of
 * visits with world matrices, and accessors as packed floats. A converter loads the file and its
 * scene index with loadGltf, then passes both to walkGltfScene, which multiplies local transforms
 * down the tree and calls back for each node it reaches. The remaining functions serve such a
 * callback, working on one node, matrix, accessor or material at a time. Matrices are column-major
 * doubles, with the element at a row and column held in m[column * 4 + row].
 */
#include "discbuild/gltf_read.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include "console/types.h"

SMatrix SMatrix::identity()
{
    SMatrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

SMatrix SMatrix::operator*(const SMatrix& b) const
{
    // The sums start from the zeroed result. In a * b, b acts on a point first, so a parent's
    // matrix stands on the left.
    SMatrix r{};
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            for (int k = 0; k < 4; k++)
                r.m[c * 4 + row] += m[k * 4 + row] * b.m[c * 4 + k];
    return r;
}

void SMatrix::point(const double in[3], double out[3]) const
{
    // The translation is in m[12] to m[14]. The bottom row is taken to be 0 0 0 1, so there is no
    // division by w.
    for (int row = 0; row < 3; row++)
        out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row];
}

void SMatrix::normal(const double in[3], double out[3]) const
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
    // The determinant expanded along the first row; c is column-major like the matrix, so that
    // row's cofactors are c[0], c[3] and c[6].
    const double det = a[0] * c[0] + a[4] * c[3] + a[8] * c[6];
    // With a scale of 2 in x alone the cofactors are 1, 2, 2 on the diagonal, so the normal 1 1 0
    // turns to 1 2 0 before normalising, and stays upright on the stretched surface.
    for (int row = 0; row < 3; row++)
        out[row] = (c[row] * in[0] + c[3 + row] * in[1] + c[6 + row] * in[2]) * (det < 0 ? -1 : 1);
    // A matrix that flattens space can give a zero vector, which is returned as zeros rather than
    // divided by its length.
    const double len = sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int i = 0; i < 3; i++)
        out[i] = len > 0 ? out[i] / len : 0;
}

SMatrix localMatrix(const tinygltf::Node& node)
{
    // A full matrix takes precedence over separate parts, and is copied as it stands since glTF is
    // column-major too.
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
        // glTF stores the quaternion as x, y, z, w, and the formulas need it to be of unit length.
        // A quarter turn about z (0, 0, 0.707, 0.707) gives m[0] = 0 and m[1] = 1: x turns into y.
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
    // The scale acts first, then the rotation, then the translation. A part the node lacks is
    // still the identity.
    return t * r * s;
}

namespace {

bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, suffix);
}

// The model needs no pictures: images are left undecoded.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    // The loader takes true as a picture read; false would make the whole file fail to load.
    return true;
}

} // namespace

bool loadGltfFile(const std::string& path, tinygltf::Model& gltf, std::string& error)
{
    tinygltf::TinyGLTF loader;
    // This has to be set before loading, as the loader calls it for the images it meets.
    loader.SetImageLoader(skipImage, nullptr);
    std::string err, warn;
    const bool loaded = endsWith(path, ".glb") ? loader.LoadBinaryFromFile(&gltf, &err, &warn, path)
                                               : loader.LoadASCIIFromFile(&gltf, &err, &warn, path);
    if (!loaded) {
        error = "glTF: " + (err.empty() ? std::string("can't read the file") : err);
        return false;
    }
    return true;
}

bool readAccessor(const tinygltf::Model& model, int index, int components, std::vector<float>& out,
                  std::string& error)
{
    // The chain from accessor to buffer view to buffer is checked link by link before any byte is
    // read, because the indices come straight from the file.
    if (index < 0 || index >= (int)model.accessors.size()) {
        error = "an accessor is missing";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[index];
    const int have = tinygltf::GetNumComponentsInType((uint32_t)a.type);
    const int size = tinygltf::GetComponentSizeInBytes((uint32_t)a.componentType);
    // An element may have more components than asked for: asking for 3 of a four-part element
    // keeps the first 3. Sparse accessors, and those without a buffer view, are refused.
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
    // The last element needs only its own bytes, not a whole stride: 3 elements of 12 bytes at a
    // stride of 16 take 2 * 16 + 12 = 44. The test for a count above 0 keeps count - 1 from
    // wrapping round.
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
            // memcpy because the stride and offsets need not leave the value aligned for a direct
            // read.
            case TINYGLTF_COMPONENT_TYPE_FLOAT: memcpy(&v, q, 4); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = *q / (a.normalized ? 255.0f : 1.0f); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                u16 s;
                memcpy(&s, q, 2);
                v = s / (a.normalized ? 65535.0f : 1.0f);
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const float b = (float)(signed char)*q;
                // A signed byte reaches -128, and -128 / 127 is just under -1, so it is held at
                // -1; shorts are treated alike.
                v = a.normalized ? fmaxf(b / 127.0f, -1.0f) : b;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                s16 s;
                memcpy(&s, q, 2);
                v = a.normalized ? fmaxf(s / 32767.0f, -1.0f) : (float)s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                u32 s;
                memcpy(&s, q, 4);
                // A float holds whole numbers exactly only up to 16777216; larger ones may be
                // rounded.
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

void mirroredRotation(const SMatrix& matrix, double q[4], int axis)
{
    const double* m = matrix.m;
    // S R S: the element in row i and column j changes sign when one of i
    // and j is the mirrored axis.
    double r[3][3];
    // For the z axis this negates the elements that mix z with x or y and leaves the z diagonal
    // alone, its two sign changes cancelling out.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = (i == axis) != (j == axis) ? -m[4 * j + i] : m[4 * j + i];
    // Dividing each column by its length takes the scale out; a column of zeros stays zero. What
    // is left is a rotation only if the columns stand at right angles and do not mirror.
    for (int col = 0; col < 3; col++) {
        const double len = sqrt(r[0][col] * r[0][col] + r[1][col] * r[1][col] + r[2][col] * r[2][col]);
        for (int k = 0; k < 3; k++)
            r[k][col] = len > 0 ? r[k][col] / len : 0;
    }
    // Each size comes from the diagonal (the trace plus 1 is four times w squared) and each sign
    // from a difference across it. fmax stops a rounding error from putting a negative under the
    // root. A quarter turn about z mirrored in z keeps w = z = 0.707; mirrored in x, z becomes
    // -0.707.
    q[0] = sqrt(fmax(0.0, 1 + r[0][0] + r[1][1] + r[2][2])) / 2;
    q[1] = copysign(sqrt(fmax(0.0, 1 + r[0][0] - r[1][1] - r[2][2])) / 2, r[2][1] - r[1][2]);
    q[2] = copysign(sqrt(fmax(0.0, 1 - r[0][0] + r[1][1] - r[2][2])) / 2, r[0][2] - r[2][0]);
    q[3] = copysign(sqrt(fmax(0.0, 1 - r[0][0] - r[1][1] + r[2][2])) / 2, r[1][0] - r[0][1]);
}

std::string nodeKind(const tinygltf::Node& node)
{
    // Any string is passed on as it stands, so it is for the caller to compare it with the kinds
    // it knows.
    if (node.extras.IsObject() && node.extras.Has("ruvu") && node.extras.Get("ruvu").IsString())
        return node.extras.Get("ruvu").Get<std::string>();
    return "";
}

int addMaterialName(const tinygltf::Model& gltf, int gltfMaterial, std::vector<std::string>& materials,
                    std::string& error)
{
    const size_t kMaxMaterialName = 39;
    std::string name = "stock\\white_diffuse";
    if (gltfMaterial >= 0 && gltfMaterial < (int)gltf.materials.size() && !gltf.materials[gltfMaterial].name.empty())
        name = gltf.materials[gltfMaterial].name;
    // Names are compared without regard to case and the first spelling is kept: "Brick" and then
    // "brick" share one index.
    for (size_t i = 0; i < materials.size(); i++)
        if (!strcasecmp(materials[i].c_str(), name.c_str()))
            return (int)i;
    if (name.size() > kMaxMaterialName) {
        error = "the material name '" + name + "' is longer than 39 characters";
        return -1;
    }
    // New names go only at the end, so indices given out earlier stay valid.
    materials.push_back(name);
    return (int)materials.size() - 1;
}

bool loadGltf(const std::string& path, tinygltf::Model& gltf, int* scene, std::string& error)
{
    if (!loadGltfFile(path, gltf, error))
        return false;
    *scene = gltf.defaultScene >= 0 ? gltf.defaultScene : 0;
    // This also catches a file with no scenes at all, where the index falls back to 0.
    if (*scene >= (int)gltf.scenes.size()) {
        error = "the file has no scene";
        return false;
    }
    return true;
}

namespace {

bool walkNode(const tinygltf::Model& gltf, int index, const SMatrix& parent, int depth,
              const std::function<bool(int, const tinygltf::Node&, const SMatrix&)>& visit, std::string& error)
{
    // The depth limit also ends the walk when a node is its own descendant, which would otherwise
    // recurse without end. Roots are at depth 0.
    if (index < 0 || index >= (int)gltf.nodes.size() || depth > 64) {
        error = "the scene's node tree is broken";
        return false;
    }
    const tinygltf::Node& node = gltf.nodes[index];
    const SMatrix world = parent * localMatrix(node);
    // The node is visited before its children. A false answer unwinds the whole walk, and error is
    // left as the callback set it.
    if (!visit(index, node, world))
        return false;
    for (int child : node.children)
        if (!walkNode(gltf, child, world, depth + 1, visit, error))
            return false;
    return true;
}

} // namespace

bool walkGltfScene(const tinygltf::Model& gltf, int scene,
                   const std::function<bool(int, const tinygltf::Node&, const SMatrix&)>& visit, std::string& error)
{
    // The scene index is used unchecked, so it must be one that loadGltf has accepted.
    for (int root : gltf.scenes[scene].nodes)
        if (!walkNode(gltf, root, SMatrix::identity(), 0, visit, error))
            return false;
    return true;
}
