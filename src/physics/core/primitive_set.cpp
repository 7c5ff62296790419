#include "physics/core/primitive_set.h"

#include <new>

phSet::phSet(phSpace* space) : phGeom(space, 0)
{
    classId = eGeomSet;
}

void phSet::computeAABB()
{
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = -999999.0f;
        aabb[2 * i + 1] = 999999.0f;
    }
}

phGeom* CreateSet(phSpace* space)
{
    phSet* set = new (std::nothrow) phSet(space);
    if (set)
        set->computeAABB();
    return set;
}
