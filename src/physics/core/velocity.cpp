/*
 * Creates, edits and destroys the worlds, bodies, joints and joint groups that the step works on.
 * Bodies and joints sit in linked lists headed in the world, awake bodies also in its enabled
 * list, and each body heads a list of joint nodes through which waking, locking and unlocking
 * spread. Setters and force calls mostly just store into the body for the step to use, and many
 * also refill autoDisableTimer to hold off sleep. A joint is created first and attached
 * afterwards; one made in a group lives in the group's arena and leaves with it.
 */
#include "physics/core/velocity.h"

#include <new>
#include <string.h>

#include "core/math/vector.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/math_and_rotation.h"

static void setVector(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

static void addVector(float* v, float x, float y, float z)
{
    v[0] += x;
    v[1] += y;
    v[2] += z;
}

static void zeroVector(float* v)
{
    // The fourth float is cleared as well, which setVector and addVector leave alone.
    v[0] = v[1] = v[2] = v[3] = 0.0f;
}

static float clampTo(float v, float limit)
{
    // The limit must not be negative. With a limit of 15, -20 becomes -15 and 7 passes unchanged.
    return v < -limit ? -limit : v > limit ? limit : v;
}

// ---- Worlds ---------------------------------------------------------------------------------

phWorld* WorldCreate()
{
    phWorld* world = new (std::nothrow) phWorld;
    if (!world)
        GTFO("WorldCreate - Out of memory");
    // Lists, counts and the solver block all start empty this way, so just the defaults that are
    // not zero are set below.
    memset(world, 0, sizeof *world);
    world->globalErp = 0.2f;
    world->globalCfm = 1e-5f;
    return world;
}

void WorldDestroy(phWorld* world)
{
    for (phBody* b = world->firstBody; b;) {
        // The link is read before the delete, as it lies inside the record being freed. Bodies go
        // first and joints are then dropped without being detached, since the lists they hung in
        // no longer exist.
        phBody* next = b->next;
        delete b;
        b = next;
    }
    for (phJoint* j = world->firstJoint; j;) {
        phJoint* next = j->next;
        if (j->flags & kJointInGroup) {
            // Its group owns the record and empties it later: it only
            // forgets the world and the bodies just freed.
            j->world = nullptr;
            j->node0.body = j->node1.body = nullptr;
            j->node0.next = j->node1.next = nullptr;
            debugPrintf("WorldDestroy - world contains joint group\n");
        } else {
            ourFree(j);
        }
        j = next;
    }
    ourFree(world->solverBlock);
    delete world;
}

void WorldSetGravity(phWorld* world, float x, float y, float z)
{
    setVector(world->gravity, x, y, z);
}

void WorldSetERP(phWorld* world, float erp)
{
    world->globalErp = erp;
}

void WorldSetCFM(phWorld* world, float cfm)
{
    world->globalCfm = cfm;
}

// ---- Bodies ---------------------------------------------------------------------------------

phBody* BodyCreate(phWorld* world)
{
    phBody* body = new (std::nothrow) phBody;
    if (!body)
        GTFO("BodyCreate - Out of memory");
    memset(body, 0, sizeof *body);
    body->world = world;
    body->fidelity = eSimFidelityNormal;
    body->timeFactor = 1.0f;
    // A new body is asleep and in no enabled list, matching its flag; it takes part in steps only
    // after it has been enabled.
    body->flags = kBodyDisabled;
    phRSetIdentity(body->rotation);
    body->invMass = 1.0f;
    body->gravityScale = 1.0f;
    body->mass.mass = 1.0f;
    phRSetIdentity(body->mass.inertia);
    phRSetIdentity(body->invInertia);
    body->quaternion[0] = 1.0f;
    body->angularVelLimit = 15.707964f;   // 5π
    body->linearVelLimit = 1000.0f;
    body->next = world->firstBody;
    if (body->next)
        body->next->prevLink = &body->next;
    // prevLink holds the address of whichever pointer leads to this body, the world's head or the
    // previous body's next, so BodyDestroy can unlink it without a special case for the head.
    body->prevLink = &world->firstBody;
    world->firstBody = body;
    world->bodyCount++;
    return body;
}

void BodyDestroy(phBody* body)
{
    phWorld* world = body->world;
    world->lockDepth++;
    // The body must leave the enabled list before its memory goes, or the next step would walk
    // into a freed record.
    BodyDisableAlreadyLocked(body);
    // The loop relies on GeomSetBody taking the geom off this body's list, so that firstGeom moves
    // on each time.
    while (body->firstGeom)
        GeomSetBody(body->firstGeom, nullptr);
    // The joints survive, attached to nothing.
    while (body->firstJoint)
        removeJointReferencesFromAttachedBodies(body->firstJoint->joint);
    *body->prevLink = body->next;
    if (body->next)
        body->next->prevLink = body->prevLink;
    world->bodyCount--;
    world->lockDepth--;
    delete body;
}

int BodyGetSizeInBytes(phBody*)
{
    return (int)sizeof(phBody);
}

// The body's geoms after a pose change: marked moved, offsets recomputed.
static void bodyGeomsMoved(phBody* body)
{
    for (phGeom* g = body->firstGeom; g; g = g->bodyNext) {
        GeomMoved(g);
        if (SGeomTransform* t = g->transform) {
            transformWorldPose(t);
            // The previous position is set equal to the new one, so a placement does not look like
            // travel between the two.
            memcpy(t->prevWorldPosition, t->worldPosition, sizeof t->worldPosition);
        }
    }
}

void BodySetPosition(phBody* body, float x, float y, float z)
{
    setVector(body->position, x, y, z);
    // The previous position moves along with the current one, so the jump leaves no gap between
    // them, and BodyGetLastPointVel measures its lever arm from the new place.
    setVector(body->prevPosition, x, y, z);
    body->tunnelHoldCount = 0;
    body->autoDisableTimer = 1.0f;
    bodyGeomsMoved(body);
}

void BodySetRotation(phBody* body, const float* R)
{
    // The matrix is rebuilt from the normalised quaternion instead of being copied from R, so the
    // two stored orientations agree and slight scaling or skew in R is not carried into the body.
    phRtoQ(R, body->quaternion);
    Normalize4(body->quaternion);
    phQtoR(body->quaternion, body->rotation);
    body->autoDisableTimer = 1.0f;
    bodyGeomsMoved(body);
}

float* BodyGetPosition(phBody* body)
{
    return body->position;
}

float* BodyGetRotation(phBody* body)
{
    return body->rotation;
}

void BodySetMass(phBody* body, const Mass* mass)
{
    body->mass = *mass;
    // Zero mass stands for an immovable body: with both inverses zero, no force or torque changes
    // its velocity. Returning here also avoids the division by zero below.
    if (mass->mass == 0.0f) {
        memset(body->invInertia, 0, sizeof body->invInertia);
        body->invMass = 0.0f;
        return;
    }
    // When the inertia cannot be inverted, the body falls back to an identity inverse and still
    // takes its new mass; a mass of 4 gives an inverse of 0.25.
    if (!InvertPDMatrix(mass->inertia, body->invInertia, 3)) {
        debugPrintf("p_BodySetMass - inertia not positive definite\n");
        phRSetIdentity(body->invInertia);
    }
    body->invMass = 1.0f / mass->mass;
}

void BodyGetMass(phBody* body, Mass* mass)
{
    *mass = body->mass;
}

float BodyGetMassValue(phBody* body)
{
    return body->mass.mass;
}

// ---- Velocities -------------------------------------------------------------------------------

void BodySetLinearVel(phBody* body, float x, float y, float z)
{
    // Each axis is clamped separately, so the limit bounds the components and not the length:
    // (1000, 1000, 0) passes a limit of 1000 although its speed is about 1414.
    const float limit = body->linearVelLimit;
    setVector(body->linearVel, clampTo(x, limit), clampTo(y, limit), clampTo(z, limit));
    body->autoDisableTimer = 1.0f;
}

void BodySetAngularVel(phBody* body, float x, float y, float z)
{
    const float limit = body->angularVelLimit;
    setVector(body->angularVel, clampTo(x, limit), clampTo(y, limit), clampTo(z, limit));
    body->autoDisableTimer = 1.0f;
}

float* BodyGetLinearVel(phBody* body)
{
    return body->linearVel;
}

float* BodyGetAngularVel(phBody* body)
{
    return body->angularVel;
}

float* BodyGetLastLinearVel(phBody* body)
{
    return body->lastLinearVel;
}

void BodyAngularVelDamp(phBody* body, float a, float b)
{
    // With a = 0.5 and b = 0.02 the spin is multiplied by 0.99. The sleep timer is left alone, so
    // damping does not keep a body awake.
    const float k = 1.0f - a * b;
    for (int i = 0; i < 3; i++)
        body->angularVel[i] *= k;
}

void BodySetAngularVelLimit(phBody* body, float limit)
{
    // The current spin is not clamped here; BodySetAngularVel applies the new limit from its next
    // call.
    body->angularVelLimit = limit;
}

void BodySetLinearVelLimit(phBody* body, float limit)
{
    body->linearVelLimit = limit;
}

// out = v + w × (p − origin).
static void pointVelocity(const float* v, const float* w, const float* origin, float x, float y, float z, float* out)
{
    // For a body at rest but spinning at (0, 0, 2), a point one unit along x moves at (0, 2, 0).
    // The result is written only after all inputs are read, so out may be one of the input
    // vectors.
    const float r[3] = { x - origin[0], y - origin[1], z - origin[2] };
    const float vx = v[0] + w[1] * r[2] - w[2] * r[1];
    const float vy = v[1] + w[2] * r[0] - w[0] * r[2];
    const float vz = v[2] + w[0] * r[1] - w[1] * r[0];
    setVector(out, vx, vy, vz);
}

void BodyGetPointVel(phBody* body, float x, float y, float z, float* out)
{
    pointVelocity(body->linearVel, body->angularVel, body->position, x, y, z, out);
}

void BodyGetLastPointVel(phBody* body, float x, float y, float z, float* out)
{
    // The lever arm starts at prevPosition, not position, so that it belongs with the last
    // velocities.
    pointVelocity(body->lastLinearVel, body->lastAngularVel, body->prevPosition, x, y, z, out);
}

// ---- Forces -------------------------------------------------------------------------------------

// torque += (p − position) × f.
static void addMoment(phBody* body, float* torque, float fx, float fy, float fz, float px, float py, float pz)
{
    // The arm is measured from the body's position in world axes: a force of (0, 10, 0) one unit
    // along x adds 10 to the torque about z.
    const float rx = px - body->position[0];
    const float ry = py - body->position[1];
    const float rz = pz - body->position[2];
    addVector(torque, ry * fz - rz * fy, rz * fx - rx * fz, rx * fy - ry * fx);
}

void BodyAddForce(phBody* body, float fx, float fy, float fz)
{
    // Forces accumulate, so several calls before a step add up. Refilling the timer delays sleep
    // but does not wake a body that is already asleep; that takes BodyEnable.
    addVector(body->force, fx, fy, fz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddTorque(phBody* body, float tx, float ty, float tz)
{
    addVector(body->torque, tx, ty, tz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddForceAtPos(phBody* body, float fx, float fy, float fz, float px, float py, float pz)
{
    addVector(body->force, fx, fy, fz);
    addMoment(body, body->torque, fx, fy, fz, px, py, pz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddImpulse(phBody* body, const CVector& impulse, float impulseScalar)
{
    // The impulse becomes a force, so the scalar is normally one over the step: an impulse of 2
    // with a scalar of 50 gives a force of 100, which over 0.02 seconds is 2 again.
    const float s = impulseScalar;
    addVector(body->force, impulse.x * s, impulse.y * s, impulse.z * s);
    body->autoDisableTimer = 1.0f;
}

void BodyAddExternalForce(phBody* body, float fx, float fy, float fz)
{
    // A locked body drops external forces instead of storing them up, and its sleep timer stays as
    // it was.
    if (body->flags & kBodyLocked)
        return;
    addVector(body->externalForce, fx, fy, fz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddExternalTorque(phBody* body, float tx, float ty, float tz)
{
    if (body->flags & kBodyLocked)
        return;
    addVector(body->externalTorque, tx, ty, tz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddExternalForceAtPos(phBody* body, float fx, float fy, float fz, float px, float py, float pz)
{
    if (body->flags & kBodyLocked)
        return;
    addVector(body->externalForce, fx, fy, fz);
    addMoment(body, body->externalTorque, fx, fy, fz, px, py, pz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddDampeningForce(phBody* body, float fx, float fy, float fz)
{
    // Unlike BodyAddForce this leaves the sleep timer alone; otherwise damping applied every step
    // would stop the body from ever coming to rest.
    addVector(body->force, fx, fy, fz);
}

void BodyAddDampeningTorque(phBody* body, float tx, float ty, float tz)
{
    addVector(body->torque, tx, ty, tz);
}

void BodySetForce(phBody* body, float fx, float fy, float fz)
{
    // This replaces whatever has been accumulated so far, and does not hold off sleep.
    setVector(body->force, fx, fy, fz);
}

void BodySetTorque(phBody* body, float tx, float ty, float tz)
{
    setVector(body->torque, tx, ty, tz);
}

// ---- Sleep and locks --------------------------------------------------------------------------

// Into the head of the world's enabled list, awake.
static void linkEnabled(phBody* body)
{
    phWorld* world = body->world;
    body->prevEnabled = nullptr;
    // Adding at the head lets the step's wake pass enable bodies while it walks the list: the new
    // ones land behind the walk and do not disturb it.
    body->nextEnabled = world->firstEnabledBody;
    if (body->nextEnabled)
        body->nextEnabled->prevEnabled = body;
    world->firstEnabledBody = body;
    world->enabledBodyCount++;
    body->flags &= ~(u32)kBodyDisabled;
    // Contact groups remembered from before the sleep no longer describe a last step, so the body
    // wakes without them.
    body->lastContactGroups = nullptr;
}

static void unlinkEnabled(phBody* body)
{
    phWorld* world = body->world;
    if (body->prevEnabled)
        body->prevEnabled->nextEnabled = body->nextEnabled;
    else
        world->firstEnabledBody = body->nextEnabled;
    if (body->nextEnabled)
        body->nextEnabled->prevEnabled = body->prevEnabled;
    // Cleared links keep a sleeping body from pointing at neighbours that may move or be destroyed
    // meanwhile.
    body->prevEnabled = body->nextEnabled = nullptr;
    world->enabledBodyCount--;
}

static bool sleepingAndUnlocked(const phBody* body)
{
    return body && (body->flags & kBodyDisabled) && !(body->flags & kBodyLocked);
}

// Wakes the body and then, by recursion, everything asleep and unlocked that joints connect to it.
// Each body loses its disabled flag before its neighbours are visited, which ends the recursion on
// loops of joints. The starting body's own lock is not tested, so callers check it first, and a
// locked neighbour stops the spread.
void BodyEnableNoTest(phBody* body)
{
    // Linking an awake body a second time would corrupt the enabled list.
    if (body->flags & kBodyDisabled)
        linkEnabled(body);
    for (phJointNode* n = body->firstJoint; n; n = n->next)
        if (sleepingAndUnlocked(n->body))
            BodyEnableNoTest(n->body);
}

void BodyEnableAlreadyLocked(phBody* body)
{
    if (!(body->flags & kBodyDisabled) || (body->flags & kBodyLocked))
        return;
    BodyEnableNoTest(body);
}

void BodyEnable(phBody* body)
{
    if (!(body->flags & kBodyDisabled) || (body->flags & kBodyLocked))
        return;
    body->world->lockDepth++;
    BodyEnableNoTest(body);
    body->world->lockDepth--;
    // Only this body's timer is refilled, yet the island gains the full second, since
    // postSolverStep gives every member the largest timer among them.
    body->autoDisableTimer = 1.0f;
}

void BodyDisableAlreadyLocked(phBody* body)
{
    // Without this test a second call would unlink the body again and lower enabledBodyCount
    // twice.
    if (body->flags & kBodyDisabled)
        return;
    unlinkEnabled(body);
    body->lastContactGroups = nullptr;
    body->flags |= kBodyDisabled;
    // Velocities are wiped so that the body starts from rest when it is woken, instead of resuming
    // an old drift.
    zeroVector(body->linearVel);
    zeroVector(body->angularVel);
    zeroVector(body->lastLinearVel);
    zeroVector(body->lastAngularVel);
}

void BodyDisable(phBody* body)
{
    if (body->flags & kBodyDisabled)
        return;
    body->world->lockDepth++;
    BodyDisableAlreadyLocked(body);
    body->world->lockDepth--;
}

int BodyIsEnabled(phBody* body)
{
    return (body->flags & kBodyDisabled) ? 0 : 1;
}

static void lockGroup(phBody* body)
{
    // The flag is set before the neighbours are visited, so a ring of jointed bodies does not
    // recurse for ever. Locking also disables each body, which takes it out of the steps.
    body->flags |= kBodyLocked;
    BodyDisableAlreadyLocked(body);
    for (phJointNode* n = body->firstJoint; n; n = n->next)
        if (n->body && !(n->body->flags & kBodyLocked))
            lockGroup(n->body);
}

void BodyLock(phBody* body)
{
    body->world->lockDepth++;
    lockGroup(body);
    body->world->lockDepth--;
}

void BodyUnlock(phBody* body)
{
    // The lock is lifted through the whole jointed group, but its bodies stay asleep until
    // something enables them.
    body->flags &= ~(u32)kBodyLocked;
    for (phJointNode* n = body->firstJoint; n; n = n->next)
        if (n->body && (n->body->flags & kBodyLocked))
            BodyUnlock(n->body);
}

int BodyIsLocked(phBody* body)
{
    return (body->flags & kBodyLocked) ? 1 : 0;
}

int BodyIsAutoDisableCandidate(phBody* body)
{
    // A timer below its full value of 1 means the body's island has been at rest for a step, or
    // that BodyInputNextFrame has just lowered it.
    return body->autoDisableTimer < 1.0f ? 1 : 0;
}

void BodySetAutoDisableTimerToMax(phBody* body)
{
    body->autoDisableTimer = 1.0f;
}

void BodyInputNextFrame(phBody* body)
{
    body->flags |= kBodyInputPending;
    // 0.9 is just under the full value, so BodyIsAutoDisableCandidate answers 1 straight away
    // while most of the waiting time remains.
    body->autoDisableTimer = 0.9f;
}

void BodySetFidelity(phBody* body, ESimFidelity fidelity)
{
    body->fidelity = fidelity;
}

void BodySetOwner(phBody* body, void* owner)
{
    body->owner = owner;
}

void* BodyGetOwner(const phBody* body)
{
    return body->owner;
}

void BodySetNotifyContext(phBody* body, void* context)
{
    body->notifyContext = context;
}

void BodySetNotifyMovedCallback(phBody* body, phNotifyMovedCallback callback)
{
    body->notifyMovedCallback = callback;
}

void BodySetDerivativeCallback(phBody* body, phDerivativeCallback callback)
{
    body->derivativeCallback = callback;
}

void BodySetGravityScale(phBody* body, float scale)
{
    body->gravityScale = scale;
}

void BodySetTimeFactor(phBody* body, float factor)
{
    body->timeFactor = factor;
}

// ---- Joints ---------------------------------------------------------------------------------

static void pushNode(phBody* body, phJointNode* node)
{
    node->next = body->firstJoint;
    body->firstJoint = node;
}

static void removeNode(phBody* body, phJointNode* node)
{
    // Walking the address of each link treats the head like any other node. A node that is not in
    // the list leaves it unchanged.
    for (phJointNode** link = &body->firstJoint; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            return;
        }
}

static bool attached(const phJoint* joint)
{
    return joint->node0.body || joint->node1.body;
}

static void unlinkFromWorld(phJoint* joint)
{
    *joint->prevLink = joint->next;
    if (joint->next)
        joint->next->prevLink = joint->prevLink;
    // The island search sizes its joint array from this count, so it has to change together with
    // the list.
    joint->world->jointCount--;
}

phJoint* createJoint(phWorld* world, phJointGroup* group, const phJointVtable* table)
{
    phJoint* joint;
    if (group) {
        // Records differ in size by joint type, so the table supplies the size. A refused request
        // returns null before the world or the group has been touched.
        joint = (phJoint*)group->currentStack->alloc(table->size);
        if (!joint)
            return nullptr;
        group->allocatedCount++;
    } else {
        joint = (phJoint*)ourMalloc(table->size);
        if (!joint)
            GTFO("createJoint - Out of memory");
    }
    JointInit(world, joint);
    // JointInit clears the table and the flags, so both are set after it. The type's own init
    // comes last and finds the joint already linked to its world.
    joint->typeTable = table;
    if (group)
        joint->flags |= kJointInGroup;
    if (table->init)
        table->init(joint);
    return joint;
}

void JointInit(phWorld* world, phJoint* joint)
{
    joint->world = world;
    joint->tag = 0;
    joint->typeTable = nullptr;
    joint->flags = 0;
    joint->node0 = phJointNode{ joint, nullptr, nullptr };
    joint->node1 = phJointNode{ joint, nullptr, nullptr };
    joint->feedback = nullptr;
    joint->jointErp = -1.0f;
    joint->jointCfm = -1.0f;
    // The solver warm-starts from these multipliers, so a new joint has to begin with none.
    memset(joint->lambda, 0, sizeof joint->lambda);
    joint->owner = nullptr;
    joint->next = world->firstJoint;
    if (joint->next)
        joint->next->prevLink = &joint->next;
    joint->prevLink = &world->firstJoint;
    world->firstJoint = joint;
    world->jointCount++;
}

void removeJointReferencesFromAttachedBodies(phJoint* joint)
{
    // The nodes are crossed: the first body's list holds node1 and the second body's holds node0.
    // Both removals need the body pointers, so those are cleared afterwards.
    if (joint->node0.body)
        removeNode(joint->node0.body, &joint->node1);
    if (joint->node1.body)
        removeNode(joint->node1.body, &joint->node0);
    joint->node0.body = joint->node1.body = nullptr;
    joint->node0.next = joint->node1.next = nullptr;
}

static void unlockAttaching(phBody* body)
{
    debugPrintf("velocity_JointAttach - Attaching an unlocked body to a locked body.  Unlocking it.\n");
    BodyUnlock(body);
}

void JointAttach(phJoint* joint, phBody* b1, phBody* b2)
{
    if (attached(joint))
        removeJointReferencesFromAttachedBodies(joint);
    // A joint to the static world keeps its one body in node0. Attaching (null, B) stores B there
    // and sets the reversed flag, by which JointGetBody still returns B for index 1.
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        joint->flags |= kJointReversed;
    } else {
        joint->flags &= ~(u32)kJointReversed;
    }
    joint->node0.body = b1;
    joint->node1.body = b2;
    // Each body's list receives the node that names the other body, so a walk along firstJoint
    // reads its neighbours directly from n->body. For a joint with one body that neighbour is
    // null, and walkers have to test for it.
    if (b1)
        pushNode(b1, &joint->node1);
    if (b2)
        pushNode(b2, &joint->node0);
    if (b1 && b2) {
        // A locked body may not be joined to an unlocked one.
        if ((b1->flags & kBodyLocked) && !(b2->flags & kBodyLocked))
            unlockAttaching(b1);
        // At most one of the two tests fires, as unlocking the first body leaves both unlocked.
        // The unlock also spreads to everything jointed to that body.
        if (!(b1->flags & kBodyLocked) && (b2->flags & kBodyLocked))
            unlockAttaching(b2);
    }
}

void JointDestroy(phJoint* joint)
{
    // A grouped joint's memory belongs to its arena, so it is released by emptying the group and
    // not one at a time.
    if (joint->flags & kJointInGroup)
        return;
    if (attached(joint))
        removeJointReferencesFromAttachedBodies(joint);
    if (joint->world)
        unlinkFromWorld(joint);
    ourFree(joint);
}

int JointGetType(phJoint* joint)
{
    return joint->typeTable->type;
}

phBody* JointGetBody(phJoint* joint, int index)
{
    if (index != 0 && index != 1)
        return nullptr;
    if (joint->flags & kJointReversed)
        index = 1 - index;
    return index == 0 ? joint->node0.body : joint->node1.body;
}

void JointSetOwner(phJoint* joint, void* owner)
{
    joint->owner = owner;
}

void* JointGetOwner(const phJoint* joint)
{
    return joint->owner;
}

int JointGetSizeInBytes(phJoint* joint)
{
    return joint->typeTable->size;
}

void JointSetFeedback(phJoint* joint, JointFeedback* feedback)
{
    joint->feedback = feedback;
}

int AreConnectedExcluding(phBody* a, phBody* b, int type)
{
    // Searching one body's list is enough, because a joint between two bodies hangs in both.
    for (phJointNode* n = a->firstJoint; n; n = n->next)
        if (n->body == b && n->joint->typeTable->type != type)
            return 1;
    return 0;
}

// ---- Joint groups ---------------------------------------------------------------------------

static const int kBlockHeader = phObjectStack::kHeaderSize;

static int roundUp16(int n)
{
    // 17 becomes 32 and 16 stays 16.
    return (n + 15) & ~15;
}

static phObjectStack::SBlock* newBlock(int size, const char* failure)
{
    phObjectStack::SBlock* block = (phObjectStack::SBlock*)ourMalloc(size);
    if (!block)
        GTFO("%s", failure);
    block->next = nullptr;
    // Offsets count from the start of the block, header included, so the first object begins right
    // after the header and size must cover both.
    block->used = kBlockHeader;
    block->size = size;
    return block;
}

void* phObjectStack::alloc(int size)
{
    if (size > kMaxObjectSize) {
        // The request cannot fit a block: it is refused rather than written
        // past the block's end.
        debugPrintf("phObjectStack::alloc - Trying to allocate %d bytes, but max is %d bytes\n", size,
                    (int)kMaxObjectSize);
        return nullptr;
    }
    if (!firstBlock)
        firstBlock = currentBlock = newBlock(kBlockSize, "phObjectStack::alloc - Out of memory");
    while (currentBlock->used + size > currentBlock->size) {
        if (currentBlock->next) {
            currentBlock = currentBlock->next;
            // A block kept from an earlier cycle is rewound only when filling reaches it, which is
            // why reset rewinds just the first.
            currentBlock->used = kBlockHeader;
        } else {
            SBlock* grown = newBlock(kBlockSize, "phObjectStack::alloc - Out of memory");
            debugPrintf("WARNING: phObjectStack::alloc - Growing arena by %d bytes\n", (int)kBlockSize);
            currentBlock->next = grown;
            currentBlock = grown;
        }
    }
    void* object = (u8*)currentBlock + currentBlock->used;
    // With used at 32, a request for 200 bytes returns offset 32 and moves used to 240, so each
    // object starts on a multiple of 16 within the block.
    currentBlock->used = roundUp16(currentBlock->used + size);
    return object;
}

void phObjectStack::reset()
{
    currentBlock = firstBlock;
    if (firstBlock)
        firstBlock->used = kBlockHeader;
}

void phObjectStack::freeBlocks()
{
    for (SBlock* b = firstBlock; b;) {
        SBlock* next = b->next;
        ourFree(b);
        b = next;
    }
    // With its pointers cleared the arena can be used again and takes a fresh block on the next
    // request; the arena record itself is freed by the caller.
    firstBlock = currentBlock = iterBlock = nullptr;
    iterOffset = 0;
}

static phObjectStack* newObjectStack(int preallocationSize)
{
    phObjectStack* stack = (phObjectStack*)ourMalloc(sizeof(phObjectStack));
    if (!stack)
        GTFO("JointGroupCreate - Out of memory");
    memset(stack, 0, sizeof *stack);
    if (preallocationSize) {
        // A block smaller than its header would be written past.
        const int size = preallocationSize < kBlockHeader ? kBlockHeader : preallocationSize;
        stack->firstBlock = stack->currentBlock = newBlock(size, "phObjectStack::preAlloc - Out of memory");
    }
    return stack;
}

phJointGroup* JointGroupCreate(int preallocationSize)
{
    phJointGroup* group = (phJointGroup*)ourMalloc(sizeof(phJointGroup));
    if (!group)
        GTFO("JointGroupCreate - Out of memory");
    memset(group, 0, sizeof *group);
    // Two arenas take turns: while one is being filled, the joints of the cycle before remain
    // readable in the other.
    group->stackA = newObjectStack(preallocationSize);
    group->stackB = newObjectStack(preallocationSize);
    group->currentStack = group->stackA;
    return group;
}

void JointGroupDestroy(phJointGroup* group)
{
    // Emptying comes first, since the world and the bodies still point into the arena until its
    // joints are unlinked.
    JointGroupEmpty(group);
    group->stackA->freeBlocks();
    group->stackB->freeBlocks();
    ourFree(group->stackA);
    ourFree(group->stackB);
    ourFree(group);
}

void JointGroupEmpty(phJointGroup* group)
{
    // Every joint of the current arena, walked in allocation order through
    // its blocks up to the one being filled (blocks behind it still hold an
    // older cycle's joints). Detaching them one by one in any order leaves
    // the same lists.
    phObjectStack* stack = group->currentStack;
    for (stack->iterBlock = stack->firstBlock; stack->iterBlock; stack->iterBlock = stack->iterBlock->next) {
        phObjectStack::SBlock* b = stack->iterBlock;
        for (stack->iterOffset = kBlockHeader; stack->iterOffset < b->used;) {
            phJoint* joint = (phJoint*)((u8*)b + stack->iterOffset);
            // This must repeat the rounding in phObjectStack::alloc exactly, or the walk would
            // land in the middle of a record. It therefore depends on typeTable staying set after
            // a joint is detached.
            stack->iterOffset = roundUp16(stack->iterOffset + joint->typeTable->size);
            // A null world marks a joint that is already unlinked, as WorldDestroy leaves grouped
            // joints, so a group can be emptied after its world is gone.
            if (!joint->world)
                continue;
            removeJointReferencesFromAttachedBodies(joint);
            unlinkFromWorld(joint);
            joint->world = nullptr;
        }
        if (b == stack->currentBlock)
            break;
    }
    stack->iterBlock = nullptr;
    stack->iterOffset = 0;
    JointGroupClear(group);
}

void JointGroupClear(phJointGroup* group)
{
    // Swaps the arenas and rewinds the one about to be filled, overwriting the joints from two
    // cycles back. Nothing is detached here, so joints still linked to a world must go through
    // JointGroupEmpty.
    group->allocatedCount = 0;
    group->currentStack = group->currentStack == group->stackA ? group->stackB : group->stackA;
    group->currentStack->reset();
}
