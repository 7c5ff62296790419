// The capsule's side of the collision queries (the query record's capsule
// and tube tests live in collide_capsule.cpp, declared with the record) and
// the free helpers they share with other tests: the times a line meets a
// tube's infinite cylinder, and the contact point builders that the
// triangle-triangle and box-triangle contact sets fill their point lists
// with. A segment is a start and a delta (its end start + delta).
#pragma once

#include "collision/collide_utils.h"

// The times t0 <= t1 at which p + t d lies at the tube's radius + r from the
// tube's infinite axis line; t1 is -FLT_MAX for a grazing line. False for
// a tube of no length, a negative r, a line along the axis or one that
// stays farther away.
bool contactTubeLn(const SCollisionTube& tube, float r, const CVector& p, const CVector& d, float& t0, float& t1);

// The points where triangles a and b touch: b's corners clipped to a's prism
// for parallel planes, else the part of the line where a's plane cuts b that
// lies over a. The list is overwritten; points carry b's normal (-a's for a
// corner of b lying in a's plane).
void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
// The points where segments a and b touch: the part of a between the planes
// through b's ends (zero normals) for parallel segments, else one point on b
// with normal a x b normalised.
void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
// The point where b crosses the plane through a that holds the direction c
// (none when b runs along that plane), with normal c normalised.
void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy, float cz);
