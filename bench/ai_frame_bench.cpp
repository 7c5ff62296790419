// A frame of AI navigation on the sample hall's walkable floor: 24
// characters' controllers each measure the path to their destination and
// solve it again to steer (two solves each, as every navigating frame
// does), against Boost Graph's astar_search doing the same 48 searches on
// the mesh's polygon graph. Prints the ratio and the share of a 33.3 ms
// frame. No level is loaded, so the floor drop and the local avoidance,
// which query the level, are left out of both sides.

#include <boost/graph/astar_search.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <vector>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/memory/debug_print.h"
#include "core/math/mathutil.h"
#include "hall_navmesh.h"
#include "ratio.h"
#include "world/navmesh.h"

namespace {


const int kCharacters = 24;

class CBenchCharacter : public CCharacter {
public:
    CBenchCharacter()
    {
        capsuleHeight = 5.0f;
        capsuleRadius = 1.0f;
    }
};

struct SWalker {
    std::unique_ptr<CBenchCharacter> character;
    std::unique_ptr<CAiControllerBase> ai;
    CVector start, goal;
    int startPoly, goalPoly;
};

struct SHall {
    CNavMesh mesh;
    HallGraph graph;
    std::vector<SWalker> walkers;
};

SHall& hall()
{
    static SHall* h = [] {
        SHall* s = new SHall;
        loadHallNavMesh(s->mesh, "ai_frame_bench");
        gNavMesh = &s->mesh;
        s->graph = polygonGraph(s->mesh);
        gRandomNumber = 2468;
        while ((int)s->walkers.size() < kCharacters) {
            SWalker w;
            w.start = CVector(fRand(-19, 19), 0, fRand(-17, 95));
            w.goal = CVector(fRand(-19, 19), 0, fRand(-17, 95));
            SNavPoly *a = nullptr, *b = nullptr;
            s->mesh.findClosestPoly(w.start, 0.5f, -1, &a, nullptr, 1, false, nullptr, nullptr, 0);
            s->mesh.findClosestPoly(w.goal, 0.5f, -1, &b, nullptr, 1, false, nullptr, nullptr, 0);
            if (!a || !b || a == b || (w.goal - w.start).length() < 10.0f)
                continue;
            w.startPoly = (int)(a - s->mesh.getPolygon(0));
            w.goalPoly = (int)(b - s->mesh.getPolygon(0));
            w.character = std::make_unique<CBenchCharacter>();
            w.character->setName("Walker");
            w.character->setPos(&w.start, nullptr);
            w.ai = std::make_unique<CAiControllerBase>(w.character.get());
            w.ai->setup();
            w.ai->avoidanceMethod = 0;   // no level to avoid in
            s->walkers.push_back(std::move(w));
        }
        setChannelStatus(DEBUG_CHANNEL_NAVIGATION, 0);
        setChannelStatus(DEBUG_CHANNEL_AI, 0);
        return s;
    }();
    return *h;
}

void BM_ai_frame(benchmark::State& state)
{
    SHall& h = hall();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (SWalker& w : h.walkers) {
            // A fresh destination each frame: both solves run.
            w.ai->passNearPoint(w.goal, 1.0f, false, nullptr);
            w.ai->navigationState = CAiControllerBase::kNavNotTried;
            w.ai->process(1.0f / 30.0f);
            if (w.ai->navigationState != CAiControllerBase::kNavInRoute) {
                state.SkipWithError("a walker found no path");
                return;
            }
            w.character->setPos(&w.start, nullptr);
        }
    }
    // The share of a 33.3 ms frame, in percent, by the wall clock.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (state.iterations() > 0)
        state.counters["frame_pct"] = 100.0 * seconds / (double)state.iterations() / (1.0 / 30.0);
}
BENCHMARK(BM_ai_frame);

struct SDistanceTo : boost::astar_heuristic<HallGraph, float> {
    SDistanceTo(const CNavMesh& mesh, CVector to) : mesh(&mesh), to(to) {}
    float operator()(HallGraph::vertex_descriptor v) const { return (mesh->getPolygon((int)v)->referencePoint - to).length(); }
    const CNavMesh* mesh;
    CVector to;
};

void BM_boost_astar_frame(benchmark::State& state)
{
    SHall& h = hall();
    const size_t n = boost::num_vertices(h.graph);
    std::vector<HallGraph::vertex_descriptor> parents(n);
    std::vector<float> distances(n);
    for (auto _ : state) {
        for (const SWalker& w : h.walkers)
            for (int solve = 0; solve < 2; solve++) {
                boost::astar_search(h.graph, (HallGraph::vertex_descriptor)w.goalPoly, SDistanceTo(h.mesh, w.start),
                                    boost::visitor(boost::default_astar_visitor())
                                        .predecessor_map(parents.data())
                                        .distance_map(distances.data()));
                benchmark::DoNotOptimize(parents[w.startPoly]);
            }
    }
}
BENCHMARK(BM_boost_astar_frame);

} // namespace

RUVU_BENCH_MAIN({ { "BM_ai_frame", "BM_boost_astar_frame" } });
