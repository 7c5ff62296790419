// The immediate renderer's software transform against GLM doing the same
// work on the same data: points into view and screen space with their clip
// codes, boxes classified against the view frustum, and the general 4 x 4
// inverse (with its fixed determinant alone).
#include <glm/glm.hpp>

#include <vector>

#include "core/math/mathutil.h"
#include "render/resources/mini3d.h"
#include "ratio.h"

namespace {

const int kCount = 1024;

struct SData {
    std::vector<CVector> points;
    std::vector<CVector> boxMin, boxMax;
    std::vector<glm::vec4> gpoints;
    std::vector<glm::vec4> gboxMin, gboxMax;
    std::vector<float> matrices;       // kCount 4 x 4, row by row
    std::vector<glm::mat4> gmatrices;
    glm::mat4 modelView;               // the renderer's zoom-scaled current entry
};

float random(u32& seed, float lo, float hi)
{
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) * (1.0f / 16777216.0f);
}

// The renderer's view: an eye behind and above, turned, zooms of a 4:3
// window, one instance pushed; GLM gets the same matrix. The engine's rows
// are GLM's columns, so the element layout is the same.
glm::mat4 setUpView()
{
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomKeep4x3);
    CMini3D::setNearFarClippingPlane(1.0f, 100.0f);
    CMini3D::setViewPosition(CVector(2, 5, -20));
    CMini3D::setViewOrientation(CEulerAngles(0.2f, 0.1f, 0.05f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::instance(CEulerAngles(0.1f, 0.7f, 0), CVector(1, 0, 3));
    glm::mat4 m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = CMini3D::vptr->matrix[4 * r + c];
    return m;
}

const SData& data()
{
    static SData d = [] {
        SData s;
        s.modelView = setUpView();
        u32 seed = 1234;
        for (int i = 0; i < kCount; i++) {
            const CVector p(random(seed, -30, 30), random(seed, -30, 30), random(seed, -10, 60));
            const CVector h(random(seed, 0.1f, 4), random(seed, 0.1f, 4), random(seed, 0.1f, 4));
            s.points.push_back(p);
            s.boxMin.push_back(p - h);
            s.boxMax.push_back(p + h);
            s.gpoints.push_back(glm::vec4(p.x, p.y, p.z, 1));
            s.gboxMin.push_back(glm::vec4(p.x - h.x, p.y - h.y, p.z - h.z, 1));
            s.gboxMax.push_back(glm::vec4(p.x + h.x, p.y + h.y, p.z + h.z, 1));
            glm::mat4 g;
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    const float v = (r == c ? 4.0f : 0.0f) + random(seed, -1, 1);
                    s.matrices.push_back(v);
                    g[r][c] = v;
                }
            s.gmatrices.push_back(g);
        }
        return s;
    }();
    return d;
}

// ---- Points: view space, clip code, screen position ----

void BM_mini3d_rotatePoint(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        u32 codes = 0;
        for (int i = 0; i < kCount; i++) {
            STVertex v;
            CMini3D::rotatePoint(&d.points[i].x, &v);
            codes += v.clipCode;
            if (!(v.clipCode & 16))
                sum += v.sx + v.sy;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(codes);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glm_rotatePoint(benchmark::State& state)
{
    const SData& d = data();
    const float cx = CMini3D::screenCenterX, cy = CMini3D::screenCenterY;
    const float hx = CMini3D::screenSizeX, hy = CMini3D::screenSizeY, nearClip = CMini3D::nearClip;
    for (auto _ : state) {
        float sum = 0;
        u32 codes = 0;
        for (int i = 0; i < kCount; i++) {
            const glm::vec4 v = d.modelView * d.gpoints[i];
            const float m = glm::abs(v.z);
            u32 code = (v.x > m ? 1u : 0u) | (v.x < -m ? 2u : 0u) | (v.y > m ? 4u : 0u) | (v.y < -m ? 8u : 0u);
            if (v.z <= nearClip) {
                code |= 16;
            } else {
                const float rhw = 1.0f / v.z;
                sum += cx + rhw * v.x * hx + cy + rhw * v.y * hy;
            }
            codes += code;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(codes);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- Boxes: eight corners against the six planes ----

void BM_mini3d_boxClassification(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        int visible = 0, flags = 0;
        for (int i = 0; i < kCount; i++) {
            visible += CMini3D::setClipping(d.boxMin[i], d.boxMax[i]);
            flags += CMini3D::clipFlag;
        }
        benchmark::DoNotOptimize(visible);
        benchmark::DoNotOptimize(flags);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glm_boxClassification(benchmark::State& state)
{
    const SData& d = data();
    const float nearClip = CMini3D::nearClip, farClip = CMini3D::farClip;
    for (auto _ : state) {
        int visible = 0, flags = 0;
        for (int i = 0; i < kCount; i++) {
            u32 any = 0, all = 0x3F;
            for (int k = 0; k < 8; k++) {
                const glm::vec4 corner((k & 1) ? d.gboxMax[i].x : d.gboxMin[i].x,
                                       (k & 2) ? d.gboxMax[i].y : d.gboxMin[i].y,
                                       (k & 4) ? d.gboxMax[i].z : d.gboxMin[i].z, 1.0f);
                const glm::vec4 v = d.modelView * corner;
                const u32 code = (v.z < nearClip ? 16u : 0u) | (v.z > farClip ? 32u : 0u) | (v.x > v.z ? 1u : 0u) |
                                 (v.x < -v.z ? 2u : 0u) | (v.y > v.z ? 4u : 0u) | (v.y < -v.z ? 8u : 0u);
                any |= code;
                all &= code;
            }
            visible += all ? 0 : 1;
            flags += (int)any;
        }
        benchmark::DoNotOptimize(visible);
        benchmark::DoNotOptimize(flags);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- The general 4 x 4 inverse ----

void BM_mini3d_invert4x4(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            float out[16];
            invertMatrix(out, &d.matrices[16 * i]);
            sum += out[0] + out[5] + out[10] + out[15];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glm_invert4x4(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            const glm::mat4 out = glm::inverse(d.gmatrices[i]);
            sum += out[0][0] + out[1][1] + out[2][2] + out[3][3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// What the inverse's fixed determinant costs alone: the full expansion into
// 24 products of four elements, summed in order (the order every result
// depends on to the bit, so one long chain of dependent additions), formed
// as the engine forms it. Its ratio to GLM's whole inverse is the share of
// the peer's time that this fixed part takes.
void BM_full_expansion_determinant(benchmark::State& state)
{
    static const signed char kPermutations[24][5] = {
        { 0, 1, 2, 3, 1 }, { 0, 1, 3, 2, -1 }, { 0, 2, 1, 3, -1 }, { 0, 2, 3, 1, 1 },
        { 0, 3, 1, 2, 1 }, { 0, 3, 2, 1, -1 }, { 1, 0, 2, 3, -1 }, { 1, 0, 3, 2, 1 },
        { 1, 2, 0, 3, 1 }, { 1, 2, 3, 0, -1 }, { 1, 3, 0, 2, -1 }, { 1, 3, 2, 0, 1 },
        { 2, 0, 1, 3, 1 }, { 2, 0, 3, 1, -1 }, { 2, 1, 0, 3, -1 }, { 2, 1, 3, 0, 1 },
        { 2, 3, 0, 1, 1 }, { 2, 3, 1, 0, -1 }, { 3, 0, 1, 2, -1 }, { 3, 0, 2, 1, 1 },
        { 3, 1, 0, 2, 1 }, { 3, 1, 2, 0, -1 }, { 3, 2, 0, 1, -1 }, { 3, 2, 1, 0, 1 },
    };
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            const float* m = &d.matrices[16 * i];
            float det = 0.0f;
#pragma GCC unroll 24
            for (int k = 0; k < 24; k++) {
                const signed char* p = kPermutations[k];
                const float product = m[p[0]] * m[4 + p[1]] * m[8 + p[2]] * m[12 + p[3]];
                det = p[4] > 0 ? det + product : det - product;
            }
            sum += det;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_mini3d_rotatePoint);
BENCHMARK(BM_glm_rotatePoint);
BENCHMARK(BM_mini3d_boxClassification);
BENCHMARK(BM_glm_boxClassification);
BENCHMARK(BM_mini3d_invert4x4);
BENCHMARK(BM_glm_invert4x4);
BENCHMARK(BM_full_expansion_determinant);

RUVU_BENCH_MAIN({ { "BM_mini3d_rotatePoint", "BM_glm_rotatePoint" },
                  { "BM_mini3d_boxClassification", "BM_glm_boxClassification" },
                  { "BM_mini3d_invert4x4", "BM_glm_invert4x4" },
                  { "BM_full_expansion_determinant", "BM_glm_invert4x4" } })
