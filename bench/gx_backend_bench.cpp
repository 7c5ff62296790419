// The GX back end's state set-up before a draw: draws with the same state
// (the cache sends only the matrices) against the same draws with every group
// re-sent. The reference is the uncached path.

#include "game/game_seams.h"
#include "platform/gx/wiirend.h"
#include "platform/gx/wiirend_internal.h"
#include "ratio.h"
#include "render/resources/mini3d.h"

namespace {

void prepare()
{
    static bool ready = false;
    if (!ready) {
        installSeams();
        CMini3D::init();
        setupScreen();
        CMini3D::setLightVector(CVector(0, 0, 1), 0);
        APIDLLenableLighting(1);
        static u8 texels[64 * 64];
        SAPITextureFormat f = {56, 64, 64, 0, 0, 0, 0};
        const int slot = APIDLLallocateTexture(&f, 0);
        SAPITexture t = {f, texels, nullptr, nullptr};
        APIDLLuploadTexture(slot, &t);
        APIDLLselectTexture(slot, 0);
        ready = true;
    }
}

void BM_setRenderStates_cached(benchmark::State& state)
{
    prepare();
    for (auto _ : state)
        setRenderStates(0xC0, eWiiVertexPlain, nullptr);
}

void BM_setRenderStates_forced(benchmark::State& state)
{
    prepare();
    for (auto _ : state) {
        forceStateChanges = true;
        setRenderStates(0xC0, eWiiVertexPlain, nullptr);
    }
}

}   // namespace

BENCHMARK(BM_setRenderStates_cached);
BENCHMARK(BM_setRenderStates_forced);

RUVU_BENCH_MAIN({{"BM_setRenderStates_cached", "BM_setRenderStates_forced"}});
