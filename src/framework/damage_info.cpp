/*
 * Hands out attack ids and resets a damage record to generic, harmless values under a new id.
 */
#include "framework/damage_info.h"

u32 SDamageInfo::nextAttackId;

u32 SDamageInfo::getNextAttackId()
{
    // On wrap-around the counter skips 0, so 0 is never handed out.
    if (++nextAttackId == 0)
        nextAttackId = 1;
    return nextAttackId;
}

void SDamageInfo::reset()
{
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage = CVector(0, 0, 0);
    weapon = HActor();
    whoFired = HActor();
    notify.reset();
    flags[0] = flags[1] = false;
    extra = 0;
}
