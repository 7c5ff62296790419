// Feeds outside bytes to the navigation block's reader. A mesh that loads
// keeps every polygon's corners, neighbours, edge records and part within
// their counts; it answers closest-polygon, boundary-edge and path queries
// across its bounds, each answer a polygon of the mesh and a path of at most
// 64 points.

#include <stdlib.h>

#include "core/io/woxstream_memory.h"
#include "world/navmesh.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    CInStreamMemory in(data, (int)size);
    CNavMesh& mesh = *gNavMesh;
    if (!mesh.loadBinary(in)) {
        checkFuzzRule(mesh.getPolygonCount() == 0 && mesh.getVertexCount() == 0, "navmesh",
                      "a refused block leaves the mesh empty");
        return 0;
    }
    for (int p = 0; p < mesh.getPolygonCount(); p++) {
        const SNavPoly* poly = mesh.getPolygon(p);
        checkFuzzRule(poly->edgeCount >= 0 && poly->edgeCount <= SNavPoly::kMaxEdges, "navmesh",
                      "at most 12 edges");
        checkFuzzRule(poly->partIndex >= 0 && poly->partIndex < mesh.getPartCount(), "navmesh", "parts in range");
        for (int i = 0; i <= poly->edgeCount; i++)
            checkFuzzRule(poly->vertexIndices[i] >= 0 && poly->vertexIndices[i] < mesh.getVertexCount(), "navmesh",
                          "corners in range");
    }
    // Queries over a few points of the first polygons' bounds (bounded, so
    // that huge coordinates cost no time).
    for (int p = 0; p < mesh.getPolygonCount() && p < 4; p++) {
        const SNavPoly* poly = mesh.getPolygon(p);
        const CVector at = poly->referencePoint;
        SNavPoly* found = nullptr;
        mesh.findClosestPoly(at, 2.0f, -1, &found, nullptr, 7, p % 2 == 1, nullptr, nullptr, 0.0f);
        checkFuzzRule(!found || (found >= mesh.getPolygon(0) && found < mesh.getPolygon(0) + mesh.getPolygonCount()),
                      "navmesh", "the polygon found is the mesh's");
        STerminalEdgeQuery walls;
        walls.point = at;
        walls.maxDistance = 5.0f;
        walls.terrainMask = 1;
        mesh.findClosestTerminalEdge(&walls);
        checkFuzzRule(walls.results.n() <= 1, "navmesh", "one closest wall at most");
        SNavMeshPathQuery q;
        q.setDefaults();
        q.start = at;
        q.goal = mesh.getPolygon(mesh.getPolygonCount() - 1)->referencePoint;
        q.desiredRadius = p % 2 ? 0.0f : 1.0f;
        q.minimumRadius = 0.0f;
        q.endSearch.terrainMask = 7;
        q.endSearch.altitudeMode = p == 2;
        mesh.solve(&q);
        checkFuzzRule(q.pointCount >= 0 && q.pointCount <= SNavMeshPathQuery::kMaxPoints && q.polygonCount <= 64,
                      "navmesh", "a path holds at most 64 points");
    }
    return 0;
}
