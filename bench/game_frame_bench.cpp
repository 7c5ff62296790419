// The game's own frame, headless, against the console's frame of 33.3 ms.
// BM_game_frame: the renderer and its GX back end as the game binds them,
// drawing the clear, a frame of a film (decoded and drawn full screen, as
// the start-up film is) and the frame flip with its display copy.
// BM_level_frame: the game itself, started on the sample disc (built by the
// disc builder into a scratch directory) and run into a level (the pose
// room, the entrance, the hall), whose frames (keys, scripts, actors,
// rendering, the flip) are timed as the difference between a long and a
// short run of the program divided by the frames between them: wall time
// and the processor time of all its threads (cpu_ms); the _2cpus lines pin
// the game to two CPUs, as taskset would, so it draws with two threads. As
// the game comes to draw rooms, models, text and effects, they join these
// frames. BM_level_frame_png: the pose room's frames with every one kept as
// a PNG file (--png-every 1), against BM_level_frame.
// BM_game_run_png against BM_game_run: whole runs of the game into the
// level, with and without every frame kept, timed by the frame. The frames
// of the start-up films are all different pictures to encode; those of the
// level repeat while nothing on it moves, and a repeat is not encoded again.
// BM_png_encode: one 640 × 480 frame of the sample level encoded as the
// frame writer encodes it, against zlib's compress2 of the same raw bytes.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/png_file.h"
#include "console/thp.h"
#include "console/thp_writer.h"
#include "core/text/woxstring.h"
#include "game/game_seams.h"
#include "platform/gx/wiirend.h"
#include "budget.h"
#include "ratio.h"
#include "render/resources/mini3d.h"
#include "scratch.h"

namespace {

const double kConsoleFrameMs = 1000.0 / 30.0;
// The start-up film's shape: 320 × 240 at 30 frames a second.
const u32 kFilmWidth = 320, kFilmHeight = 240, kFilmFrames = 30;

// A film of moving colour bands and a sweeping bar, written to a scratch
// directory made the disc root.
bool makeFilm(std::string& disc)
{
    disc = makeBenchScratch("ruvu-bench");
    if (disc.empty())
        return false;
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
    installSeams();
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

// ---- The game in its level --------------------------------------------------------------

// The frames of the two runs: both well past the strap reminder, the logo
// films and the level's start (the levels start before frame 200).
const int kShortRunFrames = 250, kLongRunFrames = 550;
const char kSampleLevel[] = "Room_Sample.lvl";   // the pose room

struct SRun {
    double seconds;      // wall clock
    double cpuSeconds;   // the program's threads together
    bool reachedLevel;
};

// Runs the program (its output to log) and answers whether it ended with
// status 0.
bool runProgram(const std::vector<std::string>& args, const std::string& log, SRun& run)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool logHas(const std::string& log, const char* text)
{
    FILE* f = fopen(log.c_str(), "rb");
    if (!f)
        return false;
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        all.append(buffer, n);
    fclose(f);
    return all.find(text) != std::string::npos;
}

// The sample disc built once into a scratch directory; answers its root.
const std::string* sampleDisc()
{
    static std::string root;   // the scratch directory of the level's runs
    static bool tried;
    if (tried)
        return root.empty() ? nullptr : &root;
    tried = true;
    const std::string dir = makeBenchScratch("ruvu-level-bench");
    if (dir.empty())
        return nullptr;
    SRun run;
    std::string disc = dir + "/disc";
    if (!runProgram({ RUVU_DISCBUILD, RUVU_DISC_SOURCE, disc }, dir + "/discbuild.log", run))
        return nullptr;
    root = dir;
    return &root;
}

// The game run headless for `frames` frames on the sample disc, started in
// the level named (a file of the disc's world directory), with the sample
// run's input (the remote ends the strap reminder), keeping every
// pngEvery-th frame as a PNG file when pngEvery is not 0.
bool runGame(const std::string& root, const char* level, int frames, int pngEvery, SRun& run)
{
    std::string log = root + "/ruvu.log";
    std::vector<std::string> args = { RUVU_GAME, "--disc", root + "/disc", "--out", root + "/out", "--frames",
                                      std::to_string(frames), "--input", RUVU_SAMPLE_INPUT, "--level", level };
    if (pngEvery > 0) {
        args.push_back("--png-every");
        args.push_back(std::to_string(pngEvery));
    }
    bool ok = runProgram(args, log, run);
    std::string started = std::string("starting level ") + level;
    started.resize(started.size() - 4);   // without ".lvl"
    run.reachedLevel = logHas(log, started.c_str());
    return ok;
}

// While it lives, this process and the programs it starts may run only on
// the first `count` CPUs it may use now (0: as they were), as taskset would
// pin them; the game's drawing threads follow (one for each such CPU).
class CPinnedCpus {
public:
    explicit CPinnedCpus(int count)
    {
        pinned = false;
        if (count <= 0 || sched_getaffinity(0, sizeof saved, &saved) != 0)
            return;
        cpu_set_t some;
        CPU_ZERO(&some);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; cpu++) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &some);
                taken++;
            }
        }
        pinned = sched_setaffinity(0, sizeof some, &some) == 0;
    }
    ~CPinnedCpus()
    {
        if (pinned)
            sched_setaffinity(0, sizeof saved, &saved);
    }

private:
    cpu_set_t saved;
    bool pinned;
};

// Each level's frame on two CPUs, for the table printed after the runs:
// wall time a frame (filled from the benchmark's time, the median of its
// repetitions when it has several) and processor time.
struct SLevelFigures {
    std::string level;
    double wallMs;
    double cpuMs;
};
std::vector<SLevelFigures> gTwoCpuFigures;

// The name of the benchmark of a level's frame on two CPUs.
std::string twoCpuName(const std::string& level)
{
    return "BM_level_frame_2cpus/" + level.substr(0, level.size() - 4) + "/iterations:3/manual_time";
}

// The levels of the sample disc (the .lvl files of its world directory's
// source), sorted by name.
std::vector<std::string> discLevels()
{
    std::vector<std::string> levels;
    const std::string world = std::string(RUVU_DISC_SOURCE) + "/loose/world";
    DIR* dir = opendir(world.c_str());
    if (!dir)
        return levels;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lvl") == 0)
            levels.push_back(name);
    }
    closedir(dir);
    std::sort(levels.begin(), levels.end());
    return levels;
}

// The frames of a level: wall time a frame (the benchmark's time) and the
// processor time of all the game's threads a frame, its drawing threads'
// waits and spins included (cpu_ms), with the game on `cpus` CPUs (0: all).
void timeLevelFrames(benchmark::State& state, const char* level, int cpus, int pngEvery)
{
    const std::string* root = sampleDisc();
    if (!root) {
        state.SkipWithError("the sample disc could not be built");
        return;
    }
    CPinnedCpus pin(cpus);
    double cpu = 0;
    for (auto _ : state) {
        SRun shortRun, longRun;
        if (!runGame(*root, level, kShortRunFrames, pngEvery, shortRun) ||
            !runGame(*root, level, kLongRunFrames, pngEvery, longRun)) {
            state.SkipWithError("the game did not run to its end");
            return;
        }
        if (!shortRun.reachedLevel) {
            state.SkipWithError("the short run ended before the level started");
            return;
        }
        const int frames = kLongRunFrames - kShortRunFrames;
        state.SetIterationTime((longRun.seconds - shortRun.seconds) / frames);
        cpu += (longRun.cpuSeconds - shortRun.cpuSeconds) / frames;
    }
    state.counters["cpu_ms"] = cpu * 1000.0 / (double)state.iterations();
    state.counters["cpus"] = cpus > 0 ? cpus : hostUsableCpus();
    if (cpus == 2 && pngEvery == 0) {
        SLevelFigures figures = { level, 0, cpu * 1000.0 / (double)state.iterations() };
        gTwoCpuFigures.push_back(figures);
    }
}

void BM_level_frame(benchmark::State& state, const char* level, int cpus)
{
    timeLevelFrames(state, level, cpus, 0);
}

void BM_level_frame_png(benchmark::State& state)
{
    timeLevelFrames(state, kSampleLevel, 0, 1);
}

void timeRuns(benchmark::State& state, int pngEvery)
{
    const std::string* root = sampleDisc();
    if (!root) {
        state.SkipWithError("the sample disc could not be built");
        return;
    }
    for (auto _ : state) {
        SRun run;
        if (!runGame(*root, kSampleLevel, kLongRunFrames, pngEvery, run)) {
            state.SkipWithError("the game did not run to its end");
            return;
        }
        if (!run.reachedLevel) {
            state.SkipWithError("the run ended before the sample level started");
            return;
        }
        state.SetIterationTime(run.seconds / kLongRunFrames);
    }
}

void BM_game_run(benchmark::State& state)
{
    timeRuns(state, 0);
}

void BM_game_run_png(benchmark::State& state)
{
    timeRuns(state, 1);
}

// ---- One frame's PNG ----------------------------------------------------------------------

// The sample level's frame (the game's golden picture of it), as RGBA;
// false, and the benchmark skipped, when it cannot be read.
bool levelPicture(benchmark::State& state, std::vector<u8>& rgba, int* width, int* height)
{
    if (pngRead(RUVU_LEVEL_PICTURE, rgba, width, height))
        return true;
    state.SkipWithError("the level's picture could not be read");
    return false;
}

void BM_png_encode(benchmark::State& state)
{
    std::vector<u8> rgba;
    int width, height;
    if (!levelPicture(state, rgba, &width, &height))
        return;
    size_t size = 0;
    for (auto _ : state) {
        u8* bytes = pngEncode(rgba.data(), width, height, false, &size);
        if (!bytes) {
            state.SkipWithError("the frame could not be encoded");
            return;
        }
        benchmark::DoNotOptimize(bytes);
        free(bytes);
    }
    state.counters["bytes"] = (double)size;
}

// zlib at its default level on the bytes a PNG compresses: each row of RGB
// after a filter byte (none).
void BM_zlib_compress2(benchmark::State& state)
{
    std::vector<u8> rgba;
    int width, height;
    if (!levelPicture(state, rgba, &width, &height))
        return;
    const size_t rowBytes = (size_t)width * 3 + 1;
    std::vector<u8> raw(rowBytes * height);
    for (int y = 0; y < height; y++) {
        u8* row = &raw[y * rowBytes];
        row[0] = 0;
        for (int x = 0; x < width; x++)
            memcpy(row + 1 + x * 3, &rgba[((size_t)y * width + x) * 4], 3);
    }
    std::vector<u8> packed(compressBound(raw.size()));
    uLongf size = 0;
    for (auto _ : state) {
        size = packed.size();
        if (compress2(packed.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
            state.SkipWithError("zlib could not compress the frame");
            return;
        }
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["bytes"] = (double)size;
}

}  // namespace

// The pose room, the entrance and the hall on every CPU (the hall with its
// people, props and the stranger walking its patrol and looking at the
// player); every level of the disc on two CPUs is registered by main.
BENCHMARK_CAPTURE(BM_level_frame, pose_room, kSampleLevel, 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_level_frame, entrance, "Floor_1_Entrance.lvl", 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_level_frame, hall, "Floor_1_Hall.lvl", 0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_level_frame_png)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_game_run)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_game_run_png)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_png_encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_zlib_compress2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_game_frame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Every level of the sample disc on two CPUs, the console's two cores:
    // CPU and wall time a frame against the 33.3 ms frame.
    static std::vector<std::string> levels = discLevels();
    for (const std::string& level : levels) {
        benchmark::RegisterBenchmark(("BM_level_frame_2cpus/" + level.substr(0, level.size() - 4)).c_str(),
                                     [](benchmark::State& state, const char* name) { BM_level_frame(state, name, 2); },
                                     level.c_str())
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!gTwoCpuFigures.empty()) {
        // Other work on the machine stretches the wall time: the host and its
        // load are said.
        printf("\n%s", hostLine().c_str());
        printf("\n%-24s %12s %12s %10s %10s   (on 2 CPUs, against the %.1f ms frame)\n", "level", "wall ms", "CPU ms",
               "wall/33.3", "CPU/33.3", kConsoleFrameMs);
        for (SLevelFigures& f : gTwoCpuFigures) {
            double seconds;
            if (!reporter.seconds(twoCpuName(f.level), &seconds))
                continue;
            f.wallMs = seconds * 1000.0;
            printf("%-24s %12.2f %12.2f %10.3f %10.3f\n", f.level.c_str(), f.wallMs, f.cpuMs, f.wallMs / kConsoleFrameMs,
                   f.cpuMs / kConsoleFrameMs);
        }
    }
    fputs(budgetTable(reporter, { { "BM_game_frame/threads:1/real_time", kConsoleFrameMs },
                                  { "BM_game_frame/threads:0/real_time", kConsoleFrameMs },
                                  { "BM_level_frame/pose_room/iterations:3/manual_time", kConsoleFrameMs },
                                  { "BM_level_frame/entrance/iterations:3/manual_time", kConsoleFrameMs },
                                  { "BM_level_frame/hall/iterations:3/manual_time", kConsoleFrameMs } })
              .c_str(),
          stdout);
    fputs(ratioTable(reporter, { { "BM_level_frame_png/iterations:3/manual_time", "BM_level_frame/pose_room/iterations:3/manual_time" },
                                 { "BM_game_run_png/iterations:3/manual_time", "BM_game_run/iterations:3/manual_time" },
                                 { "BM_png_encode/real_time", "BM_zlib_compress2/real_time" } })
              .c_str(),
          stdout);
    benchmark::Shutdown();
    return 0;
}
