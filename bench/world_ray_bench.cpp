// Rays through the sample hall: the level's world query (the BSP over the
// hall's room, its triangle tree walked front to back with the
// Moller-Trumbore face test) against Embree's rtcIntersect1 over the same
// triangles, read from the hall's model source. Both are two-sided and keep
// the nearest hit; the rays start inside the hall in fixed pseudo-random
// directions and reach across it. Before timing, the two must agree on
// which rays hit and where. BM_world_ray_tree walks the hall room's tree
// alone, so that the level's BSP walk above it is seen apart, and the work
// a ray makes (nodes walked, faces tested) is printed with the agreement,
// and how the room's leaves fill the walk's groups of four faces. The
// room's tree is written as the disc builder writes a room's: the faces in
// the median split's order, parted into leaves by the surface-area
// heuristic (portbvt_writer.h); a ray walks the tree the reader builds
// beside it over the same faces by the heuristic alone
// (CBoundingVolumeTree::getRayWalkTree), which BM_world_ray_tree walks.
//
// BM_world_ray_sah_tree runs the same walk over the tree the writer makes of
// the hall's triangles in their own order by the heuristic alone, the split
// the models' trees take: the room's rays' tree against it is what building
// from the room's faces rather than the model's costs the rays, it against
// Embree the walk's own cost.
//
// Embree picks its kernels by the widest instruction set the processor has
// (AVX-512 where there is one), while the engine's widest copies are AVX2's:
// BM_embree_engine_isa times Embree held to the engine's set, so that a host
// with AVX-512 does not make the engine look dearer than its walk is.

#include <embree3/rtcore.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "collision/portbvt_writer.h"
#include "console/host_cpu.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "discbuild/gltf_read.h"
#include "game/game_seams.h"
#include "ratio.h"
#include "support/set_builder.h"
#include "world/portal_set.h"

namespace {

struct SRay {
    CVector from, to;
};

struct SHall {
    std::vector<CVector> vertices;
    std::vector<u16> indices;
    std::vector<SRay> rays;
    RTCDevice device = nullptr, engineIsaDevice = nullptr;
    RTCScene scene = nullptr;           // Embree's kernels of its own choice
    RTCScene engineIsaScene = nullptr;  // Embree held to the engine's instruction set
    CBoundingVolumeTree sah;   // the hall's triangles split by the surface-area heuristic alone
};

bool readTriangles(const char* path, SHall& h, std::string& error)
{
    tinygltf::Model gltf;
    int sceneIndex = 0;
    if (!loadGltf(path, gltf, &sceneIndex, error))
        return false;
    return walkGltfScene(gltf, sceneIndex, [&](int, const tinygltf::Node& node, const SMatrix& world) {
        if (node.mesh < 0 || node.mesh >= (int)gltf.meshes.size())
            return true;
        for (const tinygltf::Primitive& prim : gltf.meshes[node.mesh].primitives) {
            const auto position = prim.attributes.find("POSITION");
            if (position == prim.attributes.end() || (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1))
                continue;
            std::vector<float> pos, idx;
            if (!readAccessor(gltf, position->second, 3, pos, error))
                return false;
            const size_t count = pos.size() / 3;
            if (prim.indices >= 0) {
                if (!readAccessor(gltf, prim.indices, 1, idx, error))
                    return false;
            } else {
                for (size_t i = 0; i < count; i++)
                    idx.push_back((float)i);
            }
            for (float f : idx) {
                const size_t i = (size_t)f;
                if (i >= count) {
                    error = "a primitive names a vertex it lacks";
                    return false;
                }
                const double in[3] = { pos[3 * i], pos[3 * i + 1], pos[3 * i + 2] };
                double out[3];
                world.point(in, out);
                h.indices.push_back((u16)h.vertices.size());
                h.vertices.push_back(CVector((float)out[0], (float)out[1], (float)-out[2]));
            }
        }
        return true;
    }, error);
}

// A fixed sequence of numbers in [0, 1).
float nextUnit(u32& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) * (1.0f / 16777216.0f);
}

// The widest instruction set the engine's copies use on this host, as
// Embree's "max_isa" names it.
const char* engineIsa()
{
    return hostRunsX86V3() ? "avx2" : "sse4.2";
}

// Embree's scene of the hall's triangles on the device.
RTCScene embreeScene(const SHall& h, RTCDevice device)
{
    const size_t triangles = h.indices.size() / 3;
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* v = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                               3 * sizeof(float), h.vertices.size());
    for (size_t i = 0; i < h.vertices.size(); i++) {
        v[3 * i] = h.vertices[i].x;
        v[3 * i + 1] = h.vertices[i].y;
        v[3 * i + 2] = h.vertices[i].z;
    }
    unsigned* t = (unsigned*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                     3 * sizeof(unsigned), triangles);
    for (size_t i = 0; i < h.indices.size(); i++)
        t[i] = h.indices[i];
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    return scene;
}

SHall& hall()
{
    static SHall* h = [] {
        SHall* s = new SHall;
        installSeams();
        std::string error;
        if (!readTriangles(RUVU_HALL_MODEL, *s, error) || s->indices.size() < 3 || s->vertices.size() > 0xFFFF) {
            fprintf(stderr, "world_ray_bench: the hall's triangles: %s\n", error.c_str());
            exit(1);
        }
        const int triangles = (int)s->indices.size() / 3;
        CBoundingBox3D box;
        box.empty();
        for (const CVector& v : s->vertices)
            box.add(v);

        // The engine: a set of one room holding the hall's triangles.
        CSetBuilder builder;
        builder.addRoom("Hall", box);
        builder.room(0).collisionParts.resize(1);
        STriangleTreeOptions options;
        options.split = ETreeSplit::surfaceAreaInMedianOrder;
        builder.room(0).tree =
            writeTriangleTree(s->vertices.data(), (int)s->vertices.size(), s->indices.data(), triangles, options);
        DynamicString reason;
        if (!builder.load(reason, "hall")) {
            fprintf(stderr, "world_ray_bench: %s\n", (const char*)reason);
            exit(1);
        }

        // The heuristic's tree alone, read as the room's was.
        options.split = ETreeSplit::surfaceArea;
        const std::vector<u8> block =
            writeTriangleTree(s->vertices.data(), (int)s->vertices.size(), s->indices.data(), triangles, options);
        CInStreamMemory in(block.data(), (int)block.size());
        DynamicString refusal;
        if (!s->sah.readBinary(in, gPortalSet->getRoom(0), refusal)) {
            fprintf(stderr, "world_ray_bench: the SAH tree: %s\n", (const char*)refusal);
            exit(1);
        }

        // Embree over the same triangles, as it chooses and held to the
        // engine's instruction set.
        s->device = rtcNewDevice(nullptr);
        s->scene = embreeScene(*s, s->device);
        const std::string config = std::string("max_isa=") + engineIsa();
        s->engineIsaDevice = rtcNewDevice(config.c_str());
        s->engineIsaScene = embreeScene(*s, s->engineIsaDevice);

        // Rays from points inside the hall, reaching across it.
        u32 seed = 12345;
        const CVector size = box.max - box.min;
        const float reach = size.length();
        for (int i = 0; i < 4096; i++) {
            const CVector from(box.min.x + size.x * (0.1f + 0.8f * nextUnit(seed)),
                               box.min.y + size.y * (0.1f + 0.8f * nextUnit(seed)),
                               box.min.z + size.z * (0.1f + 0.8f * nextUnit(seed)));
            CVector d(nextUnit(seed) * 2 - 1, nextUnit(seed) * 2 - 1, nextUnit(seed) * 2 - 1);
            if (d.lengthSq() < 1e-4f)
                d = CVector(0, -1, 0);
            d.normalize();
            s->rays.push_back(SRay{ from, from + d * reach });
        }
        return s;
    }();
    return *h;
}

// The engine's nearest hit along the ray as a fraction of it, -1 for none:
// the level's query, or the walk of one tree alone (the hall room's or the
// SAH tree), the level's BSP walk above it left out. The query's counts of
// nodes walked and faces tested go into the work, if any.
struct SWork {
    long nodes = 0, faces = 0;
};

float engineRay(const SRay& r, CBoundingVolumeNode* tree = nullptr, SWork* work = nullptr)
{
    CCollisionInfo q;
    q.setupRay(r.from, r.to);
    q.rayFlag = false;
    q.ignoreAllActors();
    const bool hit = tree ? q.intersectBVT(tree) : gPortalSet->collisionDetection(q) != 0;
    if (work) {
        work->nodes += q.nodesVisited;
        work->faces += q.trianglesTested;
    }
    return hit ? q.t : -1.0f;
}

float embreeRay(RTCScene scene, const SRay& r)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit;
    hit.ray.org_x = r.from.x;
    hit.ray.org_y = r.from.y;
    hit.ray.org_z = r.from.z;
    hit.ray.dir_x = r.to.x - r.from.x;
    hit.ray.dir_y = r.to.y - r.from.y;
    hit.ray.dir_z = r.to.z - r.from.z;
    hit.ray.tnear = 0.0f;
    hit.ray.tfar = 1.0f;
    hit.ray.mask = 0xFFFFFFFFu;
    hit.ray.flags = 0;
    hit.ray.time = 0.0f;
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &hit);
    return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : hit.ray.tfar;
}

// The hall room's leaves: their count, faces and groups of four faces (the
// walk tests a leaf's faces four at a time, so lanes past its faces are
// tested for nothing).
void countLeaves(const CBoundingVolumeNode* node, int& leaves, int& faces, int& groups)
{
    if (node->isLeaf()) {
        leaves++;
        faces += node->leaf()->faceCount;
        groups += (node->leaf()->faceCount + 3) / 4;
        return;
    }
    countLeaves(node->firstChild, leaves, faces, groups);
    countLeaves(node->secondChild(), leaves, faces, groups);
}

// The hall room's tree as a ray walks it.
CBoundingVolumeNode* roomTree()
{
    return gPortalSet->getRoom(0)->tree->getRayWalkTree();
}

// The leaves' fill and the work of a ray in one tree.
void describeTree(const char* name, CBoundingVolumeNode* root, const SWork& work, double rays)
{
    int leaves = 0, faces = 0, groups = 0;
    countLeaves(root, leaves, faces, groups);
    printf("world_ray_bench: %s: a ray walks %.1f nodes and tests %.1f faces; %d leaves of %.1f faces, tested in "
           "%d groups of four: %.0f %% of the lanes tested hold no face\n",
           name, (double)work.nodes / rays, (double)work.faces / rays, leaves, (double)faces / leaves, groups,
           100.0 * (4.0 * groups - faces) / (4.0 * groups));
}

// The engine, the room's tree alone, the SAH tree and Embree must answer
// alike before any is timed.
void checkAgreement()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    SHall& h = hall();
    int hits = 0, disagree = 0, heldDisagree = 0, treeDiffers = 0, sahDiffers = 0;
    SWork level, tree, sah;
    for (const SRay& r : h.rays) {
        const float a = engineRay(r, nullptr, &level), c = engineRay(r, roomTree(), &tree);
        const float d = engineRay(r, h.sah.getTree(), &sah);
        const float b = embreeRay(h.scene, r), e = embreeRay(h.engineIsaScene, r);
        hits += a >= 0.0f;
        const auto differ = [](float x, float y) { return (x < 0.0f) != (y < 0.0f) || fabsf(x - y) > 1e-3f; };
        disagree += differ(a, b);
        heldDisagree += differ(a, e);
        treeDiffers += memcmp(&a, &c, sizeof a) != 0;
        sahDiffers += memcmp(&c, &d, sizeof c) != 0;
    }
    printf("world_ray_bench: %d triangles, %d rays, %d hit, %d answered differently (%d by Embree held to %s)\n",
           (int)h.indices.size() / 3, (int)h.rays.size(), hits, disagree, heldDisagree, engineIsa());
    // The tree the room's rays walk against the heuristic's over the
    // model's own order of triangles: the same walk over both.
    const double rays = (double)h.rays.size();
    printf("world_ray_bench: the level's BSP walks %.1f nodes a ray\n", (double)(level.nodes - tree.nodes) / rays);
    describeTree("the room's rays' tree", roomTree(), tree, rays);
    describeTree("the SAH tree", h.sah.getTree(), sah, rays);
    const int allowed = (int)h.rays.size() / 100;
    if (disagree > allowed || heldDisagree > allowed || treeDiffers || sahDiffers) {
        fprintf(stderr,
                "world_ray_bench: the engine and Embree disagree on %d rays (Embree held to %s on %d), the room's "
                "tree alone on %d, the SAH tree and the room's on %d\n",
                disagree, engineIsa(), heldDisagree, treeDiffers, sahDiffers);
        exit(1);
    }
}

void BM_world_ray(benchmark::State& state)
{
    checkAgreement();
    SHall& h = hall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineRay(h.rays[at++ % h.rays.size()]));
}
BENCHMARK(BM_world_ray);

void BM_world_ray_tree(benchmark::State& state)
{
    checkAgreement();
    SHall& h = hall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineRay(h.rays[at++ % h.rays.size()], roomTree()));
}
BENCHMARK(BM_world_ray_tree);

void BM_world_ray_sah_tree(benchmark::State& state)
{
    checkAgreement();
    SHall& h = hall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineRay(h.rays[at++ % h.rays.size()], h.sah.getTree()));
}
BENCHMARK(BM_world_ray_sah_tree);

void BM_embree_rtcIntersect1(benchmark::State& state)
{
    checkAgreement();
    SHall& h = hall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(embreeRay(h.scene, h.rays[at++ % h.rays.size()]));
}
BENCHMARK(BM_embree_rtcIntersect1);

void BM_embree_engine_isa(benchmark::State& state)
{
    checkAgreement();
    SHall& h = hall();
    size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(embreeRay(h.engineIsaScene, h.rays[at++ % h.rays.size()]));
}
BENCHMARK(BM_embree_engine_isa);

} // namespace

int main(int argc, char** argv)
{
    initializeForRatios(argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(ratioTable(reporter, { { "BM_world_ray", "BM_embree_rtcIntersect1" },
                                 { "BM_world_ray", "BM_embree_engine_isa" },
                                 { "BM_world_ray_tree", "BM_embree_rtcIntersect1" },
                                 { "BM_world_ray_tree", "BM_world_ray_sah_tree" },
                                 { "BM_world_ray_sah_tree", "BM_embree_rtcIntersect1" } })
              .c_str(),
          stdout);
    double room, sah, embree;
    if (reporter.seconds("BM_world_ray_tree", &room) && reporter.seconds("BM_world_ray_sah_tree", &sah) &&
        reporter.seconds("BM_embree_rtcIntersect1", &embree))
        printf("\nThe room's rays' tree costs %.2f times the SAH tree's time under the same walk (%.0f ns a ray "
               "against %.0f); the walk over the SAH tree costs %.2f times Embree's (%.0f ns)\n",
               room / sah, room * 1e9, sah * 1e9, sah / embree, embree * 1e9);
    benchmark::Shutdown();
    return 0;
}
