/*
 * Computes time factors as a product of the cheat factor, the global ramp and, while no script
 * ramp is active, a ramp per object type. setTimeFactor restarts the global ramp, process moves
 * that ramp and the clock forward, and getFactorAt combines the parts on demand. A
 * CLocalTimeFactor holds just a type and a start time and asks the master through gTimeFactor, so
 * its elapsed time advances only when the master is processed.
 */
#include "core/timefact.h"

#include <float.h>

#include "core/math/vector.h"
#include "core/script_binding.h"

CTimeFactor the_time_factor_master;
CTimeFactor* gTimeFactor = &the_time_factor_master;

namespace {

// A factor a ramp can hold: never negative (time would run backwards) and
// never infinite, so that the logarithms stay numbers or −∞.
float sanitizeFactor(float f)
{
    // Negated so that NaN, which fails every comparison, also becomes 0.
    if (!(f >= 0.0f))
        return 0.0f;
    if (f > FLT_MAX)
        return FLT_MAX;
    return f;
}

} // namespace

void STimeFactorRamp::set(float from, float to, float time)
{
    start = sanitizeFactor(from);
    end = sanitizeFactor(to);
    duration = time;
    elapsed = 0.0f;
    lnStart = mathLog(start);   // −∞ for 0
    lnEnd = mathLog(end);
}

float STimeFactorRamp::valueAt(float e) const
{
    // A zero duration lands here too, so the division below never has a zero divisor.
    if (!(e >= 0.0f && e < duration))
        return end;
    // From 1 to 0.25 over 2 s, at 1 s: u = 0.5 and the result is exp(0.5 · ln 0.25) = 0.5.
    float u = e / duration;
    // At u = 0 the end's weight is 0; leaving its term out keeps a ramp toward
    // 0 (ln 0 = −∞, and 0 · −∞ is NaN) at its start value there.
    float exponent = (1.0f - u) * lnStart;
    if (u != 0.0f)
        exponent += u * lnEnd;
    return mathExp(exponent);
}

void CTimeFactor::reset()
{
    for (STimeFactorRamp& ramp : typeRamps)
        ramp.set(1.0f, 1.0f, 0.0f);
    globalRamp.set(1.0f, 1.0f, 0.0f);
    scriptRampActive = false;
    cheatFactor = 1.0f;
    startTime = 0.0f;
    clock = 0.0f;
}

void CTimeFactor::process(float dt)
{
    clock += dt;
    // Tested before elapsed grows, so the type ramps return one call after the ramp to 1 has run
    // out. A ramp to another target keeps the flag set, since its factor must go on holding.
    if (scriptRampActive && globalRamp.end == 1.0f && globalRamp.elapsed >= globalRamp.duration)
        scriptRampActive = false;
    globalRamp.elapsed += dt;
}

float CTimeFactor::getFactorAt(int type, float elapsed) const
{
    // The cast turns negative types into large numbers, so one test catches both ends.
    if ((unsigned)type > eTimeFactorGlobal)
        type = eTimeFactorGlobal;
    if (scriptRampActive)
        return cheatFactor * globalRamp.value();
    return cheatFactor * globalRamp.value() * typeRamps[type].valueAt(elapsed);
}

float CTimeFactor::getRealTimeFactor(ETimeFactorObjectType type) const
{
    return getFactorAt(type, clock - startTime);
}

void CTimeFactor::setTimeFactor(float timeFactor, float rampTime)
{
    scriptRampActive = true;
    // Must be read before set(), which rewinds elapsed and replaces both ends of the ramp.
    float current = cheatFactor * globalRamp.value();
    globalRamp.set(current, timeFactor, rampTime);
}

void CLocalTimeFactor::reset()
{
    objType = eTimeFactorUnset;
    startTime = 0.0f;
}

void CLocalTimeFactor::resetStartTime() { startTime = gTimeFactor->getClock(); }

float CLocalTimeFactor::getTimeFactor()
{
    // The correction is stored, so getObjType() answers eTimeFactorGlobal from then on.
    if ((unsigned)objType > eTimeFactorGlobal)
        objType = eTimeFactorGlobal;
    return gTimeFactor->getFactorAt(objType, gTimeFactor->getClock() - startTime);
}

float CLocalTimeFactor::getDt() { return getUnscaledFrameTime() * getTimeFactor(); }

// ---- Script bindings ------------------------------------------------------------------

namespace {

// Both take (float timeFactor, float rampTime) and set the global ramp.
void TimefactGlobals_setTimeFactor_proxy(void* block)
{
    CScriptArgs args(block);
    gTimeFactor->setTimeFactor(args.getFloat(0), args.getFloat(1));
}

void TimefactGlobals_rampTimeFactor_proxy(void* block)
{
    CScriptArgs args(block);
    gTimeFactor->rampTimeFactor(args.getFloat(0), args.getFloat(1));
}

} // namespace

void TimefactGlobals::initClass()
{
    scriptExportNativeFunction(nullptr, "void setTimeFactor(float timeFactor, float rampTime = 0.0f)",
                               TimefactGlobals_setTimeFactor_proxy);
    scriptExportNativeFunction(nullptr, "void rampTimeFactor(float timeFactor, float rampTime)",
                               TimefactGlobals_rampTimeFactor_proxy);
}
