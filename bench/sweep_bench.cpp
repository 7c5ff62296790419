// Swept spheres and capsules through the sample disc's first hall: the
// level's world query (the BSP over the hall and its wing, each room's
// triangle tree walked over the sweep's box, each triangle swept against)
// against Bullet's convex sweeps (btCollisionWorld::convexSweepTest over a
// btBvhTriangleMeshShape of the same triangles). The level is the hall's
// readable set converted by the disc builder, collision parts, edge flags
// and trees as the game loads them; Bullet takes the rooms' collision parts
// from their models. The spheres are the camera's (radius 0.35), the
// capsules a standing character's (radius 1, 5 tall); both start inside
// the hall and move 8 to 24 feet in fixed pseudo-random directions. Before
// timing, the two must agree on which sweeps hit and how far they get.

#include <btBulletCollisionCommon.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "discbuild/host_file.h"
#include "discbuild/model_build.h"
#include "discbuild/set_build.h"
#include "ratio.h"
#include "render/resources/model_writer.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

const float kCameraRadius = 0.35f;
const float kCharacterRadius = 1.0f;
const float kCharacterAxis = 3.0f;   // between the centres of the end spheres

struct SSweep {
    CVector from, motion;
};

struct SSweepHall {
    std::vector<float> vertices;   // x, y, z of each
    std::vector<int> indices;      // three a triangle
    CBoundingBox3D box;            // of the hall room
    std::vector<SSweep> spheres;
    std::vector<SSweep> capsules;  // from: the lower end sphere's centre
    btTriangleIndexVertexArray* bulletMesh = nullptr;
    btBvhTriangleMeshShape* bulletShape = nullptr;
    btCollisionObject* bulletObject = nullptr;
    btDefaultCollisionConfiguration* bulletConfig = nullptr;
    btCollisionDispatcher* bulletDispatcher = nullptr;
    btDbvtBroadphase* bulletBroadphase = nullptr;
    btCollisionWorld* bulletWorld = nullptr;
    btSphereShape* bulletSphere = nullptr;
    btCapsuleShape* bulletCapsule = nullptr;
};

void sweepBenchFail(const std::string& why)
{
    fprintf(stderr, "sweep_bench: %s\n", why.c_str());
    exit(1);
}

// The hall's set as the disc builder converts it, loaded as the level: its
// rooms' collision parts and trees (nothing is drawn).
void loadHallLevel(SSweepHall& h)
{
    std::string text, error;
    if (!readHostFile(RUVU_SETS "/Floor_1_Hall.set", text))
        sweepBenchFail("can't read the hall's set");
    SSetFileSource set;
    if (!parseSetText(text, RUVU_SETS, "Floor_1_Hall", RUVU_PODS, set, error))
        sweepBenchFail("the hall's set: " + error);
    CSetBuilder builder;
    for (const SRoomSource& source : set.rooms) {
        SRoomSource& room = builder.room(builder.addRoom(source.name.c_str(), source.box));
        room.collisionParts = source.collisionParts;
        room.tree = source.tree;
    }
    h.box = set.rooms[0].box;
    DynamicString reason;
    if (!builder.load(reason, "hall"))
        sweepBenchFail((const char*)reason);
}

// The same rooms' collision parts, from their models, for Bullet.
void readHallTriangles(SSweepHall& h)
{
    for (const char* model : { "hall_shell", "hall_wing" }) {
        SModelFile file;
        std::string error;
        if (!readGltfModelFile(std::string(RUVU_PODS "/WIIMODEL.POD/models/") + model + ".gltf", file, error))
            sweepBenchFail(std::string(model) + ": " + error);
        for (const SModelFileCollision& c : file.collisions) {
            const int base = (int)h.vertices.size() / 3;
            for (const CVector& v : c.vertices)
                h.vertices.insert(h.vertices.end(), { v.x, v.y, v.z });
            for (u16 i : c.indices)
                h.indices.push_back(base + i);
        }
    }
}

// A fixed sequence of numbers in [0, 1).
float sweepNextUnit(u32& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) * (1.0f / 16777216.0f);
}

CVector randomDirection(u32& seed, float verticalScale)
{
    CVector d(sweepNextUnit(seed) * 2 - 1, (sweepNextUnit(seed) * 2 - 1) * verticalScale, sweepNextUnit(seed) * 2 - 1);
    if (d.lengthSq() < 1e-4f)
        d = CVector(1, 0, 0);
    d.normalize();
    return d;
}

SSweepHall& sweepHall()
{
    static SSweepHall* h = [] {
        SSweepHall* s = new SSweepHall;
        loadHallLevel(*s);
        readHallTriangles(*s);
        const CBoundingBox3D& box = s->box;

        // Bullet over the same triangles.
        s->bulletMesh = new btTriangleIndexVertexArray((int)s->indices.size() / 3, s->indices.data(),
                                                       3 * (int)sizeof(int), (int)s->vertices.size() / 3,
                                                       s->vertices.data(), 3 * (int)sizeof(float));
        s->bulletShape = new btBvhTriangleMeshShape(s->bulletMesh, true);
        s->bulletObject = new btCollisionObject();
        s->bulletObject->setCollisionShape(s->bulletShape);
        s->bulletConfig = new btDefaultCollisionConfiguration();
        s->bulletDispatcher = new btCollisionDispatcher(s->bulletConfig);
        s->bulletBroadphase = new btDbvtBroadphase();
        s->bulletWorld = new btCollisionWorld(s->bulletDispatcher, s->bulletBroadphase, s->bulletConfig);
        s->bulletWorld->addCollisionObject(s->bulletObject);
        s->bulletWorld->updateAabbs();
        s->bulletSphere = new btSphereShape(kCameraRadius);
        s->bulletCapsule = new btCapsuleShape(kCharacterRadius, kCharacterAxis);

        // The camera's spheres anywhere inside the hall; the characters
        // standing on its floor, walking with a little rise or fall.
        u32 seed = 4242;
        const CVector size = box.max - box.min;
        for (int i = 0; i < 2048; i++) {
            const CVector from(box.min.x + size.x * (0.15f + 0.7f * sweepNextUnit(seed)),
                               box.min.y + size.y * (0.1f + 0.8f * sweepNextUnit(seed)),
                               box.min.z + size.z * (0.15f + 0.7f * sweepNextUnit(seed)));
            s->spheres.push_back(SSweep{ from, randomDirection(seed, 1) * (8 + 16 * sweepNextUnit(seed)) });
        }
        for (int i = 0; i < 2048; i++) {
            const CVector from(box.min.x + size.x * (0.15f + 0.7f * sweepNextUnit(seed)),
                               box.min.y + kCharacterRadius + 0.1f + 2 * sweepNextUnit(seed),
                               box.min.z + size.z * (0.15f + 0.7f * sweepNextUnit(seed)));
            s->capsules.push_back(SSweep{ from, randomDirection(seed, 0.15f) * (8 + 16 * sweepNextUnit(seed)) });
        }
        return s;
    }();
    return *h;
}

// The engine's first touch as a fraction of the motion, -1 for none, and
// the normal there when asked.
float engineSweep(CCollisionInfo& q, CVector* normal)
{
    q.ignoreAllActors();
    if (!gPortalSet->collisionDetection(q))
        return -1.0f;
    if (normal)
        *normal = q.getResult().normal;
    return q.t;
}

float engineSphere(const SSweep& s, CVector* normal = nullptr)
{
    CCollisionInfo q;
    q.setupMovingSphere(s.from, kCameraRadius, s.motion);
    return engineSweep(q, normal);
}

float engineCapsule(const SSweep& s, CVector* normal = nullptr)
{
    CCollisionInfo q;
    q.setupCapsule(s.from, s.from + CVector(0, kCharacterAxis, 0), kCharacterRadius, s.motion);
    return engineSweep(q, normal);
}

// Bullet's closest hit of the shape moved by the sweep from centre, -1 for
// none.
float bulletSweep(const SSweepHall& h, const btConvexShape* shape, const CVector& centre, const CVector& motion)
{
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(btVector3(centre.x, centre.y, centre.z));
    to.setOrigin(btVector3(centre.x + motion.x, centre.y + motion.y, centre.z + motion.z));
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    h.bulletWorld->convexSweepTest(shape, from, to, result);
    return result.hasHit() ? result.m_closestHitFraction : -1.0f;
}

float bulletSphere(const SSweepHall& h, const SSweep& s)
{
    return bulletSweep(h, h.bulletSphere, s.from, s.motion);
}

float bulletCapsule(const SSweepHall& h, const SSweep& s)
{
    return bulletSweep(h, h.bulletCapsule, s.from + CVector(0, 0.5f * kCharacterAxis, 0), s.motion);
}

// The two must answer the same before either is timed: the same sweeps hit,
// and stop within 0.01 ft of each other across the surface they meet.
template <typename Engine, typename Bullet>
void checkSweeps(const char* what, const std::vector<SSweep>& sweeps, Engine engine, Bullet bullet)
{
    int hits = 0, disagree = 0;
    for (const SSweep& s : sweeps) {
        CVector normal(0, 0, 0);
        const float a = engine(s, &normal), b = bullet(s);
        hits += a >= 0.0f;
        // Bullet's advancement stops a little short on grazing motions:
        // the stop is compared across the surface met, not along the motion.
        if ((a < 0.0f) != (b < 0.0f) || fabsf((a - b) * (s.motion * normal)) > 0.01f)
            disagree++;
    }
    printf("sweep_bench: %d triangles, %d %s, %d hit, %d answered differently\n",
           (int)sweepHall().indices.size() / 3, (int)sweeps.size(), what, hits, disagree);
    if (disagree > (int)sweeps.size() / 100) {
        fprintf(stderr, "sweep_bench: the engine and Bullet disagree on %d %s\n", disagree, what);
        exit(1);
    }
}

void checkAgreement()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    SSweepHall& h = sweepHall();
    checkSweeps(
        "spheres", h.spheres, [](const SSweep& s, CVector* n) { return engineSphere(s, n); },
        [&](const SSweep& s) { return bulletSphere(h, s); });
    checkSweeps(
        "capsules", h.capsules, [](const SSweep& s, CVector* n) { return engineCapsule(s, n); },
        [&](const SSweep& s) { return bulletCapsule(h, s); });
}

void BM_sweep_sphere(benchmark::State& state)
{
    checkAgreement();
    SSweepHall& h = sweepHall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineSphere(h.spheres[at++ % h.spheres.size()]));
}
BENCHMARK(BM_sweep_sphere);

void BM_bullet_sphere_convexSweepTest(benchmark::State& state)
{
    checkAgreement();
    SSweepHall& h = sweepHall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bulletSphere(h, h.spheres[at++ % h.spheres.size()]));
}
BENCHMARK(BM_bullet_sphere_convexSweepTest);

void BM_sweep_capsule(benchmark::State& state)
{
    checkAgreement();
    SSweepHall& h = sweepHall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineCapsule(h.capsules[at++ % h.capsules.size()]));
}
BENCHMARK(BM_sweep_capsule);

void BM_bullet_capsule_convexSweepTest(benchmark::State& state)
{
    checkAgreement();
    SSweepHall& h = sweepHall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bulletCapsule(h, h.capsules[at++ % h.capsules.size()]));
}
BENCHMARK(BM_bullet_capsule_convexSweepTest);

} // namespace

RUVU_BENCH_MAIN({ { "BM_sweep_sphere", "BM_bullet_sphere_convexSweepTest" },
                  { "BM_sweep_capsule", "BM_bullet_capsule_convexSweepTest" } });
