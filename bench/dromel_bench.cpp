// The script machine against Lua 5.4: the same loop of integer and float
// arithmetic, a call and a branch, 500 times a run (a script run may execute
// at most 10000 instructions), in each. Prints the time of one pass of the
// loop and the ratio.

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <lua.hpp>

#include "console/host.h"
#include "discbuild/dromel_build.h"
#include "framework/dromel.h"
#include "ratio.h"

namespace {

const int kPasses = 500;

// acc grows by 3 i each pass and loses 1 whenever it is a multiple of 7; x
// steps toward 2 through a function call.
const char kScript[] =
    "var resultI 4 \"int gBenchInt\"\n"
    "var resultF 4 \"float gBenchFloat\"\n"
    "func \"void __bench_init()\"\n"
    "  RET\n"
    "func \"void batch()\"\n"
    // [fp+8] i, [fp+12] acc, [fp+16] x, [fp+20] t, [fp+24] step's result, [fp+28] its x
    "  MOVI [fp+8], zero\n"
    "  MOVI [fp+12], zero\n"
    "  MOVI [fp+16], zero\n"
    "loop:\n"
    "  MULI [fp+20], [fp+8], 3\n"
    "  ADDI [fp+12], [fp+12], [fp+20]\n"
    "  MOVI [fp+28], [fp+16]\n"
    "  CALL code(\"float step(float x)\"), 32, zero\n"
    "  MOVI [fp+16], [fp+24]\n"
    "  MODI [fp+20], [fp+12], 7\n"
    "  BNEI skip, [fp+20], zero\n"
    "  SUBI [fp+12], [fp+12], one\n"
    "skip:\n"
    "  ADDI [fp+8], [fp+8], one\n"
    "  BLTI loop, [fp+8], 500\n"
    "  MOVI [resultI], [fp+12]\n"
    "  MOVI [resultF], [fp+16]\n"
    "  RET\n"
    "func \"float step(float x)\"\n"
    "  MULF [fp-8], [fp-4], 0.5\n"
    "  ADDF [fp-8], [fp-8], 1.0\n"
    "  RET\n";

const char kLua[] =
    "local function step(x) return x * 0.5 + 1.0 end\n"
    "function batch()\n"
    "  local acc, x = 0, 0.0\n"
    "  for i = 0, 499 do\n"
    "    acc = acc + i * 3\n"
    "    x = step(x)\n"
    "    if acc % 7 == 0 then acc = acc - 1 end\n"
    "  end\n"
    "  return acc, x\n"
    "end\n";

// The machine with the benchmark's program, loaded once for the run.
bool startMachine()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    static char dir[] = "/tmp/ruvu-bench-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    snprintf(hostOptions().discRoot, sizeof hostOptions().discRoot, "%s", dir);
    std::string program, error;
    if (!assembleDromel(kScript, "bench", program, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::string world = std::string(dir) + "/world";
    mkdir(world.c_str(), 0777);
    std::string path = world + "/bench.dromel";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(program.data(), 1, program.size(), f);
    fclose(f);
    DromelVirtualMachine::init();
    DynamicString why;
    DromelProgram* p = DromelVirtualMachine::createProgram("bench", nullptr, why);
    bool ok = p && p->load(why);
    unlink(path.c_str());
    rmdir(world.c_str());
    rmdir(dir);
    if (!ok) {
        fprintf(stderr, "%s\n", (const char*)why);
        return false;
    }
    state = 1;
    return true;
}

void BM_dromel_loop(benchmark::State& state)
{
    if (!startMachine()) {
        state.SkipWithError("the benchmark's program did not load");
        return;
    }
    const DromelExport* batch = DromelVirtualMachine::findExport("void batch()");
    DromelProgram* program = DromelVirtualMachine::getProgram(1);
    DynamicString error;
    for (auto _ : state) {
        int thread = DromelVirtualMachine::createThread(batch->value, 0, program, error);
        if (DromelVirtualMachine::processThreadSynchronously(thread, error) != eProcessTickCompleted) {
            state.SkipWithError((const char*)error);
            return;
        }
    }
    state.counters["pass"] = benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    const DromelExport* result = DromelVirtualMachine::findExport("int gBenchInt");
    state.counters["acc"] = *(s32*)(uintptr_t)(u32)result->value;
}

void BM_lua_loop(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLua) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    long long acc = 0;
    for (auto _ : state) {
        lua_getglobal(L, "batch");
        lua_call(L, 0, 2);
        acc = lua_tointeger(L, -2);
        lua_pop(L, 2);
    }
    state.counters["pass"] = benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["acc"] = (double)acc;
    lua_close(L);
}

BENCHMARK(BM_dromel_loop);
BENCHMARK(BM_lua_loop);

} // namespace

RUVU_BENCH_MAIN({ { "BM_dromel_loop", "BM_lua_loop" } })
