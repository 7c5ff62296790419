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
#include "physics/world/physics_hooks.h"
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

static ProfileTag gTagProcess("CPhysics_process");
static ProfileTag gTagProcessChunks("CPhysics_processChunks");
static ProfileTag gTagNotify("CPhysics_notify");
static ProfileTag gTagNotifyContext("CPhysics_notifyContext");
static ProfileTag gTagNotifyContacts("CPhysics_notifyContacts");
static ProfileTag gTagActivateIslandBody("CPhysics_activateIslandBody");
static ProfileTag gTagActivateIslandBodyRecursive("CPhysics_activateIslandBodyRecursive");
static ProfileTag gTagActivateIslandGeom("CPhysics_activateIslandGeom");
static ProfileTag gTagActivateIslandGeomRecursive("CPhysics_activateIslandGeomRecursive");
static ProfileTag gTagChunkSpaceCollide("phChunkSpace_collide");

// The chunk world's one step a frame, whatever the frame's length.
static const float kChunkStep = CPhysics::kChunkStepSeconds;
// Below this height a body has fallen out of the level, and as far out on
// any other axis it has been flung out of it.
static const float kFallenOutY = -32667.0f;

static bool outOfTheWorld(const float* p)
{
    // Written so that a NaN fails every comparison and counts as out.
    return !(p[1] >= kFallenOutY && p[1] <= -kFallenOutY && p[0] >= kFallenOutY && p[0] <= -kFallenOutY &&
             p[2] >= kFallenOutY && p[2] <= -kFallenOutY);
}

// The main world's contact joints of one step, in each of the group's two
// arenas from the start: a level's pile of a hundred bodies fits without
// the arena growing block by block.
static const int kMainContactArenaBytes = 1 << 20;

void CPhysics::process(float seconds, int substeps)
{
    if (!world)
        return;
    if (!contactGroup)
        contactGroup = JointGroupCreate(kMainContactArenaBytes);
    if (seconds <= 0.0f || substeps <= 0) {
        space->cleanGeoms();
        return;
    }
    PROFILE_ENTER(gTagProcess);
    if (gravityChanged) {
        // Resting bodies feel the new gravity; locked ones stay held.
        gravityChanged = false;
        for (phBody* b = world->firstBody; b; b = b->next) {
            if ((b->flags & kBodyDisabled) && !(b->flags & kBodyLocked))
                activateIsland(b);
        }
    }
    movedBodyCount = 0;
    const float step = seconds / (float)substeps;
    SPhysicsContext context = { world, space, contactGroup };
    for (int i = 0; i < substeps; i++) {
        // The sweep space's pass meets the level and keeps resting bodies'
        // contacts with it.
        SpaceCollide(space, &context, nearCallback);
        // The bodies touched wake first, with their contacts with the
        // level, so that the jointed-body check sees those contacts too.
        enableCollidedBodies(&context);
        checkJointedBodyCollisions(&context);
        WorldStepIterative(world, step, 1);
        notifyContacts(world);
        // The step's contact groups stay readable, as the bodies' last
        // ones, until the clear after next.
        JointGroupClear(contactGroup);
        const int count = geomsToWake.count < kMaxPhysicsListGeoms ? geomsToWake.count : kMaxPhysicsListGeoms;
        for (int k = 0; k < count; k++) {
            phGeom* g = geomsToWake.geoms[k];
            if (g && g->body && BodyIsEnabled(g->body))
                gSweepObjects->activateIslandRecursive(g->sweepIndex, false);
        }
    }
    notifyMoved();
    PROFILE_EXIT(gTagProcess);
    processChunkWorld();
}

void CPhysics::processChunkWorld()
{
    PROFILE_ENTER(gTagProcessChunks);
    if (chunkContactGroup) {
        SPhysicsContext chunks = { chunkWorld, chunkSpace, chunkContactGroup };
        SpaceCollide(chunkSpace, &chunks, nearCallback);
        WorldStepIterative(chunkWorld, kChunkStep, 1);
        JointGroupClear(chunkContactGroup);
    }
    PROFILE_EXIT(gTagProcessChunks);
}

void enableCollidedBodies(SPhysicsContext* context)
{
    SPhysicsGeomList& list = gPhysics->geomsToWake;
    const int count = list.count < kMaxPhysicsListGeoms ? list.count : kMaxPhysicsListGeoms;
    for (int i = 0; i < count; i++) {
        phGeom* g = list.geoms[i];
        if (!g || !g->body)
            continue;
        if (BodyIsEnabled(g->body)) {
            list.geoms[i] = nullptr;
            continue;
        }
        BodyEnable(g->body);
        BodySetAutoDisableTimerToMax(g->body);
        if ((g->collideBits & 1) && physSetID)
            nearCallback(context, g, physSetID);
    }
}

// ---- The chunk space ------------------------------------------------------------------------------

phChunkSpace::phChunkSpace() : phSpace(nullptr)
{
    classId = eGeomSpace;
}

void phChunkSpace::cleanGeoms()
{
    lockCount++;
    for (phGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
        if (g->flags & kGeomBoundsStale)
            g->computeAABB();
        g->flags &= ~(u32)(kGeomDirty | kGeomBoundsStale);
    }
    lockCount--;
}

int phChunkSpace::getSizeInBytes() const
{
    return (int)sizeof(phChunkSpace);
}

void phChunkSpace::collide(void* data, phNearCallback callback)
{
    PROFILE_ENTER(gTagChunkSpaceCollide);
    lockCount++;
    cleanGeoms();
    for (phGeom* g = firstGeom; g && physSetID; g = g->next) {
        if (!(g->flags & kGeomEnabled))
            continue;
        phGeom* first;
        phGeom* second;
        if (!SpaceAdmitPair(g, physSetID, &first, &second))
            continue;
        bool overlap = true;
        for (int axis = 0; axis < 3 && overlap; axis++)
            overlap = first->aabb[2 * axis] <= second->aabb[2 * axis + 1] &&
                      first->aabb[2 * axis + 1] >= second->aabb[2 * axis];
        if (overlap)
            callback(data, first, second);
    }
    lockCount--;
    PROFILE_EXIT(gTagChunkSpaceCollide);
}

void phChunkSpace::collide2(void*, phGeom*, phNearCallback)
{
    GTFO("phChunkSpace::collide2 - Not necessary");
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
        // Fallen out of the level, flung far out of it on any axis, or no
        // longer at a number: put to rest where it is, its actor unmoved.
        if (outOfTheWorld(b->position)) {
            BodySetLinearVel(b, 0.0f, 0.0f, 0.0f);
            BodySetAngularVel(b, 0.0f, 0.0f, 0.0f);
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
        GTFO("CPhysics::init - World already created");
    world = createWorld(0.5f);
    // The sweep space takes its scratch from the sweep objects' heap from
    // its first geom on.
    gSweepObjects->init();
    space = phSweepSpaceCreate(nullptr);
    WorldSetGravity(world, gravity.x, gravity.y, gravity.z);
    chunkWorld = createWorld(0.5f);
    chunkSpace = new (std::nothrow) phChunkSpace();
    if (!chunkSpace)
        GTFO("Out of memory");
    WorldSetERP(chunkWorld, 0.75f);
    setSimRate(60.0f);
}

void CPhysics::kill()
{
    // The level's set geom stands in no space: it goes with the level, or
    // here when the level was never unloaded.
    if (physSetID) {
        GeomDestroy(physSetID);
        physSetID = nullptr;
    }
    if (contactGroup) {
        JointGroupClear(contactGroup);
        JointGroupDestroy(contactGroup);
        contactGroup = nullptr;
    }
    if (space) {
        SpaceDestroy(space);
        space = nullptr;
    }
    if (world) {
        WorldDestroy(world);
        world = nullptr;
    }
    if (chunkSpace) {
        SpaceDestroy(chunkSpace);
        chunkSpace = nullptr;
    }
    if (chunkWorld) {
        WorldDestroy(chunkWorld);
        chunkWorld = nullptr;
    }
    if (chunkContactGroup) {
        JointGroupClear(chunkContactGroup);
        JointGroupDestroy(chunkContactGroup);
        chunkContactGroup = nullptr;
    }
}

void isWorldEmpty(phWorld* w, phSpace* s)
{
    if (!w)
        return;
    bool leftovers = false;
    if (w->firstBody) {
        debugPrintf("CPhysics::makeSureWorldIsEmpty - Body list is not NULL\n");
        for (phBody* b = w->firstBody; b; b = b->next)
            debugPrintf("body at %p\n", (void*)b);
        leftovers = true;
    }
    if (w->firstJoint) {
        debugPrintf("CPhysics::makeSureWorldIsEmpty - Joint list is not NULL\n");
        for (phJoint* j = w->firstJoint; j; j = j->next) {
            debugPrintf("joint at %p is type %d\n", (void*)j, JointGetType(j));
            if (const void* owner = JointGetOwner(j))
                debugPrintf("Actor name is %s\n", gPhysicsActors->name(owner));
        }
        leftovers = true;
    }
    if (leftovers)
        GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
    if (!s || !s->firstGeom)
        return;
    debugPrintf("CPhysics::makeSureWorldIsEmpty - Geom list is not NULL\n");
    for (phGeom* g = s->firstGeom; g; g = g->next) {
        debugPrintf("geom at %p is type %d\n", (void*)g, g->classId);
        if (g != physSetID)
            leftovers = true;
    }
    if (leftovers)
        GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

void CPhysics::makeSureWorldIsEmpty()
{
    isWorldEmpty(world, space);
    isWorldEmpty(chunkWorld, chunkSpace);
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
    if (!simRateTimeRecorded) {
        simRateTimeRecorded = true;
        simRateTime = now;
    } else if ((s32)(now - simRateTime) < 0) {
        simRateTime = now;
    } else if (now - simRateTime >= kClockUnitsPerSecond) {
        debugPrintf("CPhysics::setSimRate: %.1f fps, %.2f erp\n", rate, erp);
        simRateTime = now;
    }
}

void CPhysics::setGravity(const CVector& g)
{
    if (g.x != gravity.x || g.y != gravity.y || g.z != gravity.z)
        gravityChanged = true;
    gravity = g;
    if (world)
        WorldSetGravity(world, g.x, g.y, g.z);
}

// Enters the geom in the sweep objects when it has no slot yet.
static void enterSweepObjects(phGeom* geom)
{
    if (geom->sweepIndex < 0 && gSweepObjects->addObject(geom) != 1)
        GTFO("Error adding object to sweep and prune system");
}

void CPhysics::activateIsland(phBody* body)
{
    if (!body)
        return;
    PROFILE_ENTER(gTagActivateIslandBody);
    if (space)
        space->cleanGeoms();
    PROFILE_ENTER(gTagActivateIslandBodyRecursive);
    for (phGeom* g = body->firstGeom; g; g = g->bodyNext) {
        if (!(g->flags & kGeomEnabled))
            continue;
        enterSweepObjects(g);
        gSweepObjects->activateIslandRecursive(g->sweepIndex, false);
    }
    PROFILE_EXIT(gTagActivateIslandBodyRecursive);
    BodyEnable(body);
    PROFILE_EXIT(gTagActivateIslandBody);
}

void CPhysics::activateIsland(phGeom* geom)
{
    if (!geom)
        return;
    PROFILE_ENTER(gTagActivateIslandGeom);
    if (space)
        space->cleanGeoms();
    PROFILE_ENTER(gTagActivateIslandGeomRecursive);
    enterSweepObjects(geom);
    gSweepObjects->activateIslandRecursive(geom->sweepIndex, false);
    PROFILE_EXIT(gTagActivateIslandGeomRecursive);
    PROFILE_EXIT(gTagActivateIslandGeom);
}

void CPhysics::initSet()
{
    // A change made while the last level went away wakes nothing here.
    gravityChanged = false;
    if (!physSetID) {
        physSetID = CreateSet(nullptr);
        // The level never moves: nothing for a space's clean pass or the
        // broad phase to refresh.
        physSetID->flags &= ~(u32)(kGeomDirty | kGeomBoundsStale | kGeomMoved);
        GeomSetCategoryBits(physSetID, 1);
        GeomSetCollideBits(physSetID, 0xFFFFFFFFu);
    }
    if (!contactGroup)
        contactGroup = JointGroupCreate(kMainContactArenaBytes);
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

// Each surface a level can be made of has a colour of its own in the
// collision view (concrete grey, wood brown, grass green, ...), so that a
// wrongly tagged floor or wall shows; the types no surface names stay magenta.
const SGroundType kGroundTypes[31] = {
    { "df", 0xFFFF00FF }, { "no", 0xFFFF00FF }, { "co", 0xFF9C9C94 }, { "di", 0xFF7A5230 },
    { "gr", 0xFF3C9A32 }, { "me", 0xFF5A7896 }, { "wa", 0xFF0000C8 }, { "wo", 0xFFB06A28 },
    { "ma", 0xFFE6E0D2 }, { "mu", 0xFF4A3418 }, { "ca", 0xFF8C2848 }, { "bl", 0xFFFF0000 },
    { "gl", 0xFF8CD2DC }, { "gv", 0xFF6E6A50 }, { "lv", 0xFFFF00FF }, { "br", 0xFFFF00FF },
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
    geomsToWake.count = 0;
    jointedGeomsInContact.count = 0;
}
