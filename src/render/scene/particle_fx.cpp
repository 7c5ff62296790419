/*
 * Defines gFx, the seam through which callers reach the effects.
 */
#include "render/scene/particle_fx.h"

TSeam<CParticleFx> gFx("gFx", "effects");
