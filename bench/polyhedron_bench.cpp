// Clipping a box by the planes of a view volume as the visibility code does,
// against a plain polygon-list clipper (each face clipped on its own with
// std::vector, the usual simple approach; it builds no cap face and no
// adjacency, so it is the cheaper job). Also what the winged-edge layout
// alone costs before any cut, the cost of planes that cannot cut (one pass
// over the vertices each) and of growing toward a point.

#include <vector>

#include "core/math/box3d.h"
#include "core/math/clip_volume.h"
#include "core/math/convex_polyhedron.h"
#include "ratio.h"

namespace {

const CBoundingBox3D kBox(CVector(-10, -10, -10), CVector(10, 10, 10));

// Four sides of a view pyramid from the origin looking along +Z, and the near
// and far planes, all cutting the box.
struct SFrustum {
    CVector normals[6];
    float offsets[6];

    SFrustum()
    {
        const float s = 0.70710677f;
        normals[0] = CVector(s, 0, -s);
        normals[1] = CVector(-s, 0, -s);
        normals[2] = CVector(0, s, -s);
        normals[3] = CVector(0, -s, -s);
        normals[4] = CVector(0, 0, -1);
        normals[5] = CVector(0, 0, 1);
        for (int i = 0; i < 4; i++)
            offsets[i] = 0.5f;
        offsets[4] = -1.0f;
        offsets[5] = 8.0f;
    }
};

void BM_engine_clip_box_by_frustum(benchmark::State& state)
{
    SFrustum f;
    CConvexPolyhedron m;
    for (auto _ : state) {
        m.setToBox(kBox);
        bool ok = m.intersectHalfSpaces(6, f.normals, f.offsets);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.faces);
    }
}

typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SVert SVert;

// What the layout costs with no cut at all: the box's model made (eight
// vertex, six face and 24 half-edge records taken from the pools, every link
// and plane set) and then walked as each cut must walk it, once for each of
// the first `walks` planes: the vertex list, classified against the plane,
// then every face's loop link by link, each edge reading the codes of its
// two vertices and following its twin. Nothing is split, flooded, capped or
// swept. Paired with the reference's whole clip, the ratio with one walk is
// the floor the records and links set under the engine's clip; with six it is
// that of six cuts that each had nothing to do but look.
void BM_engine_box_model_layout(benchmark::State& state)
{
    const int walks = (int)state.range(0);
    SFrustum f;
    CConvexPolyhedron m;
    for (auto _ : state) {
        m.setToBox(kBox);
        s32 seen = 0;
        for (int p = 0; p < walks; p++) {
            for (SVert* v = m.verts; v; v = v->next) {
                v->dist = f.normals[p] * v->pos - f.offsets[p];
                v->code = v->dist > 0.0f ? 1 : 2;
            }
            for (SFace* face = m.faces; face; face = face->next) {
                SEdge* const first = face->edges;
                SEdge* e = first;
                do {
                    SEdge* next = e->next;
                    e->code = e->vert->code | next->vert->code;
                    seen += e->twin->code;
                    e = next;
                } while (e != first);
            }
        }
        benchmark::DoNotOptimize(seen);
        benchmark::DoNotOptimize(m.faces);
    }
}

typedef std::vector<CVector> Polygon;

void clipPolygon(const Polygon& in, const CVector& n, float d, Polygon& out)
{
    out.clear();
    int count = (int)in.size();
    for (int i = 0; i < count; i++) {
        const CVector& a = in[i];
        const CVector& b = in[(i + 1) % count];
        float da = n * a - d;
        float db = n * b - d;
        if (da <= 0)
            out.push_back(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0))
            out.push_back(a + (b - a) * (da / (da - db)));
    }
}

void BM_polygon_clip_box_by_frustum(benchmark::State& state)
{
    static const int kFaces[6][4] = {
        {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6},
    };
    SFrustum f;
    std::vector<Polygon> faces(6);
    Polygon scratch;
    for (auto _ : state) {
        for (int i = 0; i < 6; i++) {
            faces[i].clear();
            for (int k = 0; k < 4; k++)
                faces[i].push_back(kBox.corner(kFaces[i][k]));
        }
        for (int p = 0; p < 6; p++) {
            for (Polygon& face : faces) {
                clipPolygon(face, f.normals[p], f.offsets[p], scratch);
                face.swap(scratch);
            }
        }
        benchmark::DoNotOptimize(faces.data());
    }
}

// 32 planes that each contain the whole box: one pass over the vertices apiece.
void BM_engine_planes_that_miss(benchmark::State& state)
{
    CVector normals[32];
    float offsets[32];
    for (int i = 0; i < 32; i++) {
        float a = k2Pi * i / 32;
        normals[i] = CVector(mathCos(a), mathSin(a), 0);
        offsets[i] = 20.0f;
    }
    CConvexPolyhedron m;
    m.setToBox(kBox);
    for (auto _ : state) {
        bool ok = m.intersectHalfSpaces(32, normals, offsets);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_engine_clip_by_clip_volume(benchmark::State& state)
{
    CClipVolume v;
    v.setToBox(CBoundingBox3D(CVector(-5, -5, -5), CVector(5, 5, 5)));
    CConvexPolyhedron m;
    for (auto _ : state) {
        m.setToBox(kBox);
        bool ok = m.intersectClipVolume(v);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_engine_grow_toward_a_light(benchmark::State& state)
{
    CConvexPolyhedron m;
    for (auto _ : state) {
        m.setToBox(kBox);
        m.addPoint(CVector(30, 40, 50));
        benchmark::DoNotOptimize(m.faces);
    }
}

} // namespace

BENCHMARK(BM_engine_clip_box_by_frustum);
BENCHMARK(BM_polygon_clip_box_by_frustum);
BENCHMARK(BM_engine_box_model_layout)->Arg(1)->Arg(6);
BENCHMARK(BM_engine_planes_that_miss);
BENCHMARK(BM_engine_clip_by_clip_volume);
BENCHMARK(BM_engine_grow_toward_a_light);

RUVU_BENCH_MAIN({ { "BM_engine_clip_box_by_frustum", "BM_polygon_clip_box_by_frustum" },
                  { "BM_engine_box_model_layout/1", "BM_polygon_clip_box_by_frustum" },
                  { "BM_engine_box_model_layout/6", "BM_polygon_clip_box_by_frustum" } })
