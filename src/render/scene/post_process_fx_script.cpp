// The scripts' "CPostProcessFx" class, its global "postProcessFx" and the
// "SDOFPlanes" structure. A proxy reads the object from the first slot of
// its argument block and its arguments from the slots after it; a null
// object is a script error naming the operation.
#include <stddef.h>
#include <stdio.h>

#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "render/scene/post_process_fx.h"

namespace {

// False, with the script error raised, for a null object.
bool haveObject(const CScriptArgs& a, const char* operation)
{
    // Slot 0 holds the object. It is only tested, since the setters and the fields the proxies
    // write are static.
    if (a.getPointer(0))
        return true;
    // snprintf cuts a longer text to fit and still ends it with a zero. The operation "reset"
    // gives "CPostProcessFx::reset - called on NULL object".
    char message[128];
    snprintf(message, sizeof message, "CPostProcessFx::%s - called on NULL object", operation);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    // The proxies rely on this result to stop before they touch any parameter.
    return false;
}

// Defines a proxy for a setter with one float, read from slot 1. The name is pasted into the
// function's name and also turned into the text of the error, so it must match the spelling used
// in the table of initClass_IMPL.
#define FLOAT_SETTER(name, call)                                    \
    void CPostProcessFx_##name##_proxy(void* block)                 \
    {                                                               \
        const CScriptArgs a(block);                                 \
        if (haveObject(a, #name))                                   \
            call(a.getFloat(1));                                    \
    }

// This line defines CPostProcessFx_setBloomIntensity_proxy, which names "setBloomIntensity" when
// the object is null.
FLOAT_SETTER(setBloomIntensity, CPostProcessFx::setBloomIntensity)
FLOAT_SETTER(setExposure, CPostProcessFx::setExposure)
FLOAT_SETTER(setEmissive, CPostProcessFx::setEmissive)
FLOAT_SETTER(setSaturation, CPostProcessFx::setSaturation)
FLOAT_SETTER(setContrast, CPostProcessFx::setContrast)
FLOAT_SETTER(setBrightness, CPostProcessFx::setBrightness)
#undef FLOAT_SETTER

#define LEVEL_SETTER(name, channel, which)                          \
    void CPostProcessFx_##name##_proxy(void* block)                 \
    {                                                               \
        const CScriptArgs a(block);                                 \
        if (haveObject(a, #name))                                   \
            CPostProcessFx::setColourLevel(channel, which, a.getFloat(1)); \
    }

LEVEL_SETTER(setRedMin, 0, 0)
LEVEL_SETTER(setRedScale, 0, 1)
LEVEL_SETTER(setRedMax, 0, 2)
LEVEL_SETTER(setGreenMin, 1, 0)
LEVEL_SETTER(setGreenScale, 1, 1)
LEVEL_SETTER(setGreenMax, 1, 2)
LEVEL_SETTER(setBlueMin, 2, 0)
LEVEL_SETTER(setBlueScale, 2, 1)
LEVEL_SETTER(setBlueMax, 2, 2)
#undef LEVEL_SETTER

void CPostProcessFx_reset_proxy(void* block)
{
    // The temporary lives until haveObject returns, which is enough because reset takes no further
    // arguments.
    if (haveObject(CScriptArgs(block), "reset"))
        CPostProcessFx::reset();
}

// Writes the switch directly, so it changes at once and leaves lerpTimer alone.
void CPostProcessFx_dromel_enableDOF_proxy(void* block)
{
    const CScriptArgs a(block);
    if (haveObject(a, "dromel_enableDOF"))
        CPostProcessFx::enableDOF = a.getBool(1);
}

// Like the depth of field switch, this takes effect without a one-second move.
void CPostProcessFx_dromel_enableHDR_proxy(void* block)
{
    const CScriptArgs a(block);
    if (haveObject(a, "dromel_enableHDR"))
        CPostProcessFx::enableHDR = a.getBool(1);
}

void CPostProcessFx_setDOFPlanes_proxy(void* block)
{
    const CScriptArgs a(block);
    if (!haveObject(a, "setDOFPlanes"))
        return;
    // Slot 1 is read twice, as a pointer to use here and as a plain word for the address check
    // below.
    const SDOFPlanes* info = (const SDOFPlanes*)a.getPointer(1);
    // The whole structure, 16 bytes from its start, must lie in memory the script system knows
    // before it is dereferenced. The null test comes first and skips that lookup.
    if (!info || !scriptIsKnownAddress(a.getWord(1), sizeof(SDOFPlanes))) {
        // A refused structure only prints a message and leaves the planes as they were; unlike a
        // null object it raises no script error.
        debugPrintf("info is null! (postProcessFX_reset)\n");
        return;
    }
    CPostProcessFx::setDOFPlanes(*info);
}

void CPostProcessFx_setBrightThreshold_proxy(void* block)
{
    const CScriptArgs a(block);
    // The order of the && matters: with a null object the setter is not called and only
    // haveObject's error is raised. A threshold of 0 makes the setter return false, which raises
    // the second error.
    if (haveObject(a, "setBrightThreshold") && !CPostProcessFx::setBrightThreshold(a.getFloat(1)))
        scriptNativeFunctionException("CPostProcessFx::setBrightThreshold - threshold must be greater than 0",
                                      kScriptNativeExceptionCode);
}

void CPostProcessFx_setDOFSettings_Gen2_proxy(void* block)
{
    const CScriptArgs a(block);
    if (!haveObject(a, "setDOFSettings_Gen2"))
        return;
    // The setter returns null on success, so the body runs only for a refusal and passes its
    // reason on as the script error.
    if (const char* refusal = CPostProcessFx::setDOFSettingsGen2(a.getInt(1), a.getInt(2), a.getInt(3)))
        scriptNativeFunctionException(refusal, kScriptNativeExceptionCode);
}

void CPostProcessFx_setGrainEnable_proxy(void* block)
{
    const CScriptArgs a(block);
    if (haveObject(a, "setGrainEnable")) {
        CPostProcessFx::enableFilmGrain = a.getBool(1);
        // Restarts the timer shared by all the interpolated parameters, as startInterpolation
        // does; that method is private and cannot be called from here. The grain value itself has
        // no last and desired pair and changes at once.
        CPostProcessFx::lerpTimer = 1.0f;
    }
}

void CPostProcessFx_setGrainSize_proxy(void* block)
{
    const CScriptArgs a(block);
    if (haveObject(a, "setGrainSize")) {
        // Stored as given, without a range check.
        CPostProcessFx::grainSize = a.getFloat(1);
        CPostProcessFx::lerpTimer = 1.0f;
    }
}

void CPostProcessFx_setGrainValue_proxy(void* block)
{
    const CScriptArgs a(block);
    if (haveObject(a, "setGrainValue")) {
        CPostProcessFx::grainValue = a.getFloat(1);
        CPostProcessFx::lerpTimer = 1.0f;
    }
}

// Slot 0 is the new structure's own memory. A null one is ignored without a script error, unlike
// in the class's proxies.
void SDOFPlanes_constructor_proxy(void* block)
{
    SDOFPlanes* planes = (SDOFPlanes*)CScriptArgs(block).getPointer(0);
    // Copies the planes in force now, not desiredPlanes, so a structure made during a move starts
    // from the values reached so far. A script can then change one depth and keep the other three.
    if (planes)
        *planes = CPostProcessFx::dofPlanes;
}

// Four floats own nothing, so there is nothing to release.
void SDOFPlanes_destructor_proxy(void*) {}

} // namespace

void SDOFPlanes::initClass()
{
    // Four floats of 4 bytes each. A field added to the structure stops the build here until the
    // exports below are brought into line.
    static_assert(sizeof(SDOFPlanes) == 16, "the script structure is 16 bytes");
    scriptExportClass("SDOFPlanes", nullptr, sizeof(SDOFPlanes));
    scriptExportNativeFunction("SDOFPlanes", "void constructor()", SDOFPlanes_constructor_proxy);
    scriptExportNativeFunction("SDOFPlanes", "void destructor()", SDOFPlanes_destructor_proxy);
    // The offsets come from the C++ structure, 0, 4, 8 and 12 for the four floats, so reordering
    // its fields keeps the script names on the right values.
    scriptExportMemberVariable("SDOFPlanes", "float nearStartDepth", offsetof(SDOFPlanes, nearStartDepth));
    scriptExportMemberVariable("SDOFPlanes", "float nearEndDepth", offsetof(SDOFPlanes, nearEndDepth));
    scriptExportMemberVariable("SDOFPlanes", "float farStartDepth", offsetof(SDOFPlanes, farStartDepth));
    scriptExportMemberVariable("SDOFPlanes", "float farEndDepth", offsetof(SDOFPlanes, farEndDepth));
}

void CPostProcessFx::initClass()
{
    // The class goes first because the global's declaration and the functions added by
    // initClass_IMPL both name it. SDOFPlanes, which setDOFPlanes takes, is not exported from here
    // and needs its own initClass call.
    scriptExportClass("CPostProcessFx", nullptr, -1);
    DromelVirtualMachine::exportGlobalVariable("CPostProcessFx postProcessFx", gPostProcessFx, nullptr, nullptr);
    initClass_IMPL();
}

void CPostProcessFx::initClass_IMPL()
{
    // Pairs a script declaration with the proxy that serves it.
    struct SNative {
        const char* declaration;
        ScriptNativeFunction proxy;
    };
    // The parameters in a declaration must agree in order and type with the slots its proxy reads:
    // startDistance, step and opacity are slots 1, 2 and 3. The compiler cannot check this, so
    // change both together.
    static const SNative kNatives[] = {
        {"void reset()", CPostProcessFx_reset_proxy},
        {"void enableDOF(bool flag)", CPostProcessFx_dromel_enableDOF_proxy},
        {"void setDOFPlanes(@SDOFPlanes info)", CPostProcessFx_setDOFPlanes_proxy},
        {"void enableHDR(bool flag)", CPostProcessFx_dromel_enableHDR_proxy},
        {"void setBloomIntensity(float intensity)", CPostProcessFx_setBloomIntensity_proxy},
        {"void setExposure(float exp)", CPostProcessFx_setExposure_proxy},
        {"void setEmissive(float v)", CPostProcessFx_setEmissive_proxy},
        {"void setSaturation(float v)", CPostProcessFx_setSaturation_proxy},
        {"void setContrast(float contrast)", CPostProcessFx_setContrast_proxy},
        {"void setBrightness(float brightness)", CPostProcessFx_setBrightness_proxy},
        {"void setBrightThreshold(float threshold)", CPostProcessFx_setBrightThreshold_proxy},
        {"void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
         CPostProcessFx_setDOFSettings_Gen2_proxy},
        {"void setRedMin(float value)", CPostProcessFx_setRedMin_proxy},
        {"void setRedScale(float value)", CPostProcessFx_setRedScale_proxy},
        {"void setRedMax(float value)", CPostProcessFx_setRedMax_proxy},
        {"void setGreenMin(float value)", CPostProcessFx_setGreenMin_proxy},
        {"void setGreenScale(float value)", CPostProcessFx_setGreenScale_proxy},
        {"void setGreenMax(float value)", CPostProcessFx_setGreenMax_proxy},
        {"void setBlueMin(float value)", CPostProcessFx_setBlueMin_proxy},
        {"void setBlueScale(float value)", CPostProcessFx_setBlueScale_proxy},
        {"void setBlueMax(float value)", CPostProcessFx_setBlueMax_proxy},
        {"void setGrainEnable(bool value)", CPostProcessFx_setGrainEnable_proxy},
        {"void setGrainSize(float value)", CPostProcessFx_setGrainSize_proxy},
        {"void setGrainValue(float value)", CPostProcessFx_setGrainValue_proxy},
    };
    for (const SNative& n : kNatives)
        scriptExportNativeFunction("CPostProcessFx", n.declaration, n.proxy);
}
