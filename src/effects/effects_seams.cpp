/*
 * Sets up the effects by handing over to installParticleFx.
 */
#include "effects/effects_seams.h"

#include "effects/particle_fx.h"

void installEffectsSeams()
{
    installParticleFx();
}
