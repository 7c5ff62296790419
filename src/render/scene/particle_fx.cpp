#include "render/scene/particle_fx.h"

#include "core/memory/debug_print.h"
#include "core/memory/profile.h"

static ProfileTag gTagAddToDisplayList("CParticleFx_addToDisplayList");
static ProfileTag gTagProcess("CParticleFx_process");

static CParticleFx theParticleFx;
CParticleFx* gFx = &theParticleFx;

int CParticleFx::startEffect(const char* name, int, bool)
{
    debugPrintf("CParticleFx::startEffect - no effect '%s'\n", name ? name : "");
    return 0;
}

// With no effect started there is nothing to move: the handle 0 is ignored.
void CParticleFx::setEffectPosition(int, const CVector&) {}
void CParticleFx::setEffectOrientation(int, const CMatrix&) {}
void CParticleFx::attachEffectPositionAndOrientation(int, const CVector*, const CMatrix*) {}

void CParticleFx::addToDisplayList(CDisplayList&)
{
    PROFILE_ENTER(gTagAddToDisplayList);
    PROFILE_EXIT(gTagAddToDisplayList);
}

void CParticleFx::addDebugToDisplayList(CDisplayList&) {}
