/*
 * Gives damage records their ids and reset values and exposes part of the record to scripts.
 * Construction in C++ and in script both end in reset(), which draws a new id from one shared
 * counter. The script proxies get their record through scriptRecord, which yields null after
 * raising a script error, so they must test it before use.
 */
#include "actorbase/damage_info.h"

#include <stddef.h>

#include "core/script_checks.h"

u32 SDamageInfo::nextAttackId;

u32 SDamageInfo::getNextAttackId()
{
    // Zero is skipped on overflow: after 0xFFFFFFFF the increment gives 0 and the id becomes 1.
    // The first id handed out is also 1.
    if (++nextAttackId == 0)
        nextAttackId = 1;
    return nextAttackId;
}

void SDamageInfo::reset()
{
    // Resetting a record therefore makes it a new attack, not a repeat of the old one.
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage = CVector(0, 0, 0);
    weapon = HActor();
    whoFired = HActor();
    notify.reset();
    flags[0] = flags[1] = false;
    handled = 0;
}

// ---- Script bindings -------------------------------------------------------------------

namespace {

// The record a member call runs on; null, with the script error raised, for
// a null object or one outside the memory scripts may reach.
SDamageInfo* scriptRecord(const CScriptArgs& args, const char* function)
{
    return (SDamageInfo*)(uintptr_t)scriptObjectAddress(args, 0, "SDamageInfo", function,
                                                        scriptReachableRecord<SDamageInfo>);
}

void SDamageInfo_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    if (SDamageInfo* info = scriptRecord(args, "constructor")) {
        info->notify.reset();
        info->reset();
    }
}

void SDamageInfo_destructor_proxy(void*) {}

} // namespace

void SDamageInfo::initClass()
{
    scriptExportClass("SDamageInfo", nullptr, sizeof(SDamageInfo));
    scriptExportNativeFunction("SDamageInfo", "void constructor()", SDamageInfo_constructor_proxy);
    scriptExportNativeFunction("SDamageInfo", "void destructor()", SDamageInfo_destructor_proxy);
    // Offsets follow the struct when its layout changes, but the types and names in the strings
    // are not checked by the compiler and must be kept in step by hand. The id, contact, flags and
    // handled mark are not exported.
    scriptExportMemberVariable("SDamageInfo", "EDamageType damageType", offsetof(SDamageInfo, damageType));
    scriptExportMemberVariable("SDamageInfo", "float strength", offsetof(SDamageInfo, strength));
    scriptExportMemberVariable("SDamageInfo", "float continuousStrength", offsetof(SDamageInfo, continuousStrength));
    scriptExportMemberVariable("SDamageInfo", "vector wSourceOfDamage", offsetof(SDamageInfo, wSourceOfDamage));
    scriptExportMemberVariable("SDamageInfo", "@CActor weapon", offsetof(SDamageInfo, weapon));
    scriptExportMemberVariable("SDamageInfo", "@CActor whoFired", offsetof(SDamageInfo, whoFired));
}
