// Feeds the tweak file reader arbitrary text, then checks that what it
// loaded saves and loads back to the same values.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "core/vartable.h"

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

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    registerVariables();
    gSpeed = gScale = 0;
    gLives = 0;
    gOn = false;
    CInStreamMemory in(data, (int)size);
    gGVars->loadIni(in);

    COutStreamMemory out;
    gGVars->saveIni(out, false);
    float speed = gSpeed;
    int lives = gLives;
    bool on = gOn;
    CInStreamMemory back;
    out.detachToInStreamMemory(back);
    gSpeed = 0;
    gLives = 0;
    gOn = !on;
    gGVars->loadIni(back);
    // %g keeps six digits: compare within that.
    bool speedKept = isinf(speed) ? gSpeed == speed : fabsf(gSpeed - speed) <= fabsf(speed) * 1e-5f + 1e-37f;
    if (!speedKept || gLives != lives || gOn != on)
        abort();
    return 0;
}
