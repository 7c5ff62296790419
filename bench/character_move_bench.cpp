// A frame of 24 characters moving themselves through the sample disc's
// first hall (mode 1: each one's collisionDetection, which sweeps its
// capsule, slides along what it meets, probes and sticks to the floor and
// pushes out of what it overlaps) against the same capsule sweeps by
// Bullet's btCollisionWorld::convexSweepTest over a btBvhTriangleMeshShape
// of the hall's triangles: for each character the capsule along its move
// and the sphere of its floor probe down 30 feet. The level is the hall's
// readable set converted by the disc builder, as the game loads it; Bullet
// takes the rooms' collision parts from their models. Each character
// stands on the floor at its own place and walks 0.2 to 0.6 feet a frame
// in a fixed pseudo-random direction, some into the hall's walls; every
// frame starts them from the same places, so each frame is the same work.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "characters/character.h"
#include "core/memory/scratch.h"
#include "core/text/strlist.h"
#include "game/game_seams.h"
#include "gamebase/gamebase.h"
#include "hall_level.h"
#include "physics/world/physics.h"
#include "ratio.h"
#include "world/portal_set.h"

namespace {

const char* const kBench = "character_move_bench";
const int kCharacters = 24;
const float kRadius = 1.0f;
const float kHeight = 5.0f;
const float kProbeRadius = 0.9f * kRadius;
const float kProbeDrop = 30.0f;

class CBenchGame : public CGameBase {
public:
    void simulate() override {}
    void gameLoop() override {}
};

class CBenchCharacter : public CCharacter {
public:
    CBenchCharacter()
    {
        capsuleHeight = kHeight;
        capsuleRadius = kRadius;
    }
};

struct SWalker {
    CBenchCharacter* character;
    CVector start, step;
};

struct SMoveHall {
    CBenchGame* game = nullptr;
    std::vector<SWalker> walkers;
    SBulletHall bullet;
    btCapsuleShape* bulletCapsule = nullptr;
    btSphereShape* bulletProbe = nullptr;
};

SMoveHall& moveHall()
{
    static SMoveHall* hall = [] {
        SMoveHall* h = new SMoveHall;
        installSeams();
        initScratchMemory();
        gPhysics->init();
        h->game = new CBenchGame;
        h->game->frameSeconds = 1.0f / 30.0f;
        const CBoundingBox3D box = loadHallLevel(kBench);
        buildBulletHall(h->bullet, kBench);

        u32 seed = 8824;
        const CVector size = box.max - box.min;
        for (int i = 0; i < kCharacters; i++) {
            CBenchCharacter* c = new CBenchCharacter;
            char name[16];
            snprintf(name, sizeof name, "walker%02d", i);
            c->setName(name);
            h->game->addActorToList(c);
            const CVector at(box.min.x + size.x * (0.1f + 0.8f * hallBenchUnit(seed)), 0.0f,
                             box.min.z + size.z * (0.1f + 0.8f * hallBenchUnit(seed)));
            c->setPos(&at, nullptr);
            DynamicString error;
            CStrList warnings;
            if (!c->setupGracefully(error, warnings))
                hallBenchFail(kBench, std::string("a character's set-up: ") + (const char*)error);
            c->setPhysicsMode(ePhysicsModeLocked);
            const CVector standing(at.x, c->getFloorHeight(), at.z);
            const float angle = 6.2831853f * hallBenchUnit(seed);
            const float pace = 0.2f + 0.4f * hallBenchUnit(seed);
            h->walkers.push_back(SWalker{ c, standing, CVector(sinf(angle) * pace, 0.0f, cosf(angle) * pace) });
        }

        h->bulletCapsule = new btCapsuleShape(kRadius, kHeight - 2.0f * kRadius);
        h->bulletProbe = new btSphereShape(kProbeRadius);
        return h;
    }();
    return *hall;
}

// Every character back at its place, then its move.
float engineFrame(SMoveHall& h)
{
    float sum = 0.0f;
    for (SWalker& w : h.walkers) {
        w.character->setPos(&w.start, nullptr);
        CVector d = w.step;
        w.character->collisionDetection(d);
        sum += w.character->getPos().x;
    }
    return sum;
}

float bulletSweep(SMoveHall& h, const btConvexShape* shape, const CVector& from, const CVector& motion)
{
    btTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.setOrigin(btVector3(from.x, from.y, from.z));
    b.setOrigin(btVector3(from.x + motion.x, from.y + motion.y, from.z + motion.z));
    btCollisionWorld::ClosestConvexResultCallback result(a.getOrigin(), b.getOrigin());
    h.bullet.world->convexSweepTest(shape, a, b, result);
    return result.hasHit() ? result.m_closestHitFraction : 1.0f;
}

// The same characters' capsule sweeps and floor probes by Bullet.
float bulletFrame(SMoveHall& h)
{
    float sum = 0.0f;
    for (const SWalker& w : h.walkers) {
        const CVector centre = w.start + CVector(0.0f, 0.5f * kHeight, 0.0f);
        sum += bulletSweep(h, h.bulletCapsule, centre, w.step);
        const CVector probe = w.start + w.step + CVector(0.0f, kHeight - 1.1f * kRadius, 0.0f);
        sum += bulletSweep(h, h.bulletProbe, probe, CVector(0.0f, -kProbeDrop, 0.0f));
    }
    return sum;
}

// Before timing: every character moved, and stands on the floor it had.
void checkFrame()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    SMoveHall& h = moveHall();
    engineFrame(h);
    int moved = 0, stopped = 0;
    for (const SWalker& w : h.walkers) {
        const CVector p = w.character->getPos();
        if (fabsf(p.y - w.start.y) > 0.02f)
            hallBenchFail(kBench, "a character left the floor");
        const float travel = (p - w.start).length();
        moved += travel > 0.0f;
        stopped += travel < w.step.length() - 0.001f;
    }
    printf("character_move_bench: %d characters, %d moved, %d met a wall\n", kCharacters, moved, stopped);
    if (moved == 0)
        hallBenchFail(kBench, "no character moved");
}

void BM_character_collisionDetection(benchmark::State& state)
{
    checkFrame();
    SMoveHall& h = moveHall();
    for (auto _ : state)
        benchmark::DoNotOptimize(engineFrame(h));
}
BENCHMARK(BM_character_collisionDetection);

void BM_bullet_character_convexSweepTest(benchmark::State& state)
{
    checkFrame();
    SMoveHall& h = moveHall();
    for (auto _ : state)
        benchmark::DoNotOptimize(bulletFrame(h));
}
BENCHMARK(BM_bullet_character_convexSweepTest);

} // namespace

RUVU_BENCH_MAIN({ { "BM_character_collisionDetection", "BM_bullet_character_convexSweepTest" } });
