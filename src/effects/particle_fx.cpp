/*
 * Forwards the particle effect operations of two facades to gVizarovev and gives the scripts three
 * global functions on that same object. One static object is installed behind both facades, so a
 * call through either reaches the same effects. It adds no state of its own: handles, errors and
 * results pass through as they come. The script proxies skip the facade and call gVizarovev
 * directly, reading their arguments from numbered slots of a block, and initClass binds them to
 * their script signatures.
 */
#include "effects/particle_fx.h"

#include <stdio.h>

#include "core/io/package.h"
#include "core/math/dirmat.h"
#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "effects/vizarovev.h"

static ProfileTag gTagAddToDisplayList("CParticleFx_addToDisplayList");
static ProfileTag gTagProcess("CParticleFx_process");

// Installed by address behind both facades, so it has static storage and outlives every call made
// through them after main begins.
static CEffectsParticleFx theParticleFx;

void installParticleFx()
{
    // The class derives from both facade types, which is what lets a single object be given to
    // both hooks.
    gFx.install(&theParticleFx);
    gDeformableModelFx.install(&theParticleFx);
}

void CEffectsParticleFx::resetEffectInstances()
{
    gVizarovev->resetEffectInstances();
}

void CEffectsParticleFx::resetEffectCache()
{
    gVizarovev->resetEffectCache();
}

void CEffectsParticleFx::addPackageLoadHandlers()
{
    // The handler is named by its class and not by an object, so it is registered without
    // gVizarovev being read here.
    addPackageLoadHandler("_zfa", CVizarovev::packageHandler__zfa);
}

void CEffectsParticleFx::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    // The facade's method has no parameter for the second argument, so a caller through it gets
    // the 0 fixed here.
    gVizarovev->addToDisplayList(list, 0);
    PROFILE_EXIT(gTagAddToDisplayList);
}

void CEffectsParticleFx::addDebugToDisplayList(CDisplayList& list)
{
    gVizarovev->addDebugToDisplayList(&list);
}

void CEffectsParticleFx::setViewForProcess(const CVector& position, const CEulerAngles& orientation)
{
    gVizarovev->setViewForProcess(position, orientation);
}

void CEffectsParticleFx::process(float dt, int group)
{
    // Enter and exit must pair on the same tag, so an early return added between them would need
    // its own exit.
    PROFILE_ENTER(gTagProcess);
    gVizarovev->process(dt, group);
    PROFILE_EXIT(gTagProcess);
}

int CEffectsParticleFx::getMemoryUsageReport(COutStream& out, bool detailed)
{
    return gVizarovev->getMemoryUsageReport(out, detailed);
}

int CEffectsParticleFx::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    return gVizarovev->cacheEffect(name, error, warnings);
}

int CEffectsParticleFx::startEffect(const char* name, int group, bool useEffectsHeap)
{
    return gVizarovev->startEffect(name, group, useEffectsHeap);
}

int CEffectsParticleFx::killEffect(int handle)
{
    return gVizarovev->killEffect(handle);
}

int CEffectsParticleFx::releaseEffect(int handle)
{
    return gVizarovev->releaseEffect(handle);
}

int CEffectsParticleFx::isEffectActive(int handle)
{
    // The answer is brought to exactly 1 or 0, whatever non-zero value stands for active
    // underneath.
    return gVizarovev->isEffectActive(handle) ? 1 : 0;
}

int CEffectsParticleFx::setEffectPosition(int handle, const CVector& pos)
{
    return gVizarovev->setEffectPosition(handle, pos);
}

int CEffectsParticleFx::setEffectOrientation(int handle, const CEulerAngles& angles)
{
    return gVizarovev->setEffectOrientation(handle, angles);
}

int CEffectsParticleFx::setEffectOrientation(int handle, const CMatrix& mat)
{
    return gVizarovev->setEffectOrientation(handle, mat);
}

int CEffectsParticleFx::setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& angles)
{
    return gVizarovev->setEffectPositionAndOrientation(handle, pos, angles);
}

int CEffectsParticleFx::setEffectDuration(int handle, float seconds)
{
    return gVizarovev->setEffectDuration(handle, seconds);
}

int CEffectsParticleFx::attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat)
{
    return gVizarovev->attachEffectPositionAndOrientation(handle, pos, mat);
}

int CEffectsParticleFx::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                   const CVector* pos, const CMatrix* mat, int bone)
{
    return gVizarovev->attachEffectToDeformableModelBone(handle, model, pos, mat, bone);
}

int CEffectsParticleFx::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                  const CVector* pos, const CMatrix* mat, const char* tag)
{
    return gVizarovev->attachEffectToDeformableModelTag(handle, model, pos, mat, tag);
}

int CEffectsParticleFx::attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model,
                                               const CVector* pos, const CMatrix* mat)
{
    return gVizarovev->attachEffectToDeformableModel(handle, model, pos, mat);
}

int CEffectsParticleFx::detachEffect(int handle)
{
    return gVizarovev->detachEffect(handle);
}

// ---- Script functions ------------------------------------------------------------------------------

namespace {

// The script function returns nothing, so its first argument sits in slot 0. A result of 0 counts
// as failure and is printed with the error text; the script itself is not told, and the warnings
// end with this call.
void ParticleFxGlobals_cacheEffect_proxy(void* block)
{
    const char* name = CScriptArgs(block).getString(0);
    DynamicString error;
    CStrList warnings;
    if (!gVizarovev->cacheEffect(name ? name : "", error, warnings))
        debugPrintf("Couldn't cache '%s'.  %s\n", name ? name : "", (const char*)error);
}

// Slot 0 is the return value here, so the name is in slot 1. A vector takes three slots: the
// position fills 2 to 4 and the orientation begins at 5.
void ParticleFxGlobals_startEffect_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    // The effect must already be known by name; this function loads nothing. A null name is caught
    // first, so getEffect is not asked about it.
    if (!name || !gVizarovev->getEffect(name)) {
        char message[320];
        // snprintf cuts a long name to the buffer and still ends the text with a zero.
        snprintf(message, sizeof message, "Cannot find effect '%s', did you cache it?", name ? name : "");
        // The return slot is filled before the exception is raised, so it holds 0 on this path
        // too.
        a.setInt(0, 0);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return;
    }
    const CVector position = a.getVector(2);
    const CVector angles = a.getVector(5);
    // Scripts can't choose the group or the heap: their effects start in group 0 with the effects
    // heap asked for. The handle must exist before the effect can be placed, hence the two calls.
    const int handle = gVizarovev->startEffect(name, 0, true);
    gVizarovev->setEffectPositionAndOrientation(handle, position, CEulerAngles(angles.x, angles.y, angles.z));
    a.setInt(0, handle);
}

void ParticleFxGlobals_killEffect_proxy(void* block)
{
    gVizarovev->killEffect(CScriptArgs(block).getInt(0));
}

} // namespace

void ParticleFxGlobals::initClass()
{
    // The slots a proxy reads follow from the signature text. Adding a parameter, or giving a
    // function a return value, moves the slot numbers in its proxy.
    scriptExportNativeFunction(nullptr, "void cacheEffect(string effectName)", ParticleFxGlobals_cacheEffect_proxy);
    scriptExportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                               ParticleFxGlobals_startEffect_proxy);
    scriptExportNativeFunction(nullptr, "void killEffect(int handle)", ParticleFxGlobals_killEffect_proxy);
}
