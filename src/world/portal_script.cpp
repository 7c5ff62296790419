// The level set's script bindings: the classes "CRoom" and "CPortalLight"
// and the level-wide natives of PortalGlobals (lights, breakers, rooms, the
// sky's angles, the fog and the global wind).
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "world/portal_set.h"
#include "world/portbrek.h"
#include "world/skybox.h"
#include "world/world_hooks.h"

namespace {

// Multiplies an angle in degrees to give radians; 90 degrees become about 1.5708.
const float kDegreesToRadians = 0.0174533f;

// Pairs the signature a script sees with the function that serves it. The signature fixes which
// slots the proxy reads and writes, so the two must be changed together: a new return type or
// parameter moves the slots behind it.
struct SNative {
    const char* declaration;
    ScriptNativeFunction proxy;
};

// Registers a table of natives one by one. A null class name is passed on for the level-wide
// natives, which belong to no object.
void exportNatives(const char* className, const SNative* natives, int count)
{
    for (int i = 0; i < count; i++)
        scriptExportNativeFunction(className, natives[i].declaration, natives[i].proxy);
}

// The object of a member call, or null after reporting the call on null.
template <typename T>
T* objectOf(const CScriptArgs& a, int slot, const char* className, const char* function)
{
    // The slot depends on the native's return type, because the result takes the first slots. The
    // object is in slot 0 for a void native, slot 1 after a one-word result and slot 3 after a
    // vector.
    T* object = (T*)a.getPointer(slot);
    if (object)
        return object;
    // A message longer than 127 characters is cut short. After reporting, null goes back to the
    // proxy, which has to leave without touching the object or writing a result.
    char message[128];
    snprintf(message, sizeof message, "%s::%s - called on NULL object", className, function);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    return nullptr;
}

CRoom* roomOf(const CScriptArgs& a, int slot, const char* function)
{
    return objectOf<CRoom>(a, slot, "CRoom", function);
}

CPortalLight* lightOf(const CScriptArgs& a, int slot, const char* function)
{
    return objectOf<CPortalLight>(a, slot, "CPortalLight", function);
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// ---- CRoom ------------------------------------------------------------------------------

void CRoom_getName_proxy(void* block)
{
    // The name goes into result slot 0, so the object follows in slot 1.
    CScriptArgs a(block);
    if (CRoom* room = roomOf(a, 1, "getName"))
        a.setString(0, room->name);
}

void CRoom_enableParts_proxy(void* block)
{
    // Scripts reach this proxy through the declaration enablePart. Slot 0 takes the result, slot 1
    // the room, slot 2 the part name and slot 3 the flag.
    CScriptArgs a(block);
    CRoom* room = roomOf(a, 1, "enableParts");
    if (!room)
        return;
    const char* name = a.getString(2);
    // The room's own return value is handed to the script; a null name yields 0 without asking the
    // room.
    a.setInt(0, name ? room->enableParts(name, a.getBool(3) ? 1 : 0) : 0);
}

// ---- CPortalLight -----------------------------------------------------------------------

void CPortalLight_enable_proxy(void* block)
{
    // A void native has no result slot, so the light is in slot 0 and the flag in slot 1.
    const CScriptArgs a(block);
    if (CPortalLight* light = lightOf(a, 0, "enable"))
        light->on = a.getBool(1);
}

void CPortalLight_isEnabled_proxy(void* block)
{
    CScriptArgs a(block);
    if (CPortalLight* light = lightOf(a, 1, "isEnabled"))
        a.setBool(0, light->on);
}

void CPortalLight_setColor_proxy(void* block)
{
    const CScriptArgs a(block);
    CPortalLight* light = lightOf(a, 0, "setColor");
    if (!light)
        return;
    // Each channel is limited to 0..1 before scaling, so that it fits eight bits and cannot spill
    // into its neighbour when packed. The cast drops the fraction: 0.5 gives 127.5 and is stored
    // as 127.
    const u32 r = (u32)(clampf(a.getFloat(1), 0.0f, 1.0f) * 255.0f);
    const u32 g = (u32)(clampf(a.getFloat(2), 0.0f, 1.0f) * 255.0f);
    const u32 b = (u32)(clampf(a.getFloat(3), 0.0f, 1.0f) * 255.0f);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The colour (1, 0.5, 0) is
    // stored as 0xFF7F00; getColor unpacks the same layout.
    light->colour = (r << 16) | (g << 8) | b;
}

void CPortalLight_getColor_proxy(void* block)
{
    CScriptArgs a(block);
    // The vector result fills slots 0 to 2, which puts the light in slot 3.
    CPortalLight* light = lightOf(a, 3, "getColor");
    if (!light)
        return;
    const u32 c = light->colour;
    // Dividing by 255 returns the stored step, not the exact number given to setColor: 0.5 was
    // kept as 127 and reads back as about 0.498.
    a.setVector(0, CVector((float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                           (float)(c & 0xFF) / 255.0f));
}

void CPortalLight_setIntensity_proxy(void* block)
{
    const CScriptArgs a(block);
    // Negative intensities are accepted down to -4. A value outside the range is pulled to its
    // nearer end, so 10 is stored as 4 and getIntensity then reports 4.
    if (CPortalLight* light = lightOf(a, 0, "setIntensity"))
        light->intensity = clampf(a.getFloat(1), -4.0f, 4.0f);
}

void CPortalLight_getIntensity_proxy(void* block)
{
    CScriptArgs a(block);
    if (CPortalLight* light = lightOf(a, 1, "getIntensity"))
        a.setFloat(0, light->intensity);
}

// ---- PortalGlobals ----------------------------------------------------------------------

void setPointer(CScriptArgs& a, int slot, const void* object)
{
    // An object travels as one 32-bit word, and a null pointer is written as 0, which is what a
    // script gets when a search finds nothing.
    a.setWord(slot, (u32)(uintptr_t)object);
}

void PortalGlobals_findLightByName_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    CPortalLight* found = nullptr;
    // The comparison ignores case and the first light that matches wins, since the loop stops once
    // found is set. A null name ends the loop before the first comparison.
    for (int i = 0; name && i < gPortalSet->getPortalLightCount() && !found; i++)
        if (strcasecmp(gPortalSet->getPortalLight(i)->name, name) == 0)
            found = gPortalSet->getPortalLight(i);
    setPointer(a, 0, found);
}

void PortalGlobals_enableAllLights_proxy(void* block)
{
    const CScriptArgs a(block);
    const bool on = a.getBool(0);
    // Only the switch changes; each light keeps its colour and intensity for when it is turned on
    // again.
    for (int i = 0; i < gPortalSet->getPortalLightCount(); i++)
        gPortalSet->getPortalLight(i)->on = on;
}

void PortalGlobals_resetBreakers_proxy(void*)
{
    // The set drops the flying pieces before it resets its breakers; the second call drops pieces
    // again once the breakers are reset.
    gPortalSet->resetBreakers();
    gPortalSet->resetChunks();
}

void PortalGlobals_findBreakerByName_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    // A null name is turned into -1 here, the same index the set returns when no breaker matches,
    // so both cases give the script a null object.
    const int index = name ? gPortalSet->findBreakerByName(name) : -1;
    setPointer(a, 0, index >= 0 ? gPortalSet->getBreaker(index) : nullptr);
}

void PortalGlobals_findRoomByName_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    CRoom* found = nullptr;
    // Works as the light search does: case is ignored, the first match is taken and a null name
    // finds nothing.
    for (int i = 0; name && i < gPortalSet->getRoomCount() && !found; i++)
        if (strcasecmp(gPortalSet->getRoom(i)->name, name) == 0)
            found = gPortalSet->getRoom(i);
    setPointer(a, 0, found);
}

void PortalGlobals_findRoomForPoint_proxy(void* block)
{
    CScriptArgs a(block);
    const int room = gPortalSet->findRoomForPoint(a.getVector(1));
    // A negative index means that no room was found. The script then gets null, and the warning is
    // all that tells the level's maker why.
    if (room < 0)
        debugPrintf("WARNING: findRoomForPoint - failed?  There aren't any rooms!\n");
    setPointer(a, 0, room >= 0 ? gPortalSet->getRoom(room) : nullptr);
}

void PortalGlobals_setSkyboxAngle_proxy(void* block)
{
    const CScriptArgs a(block);
    // Without a sky box the call does nothing. The script's angles are in degrees and are
    // converted here, in the order pitch, bank, heading; the last argument is false unless the
    // script gives it.
    if (gSkyBox)
        gSkyBox->setAngles(a.getFloat(0) * kDegreesToRadians, a.getFloat(1) * kDegreesToRadians,
                           a.getFloat(2) * kDegreesToRadians, a.getBool(3));
}

void PortalGlobals_setFog_proxy(void* block)
{
    const CScriptArgs a(block);
    // The seven values are handed over in the declared order without any range check here. They
    // last until the set is unloaded, which puts the default fog back.
    gPortalSet->setFog(a.getInt(0), a.getInt(1), a.getInt(2), a.getFloat(3), a.getFloat(4), a.getFloat(5),
                       a.getFloat(6));
}

void PortalGlobals_setGlobalWindHeading_proxy(void* block)
{
    // Unlike the sky's angles, the heading is passed on as the script gave it, with no conversion
    // at this point.
    gGlobalWind->setHeading(CScriptArgs(block).getFloat(0));
}

void PortalGlobals_setGlobalWindPitch_proxy(void* block)
{
    gGlobalWind->setPitch(CScriptArgs(block).getFloat(0));
}

void PortalGlobals_setGlobalWindMagnitudeMax_proxy(void* block)
{
    gGlobalWind->setMagnitudeMax(CScriptArgs(block).getFloat(0));
}

void PortalGlobals_setGlobalWindMagnitudeMin_proxy(void* block)
{
    gGlobalWind->setMagnitudeMin(CScriptArgs(block).getFloat(0));
}

} // namespace

void CRoom::initClass()
{
    // The class is exported first, then its natives are attached under the same name.
    scriptExportClass("CRoom", nullptr, -1);
    static const SNative natives[] = {
        { "string getName()", CRoom_getName_proxy },
        { "int enablePart(string partName, bool flag)", CRoom_enableParts_proxy },
    };
    exportNatives("CRoom", natives, (int)(sizeof natives / sizeof natives[0]));
}

void CPortalLight::initClass()
{
    scriptExportClass("CPortalLight", nullptr, -1);
    static const SNative natives[] = {
        { "void enable(bool flag)", CPortalLight_enable_proxy },
        { "bool isEnabled()", CPortalLight_isEnabled_proxy },
        { "void setColor(float r, float g, float b)", CPortalLight_setColor_proxy },
        { "vector getColor()", CPortalLight_getColor_proxy },
        { "void setIntensity(float intensity)", CPortalLight_setIntensity_proxy },
        { "float getIntensity()", CPortalLight_getIntensity_proxy },
    };
    exportNatives("CPortalLight", natives, (int)(sizeof natives / sizeof natives[0]));
}

void PortalGlobals::initClass()
{
    static const SNative natives[] = {
        { "@CPortalLight findLightByName(string name)", PortalGlobals_findLightByName_proxy },
        { "void enableAllLights(bool flag)", PortalGlobals_enableAllLights_proxy },
        { "void resetBreakers()", PortalGlobals_resetBreakers_proxy },
        { "@CBreaker findBreakerByName(string name)", PortalGlobals_findBreakerByName_proxy },
        { "@CRoom findRoomByName(string name)", PortalGlobals_findRoomByName_proxy },
        { "@CRoom findRoomForPoint(vector wPos)", PortalGlobals_findRoomForPoint_proxy },
        { "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)",
          PortalGlobals_setSkyboxAngle_proxy },
        { "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, float rampTime)",
          PortalGlobals_setFog_proxy },
        { "void setGlobalWindHeading(float angle)", PortalGlobals_setGlobalWindHeading_proxy },
        { "void setGlobalWindPitch(float angle)", PortalGlobals_setGlobalWindPitch_proxy },
        { "void setGlobalWindMagnitudeMax(float mag)", PortalGlobals_setGlobalWindMagnitudeMax_proxy },
        { "void setGlobalWindMagnitudeMin(float mag)", PortalGlobals_setGlobalWindMagnitudeMin_proxy },
    };
    // With a null class name these natives have no object, so their proxies find the first
    // argument right after the result, or in slot 0 when there is no result.
    exportNatives(nullptr, natives, (int)(sizeof natives / sizeof natives[0]));
}
