// One frame of a particle system in its steady state: emission at a rate,
// the lifetime module's birth and death, acceleration, drag, size and colour
// over the life, the system's own moving and ageing, and the quad
// renderer's bounds. 3,000 particles live in the effects heap and 200,000 on
// the engine heap. No peer computes the same thing, so the reference is the
// memory itself: a memcpy of the particle block once for each pass the frame
// makes over it, measured in the same run. The figure to watch is the ratio
// at 200,000 (goal: 2 or less); the ns per particle is printed with it.

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "discbuild/effect_build.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "effects/particle_modules.h"
#include "effects/particle_render.h"
#include "effects/vizarovev.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_shapes.h"
#include "effects/vizarovev_variables.h"
#include "ratio.h"

namespace {

const float kFrame = 1.0f / 30.0f;
const float kLifetime = 2.0f;
// The reference's passes over the block: one for each kind of work the
// frame does to every particle (time slices, acceleration, drag, size,
// colour, velocity, age, death, bounds). The frame itself now moves and
// ages in one pass; the count is kept so that ratios stay comparable.
const int kPasses = 9;

class CBenchEffect : public CEffect {
public:
    explicit CBenchEffect(int particles)
    {
        const std::string frameList = CEffectRecordWriter().word(1).word(3).data();
        CInStreamMemory frameIn(frameList.data(), (int)frameList.size());
        frames.loadBinary(frameIn);
        system = new CParticleSystem();
        add(system);
        CEmitterModule* emitter = new CEmitterModule();
        emitter->shape = CVizarovevShape::createNewShape(eShapeType_Point);
        emitter->settings.emitAlongNormal = false;
        emitter->settings.rate = number((float)particles / kLifetime);
        CLifetimeModule* life = new CLifetimeModule();
        life->lifetime = number(kLifetime);
        CAccelerationModule* gravity = new CAccelerationModule();
        CVectorConstant* down = new CVectorConstant(CVector(0.0f, -32.0f, 0.0f));
        variables.add(down);
        gravity->acceleration = down;
        CDragModule* drag = new CDragModule();
        drag->drag = number(0.5f);
        CSizeMultiplierModule* size = new CSizeMultiplierModule();
        CColorModule* colour = new CColorModule();
        colour->track.type = 1;
        colour->track.keys.add(CKeyFramedARGB::SKeyFrame{ 0.0f, 1.0f, 1.0f, 0.5f, 0.2f });
        colour->track.keys.add(CKeyFramedARGB::SKeyFrame{ 1.0f, 0.0f, 0.5f, 0.5f, 0.5f });
        quads = new CQuadRendererModule();
        quads->texture.setName("");
        std::vector<CVizarovevModule*> subs = { emitter, life, gravity, drag, size, colour, quads };
        std::vector<s32> children;
        for (CVizarovevModule* m : subs) {
            children.push_back(moduleCount);
            add(m);
        }
        const std::string record = CEffectRecordWriter().moduleRecord(-3, -1, -1, true, 1, children).word(0).word(0).data();
        CInStreamMemory systemIn(record.data(), (int)record.size());
        system->loadBinary(systemIn);
        const std::string top = CEffectRecordWriter().moduleRecord(0, -1, -1, true, 0, { 0 }).data();
        CInStreamMemory topIn(top.data(), (int)top.size());
        CVizarovevModule::loadBinary(topIn);
        frame = frames.frames[0];
        cache();
    }

    CFloatBase* number(float v)
    {
        CFloatConstant* c = new CFloatConstant(v);
        variables.add(c);
        return c;
    }

    CParticleSystem* system;
    CQuadRendererModule* quads;

private:
    void add(CVizarovevModule* m)
    {
        m->owner = this;
        m->moduleIndex = moduleCount;
        modules[moduleCount++] = m;
    }
};

// The effect running in its steady state: as many births as deaths a frame.
struct SSteadyEffect {
    SSteadyEffect(int particles, bool effectsHeap) : effect(particles)
    {
        instance.effect = &effect;
        instance.state = eEffectInstance_Active;
        instance.useEffectsHeap = effectsHeap;
        if (!effect.setupEffectInstance(&instance))
            abort();
        for (float t = 0.0f; t < kLifetime + 0.5f; t += kFrame)
            frame();
    }
    void frame()
    {
        effect.process(kFrame, &instance);
        CBoundingBox3D box;
        effect.quads->calculateBoundingBox(box, &instance);
        benchmark::DoNotOptimize(box);
    }
    int blockBytes() const { return effect.system->getInstanceMemoryUsed(const_cast<CEffectInstance*>(&instance)); }
    int count() const { return effect.system->getParticleCount(const_cast<CEffectInstance*>(&instance)); }

    CBenchEffect effect;
    CEffectInstance instance;
};

void runFrames(benchmark::State& state, bool effectsHeap)
{
    gVizarovev->init();
    gRandomNumber = 1;
    SSteadyEffect* running = new SSteadyEffect((int)state.range(0), effectsHeap);
    for (auto _ : state)
        running->frame();
    state.counters["particles"] = running->count();
    state.counters["ns_per_particle"] = benchmark::Counter(
        (double)running->count() * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    delete running;
    gVizarovev->kill();
}

void BM_engine_particles_effects_heap(benchmark::State& state)
{
    runFrames(state, true);
}

void BM_engine_particles_engine_heap(benchmark::State& state)
{
    runFrames(state, false);
}

// The particle block's bytes copied once per pass of the frame.
void BM_memcpy_passes(benchmark::State& state)
{
    gVizarovev->init();
    SSteadyEffect* running = new SSteadyEffect((int)state.range(0), state.range(0) <= 3000);
    const size_t bytes = (size_t)running->blockBytes();
    delete running;
    gVizarovev->kill();
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; p++) {
            memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
        }
    }
}

} // namespace

BENCHMARK(BM_engine_particles_effects_heap)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_passes)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_engine_particles_engine_heap)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_passes)->Arg(200000)->Unit(benchmark::kMicrosecond);

RUVU_BENCH_MAIN({ { "BM_engine_particles_effects_heap/3000", "BM_memcpy_passes/3000" },
                  { "BM_engine_particles_engine_heap/200000", "BM_memcpy_passes/200000" } })
