// The script machine against Lua 5.4 on the same loops, 500 passes a run
// (a script run may execute at most 10000 instructions), each kind of work
// in its own loop: integer and float arithmetic with a branch, a call of a
// script function, a call of a native (engine) function, and string work
// (an integer made text, joined to a constant and compared). Prints the
// time of one pass of each loop and the ratios.

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <lua.hpp>

#include "console/host.h"
#include "discbuild/dromel_build.h"
#include "framework/dromel.h"
#include "game/game_seams.h"
#include "ratio.h"

namespace {

const int kPasses = 500;

const char kScript[] =
    "var resultI 4 \"int gBenchInt\"\n"
    "var resultF 4 \"float gBenchFloat\"\n"
    "func \"void __bench_init()\"\n"
    "  RET\n"
    // acc grows by 3 i each pass and loses 1 whenever it is a multiple of
    // 7; x steps toward 2. [fp+8] i, [fp+12] acc, [fp+16] x, [fp+20] t
    "func \"void arith()\"\n"
    "  MOVI [fp+8], zero\n"
    "  MOVI [fp+12], zero\n"
    "  MOVI [fp+16], zero\n"
    "arithLoop:\n"
    "  MULI [fp+20], [fp+8], 3\n"
    "  ADDI [fp+12], [fp+12], [fp+20]\n"
    "  MULF [fp+16], [fp+16], 0.5\n"
    "  ADDF [fp+16], [fp+16], 1.0\n"
    "  MODI [fp+20], [fp+12], 7\n"
    "  BNEI arithSkip, [fp+20], zero\n"
    "  SUBI [fp+12], [fp+12], one\n"
    "arithSkip:\n"
    "  ADDI [fp+8], [fp+8], one\n"
    "  BLTI arithLoop, [fp+8], 500\n"
    "  MOVI [resultI], [fp+12]\n"
    "  MOVI [resultF], [fp+16]\n"
    "  RET\n"
    // The same, x stepped by a script function.
    // [fp+8] i, [fp+12] acc, [fp+16] x, [fp+20] t, [fp+24] step's result, [fp+28] its x
    "func \"void calls()\"\n"
    "  MOVI [fp+8], zero\n"
    "  MOVI [fp+12], zero\n"
    "  MOVI [fp+16], zero\n"
    "callsLoop:\n"
    "  MULI [fp+20], [fp+8], 3\n"
    "  ADDI [fp+12], [fp+12], [fp+20]\n"
    "  MOVI [fp+28], [fp+16]\n"
    "  CALL code(\"float step(float x)\"), 32, zero\n"
    "  MOVI [fp+16], [fp+24]\n"
    "  MODI [fp+20], [fp+12], 7\n"
    "  BNEI callsSkip, [fp+20], zero\n"
    "  SUBI [fp+12], [fp+12], one\n"
    "callsSkip:\n"
    "  ADDI [fp+8], [fp+8], one\n"
    "  BLTI callsLoop, [fp+8], 500\n"
    "  MOVI [resultI], [fp+12]\n"
    "  MOVI [resultF], [fp+16]\n"
    "  RET\n"
    "func \"float step(float x)\"\n"
    "  MULF [fp-8], [fp-4], 0.5\n"
    "  ADDF [fp-8], [fp-8], 1.0\n"
    "  RET\n"
    // acc adds limit(-1, i - 3, 50) each pass: the engine's native, its
    // block at [fp+20] (result, min, value, max). [fp+8] i, [fp+12] acc
    "func \"void natives()\"\n"
    "  MOVI [fp+8], zero\n"
    "  MOVI [fp+12], zero\n"
    "nativesLoop:\n"
    "  ITOF [fp+28], [fp+8]\n"
    "  SUBF [fp+28], [fp+28], 3.0\n"
    "  MOVI [fp+24], -1.0\n"
    "  MOVI [fp+32], 50.0\n"
    "  CALL native(\"float limit(float min, float value, float max)\"), zero, 20\n"
    "  ADDF [fp+12], [fp+12], [fp+20]\n"
    "  ADDI [fp+8], [fp+8], one\n"
    "  BLTI nativesLoop, [fp+8], 500\n"
    "  MOVI [resultF], [fp+12]\n"
    "  RET\n"
    // Counts the passes whose "item <i>" is "item 250". [fp+8] i,
    // [fp+12] the number's text, [fp+16] the joined text, [fp+20] matches
    "func \"void strings()\"\n"
    "  CTRSTR [fp+12], zero\n"
    "  CTRSTR [fp+16], zero\n"
    "  MOVI [fp+8], zero\n"
    "  MOVI [fp+20], zero\n"
    "stringsLoop:\n"
    "  ITOS [fp+12], [fp+8]\n"
    "  ADDS [fp+16], \"item \", [fp+12]\n"
    "  BNES stringsSkip, [fp+16], \"item 250\"\n"
    "  ADDI [fp+20], [fp+20], one\n"
    "stringsSkip:\n"
    "  ADDI [fp+8], [fp+8], one\n"
    "  BLTI stringsLoop, [fp+8], 500\n"
    "  MOVI [resultI], [fp+20]\n"
    "  DTRSTR [fp+16]\n"
    "  DTRSTR [fp+12]\n"
    "  RET\n";

const char kLua[] =
    "function arith()\n"
    "  local acc, x = 0, 0.0\n"
    "  for i = 0, 499 do\n"
    "    acc = acc + i * 3\n"
    "    x = x * 0.5 + 1.0\n"
    "    if acc % 7 == 0 then acc = acc - 1 end\n"
    "  end\n"
    "  return acc, x\n"
    "end\n"
    "local function step(x) return x * 0.5 + 1.0 end\n"
    "function calls()\n"
    "  local acc, x = 0, 0.0\n"
    "  for i = 0, 499 do\n"
    "    acc = acc + i * 3\n"
    "    x = step(x)\n"
    "    if acc % 7 == 0 then acc = acc - 1 end\n"
    "  end\n"
    "  return acc, x\n"
    "end\n"
    "local limit = limit\n"
    "function natives()\n"
    "  local acc = 0.0\n"
    "  for i = 0, 499 do\n"
    "    acc = acc + limit(-1.0, i - 3.0, 50.0)\n"
    "  end\n"
    "  return 0, acc\n"
    "end\n"
    "function strings()\n"
    "  local matches = 0\n"
    "  for i = 0, 499 do\n"
    "    if \"item \" .. i == \"item 250\" then matches = matches + 1 end\n"
    "  end\n"
    "  return matches, 0.0\n"
    "end\n";

// The engine's limit(min, value, max) for Lua, as a C function.
int luaLimit(lua_State* L)
{
    float lo = (float)luaL_checknumber(L, 1), value = (float)luaL_checknumber(L, 2), hi = (float)luaL_checknumber(L, 3);
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    lua_pushnumber(L, value);
    return 1;
}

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
    installSeams();
    DromelVirtualMachine::init();
    // The engine's global natives, limit among them.
    DromelGlobals::initClass();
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

// One run of a script function, as the game runs a script thread.
void runScript(benchmark::State& state, const char* function)
{
    if (!startMachine()) {
        state.SkipWithError("the benchmark's program did not load");
        return;
    }
    const DromelExport* entry = DromelVirtualMachine::findExport(function);
    DromelProgram* program = DromelVirtualMachine::getProgram(1);
    s32* resultInt = (s32*)(uintptr_t)(u32)DromelVirtualMachine::findExport("int gBenchInt")->value;
    f32* resultFloat = (f32*)(uintptr_t)(u32)DromelVirtualMachine::findExport("float gBenchFloat")->value;
    *resultInt = 0;
    *resultFloat = 0.0f;
    DynamicString error;
    for (auto _ : state) {
        int thread = DromelVirtualMachine::createThread(entry->value, 0, program, error);
        if (DromelVirtualMachine::processThreadSynchronously(thread, error) != eProcessTickCompleted) {
            state.SkipWithError((const char*)error);
            return;
        }
    }
    state.counters["pass"] = benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["int"] = *resultInt;
    state.counters["float"] = *resultFloat;
}

// One call of the Lua function, its two results kept.
void runLua(benchmark::State& state, const char* function)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "limit", luaLimit);
    if (luaL_dostring(L, kLua) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    long long resultInt = 0;
    double resultFloat = 0;
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_call(L, 0, 2);
        resultInt = lua_tointeger(L, -2);
        resultFloat = lua_tonumber(L, -1);
        lua_pop(L, 2);
    }
    state.counters["pass"] = benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["int"] = (double)resultInt;
    state.counters["float"] = resultFloat;
    lua_close(L);
}

void BM_dromel_arith(benchmark::State& state) { runScript(state, "void arith()"); }
void BM_lua_arith(benchmark::State& state) { runLua(state, "arith"); }
void BM_dromel_calls(benchmark::State& state) { runScript(state, "void calls()"); }
void BM_lua_calls(benchmark::State& state) { runLua(state, "calls"); }
void BM_dromel_natives(benchmark::State& state) { runScript(state, "void natives()"); }
void BM_lua_natives(benchmark::State& state) { runLua(state, "natives"); }
void BM_dromel_strings(benchmark::State& state) { runScript(state, "void strings()"); }
void BM_lua_strings(benchmark::State& state) { runLua(state, "strings"); }

BENCHMARK(BM_dromel_arith);
BENCHMARK(BM_lua_arith);
BENCHMARK(BM_dromel_calls);
BENCHMARK(BM_lua_calls);
BENCHMARK(BM_dromel_natives);
BENCHMARK(BM_lua_natives);
BENCHMARK(BM_dromel_strings);
BENCHMARK(BM_lua_strings);

} // namespace

RUVU_BENCH_MAIN({ { "BM_dromel_arith", "BM_lua_arith" },
                  { "BM_dromel_calls", "BM_lua_calls" },
                  { "BM_dromel_natives", "BM_lua_natives" },
                  { "BM_dromel_strings", "BM_lua_strings" } })
