// Contacts between two convex hulls: two 12-sided prisms (24 vertices each,
// radius 1, length 1.5), the second placed at 1,000 poses about the first
// (turned at random, its centre 1.2 to 2.2 away in a random direction, so
// that most poses overlap and some do not). One iteration is all 1,000
// poses: placing the second hull's world vertices and its bounds, then
// CollideConvexConvex into up to 12 contacts.
//
// The reference: Bullet's convex-hull shapes (the same 24 points, no
// collision margin) through btCollisionWorld::contactPairTest, which runs
// its convex-convex algorithm (GJK, then EPA when the shapes overlap) and
// its contact manifold, for the same poses.
//
// Before timing, the engine's contacts for every pose (count, points,
// normals, depths) are hashed bit for bit and printed: a change made for
// speed must leave the hash as it was.

#include <btBulletCollisionCommon.h>
#include <math.h>
#include <stdio.h>

#include <vector>

#include "core/memory/scratch.h"
#include "physics/core/collision_kernel.h"
#include "physics/core/primitive_convex.h"
#include "ratio.h"

namespace {

const int kPoses = 1000;
const int kSides = 12;

struct SPose {
    float R[12];   // rows of four
    float p[3];
};

// The prism's vertices (top ring, then bottom ring) and its triangles.
void prism(std::vector<float>& verts, std::vector<unsigned short>& tris)
{
    for (int half = 0; half < 2; half++)
        for (int i = 0; i < kSides; i++) {
            const float a = 6.2831853f * (float)i / kSides;
            verts.insert(verts.end(), { sinf(a), half ? -0.75f : 0.75f, cosf(a) });
        }
    for (int i = 0; i < kSides; i++) {
        const int j = (i + 1) % kSides;
        tris.insert(tris.end(), { (unsigned short)i, (unsigned short)(kSides + i), (unsigned short)(kSides + j),
                                  (unsigned short)(kSides + j), (unsigned short)j, (unsigned short)i });
    }
    for (int k = 1; k <= kSides - 2; k++)
        tris.insert(tris.end(), { 0, (unsigned short)k, (unsigned short)(k + 1), (unsigned short)kSides,
                                  (unsigned short)(kSides + k + 1), (unsigned short)(kSides + k) });
}

const std::vector<SPose>& poses()
{
    static std::vector<SPose> list;
    if (!list.empty())
        return list;
    unsigned seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (int n = 0; n < kPoses; n++) {
        float w = next(), x = next(), y = next(), z = next();
        const float len = sqrtf(w * w + x * x + y * y + z * z) + 1e-6f;
        w /= len, x /= len, y /= len, z /= len;
        SPose pose = { { 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,
                         2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,
                         2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0 },
                       { 0, 0, 0 } };
        float dx = next(), dy = next(), dz = next();
        const float dl = sqrtf(dx * dx + dy * dy + dz * dz) + 1e-6f;
        const float distance = 1.7f + 0.5f * next();
        pose.p[0] = dx / dl * distance, pose.p[1] = dy / dl * distance, pose.p[2] = dz / dl * distance;
        list.push_back(pose);
    }
    return list;
}

// FNV-1a over the bits of the contacts' points, normals and depths.
u32 hashContacts(u32 hash, const ContactGeom* contacts, int count)
{
    auto mix = [&hash](const void* bytes, size_t size) {
        for (size_t i = 0; i < size; i++)
            hash = (hash ^ ((const u8*)bytes)[i]) * 16777619u;
    };
    mix(&count, sizeof count);
    for (int i = 0; i < count; i++) {
        mix(contacts[i].position, 3 * sizeof(float));
        mix(contacts[i].normal, 3 * sizeof(float));
        mix(&contacts[i].depth, sizeof(float));
    }
    return hash;
}

void BM_convex_convex(benchmark::State& state)
{
    if (!gScratchMemory)
        initScratchMemory();
    std::vector<float> verts;
    std::vector<unsigned short> tris;
    prism(verts, tris);
    const int nv = (int)verts.size() / 3, nt = (int)tris.size() / 3;
    phGeom* a = CreateConvex(nullptr, verts.data(), nv, tris.data(), nt, nullptr, nullptr);
    phGeom* b = CreateConvex(nullptr, verts.data(), nv, tris.data(), nt, nullptr, nullptr);
    a->computeAABB();
    ContactGeom contacts[kConvexMaxContacts];
    static bool hashed = false;
    if (!hashed) {
        hashed = true;
        u32 hash = 2166136261u;
        for (const SPose& pose : poses()) {
            GeomSetRotation(b, pose.R);
            GeomSetPosition(b, pose.p[0], pose.p[1], pose.p[2]);
            b->computeAABB();
            hash = hashContacts(hash, contacts,
                                CollideConvexConvex(a, b, kConvexMaxContacts, contacts, (int)sizeof(ContactGeom)));
        }
        printf("hull_contact_bench: %d poses, the contacts' bits hash to 0x%08x\n", kPoses, hash);
    }
    int touching = 0;
    for (auto _ : state) {
        touching = 0;
        for (const SPose& pose : poses()) {
            GeomSetRotation(b, pose.R);
            GeomSetPosition(b, pose.p[0], pose.p[1], pose.p[2]);
            b->computeAABB();
            touching += CollideConvexConvex(a, b, kConvexMaxContacts, contacts, (int)sizeof(ContactGeom)) > 0;
        }
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["touching"] = touching;
    GeomDestroy(a);
    GeomDestroy(b);
}

// Counts the contact points Bullet reports for a pair.
struct SCountContacts : btCollisionWorld::ContactResultCallback {
    int points = 0;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        points++;
        return 0;
    }
};

void BM_bullet_convex_hulls(benchmark::State& state)
{
    std::vector<float> verts;
    std::vector<unsigned short> tris;
    prism(verts, tris);
    btConvexHullShape shape;
    for (size_t i = 0; i < verts.size(); i += 3)
        shape.addPoint(btVector3(verts[i], verts[i + 1], verts[i + 2]), false);
    shape.recalcLocalAabb();
    shape.setMargin(0.0f);
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btCollisionObject a, b;
    a.setCollisionShape(&shape);
    b.setCollisionShape(&shape);
    world.addCollisionObject(&a);
    world.addCollisionObject(&b);
    int touching = 0;
    for (auto _ : state) {
        touching = 0;
        for (const SPose& pose : poses()) {
            const float* R = pose.R;
            btTransform t(btMatrix3x3(R[0], R[1], R[2], R[4], R[5], R[6], R[8], R[9], R[10]),
                          btVector3(pose.p[0], pose.p[1], pose.p[2]));
            b.setWorldTransform(t);
            SCountContacts count;
            world.contactPairTest(&a, &b, count);
            touching += count.points > 0;
        }
    }
    state.counters["touching"] = touching;
}

BENCHMARK(BM_convex_convex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bullet_convex_hulls)->Unit(benchmark::kMicrosecond);

} // namespace

RUVU_BENCH_MAIN({ { "BM_convex_convex", "BM_bullet_convex_hulls" } });
