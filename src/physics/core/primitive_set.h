// The geom that stands for the whole level's collision geometry (class 6):
// no pose, no body, and bounds that every broad phase pairs with everything.
// The physics world makes one per run and keeps it.
#pragma once

#include "physics/core/collision_kernel.h"

struct phSet : phGeom {
    explicit phSet(phSpace* space);
    // ±999999 on every axis.
    void computeAABB() override;
};

// A set geom in the space (null: in none), its bounds computed; null when
// memory is short.
phGeom* CreateSet(phSpace* space);
