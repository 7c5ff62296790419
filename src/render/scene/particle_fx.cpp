#include "render/scene/particle_fx.h"

#include <stdio.h>

#include "core/memory/debug_print.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/woxstring.h"

static ProfileTag gTagAddToDisplayList("CParticleFx_addToDisplayList");
static ProfileTag gTagProcess("CParticleFx_process");

static CParticleFx theParticleFx;
CParticleFx* gFx = &theParticleFx;

bool CParticleFx::cacheEffect(const char* name, String& error, CStrList&)
{
    error.printf("Can't find effect '%s'", name ? name : "");
    return false;
}

int CParticleFx::startEffect(const char* name, int, bool)
{
    debugPrintf("CParticleFx::startEffect - no effect '%s'\n", name ? name : "");
    return 0;
}

// With no effect started there is nothing to move: the handle 0 is ignored.
void CParticleFx::setEffectPosition(int, const CVector&) {}
void CParticleFx::setEffectOrientation(int, const CMatrix&) {}
void CParticleFx::attachEffectPositionAndOrientation(int, const CVector*, const CMatrix*) {}
void CParticleFx::attachEffectToDeformableModelBone(int, const CDeformableModelInstance*, const CVector*,
                                                    const CMatrix*, int)
{
}
void CParticleFx::attachEffectToDeformableModelTag(int, const CDeformableModelInstance*, const CVector*,
                                                   const CMatrix*, const char*)
{
}

void CParticleFx::addToDisplayList(CDisplayList&)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    PROFILE_EXIT(gTagAddToDisplayList);
}

void CParticleFx::addDebugToDisplayList(CDisplayList&) {}

// ---- Script functions ------------------------------------------------------------------------------
// No effect can be cached before the effects system loads its files: caching
// reports that, and starting an effect is the script error of an effect
// that was not cached.

namespace {

void ParticleFxGlobals_cacheEffect_proxy(void* block)
{
    const char* name = CScriptArgs(block).getString(0);
    debugPrintf("Couldn't cache '%s'.  %s\n", name ? name : "", "No effects are loaded");
}

void ParticleFxGlobals_startEffect_proxy(void* block)
{
    CScriptArgs a(block);
    const char* name = a.getString(1);
    char message[320];
    snprintf(message, sizeof message, "Cannot find effect '%s', did you cache it?", name ? name : "");
    a.setInt(0, 0);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
}

void ParticleFxGlobals_killEffect_proxy(void*) {}

} // namespace

void ParticleFxGlobals::initClass()
{
    scriptExportNativeFunction(nullptr, "void cacheEffect(string effectName)", ParticleFxGlobals_cacheEffect_proxy);
    scriptExportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                               ParticleFxGlobals_startEffect_proxy);
    scriptExportNativeFunction(nullptr, "void killEffect(int handle)", ParticleFxGlobals_killEffect_proxy);
}
