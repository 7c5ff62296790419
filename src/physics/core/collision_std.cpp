#include "physics/core/collision_std.h"

#include <math.h>
#include <new>

#include "core/memory/gtfo.h"
#include "physics/core/math_and_rotation.h"
#include "physics/core/velocity.h"

// ---- Bounds -------------------------------------------------------------------------------------

// A transformed geom's world pose before its bounds are taken. Unlike the
// pose update of the transform operations, the position before the move
// stays in prevPosition, unless the body holds it for the tunnelling test.
static void refreshTransformedPose(phGeom* geom)
{
    SGeomTransform* t = geom->transform;
    if (!t)
        return;
    if (!geom->body || geom->body->tunnelHoldCount == 0)
        for (int i = 0; i < 4; i++)
            t->prevWorldPosition[i] = t->worldPosition[i];
    transformWorldPose(t);
}

// aabb = position ± extent on each world axis.
static void setBounds(phGeom* geom, const float* extent)
{
    for (int i = 0; i < 3; i++) {
        geom->aabb[2 * i] = geom->position[i] - extent[i];
        geom->aabb[2 * i + 1] = geom->position[i] + extent[i];
    }
}

phSphere::phSphere(phSpace* space, float r) : phGeom(space, 1), radius(r)
{
    classId = eGeomSphere;
}

void phSphere::computeAABB()
{
    refreshTransformedPose(this);
    const float extent[3] = { radius, radius, radius };
    setBounds(this, extent);
}

phBox::phBox(phSpace* space, float lx, float ly, float lz) : phGeom(space, 1), lengths{ lx, ly, lz, 0.0f }
{
    classId = eGeomBox;
}

void phBox::computeAABB()
{
    refreshTransformedPose(this);
    const float* R = rotation;
    float extent[3];
    for (int i = 0; i < 3; i++)
        extent[i] = 0.5f * (fabsf(R[4 * i] * lengths[0]) + fabsf(R[4 * i + 1] * lengths[1]) +
                            fabsf(R[4 * i + 2] * lengths[2]));
    setBounds(this, extent);
}

phCapsule::phCapsule(phSpace* space, float r, float l) : phGeom(space, 1), radius(r), length(l)
{
    classId = eGeomCapsule;
}

void phCapsule::computeAABB()
{
    refreshTransformedPose(this);
    float extent[3];
    for (int i = 0; i < 3; i++)
        extent[i] = radius + 0.5f * fabsf(rotation[4 * i + 2] * length);
    setBounds(this, extent);
}

phPlane::phPlane(phSpace* space, float a, float b, float c, float d) : phGeom(space, 0), params{ a, b, c, d }
{
    classId = eGeomPlane;
}

void phPlane::computeAABB()
{
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = -999999.0f;
        aabb[2 * i + 1] = 999999.0f;
    }
}

// ---- Creation and parameters --------------------------------------------------------------------

template <typename T>
static T* checked(T* geom)
{
    if (!geom)
        GTFO("Out of memory");
    return geom;
}

phGeom* CreateSphere(phSpace* space, float radius)
{
    return checked(new (std::nothrow) phSphere(space, radius));
}

phGeom* CreateBox(phSpace* space, float lx, float ly, float lz)
{
    return checked(new (std::nothrow) phBox(space, lx, ly, lz));
}

phGeom* CreateCapsule(phSpace* space, float radius, float length)
{
    return checked(new (std::nothrow) phCapsule(space, radius, length));
}

phGeom* CreatePlane(phSpace* space, float a, float b, float c, float d)
{
    float n[4] = { a, b, c, 0.0f };
    Normalize3(n);
    return checked(new (std::nothrow) phPlane(space, n[0], n[1], n[2], d));
}

void GeomSphereSetRadius(phGeom* geom, float radius)
{
    static_cast<phSphere*>(geom)->radius = radius;
    GeomMoved(geom);
}

float GeomSphereGetRadius(phGeom* geom)
{
    return static_cast<phSphere*>(geom)->radius;
}

void GeomBoxSetLengths(phGeom* geom, float lx, float ly, float lz)
{
    phBox* box = static_cast<phBox*>(geom);
    box->lengths[0] = lx;
    box->lengths[1] = ly;
    box->lengths[2] = lz;
    GeomMoved(geom);
}

void GeomBoxGetLengths(phGeom* geom, float* out)
{
    const phBox* box = static_cast<phBox*>(geom);
    out[0] = box->lengths[0];
    out[1] = box->lengths[1];
    out[2] = box->lengths[2];
}

void GeomCapsuleSetParams(phGeom* geom, float radius, float length)
{
    phCapsule* capsule = static_cast<phCapsule*>(geom);
    capsule->radius = radius;
    capsule->length = length;
    GeomMoved(geom);
}

void GeomCapsuleGetParams(phGeom* geom, float* radius, float* length)
{
    const phCapsule* capsule = static_cast<phCapsule*>(geom);
    *radius = capsule->radius;
    *length = capsule->length;
}

void GeomPlaneGetParams(phGeom* geom, float* out)
{
    const phPlane* plane = static_cast<phPlane*>(geom);
    for (int i = 0; i < 4; i++)
        out[i] = plane->params[i];
}

int GeomGetSizeInBytes(phGeom* geom)
{
    int size;
    switch (geom->classId) {
    case eGeomSphere:
        size = (int)sizeof(phSphere);
        break;
    case eGeomBox:
        size = (int)sizeof(phBox);
        break;
    case eGeomCapsule:
        size = (int)sizeof(phCapsule);
        break;
    case eGeomPlane:
        size = (int)sizeof(phPlane);
        break;
    default:
        size = (int)sizeof(phGeom);
        break;
    }
    if (!geom->body && (geom->flags & kGeomOwnsPose))
        size += 16 * (int)sizeof(float);
    return size;
}
