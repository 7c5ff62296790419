#include "physics/core/ph_body.h"

#include <string.h>

const float* BodyGetLinearVel(const phBody* body)
{
    return body->linearVel;
}

const float* BodyGetAngularVel(const phBody* body)
{
    return body->angularVel;
}

void BodyGetMass(const phBody* body, Mass* mass)
{
    memset(mass, 0, sizeof *mass);
    mass->mass = body->mass;
}

void BodyGetLastPointVel(const phBody* body, float x, float y, float z, float* velocity)
{
    const float* v = body->lastLinearVel;
    const float* w = body->lastAngularVel;
    const float r[3] = { x - body->lastPos[0], y - body->lastPos[1], z - body->lastPos[2] };
    velocity[0] = v[0] + w[1] * r[2] - w[2] * r[1];
    velocity[1] = v[1] + w[2] * r[0] - w[0] * r[2];
    velocity[2] = v[2] + w[0] * r[1] - w[1] * r[0];
}

CActor* GeomGetActor(const phGeom* geom)
{
    return geom ? geom->actor : nullptr;
}
