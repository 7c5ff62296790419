// Path searches on the sample hall's walkable floor: the navigation mesh's
// A* (the polygon search of a check-only solve, with its two closest-polygon
// lookups, and a whole solve with its string pulling and smoothing) against
// Boost Graph's astar_search over the same polygon graph, from the goal's
// polygon toward the start's, with the same costs (the distances between
// the polygons' reference points) and heuristic (the straight distance to
// the start).

#include <boost/graph/astar_search.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "core/math/mathutil.h"
#include "hall_navmesh.h"
#include "ratio.h"
#include "world/navmesh.h"

namespace {


struct SQuery {
    CVector start, goal;
    int startPoly, goalPoly;
};

struct SHall {
    CNavMesh mesh;
    std::vector<SQuery> queries;
    HallGraph graph;
};

SHall& hall()
{
    static SHall* h = [] {
        SHall* s = new SHall;
        loadHallNavMesh(s->mesh, "navmesh_bench");
        s->graph = polygonGraph(s->mesh);
        gRandomNumber = 4321;
        while (s->queries.size() < 64) {
            SQuery q{ CVector(fRand(-19, 19), 0, fRand(-17, 95)), CVector(fRand(-19, 19), 0, fRand(-17, 95)), -1, -1 };
            SNavPoly *a = nullptr, *b = nullptr;
            s->mesh.findClosestPoly(q.start, 0.5f, -1, &a, nullptr, 1, false, nullptr, nullptr, 0);
            s->mesh.findClosestPoly(q.goal, 0.5f, -1, &b, nullptr, 1, false, nullptr, nullptr, 0);
            if (!a || !b || a == b)
                continue;
            q.startPoly = (int)(a - s->mesh.getPolygon(0));
            q.goalPoly = (int)(b - s->mesh.getPolygon(0));
            s->queries.push_back(q);
        }
        return s;
    }();
    return *h;
}

void solveAll(benchmark::State& state, bool checkOnly)
{
    SHall& h = hall();
    SNavMeshPathQuery q;
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& query = h.queries[at++ % h.queries.size()];
        q.setDefaults();
        q.start = query.start;
        q.goal = query.goal;
        q.checkOnly = checkOnly;
        q.desiredRadius = 1.5f;
        q.minimumRadius = 1.0f;
        h.mesh.solve(&q);
        if (q.status != eSolveSuccess) {
            state.SkipWithError("a hall path failed");
            return;
        }
        benchmark::DoNotOptimize(q.pointCount);
    }
}

void BM_navmesh_search(benchmark::State& state)
{
    solveAll(state, true);
}
BENCHMARK(BM_navmesh_search);

void BM_navmesh_solve(benchmark::State& state)
{
    solveAll(state, false);
}
BENCHMARK(BM_navmesh_solve);

// The heuristic of the engine's search: the straight distance from a
// polygon's reference point to the start.
struct SDistanceToStart : boost::astar_heuristic<HallGraph, float> {
    SDistanceToStart(const CNavMesh& mesh, CVector start) : mesh(&mesh), start(start) {}
    float operator()(HallGraph::vertex_descriptor v) const { return (mesh->getPolygon((int)v)->referencePoint - start).length(); }
    const CNavMesh* mesh;
    CVector start;
};

struct SFound {};
struct SStopAtStart : boost::default_astar_visitor {
    explicit SStopAtStart(HallGraph::vertex_descriptor start) : start(start) {}
    void examine_vertex(HallGraph::vertex_descriptor v, const HallGraph&) const
    {
        if (v == start)
            throw SFound();
    }
    HallGraph::vertex_descriptor start;
};

void BM_boost_astar(benchmark::State& state)
{
    SHall& h = hall();
    const size_t n = boost::num_vertices(h.graph);
    std::vector<HallGraph::vertex_descriptor> parents(n);
    std::vector<float> distances(n);
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& query = h.queries[at++ % h.queries.size()];
        // The engine searches from the goal toward the start.
        try {
            boost::astar_search(h.graph, (HallGraph::vertex_descriptor)query.goalPoly,
                                SDistanceToStart(h.mesh, query.start),
                                boost::visitor(SStopAtStart((HallGraph::vertex_descriptor)query.startPoly))
                                    .predecessor_map(parents.data())
                                    .distance_map(distances.data()));
        } catch (const SFound&) {
        }
        benchmark::DoNotOptimize(parents[query.startPoly]);
    }
}
BENCHMARK(BM_boost_astar);

// The same search run over the whole graph: Boost's A* has no way to stop
// at the target but an exception from the visitor, which costs about as
// much as the search itself on a mesh this small.
void BM_boost_astar_whole(benchmark::State& state)
{
    SHall& h = hall();
    const size_t n = boost::num_vertices(h.graph);
    std::vector<HallGraph::vertex_descriptor> parents(n);
    std::vector<float> distances(n);
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& query = h.queries[at++ % h.queries.size()];
        boost::astar_search(h.graph, (HallGraph::vertex_descriptor)query.goalPoly, SDistanceToStart(h.mesh, query.start),
                            boost::visitor(boost::default_astar_visitor())
                                .predecessor_map(parents.data())
                                .distance_map(distances.data()));
        benchmark::DoNotOptimize(parents[query.startPoly]);
    }
}
BENCHMARK(BM_boost_astar_whole);

} // namespace

RUVU_BENCH_MAIN({ { "BM_navmesh_search", "BM_boost_astar" },
                  { "BM_navmesh_search", "BM_boost_astar_whole" },
                  { "BM_navmesh_solve", "BM_boost_astar" } });
