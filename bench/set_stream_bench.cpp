// Room geometry streaming over the sample disc's first hall, its hall and
// its wing built from their readable set by the disc builder's converter
// into a binary set on a scratch disc (the materials written whole into the
// file, so that no texture is read):
//
// BM_demand_pass: the pass after a level loads or a menu closes, which waits
// for every room the view sees: both rooms read from the disc.
// BM_wing_in_out: the wing given back and read in again while the view
// stands in the hall, passes running until its block is in.
// BM_steady_pass: one pass a frame while the view walks the hall and the
// wing and back, the rooms already in.
//
// Each is reported in wall time (the disc's reads run on the drive's thread)
// with its processor time beside it, and compared with the console's frame
// of 33.3 ms.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "budget.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/set_build.h"
#include "game/gameview.h"
#include "console/host.h"
#include "scratch.h"
#include "render/resources/material_cache.h"
#include "render/resources/material.h"
#include "render/resources/material_writer.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

const double kConsoleFrameMs = 1000.0 / 30.0;

bool writeDiscFile(const std::string& root, const std::string& name, const std::vector<u8>& bytes)
{
    const std::string path = root + "/" + name;
    for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    return writeHostFile(path, bytes.data(), bytes.size());
}

// A material with no textures, as its record inside the set: a zero word,
// then the material file.
std::vector<u8> plainMaterial()
{
    CMaterialGen2 m;
    m.cachedMarker = 1;
    std::vector<u8> bytes(4, 0);
    writeMaterialBinary(bytes, m, {});
    return bytes;
}

// The scratch disc with the stock materials and the hall's set; false with
// a reason printed.
bool makeDisc()
{
    const std::string root = makeBenchScratch("set-stream-bench");
    if (root.empty()) {
        fprintf(stderr, "set_stream_bench: can't make a scratch disc\n");
        return false;
    }
    std::vector<u8> stock;
    CMaterialGen2 plain;
    plain.cachedMarker = 1;
    writeMaterialBinary(stock, plain, {});
    for (const char* name : { "white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse" })
        if (!writeDiscFile(root, std::string("materials/stock/") + name + ".mtb", stock))
            return false;

    std::string text, error;
    if (!readHostFile(RUVU_SETS "/Floor_1_Hall.set", text)) {
        fprintf(stderr, "set_stream_bench: can't read the hall's set\n");
        return false;
    }
    SSetFileSource set;
    if (!parseSetText(text, RUVU_SETS, "Floor_1_Hall", RUVU_PODS, set, error)) {
        fprintf(stderr, "set_stream_bench: the hall's set: %s\n", error.c_str());
        return false;
    }
    for (std::vector<u8>& material : set.materials)
        material = plainMaterial();
    std::vector<u8> bytes;
    DynamicString why;
    if (!writeSetFile(set, bytes, why) || !writeDiscFile(root, "sets/Hall.bst", bytes)) {
        fprintf(stderr, "set_stream_bench: can't write the set: %s\n", (const char*)why);
        return false;
    }
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", root.c_str());
    return true;
}

// The hall loaded once for every benchmark, with one view.
bool loadHall()
{
    static bool tried, ok;
    if (tried)
        return ok;
    tried = true;
    if (!makeDisc())
        return false;
    CMaterialCache::init();
    gGameViewCount = 1;
    DynamicString error;
    CStrList warnings;
    ok = gPortalSet->load("Hall", error, warnings) && gPortalSet->getRoomCount() == 2 &&
         gPortalSet->isStreamingEnabled();
    if (!ok)
        fprintf(stderr, "set_stream_bench: %s\n", (const char*)error);
    return ok;
}

bool bothIn()
{
    return gPortalSet->getRoom(0)->streamLoaded && gPortalSet->getRoom(1)->streamLoaded;
}

// Passes until both rooms are in, or a second of passes has gone by.
bool passUntilBothIn()
{
    for (int pass = 0; pass < 10000 && !bothIn(); pass++) {
        gPortalSet->processStreamingGeometry(false);
        if (!bothIn())
            usleep(100);
    }
    return bothIn();
}

void BM_demand_pass(benchmark::State& state)
{
    if (!loadHall()) {
        state.SkipWithError("the hall could not be loaded");
        return;
    }
    gMainView->position = CVector(0, 5.5f, 20);
    for (auto _ : state) {
        state.PauseTiming();
        gPortalSet->resetStreamingGeometry(true);
        gPortalSet->streamingRefresh = true;
        state.ResumeTiming();
        gPortalSet->processStreamingGeometry(false);
        if (!passUntilBothIn()) {
            state.SkipWithError("the rooms did not stream in");
            return;
        }
    }
}

// The hall loaded, the view at z in it and both rooms in; false with the
// benchmark skipped.
bool standWithBothIn(benchmark::State& state, float z)
{
    if (!loadHall()) {
        state.SkipWithError("the hall could not be loaded");
        return false;
    }
    gMainView->position = CVector(0, 5.5f, z);
    gPortalSet->streamingRefresh = true;
    if (!passUntilBothIn()) {
        state.SkipWithError("the rooms did not stream in");
        return false;
    }
    return true;
}

void BM_wing_in_out(benchmark::State& state)
{
    if (!standWithBothIn(state, 20.0f))
        return;
    for (auto _ : state) {
        gPortalSet->freeRoomStreamingGeometry(1);
        if (!passUntilBothIn()) {
            state.SkipWithError("the wing did not stream in again");
            return;
        }
    }
}

void BM_steady_pass(benchmark::State& state)
{
    if (!standWithBothIn(state, 0.0f))
        return;
    // A walker's pace: 0.5 ft a frame, to the wing's end and back.
    float z = 0.0f, step = 0.5f;
    for (auto _ : state) {
        z += step;
        if (z > 90.0f || z < 0.0f)
            step = -step;
        gMainView->position = CVector(0, 5.5f, z);
        gPortalSet->processStreamingGeometry(false);
    }
    if (!bothIn())
        state.SkipWithError("a room went out while the view could see it");
}

} // namespace

BENCHMARK(BM_demand_pass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wing_in_out)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_steady_pass)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fputs(budgetTable(reporter, { { "BM_demand_pass/real_time", kConsoleFrameMs },
                                  { "BM_wing_in_out/real_time", kConsoleFrameMs },
                                  { "BM_steady_pass/real_time", kConsoleFrameMs } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
