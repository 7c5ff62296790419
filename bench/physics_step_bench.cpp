// The world step under load: 256 unit boxes dropped in four layers onto a
// plane, 300 steps of 1/60 s at 10 solver sweeps, every step colliding the
// space, making the contact joints and solving. One benchmark iteration is
// the whole fall and settling; the counter "step" is the time of one step.
//
// The reference: Bullet's discrete dynamics world with its sequential-impulse
// solver at 10 iterations, the same boxes, plane, gravity, friction and
// bounce, stepped the same 300 times. Bullet's broad phase is its dynamic
// bounding-volume tree; the engine's space here tests every pair (the
// physics world's sweep-and-prune space is the game's), so the engine's time
// includes a broad phase that grows with the square of the boxes.
//
// The same drop onto a level's floor: 800 triangles over 40 x 40 ft in the
// level's triangle tree, met through the set geom (each box a query down the
// tree, the box tests on the leaves' triangles), against Bullet's boxes on a
// btBvhTriangleMeshShape of the same triangles.
//
// A mixed pile: 64 bodies in four layers, boxes and upright cylinders in
// turn, onto the plane (the cylinders meeting the plane, the boxes and one
// another through their own colliders), against Bullet's boxes and
// btCylinderShapes of the same sizes.

#include <btBulletDynamicsCommon.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "core/memory/scratch.h"
#include "game/game_seams.h"
#include "physics/core/primitive_set.h"
#include "physics/core/velocity.h"
#include "ratio.h"
#include "support/physics_scene.h"
#include "support/set_builder.h"
#include "support/tree_support.h"
#include "world/portal_set.h"

namespace {

const int kBoxes = 256;
const int kSteps = 300;
const float kStep = 1.0f / 60.0f;
const float kGravity = 32.0f;

// Where body i starts: a side x side grid a layer (8 for the boxes), layer
// on layer, each layer shifted a little so that the bodies land on edges
// and corners.
void startOf(int i, float* p, int side = 8)
{
    const int layer = i / (side * side), row = (i / side) % side, column = i % side;
    const float middle = 0.5f * (float)(side - 1);
    p[0] = 1.25f * ((float)column - middle) + 0.3f * (float)layer;
    p[1] = 1.0f + 1.5f * (float)layer;
    p[2] = 1.25f * ((float)row - middle) + 0.2f * (float)layer;
}

// The boxes' mean height and the lowest after the run, to check that both
// engines simulated the same drop.
struct SOutcome {
    float meanY, lowestY;
};

// The floor's triangles: 2 ft squares over [-20, 20] on both axes at y = 0.
std::vector<STreeTri> floorTriangles()
{
    std::vector<STreeTri> tris;
    for (int row = 0; row < 20; row++)
        for (int column = 0; column < 20; column++)
            addFloor(tris, -20.0f + 2 * column, -20.0f + 2 * row, -18.0f + 2 * column, -18.0f + 2 * row, 0.0f);
    return tris;
}

// The level once: a room holding the floor's tree.
void loadFloorLevel()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    installSeams();
    initScratchMemory();
    CSetBuilder builder;
    builder.addRoom("Floor", CBoundingBox3D(CVector(-30, -10, -30), CVector(30, 30, 30)));
    giveRoomTree(builder.room(0), floorTriangles(), 1);
    DynamicString reason;
    if (!builder.load(reason, "floor")) {
        fprintf(stderr, "physics_step_bench: the floor level: %s\n", (const char*)reason);
        exit(1);
    }
}

SOutcome outcomeOf(const SPhysicsScene& scene)
{
    SOutcome out = { 0.0f, 1e9f };
    for (const phBody* b : scene.bodies) {
        out.meanY += b->position[1] / (float)scene.bodies.size();
        out.lowestY = fminf(out.lowestY, b->position[1]);
    }
    return out;
}

// Bullet's discrete world at the engine's gravity and sweeps, with a static
// floor of the given shape; the bodies added are the test's, stepped and
// measured, then removed and freed.
struct SBulletScene {
    explicit SBulletScene(btCollisionShape* floorShape)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration),
          floor(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape))
    {
        world.setGravity(btVector3(0, -kGravity, 0));
        world.getSolverInfo().m_numIterations = 10;
        floor.setFriction(0.82f);
        floor.setRestitution(0.1f);
        world.addRigidBody(&floor);
    }
    void add(btCollisionShape* shape, const btVector3& inertia, const float* p)
    {
        const btTransform start(btQuaternion::getIdentity(), btVector3(p[0], p[1], p[2]));
        states.push_back(new btDefaultMotionState(start));
        btRigidBody* body =
            new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, states.back(), shape, inertia));
        body->setFriction(0.82f);
        body->setRestitution(0.1f);
        world.addRigidBody(body);
        bodies.push_back(body);
    }
    SOutcome run()
    {
        for (int n = 0; n < kSteps; n++)
            world.stepSimulation(kStep, 0);
        SOutcome out = { 0.0f, 1e9f };
        for (btRigidBody* body : bodies) {
            const float y = (float)body->getCenterOfMassPosition().y();
            out.meanY += y / (float)bodies.size();
            out.lowestY = fminf(out.lowestY, y);
        }
        return out;
    }
    ~SBulletScene()
    {
        for (btRigidBody* body : bodies) {
            world.removeRigidBody(body);
            delete body;
        }
        for (btDefaultMotionState* state : states)
            delete state;
        world.removeRigidBody(&floor);
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btRigidBody floor;
    std::vector<btDefaultMotionState*> states;
    std::vector<btRigidBody*> bodies;
};

SOutcome runEngine(bool levelFloor)
{
    // Room for every contact of the piles from the start, as a level would
    // size its group.
    SPhysicsScene scene(-kGravity, 1 << 20);
    if (levelFloor) {
        phGeom* set = CreateSet(scene.space);
        GeomSetCategoryBits(set, 1);
        GeomSetCollideBits(set, 0xFFFFFFFFu);
    } else {
        scene.addPlane(0, 1, 0, 0);
    }
    for (int i = 0; i < kBoxes; i++) {
        float p[3];
        startOf(i, p);
        scene.addBox(1, 1, 1, 1, p[0], p[1], p[2]);
    }
    for (int n = 0; n < kSteps; n++)
        scene.step(kStep);
    return outcomeOf(scene);
}

SOutcome runBullet(bool triangleFloor)
{
    btStaticPlaneShape planeShape(btVector3(0, 1, 0), 0);
    std::vector<float> vertices;
    std::vector<int> indices;
    for (const STreeTri& t : floorTriangles())
        for (const CVector& v : { t.a, t.b, t.c }) {
            indices.push_back((int)vertices.size() / 3);
            vertices.insert(vertices.end(), { v.x, v.y, v.z });
        }
    btTriangleIndexVertexArray mesh((int)indices.size() / 3, indices.data(), 3 * (int)sizeof(int),
                                    (int)vertices.size() / 3, vertices.data(), 3 * (int)sizeof(float));
    btBvhTriangleMeshShape meshShape(&mesh, true);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    SBulletScene scene(triangleFloor ? (btCollisionShape*)&meshShape : (btCollisionShape*)&planeShape);
    for (int i = 0; i < kBoxes; i++) {
        float p[3];
        startOf(i, p);
        scene.add(&boxShape, inertia, p);
    }
    return scene.run();
}

const int kMixed = 64;

// The mixed pile: a 4 x 4 grid a layer, four layers; a cylinder (radius
// 0.5, length 1, upright) at odd i, a unit box at even i.
SOutcome runEngineMixed()
{
    SPhysicsScene scene(-kGravity, 1 << 20);
    scene.maxContacts = 12;
    scene.addPlane(0, 1, 0, 0);
    for (int i = 0; i < kMixed; i++) {
        float p[3];
        startOf(i, p, 4);
        if (i & 1)
            scene.addCylinder(0.5f, 1, 1, p[0], p[1], p[2]);
        else
            scene.addBox(1, 1, 1, 1, p[0], p[1], p[2]);
    }
    for (int n = 0; n < kSteps; n++)
        scene.step(kStep);
    return outcomeOf(scene);
}

SOutcome runBulletMixed()
{
    btStaticPlaneShape planeShape(btVector3(0, 1, 0), 0);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btCylinderShape cylinderShape(btVector3(0.5f, 0.5f, 0.5f));   // radius 0.5, half height 0.5, along y
    btVector3 boxInertia, cylinderInertia;
    boxShape.calculateLocalInertia(1, boxInertia);
    cylinderShape.calculateLocalInertia(1, cylinderInertia);
    SBulletScene scene(&planeShape);
    for (int i = 0; i < kMixed; i++) {
        float p[3];
        startOf(i, p, 4);
        if (i & 1)
            scene.add(&cylinderShape, cylinderInertia, p);
        else
            scene.add(&boxShape, boxInertia, p);
    }
    return scene.run();
}

void checkMixedOutcomes()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    const SOutcome engine = runEngineMixed(), bullet = runBulletMixed();
    printf("boxes and cylinders, after %d steps: mean height %.3f (Bullet %.3f), lowest %.3f (Bullet %.3f)\n",
           kSteps, engine.meanY, bullet.meanY, engine.lowestY, bullet.lowestY);
    // A toppled cylinder lies with its axis 0.5 up, as a box does.
    if (engine.lowestY < 0.45f || bullet.lowestY < 0.45f || fabsf(engine.meanY - bullet.meanY) > 0.25f) {
        fprintf(stderr, "physics_step_bench: the engine and Bullet did not settle the mixed pile alike\n");
        exit(1);
    }
}

// Both runs must end with every box on the floor (none sunk through it) and
// the piles about as high: otherwise the times compare different work.
void checkOutcomes(bool levelFloor)
{
    static bool checked[2] = { false, false };
    if (checked[levelFloor])
        return;
    checked[levelFloor] = true;
    if (levelFloor)
        loadFloorLevel();
    const SOutcome engine = runEngine(levelFloor), bullet = runBullet(levelFloor);
    printf("%s, after %d steps: mean height %.3f (Bullet %.3f), lowest %.3f (Bullet %.3f)\n",
           levelFloor ? "triangle floor" : "plane", kSteps, engine.meanY, bullet.meanY, engine.lowestY,
           bullet.lowestY);
    if (engine.lowestY < 0.45f || bullet.lowestY < 0.45f || fabsf(engine.meanY - bullet.meanY) > 0.25f) {
        fprintf(stderr, "physics_step_bench: the engine and Bullet did not settle the boxes alike\n");
        exit(1);
    }
}

void perStep(benchmark::State& state)
{
    state.counters["step"] =
        benchmark::Counter((double)state.iterations() * kSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_physics_step(benchmark::State& state)
{
    checkOutcomes(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(runEngine(false));
    perStep(state);
}
BENCHMARK(BM_physics_step)->Unit(benchmark::kMillisecond);

void BM_bullet_discrete_world(benchmark::State& state)
{
    checkOutcomes(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(runBullet(false));
    perStep(state);
}
BENCHMARK(BM_bullet_discrete_world)->Unit(benchmark::kMillisecond);

void BM_physics_step_level_floor(benchmark::State& state)
{
    checkOutcomes(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(runEngine(true));
    perStep(state);
}
BENCHMARK(BM_physics_step_level_floor)->Unit(benchmark::kMillisecond);

void BM_bullet_triangle_mesh_floor(benchmark::State& state)
{
    checkOutcomes(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(runBullet(true));
    perStep(state);
}
BENCHMARK(BM_bullet_triangle_mesh_floor)->Unit(benchmark::kMillisecond);

void BM_physics_step_cylinders(benchmark::State& state)
{
    checkMixedOutcomes();
    for (auto _ : state)
        benchmark::DoNotOptimize(runEngineMixed());
    perStep(state);
}
BENCHMARK(BM_physics_step_cylinders)->Unit(benchmark::kMillisecond);

void BM_bullet_cylinders(benchmark::State& state)
{
    checkMixedOutcomes();
    for (auto _ : state)
        benchmark::DoNotOptimize(runBulletMixed());
    perStep(state);
}
BENCHMARK(BM_bullet_cylinders)->Unit(benchmark::kMillisecond);

} // namespace

RUVU_BENCH_MAIN({ { "BM_physics_step", "BM_bullet_discrete_world" },
                  { "BM_physics_step_level_floor", "BM_bullet_triangle_mesh_floor" },
                  { "BM_physics_step_cylinders", "BM_bullet_cylinders" } });
