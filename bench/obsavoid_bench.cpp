// Searches on the obstacle avoidance's 32 × 32 voxel grid, with walls marked
// across it as sweeps would mark them: the grid's own A* (its heap of voxel
// pointers, stamps in place of clearing) against Boost Graph's astar_search
// over the same eight-way grid, with the same step costs (1 straight, 1.25
// diagonal, occupied voxels left out) and heuristic (the straight distance
// between voxel centres).

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "collision/collide_primitive.h"
#include "core/math/mathutil.h"
#include "ratio.h"
#include "world/obsavoid.h"

namespace {

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    Graph;

struct SQuery {
    short from, to;
};

struct SField {
    CVoxelGrid grid;
    Graph graph{ COABase::kVoxelCount };
    std::vector<SQuery> queries;
};

SCollisionTri wall(float x0, float z0, float x1, float z1)
{
    SCollisionTri t = {};
    t.v0 = CVector(x0, 0, z0);
    t.v1 = CVector(x1, 0, z1);
    t.v2 = CVector(x1, 3, z1);
    t.computeNormal();
    return t;
}

SField& field()
{
    static SField* f = [] {
        SField* s = new SField;
        s->grid.reset();   // the grid's frame is the world's
        // Staggered walls across the way, with gaps to go round.
        const float walls[][4] = { { -16, -8, 4, -8 }, { -2, -2, 16, -2 }, { -16, 4, 6, 4 }, { -6, 10, 16, 10 } };
        for (const auto& w : walls)
            s->grid.insert(wall(w[0], w[1], w[2], w[3]));
        const int n = COABase::kVoxelCount;
        const int rowStep[8] = { 1, 1, 0, -1, -1, -1, 0, 1 };
        const int columnStep[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };
        for (int v = 0; v < n; v++) {
            if (s->grid.getZCostOfVoxel(v) > 0.95f)
                continue;
            for (int d = 0; d < 8; d++) {
                const int r = v / 32 + rowStep[d], c = v % 32 + columnStep[d];
                if (r < 0 || r > 31 || c < 0 || c > 31)
                    continue;
                const int w = r * 32 + c;
                if (s->grid.getZCostOfVoxel(w) > 0.95f)
                    continue;
                boost::add_edge(v, w, s->grid.getZCostOfVoxel(w) + ((d & 1) ? 1.25f : 1.0f), s->graph);
            }
        }
        // From the near rows to the far rows, between free voxels.
        gRandomNumber = 1234;
        while (s->queries.size() < 64) {
            const short from = (short)CVoxelGrid::indexInMatrix2IndexInGrid(iRand(0, 3), iRand(0, 31));
            const short to = (short)CVoxelGrid::indexInMatrix2IndexInGrid(iRand(28, 31), iRand(0, 31));
            if (s->grid.getZCostOfVoxel(from) > 0.0f || s->grid.getZCostOfVoxel(to) > 0.0f)
                continue;
            if (!s->grid.solve(from, to)) {
                fprintf(stderr, "obsavoid_bench: no way from %d to %d\n", from, to);
                exit(1);
            }
            s->queries.push_back(SQuery{ from, to });
        }
        return s;
    }();
    return *f;
}

void BM_voxel_grid_astar(benchmark::State& state)
{
    SField& f = field();
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& q = f.queries[at++ % f.queries.size()];
        if (!f.grid.solve(q.from, q.to)) {
            state.SkipWithError("a grid search failed");
            return;
        }
        benchmark::DoNotOptimize(COABase::numVoxelsInPath);
    }
}
BENCHMARK(BM_voxel_grid_astar);

struct SDistanceTo : boost::astar_heuristic<Graph, float> {
    explicit SDistanceTo(int target) : target(CVoxelGrid::getVoxelPosInGridFrame(target)) {}
    float operator()(Graph::vertex_descriptor v) const
    {
        return (CVoxelGrid::getVoxelPosInGridFrame((int)v) - target).length();
    }
    CVector target;
};

struct SFound {};
struct SStopAt : boost::default_astar_visitor {
    explicit SStopAt(Graph::vertex_descriptor target) : target(target) {}
    void examine_vertex(Graph::vertex_descriptor v, const Graph&) const
    {
        if (v == target)
            throw SFound();
    }
    Graph::vertex_descriptor target;
};

void BM_boost_astar(benchmark::State& state)
{
    SField& f = field();
    const size_t n = boost::num_vertices(f.graph);
    std::vector<Graph::vertex_descriptor> parents(n);
    std::vector<float> distances(n);
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& q = f.queries[at++ % f.queries.size()];
        try {
            boost::astar_search(f.graph, (Graph::vertex_descriptor)q.from, SDistanceTo(q.to),
                                boost::visitor(SStopAt((Graph::vertex_descriptor)q.to))
                                    .predecessor_map(parents.data())
                                    .distance_map(distances.data()));
        } catch (const SFound&) {
        }
        benchmark::DoNotOptimize(parents[q.to]);
    }
}
BENCHMARK(BM_boost_astar);

// The same search over the whole grid: Boost's A* stops at a target only
// through an exception from its visitor.
void BM_boost_astar_whole(benchmark::State& state)
{
    SField& f = field();
    const size_t n = boost::num_vertices(f.graph);
    std::vector<Graph::vertex_descriptor> parents(n);
    std::vector<float> distances(n);
    size_t at = 0;
    for (auto _ : state) {
        const SQuery& q = f.queries[at++ % f.queries.size()];
        boost::astar_search(f.graph, (Graph::vertex_descriptor)q.from, SDistanceTo(q.to),
                            boost::visitor(boost::default_astar_visitor())
                                .predecessor_map(parents.data())
                                .distance_map(distances.data()));
        benchmark::DoNotOptimize(parents[q.to]);
    }
}
BENCHMARK(BM_boost_astar_whole);

} // namespace

RUVU_BENCH_MAIN({ { "BM_voxel_grid_astar", "BM_boost_astar" }, { "BM_voxel_grid_astar", "BM_boost_astar_whole" } });
