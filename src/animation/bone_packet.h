// A packet of a skinned model: a render packet drawn with the bone palette
// of its model, with the material it takes and the parts that show it. It is
// drawn only while one of its show parts is on and none of its hide parts.
#pragma once

#include "console/types.h"
#include "render/resources/renderpacket.h"

class CBonePacket : public CRenderPacket {
public:
    enum { kMaxParts = 12 };

    CBonePacket() : materialIndex(0), showPartCount(0), hidePartCount(0), bonePaletteIndex(-1) {}

    s32 materialIndex;       // into the model's materials, or a palette replacing them
    s32 showPartCount;       // 0..12
    u16 showParts[kMaxParts];
    s32 hidePartCount;       // 0..12
    u16 hideParts[kMaxParts];
    s32 bonePaletteIndex;    // -1: none
};
