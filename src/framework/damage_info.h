// The damage record scripts and actors pass when something is hurt. It
// carries the contact that caused it, so damage can be turned into a
// collision response and back.
#pragma once

#include "collision/collision_info.h"

struct SDamageInfo {
    SCollisionNotify notify;
};
