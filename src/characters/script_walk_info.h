// What a script hands a character to walk to or follow: a destination
// point or actor, how close counts as arrived, when to run and to face it,
// and the script function called on arrival.
#pragma once

#include "core/math/vector.h"

class CActor;

struct SScriptWalkInfo {
    CVector wDest{ 0.0f, 0.0f, 0.0f };
    CEulerAngles orient{ 0.0f, 0.0f, 0.0f };
    CActor* destActor = nullptr;
    float atDestTol = 3.0f;
    float runDistTol = 1.0000000150e30f;
    float facingTolInRadians = 1.0000000150e30f;
    unsigned int eventFunction = 0;   // a script function address, 0 for none
    bool cancelScriptControl = false;
};
