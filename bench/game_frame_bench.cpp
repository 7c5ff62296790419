// The game's own frame, headless, against the console's frame of 33.3 ms:
// what each frame of the program does today, through the renderer and its
// GX back end as the game binds them. Today that is the clear, a frame of a
// film (decoded and drawn full screen, as the start-up film is) and the
// frame flip with its display copy; as the game comes to draw rooms,
// models, text and effects, they join this frame.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/thp.h"
#include "console/thp_writer.h"
#include "core/text/woxstring.h"
#include "platform/gx/wiirend.h"
#include "budget.h"
#include "ratio.h"
#include "render/resources/mini3d.h"

namespace {

const double kConsoleFrameMs = 1000.0 / 30.0;
// The start-up film's shape: 320 × 240 at 30 frames a second.
const u32 kFilmWidth = 320, kFilmHeight = 240, kFilmFrames = 30;

// A film of moving colour bands and a sweeping bar, written to a scratch
// directory made the disc root.
bool makeFilm(std::string& disc)
{
    char dir[] = "/tmp/ruvu-bench-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    disc = dir;
    CTHPFilmWriter writer;
    char reason[256];
    if (!writer.begin(kFilmWidth, kFilmHeight, 30.0f, 0, 2, reason, sizeof reason))
        return false;
    std::vector<u8> rgb(kFilmWidth * kFilmHeight * 3);
    for (u32 f = 0; f < kFilmFrames; f++) {
        for (u32 y = 0; y < kFilmHeight; y++) {
            for (u32 x = 0; x < kFilmWidth; x++) {
                u8* p = &rgb[(y * kFilmWidth + x) * 3];
                p[0] = (u8)(x * 255 / kFilmWidth + f * 8);
                p[1] = (u8)(y * 255 / kFilmHeight);
                p[2] = (x / 8 + f * 4) % 40 < 6 ? 250 : (u8)((x ^ y) & 0x3F);
            }
        }
        if (!writer.addFrame(rgb.data(), 80, nullptr, 0, reason, sizeof reason))
            return false;
    }
    std::vector<u8> film;
    writer.finish(film);
    FILE* f = fopen((disc + "/film.thp").c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(film.data(), 1, film.size(), f) == film.size();
    ok = fclose(f) == 0 && ok;
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", disc.c_str());
    return ok;
}

// The renderer bound to the GX back end as the game starts it, and the film
// open and looping.
bool startGame()
{
    static bool started, ok;
    if (started)
        return ok;
    started = true;
    std::string disc;
    if (!makeFilm(disc))
        return false;
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error))
        return false;
    THPSimpleInit();
    if (!THPSimpleOpen("film.thp"))
        return false;
    static std::vector<u8> memory;
    memory.resize(THPSimpleCalcNeedMemory() + 32);
    u8* aligned = (u8*)(((uintptr_t)memory.data() + 31) & ~(uintptr_t)31);
    ok = THPSimpleSetBuffer(aligned) && THPSimplePreLoad(TRUE);
    return ok;
}

void BM_game_frame(benchmark::State& state)
{
    gxSetRasterThreads((int)state.range(0));
    state.counters["threads"] = gxRasterThreads();
    if (!startGame()) {
        state.SkipWithError("the renderer or the film could not be started");
        return;
    }
    const GXRenderModeObj* mode = getGXRenderModeObj();
    for (auto _ : state) {
        CMini3D::beginScene();
        CMini3D::clear(1 | 2);
        if (THPSimpleDecode(0) == kTHPDecodeOK)
            THPSimpleDrawCurrentFrame(mode, 0, 0, mode->fbWidth, mode->efbHeight);
        CMini3D::endScene();
        CMini3D::toggle();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    gxSetRasterThreads(0);
}

}  // namespace

BENCHMARK(BM_game_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(budgetTable(reporter, { { "BM_game_frame/threads:1/real_time", kConsoleFrameMs },
                                  { "BM_game_frame/threads:0/real_time", kConsoleFrameMs } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
