/*
 * Runs a small rigid-body world for tests. The constructor makes the world, the space and the
 * contact group, the add functions fill them, and a step turns touching pairs into contact joints
 * before the world advances. Those joints last from collide to finishStep, which clears the group,
 * so anything contactsOf returns must be read between the two. The contact processing goes through
 * the global gPhysics, although the world, space and group it works on are the scene's own.
 */
#include "support/physics_scene.h"

#include <stdio.h>
#include <string.h>

#include "physics/core/collision_space.h"
#include "physics/core/collision_std.h"
#include "core/memory/scratch.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/stepfast.h"
#include "physics/world/physics.h"

ContactSurface standardContactSurface()
{
    ContactSurface s;
    // Zeroing first gives the fields not set below a known value rather than whatever was on the
    // stack.
    memset(&s, 0, sizeof s);
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactNormalCfm | kContactBounce;
    s.friction = 0.82f;
    s.bounce = 0.1f;
    s.bounceMinSpeed = 0.1f;
    s.normalErp = 0.5f;
    s.normalCfm = 0.00001f;
    return s;
}

namespace {

// The driver's contact processing (carry-over of the last step's
// multipliers included), then the scene's surface on the joints it made.
void sceneNearCallback(void* data, phGeom* o1, phGeom* o2)
{
    SPhysicsScene* scene = (SPhysicsScene*)data;
    Contact contacts[16] = {};
    // The collider fills only the geom part of each Contact, so the stride is the size of a whole
    // Contact. maxContacts must not exceed the 16 records held here.
    const int n = Collide(o1, o2, scene->maxContacts, &contacts[0].geom, (int)sizeof(Contact));
    SPhysicsContext context = { scene->world, scene->space, scene->group };
    // With no contacts, or when the driver turns the pair down, there is no new group to find, so
    // nothing below may run.
    if (n <= 0 || !gPhysics->processContacts(&context, o1, o2, contacts, n))
        return;
    // The group just made heads its first body's list.
    phBody* first = o1->body && !(o1->body->flags & kBodyLocked) ? o1->body : o2->body;
    // A geom such as a plane has no body. For a plane against a box the box's body is chosen
    // whichever comes first, and a pair with no unlocked body is left alone.
    if (!first || (first->flags & kBodyLocked))
        return;
    phJointContactGroup* group = first->contactGroups->group;
    phJointContact* joints = contactGroupJoints(group);
    // Only the surface is replaced, so the multipliers the driver carried over stay in the joints.
    for (int i = 0; i < group->jointCount; i++)
        joints[i].contact.surface = scene->surface;
}

} // namespace

SPhysicsScene::SPhysicsScene(float gravityY, int contactArenaBytes)
{
    // An existing scratch stack is reused, and the destructor does not kill it, so it outlives the
    // scene.
    if (!gScratchMemory)
        initScratchMemory();
    world = WorldCreate();
    WorldSetERP(world, 0.5f);
    WorldSetCFM(world, 0.00001f);
    WorldSetGravity(world, 0.0f, gravityY, 0.0f);
    space = SimpleSpaceCreate(nullptr);
    group = JointGroupCreate(contactArenaBytes);
    surface = standardContactSurface();
}

SPhysicsScene::~SPhysicsScene()
{
    // The world goes last, because the geoms in the space and the joints in the group refer to its
    // bodies. The bodies are not destroyed one by one.
    SpaceDestroy(space);
    JointGroupClear(group);
    JointGroupDestroy(group);
    WorldDestroy(world);
}

// The geom comes already placed in the scene's space. It is attached before the body is
// positioned, and the body joins the list that poses() prints in order.
static phBody* bodyFor(SPhysicsScene& scene, phGeom* geom, const Mass& mass, float x, float y, float z)
{
    phBody* body = BodyCreate(scene.world);
    BodySetMass(body, &mass);
    GeomSetBody(geom, body);
    BodySetPosition(body, x, y, z);
    BodyEnable(body);
    scene.bodies.push_back(body);
    return body;
}

phBody* SPhysicsScene::addBox(float lx, float ly, float lz, float mass, float x, float y, float z)
{
    Mass m;
    MassSetBoxTotal(&m, mass, lx, ly, lz);
    return bodyFor(*this, CreateBox(space, lx, ly, lz), m, x, y, z);
}

phBody* SPhysicsScene::addSphere(float radius, float mass, float x, float y, float z)
{
    Mass m;
    // The density of 1 is only a start: MassAdjust then scales mass and inertia to the total asked
    // for. A radius of 0.5 gives about 0.524 first, so a mass of 1 scales it by about 1.91.
    MassSetSphere(&m, 1.0f, radius);
    MassAdjust(&m, mass);
    return bodyFor(*this, CreateSphere(space, radius), m, x, y, z);
}

phBody* SPhysicsScene::addConvex(const std::vector<float>& verts, const std::vector<unsigned short>& tris,
                                 float mass, float x, float y, float z)
{
    // Three floats make a vertex and three indices a triangle, so a cube of 24 floats and 36
    // indices gives 8 vertices and 12 triangles.
    const int nv = (int)verts.size() / 3, nt = (int)tris.size() / 3;
    Mass m;
    MassSetConvexTotal(&m, mass, verts.data(), nv, tris.data(), nt);
    return bodyFor(*this, CreateConvex(space, verts.data(), nv, tris.data(), nt, nullptr, nullptr), m, x, y, z);
}

phBody* SPhysicsScene::addCylinder(float radius, float length, float mass, float x, float y, float z)
{
    Mass m;
    // Direction 2 is the y axis, which keeps the inertia in line with the cylinder geom.
    MassSetCylinder(&m, 1.0f, 2, radius, length);
    MassAdjust(&m, mass);
    return bodyFor(*this, CreateCylinder(space, radius, length), m, x, y, z);
}

phGeom* SPhysicsScene::addPlane(float nx, float ny, float nz, float d)
{
    return CreatePlane(space, nx, ny, nz, d);
}

void SPhysicsScene::step(float h)
{
    collide();
    finishStep(h);
}

void SPhysicsScene::collide()
{
    SpaceCollide(space, this, sceneNearCallback);
}

void SPhysicsScene::finishStep(float h)
{
    WorldStepIterative(world, h, 1);
    // Without this, the contacts of this step would still act in the next one, beside the new
    // ones.
    JointGroupClear(group);
}

std::vector<phJointContact*> SPhysicsScene::contactsOf(phBody* body) const
{
    std::vector<phJointContact*> joints;
    for (contactGroupLink* link = body->contactGroups; link; link = link->next) {
        // A group's joints lie next to each other, so its first joint and its count reach them. A
        // body with two groups of four contacts gives eight pointers.
        phJointContact* first = contactGroupJoints(link->group);
        for (int i = 0; i < link->group->jointCount; i++)
            joints.push_back(first + i);
    }
    return joints;
}

std::string SPhysicsScene::poses() const
{
    std::string line;
    char text[160];
    for (const phBody* b : bodies) {
        // Nine significant digits tell any two different 32-bit floats apart, so equal traces mean
        // equal poses. Seven such numbers with their separators take at most 113 characters, which
        // fits the buffer.
        snprintf(text, sizeof text, "%s%.9g %.9g %.9g %.9g %.9g %.9g %.9g", line.empty() ? "" : "  ", b->position[0],
                 b->position[1], b->position[2], b->quaternion[0], b->quaternion[1], b->quaternion[2],
                 b->quaternion[3]);
        line += text;
    }
    return line;
}
