// Effect variables and shapes as the particle modules ask them, once per
// particle: a uniform range, a Gaussian, a point in the unit ball and an HSL
// colour variance, against the standard library's generator and
// distributions doing the same draws (std::minstd_rand is the same kind of
// linear congruential generator as the engine's).

#include <math.h>

#include <random>

#include "core/math/mathutil.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "ratio.h"

namespace {

const int kParticles = 1024;

void BM_engine_range(benchmark::State& state)
{
    CFloatRange range;
    range.minimum = 2.0f;
    range.maximum = 5.0f;
    gRandomNumber = 1;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++)
            sum += range.get(0.0f, nullptr);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_std_uniform(benchmark::State& state)
{
    std::minstd_rand random(1);
    std::uniform_real_distribution<float> range(2.0f, 5.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++)
            sum += range(random);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_engine_gaussian(benchmark::State& state)
{
    CFloatGaussian gauss;
    gauss.mean = 1.0f;
    gauss.deviation = 0.25f;
    gRandomNumber = 1;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++)
            sum += gauss.get(0.0f, nullptr);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_std_normal(benchmark::State& state)
{
    std::minstd_rand random(1);
    std::normal_distribution<float> gauss(1.0f, 0.25f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++)
            sum += fminf(1.75f, fmaxf(0.25f, gauss(random)));
        benchmark::DoNotOptimize(sum);
    }
}

void BM_engine_unit_ball(benchmark::State& state)
{
    gRandomNumber = 1;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++)
            sum += zfaRandomPointInUnitSphere().x;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_std_unit_ball(benchmark::State& state)
{
    std::minstd_rand random(1);
    std::uniform_real_distribution<float> s(-1.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kParticles; i++) {
            float x, y, z;
            do {
                x = s(random);
                y = s(random);
                z = s(random);
            } while (x * x + y * y + z * z > 1.0f);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// No peer varies a colour in HSL; its time is reported for itself.
void BM_engine_hsl_variance(benchmark::State& state)
{
    CColorHSLVariance hsl;
    hsl.colour = 0xFFC04020u;
    hsl.hueVariance = 30.0f;
    hsl.saturationVariance = 10.0f;
    hsl.lightnessVariance = 10.0f;
    gRandomNumber = 1;
    for (auto _ : state) {
        u32 all = 0;
        for (int i = 0; i < kParticles; i++)
            all ^= hsl.get(0.0f, nullptr);
        benchmark::DoNotOptimize(all);
    }
}

}   // namespace

BENCHMARK(BM_engine_range);
BENCHMARK(BM_std_uniform);
BENCHMARK(BM_engine_gaussian);
BENCHMARK(BM_std_normal);
BENCHMARK(BM_engine_unit_ball);
BENCHMARK(BM_std_unit_ball);
BENCHMARK(BM_engine_hsl_variance);

RUVU_BENCH_MAIN({ { "BM_engine_range", "BM_std_uniform" },
                  { "BM_engine_gaussian", "BM_std_normal" },
                  { "BM_engine_unit_ball", "BM_std_unit_ball" } })
