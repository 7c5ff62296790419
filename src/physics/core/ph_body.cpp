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
