// Feeds the tweak file reader arbitrary text, then checks that what it
// loaded saves and loads back to the same values.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/vartable.h"
#include "fuzz_support.h"

namespace {

float gSpeed, gScale;
int gLives;
bool gOn;

void registerVariables()
{
    static bool done;
    if (done)
        return;
    done = true;
    gGVars->insertPersistentFloat("Player", "speed", &gSpeed, 0, 10, 1);
    gGVars->insertPersistentFloat("a", "b", &gScale, 0, 10, 1);
    gGVars->insert("World", "lives", &gLives, eGlobalVarInt, 0, 9, 1, true);
    gGVars->insert("World", "on", &gOn, eGlobalVarBool, 0, 1, 1, true);
}

} // namespace

namespace {

// %g keeps six digits: a float comes back within that.
bool sameWithinSixDigits(float back, float before)
{
    return fabsf(back - before) <= fabsf(before) * 1e-5f + 1e-37f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    registerVariables();
    gSpeed = gScale = 0;
    gLives = 0;
    gOn = false;
    CInStreamMemory in(data, (int)size);
    gGVars->loadIni(in);
    // Whatever the file says, each variable stays within its declared range.
    if (!(gSpeed >= 0 && gSpeed <= 10) || !(gScale >= 0 && gScale <= 10) || gLives < 0 || gLives > 9)
        abort();

    COutStreamMemory out;
    gGVars->saveIni(out, false);
    float speed = gSpeed;
    float scale = gScale;
    int lives = gLives;
    bool on = gOn;
    CInStreamMemory back;
    out.detachToInStreamMemory(back);
    gSpeed = gScale = 0;
    gLives = 0;
    gOn = !on;
    gGVars->loadIni(back);
    if (!sameWithinSixDigits(gSpeed, speed) || !sameWithinSixDigits(gScale, scale) || gLives != lives || gOn != on)
        abort();
    return 0;
}
