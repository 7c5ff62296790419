// The vertex formats the renderer hands to the back end, and their layout
// descriptions. Every field is 32 bits. The back end tells formats apart by
// the identity of the description pointer (kSVertexDesc, ...), never by its
// contents, and draws only the four formats of the typed list slots:
// kSVertexDesc, kSD3DLVertexDesc, kSD3DTLVertexDesc and kSVertexBasisDesc.
//
// Part of the back-end table's contract (apidll_table.h): declared here, below
// the renderer, so that the back end never includes from it.
#pragma once

#include "console/types.h"

struct SVertex {          // untransformed, lit by the hardware
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
struct SD3DLVertex {      // pre-lit, untransformed
    float x, y, z;
    float w;              // not read
    u32 color;            // 0xAARRGGBB
    u32 specular;
    float u, v;
};
struct SD3DTLVertex {     // screen space: x, y in pixels, z the depth, rhw 1/z
    float x, y, z;
    float rhw;
    u32 color;            // 0xAARRGGBB
    u32 specular;
    float u, v;
};
struct SVertexBasis {     // with a tangent basis and a second coordinate pair
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float tangent[3];
    float binormal[3];
    float u2, v2;
    u32 color;            // 0xAARRGGBB
};
struct SBoneVertex {      // skinned; no back end of this console draws it
    u8 bone[4];
    float x, y, z;
    float weight[4];
    float nx, ny, nz;
    u8 skin[8];           // the 8-byte skinning element, passed through
    float u, v;
    float tangent[3];
    float binormal[3];
    float u2, v2;
};

// A vertex layout: stride, component mask, a reserved word (-1), then 22
// component slots {byte offset or -1, element type}. Slots: 0 position, 1
// normal, 2-4 texture coordinates of three sets, 5-7 their tangents, 8-10
// their binormals, 11 diffuse colour, 12 a further coordinate pair, 15 bone
// indices, 16 the skinning element, 17 bone weights, 18 a further coordinate
// pair, 19-21 further colours. Element types: 2, 3, 4 that many floats, 7
// four bytes, 8 eight bytes, 9 a packed 0xAARRGGBB colour.
struct SVertexComponent {
    s32 offset;
    u32 type;
};
struct CVertexDesc {
    enum { kComponentSlots = 22 };
    u32 stride;
    u32 mask;      // bit 0x4 marks vertices already in screen space
    s32 reserved;
    SVertexComponent component[kComponentSlots];
};

// Consecutive entries of one description table, set before main.
extern const CVertexDesc* kSVertexDesc;
extern const CVertexDesc* kSD3DLVertexDesc;
extern const CVertexDesc* kSBoneVertexDesc;
extern const CVertexDesc* kSBoneVertexEditorDesc;
extern const CVertexDesc* kSD3DTLVertexDesc;
extern const CVertexDesc* kSVertexStencilDesc;
extern const CVertexDesc* kSVertexBasisDesc;
extern const CVertexDesc* kSVertexEditorDesc;
