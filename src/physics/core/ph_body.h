// The physics core as the rest of the engine sees it so far: worlds that
// hold bodies, spaces that hold geoms, rigid bodies and box geoms, created
// and changed only through the World, Body, Geom and Mass functions. There
// is no world step yet: bodies keep the pose and velocities they are given.
// The records hold the state a body's owner may print when something went
// wrong with it.
#pragma once

#include "console/types.h"

struct phBody;
struct phJointContactGroup;
struct phSpace;
struct phWorld;
class CActor;

// Geom class ids.
enum EGeomClass {
    eGeomSphere = 0,
    eGeomBox = 1,
    eGeomCapsule = 2,
    eGeomCylinder = 3,
    eGeomConvex = 4,
    eGeomPlane = 5,
    eGeomSet = 6,   // the level's collision geometry
    eGeomSpace = 9,
};

// Surface materials: the physics world's contact rules read them.
enum EGeomMaterial : s32 {
    eGeomMaterialDefault = 0,
    eGeomMaterialRagdoll = 1,
    eGeomMaterialSticky = 2,
    eGeomMaterialSlick = 4,
    eGeomMaterialConveyor = 5,
    eGeomMaterialGlass = 8,
    eGeomMaterialCharacter = 12,
};

// Called with the geom's notify context and the contacts of a step.
typedef void (*phNotifyContactCallback)(void* context, const phJointContactGroup* contacts);

// Geom flags.
enum : u32 {
    kGeomDirty = 1,
    kGeomBoundsStale = 2,
    kGeomOwnsPose = 4,
    kGeomEnabled = 8,
    kGeomMoved = 32,
};

struct phGeom {
    phGeom() = default;
    // Gives its slot in the level tree's geom cache back.
    ~phGeom();

    s32 type = -1;            // EGeomClass
    u32 flags = kGeomDirty | kGeomBoundsStale | kGeomEnabled | kGeomMoved;
    float pos[3] = { 0.0f, 0.0f, 0.0f };
    float lastPos[3] = { 0.0f, 0.0f, 0.0f };
    phGeom* next = nullptr;   // the body's next geom
    phBody* body = nullptr;   // null for a geom fixed in the world
    void* userData = nullptr; // the owner's word, compared by contact callbacks
    CActor* actor = nullptr;  // the actor that owns the geom, or null
    phSpace* space = nullptr;
    phGeom* nextInSpace = nullptr;
    s32 treeSlot = -1;        // the geom's slot in the level tree's geom cache
    u32 categoryBits = 0xFFFFFFFFu;
    u32 collideBits = 0xFFFFFFFFu;
    float lengths[3] = { 0.0f, 0.0f, 0.0f };   // a box's full side lengths
    float rotation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    EGeomMaterial material = eGeomMaterialDefault;
    s32 groundType = 0;
    phNotifyContactCallback notifyContactCallback = nullptr;
    float notifyContactThreshold = 0.0f;   // a speed

private:
    phGeom(const phGeom&) = delete;
    phGeom& operator=(const phGeom&) = delete;
};

// Body flags.
enum : u32 {
    kBodyDisabled = 4,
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
    phWorld* world;
    phBody* nextInWorld;
    s32 fidelity;
    float timeFactor;
};

// A world: its bodies and gravity.
struct phWorld {
    phBody* firstBody = nullptr;
    int bodyCount = 0;
    float gravity[3] = { 0.0f, 0.0f, 0.0f };
};

// A space: the geoms placed in it.
struct phSpace {
    phGeom* firstGeom = nullptr;
    int geomCount = 0;
};

// The body's mass properties; the first field is the mass.
struct Mass {
    float mass;
    float centre[3];
    float inertia[9];
};

phWorld* WorldCreate();
// Destroys the world's bodies with it.
void WorldDestroy(phWorld* world);
void WorldSetGravity(phWorld* world, float x, float y, float z);
phSpace* SpaceCreate();
// Destroys the space's geoms with it.
void SpaceDestroy(phSpace* space);

// A new body of the world, asleep, of mass 1 at the origin; fatal "BodyCreate
// - Out of memory" without memory.
phBody* BodyCreate(phWorld* world);
// Takes the body out of its world; its geoms stay, without a body.
void BodyDestroy(phBody* body);
void BodyEnable(phBody* body);
bool BodyIsEnabled(const phBody* body);
// Whether the body could be put to sleep: so far every body is at rest.
bool BodyIsAutoDisableCandidate(const phBody* body);
void BodySetMass(phBody* body, const Mass* mass);
void BodySetPosition(phBody* body, float x, float y, float z);
// Row by row, body to world.
void BodySetRotation(phBody* body, const float* rotation);
void BodySetLinearVel(phBody* body, float x, float y, float z);
void BodySetAngularVel(phBody* body, float x, float y, float z);
void BodySetFidelity(phBody* body, int fidelity);
void BodySetTimeFactor(phBody* body, float factor);
const float* BodyGetPosition(const phBody* body);
const float* BodyGetRotation(const phBody* body);
// The three floats of the body's velocities.
const float* BodyGetLinearVel(const phBody* body);
const float* BodyGetAngularVel(const phBody* body);
void BodyGetMass(const phBody* body, Mass* mass);
// The body's velocity at the world point (x, y, z) from its last step's
// linear and angular velocities, into velocity (3 floats).
void BodyGetLastPointVel(const phBody* body, float x, float y, float z, float* velocity);

// A box geom of those full side lengths in the space (null: in none).
phGeom* CreateBox(phSpace* space, float x, float y, float z);
// The geom that stands for the level's collision geometry, in the space.
phGeom* CreateSet(phSpace* space);
// Takes the geom out of its space and its body and frees it.
void GeomDestroy(phGeom* geom);
// Enabling an enabled geom, or disabling a disabled one, does nothing.
void GeomEnable(phGeom* geom);
void GeomDisable(phGeom* geom);
bool GeomIsEnabled(const phGeom* geom);
// With a body these move the body and all its geoms. R is 12 floats: three
// rows of four, the fourth of each not read.
void GeomSetPosition(phGeom* geom, float x, float y, float z);
void GeomSetRotation(phGeom* geom, const float* R);
const float* GeomGetPosition(const phGeom* geom);
void GeomSetActor(phGeom* geom, CActor* actor);
void GeomSetMaterial(phGeom* geom, EGeomMaterial material);
EGeomMaterial GeomGetMaterial(const phGeom* geom);
void GeomSetGroundType(phGeom* geom, int groundType);
int GeomGetGroundType(const phGeom* geom);
u32 GeomGetCollideBits(const phGeom* geom);
// The word handed to the contact callback, which contact callbacks compare
// with their owner (userData).
void GeomSetNotifyContext(phGeom* geom, void* context);
void GeomSetNotifyContactCallback(phGeom* geom, phNotifyContactCallback callback);
void GeomSetNotifyContactThreshold(phGeom* geom, float threshold);
// Moves the geom with the body (null: fixed where it is).
void GeomSetBody(phGeom* geom, phBody* body);
void GeomSetCategoryBits(phGeom* geom, u32 bits);
void GeomSetCollideBits(phGeom* geom, u32 bits);
int GeomGetClass(const phGeom* geom);
// A box's full side lengths into out (3 floats).
void GeomBoxGetLengths(const phGeom* geom, float* out);
// The actor that owns the geom, or null.
CActor* GeomGetActor(const phGeom* geom);

// A box of that total mass and those side lengths, about its centre.
void MassSetBoxTotal(Mass* mass, float total, float x, float y, float z);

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
