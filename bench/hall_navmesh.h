// The sample hall's walkable floor for the path-search benchmarks: its
// navigation mesh as the disc builder converts it, and the mesh's polygon
// graph for Boost Graph's searches, with an edge across every shared edge
// weighted by the distance between the two polygons' reference points, as
// the mesh's own search costs it. Header-only: each benchmark is its own
// program.
#pragma once

#include <boost/graph/adjacency_list.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "discbuild/navmesh_build.h"
#include "world/navmesh.h"

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    HallGraph;

// Loads the hall's mesh into the given one, or ends the program naming the
// benchmark.
inline void loadHallNavMesh(CNavMesh& mesh, const char* bench)
{
    std::vector<u8> nav;
    std::string error;
    if (!convertWalkableGltf(RUVU_HALL_WALKABLE, nav, error)) {
        fprintf(stderr, "%s: %s\n", bench, error.c_str());
        exit(1);
    }
    CInStreamMemory in(nav.data() + 4, (int)nav.size() - 4);
    if (!mesh.loadBinary(in)) {
        fprintf(stderr, "%s: the hall's mesh does not load\n", bench);
        exit(1);
    }
}

inline HallGraph polygonGraph(const CNavMesh& mesh)
{
    const int n = mesh.getPolygonCount();
    HallGraph graph(n);
    for (int p = 0; p < n; p++) {
        const SNavPoly* poly = mesh.getPolygon(p);
        for (int i = 0; i < poly->edgeCount; i++) {
            const SNavPoly* other = poly->neighbours[i];
            if (other && other > poly)
                boost::add_edge(p, (int)(other - mesh.getPolygon(0)),
                                (other->referencePoint - poly->referencePoint).length(), graph);
        }
    }
    return graph;
}
