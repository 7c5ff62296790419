/*
 * Turns a walkable glTF scene into navigation data, and picks between that and the ordinary model
 * converter by the disc name. The scene walk hands each node to one reader, which moves its
 * corners into engine space, welds them and collects faces and parts. The collected lists then go
 * through the mesh builder and the block writer, and the version word is put in front. Welding has
 * to finish before the mesh is built, since faces are joined only by the corner numbers they
 * share.
 */
#include "navmesh_build.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <tuple>

#include "core/text/woxstring.h"
#include "gltf_read.h"
#include "model_build.h"
#include "world/navmesh_writer.h"

namespace {

// The navigation block's version in a set.
const u32 kNavVersion = 62;
// Kept for the whole mesh when no visited node gives an altitude.
const float kDefaultAltitude = 10.0f;
// Land and air together, 1 + 2.
const int kDefaultTerrain = 3;

// Gathers the state of one scene walk. Faces hold indices into vertices and parts, so both lists
// only grow while it runs. The model is held by reference and must outlive the reader.
struct SWalkableReader {
    const tinygltf::Model& gltf;
    std::vector<CVector> vertices;
    std::map<std::tuple<long, long, long>, int> welded;
    std::vector<SNavFace> faces;
    std::vector<SNavPartSource> parts;
    float altitude = kDefaultAltitude;
    std::string error;

    // The corner at the engine-space point, shared by every face that has
    // one at the same place.
    int corner(const CVector& p)
    {
        // Rounding to a grid makes the key exact: x = 1.23456 and x = 1.23458 both give 12346 and
        // weld. The first point in a cell fixes the position that later ones get.
        const auto key = std::make_tuple(lroundf(p.x * 10000.0f), lroundf(p.y * 10000.0f), lroundf(p.z * 10000.0f));
        const auto at = welded.find(key);
        if (at != welded.end())
            return at->second;
        vertices.push_back(p);
        welded[key] = (int)vertices.size() - 1;
        return (int)vertices.size() - 1;
    }

    // The first node of a name sets the part's terrain; a later node of that name gets the same
    // index and its own terrain is not read.
    int partNamed(const tinygltf::Node& node, const std::string& name)
    {
        for (size_t i = 0; i < parts.size(); i++)
            if (parts[i].name == name)
                return (int)i;
        SNavPartSource part;
        part.name = name;
        part.terrainMask = kDefaultTerrain;
        if (node.extras.IsObject() && node.extras.Has("terrain") && node.extras.Get("terrain").IsNumber())
            part.terrainMask = (int)node.extras.Get("terrain").GetNumberAsInt();
        parts.push_back(part);
        return (int)parts.size() - 1;
    }

    // Corners 4 4 7 9 4 become 4 7 9. A face with fewer than three corners left, such as a
    // triangle with two welded corners, is dropped without an error.
    bool addFace(std::vector<int> corners, int part)
    {
        // A corner repeated in a row is one corner.
        std::vector<int> face;
        for (int c : corners)
            if (face.empty() || face.back() != c)
                face.push_back(c);
        // The last corner also meets the first, which the loop above can't see.
        while (face.size() > 1 && face.front() == face.back())
            face.pop_back();
        if (face.size() < 3)
            return true;   // nothing to walk on
        faces.push_back(SNavFace{ face, part });
        return true;
    }

    bool readPrimitive(const tinygltf::Primitive& prim, const SMatrix& world, int part)
    {
        const auto position = prim.attributes.find("POSITION");
        if (position == prim.attributes.end()) {
            error = "a walkable primitive has no positions";
            return false;
        }
        std::vector<float> pos, idx;
        if (!readAccessor(gltf, position->second, 3, pos, error))
            return false;
        const size_t count = pos.size() / 3;
        if (prim.indices >= 0) {
            if (!readAccessor(gltf, prim.indices, 1, idx, error))
                return false;
        } else {
            // Without indices the vertices are used in their stored order, so the code below needs
            // just one path.
            for (size_t i = 0; i < count; i++)
                idx.push_back((float)i);
        }
        std::vector<int> corners;
        for (float f : idx) {
            const size_t i = (size_t)f;
            // Checked before pos is read at 3 * i, which would otherwise run past its end.
            if (i >= count) {
                error = "a walkable primitive names a vertex it lacks";
                return false;
            }
            const double in[3] = { pos[3 * i], pos[3 * i + 1], pos[3 * i + 2] };
            double out[3];
            world.point(in, out);
            // The node's transform comes first and the mirrored z after it, so welding compares
            // engine-space points across nodes.
            corners.push_back(corner(CVector((float)out[0], (float)out[1], (float)-out[2])));
        }
        // The whole corner list becomes one polygon here; splitting it would put extra edges
        // inside the face.
        if (prim.mode == TINYGLTF_MODE_TRIANGLE_FAN)
            return addFace(corners, part);
        // A mode of -1 is one that tinygltf was left without, and is taken as triangles.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
            error = "a walkable primitive is neither triangles nor a triangle fan";
            return false;
        }
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
            addFace({ corners[t], corners[t + 1], corners[t + 2] }, part);
        return true;
    }

    // One node of the scene: a part of its mesh's faces.
    bool visit(int index, const tinygltf::Node& node, const SMatrix& world)
    {
        // A node without a mesh makes no part, and its extras are not read.
        if (node.mesh < 0)
            return true;
        if (node.mesh >= (int)gltf.meshes.size()) {
            error = "a node names a missing mesh";
            return false;
        }
        const std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        const int part = partNamed(node, name);
        // There is one altitude for the whole mesh, so the last visited node that gives one wins.
        if (node.extras.IsObject() && node.extras.Has("altitude") && node.extras.Get("altitude").IsNumber())
            altitude = (float)node.extras.Get("altitude").GetNumberAsDouble();
        for (const tinygltf::Primitive& prim : gltf.meshes[node.mesh].primitives)
            if (!readPrimitive(prim, world, part))
                return false;
        return true;
    }
};

} // namespace

// On failure nav keeps its old contents, as it is cleared only once the block is written.
bool convertWalkableGltf(const std::string& path, std::vector<u8>& nav, std::string& error)
{
    tinygltf::Model gltf;
    int scene = 0;
    if (!loadGltf(path, gltf, &scene, error))
        return false;
    SWalkableReader reader{ gltf, {}, {}, {}, {} };
    std::string walkError;
    if (!walkGltfScene(gltf, scene, [&reader](int index, const tinygltf::Node& node, const SMatrix& world) {
            return reader.visit(index, node, world);
        }, walkError)) {
        // The reader's own message says what was wrong in the node; the walk's message is used
        // when the reader gave none.
        error = reader.error.empty() ? walkError : reader.error;
        return false;
    }
    if (reader.faces.empty()) {
        error = "the walkable scene has no faces";
        return false;
    }
    SNavMeshSource mesh;
    DynamicString reason;
    if (!buildNavMeshSource(reader.vertices, reader.faces, reader.parts, reader.altitude, mesh, reason)) {
        error = (const char*)reason;
        return false;
    }
    const std::vector<u8> block = writeNavMeshBlock(mesh);
    nav.clear();
    // Lowest byte first whatever the host's byte order: 62 is written as 3E 00 00 00.
    for (int i = 0; i < 4; i++)
        nav.push_back((u8)(kNavVersion >> (8 * i)));
    nav.insert(nav.end(), block.begin(), block.end());
    return true;
}

bool buildGltfSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    // The folder is matched in any letter case and with either slash.
    if (strncasecmp(discName.c_str(), "sets\\", 5) != 0 && strncasecmp(discName.c_str(), "sets/", 5) != 0)
        return buildModelSource(sourcePath, discName, bytes, error);
    std::vector<u8> nav;
    if (!convertWalkableGltf(sourcePath, nav, error))
        return false;
    bytes.assign((const char*)nav.data(), nav.size());
    // "sets\caves.gltf" becomes "sets\caves.nav". The name changes only after the conversion has
    // succeeded.
    discName = discName.substr(0, discName.rfind('.')) + ".nav";
    return true;
}
