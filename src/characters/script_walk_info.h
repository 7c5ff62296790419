// What a script hands a character to walk to or follow: a destination
// point or actor, how close counts as arrived, when to run and to face it,
// and the script function called on arrival.
//
// Scripts hold the record in their own memory and reach its members by byte
// offset (48 bytes in all): wDest 0, orient 12, destActor 24, atDestTol 28,
// runDistTol 32, facingTolInRadians 36, eventFunction 40,
// cancelScriptControl 44. The actor is one 32-bit address word, as a script
// reference is.
#pragma once

#include "core/math/vector.h"

class CActor;

struct SScriptWalkInfo {
    // The script constructor's values: no destination actor, arrived within
    // 3, never run, never face, no event.
    void setDefaults() { *this = SScriptWalkInfo(); }
    // The destination actor; null for none, and for an address that holds
    // no live entity (a stale or forged script reference).
    CActor* getDestActor() const;
    void setDestActor(const CActor* actor);

    // The script binding: the class "SScriptWalkInfo", its constructor,
    // destructor and eight members.
    static void initClass();

    CVector wDest{ 0.0f, 0.0f, 0.0f };
    CEulerAngles orient{ 0.0f, 0.0f, 0.0f };
    u32 destActor = 0;                   // the actor's address, 0 for none
    float atDestTol = 3.0f;
    float runDistTol = 1.0000000150e30f;
    float facingTolInRadians = 1.0000000150e30f;
    u32 eventFunction = 0;               // a script function address, 0 for none
    bool cancelScriptControl = false;    // kept for scripts; nothing reads it
};
