/*
 * Runs one world step by gathering awake bodies, joints and contacts into flat stack arrays,
 * handing them to SSolverInstance, and then deciding which islands fall asleep. The body and joint
 * tags mark what the search has already taken, and islandIndex carries the grouping from the
 * search to the sleep pass. The enabled list is relinked in island order, because postSolverStep
 * finds islands as runs of equal index. The order of wake, search, solve and post-step is fixed,
 * since each stage sizes or reads what the one before it left behind.
 */
#include "physics/core/stepfast.h"

#include <alloca.h>

#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "physics/core/collision_space.h"
#include "physics/core/joint.h"
#include "physics/core/qstep.h"
#include "physics/core/velocity.h"

static ProfileTag gTagWorldStepIterative("p_WorldStepIterative");
static ProfileTag gTagProcessBodiesAndJoints("p_processBodiesAndJoints");
static ProfileTag gTagStepAutoDisable("p_autoDisable");

void WorldStepIterative(phWorld* world, float step, int)
{
    PROFILE_ENTER(gTagWorldStepIterative);
    processBodiesAndJoints(world, step);
    PROFILE_EXIT(gTagWorldStepIterative);
}

static bool isAwake(const phBody* body)
{
    // The disabled flag alone is enough here: lockGroup disables each body it locks, so a body
    // locked through it fails this test too.
    return !(body->flags & kBodyDisabled);
}

// The island search's working arrays, sized from the world's counts.
struct SIslandSearch {
    phBody** bodies;
    int bodyCount, bodyCapacity;
    phJoint** joints;
    int jointCount, jointCapacity;
    phJoint** contacts;
    int contactCount, contactCapacity;
    // Bodies already tagged but not yet expanded; their own joints and contact groups are read
    // once they are popped.
    phBody** stack;
    int stackCount, stackCapacity;
};

// Tags a body reached through a joint or contact into the current island.
// One asleep or locked stays out: static ground for this step. Its
// contact-group links then lead nowhere the step will clear, so they are
// dropped with the groups it is in this step.
static void reach(SIslandSearch& s, phBody* other, int island)
{
    if (!other)
        return;
    if (!isAwake(other)) {
        other->contactGroups = nullptr;
        return;
    }
    if (other->tag || s.stackCount >= s.stackCapacity)
        return;
    // The tag is set at the push rather than at the pop, so a body reached over two joints is
    // stacked once.
    other->tag = 1;
    other->islandIndex = island;
    s.stack[s.stackCount++] = other;
}

// Every awake body joined to current, through joints and contact groups,
// into current's island.
static void gatherIsland(SIslandSearch& s, phBody* current, int island)
{
    for (;;) {
        for (phJointNode* n = current->firstJoint; n; n = n->next) {
            phJoint* joint = n->joint;
            // A joint between two bodies hangs in both their lists; its tag stops the second body
            // from gathering it again.
            if (joint->tag || s.jointCount >= s.jointCapacity)
                continue;
            joint->tag = 1;
            s.joints[s.jointCount++] = joint;
            reach(s, n->body, island);
        }
        for (contactGroupLink* link = current->contactGroups; link; link = link->next) {
            phJointContactGroup* group = link->group;
            // The first joint's tag stands for the whole group, whose joints lie one after another
            // in memory from this address.
            phJointContact* first = contactGroupJoints(group);
            if (first->tag)
                continue;
            first->tag = 1;
            reach(s, first->node0.body == current ? first->node1.body : first->node0.body, island);
            if (s.contactCount + group->jointCount > s.contactCapacity) {
                // Only groups hung since the last step are counted; one
                // from before it would not fit.
                debugPrintf("WorldStepIterative - contact group beyond the step's count\n");
                continue;
            }
            for (int i = 0; i < group->jointCount; i++)
                s.contacts[s.contactCount++] = first + i;
        }
        if (!s.stackCount)
            return;
        // A body enters the list as it is popped, and the island is exhausted before the caller
        // starts the next, so each island is one unbroken run.
        current = s.stack[--s.stackCount];
        s.bodies[s.bodyCount++] = current;
    }
}

void processBodiesAndJoints(phWorld* world, float h)
{
    PROFILE_ENTER(gTagProcessBodiesAndJoints);
    if (world->enabledBodyCount <= 0) {
        PROFILE_EXIT(gTagProcessBodiesAndJoints);
        return;
    }
    world->lockDepth++;

    // Wake pass: every unlocked group of jointed bodies is wholly awake or
    // wholly asleep before the search.
    for (phBody* b = world->firstEnabledBody; b; b = b->nextEnabled)
        for (phJointNode* n = b->firstJoint; n; n = n->next)
            if (n->body && !isAwake(n->body))
                BodyEnableAlreadyLocked(n->body);

    SIslandSearch s;
    // The counts are read after the wake pass, because waking bodies raises enabledBodyCount.
    s.bodyCapacity = world->enabledBodyCount;
    s.jointCapacity = world->jointCount;
    s.contactCapacity = world->stepContactCount;
    // A push uses up a joint or a contact group and tags a body, so the smaller of the two bounds
    // is taken: 3 joints, 4 contacts and 10 bodies give a stack of 7.
    s.stackCapacity = s.jointCapacity + s.contactCapacity < s.bodyCapacity ? s.jointCapacity + s.contactCapacity
                                                                            : s.bodyCapacity;
    s.bodies = (phBody**)alloca((s.bodyCapacity + 1) * sizeof(phBody*));
    s.joints = (phJoint**)alloca((s.jointCapacity + 1) * sizeof(phJoint*));
    s.contacts = (phJoint**)alloca((s.contactCapacity + 1) * sizeof(phJoint*));
    s.stack = (phBody**)alloca((s.stackCapacity + 1) * sizeof(phBody*));
    s.bodyCount = s.jointCount = s.contactCount = s.stackCount = 0;

    // Clearing the awake bodies is enough, since reach turns a sleeping body away before it looks
    // at the tag.
    for (phBody* b = world->firstEnabledBody; b; b = b->nextEnabled)
        b->tag = 0;
    for (phJoint* j = world->firstJoint; j; j = j->next)
        j->tag = 0;

    int island = 0;
    for (phBody* b = world->firstEnabledBody; b; b = b->nextEnabled) {
        if ((b->flags & (kBodyLocked | kBodyDisabled)) || b->tag || s.bodyCount >= s.bodyCapacity)
            continue;
        b->tag = 1;
        b->islandIndex = island;
        s.bodies[s.bodyCount++] = b;
        gatherIsland(s, b, island);
        island++;
    }

    // The enabled list in island order, for the auto-disable pass.
    for (int i = 0; i < s.bodyCount; i++) {
        // Relinking waits until the search is over, because the search loop itself walks these
        // nextEnabled links.
        phBody* b = s.bodies[i];
        b->prevEnabled = i > 0 ? s.bodies[i - 1] : nullptr;
        b->nextEnabled = i + 1 < s.bodyCount ? s.bodies[i + 1] : nullptr;
    }
    world->firstEnabledBody = s.bodyCount ? s.bodies[0] : nullptr;

    SSolverInstance solver;
    solver.setup(world, s.bodies, s.bodyCount, s.joints, s.jointCount, s.contacts, s.contactCount, h);
    solver.runSolver();
    solver.freeMemory();

    postSolverStep(world, h);
    world->lockDepth--;
    PROFILE_EXIT(gTagProcessBodiesAndJoints);
}

void postSolverStep(phWorld* world, float h)
{
    PROFILE_ENTER(gTagStepAutoDisable);
    const int count = world->enabledBodyCount;
    // The list is copied first because BodyDisableAlreadyLocked clears the links of a body it puts
    // to sleep, which would cut short a walk along nextEnabled.
    phBody** bodies = (phBody**)alloca((count + 1) * sizeof(phBody*));
    int n = 0;
    for (phBody* b = world->firstEnabledBody; b && n < count; b = b->nextEnabled)
        bodies[n++] = b;

    for (int i = 0; i < n; i++) {
        phBody* b = bodies[i];
        for (phGeom* g = b->firstGeom; g; g = g->bodyNext) {
            g->flags |= kGeomDirty | kGeomBoundsStale | kGeomMoved;
            if (g->parentSpace)
                g->parentSpace->dirty(g);
        }
        b->lastContactGroups = b->contactGroups;
        b->contactGroups = nullptr;
    }
    world->stepContactCount = 0;

    // Islands are runs of equal island index; each sleeps as a whole.
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && bodies[end]->islandIndex == bodies[start]->islandIndex)
            end++;
        float maxTimer = 0.0f;
        bool atRest = true;
        for (int i = start; i < end; i++) {
            const phBody* b = bodies[i];
            if (b->autoDisableTimer > maxTimer)
                maxTimer = b->autoDisableTimer;
            const float* v = b->linearVel;
            const float* w = b->angularVel;
            // Squared speeds are compared, which needs no root as the limit is 1. A single body at
            // or over it keeps its whole island awake.
            if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 1.0f || w[0] * w[0] + w[1] * w[1] + w[2] * w[2] >= 1.0f)
                atRest = false;
        }
        float timer = 1.0f;
        if (atRest) {
            // With h = 0.02 and timers of 1.0 and 0.4 in a resting island, both bodies get 0.98,
            // so the island sleeps after about 50 quiet steps in a row.
            timer = maxTimer - h;
            if (timer < 0.0f)
                timer = 0.0f;
        }
        for (int i = start; i < end; i++) {
            bodies[i]->autoDisableTimer = timer;
            // The exact comparison holds because the clamp above writes a literal zero.
            if (timer == 0.0f)
                BodyDisableAlreadyLocked(bodies[i]);
        }
        start = end;
    }
    PROFILE_EXIT(gTagStepAutoDisable);
}
