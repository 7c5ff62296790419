// The level's side of the frame (the members of the level object are
// declared in world/portal_set.h): the bounds of its tables and the rules
// its passes share.
#pragma once

#include "console/types.h"

class CDisplayListNode;
class CMaterial;
class CRenderPart;
struct SRenderOptions;

enum {
    kMaxPortalLightContexts = 1024,   // parts that choose their own lights, per prepared scene
    kMaxLevelPacketBatch = 2048,      // packets per batch call
    kLightingClassNone = -1,
};

// 0 lit per part, 1 light-mapped, 2 vertex-lit, kLightingClassNone not
// drawn by the lit and raw passes.
int getRenderPartLightingClass(const CRenderPart& part, const SRenderOptions& options);
// Blended, or with vertex alpha: drawn back to front in the transparent pass.
bool isTransparentLevelMaterial(const CMaterial& m);

// Cut-out parts are drawn by the depth pass.
extern bool gRenderSetTransparentShadowPieces;
// The level's opaque node of the current frame; null when none.
extern CDisplayListNode* gSetNode;
