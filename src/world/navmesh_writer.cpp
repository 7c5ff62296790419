/*
 * Turns a list of walkable faces into the source form of a navigation mesh, and writes that form
 * out as a block of bytes. The build orients the faces, pairs their edges into neighbours and
 * numbers the connected components, each pass relying on the one before. It then uses the writer
 * itself: the mesh goes out with zero clearances, is loaded into a CNavMesh, and the clearances
 * measured there are copied back. A block that is to hold them must therefore be written again
 * after the build succeeds.
 */
#include "world/navmesh_writer.h"

#include <string.h>

#include <map>
#include <utility>

#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "world/navmesh.h"
#include "world/set_record_writer.h"

namespace {

// Twice the signed area of the polygon in x-z with the mesh's winding
// positive: inside lies where (b - a) x (p - a) is not positive.
float windingArea(const std::vector<CVector>& vertices, const std::vector<int>& corners)
{
    // Each edge adds a signed strip between itself and the z axis. The unit square (0,0), (0,1),
    // (1,1), (1,0) in (x, z) gives 0 + 0 + 2 + 0 = 2; listed backwards it gives -2.
    float area = 0.0f;
    for (size_t i = 0; i < corners.size(); i++) {
        const CVector& a = vertices[corners[i]];
        const CVector& b = vertices[corners[(i + 1) % corners.size()]];
        area += (a.z - b.z) * (a.x + b.x);
    }
    return area;
}

} // namespace

std::vector<u8> writeNavMeshBlock(const SNavMeshSource& mesh)
{
    SSetRecordWriter w;
    // All five array lengths come first, because the arrays that follow carry no counts of their
    // own.
    w.i32((s32)mesh.vertices.size());
    w.i32((s32)mesh.polygons.size());
    w.i32(mesh.componentCount);
    w.i32((s32)mesh.parts.size());
    w.i32((s32)mesh.edgeClearances.size());
    for (const CVector& v : mesh.vertices)
        w.vector(v);
    for (const SNavPolySource& p : mesh.polygons) {
        w.i32(p.component);
        w.vector(p.referencePoint);
        w.f32v(p.altitudeLow);
        w.f32v(p.altitudeHigh);
        w.vector(p.lowPlaneNormal);
        w.vector(p.highPlaneNormal);
        // This one count governs the three lists after it, so neighbours and edge records are
        // padded or cut to the number of corners.
        w.i32((s32)p.vertices.size());
        for (int v : p.vertices)
            w.i32(v);
        for (size_t i = 0; i < p.vertices.size(); i++)
            w.u32v(i < p.neighbours.size() && p.neighbours[i] >= 0 ? (u32)p.neighbours[i] : 0xFFFFFFFFu);
        for (size_t i = 0; i < p.vertices.size(); i++)
            w.i32(i < p.edgeRecords.size() ? p.edgeRecords[i] : 0);
        w.i32(p.part);
    }
    for (const SNavPartSource& part : mesh.parts) {
        w.u32v(computeStringHashIgnoreCase(part.name.c_str(), 0));
        w.i32(part.terrainMask);
        w.f32v(part.value);
        w.i32((s32)part.spawnRules.size());
        for (const std::vector<s32>& rule : part.spawnRules)
            for (int k = 0; k < 4; k++)
                w.i32(k < (int)rule.size() ? rule[k] : 0);
    }
    // Records have a fixed width of seven floats and no count: one with three values gains four
    // zeros, and anything past the seventh is dropped.
    for (const std::vector<float>& e : mesh.edgeClearances)
        for (int k = 0; k < 7; k++)
            w.f32v(k < (int)e.size() ? e[k] : 0.0f);
    return w.out;
}

// On failure error holds the reason and out stays partly filled. out is cleared first, so vertices
// and parts must not refer to its own members.
bool buildNavMeshSource(const std::vector<CVector>& vertices, const std::vector<SNavFace>& faces,
                        const std::vector<SNavPartSource>& parts, float altitudeRange, SNavMeshSource& out,
                        String& error)
{
    out = SNavMeshSource();
    out.vertices = vertices;
    out.parts = parts;
    // Each edge, by its two corners in order, to the polygon and edge that
    // run along it.
    std::map<std::pair<int, int>, std::pair<int, int>> edgeOwner;
    for (size_t f = 0; f < faces.size(); f++) {
        const SNavFace& face = faces[f];
        const int n = (int)face.corners.size();
        if (n < 3 || n > SNavPoly::kMaxEdges) {
            error.printf("Walkable face %d has %d corners (3 to %d)", (int)f, n, (int)SNavPoly::kMaxEdges);
            return false;
        }
        // Checked before the winding and the centre are computed, since both index vertices with
        // no check.
        for (int c : face.corners)
            if (c < 0 || c >= (int)vertices.size()) {
                error.printf("Walkable face %d names corner %d of %d", (int)f, c, (int)vertices.size());
                return false;
            }
        if (face.part < 0 || face.part >= (int)parts.size()) {
            error.printf("Walkable face %d is of part %d of %d", (int)f, face.part, (int)parts.size());
            return false;
        }
        SNavPolySource p;
        p.vertices = face.corners;
        // With every face wound the same way, two faces side by side run along their common edge
        // in opposite directions, which the pairing below depends on.
        if (windingArea(vertices, p.vertices) < 0.0f)
            p.vertices.assign(face.corners.rbegin(), face.corners.rend());
        p.part = face.part;
        CVector centre(0, 0, 0);
        for (int c : p.vertices)
            centre += vertices[c];
        p.referencePoint = centre * (1.0f / (float)n);
        p.altitudeLow = p.referencePoint.y;
        p.altitudeHigh = p.referencePoint.y + altitudeRange;
        p.neighbours.assign(n, -1);
        p.edgeRecords.assign(n, -1);
        out.polygons.push_back(p);
    }
    for (size_t f = 0; f < out.polygons.size(); f++) {
        SNavPolySource& p = out.polygons[f];
        const int n = (int)p.vertices.size();
        for (int i = 0; i < n; i++) {
            const int a = p.vertices[i], b = p.vertices[(i + 1) % n];
            // An edge has only two directions, so a third face along it repeats one of them and is
            // refused here too.
            if (edgeOwner.count({ a, b })) {
                error.printf("Walkable faces %d and %d run the same way along one edge", edgeOwner[{ a, b }].first,
                             (int)f);
                return false;
            }
            edgeOwner[{ a, b }] = { (int)f, i };
            const auto other = edgeOwner.find({ b, a });
            // The later face of a pair completes both sides. If face 0 has 3-7 as edge 1 and face
            // 1 has 7-3 as edge 2, face 1 finds {0, 1}, each becomes the other's neighbour, and
            // both name the same edge record.
            if (other != edgeOwner.end()) {
                SNavPolySource& q = out.polygons[other->second.first];
                if (q.neighbours[other->second.second] >= 0) {
                    error.printf("More than two walkable faces share an edge of face %d", (int)f);
                    return false;
                }
                p.neighbours[i] = other->second.first;
                q.neighbours[other->second.second] = (int)f;
                p.edgeRecords[i] = q.edgeRecords[other->second.second];
            } else {
                p.edgeRecords[i] = (int)out.edgeClearances.size();
                // Zeros hold the place until the measuring at the end; an edge with no neighbour
                // keeps them.
                out.edgeClearances.push_back(std::vector<float>(7, 0.0f));
            }
        }
    }
    // Components: the polygons joined through shared edges.
    std::vector<int> component(out.polygons.size(), -1);
    for (size_t f = 0; f < out.polygons.size(); f++) {
        if (component[f] >= 0)
            continue;
        std::vector<int> stack = { (int)f };
        component[f] = out.componentCount;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            for (int n : out.polygons[at].neighbours)
                if (n >= 0 && component[n] < 0) {
                    // Marked when pushed, not when popped, so a polygon reached from several
                    // neighbours enters the stack once.
                    component[n] = out.componentCount;
                    stack.push_back(n);
                }
        }
        out.componentCount++;
    }
    for (size_t f = 0; f < out.polygons.size(); f++)
        out.polygons[f].component = component[f];

    // The clearances, measured by the engine on the mesh as written.
    const std::vector<u8> block = writeNavMeshBlock(out);
    CNavMesh mesh;
    CInStreamMemory in(block.data(), (int)block.size());
    if (!mesh.loadBinary(in)) {
        error = "The walkable mesh does not load";
        return false;
    }
    for (int f = 0; f < mesh.getPolygonCount(); f++) {
        SNavPoly& p = *mesh.getPolygon(f);
        for (int i = 0; i < p.edgeCount; i++) {
            SNavPoly* other = p.neighbours[i];
            // A shared edge turns up from both its polygons; only the one earlier in memory
            // measures it.
            if (!other || other < &p)
                continue;
            SNavEdge* edge = mesh.getEdgeRecord(p.edgeRecords[i]);
            mesh.calculateEdgeClearance(p, *other, mesh.getVertex(p.vertexIndices[i]),
                                        mesh.getVertex(p.vertexIndices[i + 1]), edge);
            // The same record number indexes the loaded mesh and out, so loading must keep the
            // records in the order written.
            out.edgeClearances[p.edgeRecords[i]].assign(edge->current, edge->current + 7);
        }
    }
    return true;
}
