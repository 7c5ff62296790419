// Separating-axis tests between two triangles and between a triangle and an
// oriented box, static and swept, with the contact sets at the first time
// of contact. A swept test projects both shapes on every candidate axis:
// the shapes can touch only between the latest time their intervals start
// to overlap (tFirst) and the earliest time they stop (tLast). The axis that
// set tFirst, with the feature of each shape extreme along it (its
// configuration), decides how the contact set is built. Times are
// fractions of the motion (1 is its end). Nothing here allocates.
#pragma once

#include "collision/collide_utils.h"

// The feature of a shape at each end of its interval on an axis.
struct SContactConfig {
    enum {
        eTriFace = 2,         // all three corners at both ends
        eTriEdgeVertex = 3,   // an edge (the two lowest corners) below, a corner above
        eTriVertexEdge = 4,   // a corner below, an edge (the two highest) above
        eTriVertex = 5,       // a corner at each end
        eBoxFace = 6,         // a face at each end
        eBoxEdge = 7,         // an edge at each end
        eBoxVertex = 8,       // a corner at each end
    };
    s32 type;
    // Triangle: its corners in ascending order of projection (0 to 2).
    // Box: the lower feature's corners from entry 0 on, the upper
    // feature's ending at entry 7; a face's in order round it.
    s32 vertex[8];
    // The least projection (0) and the greatest (2); a triangle's middle
    // corner at 1.
    float projection[3];
};

// The running state of a swept search between shapes A and B.
struct SPrimPrimAS {
    SContactConfig configA, configB;
    // 2 while no axis set tFirst; 0 when B comes at A's lower side on
    // axis, 1 when at its upper side.
    s32 side;
    float tFirst;
    float tLast;
    float axis[3];   // the axis that last raised tFirst, not normalised
};

struct STriTriAS : SPrimPrimAS {
    const SEdgeTri* shapeA;
    const SEdgeTri* shapeB;
};

struct SBoxTriAS : SPrimPrimAS {
    const SEdgeTri* shapeA;
    const SBaseBox* shapeB;
};

void getTriConfig(SContactConfig& config, const SCollisionTri& tri, float ax, float ay, float az);
void getBoxConfig(SContactConfig& config, const SBaseBox& box, float ax, float ay, float az);
// One axis of a swept search, B moving at v relative to A: the entry time
// raises tFirst (recording the configurations and the axis), the exit time
// lowers tLast. 0 once contact within [0, tMax] is no longer possible.
int axisFind(SPrimPrimAS& search, float vx, float vy, float vz, float ax, float ay, float az,
             const SContactConfig& configA, const SContactConfig& configB, float tMax);
// The same on bare intervals, without configurations.
int axisTest(float& tFirst, float& tLast, float ax, float ay, float az, float vx, float vy, float vz, float minA,
             float maxA, float minB, float maxB, float tMax);
// Whether a separates the static triangles (touching ones are separated;
// a near-zero axis separates nothing).
int isAxisSeperatingTriTri(float ax, float ay, float az, const SCollisionTri& a, const SCollisionTri& b);
// Whether the static triangles intersect.
int testTriTri(const SEdgeTri& a, const SEdgeTri& b);
// Whether A moving by t·motion meets B for some t in [0, tMax]; the times
// of first and last touch through the pointers that are not null.
int testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, float* tFirst, float* tLast);
// The same, with the contact set at the first touch in list.
int intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, SCollidePointList& list,
                    float* tFirst, float* tLast);
void findTriTriContactSet(SCollidePointList& list, STriTriAS& search, const float* unused);
// The box moving by motion against the triangle: 0 no contact within
// [0, tMax]; 2 they overlap at the start (no contact set); 1 contact at
// tFirst with its set in list.
int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* motion, float tMax,
                    SCollidePointList& list, float* tFirst, float* tLast);
void findBoxTriContactSet(SCollidePointList& list, SBoxTriAS& search, const float* motion);
