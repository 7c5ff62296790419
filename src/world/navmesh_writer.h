// Writes the navigation block (world/navmesh.h) from a plain description,
// and builds that description from convex polygons: the neighbours across
// shared edges, the connected components, the reference points at the
// centroids, one edge record per edge and the clearances of the shared
// edges, which the engine's own calculateEdgeClearance measures on the mesh
// just built. The disc builder's walkable-mesh converter and the tests write
// their meshes with these.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"
#include "core/math/vector.h"

class String;

struct SNavPolySource {
    int component = 0;
    CVector referencePoint{ 0, 0, 0 };
    float altitudeLow = 0.0f, altitudeHigh = 0.0f;
    CVector lowPlaneNormal{ 0, 1, 0 }, highPlaneNormal{ 0, 1, 0 };
    std::vector<int> vertices;     // corners in the block's winding
    std::vector<int> neighbours;   // -1: a boundary
    std::vector<int> edgeRecords;
    int part = 0;
};

struct SNavPartSource {
    std::string name;
    int terrainMask = 3;
    float value = 1.0f;
    std::vector<std::vector<s32>> spawnRules;   // four values each
};

struct SNavMeshSource {
    std::vector<CVector> vertices;
    std::vector<SNavPolySource> polygons;
    int componentCount = 0;
    std::vector<SNavPartSource> parts;
    std::vector<std::vector<float>> edgeClearances;   // seven each
};

std::vector<u8> writeNavMeshBlock(const SNavMeshSource& mesh);

// A convex polygon of a walkable surface: its corners (indices into the
// vertices, either winding) and its part.
struct SNavFace {
    std::vector<int> corners;
    int part = 0;
};

// The mesh of the faces: corners in the winding the mesh keeps (inside to
// the right of each edge seen from above), a neighbour across every edge
// two faces share, components, reference points at the centroids and
// altitude bands from the reference height up by altitudeRange; one edge
// record per edge, the shared ones with their clearances measured. False
// with the reason for a face of fewer than 3 or more than 12 corners, a
// corner index outside the vertices, a part outside the parts, or an edge
// that more than two faces share.
bool buildNavMeshSource(const std::vector<CVector>& vertices, const std::vector<SNavFace>& faces,
                        const std::vector<SNavPartSource>& parts, float altitudeRange, SNavMeshSource& out,
                        String& error);
