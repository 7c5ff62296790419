/*
 * Builds small physics definitions in memory and steps the objects made from them in a physics
 * world. boxMass fills the mass block of the one logical part in objectSource's definition;
 * addPhys turns such a source into file bytes on the test disc, and make sets up an actor that
 * names a definition, so the file has to be added first. The actors made are kept in one list,
 * which run steps ahead of the world and TearDown deletes.
 */
#include "physics_object_support.h"

#include <string>

#include "actor_kinds_support.h"
#include "actors/physics_object.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "support/tree_support.h"

SPhysicsFileSource::SMass boxMass(float mass, const CVector& centre, float side)
{
    SPhysicsFileSource::SMass m;
    m.mass = mass;
    m.centre[0] = centre.x;
    m.centre[1] = centre.y;
    m.centre[2] = centre.z;
    // About the object's origin, as the files keep it: the cube's own
    // inertia about its centre moved out to the origin.
    const float own = mass * side * side / 6.0f;
    const float c[3] = { centre.x, centre.y, centre.z };
    const float cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    // Mass 0.05, side 2 and centre (0, 1, 0) give 0.05 * 4 / 6 = 0.0333 for the cube alone. Moving
    // it out adds 0.05 to xx and zz and nothing to yy, so the diagonal is 0.0833, 0.0333, 0.0833.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            m.inertia[row * 3 + col] = (row == col ? own + mass * cc : 0.0f) - mass * c[row] * c[col];
    }
    return m;
}

SPhysicsFileSource objectSource(const char* name, const char* model, int partCount, int geomType, float size,
                                const CVector& centre, float mass)
{
    SPhysicsFileSource s;
    s.models = { model };
    SPhysicsFileSource::SDefinition d;
    d.name = name;
    d.components.resize(1);
    d.components[0].maxHitPoints = 10.0f;
    d.logicalParts.resize(1);
    d.logicalParts[0].mass = boxMass(mass, centre, size);
    for (int p = 0; p < partCount; p++) {
        SPhysicsFileSource::SRenderPart r;
        r.modelRenderPart = p;
        d.renderParts.push_back(r);
    }
    SPhysicsFileSource::SCollisionPart c;
    c.type = geomType;
    c.position[0] = centre.x;
    c.position[1] = centre.y;
    c.position[2] = centre.z;
    for (float& f : c.size)
        f = size;
    d.collisionParts.push_back(c);
    d.totalMass.mass = mass;
    s.definitions.push_back(d);
    s.properties.resize(1);
    return s;
}

void PhysicsObjectFixture::SetUp()
{
    ActorKindsTest::SetUp();
    registerActorKinds();
    // The registry may still hold the classes from an earlier test; the check keeps them from
    // being registered twice.
    if (!gActorClassRegistry->findByClassName("CPhysicsObject")) {
        CPhysicsObjectBase::initClass(gActorClassRegistry);
        CPhysicsObject::initClass(gActorClassRegistry);
    }
    resetPhysicsManager();
    CPhysicsObjectBase::wakeUpNow = true;
    CPhysicsObjectBase::reset();
    std::vector<STreeTri> floor;
    addFloor(floor, -40, -40, 40, 40, 0.0f);
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
    gPhysics->initSet();
    gPhysics->setGravity(CVector(0, -32, 0));
}

void PhysicsObjectFixture::TearDown()
{
    // The actors go before the physics manager is reset, while the world they were set up in still
    // stands.
    for (CActor* a : made)
        delete a;
    made.clear();
    resetPhysicsManager();
    CPhysicsObjectBase::wakeUpNow = true;
    CPhysicsObjectBase::reset();
    ActorKindsTest::TearDown();
}

void PhysicsObjectFixture::addPhys(const char* name, const SPhysicsFileSource& source)
{
    std::string bytes, error;
    ASSERT_TRUE(writePhysicsFile(source, bytes, error)) << error;
    disc.addFile(std::string("physics/") + name + ".phys2b", bytes);
}

CPhysicsObject* PhysicsObjectFixture::make(const char* name, const char* definition, const CVector& at, float heading)
{
    CPhysicsObject* o = new CPhysicsObject;
    o->definitionName = definition;
    // Listed before the set-up, so TearDown deletes it even if the set-up fails.
    made.push_back(o);
    return setUpActor(o, name, at, heading);
}

void PhysicsObjectFixture::run(float seconds, float dt, const std::function<void()>& each)
{
    for (float t = 0.0f; t < seconds; t += dt) {
        for (CActor* a : made)
            if (a->isEnabled())
                a->process(dt);
        gPhysics->process(dt, 2);
        if (each)
            each();
    }
}
