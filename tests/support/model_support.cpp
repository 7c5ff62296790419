/*
 * Builds model files from simple shapes and loads them through the model cache. The shape makers
 * produce vertex and triangle lists that end in meshPart, which encodes them as a render packet,
 * and modelFileBytes turns a finished model into file bytes. The fixture starts textures, then
 * materials, then models, and stops them in reverse. A test puts its model on the fixture's disc
 * with addModel before it asks for it with load.
 */
#include "support/model_support.h"

#include <gtest/gtest.h>
#include <math.h>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/material_cache.h"
#include "render/resources/model_cache.h"
#include "render/resources/renderpacket_writer.h"
#include "render/resources/texture_cache.h"
#include "support/disc_support.h"
#include "support/material_support.h"

namespace {

// A box part whose faces are wound clockwise or counter-clockwise seen
// from outside.
SModelFilePart woundBoxPart(const std::string& name, int material, const CBoundingBox3D& box, bool clockwise)
{
    // The faces don't share corners: each has four vertices of its own, 24 in all, because a
    // corner needs a different normal on each of the three faces it touches.
    std::vector<f32> positions, normals, uvs;
    std::vector<u32> triangles;
    const CVector c = (box.min + box.max) * 0.5f;
    const CVector half = (box.max - box.min) * 0.5f;
    const float h[3] = { half.x, half.y, half.z };
    const float n[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    // Faces come in pairs along an axis, the positive one first: f = 3 is the -y face, with z and
    // x across it. The axes stay in cyclic order, so a × b points along the positive axis, which
    // the choice of winding below depends on.
    for (int f = 0; f < 6; f++) {
        // Two axes across the face.
        const int axis = f / 2, a = (axis + 1) % 3, b = (axis + 2) % 3;
        const u32 base = (u32)(positions.size() / 3);
        const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (const auto& k : corners) {
            float p[3];
            p[axis] = n[f][axis] * h[axis];
            p[a] = k[0] * h[a];
            p[b] = k[1] * h[b];
            positions.insert(positions.end(), { c.x + p[0], c.y + p[1], c.z + p[2] });
            normals.insert(normals.end(), { n[f][0], n[f][1], n[f][2] });
            uvs.insert(uvs.end(), { (k[0] + 1) / 2, (k[1] + 1) / 2 });
        }
        // The corners run so that base, base + 1, base + 2 has its right-handed normal along the
        // positive axis. That points out of a positive face but into the box on a negative one, so
        // the two need opposite orders to be wound alike. With clockwise set, the right-handed
        // normal points out on all six.
        if ((n[f][axis] > 0) == clockwise)
            triangles.insert(triangles.end(), { base, base + 1, base + 2, base, base + 2, base + 3 });
        else
            triangles.insert(triangles.end(), { base, base + 2, base + 1, base, base + 3, base + 2 });
    }
    return meshPart(name, material, positions, normals, uvs, triangles, box);
}

} // namespace

SModelFilePart meshPart(const std::string& name, int material, const std::vector<f32>& positions,
                        const std::vector<f32>& normals, const std::vector<f32>& uvs,
                        const std::vector<u32>& triangles, const CBoundingBox3D& box)
{
    // The mesh only points into the caller's arrays, which is enough because it is used up by the
    // write below. The vertex count comes from the positions alone, so normals and uvs must cover
    // as many vertices.
    SPacketMesh mesh;
    mesh.positions = positions.data();
    mesh.normals = normals.data();
    mesh.texCoords = uvs.data();
    mesh.vertexCount = (int)positions.size() / 3;
    mesh.triangles = triangles.data();
    mesh.triangleCount = (int)triangles.size() / 3;
    SPacketLayout layout;
    layout.format = 7;
    layout.indexSize = 2;
    layout.posFrac = 255;
    layout.tex0Frac = 255;
    SModelFilePart part;
    part.name = name;
    part.material = material;
    DynamicString error;
    EXPECT_TRUE(writeRenderPacket(mesh, layout, part.packet, error)) << (const char*)error;
    part.vertexCount = mesh.vertexCount;
    part.polygonCount = mesh.triangleCount;
    part.box = box;
    return part;
}

SModelFilePart roundPart(const std::string& name, int material, const CVector& base, float radius, float height,
                         int sides, bool sphere)
{
    std::vector<f32> positions, normals, uvs;
    std::vector<u32> triangles;
    // There is one ring more than this number: a sphere of 8 sides has 4 bands between 5 rings,
    // and a prism has 3 bands between 4. A sphere needs at least 2 sides, as rings is also a
    // divisor below.
    const int rings = sphere ? sides / 2 : 3;
    // Rings from the bottom to the top; a prism's are its bottom cap's
    // centre, its bottom and top edges and its top cap's centre.
    for (int r = 0; r <= rings; r++) {
        float y, across, ny;
        if (sphere) {
            // The angle climbs from -π/2 at the bottom to π/2 at the top. Adding the radius to y
            // rests the sphere on base instead of centring it there, so y runs from 0 to twice the
            // radius.
            const float a = -1.5707964f + 3.1415927f * (float)r / (float)rings;
            y = radius * sinf(a) + radius;
            across = radius * cosf(a);
            ny = sinf(a);
        } else {
            y = r < 2 ? 0.0f : height;
            across = (r == 0 || r == 3) ? 0.0f : radius;
            ny = r < 2 ? -1.0f : 1.0f;
        }
        // k goes up to sides itself, so the first column is repeated at the end of the ring: the
        // seam needs u = 0 and u = 1 at the same position.
        for (int k = 0; k <= sides; k++) {
            const float a = 6.2831855f * (float)k / (float)sides;
            const float c = cosf(a), s = sinf(a);
            positions.insert(positions.end(), { base.x + across * c, base.y + y, base.z + across * s });
            // What is left of a unit normal once its height is ny: 0.6 up leaves 0.8 across.
            const float side = sphere ? sqrtf(1.0f - ny * ny) : 0.0f;
            normals.insert(normals.end(), { side * c, ny, side * s });
            uvs.insert(uvs.end(), { (float)k / (float)sides, (float)r / (float)rings });
        }
    }
    const u32 row = (u32)sides + 1;
    for (u32 r = 0; r < (u32)rings; r++) {
        for (u32 k = 0; k < (u32)sides; k++) {
            // i0 and i1 are on the lower ring, with i2 and i3 next to them on the upper one. With
            // 8 sides a row is 9 vertices, so r = 1 and k = 2 give 11, 12, 20 and 21. Where a ring
            // closes to a point, one triangle of the pair has no area.
            const u32 i0 = r * row + k, i1 = i0 + 1, i2 = i0 + row, i3 = i2 + 1;
            // Clockwise seen from outside, as the back end's fronts are:
            // the rings climb (or, on a prism's top cap, close in) as k
            // turns from x to z, so (i0, i3, i1) has its right-handed
            // normal pointing out, as boxPart's faces do.
            triangles.insert(triangles.end(), { i0, i3, i1, i0, i2, i3 });
        }
    }
    // The box takes the full radius in x and z, so with few sides it can be larger than the mesh.
    const float top = sphere ? 2.0f * radius : height;
    return meshPart(name, material, positions, normals, uvs, triangles,
                    CBoundingBox3D(base - CVector(radius, 0, radius), base + CVector(radius, top, radius)));
}

SModelFilePart cubePart(const std::string& name, int material, const CVector& c, float h)
{
    // h is half the edge, so 1 about the origin spans -1 to 1. The winding is the reverse of
    // boxPart's, so the two can't be swapped where facing matters.
    return woundBoxPart(name, material, CBoundingBox3D(c - CVector(h, h, h), c + CVector(h, h, h)), false);
}

SModelFilePart boxPart(const std::string& name, int material, const CBoundingBox3D& box)
{
    return woundBoxPart(name, material, box, true);
}

SModelFileCollision boxCollision(const std::string& name, int node, const CBoundingBox3D& box, u8 groundType)
{
    SModelFileCollision c;
    c.name = name;
    c.node = node;
    // The bits of i choose the corner, bit 0 for x, bit 1 for y and bit 2 for z: corner 5 is at
    // max x, min y, max z. The quads below are written for this numbering.
    for (int i = 0; i < 8; i++)
        c.vertices.push_back(CVector(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                     i & 4 ? box.max.z : box.min.z));
    // Each face's corners in turn seen from outside, clockwise in these
    // axes, so that (v1 − v0) × (v2 − v1) points out.
    static const u16 kQuads[6][4] = { { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 1, 5, 4 },
                                      { 2, 6, 7, 3 }, { 0, 2, 3, 1 }, { 4, 5, 7, 6 } };
    for (const auto& q : kQuads)
        c.indices.insert(c.indices.end(), { q[0], q[1], q[2], q[0], q[2], q[3] });
    // Six faces of two triangles make 12, and all get the same ground type.
    c.triangleBytes.assign(12, groundType);
    return c;
}

SModelFile sampleModelFile(int frames)
{
    SModelFile m;
    m.materials = { "plain", "glass" };
    m.parts.push_back(cubePart("body", 0, CVector(0, 0, 0), 1));
    m.parts.push_back(cubePart("lid", 1, CVector(0, 2, 0), 0.5f));
    SModelFileCollision hull;
    hull.name = "hull";
    hull.node = 0;
    hull.vertices = { CVector(-1, -1, -1), CVector(1, -1, -1), CVector(1, 3, -1), CVector(-1, 3, 1) };
    hull.indices = { 0, 1, 2, 0, 2, 3 };
    m.collisions.push_back(hull);
    m.tags = { "handle" };
    m.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 3, 1));
    m.frameCount = frames;
    // Equals the two parts, the collision and the tag added together, so adding one to the sample
    // means raising this too.
    const int nodes = 4;
    m.partTree.assign(nodes, 0xFFFF);
    for (int f = 0; f < frames; f++) {
        m.rotations.push_back(std::vector<CQuat>(nodes, CQuat(1, 0, 0, 0)));
        std::vector<CVector> t;
        // All nodes move 1 along x with each frame, and node 3 also sits 5 up, so that it stands
        // out: in frame 2 it is at (2, 5, 0) and the others at (2, 0, 0).
        for (int n = 0; n < nodes; n++)
            t.push_back(CVector((float)f, n == 3 ? 5.0f : 0.0f, 0));
        m.translations.push_back(t);
    }
    return m;
}

std::string modelFileBytes(const SModelFile& model)
{
    const std::vector<u8> bytes = writeModelFile(model);
    return std::string(bytes.begin(), bytes.end());
}

void addModelMaterials(CScopedDiscRoot& disc)
{
    addStockMaterials(disc);
    addBuiltInTextures(disc);
    // These two names are the ones sampleModelFile lists, so its materials are found on the disc.
    disc.addFile("materials/plain.mtb", materialFileBytes(makeMaterial("white.tga")));
    disc.addFile("materials/glass.mtb", materialFileBytes(makeMaterial("white.tga", 0, kMaterialAlphaBlend)));
}

void addOverlayModels(CScopedDiscRoot& disc)
{
    addBuiltInTextures(disc);
    disc.addFile("materials/plain.mtb", materialFileBytes(makeMaterial("white.tga")));
    SModelFile cube;
    cube.materials = { "plain" };
    // Centred 1 up with a half edge of 1, the cube stands on y = 0 and reaches y = 2.
    cube.parts.push_back(cubePart("body", 0, CVector(0, 1, 0), 1));
    cube.box = cube.parts[0].box;
    // Both names get the same bytes, so the two models differ in name only.
    const std::string bytes = modelFileBytes(cube);
    for (const char* name : { "50GallonDrumGreen", "weap_m16" })
        disc.addFile(std::string("models/") + name + ".smb", bytes);
}

void ModelCacheTest::SetUp()
{
    initTexture(768);
    // The files must be on the disc before the material cache starts, because it loads the stock
    // materials as it does so.
    addModelMaterials(disc);
    CMaterialCache::init();
    CModelCache::init();
}

void ModelCacheTest::TearDown()
{
    CModelCache::kill();
    CMaterialCache::kill();
    killTexture();
}

void ModelCacheTest::addModel(const std::string& name, const SModelFile& file)
{
    disc.addFile("models/" + name + ".smb", modelFileBytes(file));
}

CModel* ModelCacheTest::load(const char* name, std::string* error)
{
    DynamicString reason;
    CStrList warnings;
    CModel* m = CModelCache::load(name, reason, warnings);
    // The reason is handed over whether or not the load worked, replacing what the caller's string
    // held. The warnings are dropped.
    if (error)
        *error = (const char*)reason;
    return m;
}
