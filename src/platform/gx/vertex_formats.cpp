/*
 * Builds eight vertex layouts at program start and publishes a pointer to each. makeDesc marks the
 * component slots absent and then fills in the listed ones. The pointers are plain addresses into
 * the table, so they are set even before the table's contents are built.
 */
#include "platform/gx/vertex_formats.h"

#include <initializer_list>

namespace {

struct SSlot {
    int slot;
    s32 offset;
    u32 type;
};

CVertexDesc makeDesc(u32 stride, u32 mask, std::initializer_list<SSlot> slots)
{
    CVertexDesc d;
    d.stride = stride;
    d.mask = mask;
    d.reserved = -1;
    // Absence is marked by offset -1, because 0 is a real offset: most layouts keep their position
    // there.
    for (SVertexComponent& c : d.component)
        c = SVertexComponent{-1, 0};
    for (const SSlot& s : slots)
        d.component[s.slot] = SVertexComponent{s.offset, s.type};
    return d;
}

// Strides, masks and offsets are written by hand and nothing checks them against the structs. In
// the first entry the coordinates start at 24 and take two floats, which ends at the stride of 32.
const CVertexDesc gVertexDescs[8] = {
    makeDesc(32, 0x19, {{0, 0, 3}, {1, 12, 3}, {2, 24, 2}}),
    makeDesc(32, 0x811, {{0, 0, 3}, {2, 24, 2}, {11, 16, 9}}),
    makeDesc(92, 0x1C09A,
             {{0, 4, 3}, {1, 32, 3}, {2, 52, 2}, {5, 60, 3}, {8, 72, 3}, {15, 0, 7}, {16, 44, 8}, {17, 16, 4},
              {18, 84, 2}}),
    makeDesc(108, 0x1C0FA,
             {{0, 4, 3}, {1, 16, 3}, {2, 28, 2}, {3, 36, 2}, {4, 44, 2}, {5, 52, 3}, {8, 64, 3}, {15, 0, 7},
              {16, 76, 8}, {17, 84, 4}, {18, 100, 2}}),
    makeDesc(32, 0x814, {{0, 0, 4}, {2, 24, 2}, {11, 16, 9}}),
    makeDesc(12, 0x1, {{0, 0, 3}}),
    makeDesc(68, 0xC99, {{0, 0, 3}, {1, 12, 3}, {2, 24, 2}, {5, 32, 3}, {8, 44, 3}, {11, 64, 9}, {12, 56, 2}}),
    makeDesc(148, 0x20FF9,
             {{0, 0, 3}, {1, 12, 3}, {2, 24, 2}, {3, 32, 2}, {4, 40, 2}, {5, 48, 3}, {6, 72, 3}, {7, 96, 3},
              {8, 60, 3}, {9, 84, 3}, {10, 108, 3}, {11, 128, 9}, {12, 120, 2}, {19, 132, 9}, {20, 136, 9},
              {21, 140, 9}}),
};

} // namespace

// The pointers refer to entries by number, so reordering the table means renumbering these lines.
const CVertexDesc* kSVertexDesc = &gVertexDescs[0];
const CVertexDesc* kSD3DLVertexDesc = &gVertexDescs[1];
const CVertexDesc* kSBoneVertexDesc = &gVertexDescs[2];
const CVertexDesc* kSBoneVertexEditorDesc = &gVertexDescs[3];
const CVertexDesc* kSD3DTLVertexDesc = &gVertexDescs[4];
const CVertexDesc* kSVertexStencilDesc = &gVertexDescs[5];
const CVertexDesc* kSVertexBasisDesc = &gVertexDescs[6];
const CVertexDesc* kSVertexEditorDesc = &gVertexDescs[7];
