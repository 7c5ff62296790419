// Contact processing: a pair's contacts become one contact group of contact
// joints whose surfaces follow the two geoms' materials; sleeping bodies an
// awake one touches are listed for waking; the solver's last values carry
// over to contacts that stayed put; resting bodies keep their contacts with
// the level without a new test.
#include "physics/world/physics.h"

#include <math.h>
#include <string.h>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/joint.h"
#include "physics/core/primitive_set.h"
#include "physics/world/physics_hooks.h"

static ProfileTag gTagContactsNearCallback("CPhysics_nearCallback");
static ProfileTag gTagAddSetContacts("CPhysics_addSetContactsToNonMovingBodies");
// Kept for the profiler's list of names; nothing logs them.
static ProfileTag gTagProcessContacts("CPhysics_processContacts");
static ProfileTag gTagProcessContactsHave("CPhysics_processContactsHaveContact");
static ProfileTag gTagProcessContactsJoints("CPhysics_processContactsCreateJoints");
static ProfileTag gTagProcessContactsIsland1("CPhysics_processContactsActivateIsland1");
static ProfileTag gTagProcessContactsIsland2("CPhysics_processContactsActivateIsland2");

namespace {

// Contacts asked of a pair's collider; the buffer has room for the most any
// collider writes whatever it is asked (the set, hull and cylinder-box
// colliders may write 12).
const int kNearContacts = 5;
const int kNearContactRoom = 16;

const float kInfiniteFriction = 1e30f;
// Two contacts within 0.2 units of each other in both geoms' frames are the
// same contact one step on.
const float kSameContact2 = 0.04f;
// Duplicate entries of the jointed list are looked for this far back.
const int kJointedDuplicateWindow = 12;

// The standard surface: bounce above 0.1 units/s, a soft normal, friction
// 0.82 scaled by the normal force in both directions.
void setDefaultSurface(Contact& c)
{
    memset(c.frictionDir1, 0, sizeof c.frictionDir1);
    ContactSurface& s = c.surface;
    memset(&s, 0, sizeof s);
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactBounce;
    s.friction = 0.82f;
    s.friction2 = 0.0f;
    s.bounce = 0.1f;
    s.bounceMinSpeed = 0.1f;
    s.normalErp = 0.5f;
    s.normalCfm = 0.00001f;
}

// Whether a joint of a leads to b.
bool jointedTo(const phBody* a, const phBody* b)
{
    for (const phJointNode* n = a->firstJoint; n; n = n->next)
        if (n->body == b)
            return true;
    return false;
}

// The point p in a frame given by a rotation (3 rows of 4) and a position:
// R^T (p - position).
void toFrame(const float* R, const float* position, const float* p, float* out)
{
    const float d[3] = { p[0] - position[0], p[1] - position[1], p[2] - position[2] };
    for (int i = 0; i < 3; i++)
        out[i] = R[i] * d[0] + R[4 + i] * d[1] + R[8 + i] * d[2];
}

// The point p in the geom's frame; the world point for a geom without a pose.
void contactLocalPoint(const phGeom* geom, const float* p, float* out)
{
    if (!geom->position || !geom->rotation) {
        memcpy(out, p, 3 * sizeof(float));
        return;
    }
    toFrame(geom->rotation, geom->position, p, out);
}

float squaredDistance3(const float* a, const float* b)
{
    const float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void appendJointed(SPhysicsGeomList& list, phGeom* geom)
{
    if (list.count >= kMaxPhysicsListGeoms)
        return;
    const int from = list.count > kJointedDuplicateWindow ? list.count - kJointedDuplicateWindow : 0;
    for (int i = from; i < list.count; i++)
        if (list.geoms[i] == geom)
            return;
    list.geoms[list.count++] = geom;
}

void appendToWake(SPhysicsGeomList& list, phGeom* geom)
{
    if (list.count >= kMaxPhysicsListGeoms)
        return;
    if (list.count > 0 && list.geoms[list.count - 1] == geom)
        return;
    list.geoms[list.count++] = geom;
}

// A character's contact: hardly any grip above the waist or on walls, a
// little while walking, and standing still it holds its place (the depth
// eased by 0.01 so the soft contact does not lift it).
void characterRule(Contact& c, phGeom* o1, phGeom* o2, int m1)
{
    phGeom* geom = m1 == eGeomMaterialCharacter ? o1 : o2;
    const void* owner = GeomGetOwner(geom);
    float cogHeight = 0.0f;
    CVector disp(0.0f, 0.0f, 0.0f);
    if (!owner || !gPhysicsActors->footing(owner, &cogHeight, &disp))
        GTFO("nearCallback - Bad actor cast to character");
    const float* R = geom->body ? geom->body->rotation : geom->rotation;
    const float* P = geom->body ? geom->body->position : geom->position;
    float local[3] = { c.geom.position[0], c.geom.position[1], c.geom.position[2] };
    if (R && P)
        toFrame(R, P, c.geom.position, local);
    const float height = local[1] + cogHeight;
    ContactSurface& s = c.surface;
    if (height > 0.3f) {
        s.friction = 0.001f;
    } else if (disp.x != 0.0f || disp.z != 0.0f) {
        s.friction = 0.05f;
    } else {
        c.geom.depth -= 0.01f;
        if (c.geom.depth < 0.0f)
            c.geom.depth = 0.0f;
    }
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactNormalErp;
    s.normalErp = 1.0f;
    s.normalCfm = 0.0f;
}

// A slope steeper than about 43 degrees only pushes a material-13 geom
// sideways: its normal loses its vertical part.
void skidSlopeRule(Contact& c, int m1, int m2)
{
    ContactSurface& s = c.surface;
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactNormalErp;
    s.friction = 0.05f;
    s.normalErp = 0.1f;
    s.normalCfm = 0.01f;
    float* n = c.geom.normal;
    const float ny = (m2 == eGeomMaterialSkidSlope && m1 != eGeomMaterialSkidSlope) ? -n[1] : n[1];
    if (ny > 0.0f && ny < 0.73f) {
        const float horizontal = sqrtf(n[0] * n[0] + n[2] * n[2]);
        n[1] = 0.0f;
        if (horizontal > 0.0f) {
            n[0] /= horizontal;
            n[2] /= horizontal;
        }
    }
}

// Upright, a material-7 geom slides; tipped over by 60 degrees or more it
// grips without limit. A geom on a body reads the body's rotation, a static
// one its own; without either it counts as upright.
void uprightRule(Contact& c, phGeom* o1, phGeom* o2, int m2)
{
    const phGeom* geom = m2 == eGeomMaterialUpright ? o2 : o1;
    const float* R = geom->body ? geom->body->rotation : geom->rotation;
    const float upY = R ? R[5] : 1.0f;
    ContactSurface& s = c.surface;
    if (upY <= 0.5f) {
        s.mode = kContactNormalCfm | kContactBounce;
        s.friction = kInfiniteFriction;
    } else {
        s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactBounce;
        s.friction = 0.05f;
    }
}

bool either(int m1, int m2, int material)
{
    return m1 == material || m2 == material;
}

// The surface of one contact by the pair's materials, the first matching
// rule winning.
void materialRules(Contact& c, phGeom* o1, phGeom* o2, int m1, int m2)
{
    ContactSurface& s = c.surface;
    if (either(m1, m2, eGeomMaterialCharacter)) {
        characterRule(c, o1, o2, m1);
    } else if (either(m1, m2, eGeomMaterialSkidSlope)) {
        skidSlopeRule(c, m1, m2);
    } else if (either(m1, m2, eGeomMaterialRagdoll)) {
        s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactNormalErp |
                 kContactBounce;
    } else if (either(m1, m2, eGeomMaterialGripOnce)) {
        if (o1->collideBits == 1 || o2->collideBits == 1) {
            s.mode = kContactNormalCfm | kContactBounce;
            s.friction = kInfiniteFriction;
        }
    } else if (either(m1, m2, eGeomMaterialFirm)) {
        s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactNormalErp;
        s.friction = 0.1f;
        s.normalErp = 1.0f;
        s.normalCfm = 0.0f;
    } else if (either(m1, m2, eGeomMaterialSlick)) {
        s.friction = 0.2f;
    } else if (either(m1, m2, eGeomMaterialSticky)) {
        s.mode = kContactNormalCfm | kContactBounce;
        s.friction = kInfiniteFriction;
    } else if (either(m1, m2, eGeomMaterialSkid)) {
        s.mode = kContactNormalCfm | kContactNormalErp;
        s.normalErp = 0.1f;
        s.friction = m1 == eGeomMaterialSkid && m2 == eGeomMaterialSkid ? 0.05f : kInfiniteFriction;
    } else if (either(m1, m2, eGeomMaterialFresh)) {
        // the defaults
    } else if (either(m1, m2, eGeomMaterialUpright)) {
        uprightRule(c, o1, o2, m2);
    } else if (either(m1, m2, eGeomMaterialDead14) || either(m1, m2, eGeomMaterialDead15)) {
        s.mode &= ~kContactBounce;
    } else if (either(m1, m2, eGeomMaterialPlain16) || either(m1, m2, eGeomMaterialDefault)) {
        // the defaults
    } else {
        GTFO("CPhysics::nearCallback - Unknown material");
    }
}

// A belt (always the second geom of a pair) moves what touches it along its
// current direction.
void conveyorRule(Contact& c, phGeom* o2, phBody* b1)
{
    ContactSurface& s = c.surface;
    s.mode |= kContactBounce | kContactNormalCfm;
    const void* owner = GeomGetOwner(o2);
    if (!owner)
        GTFO("nearCallback - Material is conveyor but actor isn't");
    int direction = 0;
    float speed = 0.0f;
    if (!gConveyorBelts->motion(owner, &direction, &speed) || !gPhysicsActors->isEnabled(owner))
        return;
    CVector x, z, dir;
    gPhysicsActors->axes(owner, &x, &z);
    switch (direction) {
    case 1: dir = z; break;
    case 2: dir = -z; break;
    case 3: dir = -x; break;
    case 4: dir = x; break;
    default: return;
    }
    c.frictionDir1[0] = dir.x;
    c.frictionDir1[1] = dir.y;
    c.frictionDir1[2] = dir.z;
    c.frictionDir1[3] = 0.0f;
    s.mode |= kContactFrictionDir1 | kContactBounce | kContactNormalCfm | kContactSurfaceSpeed1 |
              kContactSurfaceSpeed2;
    s.surfaceSpeed1 = speed;
    s.surfaceSpeed2 = 0.0f;
    if (b1)
        BodySetAutoDisableTimerToMax(b1);
}

// Each new joint takes the solver values of the first of the last step's
// joints, for the same pair of geoms, that lies within 0.2 units of it in
// both geoms' frames.
void carryOverContacts(phJointContactGroup* group)
{
    phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++) {
        Contact& c = joints[i].contact;
        contactLocalPoint(group->geom1, c.geom.position, c.localPos1);
        contactLocalPoint(group->geom2, c.geom.position, c.localPos2);
    }
    const phBody* first = joints[0].node0.body;
    if (!first)
        return;
    const phJointContactGroup* old = nullptr;
    for (const contactGroupLink* link = first->lastContactGroups; link && !old; link = link->next)
        if (link->group->geom1 == group->geom1 && link->group->geom2 == group->geom2)
            old = link->group;
    if (!old)
        return;
    const phJointContact* oldJoints = contactGroupJoints(old);
    for (int i = 0; i < group->jointCount; i++) {
        const Contact& c = joints[i].contact;
        for (int k = 0; k < old->jointCount; k++) {
            const Contact& o = oldJoints[k].contact;
            if (squaredDistance3(c.localPos1, o.localPos1) <= kSameContact2 &&
                squaredDistance3(c.localPos2, o.localPos2) <= kSameContact2) {
                memcpy(joints[i].lambda, oldJoints[k].lambda, sizeof joints[i].lambda);
                break;
            }
        }
    }
}

phBody* unlessLocked(phBody* body)
{
    return body && !(body->flags & kBodyLocked) ? body : nullptr;
}

} // namespace

void nearCallback(void* data, phGeom* o1, phGeom* o2)
{
    PROFILE_ENTER(gTagContactsNearCallback);
    Contact contacts[kNearContactRoom];
    memset(contacts, 0, sizeof contacts);
    const int n = Collide(o1, o2, kNearContacts, &contacts[0].geom, (int)sizeof(Contact));
    if (n > 0)
        gPhysics->processContacts((SPhysicsContext*)data, o1, o2, contacts, n);
    PROFILE_EXIT(gTagContactsNearCallback);
}

int CPhysics::processContacts(SPhysicsContext* context, phGeom* o1, phGeom* o2, Contact* contacts, int n)
{
    phBody* b1 = unlessLocked(o1->body);
    phBody* b2 = unlessLocked(o2->body);
    phGeom* sides[2] = { o1, o2 };
    phBody* bodies[2] = { b1, b2 };
    for (int i = 0; i < 2; i++) {
        phBody* b = bodies[i];
        if (b && b->firstJoint && !sides[i]->bodyNext && !(b->flags & kBodyDisabled))
            appendJointed(jointedGeomsInContact, sides[i]);
    }
    if (b1 && b2) {
        if (jointedTo(b1, b2))
            return 0;
        const bool mainWorld = context->space == space;
        for (int i = 0; i < 2; i++) {
            if (!(bodies[i]->flags & kBodyDisabled))
                continue;
            if (mainWorld)
                appendToWake(geomsToWake, sides[i]);
            else
                BodyEnable(bodies[i]);
        }
    }
    const int m1 = o1->material;
    const int m2 = o2->material;
    // A ragdoll bone does not push a body of these materials.
    if (m1 == eGeomMaterialRagdoll && (m2 == eGeomMaterialUpright || m2 == eGeomMaterialFresh))
        b2 = nullptr;
    else if (m2 == eGeomMaterialRagdoll && (m1 == eGeomMaterialUpright || m1 == eGeomMaterialFresh))
        b1 = nullptr;
    // A body much heavier than the one under (or over) it: the island gets
    // the iterations of a high-fidelity solve for one step.
    if (b1 && b2 && b1->invMass > 0.0f && b2->invMass > 0.0f) {
        const float ratio = b2->invMass / b1->invMass;
        for (int i = 0; i < n; i++) {
            const float ny = contacts[i].geom.normal[1];
            if ((ny > 0.707f && ratio > 9.5f) || (ny < -0.707f && ratio < 0.105f)) {
                b1->flags |= kBodyHighFidelityOnce;
                b2->flags |= kBodyHighFidelityOnce;
                break;
            }
        }
    }
    phJointContactGroup* group = createContactJointLocal(b1, b2, o1, o2, context->world, context->contactGroup,
                                                         &__contact_vtable, n, context->world == world);
    if (!group)
        return 0;
    phJointContact* joints = contactGroupJoints(group);
    if (m1 == eGeomMaterialRaw || m2 == eGeomMaterialRaw) {
        for (int i = 0; i < n; i++)
            joints[i].contact = contacts[i];
    } else {
        for (int i = 0; i < n; i++) {
            Contact& c = joints[i].contact;
            c.geom = contacts[i].geom;
            setDefaultSurface(c);
            materialRules(c, o1, o2, m1, m2);
            if (m2 == eGeomMaterialConveyor)
                conveyorRule(c, o2, b1);
        }
    }
    phJointAttachContactLocal(joints, b1, b2, n);
    if (m1 != eGeomMaterialFresh && m2 != eGeomMaterialFresh)
        carryOverContacts(group);
    return n;
}

phJointContactGroup* CPhysics::createContactJointLocal(phBody* b1, phBody* b2, phGeom* g1, phGeom* g2,
                                                       phWorld* world, phJointGroup* group,
                                                       const phJointVtable* table, int count, bool)
{
    const int size = (int)sizeof(phJointContactGroup) + count * (int)sizeof(phJointContact);
    phJointContactGroup* contactGroup = (phJointContactGroup*)group->currentStack->alloc(size);
    if (!contactGroup)
        return nullptr;
    memset(contactGroup, 0, size);
    group->allocatedCount += count;
    contactGroup->geom1 = g1;
    contactGroup->jointCount = count;
    contactGroup->geom2 = g2;
    phBody* bodies[2] = { b1, b2 };
    for (int i = 0; i < 2; i++) {
        if (!bodies[i])
            continue;
        contactGroup->links[i].next = bodies[i]->contactGroups;
        contactGroup->links[i].group = contactGroup;
        bodies[i]->contactGroups = &contactGroup->links[i];
    }
    world->stepContactCount += count;
    phJointContact* joints = contactGroupJoints(contactGroup);
    for (int i = 0; i < count; i++) {
        phJointContact& j = joints[i];
        j.world = world;
        j.typeTable = table;
        j.flags = kJointInGroup;
        j.node0.joint = j.node1.joint = &j;
    }
    return contactGroup;
}

void CPhysics::phJointAttachContactLocal(phJointContact* first, phBody* b1, phBody* b2, int count)
{
    u32 reversed = 0;
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        reversed = kJointReversed;
    }
    for (int i = 0; i < count; i++) {
        phJointContact& j = first[i];
        j.flags = (j.flags & ~(u32)kJointReversed) | reversed;
        j.node0.body = b1;
        j.node1.body = b2;
        j.tag = 0;
    }
}

void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context)
{
    // Outside a step (no world or group yet) or without a level there is
    // nothing to carry over.
    if (!context || !context->world || !context->contactGroup || !physSetID)
        return;
    PROFILE_ENTER(gTagAddSetContacts);
    phWorld* w = context->world;
    for (phBody* b = w->firstEnabledBody; b; b = b->nextEnabled) {
        if (b->flags & kBodyInputPending)
            continue;
        if (b->position[0] != b->prevPosition[0] || b->position[1] != b->prevPosition[1] ||
            b->position[2] != b->prevPosition[2])
            continue;
        for (contactGroupLink* link = b->lastContactGroups; link; link = link->next) {
            const phJointContactGroup* old = link->group;
            if (!physSetID || old->geom2 != physSetID)
                continue;
            const int count = old->jointCount;
            phJointContactGroup* made = createContactJointLocal(b, nullptr, nullptr, physSetID, w,
                                                                context->contactGroup, &__contact_vtable, count,
                                                                w == world);
            if (!made)
                continue;
            // The contacts, their surfaces and the solver's values; the
            // joint's own links stay those of its new place.
            const phJointContact* from = contactGroupJoints(old);
            phJointContact* to = contactGroupJoints(made);
            for (int i = 0; i < count; i++) {
                to[i].contact = from[i].contact;
                to[i].savedRowCount = from[i].savedRowCount;
                memcpy(to[i].lambda, from[i].lambda, sizeof to[i].lambda);
                to[i].flags = from[i].flags;
            }
            phJointAttachContactLocal(to, b, nullptr, count);
        }
    }
    PROFILE_EXIT(gTagAddSetContacts);
}

float computeInvEffectiveMass(phBody* body, const SCollisionResult& result)
{
    const CVector& n = result.normal;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        return body->invMass;
    const float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (fabsf(length2 - 1.0f) >= 0.001f) {
        debugPrintf("*** ERROR *** computeInvEffectiveMass() - invalid collision normal '%f, %f, %f'\n", n.x, n.y,
                    n.z);
        debugPrintf("*** ERROR *** physics body belongs to actor '%s'\n",
                    BodyGetOwner(body) ? gPhysicsActors->name(BodyGetOwner(body)) : "none");
        return 1.0f;
    }
    const CVector& p = result.point;
    if (fabsf(p.x) >= 999999.0f || fabsf(p.y) >= 999999.0f || fabsf(p.z) >= 999999.0f)
        return body->invMass;
    const float* R = body->rotation;
    const float* I = body->invInertia;
    const float d[3] = { p.x - body->position[0], p.y - body->position[1], p.z - body->position[2] };
    const float nv[3] = { n.x, n.y, n.z };
    const float dxn[3] = { d[1] * nv[2] - d[2] * nv[1], d[2] * nv[0] - d[0] * nv[2], d[0] * nv[1] - d[1] * nv[0] };
    // R I^-1 R^T (d x n), the inverse inertia given in the body's frame.
    float local[3], turned[3], w[3];
    for (int i = 0; i < 3; i++)
        local[i] = R[i] * dxn[0] + R[4 + i] * dxn[1] + R[8 + i] * dxn[2];
    for (int i = 0; i < 3; i++)
        turned[i] = I[4 * i] * local[0] + I[4 * i + 1] * local[1] + I[4 * i + 2] * local[2];
    for (int i = 0; i < 3; i++)
        w[i] = R[4 * i] * turned[0] + R[4 * i + 1] * turned[1] + R[4 * i + 2] * turned[2];
    const float wxd[3] = { w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0] };
    return body->invMass + nv[0] * wxd[0] + nv[1] * wxd[1] + nv[2] * wxd[2];
}
