// Closed triangle meshes for the tests of convex geoms, their mass and
// their colliders: vertices three floats each, triangles three indices each,
// wound counter-clockwise seen from outside.
#pragma once

#include <vector>

struct SMeshSource {
    std::vector<float> verts;
    std::vector<unsigned short> tris;

    int vertexCount() const { return (int)verts.size() / 3; }
    int triangleCount() const { return (int)tris.size() / 3; }
    void addVertex(float x, float y, float z) { verts.insert(verts.end(), { x, y, z }); }
    void addTriangle(int a, int b, int c)
    {
        tris.insert(tris.end(), { (unsigned short)a, (unsigned short)b, (unsigned short)c });
    }
};

// The axis-aligned box centred on (cx, cy, cz) with the given full sides:
// vertex k takes the high side on x for bit 0, y for bit 1, z for bit 2;
// two triangles a face, each face's diagonal from its lowest-numbered
// corner unless flipDiagonals.
inline SMeshSource boxMesh(float sx, float sy, float sz, float cx = 0, float cy = 0, float cz = 0,
                           bool flipDiagonals = false)
{
    SMeshSource m;
    for (int k = 0; k < 8; k++)
        m.addVertex(cx + (k & 1 ? 0.5f : -0.5f) * sx, cy + (k & 2 ? 0.5f : -0.5f) * sy,
                    cz + (k & 4 ? 0.5f : -0.5f) * sz);
    // Each face's corners counter-clockwise seen from outside.
    static const int kFaces[6][4] = { { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 1, 5, 4 },
                                      { 2, 6, 7, 3 }, { 0, 2, 3, 1 }, { 4, 5, 7, 6 } };
    for (const auto& f : kFaces) {
        if (flipDiagonals) {
            m.addTriangle(f[1], f[2], f[3]);
            m.addTriangle(f[3], f[0], f[1]);
        } else {
            m.addTriangle(f[0], f[1], f[2]);
            m.addTriangle(f[2], f[3], f[0]);
        }
    }
    return m;
}

// The regular tetrahedron with corners at alternate corners of the cube
// of side 2 about the origin.
inline SMeshSource tetrahedronMesh()
{
    SMeshSource m;
    m.addVertex(1, 1, 1);
    m.addVertex(1, -1, -1);
    m.addVertex(-1, 1, -1);
    m.addVertex(-1, -1, 1);
    m.addTriangle(0, 1, 2);
    m.addTriangle(0, 3, 1);
    m.addTriangle(0, 2, 3);
    m.addTriangle(1, 3, 2);
    return m;
}

// A prism of n sides (a cylinder's hull shape) about the y axis, radius r
// and the given length: top corners, then bottom ones, then the triangles.
inline SMeshSource prismMesh(int n, float r, float length)
{
    SMeshSource m;
    for (int half = 0; half < 2; half++)
        for (int i = 0; i < n; i++) {
            const float theta = 6.2831853f * (float)i / (float)n;
            m.addVertex(r * __builtin_sinf(theta), half ? -0.5f * length : 0.5f * length, r * __builtin_cosf(theta));
        }
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        m.addTriangle(i, n + i, n + j);
        m.addTriangle(n + j, j, i);
    }
    for (int k = 1; k <= n - 2; k++) {
        m.addTriangle(0, k, k + 1);
        m.addTriangle(n, n + k + 1, n + k);
    }
    return m;
}
