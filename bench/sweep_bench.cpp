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

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "game/game_seams.h"
#include "hall_level.h"
#include "ratio.h"
#include "world/portal_set.h"

namespace {

const char* const kBench = "sweep_bench";
const float kCameraRadius = 0.35f;
const float kCharacterRadius = 1.0f;
const float kCharacterAxis = 3.0f;   // between the centres of the end spheres

struct SSweep {
    CVector from, motion;
};

struct SSweepHall {
    CBoundingBox3D box;            // of the hall room
    std::vector<SSweep> spheres;
    std::vector<SSweep> capsules;  // from: the lower end sphere's centre
    SBulletHall bullet;
    btSphereShape* bulletSphere = nullptr;
    btCapsuleShape* bulletCapsule = nullptr;
};

CVector randomDirection(u32& seed, float verticalScale)
{
    CVector d(hallBenchUnit(seed) * 2 - 1, (hallBenchUnit(seed) * 2 - 1) * verticalScale, hallBenchUnit(seed) * 2 - 1);
    if (d.lengthSq() < 1e-4f)
        d = CVector(1, 0, 0);
    d.normalize();
    return d;
}

SSweepHall& sweepHall()
{
    static SSweepHall* h = [] {
        SSweepHall* s = new SSweepHall;
        installSeams();
        s->box = loadHallLevel(kBench);
        buildBulletHall(s->bullet, kBench);
        const CBoundingBox3D& box = s->box;

        s->bulletSphere = new btSphereShape(kCameraRadius);
        s->bulletCapsule = new btCapsuleShape(kCharacterRadius, kCharacterAxis);

        // The camera's spheres anywhere inside the hall; the characters
        // standing on its floor, walking with a little rise or fall.
        u32 seed = 4242;
        const CVector size = box.max - box.min;
        for (int i = 0; i < 2048; i++) {
            const CVector from(box.min.x + size.x * (0.15f + 0.7f * hallBenchUnit(seed)),
                               box.min.y + size.y * (0.1f + 0.8f * hallBenchUnit(seed)),
                               box.min.z + size.z * (0.15f + 0.7f * hallBenchUnit(seed)));
            s->spheres.push_back(SSweep{ from, randomDirection(seed, 1) * (8 + 16 * hallBenchUnit(seed)) });
        }
        for (int i = 0; i < 2048; i++) {
            const CVector from(box.min.x + size.x * (0.15f + 0.7f * hallBenchUnit(seed)),
                               box.min.y + kCharacterRadius + 0.1f + 2 * hallBenchUnit(seed),
                               box.min.z + size.z * (0.15f + 0.7f * hallBenchUnit(seed)));
            s->capsules.push_back(SSweep{ from, randomDirection(seed, 0.15f) * (8 + 16 * hallBenchUnit(seed)) });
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
    h.bullet.world->convexSweepTest(shape, from, to, result);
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
           (int)sweepHall().bullet.indices.size() / 3, (int)sweeps.size(), what, hits, disagree);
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
