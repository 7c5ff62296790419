// The damage record scripts and actors pass when something is hurt. It
// carries the contact that caused it, so damage can be turned into a
// collision response and back.
#pragma once

#include "actorbase/actor_handle.h"
#include "collision/collision_info.h"
#include "core/math/vector.h"

// The kinds of damage (a script enumeration): deaths below 100.
enum EDamageType {
    eDeathGeneric = 0,
    eDeathCrushed = 1,
    eDeathFallApart = 2,
    eDeathElectrocute = 3,
    eDamageGeneric = 100,
    eDamageBullet = 101,
    eDamageFire = 102,
    eDamageExplosion = 103,
    eDamageBlunt = 104,
    eDamageWater = 105,
    eDamageCrush = 106,
    eDamageSilent = 107,
    eDamageNone = 108,
};

struct SDamageInfo {
    u32 attackId;
    EDamageType damageType;
    float strength;
    float continuousStrength;
    CVector wSourceOfDamage;      // world
    HActor weapon;
    HActor whoFired;
    SCollisionNotify notify;      // the contact that did it
    bool flags[2];
    u32 handled;                  // set by a receiver that took the damage

    // A fresh record: the next attack id and the reset values.
    SDamageInfo() { reset(); }
    // Attack id = the next attack id; generic damage of no strength from
    // the origin, no weapon, no shooter, the contact reset.
    void reset();
    // The next attack id; 0 is never one (the counter steps over it).
    static u32 getNextAttackId();
    static u32 nextAttackId;
    // The script class "SDamageInfo": its constructor and destructor and
    // six members.
    static void initClass();
};
