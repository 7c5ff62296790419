// What the files of CMini3D share and nothing else includes: the profile tags
// of the renderer, in the order the static initialiser creates them, and the
// refresh of a transform stack entry.
#pragma once

#include "core/memory/profile.h"
#include "render/resources/mini3d.h"

enum EMini3DTag {
    eTagAPIsetViewport,
    eTagAPIsetTransform,
    eTagAPIpolyListD3DL,
    eTagAPIpolyListD3DL2,
    eTagAPIpolyListD3DTL,
    eTagAPIpolyListV,
    eTagAPIpolyListBasis,
    eTagAPIpolyListEditor,
    eTagAPIpolyListBone,
    eTagAPIpolyListStencil,
    eTagAPIpolyListMesh,
    eTagPolyListV,
    eTagPolyListBone,
    eTagPolyListMesh,
    eTagPolyListD3DL,
    eTagPolyListD3DL2,
    eTagPolyListD3DTL,
    eTagPolyListBasis,
    eTagPolyListEditor,
    eTagPolyListStencil,
    eTagQuadList,
    eTagTriList,
    eTagToggle,
    eTagClearZBuffer,
    eTagClipTL,
    eTagShadowClip,
    eTagClear,
    eTagLockFrame,
    eTagUnlockFrame,
    eTagBeginScene,
    eTagEndScene,
    eTagInstance,
    eTagSetViewOrientation,
    eTagGen4x4,
    eTagSetClipping,
    eTagSetClippingWithFog,
    eTagBlendVertices,
    eTagSetBoneMatrixPalette,
    eTagAPIsetBoneMatrixPalette,
    eTagAPIpolyList,
    eTagAPIquadList,
    eTagAPItriList,
    eTagLockMutex,
    eTagUnlockMutex,
    eTagSetOriginAndInstance,
    eMini3DTagCount
};
extern ProfileTag gMini3DTags[eMini3DTagCount];

// Logs the tag's entry now and its exit at the end of the scope.
struct SMini3DTimed {
    explicit SMini3DTimed(EMini3DTag tag) : tag(gMini3DTags[tag]) { PROFILE_ENTER(this->tag); }
    ~SMini3DTimed() { PROFILE_EXIT(tag); }
    ProfileTag& tag;
};

// The four side planes of the view frustum in unscaled view space, through
// the eye, normals pointing inwards: {nx, ny, nz, d}; set by
// setViewOrientation.
extern float rightClipPlane[4], leftClipPlane[4], topClipPlane[4], botClipPlane[4];

// Recomputes both translation rows and the unscaled matrix of an entry from
// its rotation and origin.
void refreshViewStackEntry(ViewStackEntry& entry);
