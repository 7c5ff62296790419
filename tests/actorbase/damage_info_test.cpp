/*
 * Checks that damage records draw attack ids from one static counter, both when constructed and on
 * reset(), and that an id is never 0.
 */
#include "actorbase/damage_info.h"

#include <gtest/gtest.h>

namespace {

TEST(DamageRecord, AttackIdsStepOverZero)
{
    struct Case { u32 counter; u32 next; };
    const Case cases[] = { { 0, 1 }, { 41, 42 }, { 0xFFFFFFFE, 0xFFFFFFFF }, { 0xFFFFFFFF, 1 } };
    // The counter is static, so each case sets it before drawing. From 0xFFFFFFFF the increment
    // wraps to 0, which is passed over to give 1.
    for (const Case& c : cases) {
        SDamageInfo::nextAttackId = c.counter;
        EXPECT_EQ(c.next, SDamageInfo::getNextAttackId()) << c.counter;
    }
}

TEST(DamageRecord, ResetTakesANewIdAndTheResetValues)
{
    // Starting at the top makes the constructor take 1 and reset() take 2.
    SDamageInfo::nextAttackId = 0xFFFFFFFF;
    SDamageInfo d;
    EXPECT_EQ(1u, d.attackId);
    d.damageType = eDamageFire;
    d.strength = 5.0f;
    d.wSourceOfDamage = CVector(1, 2, 3);
    d.notify.respond = false;
    d.flags[1] = true;
    d.reset();
    EXPECT_EQ(2u, d.attackId);
    EXPECT_EQ(eDamageGeneric, d.damageType);
    EXPECT_EQ(0.0f, d.strength);
    EXPECT_EQ(0.0f, d.continuousStrength);
    EXPECT_EQ(CVector(0, 0, 0), d.wSourceOfDamage);
    EXPECT_TRUE(d.weapon.isNull());
    EXPECT_TRUE(d.whoFired.isNull());
    EXPECT_TRUE(d.notify.respond);
    EXPECT_EQ(0.5f, d.notify.restitution);
    EXPECT_FALSE(d.flags[1]);
}

} // namespace
