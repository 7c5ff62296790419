// The immediate renderer's own vertex records: the points of its software
// transform and clipping (the formats it hands to the back end are in
// platform/gx/vertex_formats.h), and the bone palette of skinned drawing.
#pragma once

#include "console/types.h"

// A point transformed by the software path: view space, its clip code and
// its screen position, with the attributes that clipping interpolates.
struct STLVertex {
    float x, y, z;             // view space
    float rhw;                 // 1 / z
    u32 clipCode;              // 1 right, 2 left, 4 top, 8 bottom, 16 near, 32 far
    float sx, sy;              // screen pixels
    float u, v;
    float blue, green, red, alpha;
    float fog;
    float extra1, extra2;      // carried through clipping
};

// The short form: position, clip code and screen position only.
struct STVertex {
    float x, y, z;
    float rhw;
    u32 clipCode;
    float sx, sy;
};

// A skinned model's bone palette (516 bytes, as its file keeps it): count,
// then count bone indices into an array of CXForm; palette entry k is the
// renderer's bone matrix slot k.
struct SBonePalette {
    enum { kMaxBones = 128 };
    u32 count;
    u32 bones[kMaxBones];
    const u32* indices() const { return bones; }
};
