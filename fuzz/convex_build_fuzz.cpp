// Feeds outside bytes, read as a triangle mesh, to the convex geom's builder
// and the mesh mass integration, as the physics world builds a model part's
// convex geom: a 16-bit vertex count and triangle count (little-endian),
// the vertices (three 32-bit floats each) and the triangles (three 16-bit
// vertex indices each); counts larger than the bytes that follow are cut
// to them. A build or mass may end only in the builder's and the mass
// functions' own refusals. A hull that builds must list faces of 3 to 16
// corners and edges that name its vertices, and, when its vertices are
// finite, collide with a plane, a sphere and itself into finite contacts
// with unit normals.

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/memory/scratch.h"
#include "fuzz_support.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_convex.h"

namespace {

void check(bool ok, const char* rule)
{
    checkFuzzRule(ok, "convex_build", rule);
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// The refusals by which the builder and the mass functions turn bad meshes
// away (their numbers vary with the mesh).
void expectRefusal(const std::string& message)
{
    static const char* const kRefusals[] = {
        "phConvex::setParams - ConvexHull with no faces, and ",
        "phConvex::setParams - ConvexHull not at least 3 edges, ",
        "phConvex::setParams - ConvexHull beyond the limit of ",
        "phConvex::setParams - Triangle ",
        "phConvex::setParams - Can't alloc ",
        "Non-Positive vertex or face count in mesh mass calculation",
        "Vertex index ",
        "Mass is negative",
        "I is not positive definite",
    };
    for (const char* r : kRefusals)
        if (startsWith(message, r))
            return;
    expectFatalMessage(message, {});
}

void checkContacts(const ContactGeom* contacts, int n)
{
    check(n >= 0 && n <= kConvexMaxContacts, "at most 12 contacts");
    for (int i = 0; i < n; i++) {
        const ContactGeom& c = contacts[i];
        const float len = c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2];
        check(isfinite(c.position[0]) && isfinite(c.position[1]) && isfinite(c.position[2]) && isfinite(c.depth),
              "contacts are finite");
        check(fabsf(len - 1.0f) < 1e-3f, "contact normals are unit");
        check(c.depth >= 0.0f, "depths are not negative");
    }
}

void checkHull(phConvex* g, const std::vector<float>& verts, const std::vector<unsigned short>& tris)
{
    for (int f = 0; f < g->faceCount; f++) {
        int n = 0;
        while (n < 16 && g->faceVerts[f][n] != 0xFF) {
            check(g->faceVerts[f][n] < g->vertexCount, "faces name vertices");
            n++;
        }
        check(n >= 2, "a face lists its corners");
    }
    for (int e = 0; e < g->edgeCount; e++)
        check(g->edges[e].v[0] < g->vertexCount && g->edges[e].v[1] < g->vertexCount, "edges name vertices");
    for (float v : verts)
        if (!isfinite(v) || fabsf(v) > 1e6f)
            return;
    GeomSetPosition(g, 0.25f, -0.5f, 0.125f);
    g->computeAABB();
    phGeom* plane = CreatePlane(nullptr, 0, 1, 0, 0);
    phGeom* sphere = CreateSphere(nullptr, 0.75f);
    // The same mesh builds the same hull again.
    phGeom* twin = CreateConvex(nullptr, verts.data(), g->vertexCount, tris.data(), (int)tris.size() / 3, nullptr,
                                nullptr);
    GeomSetPosition(twin, 0.5f, 0.25f, 0);
    twin->computeAABB();
    ContactGeom contacts[kConvexMaxContacts];
    checkContacts(contacts, Collide(g, plane, kConvexMaxContacts, contacts, (int)sizeof(ContactGeom)));
    GeomSetPosition(sphere, 0.5f, 0, 0);
    sphere->computeAABB();
    checkContacts(contacts, Collide(g, sphere, kConvexMaxContacts, contacts, (int)sizeof(ContactGeom)));
    checkContacts(contacts, Collide(g, twin, kConvexMaxContacts, contacts, (int)sizeof(ContactGeom)));
    GeomDestroy(twin);
    GeomDestroy(sphere);
    GeomDestroy(plane);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!gScratchMemory)
        initScratchMemory();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (!gScratchMemory)
        initScratchMemory();
    if (size < 4 || size > 65536)
        return 0;
    int vertexCount = data[0] | data[1] << 8;
    int triangleCount = data[2] | data[3] << 8;
    size_t at = 4;
    if ((size_t)vertexCount * 12 > size - at)
        vertexCount = (int)((size - at) / 12);
    std::vector<float> verts((size_t)vertexCount * 3);
    if (!verts.empty())
        memcpy(verts.data(), data + at, verts.size() * sizeof(float));
    at += verts.size() * sizeof(float);
    if ((size_t)triangleCount * 6 > size - at)
        triangleCount = (int)((size - at) / 6);
    std::vector<unsigned short> tris((size_t)triangleCount * 3);
    if (!tris.empty())
        memcpy(tris.data(), data + at, tris.size() * sizeof(unsigned short));

    // Made here rather than by CreateConvex, so that a refused build's geom
    // and whatever it had taken are given back.
    phConvex* g = new phConvex(nullptr);
    std::string message;
    char warning[kConvexWarnTextSize];
    bool warned = false;
    if (catchFatalExit(
            [&] {
                g->setParams(verts.data(), vertexCount, (const unsigned short(*)[3])tris.data(), triangleCount, warning,
                             &warned);
            },
            &message)) {
        expectRefusal(message);
    } else {
        check(g->faceCount > 0 && g->edgeCount >= 3, "a built hull has faces and edges");
        check(!warned || memchr(warning, 0, sizeof warning) != nullptr, "the warning is one terminated line");
        checkHull(g, verts, tris);
    }
    GeomDestroy(g);
    Mass m;
    if (catchFatalExit([&] { MassSetConvex(&m, 1.0f, verts.data(), vertexCount, tris.data(), triangleCount); },
                       &message))
        expectRefusal(message);
    return 0;
}
