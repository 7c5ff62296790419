#include "physics/world/physics.h"

#include <alloca.h>
#include <initializer_list>
#include <stdint.h>
#include <new>
#include <string.h>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/collision_space.h"
#include "physics/core/joint.h"
#include "physics/core/primitive_set.h"
#include "physics/core/stepfast.h"
#include "physics/core/velocity.h"
#include "physics/world/jointed_bodies.h"
#include "platform/system.h"

static CPhysics thePhysics;
CPhysics* gPhysics = &thePhysics;
const float gPhysicsWeightScale = 1000.0f;

float CPhysics::convertLbsToMass(float lbs)
{
    if (lbs < 0.5f)
        lbs = 0.5f;
    if (lbs > 10000.0f)
        lbs = 10000.0f;
    return lbs / gPhysicsWeightScale;
}

float CPhysics::convertMassToLbs(float mass)
{
    return mass * gPhysicsWeightScale;
}

void resetPhysicsManager()
{
}

float computeInvEffectiveMass(phBody* body, const SCollisionResult&)
{
    const float mass = BodyGetMassValue(body);
    return mass > 0.0f ? 1.0f / mass : 0.0f;
}

static ProfileTag gTagProcess("CPhysics_process");
static ProfileTag gTagNearCallback("CPhysics_nearCallback");
static ProfileTag gTagProcessChunks("CPhysics_processChunks");
static ProfileTag gTagNotify("CPhysics_notify");
static ProfileTag gTagNotifyContext("CPhysics_notifyContext");
static ProfileTag gTagNotifyContacts("CPhysics_notifyContacts");

// The chunk world's one step a frame, whatever the frame's length.
static const float kChunkStep = 1.0f / 30.0f;

// Every geom of the chunk space against the level's set geom, which stands
// in no space of its own (the main world's sweep space meets the level in
// its own pass).
static void collideWithLevel(phSpace* space, SPhysicsContext* context)
{
    if (!physSetID || !space)
        return;
    for (phGeom* g = space->firstGeom; g; g = g->next) {
        phGeom* first;
        phGeom* second;
        if (g->body && SpaceAdmitPair(g, physSetID, &first, &second))
            nearCallback(context, first, second);
    }
}

void CPhysics::process(float seconds, int steps)
{
    if (!world)
        return;
    if (!contactGroup)
        contactGroup = JointGroupCreate(0);
    if (seconds <= 0.0f || steps <= 0) {
        space->cleanGeoms();
        return;
    }
    PROFILE_ENTER(gTagProcess);
    movedBodyCount = 0;
    const float step = seconds / (float)steps;
    SPhysicsContext context = { world, space, contactGroup };
    for (int i = 0; i < steps; i++) {
        SpaceCollide(space, &context, nearCallback);
        checkJointedBodyCollisions(&context);
        WorldStepIterative(world, step, 1);
        notifyContacts(world);
        // The step's contact groups stay readable, as the bodies' last
        // ones, until the clear after next.
        JointGroupClear(contactGroup);
    }
    notifyMoved();
    PROFILE_EXIT(gTagProcess);

    PROFILE_ENTER(gTagProcessChunks);
    if (chunkContactGroup) {
        SPhysicsContext chunks = { chunkWorld, chunkSpace, chunkContactGroup };
        SpaceCollide(chunkSpace, &chunks, nearCallback);
        collideWithLevel(chunkSpace, &chunks);
        WorldStepIterative(chunkWorld, kChunkStep, 1);
        JointGroupClear(chunkContactGroup);
    }
    PROFILE_EXIT(gTagProcessChunks);
}

// ---- Contacts -----------------------------------------------------------------------------------

void nearCallback(void* data, phGeom* o1, phGeom* o2)
{
    PROFILE_ENTER(gTagNearCallback);
    // Room for the most any collider writes; the surface words the
    // colliders leave alone start at zero.
    Contact contacts[16] = {};
    const int n = Collide(o1, o2, 5, &contacts[0].geom, (int)sizeof(Contact));
    if (n > 0)
        gPhysics->processContacts((SPhysicsContext*)data, o1, o2, contacts, n);
    PROFILE_EXIT(gTagNearCallback);
}

// Whether a joint of a leads to b.
static bool jointedTo(const phBody* a, const phBody* b)
{
    for (const phJointNode* n = a->firstJoint; n; n = n->next)
        if (n->body == b)
            return true;
    return false;
}

// The standard surface: bounce above 0.1 units/s, a soft normal, friction
// 0.82 scaled by the normal force in both directions.
static void setStandardSurface(ContactSurface& s)
{
    memset(&s, 0, sizeof s);
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactBounce;
    s.friction = 0.82f;
    s.friction2 = 0.0f;
    s.bounce = 0.1f;
    s.bounceMinSpeed = 0.1f;
    s.normalErp = 0.5f;
    s.normalCfm = 0.00001f;
}

// The point p in the geom's frame; the world point for a geom without a pose.
static void localPoint(const phGeom* geom, const float* p, float* out)
{
    if (!geom->position) {
        memcpy(out, p, 3 * sizeof(float));
        return;
    }
    const float* R = geom->rotation;
    const float d[3] = { p[0] - geom->position[0], p[1] - geom->position[1], p[2] - geom->position[2] };
    for (int i = 0; i < 3; i++)
        out[i] = R[i] * d[0] + R[4 + i] * d[1] + R[8 + i] * d[2];
}

static float squaredDistance3(const float* a, const float* b)
{
    const float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Contacts of a geom of this material (chosen by level data) start afresh
// every step.
static const int kMaterialFreshContacts = 6;

// A new contact within 0.2 units of one of the last step's for the same
// pair, in both geoms' frames, starts from that contact's multipliers: a
// resting contact's solve goes on from where the last step left it.
static void carryOverContacts(phJointContactGroup* group)
{
    const float kSameContact2 = 0.04f;
    phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < group->jointCount; i++) {
        Contact& c = joints[i].contact;
        localPoint(group->geom1, c.geom.position, c.localPos1);
        localPoint(group->geom2, c.geom.position, c.localPos2);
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

int CPhysics::processContacts(SPhysicsContext* context, phGeom* o1, phGeom* o2, Contact* contacts, int n)
{
    phBody* b1 = o1->body;
    phBody* b2 = o2->body;
    if (b1 && (b1->flags & kBodyLocked))
        b1 = nullptr;
    if (b2 && (b2->flags & kBodyLocked))
        b2 = nullptr;
    if (b1 && b2) {
        if (jointedTo(b1, b2))
            return 0;
        // A sleeping body touched by an awake one wakes for this step.
        if (b1->flags & kBodyDisabled)
            BodyEnable(b1);
        if (b2->flags & kBodyDisabled)
            BodyEnable(b2);
        // A body much heavier than the one it rests on (or under) needs
        // the sweeps of a high-fidelity step.
        if (b1->invMass > 0.0f && b2->invMass > 0.0f) {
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
    }
    phJointContactGroup* group = createContactJointLocal(b1, b2, o1, o2, context->world, context->contactGroup,
                                                         &__contact_vtable, n, context->world == world);
    if (!group)
        return 0;
    phJointContact* joints = contactGroupJoints(group);
    for (int i = 0; i < n; i++) {
        joints[i].contact.geom = contacts[i].geom;
        setStandardSurface(joints[i].contact.surface);
    }
    phJointAttachContactLocal(joints, b1, b2, n);
    if (o1->material != kMaterialFreshContacts && o2->material != kMaterialFreshContacts)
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

void CPhysics::notifyContacts(phWorld* w)
{
    PROFILE_ENTER(gTagNotifyContacts);
    static const float vzero[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (phBody* b = w->firstEnabledBody; b; b = b->nextEnabled) {
        for (contactGroupLink* link = b->lastContactGroups; link; link = link->next) {
            const phJointContactGroup* group = link->group;
            phGeom* a = group->geom1;
            phGeom* other = group->geom2;
            if (!a || !other || (!a->notifyContactCallback && !other->notifyContactCallback))
                continue;
            // A group hung on two bodies is walked from each: each side's
            // callback runs from one of them, chosen by the bodies' order.
            const phJointContact* first = contactGroupJoints(group);
            const bool single = !first->node1.body;
            const phBody* otherBody = first->node0.body == b ? first->node1.body : first->node0.body;
            bool runA = single || (uintptr_t)b > (uintptr_t)otherBody;
            bool runB = single || (uintptr_t)b < (uintptr_t)otherBody;
            const float ta = a->notifyContactThreshold, tb = other->notifyContactThreshold;
            if (ta > 0.0f || tb > 0.0f) {
                const float* va = a->body ? BodyGetLastLinearVel(a->body) : vzero;
                const float* vb = other->body ? BodyGetLastLinearVel(other->body) : vzero;
                const float d[3] = { va[0] - vb[0], va[1] - vb[1], va[2] - vb[2] };
                const float speed2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                runA = runA && ta * ta <= speed2;
                runB = runB && tb * tb <= speed2;
            }
            if (runA && a->notifyContactCallback)
                a->notifyContactCallback(a->notifyContext, group);
            if (runB && other->notifyContactCallback)
                other->notifyContactCallback(other->notifyContext, group);
        }
    }
    PROFILE_EXIT(gTagNotifyContacts);
}

void CPhysics::notifyMoved()
{
    PROFILE_ENTER(gTagNotify);
    if (!world || world->enabledBodyCount <= 0) {
        PROFILE_EXIT(gTagNotify);
        return;
    }
    // A snapshot, so that the callbacks may wake or sleep bodies.
    const int count = world->enabledBodyCount;
    phBody** bodies = (phBody**)alloca(count * sizeof(phBody*));
    int n = 0;
    for (phBody* b = world->firstEnabledBody; b && n < count; b = b->nextEnabled)
        bodies[n++] = b;
    movedBodyCount = n;
    world->lockDepth++;
    for (int i = 0; i < n; i++) {
        phBody* b = bodies[i];
        if (b->flags & kBodyDisabled)
            continue;
        // Fallen out of the level.
        if (b->position[1] < -32667.0f) {
            BodyDisable(b);
            continue;
        }
        b->flags &= ~(u32)kBodyInputPending;
        if (b->notifyMovedCallback) {
            PROFILE_ENTER(gTagNotifyContext);
            b->notifyMovedCallback(b->notifyContext);
            PROFILE_EXIT(gTagNotifyContext);
        }
        memset(b->externalForce, 0, sizeof b->externalForce);
        memset(b->externalTorque, 0, sizeof b->externalTorque);
        if (b->derivativeCallback)
            b->derivativeCallback(b->notifyContext, nullptr, nullptr, 0.0f);
    }
    world->lockDepth--;
    PROFILE_EXIT(gTagNotify);
}

// A world with the driver's constraint parameters and gravity.
static phWorld* createWorld(float erp)
{
    phWorld* world = WorldCreate();
    WorldSetCFM(world, 0.00001f);
    WorldSetERP(world, erp);
    WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
    return world;
}

void CPhysics::init()
{
    if (world)
        return;
    world = createWorld(0.5f);
    // The sweep space takes its scratch from the sweep objects' heap from
    // its first geom on.
    gSweepObjects->init();
    space = phSweepSpaceCreate(nullptr);
    WorldSetGravity(world, gravity.x, gravity.y, gravity.z);
    chunkWorld = createWorld(0.5f);
    chunkSpace = SimpleSpaceCreate(nullptr);
    WorldSetERP(chunkWorld, 0.75f);
    setSimRate(60.0f);
}

void CPhysics::kill()
{
    killSet();
    if (space)
        SpaceDestroy(space);
    if (world)
        WorldDestroy(world);
    if (chunkSpace)
        SpaceDestroy(chunkSpace);
    if (chunkWorld)
        WorldDestroy(chunkWorld);
    space = chunkSpace = nullptr;
    world = chunkWorld = nullptr;
}

void CPhysics::setSimRate(float rate)
{
    simRate = rate;
    const float erp = rate <= 30.0f ? 0.75f : 0.5f;
    if (world)
        WorldSetERP(world, erp);
    // Said at most once a second of engine time; the first call only
    // starts the count.
    const u32 now = getTime();
    const u32 kOneSecond = 1179648;
    if (!simRateTimeRecorded) {
        simRateTimeRecorded = true;
        simRateTime = now;
    } else if ((s32)(now - simRateTime) < 0) {
        simRateTime = now;
    } else if (now - simRateTime >= kOneSecond) {
        debugPrintf("CPhysics::setSimRate: %.1f fps, %.2f erp\n", rate, erp);
        simRateTime = now;
    }
}

void CPhysics::setGravity(const CVector& g)
{
    gravity = g;
    if (world)
        WorldSetGravity(world, g.x, g.y, g.z);
}

void CPhysics::activateIsland(phGeom* geom)
{
    if (!space || !geom)
        return;
    geom->computeAABB();
    const float* box = geom->aabb;
    for (phGeom* g = space->firstGeom; g; g = g->next) {
        if (g == geom || !g->body || BodyIsEnabled(g->body))
            continue;
        g->computeAABB();
        bool touching = true;
        for (int axis = 0; axis < 3; axis++)
            touching = touching && g->aabb[2 * axis] <= box[2 * axis + 1] && g->aabb[2 * axis + 1] >= box[2 * axis];
        if (touching)
            BodyEnable(g->body);
    }
}

void CPhysics::initSet()
{
    if (!physSetID) {
        physSetID = CreateSet(nullptr);
        // The level never moves: nothing for a space's clean pass or the
        // broad phase to refresh.
        physSetID->flags &= ~(u32)(kGeomDirty | kGeomBoundsStale | kGeomMoved);
        GeomSetCategoryBits(physSetID, 1);
        GeomSetCollideBits(physSetID, 0xFFFFFFFFu);
    }
    if (!contactGroup)
        contactGroup = JointGroupCreate(0);
    if (!chunkContactGroup)
        chunkContactGroup = JointGroupCreate(0);
}

void CPhysics::killSet()
{
    if (physSetID)
        GeomDestroy(physSetID);
    // A contact joint group's arenas hold contact groups, not bare joints,
    // and none of them is linked into a world: a clear first leaves the
    // group nothing to detach.
    for (phJointGroup* group : { contactGroup, chunkContactGroup }) {
        if (!group)
            continue;
        JointGroupClear(group);
        JointGroupDestroy(group);
    }
    physSetID = nullptr;
    contactGroup = chunkContactGroup = nullptr;
}

// ---- Ground types ---------------------------------------------------------------------------------

namespace {

struct SGroundType {
    const char* code;
    u32 debugColour;
};

const SGroundType kGroundTypes[31] = {
    { "df", 0xFFFF00FF }, { "no", 0xFFFF00FF }, { "co", 0xFF808080 }, { "di", 0xFF808080 },
    { "gr", 0xFF808080 }, { "me", 0xFF808080 }, { "wa", 0xFF0000C8 }, { "wo", 0xFF808080 },
    { "ma", 0xFF808080 }, { "mu", 0xFF808080 }, { "ca", 0xFF808080 }, { "bl", 0xFFFF0000 },
    { "gl", 0xFF808080 }, { "gv", 0xFF808080 }, { "lv", 0xFFFF00FF }, { "br", 0xFFFF00FF },
    { "fl", 0xFFB4988F }, { "sn", 0xFFC8C8C8 }, { "ra", 0xFF646464 }, { "pl", 0xFFFF00FF },
    { "sh", 0xFFFF00FF }, { "dr", 0xFFFF00FF }, { "cr", 0xFFFF00FF }, { "ta", 0xFFFF00FF },
    { "hl", 0xFFFF00FF }, { "bp", 0xFFFF00FF }, { "ws", 0xFF0000C8 }, { "as", 0xFFFF00FF },
    { "gb", 0xFFFF00FF }, { "cb", 0xFF825748 }, { "wb", 0xFF808000 },
};

} // namespace

const char* getGroundTypeCode(int groundType)
{
    return groundType >= 0 && groundType < 31 ? kGroundTypes[groundType].code : "df";
}

u32 getGroundTypeDebugColor(int groundType)
{
    return groundType >= 0 && groundType < 31 ? kGroundTypes[groundType].debugColour : 0xFFFF00FFu;
}

// ---- The sweep space's pass -----------------------------------------------------------------

void CPhysics::beginSweepPass()
{
    geomsToWakeCount = 0;
    jointedGeomsInContactCount = 0;
}

static ProfileTag gTagAddSetContacts("CPhysics_addSetContactsToNonMovingBodies");

void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context)
{
    if (!context || !context->world || !context->contactGroup || !physSetID)
        return;
    PROFILE_ENTER(gTagAddSetContacts);
    for (phBody* b = context->world->firstEnabledBody; b; b = b->nextEnabled) {
        if ((b->flags & kBodyInputPending) || memcmp(b->position, b->prevPosition, 3 * sizeof(float)) != 0)
            continue;
        for (const contactGroupLink* link = b->lastContactGroups; link; link = link->next) {
            const phJointContactGroup* old = link->group;
            if (old->geom2 != physSetID || old->jointCount <= 0)
                continue;
            const int count = old->jointCount;
            // Made without a first geom: no notification, carry-over or
            // jointed-body check sees it.
            phJointContactGroup* group = createContactJointLocal(b, nullptr, nullptr, physSetID, context->world,
                                                                 context->contactGroup, &__contact_vtable, count,
                                                                 context->world == world);
            if (!group)
                continue;
            phJointContact* joints = contactGroupJoints(group);
            memcpy(joints, contactGroupJoints(old), count * sizeof(phJointContact));
            phJointAttachContactLocal(joints, b, nullptr, count);
        }
    }
    PROFILE_EXIT(gTagAddSetContacts);
}
