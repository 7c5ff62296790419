// The engine's vector, direction matrix, transform and quaternion operations
// against GLM doing the same work on the same data. The engine's
// trigonometry gives the double-precision library's results rounded to float
// (through its own kernels where their rounding is certain) so that results
// repeat on every machine; GLM uses the float functions, which need only a
// float's accuracy.

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <vector>

#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/math/xform.h"
#include "ratio.h"

namespace {

const int kCount = 1024;

struct SData {
    std::vector<CVector> a, b, c;
    std::vector<CEulerAngles> angles;
    std::vector<CXForm> xforms;
    std::vector<CQuat> quats;
    std::vector<glm::vec3> ga, gb, gc;
    std::vector<glm::mat4> gxforms;
    std::vector<glm::quat> gquats;
};

glm::mat4 toGlm(const CXForm& x)
{
    // GLM is column-major with column vectors: its column i is the engine's
    // row i, so the element layout is the same.
    glm::mat4 m;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++)
            m[r][c] = x.e[4 * r + c];
    }
    return m;
}

const SData& data()
{
    static SData d = [] {
        SData s;
        gRandomNumber = 1234;
        for (int i = 0; i < kCount; i++) {
            s.a.push_back(CVector(fRand(-10, 10), fRand(-10, 10), fRand(-10, 10)));
            s.b.push_back(CVector(fRand(-10, 10), fRand(-10, 10), fRand(-10, 10)));
            s.c.push_back(CVector(fRand(-10, 10), fRand(-10, 10), fRand(-10, 10)));
            s.angles.push_back(CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
            CXForm x = kXFormIdentity;   // setups leave the fourth column as it was
            x.setupLocalToParent(s.a.back(), s.angles.back());
            s.xforms.push_back(x);
            s.quats.push_back(euler2quat_L2P(s.angles.back()));
            s.ga.push_back(glm::vec3(s.a[i].x, s.a[i].y, s.a[i].z));
            s.gb.push_back(glm::vec3(s.b[i].x, s.b[i].y, s.b[i].z));
            s.gc.push_back(glm::vec3(s.c[i].x, s.c[i].y, s.c[i].z));
            s.gxforms.push_back(toGlm(x));
            const CQuat& q = s.quats.back();
            s.gquats.push_back(glm::quat(q.w, q.x, q.y, q.z));
        }
        return s;
    }();
    return d;
}

// ---- Vectors: cross, normalise, dot ----

void BM_engine_vector(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            CVector n = d.a[i].crossProduct(d.b[i]);
            n.normalize();
            sum += n * d.c[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glm_vector(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++)
            sum += glm::dot(glm::normalize(glm::cross(d.ga[i], d.gb[i])), d.gc[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- Direction matrices: build from Euler angles, then turn a vector ----

void BM_engine_matrix(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            CMatrix m;
            m.genMatrix(d.angles[i]);
            sum += m.xformB2I(d.a[i]).x + m.xformI2B(d.b[i]).y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glm_matrix(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCount; i++) {
            const CEulerAngles& a = d.angles[i];
            glm::mat3 m = glm::mat3(glm::eulerAngleYXZ(a.heading, a.pitch, a.bank));
            sum += (m * d.ga[i]).x + (d.gb[i] * m).y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- Transforms: compose, map a point, invert ----

void BM_engine_xform(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i + 1 < kCount; i++) {
            CXForm x = d.xforms[i] * d.xforms[i + 1];
            CXForm inv = inverse(x);
            sum += (d.c[i] * x).y + (d.c[i] * inv).z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

void BM_glm_xform(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i + 1 < kCount; i++) {
            // The engine's A * B applies A first: with column vectors that is B · A.
            glm::mat4 x = d.gxforms[i + 1] * d.gxforms[i];
            glm::mat4 inv = glm::affineInverse(x);
            glm::vec4 p(d.gc[i], 1.0f);
            sum += (x * p).y + (inv * p).z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

// ---- Quaternions: compose, slerp, to a transform and back ----
//
// Not quite the same work: the engine's quat2xform divides by the
// quaternion's squared length (it takes quaternions that are not of unit
// length), where GLM's mat4_cast assumes unit length; and its slerp takes
// the angle as atan2(sqrt(1 − c²), c) and the sines in double precision
// where GLM takes acosf and sinf.

void BM_engine_quat(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i + 1 < kCount; i++) {
            CQuat q = d.quats[i] * d.quats[i + 1];
            CQuat s = slerp(q, d.quats[i], 0.3f);
            CXForm x = quat2xform(s);
            CQuat back = xform2quat(x);
            sum += back.w + x.e[5];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

void BM_glm_quat(benchmark::State& state)
{
    const SData& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i + 1 < kCount; i++) {
            glm::quat q = d.gquats[i + 1] * d.gquats[i];
            glm::quat s = glm::slerp(q, d.gquats[i], 0.3f);
            glm::mat4 x = glm::mat4_cast(s);
            glm::quat back = glm::quat_cast(x);
            sum += back.w + x[1][1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}

} // namespace

BENCHMARK(BM_engine_vector);
BENCHMARK(BM_glm_vector);
BENCHMARK(BM_engine_matrix);
BENCHMARK(BM_glm_matrix);
BENCHMARK(BM_engine_xform);
BENCHMARK(BM_glm_xform);
BENCHMARK(BM_engine_quat);
BENCHMARK(BM_glm_quat);

RUVU_BENCH_MAIN({ { "BM_engine_vector", "BM_glm_vector" },
                  { "BM_engine_matrix", "BM_glm_matrix" },
                  { "BM_engine_xform", "BM_glm_xform" },
                  { "BM_engine_quat", "BM_glm_quat" } })
