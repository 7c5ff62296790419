// CConvexPolyhedron: a convex winged-edge model that can be clipped by
// half-spaces and clip volumes and grown toward a point. The scene renderer
// builds its visibility volumes with these: a room's box or the camera's view
// pyramid, grown toward a light, clipped by the volumes of lights, views,
// portals and mirrors. A model with no faces stands for an empty volume.
//
// A half-space is a unit normal N and an offset d and holds the points with
// N · p <= d. Vertices within a small tolerance of a plane count as on it
// (0.01 + 0.001 · |d|), so nearly touching planes do not make slivers.
#pragma once

#include "core/math/winged_edge.h"

class CClipVolume;

class CConvexPolyhedron : public CWingedEdgeModel {
public:
    // Keeps the part with N · p <= d. False when nothing remains (the model is
    // then empty); true otherwise, also when the plane cut nothing.
    bool intersectHalfSpace(const CVector& normal, float offset);
    // The intersection with all n half-spaces. False when the result is empty
    // or the model was empty on entry.
    bool intersectHalfSpaces(int n, const CVector* normals, const float* offsets);
    // The intersection with every slab of the volume; false as above.
    bool intersectClipVolume(const CClipVolume& volume);
    // The convex hull of the model and the point. A point less than 0.2 beyond
    // every face changes nothing, and an empty model stays empty.
    void addPoint(const CVector& p);

    // Cuts met before are replayed from what the first one did (see the
    // source); the numbers of cuts replayed and recorded, and of times the
    // table of records filled up and started again. Turning replays off
    // runs every cut as such (for comparing the two).
    struct SReplayCounts {
        u32 replayed;
        u32 recorded;
        u32 restarts;
    };
    static const SReplayCounts& replayCounts();
    static void enableReplay(bool on);

private:
    friend class CCutReplay;
    struct SCutLog;
    // The cut itself, which keeps a log of what it did for a replay when
    // kRecord is set.
    template <bool kRecord>
    bool cutByPlane(const CVector& normal, float offset, SCutLog* log);
};
