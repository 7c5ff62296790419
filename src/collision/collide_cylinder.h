// The flat-capped cylinder against one triangle: the separating-axis search
// that the static contact test starts from (the query record's cylinder
// tests, declared with the record, live in collide_cylinder.cpp).
#pragma once

#include "collision/collide_utils.h"

// The axis of least penetration of a triangle and a cylinder.
struct SAxisResult {
    enum EKind {
        eNone = 0,
        eTriNormal = 1,     // the triangle's normal
        eCylAxisUp = 2,     // the cylinder's axis, the cylinder pushed along +axis
        eCylAxisDown = 3,   // the same, pushed along -axis
        eRimEdge = 4,       // a cap's rim against a triangle edge (point: the rim point)
        eClosest = 5,       // the closest points of the triangle and the axis segment (point: on the triangle)
        eAxisEdge = 6,      // the axis segment through the triangle, across an edge (point: on the edge's line)
        eCapEdge = 7,       // a cap's face against an edge lying square to the axis
    };

    CVector axis;   // unit: the way the cylinder must move to separate
    float depth;
    CVector point;  // written by kinds 4 to 6 only
    s32 kind;
};

// 0 when an axis separates the two (res is then partly written and of no
// use); 1 with the winning axis in res. A later axis replaces an earlier
// one only with a strictly smaller depth.
int findAxisTriCyl(SAxisResult& res, const SSpaceTri& tri, const SCollisionCylinder& cyl);
