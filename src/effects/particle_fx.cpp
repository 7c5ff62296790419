#include "render/scene/particle_fx.h"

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

static CParticleFx theParticleFx;
CParticleFx* gFx = &theParticleFx;

void CParticleFx::resetEffectInstances()
{
    gVizarovev->resetEffectInstances();
}

void CParticleFx::resetEffectCache()
{
    gVizarovev->resetEffectCache();
}

void CParticleFx::addPackageLoadHandlers()
{
    addPackageLoadHandler("_zfa", CVizarovev::packageHandler__zfa);
}

void CParticleFx::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    gVizarovev->addToDisplayList(list, 0);
    PROFILE_EXIT(gTagAddToDisplayList);
}

void CParticleFx::addDebugToDisplayList(CDisplayList& list)
{
    gVizarovev->addDebugToDisplayList(&list);
}

void CParticleFx::setViewForProcess(const CVector& position, const CEulerAngles& orientation)
{
    gVizarovev->setViewForProcess(position, orientation);
}

void CParticleFx::process(float dt, int group)
{
    PROFILE_ENTER(gTagProcess);
    gVizarovev->process(dt, group);
    PROFILE_EXIT(gTagProcess);
}

int CParticleFx::getMemoryUsageReport(COutStream& out, bool detailed)
{
    return gVizarovev->getMemoryUsageReport(out, detailed);
}

int CParticleFx::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    return gVizarovev->cacheEffect(name, error, warnings);
}

int CParticleFx::startEffect(const char* name, int group, bool useEffectsHeap)
{
    return gVizarovev->startEffect(name, group, useEffectsHeap);
}

int CParticleFx::killEffect(int handle)
{
    return gVizarovev->killEffect(handle);
}

int CParticleFx::releaseEffect(int handle)
{
    return gVizarovev->releaseEffect(handle);
}

int CParticleFx::isEffectActive(int handle)
{
    return gVizarovev->isEffectActive(handle) ? 1 : 0;
}

int CParticleFx::setEffectPosition(int handle, const CVector& pos)
{
    return gVizarovev->setEffectPosition(handle, pos);
}

int CParticleFx::setEffectOrientation(int handle, const CEulerAngles& angles)
{
    return gVizarovev->setEffectOrientation(handle, angles);
}

int CParticleFx::setEffectOrientation(int handle, const CMatrix& mat)
{
    return gVizarovev->setEffectOrientation(handle, mat);
}

int CParticleFx::setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& angles)
{
    return gVizarovev->setEffectPositionAndOrientation(handle, pos, angles);
}

int CParticleFx::setEffectDuration(int handle, float seconds)
{
    return gVizarovev->setEffectDuration(handle, seconds);
}

int CParticleFx::attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* mat)
{
    return gVizarovev->attachEffectPositionAndOrientation(handle, pos, mat);
}

int CParticleFx::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                   const CVector* pos, const CMatrix* mat, int bone)
{
    return gVizarovev->attachEffectToDeformableModelBone(handle, model, pos, mat, bone);
}

int CParticleFx::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                  const CVector* pos, const CMatrix* mat, const char* tag)
{
    return gVizarovev->attachEffectToDeformableModelTag(handle, model, pos, mat, tag);
}

int CParticleFx::attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model,
                                               const CVector* pos, const CMatrix* mat)
{
    return gVizarovev->attachEffectToDeformableModel(handle, model, pos, mat);
}

int CParticleFx::detachEffect(int handle)
{
    return gVizarovev->detachEffect(handle);
}

// ---- Script functions ------------------------------------------------------------------------------

namespace {

void ParticleFxGlobals_cacheEffect_proxy(void* block)
{
    const char* name = CScriptArgs(block).getString(0);
    DynamicString error;
    CStrList warnings;
    if (!gVizarovev->cacheEffect(name ? name : "", error, warnings))
        debugPrintf("Couldn't cache '%s'.  %s\n", name ? name : "", (const char*)error);
}

void ParticleFxGlobals_startEffect_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    if (!name || !gVizarovev->getEffect(name)) {
        char message[320];
        snprintf(message, sizeof message, "Cannot find effect '%s', did you cache it?", name ? name : "");
        a.setInt(0, 0);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return;
    }
    const CVector position = a.getVector(2);
    const CVector angles = a.getVector(5);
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
    scriptExportNativeFunction(nullptr, "void cacheEffect(string effectName)", ParticleFxGlobals_cacheEffect_proxy);
    scriptExportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                               ParticleFxGlobals_startEffect_proxy);
    scriptExportNativeFunction(nullptr, "void killEffect(int handle)", ParticleFxGlobals_killEffect_proxy);
}
