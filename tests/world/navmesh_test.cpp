// The navigation mesh: its block read and refused when damaged, parts and
// their clearances, the closest-polygon and boundary queries, and paths.
#include "world/navmesh.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "core/math/mathutil.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "world/navmesh_writer.h"
#include "support/test_support.h"

namespace {

// Quads of size x size over nx by nz cells from the origin, at height 0;
// cell (i, k) is face k * nx + i, of the part part(i, k).
struct SGrid {
    std::vector<CVector> vertices;
    std::vector<SNavFace> faces;
    std::vector<SNavPartSource> parts;

    // By default every cell belongs to part 0 and none is left out. The two callbacks are plain
    // function pointers, so lambdas passed here cannot capture.
    SGrid(int nx, int nz, float size, std::vector<SNavPartSource> partList,
          int (*part)(int, int) = [](int, int) { return 0; }, bool (*skip)(int, int) = [](int, int) { return false; })
    {
        parts = partList;
        // Corners are stored row by row, nx + 1 to a row, so corner (i, k) is vertex k * (nx + 1)
        // + i. Skipped cells still have their corners stored.
        for (int k = 0; k <= nz; k++)
            for (int i = 0; i <= nx; i++)
                vertices.push_back(CVector(i * size, 0, k * size));
        for (int k = 0; k < nz; k++)
            for (int i = 0; i < nx; i++) {
                // A skipped cell adds no face, so the faces after it move down and the k * nx + i
                // numbering holds only for a grid without holes.
                if (skip(i, k))
                    continue;
                const int a = k * (nx + 1) + i;
                // The corners run round the cell. In a 2 x 1 grid the first cell is 0, 1, 4, 3 and
                // the second 1, 2, 5, 4, sharing the edge between 1 and 4.
                faces.push_back(SNavFace{ { a, a + 1, a + nx + 2, a + nx + 1 }, part(i, k) });
            }
    }
    // Runs the real builder, which works out links and edge clearances. A failed build is reported
    // through EXPECT and not ASSERT, because the function has to return a value.
    SNavMeshSource source(float altitudeRange = 10.0f) const
    {
        SNavMeshSource s;
        DynamicString error;
        EXPECT_TRUE(buildNavMeshSource(vertices, faces, parts, altitudeRange, s, error)) << (const char*)error;
        return s;
    }
};

bool load(CNavMesh& mesh, const std::vector<u8>& block)
{
    CInStreamMemory in(block.data(), (int)block.size());
    return mesh.loadBinary(in);
}

// Mask 3 is land (1) plus air (2), so a part made with the default can be used by searches for
// either terrain.
SNavPartSource part(const char* name, int mask = 3)
{
    SNavPartSource p;
    p.name = name;
    p.terrainMask = mask;
    return p;
}

void countListener(void* context)
{
    (*(int*)context)++;
}

TEST(NavMeshData, ReadsTheBlockAndItsLinks)
{
    CNavMesh mesh;
    const SGrid grid(2, 1, 4, { part("Floor", 2) });
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    ASSERT_EQ(2, mesh.getPolygonCount());
    EXPECT_EQ(6, mesh.getVertexCount());
    EXPECT_EQ(1, mesh.getComponentCount());
    for (int p = 0; p < 2; p++) {
        const SNavPoly* poly = mesh.getPolygon(p);
        // The index after the last corner repeats the first, so an edge loop can read corner i + 1
        // without wrapping round.
        EXPECT_EQ(poly->vertexIndices[0], poly->vertexIndices[poly->edgeCount]) << p;
        EXPECT_GT(poly->normal.y, 0.99f);
        int links = 0;
        for (int i = 0; i < poly->edgeCount; i++)
            if (poly->neighbours[i]) {
                links++;
                // With two polygons, 1 - p is the other one: the link must be a pointer into this
                // mesh, set on both sides of the shared edge.
                EXPECT_EQ(mesh.getPolygon(1 - p), poly->neighbours[i]);
            }
        EXPECT_EQ(1, links) << "one shared edge; 0xFFFFFFFF elsewhere";
    }
    EXPECT_EQ(CVector(2, 0, 2), mesh.getPolygon(0)->referencePoint);
    EXPECT_EQ(8.0f, mesh.getPart(0)->bounds.max.x);

    // The loaded terrain comes back at a reset.
    STerrainTypeInfo land = { 1, 0, 0 };
    // The name differs in case from the part's "Floor" and must still match. The part was built
    // with mask 2, so land alone changes it to 1.
    mesh.setPartTerrainTypeByName("floor", &land);
    EXPECT_EQ(1, mesh.getPart(0)->terrainMask);
    mesh.reset();
    EXPECT_EQ(2, mesh.getPart(0)->terrainMask);
    EXPECT_FALSE(mesh.areClearancesDirty());

    // No vertices and no polygons: an empty mesh, whatever follows.
    const u32 empty[8] = { 0, 0, 5, 7, 9, 0xDEAD, 1, 2 };
    // The mesh still holds the two quads loaded above, so this also checks that loading an empty
    // block replaces earlier contents.
    CInStreamMemory in(empty, sizeof empty);
    EXPECT_TRUE(mesh.loadBinary(in));
    EXPECT_EQ(0, mesh.getPolygonCount());
    EXPECT_EQ(0, mesh.getPartCount());
    EXPECT_EQ(nullptr, mesh.getFastSearchPolyList());
}

TEST(NavMeshData, DamagedBlocksAreRefusedAndLeaveTheMeshEmpty)
{
    const SGrid grid(2, 1, 4, { part("Floor") });
    const SNavMeshSource good = grid.source();
    // Each row spoils one thing in a copy of a good source. The bad indices are the first ones out
    // of range: the grid has 6 vertices, 2 polygons, 1 part, and 2 * 4 - 1 = 7 edge records.
    struct SCase {
        const char* what;
        void (*damage)(SNavMeshSource&);
    } const cases[] = {
        { "13 edges", [](SNavMeshSource& s) { s.polygons[0].vertices.assign(13, 0); } },
        { "5 spawn rules", [](SNavMeshSource& s) { s.parts[0].spawnRules.assign(5, { 1, 2, 3, 4 }); } },
        { "a vertex past the vertices", [](SNavMeshSource& s) { s.polygons[1].vertices[2] = 6; } },
        { "a neighbour past the polygons", [](SNavMeshSource& s) { s.polygons[0].neighbours[0] = 2; } },
        { "an edge record past the records", [](SNavMeshSource& s) { s.polygons[1].edgeRecords[3] = 7; } },
        { "a part past the parts", [](SNavMeshSource& s) { s.polygons[1].part = 1; } },
        { "a negative count", [](SNavMeshSource& s) { s.componentCount = -1; } },
        { "a polygon of no corners",
          [](SNavMeshSource& s) {
              // The three lists are cleared together so that their lengths still agree and the
              // missing corners are the only fault in the block.
              SNavPolySource& p = s.polygons[1];
              p.vertices.clear(), p.neighbours.clear(), p.edgeRecords.clear();
          } },
        { "no vertices, and polygons of no corners",
          [](SNavMeshSource& s) {
              s.vertices.clear();
              for (SNavPolySource& p : s.polygons)
                  p.vertices.clear(), p.neighbours.clear(), p.edgeRecords.clear();
          } },
    };
    for (const SCase& c : cases) {
        SNavMeshSource damaged = good;
        c.damage(damaged);
        CNavMesh mesh;
        // A good block is loaded first, so the zero counts below prove that a refused load empties
        // the mesh rather than leaving the old one in place.
        ASSERT_TRUE(load(mesh, writeNavMeshBlock(good)));
        EXPECT_FALSE(load(mesh, writeNavMeshBlock(damaged))) << c.what;
        EXPECT_EQ(0, mesh.getPolygonCount()) << c.what;
        EXPECT_EQ(0, mesh.getVertexCount()) << c.what;
        EXPECT_EQ(nullptr, mesh.getFastSearchPolyList()) << c.what;
    }
    const std::vector<u8> block = writeNavMeshBlock(good);
    // Cuts the block at every possible length, from nothing to one byte short. Each must be
    // refused, so no read may run past the end unnoticed.
    for (size_t size = 0; size < block.size(); size++) {
        CNavMesh mesh;
        EXPECT_FALSE(load(mesh, std::vector<u8>(block.begin(), block.begin() + (long)size))) << size;
        EXPECT_EQ(0, mesh.getPolygonCount()) << size;
    }
}

// A polygon of one or two corners is told of and skipped: no search finds
// it, no path leads into it, and it is no wall; the edge its neighbour
// shared with it becomes one.
TEST(NavMeshData, PolygonsOfFewerThanThreeCornersAreSkipped)
{
    // Three cells in a row, x 0-4, 4-8 and 8-12; the third loses corners.
    const SGrid grid(3, 1, 4, { part("Floor") });
    for (int corners = 1; corners <= 2; corners++) {
        SCOPED_TRACE(corners);
        SNavMeshSource source = grid.source();
        SNavPolySource& cut = source.polygons[2];
        // All three lists shrink together to keep the polygon consistent. Polygon 1 still names it
        // as a neighbour in the source, and the loader has to drop that link.
        cut.vertices.resize(corners), cut.neighbours.resize(corners), cut.edgeRecords.resize(corners);
        CNavMesh mesh;
        bool loaded = false;
        const std::string report = captureReport([&] { loaded = load(mesh, writeNavMeshBlock(source)); });
        ASSERT_TRUE(loaded);
        EXPECT_NE(report.find("Nav mesh poly 2 has " + std::to_string(corners) + " corners and is skipped"),
                  std::string::npos)
            << report;
        ASSERT_EQ(3, mesh.getPolygonCount());

        SNavPoly* found = nullptr;
        // The point lies where the third cell was, between x 8 and 12. The nearest remaining
        // polygon ends at x = 8, 2 away and inside the limit of 3.
        ASSERT_EQ(1, mesh.findClosestPoly(CVector(10, 0, 2), 3, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
        EXPECT_EQ(mesh.getPolygon(1), found) << "the cell beside it, 2 away";
        // The skipped polygon keeps its index, so the count stays 3 and the others are not
        // renumbered, but no link may lead to it.
        for (int p = 0; p < 3; p++)
            for (int e = 0; e < mesh.getPolygon(p)->edgeCount; e++)
                EXPECT_NE(mesh.getPolygon(2), mesh.getPolygon(p)->neighbours[e]) << p << " " << e;

        STerminalEdgeQuery q;
        q.terrainMask = 1;
        q.point = CVector(7, 0, 2);
        // The lost edge at x = 8 is 1 away and the side walls at z 0 and 4 are 2 away, so 1.5
        // leaves just one candidate.
        q.maxDistance = 1.5f;
        ASSERT_EQ(1, mesh.findClosestTerminalEdge(&q)) << "the edge shared with it is a wall";
        EXPECT_EQ(CVector(8, 0, 2), q.results[0].closest);
        // The wall at x = 8 is 1 away, beyond 0.75. Two leftover corners would make an edge along
        // z = 0, only 0.5 away, and that edge must not be found.
        q.point = CVector(9, 0, 0.5f);
        q.maxDistance = 0.75f;
        EXPECT_EQ(0, mesh.findClosestTerminalEdge(&q)) << "its own corners make no wall";
    }
}

TEST(NavMeshParts, ChangesAreBufferedAndToldToTheListeners)
{
    std::vector<SNavPartSource> parts;
    for (int i = 0; i < 17; i++)
        parts.push_back(part(("Part" + std::to_string(i)).c_str()));
    // Seventeen cells with a part each: one part more than the change buffer's 16, so the last
    // change forces the buffer to be worked off.
    const SGrid grid(17, 1, 2, parts, [](int i, int) { return i; });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    int told = 0;
    ASSERT_TRUE(mesh.addChangeListener(countListener, &told));
    // Kept to compare pointers afterwards: a call that changes nothing must not rebuild the list.
    const CNavMesh::SFastSearchPolyList* list = mesh.getFastSearchPolyList();
    mesh.enablePartByName("Part3", true);
    EXPECT_EQ(0, told) << "already enabled: nothing to tell";
    EXPECT_EQ(list, mesh.getFastSearchPolyList()) << "and nothing rebuilt";
    EXPECT_FALSE(mesh.areClearancesDirty());
    mesh.enablePartByName("NoSuchPart", false);
    EXPECT_FALSE(mesh.getPartEnabledByName("NoSuchPart"));
    for (int i = 0; i < 16; i++)
        mesh.enablePartByName(("part" + std::to_string(i)).c_str(), false);
    // One notice for each real change. The earlier calls, for a part already enabled and for an
    // unknown name, added nothing to the count.
    EXPECT_EQ(16, told);
    EXPECT_EQ(16, mesh.getChangedPartCount());
    EXPECT_FALSE(mesh.getPartEnabledByName("Part15"));
    mesh.enablePartByName("Part16", false);
    EXPECT_EQ(1, mesh.getChangedPartCount()) << "the 16 buffered were recalculated; the 17th waits";
    EXPECT_TRUE(mesh.areClearancesDirty());
    SNavMeshPathQuery q;
    q.setDefaults();
    // Solving first brings pending clearances up to date, even for a default query whose path does
    // not matter here.
    mesh.solve(&q);
    EXPECT_FALSE(mesh.areClearancesDirty());
    EXPECT_EQ(0, mesh.getChangedPartCount());
}

TEST(NavMeshParts, AnEdgeBetweenTerrainsIsOpenOnlyToMasksOfBoth)
{
    // A land-only half and an air-only half, 20 across: their shared edge
    // lies 10 from the side walls.
    const SGrid grid(2, 1, 20, { part("Land", 1), part("Air", 2) }, [](int i, int) { return i; });
    const SNavMeshSource s = grid.source();
    // Polygon 0's side facing polygon 1 holds the index of the shared edge's clearance record. The
    // ASSERT stops the test before -1 could be used as an index.
    int shared = -1;
    for (int i = 0; i < 4; i++)
        if (s.polygons[0].neighbours[i] == 1)
            shared = s.polygons[0].edgeRecords[i];
    ASSERT_GE(shared, 0);
    const std::vector<float>& c = s.edgeClearances[shared];
    // Entry k belongs to mask k + 1, so the two nonzero entries are masks 3 and 7, the ones that
    // contain both land and air. The edge's middle is 10 from each side wall of the 20-wide strip.
    const float expected[7] = { 0, 0, 10, 0, 0, 0, 10 };
    for (int k = 0; k < 7; k++)
        EXPECT_FLOAT_EQ(expected[k], c[k]) << "mask " << k + 1;

    // Narrower: measured from the nearest wall at the edge's widest point.
    const SGrid narrow(2, 1, 6, { part("Floor") });
    const SNavMeshSource n = narrow.source();
    for (int i = 0; i < 4; i++)
        if (n.polygons[0].neighbours[i] == 1) {
            // The shared edge is 6 long and its middle is 3 from either side wall. Index 0 is the
            // land mask, which the default part allows.
            EXPECT_FLOAT_EQ(3.0f, n.edgeClearances[n.polygons[0].edgeRecords[i]][0]);
        }

    // A zero-length edge is measured at its one corner.
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(n)));
    SNavEdge edge;
    // Halfway along the shared edge at x = 6, the point is 3 from the walls at z 0 and z 6. With
    // start and end equal, no widest point can be searched for along the edge.
    const CVector corner(6, 0, 3);
    mesh.calculateEdgeClearance(*mesh.getPolygon(0), *mesh.getPolygon(1), corner, corner, &edge);
    EXPECT_FLOAT_EQ(3.0f, edge.current[0]);
}

TEST(NavMeshQueries, TheClosestPolygonAndPoint)
{
    const SGrid grid(2, 1, 4, { part("Floor"), part("Door") }, [](int i, int) { return i; });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    // One search by point. The distance is the horizontal gap to the closest point, which is why a
    // point straight above a polygon expects 0.
    struct SCase {
        const char* what;
        CVector point;
        float maxDistance;
        int found;   // polygon, -1 none
        float distance;
    } const cases[] = {
        { "on an edge: inside", CVector(4, 0, 2), 2, 0, 0 },
        { "inside the second", CVector(6, 0, 2), 2, 1, 0 },
        { "1.0 outside, 2.0 allowed", CVector(9, 0, 2), 2, 1, 1 },
        { "1.0 outside, 0.5 allowed", CVector(9, 0, 2), 0.5f, -1, 0 },
        { "3.0 above", CVector(2, 3, 2), 2, 0, 0 },
        { "9.0 above", CVector(2, 9, 2), 2, -1, 0 },
        { "2.5 below", CVector(2, -2.5f, 2), 2, -1, 0 },
    };
    for (const SCase& c : cases) {
        SNavPoly* found = nullptr;
        CVector closest;
        const int answer = mesh.findClosestPoly(c.point, c.maxDistance, -1, &found, &closest, 1, false, nullptr,
                                                nullptr, 0.0f);
        EXPECT_EQ(c.found >= 0 ? 1 : 0, answer) << c.what;
        EXPECT_EQ(c.found >= 0 ? mesh.getPolygon(c.found) : nullptr, found) << c.what;
        if (c.found >= 0) {
            EXPECT_FLOAT_EQ(c.distance, (closest - CVector(c.point.x, closest.y, c.point.z)).length()) << c.what;
        }
    }
    // The single-polygon test answers 2 for an exact inside hit.
    SFindClosestPolyInfo info;
    info.point = CVector(4, 0, 2);
    info.maxDistance = 2;
    info.maxBelow = 2;
    info.maxAbove = 8;
    info.altitudeToleranceAbove = info.altitudeToleranceBelow = 0;
    // A component of -1 accepts them all. The value 3 set further down matches nothing, since this
    // mesh has a single component, and the test then answers -1.
    info.component = -1;
    info.terrainMask = 1;
    info.altitudeMode = false;
    info.resetOutputs();
    EXPECT_EQ(2, mesh.getClosestPointOnPoly(mesh.getPolygon(0), info));
    EXPECT_EQ(0.0f, info.distance);
    info.component = 3;
    info.resetOutputs();
    EXPECT_EQ(-1, mesh.getClosestPointOnPoly(mesh.getPolygon(0), info)) << "another component";

    // A disabled part's polygon never comes back, even from the cache.
    SNavPoly* found = nullptr;
    // Puts the door's polygon among the recently found ones, so the searches after the part is
    // disabled would return it if the cache were not checked against the part's state.
    ASSERT_EQ(1, mesh.findClosestPoly(CVector(6, 0, 2), 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
    ASSERT_EQ(mesh.getPolygon(1), found);
    mesh.enablePartByName("Door", false);
    mesh.findClosestPoly(CVector(6, 0, 2), 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0);
    // From x = 6 the floor's edge at x = 4 is exactly 2.0 away, so the maximum distance counts as
    // within reach. From x = 7 it is 3.0 away, and the search must also reset the pointer to null.
    EXPECT_EQ(mesh.getPolygon(0), found) << "the floor next door, 2.0 away";
    EXPECT_EQ(0, mesh.findClosestPoly(CVector(7, 0, 2), 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, found);
}

// A polygon the last search kept answers again for points just outside it:
// the full scan must not lose it to its own score or to the rounding of the
// bounds it grows by the distance found.
TEST(NavMeshQueries, ACachedPolygonAnswersForPointsOutsideIt)
{
    const SGrid grid(1, 1, 4, { part("Floor") });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    int missed = 0;
    for (int i = 1; i < 200; i++) {
        SNavPoly* found = nullptr;
        // Finds the polygon from inside before every probe, so that each outside search begins
        // with it in the cache.
        ASSERT_EQ(1, mesh.findClosestPoly(CVector(2, 0, 2), 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
        // The points run from just outside the edge x = 4 to about 5.93, always under the 2.0
        // allowed, and z stays between 0 and 4, so each of them has an answer.
        const CVector outside(4.0f + 0.0097f * (float)i, 0, 1.0f + 0.013f * (float)i);
        found = nullptr;
        if (mesh.findClosestPoly(outside, 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0) != 1 ||
            found != mesh.getPolygon(0))
            missed++;
    }
    EXPECT_EQ(0, missed);

    // The same with corners and points that floats do not hold exactly, the
    // points on every side of the polygon: each gap to its edge is a hair
    // more or less than the bounds grown by it.
    const struct {
        CVector origin;
        float size;
    } quads[] = { { CVector(10.3f, 0, 7.1f), 3.7f }, { CVector(-213.37f, 0, 91.03f), 12.9f },
                  { CVector(0.1f, 0, -0.7f), 0.3f } };
    for (const auto& q : quads) {
        SGrid shifted(1, 1, q.size, { part("Floor") });
        // The corners are moved before the source is built, so the polygon's bounds and links come
        // from the inexact coordinates.
        for (CVector& v : shifted.vertices)
            v = v + q.origin;
        CNavMesh inexact;
        ASSERT_TRUE(load(inexact, writeNavMeshBlock(shifted.source())));
        const CVector centre = q.origin + CVector(q.size * 0.5f, 0, q.size * 0.5f);
        const SNavPoly* poly = inexact.getPolygon(0);
        int lost = 0, tried = 0;
        for (int side = 0; side < 4; side++) {
            for (int i = 1; i < 120; i++) {
                // The gap grows to about 1.56, still within the limit of 2. The position along the
                // side stays between about 6% and 94% of it, so the closest point is straight
                // across and its distance equals the gap.
                const float gap = 0.0131f * (float)i, along = q.size * (0.05f + 0.0075f * (float)i);
                // One point beyond each side. The bounds are ordered smallest x, largest x,
                // smallest z, largest z.
                const CVector outsides[4] = { CVector(poly->bounds[0] - gap, 0, q.origin.z + along),
                                              CVector(poly->bounds[1] + gap, 0, q.origin.z + along),
                                              CVector(q.origin.x + along, 0, poly->bounds[2] - gap),
                                              CVector(q.origin.x + along, 0, poly->bounds[3] + gap) };
                SNavPoly* found = nullptr;
                ASSERT_EQ(1, inexact.findClosestPoly(centre, 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
                found = nullptr;
                CVector closest;
                tried++;
                if (inexact.findClosestPoly(outsides[side], 2, -1, &found, &closest, 1, false, nullptr, nullptr, 0) !=
                        1 ||
                    found != poly)
                    lost++;
                else
                    EXPECT_NEAR((closest - outsides[side]).length(), gap, 1e-3f) << side << " " << i;
            }
        }
        EXPECT_EQ(0, lost) << "of " << tried << " points round the quad at " << q.origin.x;
    }

    // A point and an edge on either side of zero: the gap, 0.7980136 in
    // float, taken from the edge again lands a hair inside the point.
    SGrid acrossZero(1, 1, 4, { part("Floor") });
    // Puts the left edge at about 0.298 while the point asked about is at x = -0.5, so the gap
    // between them spans zero.
    for (CVector& v : acrossZero.vertices)
        v.x += 0.2980135977268219f;
    CNavMesh across;
    ASSERT_TRUE(load(across, writeNavMeshBlock(acrossZero.source())));
    SNavPoly* found = nullptr;
    ASSERT_EQ(1, across.findClosestPoly(CVector(2, 0, 2), 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0));
    found = nullptr;
    CVector closest;
    ASSERT_EQ(1, across.findClosestPoly(CVector(-0.5f, 0, 2), 2, -1, &found, &closest, 1, false, nullptr, nullptr, 0));
    EXPECT_EQ(across.getPolygon(0), found);
    // An exact comparison: the closest point must be the edge's own coordinate, not one recomputed
    // from the rounded gap.
    EXPECT_EQ(CVector(0.2980135977268219f, 0, 2), closest);
}

TEST(NavMeshQueries, SegmentsEmbeddingAndWalls)
{
    // Two segments and whether they cross. Touching at a shared end does not count, nor do
    // parallel segments or one that stops short of the other.
    struct SSeg {
        CVector a0, a1, b0, b1;
        int crosses;
    } const segments[] = {
        { CVector(0, 0, 0), CVector(2, 0, 2), CVector(0, 0, 2), CVector(2, 0, 0), 1 },
        { CVector(0, 0, 0), CVector(2, 0, 2), CVector(2, 0, 2), CVector(4, 0, 0), 0 },   // sharing an end
        { CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 0, 1), CVector(2, 0, 1), 0 },   // parallel
        { CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, -1), CVector(2, 0, 1), 0 },  // short of it
    };
    for (const SSeg& c : segments) {
        CVector hit;
        float t = -1;
        EXPECT_EQ(c.crosses, lineSegIntersectXZ(c.a0, c.a1, c.b0, c.b1, &hit, &t));
        if (c.crosses) {
            // The single crossing row meets at (1, 0, 1), halfway along the first segment, so t is
            // 0.5.
            EXPECT_FLOAT_EQ(0.5f, t);
            EXPECT_EQ(CVector(1, 0, 1), hit);
        }
    }

    const SGrid grid(1, 1, 10, { part("Floor") });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    SNavPoly* poly = mesh.getPolygon(0);
    EXPECT_EQ(CVector(2, 0, 3), mesh.embedPointInPoly(CVector(2, 0.5f, 3), poly, 1.0f, false))
        << "well inside: the point at the reference height";
    EXPECT_EQ(CVector(2, 0.5f, 3), mesh.embedPointInPoly(CVector(2, 0.5f, 3), poly, 1.0f, true))
        << "flying: its own height within the band";
    EXPECT_EQ(CVector(2, 0, 3), mesh.embedPointInPoly(CVector(2, -0.5f, 3), poly, 1.0f, true)) << "clamped to it";
    // The point is only 0.2 from the wall. The line from the reference point (5, 0, 5) through it
    // meets the wall at x = 10, and stepping back by the radius of 1 gives x = 9.
    const CVector pulled = mesh.embedPointInPoly(CVector(9.8f, 0, 5), poly, 1.0f, false);
    EXPECT_NEAR(9.0f, pulled.x, 1e-4f) << "1.0 inside the crossing";
    // The wall is just 5 from the reference point along that line, so stepping back 6 would
    // overshoot it. The reference point itself is the answer.
    EXPECT_EQ(poly->referencePoint, mesh.embedPointInPoly(CVector(9.8f, 0, 5), poly, 6.0f, false));

    STerminalEdgeQuery q;
    q.point = CVector(5, 0, 8);
    q.maxDistance = 1;
    q.terrainMask = 1;
    EXPECT_EQ(0, mesh.findClosestTerminalEdge(&q)) << "2 from the nearest wall";
    EXPECT_EQ(0, q.results.n());
    q.maxDistance = 3;
    ASSERT_EQ(1, mesh.findClosestTerminalEdge(&q));
    // The wall at z = 10 is 2 away, and the result stores the square, 4.
    EXPECT_FLOAT_EQ(4.0f, q.results[0].distanceSq);
    EXPECT_EQ(CVector(5, 0, 10), q.results[0].closest);
    // The box spans x 8 to 12 and z 8 to 9, so it straddles the wall at x = 10 but stops short of
    // the one at z = 10.
    q.box = CBoundingBox3D(CVector(8, -1, 8), CVector(12, 1, 9));
    ASSERT_EQ(1, mesh.findTerminalEdgesInBox(&q));
    EXPECT_EQ(1, q.results.n()) << "the x = 10 wall alone";
}

TEST(NavMeshQueries, AnEdgeToAnUnusablePartIsAWall)
{
    // A floor cell and a door cell side by side, sharing the edge x = 4.
    const SGrid grid(2, 1, 4, { part("Floor"), part("Door") }, [](int i, int) { return i; });
    // One combination of usable parts. The number of walls is 1 and never 2, because the shared
    // edge is reported from the side that is still usable and not from the other.
    struct SCase {
        const char* what;
        bool floor, door;
        STerrainTypeInfo doorTerrain;
        int walls;   // at the shared edge
    } const cases[] = {
        { "both usable", true, true, { 1, 1, 0 }, 0 },
        { "the door off: the floor's side", true, false, { 1, 1, 0 }, 1 },
        { "the floor off: the door's side", false, true, { 1, 1, 0 }, 1 },
        { "the door of another terrain", true, true, { 0, 1, 0 }, 1 },
    };
    for (const SCase& c : cases) {
        CNavMesh mesh;
        ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
        mesh.enablePartByName("Floor", c.floor);
        mesh.enablePartByName("Door", c.door);
        mesh.setPartTerrainTypeByName("Door", &c.doorTerrain);
        STerminalEdgeQuery q;
        // The searches are for land. The last row's door allows air alone, so it is enabled and
        // still cannot be used.
        q.terrainMask = 1;
        // A small box round (4, 0, 2), the middle of the shared edge. The outer walls are well
        // outside it, so whatever is found is the shared edge.
        q.box = CBoundingBox3D(CVector(3.5f, -1, 1.5f), CVector(4.5f, 1, 2.5f));
        EXPECT_EQ(c.walls, mesh.findTerminalEdgesInBox(&q)) << c.what;
        ASSERT_EQ(c.walls, q.results.n()) << c.what;
        if (c.walls) {
            EXPECT_EQ(4.0f, q.results[0].start.x) << c.what;
            EXPECT_EQ(4.0f, q.results[0].end.x) << c.what;
        }
        q.point = CVector(3, 0, 2);
        // The shared edge is 1 away and the side walls are 2 away, so this limit again leaves the
        // shared edge as the one possible answer.
        q.maxDistance = 1.5f;
        ASSERT_EQ(c.walls, mesh.findClosestTerminalEdge(&q)) << c.what;
        if (c.walls) {
            EXPECT_EQ(CVector(4, 0, 2), q.results[0].closest) << c.what;
        }
    }
}

// Paths ---------------------------------------------------------------------------------------------

SNavMeshPathQuery query(const CVector& start, const CVector& goal, float desiredRadius = 0.0f)
{
    // Starts from the defaults so that a test states only what it changes. A desired radius of 0
    // gives the plain shortest path, while a larger one asks for smoothing.
    SNavMeshPathQuery q;
    q.setDefaults();
    q.start = start;
    q.goal = goal;
    q.desiredRadius = desiredRadius;
    return q;
}

std::vector<CVector> points(const SNavMeshPathQuery& q)
{
    // Copies the used part of the query's fixed array, so paths can be compared as whole vectors.
    return std::vector<CVector>(q.points, q.points + q.pointCount);
}

TEST(NavMeshPaths, OnePolygonAndFailures)
{
    // Two islands of a 3 x 1 strip with a hole, and a narrow neck.
    const SGrid grid(3, 1, 10, { part("Floor") }, [](int, int) { return 0; },
                     [](int i, int) { return i == 1; });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    SNavMeshPathQuery q = query(CVector(2, 0, 2), CVector(8, 0, 8));
    mesh.solve(&q);
    EXPECT_EQ(eSolveSuccess, q.status);
    EXPECT_EQ((std::vector<CVector>{ CVector(2, 0, 2), CVector(8, 0, 8) }), points(q));
    // Both ends are 1 off the polygon. The path keeps the asked ends and adds the closest points
    // on the edge, (0, 0, 2) and (8, 0, 10), which makes four points.
    q = query(CVector(-1, 0, 2), CVector(8, 0, 11));
    mesh.solve(&q);
    EXPECT_EQ((std::vector<CVector>{ CVector(-1, 0, 2), CVector(0, 0, 2), CVector(8, 0, 10), CVector(8, 0, 11) }),
              points(q))
        << "both ends off the polygon";
    // Both ends are on the mesh, but the goal is on the island from x 20 to 30. The failure is
    // reported as a difference of component, not as a search without a solution.
    q = query(CVector(2, 0, 2), CVector(25, 0, 5));
    mesh.solve(&q);
    EXPECT_EQ(eSolveFailureComponent, q.status);
    // x = 15 is in the middle of the hole, 5 from either island and too far for the end search, so
    // the start has no polygon. The next query fails at both ends.
    q = query(CVector(15, 0, 5), CVector(25, 0, 5));
    mesh.solve(&q);
    EXPECT_EQ(eSolveFailureStart, q.status);
    q = query(CVector(-15, 0, 5), CVector(15, 0, 5));
    mesh.solve(&q);
    EXPECT_EQ(eSolveFailureBoth, q.status);

    const SGrid strip(3, 1, 3, { part("Floor"), part("Gate") }, [](int i, int) { return i == 1 ? 1 : 0; });
    // The same mesh object is loaded again, and the strip replaces the islands.
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(strip.source())));
    q = query(CVector(1, 0, 1.5f), CVector(8, 0, 1.5f));
    q.minimumRadius = 1.0f;   // the strip is 3 across: 1.5 to its walls
    q.checkOnly = true;
    mesh.solve(&q);
    EXPECT_EQ(eSolveSuccess, q.status);
    EXPECT_EQ(0, q.pointCount) << "check only";
    q.checkOnly = false;
    // Half of the 3-wide strip is 1.5, so a radius of 1 fits and one of 2 does not. Only the
    // radius changes between these solves.
    q.minimumRadius = 2.0f;
    mesh.solve(&q);
    EXPECT_EQ(eSolveFailureNoSolution, q.status) << "below the minimum radius";
    q.minimumRadius = 1.0f;
    mesh.solve(&q);
    EXPECT_EQ(eSolveSuccess, q.status);
    // The gate is the middle cell, so switching it off leaves nothing between the ends. The next
    // solve has to take the changed part into account by itself.
    mesh.enablePartByName("Gate", false);
    mesh.solve(&q);
    EXPECT_EQ(eSolveFailureNoSolution, q.status) << "a disabled part splits the mesh";
}

TEST(NavMeshPaths, CornersLengthsAndLongCorridors)
{
    // An L: along x at z 0..4, then up x 16..20 to z 20.
    const SGrid grid(5, 5, 4, { part("Floor") }, [](int, int) { return 0; },
                     [](int i, int k) { return k > 0 && i < 4; });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    SNavMeshPathQuery q = query(CVector(2, 0, 2), CVector(18, 0, 18));
    q.minimumRadius = 1.0f;
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    // The path touches the inner corner exactly: the minimum radius decides which edges can be
    // passed and does not push the points away from walls.
    EXPECT_EQ((std::vector<CVector>{ CVector(2, 0, 2), CVector(16, 0, 4), CVector(18, 0, 18) }), points(q))
        << "around the inner corner";
    // Each leg is sqrt(14 * 14 + 2 * 2), about 14.14, so the whole path is about 28.28 long.
    EXPECT_NEAR((CVector(16, 0, 4) - CVector(2, 0, 2)).length() + (CVector(18, 0, 18) - CVector(16, 0, 4)).length(),
                q.computePathLength(), 1e-4f);
    // The limit does not cut a leg in two. The first leg is already longer than 1, so the path
    // stops at the end of it.
    q.maxPathLength = 1.0f;
    mesh.solve(&q);
    EXPECT_EQ((std::vector<CVector>{ CVector(2, 0, 2), CVector(16, 0, 4) }), points(q)) << "it ends at the corner";

    // 70 cells in a row: the corridor keeps the 64 nearest the start.
    const SGrid strip(70, 1, 4, { part("Floor") });
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(strip.source())));
    q = query(CVector(2, 0, 2), CVector(278, 0, 2));
    q.minimumRadius = 1.0f;
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    ASSERT_EQ(64, q.polygonCount);
    EXPECT_EQ(mesh.getPolygon(0), q.polygons[0]);
    EXPECT_EQ(mesh.getPolygon(63), q.polygons[63]);
    // The corridor is cut at 64 polygons, but the points are not: the last is still the goal in
    // cell 69, which the stored corridor no longer reaches.
    EXPECT_EQ(CVector(278, 0, 2), q.points[q.pointCount - 1]);

    // With a radius the path is smoothed and still runs from start to goal.
    q = query(CVector(2, 0, 2), CVector(278, 0, 2), 1.0f);
    q.minimumRadius = 1.0f;
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    EXPECT_EQ(CVector(2, 0, 2), q.points[0]);
    EXPECT_EQ(CVector(278, 0, 2), q.points[q.pointCount - 1]);
    EXPECT_LE(q.pointCount, 64);
}

// The smoothing written plainly: the passes one after another, each point
// tested against every wall. The mesh's own smoothing tests each point
// against the walls that can reach it only and overlaps the passes; it must
// answer bit for bit the same.
std::vector<CVector> plainlySmoothed(CNavMesh& mesh, SNavMeshPathQuery q)
{
    // The query is a copy of the solved one, so rebuilding the unsmoothed corners from its
    // corridor leaves the caller's points alone for the comparison.
    mesh.buildShortestPath(&q);
    std::vector<CVector> work{ q.points[0] };
    // along is the length of the legs already walked and next the distance of the next sample from
    // the start, so the spacing carries across corners. With a first leg of 5, samples fall at 2
    // and 4, and the one at 6 lies 1 into the second leg.
    float along = 0.0f, next = 2.0f;
    int rest = q.pointCount;
    for (int k = 0; k + 1 < q.pointCount; k++) {
        const CVector a = q.points[k], b = q.points[k + 1];
        const float length = (b - a).length();
        // Samples stop at 40 units or 64 points. On a leg of no length the condition fails at
        // once, since next is already past along, so the division by length is not reached.
        for (; next <= along + length && next <= 40.0f && work.size() < 64; next += 2.0f)
            work.push_back(a + (b - a) * ((next - along) / length));
        along += length;
        // Sampling ends on the leg where a limit is met or on the last leg. rest is then the
        // corner that closes that leg, and the path continues from there with its original
        // corners.
        if (next > 40.0f || work.size() >= 64 || k + 2 == q.pointCount) {
            rest = k + 1;
            break;
        }
    }
    // Marks where the samples end. Averaging below is confined to them, while the corners appended
    // after this point are only pushed away from walls.
    const int resampled = (int)work.size();
    // Skips a corner equal to the last point, which happens when a sample lands exactly on it. A
    // straight path of length 4 has samples at 2 and 4, and the second is already the goal.
    for (int k = rest; k < q.pointCount && work.size() < 64; k++)
        if (!(q.points[k] == work.back()))
            work.push_back(q.points[k]);
    STerminalEdgeQuery walls;
    walls.box.empty();
    for (int i = 0; i < resampled; i++)
        walls.box.add(work[i]);
    // The margin lets the walls around the samples be gathered once, although the points move
    // during the passes. The box covers the samples and not the unsampled corners beyond them.
    walls.box.expand(q.desiredRadius + 3.0f);
    walls.terrainMask = q.endSearch.terrainMask;
    mesh.findTerminalEdgesInBox(&walls);
    const float r = q.desiredRadius;
    for (int pass = 0; pass < 10; pass++) {
        // Points are updated in place, so each one already sees its predecessor's new position.
        // Keeping that order matters, as another would give different bits. The first and last
        // samples stay fixed.
        for (int i = 1; i + 1 < resampled; i++) {
            CVector offset = (work[i - 1] + work[i + 1]) * 0.5f - work[i];
            // The threshold is a squared length: a move longer than 0.1 is shortened to 0.1, so a
            // pass shifts a point only a little before the walls push back.
            if (offset.lengthSq() > 0.01f)
                offset.setLength(0.1f);
            work[i] += offset;
        }
        for (size_t i = 1; i + 1 < work.size(); i++) {
            float best = FLT_MAX;
            CVector nearest(0, 0, 0);
            for (int e = 0; e < walls.results.n(); e++) {
                const CVector& a = walls.results[e].start;
                const CVector& b = walls.results[e].end;
                const float dx = b.x - a.x, dz = b.z - a.z, lengthSq = dx * dx + dz * dz;
                // A wall of almost no length is represented by its midpoint, which avoids dividing
                // by a squared length near zero.
                CVector c = (a + b) * 0.5f;
                if (lengthSq >= 0.00001f) {
                    const float t = (dx * (work[i].x - a.x) + dz * (work[i].z - a.z)) / lengthSq;
                    c = t >= 1.0f ? b : t <= 0.0f ? a : a + (b - a) * t;
                }
                const float ex = work[i].x - c.x, ez = work[i].z - c.z, d2 = ex * ex + ez * ez;
                // With <= the later of two equally near walls wins, so the result depends on the
                // order in which the walls were gathered.
                if (d2 <= r * r && d2 <= best) {
                    best = d2;
                    nearest = c;
                }
            }
            // A point exactly on a wall has no direction to be pushed in and would divide by zero,
            // so it stays. Others move 0.2 away from the nearest wall in x and z, with their
            // height unchanged.
            if (best != FLT_MAX && best > 0.0f) {
                const float d = sqrtf(best);
                work[i].x += (work[i].x - nearest.x) * 0.2f / d;
                work[i].z += (work[i].z - nearest.z) * 0.2f / d;
            }
        }
    }
    // An end off the mesh was replaced by its closest point for the smoothing. The asked position
    // goes back on outside it, so it is never moved.
    if (!(q.start == q.startClosestPoint))
        work.insert(work.begin(), q.start);
    if (!(q.goal == q.goalClosestPoint) && work.size() < 64)
        work.push_back(q.goal);
    return work;
}

TEST(NavMeshPaths, TheSmoothedPathIsThePlainSmoothingsBitForBit)
{
    // A 12 x 12 floor of 2-unit cells with pillars every third cell: walls
    // all along the way, near and far, short and long paths.
    const SGrid grid(12, 12, 2, { part("Floor") }, [](int, int) { return 0; },
                     [](int i, int k) { return i % 3 == 1 && k % 3 == 1; });
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(grid.source())));
    // Each case picks another mix of wall distance and path length. A radius of 2.5 is more than
    // half the 4-unit lanes between pillars, so walls push from both sides.
    const struct {
        CVector start, goal;
        float radius;
    } cases[] = {
        { CVector(1, 0, 1), CVector(23, 0, 23), 1.0f },       // diagonal through the pillars
        { CVector(1, 0, 1), CVector(23, 0, 23), 2.5f },       // a radius wider than the gaps
        { CVector(0.5f, 0, 12), CVector(23.5f, 0, 12), 0.6f },
        { CVector(5, 0, 23), CVector(19, 0, 1), 1.5f },
        { CVector(1, 0, 1), CVector(7, 0, 2), 1.0f },         // a short path, few points
        { CVector(-1, 0, 5), CVector(25, 0, 19), 1.0f },      // both ends off the floor
    };
    for (const auto& c : cases) {
        SNavMeshPathQuery q = query(c.start, c.goal, c.radius);
        q.minimumRadius = 0.5f;
        mesh.solve(&q);
        ASSERT_EQ(eSolveSuccess, q.status) << c.radius;
        // The solved query supplies the corridor and the closest points, so both smoothings start
        // from the same data. The points are compared exactly, without a tolerance.
        EXPECT_EQ(plainlySmoothed(mesh, q), points(q)) << c.start.x << "," << c.start.z << " radius " << c.radius;
    }
}

TEST(NavMeshPaths, SolvesInARowAnswerAsAFreshMeshDoes)
{
    // The pillared floor with a gate across part of column 6. One mesh
    // answers every path in turn, keeping its search's and smoothing's state
    // from one to the next, while the gate closes and opens; each answer must
    // be a fresh mesh's, bit for bit, polygon for polygon.
    const SGrid grid(12, 12, 2, { part("Floor"), part("Gate") },
                     [](int i, int k) { return i == 6 && k < 8 ? 1 : 0; },
                     [](int i, int k) { return i % 3 == 1 && k % 3 == 1; });
    const std::vector<u8> block = writeNavMeshBlock(grid.source());
    CNavMesh reused;
    ASSERT_TRUE(load(reused, block));
    const float radii[] = { 0.0f, 0.6f, 1.0f, 1.5f };
    int solved = 0;
    for (int n = 0; n < 32; n++) {
        // Ends off the cells' edges, so that no end lies on two polygons.
        const CVector start(0.3f + (float)(n * 7 % 23), 0, 0.7f + (float)(n * 5 % 23));
        const CVector goal(23.3f - (float)(n * 3 % 23), 0, 0.9f + (float)(n * 11 % 23));
        // The gate changes state every five solves: open for n 0 to 4, closed for 5 to 9, and so
        // on. The reused mesh therefore answers several paths in each state.
        const bool gateOpen = n / 5 % 2 == 0;
        // The same steps run on both meshes. The gate must be set inside, because a fresh mesh
        // starts with it enabled whatever the reused one holds.
        auto ask = [&](CNavMesh& mesh) {
            mesh.enablePartByName("Gate", gateOpen);
            SNavMeshPathQuery q = query(start, goal, radii[n % 4]);
            q.minimumRadius = 0.5f;
            // Solves 3, 10, 17, 24 and 31 only check, so the reused mesh must also carry its state
            // correctly through solves that produce no points.
            q.checkOnly = n % 7 == 3;
            mesh.solve(&q);
            return q;
        };
        const SNavMeshPathQuery got = ask(reused);
        CNavMesh fresh;
        ASSERT_TRUE(load(fresh, block));
        const SNavMeshPathQuery want = ask(fresh);
        ASSERT_EQ(want.status, got.status) << n;
        EXPECT_EQ(points(want), points(got)) << n;
        ASSERT_EQ(want.polygonCount, got.polygonCount) << n;
        // The polygons belong to different meshes, so their addresses cannot match. Subtracting
        // each mesh's first polygon turns them into indices that can.
        for (int k = 0; k < want.polygonCount; k++)
            EXPECT_EQ(want.polygons[k] - fresh.getPolygon(0), got.polygons[k] - reused.getPolygon(0)) << n << " " << k;
        solved += want.status == eSolveSuccess && want.pointCount > 2;
    }
    // Guards against a test that compares nothing but failures and straight lines. The five
    // check-only solves have no points, so at most 27 of the 32 can count.
    EXPECT_GT(solved, 16) << "most are paths with corners";
}

TEST(NavMeshPaths, AFlyingPathOf65CornersKeeps64WithTheGoalLast)
{
    // 64 cells in a row whose flying bands zig-zag: every portal is a height
    // corner, so the start, 63 portals and the goal would be 65 points.
    const SGrid strip(64, 1, 1, { part("Sky") });
    SNavMeshSource s = strip.source(1.0f);
    for (size_t k = 0; k < s.polygons.size(); k++) {
        SNavPolySource& p = s.polygons[k];
        // The band rises by 9 per unit of x in even cells and falls by 9 in odd ones. From 4.5 to
        // 5.5 at a cell's middle it reaches 9 to 10 at x = 1, and 0 to 1 at x = 2.
        const float slope = k % 2 == 0 ? 9.0f : -9.0f;
        p.altitudeLow = 4.5f;
        p.altitudeHigh = 5.5f;
        p.lowPlaneNormal = p.highPlaneNormal = CVector(-slope, 1, 0);
    }
    CNavMesh mesh;
    ASSERT_TRUE(load(mesh, writeNavMeshBlock(s)));
    SNavMeshPathQuery q = query(CVector(0.5f, 5, 0.5f), CVector(63.5f, 5, 0.5f));
    // Without altitude mode the bands would not matter, and a straight row of cells would have no
    // corners at all.
    q.endSearch.altitudeMode = true;
    q.minimumRadius = 0.1f;
    mesh.solve(&q);
    ASSERT_EQ(eSolveSuccess, q.status);
    ASSERT_EQ(64, q.pointCount);
    // One corner had to be left out to fit 64 points, and it must not be the goal.
    EXPECT_EQ(CVector(63.5f, 5, 0.5f), q.points[63]);
    EXPECT_FLOAT_EQ(9.0f, q.points[1].y) << "the first portal's band is 9 to 10";
    // The next band is 0 to 1, so coming down from 9 the path meets it at its top, while the first
    // portal was met at its bottom.
    EXPECT_FLOAT_EQ(1.0f, q.points[2].y);
}

TEST(NavMeshPaths, SearchesAnswerWithTheirOwnMeshsPolygons)
{
    // The recent polygons are kept for every mesh at once: a polygon another
    // mesh found last is not this mesh's answer, whether for a point or for
    // a path's start.
    const SGrid first(2, 1, 4, { part("Floor") });
    // The second mesh lies 0.5 further along x, so its cells meet at 4.5 instead of 4. A point at
    // x = 4.3 is then in polygon 1 of the first mesh but polygon 0 of the second.
    SGrid second(2, 1, 4, { part("Floor") });
    for (CVector& v : second.vertices)
        v.x += 0.5f;
    CNavMesh a, b;
    ASSERT_TRUE(load(a, writeNavMeshBlock(first.source())));
    ASSERT_TRUE(load(b, writeNavMeshBlock(second.source())));
    struct SCase {
        const char* what;
        CVector cached;   // found in the first mesh just before
        CVector point;    // asked of the second
        bool path;
        int expected;     // the second mesh's polygon
    } const cases[] = {
        { "a point inside", CVector(2, 0, 2), CVector(4.3f, 0, 2), false, 0 },
        { "a point outside", CVector(2, 0, 2), CVector(4.3f, 0, 4.5f), false, 0 },
        { "a path's start", CVector(2, 0, 2), CVector(4.3f, 0, 2), true, 0 },
        { "a path's start past the first", CVector(6, 0, 2), CVector(8.3f, 0, 2), true, 1 },
    };
    for (const SCase& c : cases) {
        SNavPoly* found = nullptr;
        // Leaves the first mesh's polygon in the shared cache directly before the second mesh is
        // asked, which is the situation under test.
        ASSERT_EQ(1, a.findClosestPoly(c.cached, 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0)) << c.what;
        if (c.path) {
            SNavMeshPathQuery q = query(c.point, CVector(2.5f, 0, 2));
            b.solve(&q);
            EXPECT_EQ(eSolveSuccess, q.status) << c.what;
            ASSERT_GE(q.polygonCount, 1) << c.what;
            // The corridor starts with the polygon found for the path's start, so the same
            // comparison serves for both kinds of search.
            found = q.polygons[0];
        } else {
            b.findClosestPoly(c.point, 2, -1, &found, nullptr, 1, false, nullptr, nullptr, 0);
        }
        // Compares addresses, so a polygon with the right index from the wrong mesh fails too.
        EXPECT_EQ(b.getPolygon(c.expected), found) << c.what;
    }
}

} // namespace
