/*
 * Creates, links and frees worlds, spaces, bodies and geoms, and keeps a geom's pose equal to that
 * of the body it is attached to. Ownership runs through singly linked lists: a world owns its
 * bodies and a space owns its geoms, while a body merely refers to its geoms through a third list.
 * Pose setters on a body copy the new pose to the geoms on that list, and attaching a geom copies
 * the body's current pose once. Creation ends in a fatal error when memory runs out, so callers
 * get no null back.
 */
#include "physics/core/ph_body.h"

#include <new>
#include <string.h>

#include "collision/portbvt.h"
#include "core/memory/gtfo.h"

// ---- Worlds and spaces -----------------------------------------------------------------------

phWorld* WorldCreate()
{
    phWorld* world = new (std::nothrow) phWorld;
    if (!world)
        GTFO("WorldCreate - Out of memory");
    return world;
}

void WorldDestroy(phWorld* world)
{
    if (!world)
        return;
    // BodyDestroy unlinks the head it is given, which is what moves this loop on; without the
    // unlinking it would free the same body again.
    while (world->firstBody)
        BodyDestroy(world->firstBody);
    delete world;
}

void WorldSetGravity(phWorld* world, float x, float y, float z)
{
    world->gravity[0] = x;
    world->gravity[1] = y;
    world->gravity[2] = z;
}

phSpace* SpaceCreate()
{
    phSpace* space = new (std::nothrow) phSpace;
    if (!space)
        GTFO("SpaceCreate - Out of memory");
    return space;
}

void SpaceDestroy(phSpace* space)
{
    if (!space)
        return;
    // As with worlds, GeomDestroy removes the head from the list, so the loop ends when the space
    // is empty.
    while (space->firstGeom)
        GeomDestroy(space->firstGeom);
    delete space;
}

// ---- Bodies --------------------------------------------------------------------------------------

phBody* BodyCreate(phWorld* world)
{
    phBody* body = new (std::nothrow) phBody;
    if (!body)
        GTFO("BodyCreate - Out of memory");
    // phBody has no member initialisers, so clearing it gives null links and zero vectors; what
    // must not be 0 is set after this.
    memset(body, 0, sizeof *body);
    body->quat[0] = 1.0f;
    // The diagonal of a packed 3 x 3 matrix, three floats to a row, unlike the 3 x 4 rotations of
    // the math helpers.
    body->rotation[0] = body->rotation[4] = body->rotation[8] = 1.0f;
    body->flags = kBodyDisabled;
    body->linearVelLimit = 1000.0f;
    body->mass = 1.0f;
    body->fidelity = 1;
    body->timeFactor = 1.0f;
    body->world = world;
    // A null world is accepted: the body then belongs to no list and its creator has to destroy
    // it.
    if (world) {
        body->nextInWorld = world->firstBody;
        world->firstBody = body;
        world->bodyCount++;
    }
    return body;
}

void BodyDestroy(phBody* body)
{
    if (!body)
        return;
    if (phWorld* world = body->world) {
        // Walking the links and not the bodies lets the head and a later element be removed by the
        // same assignment.
        for (phBody** link = &world->firstBody; *link; link = &(*link)->nextInWorld)
            if (*link == body) {
                *link = body->nextInWorld;
                world->bodyCount--;
                break;
            }
    }
    // The geoms outlive the body and keep the last pose copied to them. The next link is read
    // before it is cleared, or the walk would stop after one geom.
    for (phGeom* g = body->firstGeom; g;) {
        phGeom* next = g->next;
        g->body = nullptr;
        g->next = nullptr;
        g = next;
    }
    delete body;
}

void BodyEnable(phBody* body)
{
    body->flags &= ~kBodyDisabled;
}

bool BodyIsEnabled(const phBody* body)
{
    return !(body->flags & kBodyDisabled);
}

bool BodyIsAutoDisableCandidate(const phBody*)
{
    return true;
}

void BodySetMass(phBody* body, const Mass* mass)
{
    // The total alone is stored; BodyGetMass accordingly returns a zero centre and zero inertia.
    body->mass = mass->mass;
}

void BodySetPosition(phBody* body, float x, float y, float z)
{
    // The old position has to be saved before it is overwritten. Calling this twice in a row
    // therefore leaves the first call's position in lastPos.
    memcpy(body->lastPos, body->pos, sizeof body->pos);
    body->pos[0] = x;
    body->pos[1] = y;
    body->pos[2] = z;
    body->tunnellingCount = 0;
    for (phGeom* g = body->firstGeom; g; g = g->next)
        memcpy(g->pos, body->pos, sizeof g->pos);
}

void BodySetRotation(phBody* body, const float* rotation)
{
    // Reads 9 packed floats, so a 12-float rotation must not be passed here.
    memcpy(body->rotation, rotation, sizeof body->rotation);
    for (phGeom* g = body->firstGeom; g; g = g->next)
        memcpy(g->rotation, rotation, sizeof g->rotation);
}

void BodySetLinearVel(phBody* body, float x, float y, float z)
{
    body->linearVel[0] = x;
    body->linearVel[1] = y;
    body->linearVel[2] = z;
}

void BodySetAngularVel(phBody* body, float x, float y, float z)
{
    body->angularVel[0] = x;
    body->angularVel[1] = y;
    body->angularVel[2] = z;
}

void BodySetFidelity(phBody* body, int fidelity)
{
    body->fidelity = fidelity;
}

void BodySetTimeFactor(phBody* body, float factor)
{
    body->timeFactor = factor;
}

const float* BodyGetPosition(const phBody* body)
{
    return body->pos;
}

const float* BodyGetRotation(const phBody* body)
{
    return body->rotation;
}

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
    // The point's velocity is v + w x r, with r measured from the last position to match the last
    // velocities. With v = 0, w = (0, 0, 2) and r = (3, 0, 0) the result is (0, 6, 0).
    const float r[3] = { x - body->lastPos[0], y - body->lastPos[1], z - body->lastPos[2] };
    velocity[0] = v[0] + w[1] * r[2] - w[2] * r[1];
    velocity[1] = v[1] + w[2] * r[0] - w[0] * r[2];
    velocity[2] = v[2] + w[0] * r[1] - w[1] * r[0];
}

// ---- Geoms ---------------------------------------------------------------------------------------

phGeom::~phGeom()
{
    // Runs on each delete, so the level tree's cache keeps no pointer to a freed geom.
    CBoundingVolumeNode::releaseGeom(this);
}

static phGeom* createGeom(phSpace* space, int classId)
{
    phGeom* geom = new (std::nothrow) phGeom;
    if (!geom)
        GTFO("CreateGeom - Out of memory");
    geom->type = classId;
    // A geom without a space is in no list, so SpaceDestroy will not free it.
    if (space) {
        geom->space = space;
        geom->nextInSpace = space->firstGeom;
        space->firstGeom = geom;
        space->geomCount++;
    }
    return geom;
}

phGeom* CreateBox(phSpace* space, float x, float y, float z)
{
    phGeom* geom = createGeom(space, eGeomBox);
    geom->flags |= kGeomOwnsPose;
    geom->lengths[0] = x;
    geom->lengths[1] = y;
    geom->lengths[2] = z;
    return geom;
}

phGeom* CreateSet(phSpace* space)
{
    return createGeom(space, eGeomSet);
}

void GeomDestroy(phGeom* geom)
{
    if (!geom)
        return;
    // Both lists must let go of the geom before it is deleted, or a later walk over the body or
    // the space would follow a dangling link.
    GeomSetBody(geom, nullptr);
    if (phSpace* space = geom->space) {
        for (phGeom** link = &space->firstGeom; *link; link = &(*link)->nextInSpace)
            if (*link == geom) {
                *link = geom->nextInSpace;
                space->geomCount--;
                break;
            }
    }
    delete geom;
}

void GeomEnable(phGeom* geom)
{
    geom->flags |= kGeomEnabled;
}

bool GeomIsEnabled(const phGeom* geom)
{
    return (geom->flags & kGeomEnabled) != 0;
}

void GeomSetBody(phGeom* geom, phBody* body)
{
    // Leaving the old body comes first, since the geom has one next link for whichever body it is
    // on. Attaching to the same body again merely moves the geom to the head of the list.
    if (geom->body) {
        for (phGeom** link = &geom->body->firstGeom; *link; link = &(*link)->next)
            if (*link == geom) {
                *link = geom->next;
                break;
            }
        geom->next = nullptr;
    }
    geom->body = body;
    // The geom takes the body's pose outright, with no offset; with a null body it keeps the pose
    // it had.
    if (body) {
        geom->next = body->firstGeom;
        body->firstGeom = geom;
        memcpy(geom->pos, body->pos, sizeof geom->pos);
        memcpy(geom->rotation, body->rotation, sizeof geom->rotation);
    }
}

void GeomSetCategoryBits(phGeom* geom, u32 bits)
{
    geom->categoryBits = bits;
}

void GeomSetCollideBits(phGeom* geom, u32 bits)
{
    geom->collideBits = bits;
}

int GeomGetClass(const phGeom* geom)
{
    return geom->type;
}

void GeomBoxGetLengths(const phGeom* geom, float* out)
{
    memcpy(out, geom->lengths, sizeof geom->lengths);
}

CActor* GeomGetActor(const phGeom* geom)
{
    return geom ? geom->actor : nullptr;
}

// ---- Mass ----------------------------------------------------------------------------------------

void MassSetBoxTotal(Mass* mass, float total, float x, float y, float z)
{
    memset(mass, 0, sizeof *mass);
    mass->mass = total;
    // A solid box: each axis takes the squares of the other two sides. A total of 12 with sides 1,
    // 2 and 3 gives 13, 10 and 5, at the diagonal indices 0, 4 and 8 of a packed 3 x 3 matrix.
    mass->inertia[0] = total / 12.0f * (y * y + z * z);
    mass->inertia[4] = total / 12.0f * (x * x + z * z);
    mass->inertia[8] = total / 12.0f * (x * x + y * y);
}
