// The main world's broad phase: N boxes of 1 ft (64, 256 and 1000) moving
// on fixed pseudo-random paths through a level box of 200 ft, 300 collide
// passes of the sweep space (each box's endpoints slid along the three
// sorted lists, pairs kept incrementally, the candidate pairs handed to a
// near callback that counts them). One benchmark iteration is the 300
// passes.
//
// The reference: Bullet's incremental sweep and prune, btAxisSweep3 with its
// hashed pair cache, over the same boxes and moves (setAabb for every box,
// then calculateOverlappingPairs, each pass). Before timing, the two must
// agree on the overlapping pairs after every pass. Bullet quantises bounds
// to a grid of 200 / 65534 ft and widens them by one step, so its cache may
// hold pairs that are that close without overlapping: those are dropped by
// an exact test before comparing.

#include <btBulletCollisionCommon.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "physics/core/collision_std.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/sweep_objects.h"
#include "ratio.h"

namespace {

const int kPasses = 300;
const float kLevel = 200.0f;
const float kSide = 1.0f;

// Each box's centre at every pass: a straight run at 0.05 to 0.45 ft a
// pass, turning back at the level's walls.
struct SPaths {
    int boxes;
    std::vector<float> centres;   // pass-major: (pass * boxes + box) * 3
    const float* at(int pass, int box) const { return &centres[((size_t)pass * boxes + box) * 3]; }
};

SPaths makePaths(int boxes)
{
    SPaths paths;
    paths.boxes = boxes;
    paths.centres.resize((size_t)kPasses * boxes * 3);
    u32 seed = 0x2545F491u + (u32)boxes;
    auto uniform = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    for (int b = 0; b < boxes; b++) {
        // Half of the boxes crowd a corner of 16 ft, so that many overlap.
        const float extent = b % 2 ? 16.0f : kLevel;
        float p[3], v[3];
        for (int k = 0; k < 3; k++) {
            p[k] = uniform(1.0f, extent - 1.0f);
            v[k] = uniform(0.05f, 0.45f) * (uniform(0, 1) < 0.5f ? -1.0f : 1.0f);
        }
        for (int pass = 0; pass < kPasses; pass++) {
            for (int k = 0; k < 3; k++) {
                p[k] += v[k];
                if (p[k] < 0.5f || p[k] > extent - 0.5f) {
                    v[k] = -v[k];
                    p[k] += 2.0f * v[k];
                }
            }
            float* out = &paths.centres[((size_t)pass * boxes + b) * 3];
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
        }
    }
    return paths;
}

typedef std::vector<std::pair<int, int>> PairList;

bool boxesOverlap(const float* a, const float* b)
{
    for (int k = 0; k < 3; k++)
        if (a[k] - b[k] > kSide || b[k] - a[k] > kSide)
            return false;
    return true;
}

// ---- The engine's sweep space ---------------------------------------------------------------

struct SEngine {
    phWorld* world = nullptr;
    phSpace* space = nullptr;
    std::vector<phBody*> bodies;
    std::vector<phGeom*> geoms;
    static int candidates;

    explicit SEngine(int boxes)
    {
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(0, 0, 0), CVector(kLevel, kLevel, kLevel)));
        world = WorldCreate();
        space = phSweepSpaceCreate(nullptr);
        for (int i = 0; i < boxes; i++) {
            phBody* b = BodyCreate(world);
            phGeom* g = CreateBox(space, kSide, kSide, kSide);
            GeomSetBody(g, b);
            BodyEnable(b);
            bodies.push_back(b);
            geoms.push_back(g);
        }
    }
    ~SEngine()
    {
        SpaceDestroy(space);
        WorldDestroy(world);
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
    }
    static void count(void*, phGeom*, phGeom*) { candidates++; }
    void pass(const SPaths& paths, int p)
    {
        for (size_t i = 0; i < bodies.size(); i++) {
            const float* c = paths.at(p, (int)i);
            BodySetPosition(bodies[i], c[0], c[1], c[2]);
        }
        SPhysicsContext context = { world, space, nullptr };
        candidates = 0;
        space->collide(&context, count);
    }
    PairList pairs() const
    {
        std::vector<int> boxOf(CSweepObjects::kMaxObjects, -1);
        for (size_t i = 0; i < geoms.size(); i++)
            boxOf[geoms[i]->sweepIndex] = (int)i;
        PairList out;
        const CPairManager& store = gSweepObjects->sweepLists;
        for (size_t i = 0; i < geoms.size(); i++) {
            const int id = geoms[i]->sweepIndex;
            for (u16 e = store.firstPairElem(id); e; e = store.nextPairElem(id, e)) {
                const int other = boxOf[store.otherPairId(id, e)];
                if (other > (int)i)
                    out.push_back({ (int)i, other });
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

int SEngine::candidates;

// ---- Bullet's incremental sweep and prune ---------------------------------------------------

struct SBullet {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{ &config };
    btAxisSweep3 broadphase{ btVector3(0, 0, 0), btVector3(kLevel, kLevel, kLevel), 1024 };
    std::vector<btCollisionObject> objects;
    std::vector<btBroadphaseProxy*> proxies;

    explicit SBullet(int boxes) : objects(boxes)
    {
        for (int i = 0; i < boxes; i++) {
            const btVector3 lo(0, 0, 0), hi(kSide, kSide, kSide);
            objects[i].setUserIndex(i);
            proxies.push_back(broadphase.createProxy(lo, hi, BOX_SHAPE_PROXYTYPE, &objects[i],
                                                     btBroadphaseProxy::DefaultFilter,
                                                     btBroadphaseProxy::AllFilter, &dispatcher));
        }
    }
    ~SBullet()
    {
        for (btBroadphaseProxy* p : proxies)
            broadphase.destroyProxy(p, &dispatcher);
    }
    void pass(const SPaths& paths, int p)
    {
        const float half = 0.5f * kSide;
        for (size_t i = 0; i < proxies.size(); i++) {
            const float* c = paths.at(p, (int)i);
            broadphase.setAabb(proxies[i], btVector3(c[0] - half, c[1] - half, c[2] - half),
                               btVector3(c[0] + half, c[1] + half, c[2] + half), &dispatcher);
        }
        broadphase.calculateOverlappingPairs(&dispatcher);
    }
    // The cached pairs whose boxes truly overlap.
    PairList pairs(const SPaths& paths, int p)
    {
        PairList out;
        btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
        for (int k = 0; k < cache->getNumOverlappingPairs(); k++) {
            const btBroadphasePair& pair = cache->getOverlappingPairArray()[k];
            int a = ((btCollisionObject*)pair.m_pProxy0->m_clientObject)->getUserIndex();
            int b = ((btCollisionObject*)pair.m_pProxy1->m_clientObject)->getUserIndex();
            if (a > b)
                std::swap(a, b);
            if (boxesOverlap(paths.at(p, a), paths.at(p, b)))
                out.push_back({ a, b });
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

const SPaths& pathsFor(int boxes)
{
    static SPaths paths[3] = { makePaths(64), makePaths(256), makePaths(1000) };
    return paths[boxes == 64 ? 0 : boxes == 256 ? 1 : 2];
}

// The two broad phases must find the same pairs after every pass.
void checkAgreement(int boxes)
{
    static bool checked[3];
    bool& done = checked[boxes == 64 ? 0 : boxes == 256 ? 1 : 2];
    if (done)
        return;
    done = true;
    const SPaths& paths = pathsFor(boxes);
    SEngine engine(boxes);
    SBullet bullet(boxes);
    size_t most = 0;
    for (int p = 0; p < kPasses; p++) {
        engine.pass(paths, p);
        bullet.pass(paths, p);
        const PairList ours = engine.pairs();
        if (ours != bullet.pairs(paths, p)) {
            fprintf(stderr, "broadphase_bench: %d boxes, pass %d: the sweep space holds %zu pairs, Bullet %zu\n",
                    boxes, p, ours.size(), bullet.pairs(paths, p).size());
            exit(1);
        }
        most = std::max(most, ours.size());
    }
    printf("%d boxes: both hold the same pairs after each of %d passes (at most %zu at once)\n", boxes, kPasses,
           most);
}

void BM_sweep_space(benchmark::State& state)
{
    const int boxes = (int)state.range(0);
    checkAgreement(boxes);
    const SPaths& paths = pathsFor(boxes);
    SEngine engine(boxes);
    for (auto _ : state)
        for (int p = 0; p < kPasses; p++)
            engine.pass(paths, p);
}
BENCHMARK(BM_sweep_space)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_bullet_axis_sweep(benchmark::State& state)
{
    const int boxes = (int)state.range(0);
    checkAgreement(boxes);
    const SPaths& paths = pathsFor(boxes);
    SBullet bullet(boxes);
    for (auto _ : state)
        for (int p = 0; p < kPasses; p++)
            bullet.pass(paths, p);
}
BENCHMARK(BM_bullet_axis_sweep)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

RUVU_BENCH_MAIN({ { "BM_sweep_space/64", "BM_bullet_axis_sweep/64" },
                  { "BM_sweep_space/256", "BM_bullet_axis_sweep/256" },
                  { "BM_sweep_space/1000", "BM_bullet_axis_sweep/1000" } });
