/*
 * Collides spheres, boxes, capsules, cylinders and convex geoms with the level tree, through a
 * geom of near-unbounded extent that stands for the level in a space. The colliders hand
 * collideSetWith a setup lambda, and it runs a fixed sequence: checkTunneling casts a ray along
 * the last motion and may pull the whole body back, the lambda sets up the shape where the geom
 * then is, and createContactList intersects gLevelTree and copies the results into the caller's
 * contacts. STunnelingData carries the ray's hit from the first step to the last, where it becomes
 * one more contact. One query serves both the ray and the shape, so it is put back to its defaults
 * in between.
 */
#include "physics/core/primitive_set.h"

#include <math.h>
#include <new>

#include "collision/collision_hooks.h"
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "physics/core/collision_std.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"

static ProfileTag gTagCollideSetBox("CPhysics_CollideSetBox");
static ProfileTag gTagCollideSetCreateTriList("CPhysics_CollideSetCreateTriList");
static ProfileTag gTagCollideSetSphere("CPhysics_CollideSetSphere");
static ProfileTag gTagCollideSetCapsule("CPhysics_CollideSetCapsule");
static ProfileTag gTagCollideSetCylinder("CPhysics_CollideSetCylinder");
static ProfileTag gTagCollideSetMesh("CPhysics_CollideSetMesh");
static ProfileTag gTagSetCollisionDetection("CPhysics_gSet_collisionDetection");
static ProfileTag gTagCheckTunneling("CPhysics_checkTunneling");
static ProfileTag gTagSetupBoxPhys("CPhysics_CollideSetBox_setupBoxPhys");
static ProfileTag gTagSetupBoxHintPhys("CPhysics_CollideSetBox_setupBoxHintPhys");
static ProfileTag gTagCreateContactList("CPhysics_primitive_set_createContactList");
static ProfileTag gTagCollideConvexSet("CPhysics_CollideConvexSet");
static ProfileTag gTagOpposingNormals("phSweepSpace_opposingNormals");

phSet::phSet(phSpace* space) : phGeom(space, 0)
{
    classId = eGeomSet;
}

// Even entries of aabb hold the minima and odd ones the maxima. The fixed, huge box makes the set
// overlap any geom within ±999999 on each axis, so the set's own position plays no part.
void phSet::computeAABB()
{
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = -999999.0f;
        aabb[2 * i + 1] = 999999.0f;
    }
}

phGeom* CreateSet(phSpace* space)
{
    phSet* set = new (std::nothrow) phSet(space);
    if (set)
        set->computeAABB();
    return set;
}

// ---- Tunnelling ---------------------------------------------------------------------------

float setGeomTunnelingSize(const phGeom* geom)
{
    // The size is a distance from the middle, not a full width: a box of 1 by 0.4 by 2 gives 0.2.
    // For a cylinder the whole length competes with the radius, so radius 0.5 and length 0.1 give
    // 0.1.
    switch (geom->classId) {
    case eGeomSphere:
        return static_cast<const phSphere*>(geom)->radius;
    case eGeomCapsule:
        return static_cast<const phCapsule*>(geom)->radius;
    case eGeomBox: {
        const float* l = static_cast<const phBox*>(geom)->lengths;
        return 0.5f * fminf(l[0], fminf(l[1], l[2]));
    }
    case eGeomCylinder: {
        const phCylinder* c = static_cast<const phCylinder*>(geom);
        return fminf(c->radius, c->length);
    }
    case eGeomConvex:
        return static_cast<const phConvex*>(geom)->minDistOut;
    // A negative size makes checkTunnelingTrivialReject return 1, so no ray is cast for such a
    // geom.
    default:
        // No shape of its own to keep from tunnelling.
        return -1.0f;
    }
}

// Returns 1 when no ray is needed and 0 when checkTunneling must cast one. A 0 also guarantees a
// body, a previous position and a nonzero motion, which checkTunneling relies on without testing
// again.
int checkTunnelingTrivialReject(phGeom* geom, float size)
{
    phBody* body = geom->body;
    if (!body || body->fidelity == eSimFidelityLow)
        return 1;
    if (size < 0.0f || !geom->prevPosition)
        return 1;
    const float dx = geom->position[0] - geom->prevPosition[0], dy = geom->position[1] - geom->prevPosition[1],
                dz = geom->position[2] - geom->prevPosition[2];
    const float m2 = dx * dx + dy * dy + dz * dz;
    // Besides saving work, this keeps checkTunneling from dividing by a zero length.
    if (m2 == 0.0f)
        return 1;
    const float reach = 0.9f * size;
    // Compared as squares to avoid a root. With size 0.5 the reach is 0.45, so a motion of 0.4 is
    // let through (0.16 against 0.2025) while one of 0.5 needs the ray. Geoms smaller than 0.1, or
    // whose body has a nonzero tunnelHoldCount, get the ray however little they moved.
    if (size >= 0.1f && m2 <= reach * reach && body->tunnelHoldCount == 0)
        return 1;
    return 0;
}

// Leaves state 0 when nothing was hit; otherwise sets it to 2, fills in the contact and moves the
// body with all its geoms. The query comes back at its defaults after a cast, ready for the
// shape's setup.
void checkTunneling(CCollisionInfo* query, phGeom* geom, float size, STunnelingData& data)
{
    ProfileScope scope(gTagCheckTunneling);
    data.state = 0;
    if (checkTunnelingTrivialReject(geom, size))
        return;
    const float half = 0.5f * size;
    const CVector prev(geom->prevPosition[0], geom->prevPosition[1], geom->prevPosition[2]);
    const CVector cur(geom->position[0], geom->position[1], geom->position[2]);
    const CVector d = cur - prev;
    const float len = d.length();
    // 0.01 past the present position, so a geom that came to rest on the
    // far face still finds it.
    const float rayLength = len + 0.01f;
    // d has length len, so the factor stretches it to rayLength: a motion of 2 gives a ray of
    // 2.01.
    query->setupRay(prev, prev + d * (rayLength / len));
    if (geom->categoryBits & 0x2000)
        query->ignoreActorType("!CPhysicsObjectBase");
    else
        query->ignoreAllActors();
    bool hit;
    {
        ProfileScope detection(gTagSetCollisionDetection);
        hit = gLevelTree->intersect(*query);
    }
    if (!hit) {
        query->setDefaults();
        return;
    }
    data.state = 2;
    // The normal and t are taken out before setDefaults resets the query they come from.
    const CVector n = query->getResult().normal;
    const float t = query->t;
    query->setDefaults();

    // t is a fraction of the ray, so t * rayLength is the distance to the hit. The geom's centre
    // stops half its size plus 0.02 short of it, but never behind prev. With size 0.5, a motion of
    // 2 and t = 0.5, the hit is at 1.005 and back is 0.735, so c shifts the body by 1.265 against
    // its motion.
    const float back = fmaxf(0.0f, t * rayLength - half - 0.02f);
    const CVector p = prev + d * (back / len);
    const CVector c = p - cur;
    data.depth = half;
    data.point[0] = p.x, data.point[1] = p.y, data.point[2] = p.z;
    data.normal[0] = n.x, data.normal[1] = n.y, data.normal[2] = n.z;

    // Every geom of the body moves with it; a geom placed by the body's own
    // position moves when the body does.
    phBody* body = geom->body;
    for (phGeom* g = body->firstGeom; g; g = g->bodyNext) {
        for (int i = 0; i < 3; i++) {
            g->aabb[2 * i] += (&c.x)[i];
            g->aabb[2 * i + 1] += (&c.x)[i];
        }
        // Pointers are compared, not coordinates: a geom whose position is the body's own array
        // would otherwise be shifted twice, here and after the loop.
        if (g->position != body->position)
            for (int i = 0; i < 3; i++)
                g->position[i] += (&c.x)[i];
        // A convex geom's world vertices and centre were placed at the old
        // pose: they move with it, the hull test reads them next.
        if (g->classId == eGeomConvex) {
            phConvex* convex = static_cast<phConvex*>(g);
            convex->centerWorld += c;
            for (int k = 0; k < convex->vertexCount; k++)
                convex->vertsWorld[k] += c;
        }
    }
    for (int i = 0; i < 3; i++)
        body->position[i] += (&c.x)[i];
}

// ---- Contacts ------------------------------------------------------------------------------

static int setPurposeOf(const phGeom* geom)
{
    return (geom->collideBits & 0x20000) ? 10 : 11;
}

// Expects a query whose shape is already set up. Writes one contact per result and returns their
// number; contacts must have room for all of them, the tunnelling contact included.
int createContactList(CCollisionInfo* query, SCollisionResult (*results)[12], phGeom* geom, phGeom*,
                      ContactGeom* contacts, int stride, bool, STunnelingData& data)
{
    ProfileScope scope(gTagCreateContactList);
    query->purpose = setPurposeOf(geom);
    query->ignoreAllActors();
    // An exact comparison, not a bit test: the flag is set only when bit 0 is the sole bit in
    // collideBits.
    if (geom->collideBits == 1)
        query->skipBreakerParts = true;
    query->setResultList(*results, 0, 12);
    {
        // The tree keeps this setting itself rather than reading it from the query, so it must be
        // set before intersect.
        gLevelTree->setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[query->purpose]);
        ProfileScope detection(gTagSetCollisionDetection);
        gLevelTree->intersect(*query);
    }
    // Runs before the tunnelling contact is added, so that contact keeps the normal the ray found.
    opposingNormals(*results, query->resultCount);
    if (data.state != 0)
        query->createResult(data.point[0], data.point[1], data.point[2], data.normal[0], data.normal[1],
                            data.normal[2], data.depth, nullptr, 0.0f, 0.0f, nullptr);
    // Read after createResult, so the tunnelling contact is copied out too.
    const int count = query->resultCount;
    for (int i = 0; i < count; i++) {
        const SCollisionResult& r = query->resultList[i];
        // stride is in bytes, so the contacts may be embedded in larger records.
        ContactGeom* c = (ContactGeom*)((u8*)contacts + i * stride);
        c->position[0] = r.point.x, c->position[1] = r.point.y, c->position[2] = r.point.z;
        c->normal[0] = r.normal.x, c->normal[1] = r.normal.y, c->normal[2] = r.normal.z;
        c->depth = r.depth;
        c->material = r.context.material;
        c->breakerIndex = r.context.breakerIndex;
        c->groundType = r.context.groundType;
    }
    return count;
}

namespace {

// The frame every set collider shares: a query from the scratch stack, the
// tunnelling check before the primitive is set up (so it is built where the
// body was put back), then the level's contacts.
template <typename Setup>
int collideSetWith(const ProfileTag& tag, phGeom* geom, phGeom* set, ContactGeom* contacts, int stride, Setup setup,
                   float size)
{
    // The size pushed and the size popped must match, and the pop comes after the last use of the
    // query.
    ProfileScope scope(tag);
    CCollisionInfo* query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    SCollisionResult results[12];
    STunnelingData data;
    checkTunneling(query, geom, size, data);
    setup(*query);
    const int count = createContactList(query, &results, geom, set, contacts, stride, false, data);
    query->setDefaults();
    popScratchMemory(sizeof(CCollisionInfo));
    return count;
}

// Uses the geom's general size. CollideSetCylinder calls the other overload because it passes its
// radius instead.
template <typename Setup>
int collideSetWith(const ProfileTag& tag, phGeom* geom, phGeom* set, ContactGeom* contacts, int stride, Setup setup)
{
    return collideSetWith(tag, geom, set, contacts, stride, setup, setGeomTunnelingSize(geom));
}

}   // namespace

int CollideSetSphere(phGeom* geom, phGeom* set, int, ContactGeom* contacts, int stride)
{
    const float radius = static_cast<phSphere*>(geom)->radius;
    return collideSetWith(gTagCollideSetSphere, geom, set, contacts, stride,
                          [&](CCollisionInfo& q) { q.setupSpherePhys(geom->position, radius); });
}

int CollideSetBox(phGeom* geom, phGeom* set, int, ContactGeom* contacts, int stride)
{
    const float* sides = static_cast<phBox*>(geom)->lengths;
    return collideSetWith(gTagCollideSetBox, geom, set, contacts, stride, [&](CCollisionInfo& q) {
        // Only a geom with a body has a velocity to give as a hint; without one the plain box
        // setup is used.
        if (!geom->body) {
            ProfileScope setup(gTagSetupBoxPhys);
            q.setupBoxPhys(geom->position, geom->rotation, sides);
        } else {
            ProfileScope setup(gTagSetupBoxHintPhys);
            const float* v = BodyGetLinearVel(geom->body);
            q.setupBoxHintPhys(geom->position, geom->rotation, sides, v[0], v[1], v[2]);
        }
    });
}

int CollideSetCapsule(phGeom* geom, phGeom* set, int, ContactGeom* contacts, int stride)
{
    const phCapsule* capsule = static_cast<phCapsule*>(geom);
    return collideSetWith(gTagCollideSetCapsule, geom, set, contacts, stride, [&](CCollisionInfo& q) {
        q.setupCapsulePhys(geom->position, geom->rotation, capsule->length, capsule->radius);
    });
}

// A cylinder guards its radius against tunnelling (the smaller of radius
// and length only decides whether the triangle list may be gathered).
int CollideSetCylinder(phGeom* geom, phGeom* set, int, ContactGeom* contacts, int stride)
{
    const phCylinder* cylinder = static_cast<phCylinder*>(geom);
    return collideSetWith(
        gTagCollideSetCylinder, geom, set, contacts, stride,
        [&](CCollisionInfo& q) { q.setupCylinderPhys(geom->position, geom->rotation, cylinder->length, cylinder->radius); },
        cylinder->radius);
}

int CollideConvexSet(phGeom* geom, phGeom* set, int, ContactGeom* contacts, int stride)
{
    SCollisionResult unused[kConvexMaxContacts];
    return collideSetWith(gTagCollideConvexSet, geom, set, contacts, stride, [&](CCollisionInfo& q) {
        // The contact list points the query at its own results.
        setupInfoConvex(q, unused, geom);
    });
}

void registerSetColliders()
{
    // The set comes second in each pair, matching the colliders' parameter order of geom, then
    // set.
    registerCollider(eGeomSphere, eGeomSet, CollideSetSphere, 0xFFFF);
    registerCollider(eGeomBox, eGeomSet, CollideSetBox, 0xFFFF);
    registerCollider(eGeomCapsule, eGeomSet, CollideSetCapsule, 0xFFFF);
    registerCollider(eGeomCylinder, eGeomSet, CollideSetCylinder, 0xFFFF);
    registerCollider(eGeomConvex, eGeomSet, CollideConvexSet, 0xFFFF);
}

CBoundingVolumeNode** CollideSetCreateTriList(phGeom* geom, CBoundingVolumeNode** list)
{
    ProfileScope scope(gTagCollideSetCreateTriList);
    // When a ray is due, checkTunneling may still shift the geom and its aabb, so triangles
    // gathered from the present box might not be those around its final place. Null tells the
    // caller that nothing was gathered.
    if (!checkTunnelingTrivialReject(geom, setGeomTunnelingSize(geom)))
        return nullptr;
    const CBoundingBox3D box(CVector(geom->aabb[0], geom->aabb[2], geom->aabb[4]),
                             CVector(geom->aabb[1], geom->aabb[3], geom->aabb[5]));
    // The purpose is chosen as in createContactList, so both ignore the same room parts.
    gLevelTree->setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[setPurposeOf(geom)]);
    ProfileScope detection(gTagSetCollisionDetection);
    return gLevelTree->createTriListList(box, list);
}

// ---- Opposing normals ----------------------------------------------------------------------

// The triangle a result came from, or null.
static const SCollisionTri* resultTriangle(const SCollisionResult& r)
{
    // The pointer leads into the result itself, to its copy of the triangle, and is valid only as
    // long as the result is.
    return r.hitTri || r.triCopied ? &r.hitTriCopy : nullptr;
}

static bool sameTriangle(const SCollisionResult& a, const SCollisionResult& b)
{
    const SCollisionTri* ta = resultTriangle(a);
    const SCollisionTri* tb = resultTriangle(b);
    // hitTri alone can't decide: it may be null in both results when only triCopied is set, so the
    // three corners must agree as well.
    return ta && tb && a.hitTri == b.hitTri && ta->v0 == tb->v0 && ta->v1 == tb->v1 && ta->v2 == tb->v2;
}

// Finds contacts whose normals point against each other and gives them the face normals of their
// triangles. Returns the number of normals written, which can count a contact twice: two opposed
// contacts on one triangle give 3. Fewer than two results are left as they are.
int opposingNormals(SCollisionResult* results, int count)
{
    PROFILE_ENTER(gTagOpposingNormals);
    int replaced = 0;
    int i = 0;
    while (i < count - 1) {
        SCollisionResult& first = results[i];
        const SCollisionTri* tri = resultTriangle(first);
        // The first contact without a triangle ends the whole scan, not just its own turn. It
        // breaks rather than returns so that PROFILE_EXIT still runs.
        if (!tri)
            break;
        bool any = false;
        for (int j = i + 1; j < count; j++) {
            SCollisionResult& other = results[j];
            const SCollisionTri* otherTri = resultTriangle(other);
            // For unit normals this means within about 0.001 radian of exactly opposite.
            // first.normal is left alone until the loop is over, so every later contact is
            // compared with its original value.
            if (otherTri && first.normal * other.normal < -0.9999995f) {
                other.normal = otherTri->normal();
                replaced++;
                any = true;
            }
        }
        if (!any) {
            i++;
            continue;
        }
        // The run of contacts on the same triangle takes its face normal too.
        int k = i + 1;
        for (; k < count && sameTriangle(results[k], first); k++) {
            results[k].normal = resultTriangle(results[k])->normal();
            replaced++;
        }
        first.normal = tri->normal();
        replaced++;
        // Skips the run just handled. If contacts 0 and 1 share a triangle and 2 opposes 0, then
        // 2, 1 and 0 are rewritten in that order and the scan goes on from 2.
        i = k;
    }
    PROFILE_EXIT(gTagOpposingNormals);
    return replaced;
}
