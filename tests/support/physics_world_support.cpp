/*
 * Starts and stops the global physics driver around each test, makes simple awake bodies, and
 * hangs counters on their callbacks. The callbacks receive the counter struct as a bare context
 * pointer, so it must live as long as they can still run.
 */
#include "support/physics_world_support.h"

#include "core/memory/scratch.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/velocity.h"

void SPhysicsDriverTest::SetUp()
{
    // The scratch stack is there before the driver starts and goes after the driver is killed;
    // TearDown undoes these steps in reverse.
    initScratchMemory();
    gSweepObjects->reset();
    gPhysics->init();
}

void SPhysicsDriverTest::TearDown()
{
    gPhysics->kill();
    gSweepObjects->reset();
    killScratchMemory();
}

phBody* addBody(phWorld* world, phSpace* space, EBodyShape shape, float x, float y, float z)
{
    phBody* body = BodyCreate(world);
    // Both shapes weigh 1, but the sphere takes the inertia of a 0.8 cube: about 0.107 about each
    // axis, against 0.1 for a solid sphere of radius 0.5.
    Mass mass;
    if (shape == kBox)
        MassSetBoxTotal(&mass, 1.0f, 1.0f, 1.0f, 1.0f);
    else
        MassSetBoxTotal(&mass, 1.0f, 0.8f, 0.8f, 0.8f);
    BodySetMass(body, &mass);
    GeomSetBody(shape == kBox ? CreateBox(space, 1, 1, 1) : CreateSphere(space, 0.5f), body);
    BodySetPosition(body, x, y, z);
    BodyEnable(body);
    return body;
}

void destroyBody(phBody* body)
{
    // The loop ends only because destroying a geom takes it off the body's list, which moves
    // firstGeom on to the next.
    while (body->firstGeom)
        GeomDestroy(body->firstGeom);
    BodyDestroy(body);
}

static void countMoved(void* context)
{
    ((SCallbackCounts*)context)->moved++;
}

static void countFrameEnd(void* context, float*, float*, float step)
{
    if (step == 0.0f)
        ((SCallbackCounts*)context)->frameEnds++;
}

void watchBody(phBody* body, SCallbackCounts* counts)
{
    BodySetNotifyContext(body, counts);
    BodySetNotifyMovedCallback(body, countMoved);
    BodySetDerivativeCallback(body, countFrameEnd);
}

static void countContacts(void* context, const phJointContactGroup* group)
{
    // Groups are told apart by address alone. Calls with groups A, A and B give 3 calls and 2
    // distinct groups.
    SContactCounts* counts = (SContactCounts*)context;
    counts->calls++;
    counts->groups.insert(group);
    counts->distinctGroups = (int)counts->groups.size();
}

void watchContacts(phGeom* geom, SContactCounts* counts)
{
    GeomSetNotifyContext(geom, counts);
    GeomSetNotifyContactCallback(geom, countContacts);
}
