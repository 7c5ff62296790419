// Rigid bodies of the physics core, as the rest of the engine sees them: an
// opaque record changed only through the Body functions. The record holds
// the state a body's owner may print when something went wrong with it.
#pragma once

#include "console/types.h"

struct phBody;
class CActor;

struct phGeom {
    s32 type;
    u32 flags;
    float pos[3];
    float lastPos[3];
    phGeom* next;     // the body's next geom
    phBody* body;     // null for a geom fixed in the world
    void* userData;   // the owner's word, compared by contact callbacks
    CActor* actor;    // the actor that owns the geom, or null
};

struct phBody {
    float pos[3];
    float lastPos[3];
    float linearVel[3];
    float lastLinearVel[3];
    float angularVel[3];
    float lastAngularVel[3];
    float forceAccumulator[3];
    float quat[4];              // w, x, y, z
    float rotation[9];          // row by row, body to world
    s32 tunnellingCount;
    u32 flags;
    float linearVelLimit;
    float mass;
    phGeom* firstGeom;
};

// The body's mass properties; the first field is the mass.
struct Mass {
    float mass;
    float centre[3];
    float inertia[9];
};

// The three floats of the body's velocities.
const float* BodyGetLinearVel(const phBody* body);
const float* BodyGetAngularVel(const phBody* body);
void BodyGetMass(const phBody* body, Mass* mass);

// The body's velocity at the world point (x, y, z) from its last step's
// linear and angular velocities, into velocity (3 floats).
void BodyGetLastPointVel(const phBody* body, float x, float y, float z, float* velocity);

// The actor that owns the geom, or null.
CActor* GeomGetActor(const phGeom* geom);

// One contact of a contact group: a world position and a unit normal that
// points from the group's first geom towards its second.
struct phContact {
    float pos[3];
    float normal[3];
};

// The contacts found between two geoms in one step.
struct phJointContactGroup {
    enum { kMaxContacts = 8 };
    phGeom* geom[2];
    int contactCount;
    phContact contacts[kMaxContacts];
};
