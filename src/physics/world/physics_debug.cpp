// The physics world's debug drawing: each geom of a space as a translucent
// primitive in a colour that tells whether it is static, asleep, resting,
// awake or locked.
#include "physics/world/physics.h"

#include <string.h>

#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "render/scene/display_list.h"
#include "render/scene/display_list_prim.h"

namespace {

// ARGB, a quarter opaque.
const u32 kColourStaticEnabled = 0x3F9900CC;
const u32 kColourGeomDisabled = 0x3FFF9900;
const u32 kColourLocked = 0x3F000000;
const u32 kColourBodyDisabled = 0x3FFF0000;
const u32 kColourResting = 0x3F0000FF;
const u32 kColourAwake = 0x3F00FF00;

// Longer capsules are left undrawn.
const float kLongestDrawnCapsule = 3.0f;
// The corners of a drawn plane lie this far out on its two free axes.
const float kPlaneHalfSize = 10.0f;

u32 stateColour(const phGeom* g)
{
    const bool enabled = (g->flags & kGeomEnabled) != 0;
    phBody* b = g->body;
    if (!b)
        return enabled ? kColourStaticEnabled : kColourGeomDisabled;
    if (BodyIsLocked(b))
        return kColourLocked;
    if (!enabled)
        return kColourGeomDisabled;
    if (!BodyIsEnabled(b))
        return kColourBodyDisabled;
    return BodyIsAutoDisableCandidate(b) ? kColourResting : kColourAwake;
}

CVector columnOf(const float* R, int column)
{
    return CVector(R[column], R[4 + column], R[8 + column]);
}

void addSphere(CDisplayList& dl, const CVector& centre, float radius, u32 colour)
{
    CDisplayListPrim_Sphere sphere;
    sphere.setDefaults();
    sphere.centre = centre;
    sphere.radius = radius;
    sphere.colour = colour;
    dl.addPrim3D(sphere);
}

// A cylinder from start to end, its ends closed.
void addCylinder(CDisplayList& dl, const CVector& start, const CVector& end, float radius, u32 colour)
{
    CDisplayListPrim_Cylinder cylinder;
    cylinder.setDefaults();
    cylinder.start = start;
    cylinder.end = end;
    cylinder.radius = radius;
    cylinder.colour = colour;
    dl.addPrim3D(cylinder);
}

void addPlane(CDisplayList& dl, phGeom* geom, u32 colour)
{
    float p[4];
    GeomPlaneGetParams(geom, p);
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    if (a == 0.0f && b == 0.0f && c == 0.0f)
        return;
    // The solved axis: x when a is not 0, else y, else z.
    const int solved = a != 0.0f ? 0 : b != 0.0f ? 1 : 2;
    const float k[3] = { a, b, c };
    const float signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    CDisplayListPrim_SimpleMesh mesh;
    mesh.setDefaults();
    mesh.vertexCount = 4;
    for (int i = 0; i < 4; i++) {
        float v[3];
        int free = 0;
        for (int axis = 0; axis < 3; axis++)
            if (axis != solved)
                v[axis] = kPlaneHalfSize * signs[i][free++];
        float rest = d;
        for (int axis = 0; axis < 3; axis++)
            if (axis != solved)
                rest -= k[axis] * v[axis];
        v[solved] = rest / k[solved];
        mesh.vertices[i] = CVector(v[0], v[1], v[2]);
    }
    // Two triangles, and the same again wound the other way round, so that
    // the plane shows from either side.
    const int faces[16] = { 3, 0, 1, 2, 3, 0, 2, 3, 3, 2, 1, 0, 3, 3, 2, 0 };
    mesh.faceCount = 4;
    memcpy(mesh.faces, faces, sizeof faces);
    mesh.colour = colour;
    dl.addPrim3D(mesh);
}

// The hull's faces at the pose (R: 3 rows of 4), as outlines of up to 16
// corners wound as the hull's; a hull larger than one mesh record goes in
// as many records as it needs.
void addConvex(CDisplayList& dl, phGeom* geom, const float* P, const float* R, u32 colour)
{
    CVector* local = nullptr;
    u8(*faces)[16] = nullptr;
    SCollisionConvexHull::SEdge* edges = nullptr;
    int vertexCount = 0, faceCount = 0, edgeCount = 0;
    CVector centre;
    GeomConvexGetParamsLocal(geom, &local, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    if (!local || !faces || vertexCount <= 0 || faceCount <= 0)
        return;
    CDisplayListPrim_SimpleMesh mesh;
    int meshIndex[256];
    auto start = [&]() {
        mesh.setDefaults();
        mesh.vertexCount = 0;
        mesh.faceCount = 0;
        mesh.colour = colour;
        for (int& m : meshIndex)
            m = -1;
    };
    int words = 0;
    start();
    for (int f = 0; f < faceCount; f++) {
        int corners = 0;
        while (corners < 16 && faces[f][corners] != 0xFF && faces[f][corners] < vertexCount)
            corners++;
        if (corners < 3)
            continue;
        int fresh = 0;
        for (int c = 0; c < corners; c++)
            fresh += meshIndex[faces[f][c]] < 0;
        if (mesh.vertexCount + fresh > CDisplayListPrim_SimpleMesh::kMaxVertices ||
            words + 1 + corners > CDisplayListPrim_SimpleMesh::kMaxFaceWords) {
            dl.addPrim3D(mesh);
            start();
            words = 0;
        }
        mesh.faces[words++] = corners;
        for (int c = 0; c < corners; c++) {
            const int v = faces[f][c];
            if (meshIndex[v] < 0) {
                const CVector& l = local[v];
                meshIndex[v] = mesh.vertexCount;
                mesh.vertices[mesh.vertexCount++] =
                    CVector(R[0] * l.x + R[1] * l.y + R[2] * l.z + P[0], R[4] * l.x + R[5] * l.y + R[6] * l.z + P[1],
                            R[8] * l.x + R[9] * l.y + R[10] * l.z + P[2]);
            }
            mesh.faces[words++] = meshIndex[v];
        }
        mesh.faceCount++;
    }
    if (mesh.faceCount > 0)
        dl.addPrim3D(mesh);
}

} // namespace

void addGeomToDisplayList(CDisplayList& dl, phGeom* geom, u32 colour, const float* position, const float* rotation)
{
    const int cls = GeomGetClass(geom);
    if (!(geom->flags & kGeomOwnsPose) && !geom->body && !geom->transform && cls != eGeomPlane)
        return;
    if (cls == eGeomPlane) {
        addPlane(dl, geom, colour);
        return;
    }
    const float* P = position ? position : geom->position;
    const float* R = rotation ? rotation : geom->rotation;
    if (!P || !R)
        return;
    const CVector centre(P[0], P[1], P[2]);
    switch (cls) {
    case eGeomSphere:
        addSphere(dl, centre, GeomSphereGetRadius(geom), colour);
        break;
    case eGeomBox: {
        float sides[3];
        GeomBoxGetLengths(geom, sides);
        CDisplayListPrim_BoxSolid3D box;
        box.setDefaults();
        const CVector half(0.5f * sides[0], 0.5f * sides[1], 0.5f * sides[2]);
        box.box = CBoundingBox3D(half * -1.0f, half);
        box.position = centre;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                box.axes.m[3 * i + k] = R[4 * i + k];
        box.colour = colour;
        dl.addPrim3D(box);
        break;
    }
    case eGeomCapsule: {
        float radius, length;
        GeomCapsuleGetParams(geom, &radius, &length);
        if (length > kLongestDrawnCapsule)
            break;
        const CVector axis = columnOf(R, 2) * (0.5f * length);
        addCylinder(dl, centre - axis, centre + axis, radius, colour);
        addSphere(dl, centre - axis, radius, colour);
        addSphere(dl, centre + axis, radius, colour);
        break;
    }
    case eGeomCylinder: {
        // Along the geom's y axis, closed at both ends.
        float radius, length;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        const CVector axis = columnOf(R, 1) * (0.5f * length);
        addCylinder(dl, centre - axis, centre + axis, radius, colour);
        break;
    }
    case eGeomConvex:
        addConvex(dl, geom, P, R, colour);
        break;
    default:
        // The level set and spaces are not drawn.
        break;
    }
}

void CPhysics::addDebug3DToDisplayList(CDisplayList& dl, phSpace* drawn)
{
    if (!space || !space->firstGeom)
        return;
    if (!drawn)
        drawn = space;
    for (phGeom* g = drawn->firstGeom; g; g = g->next)
        addGeomToDisplayList(dl, g, stateColour(g), nullptr, nullptr);
}
