// A packet of a skinned model: a render packet drawn with the bone palette
// of its model, with the material it takes and the parts that show it. It is
// drawn only while one of its show parts is on and none of its hide parts.
//
// Header in a ".bfm" file (little-endian): u32 version 6, i32 material
// index, i32 bone palette index, i32 show-part count and that many u16
// part indices, i32 hide-part count and its u16 indices, then the render
// packet's header (renderpacket.h).
#pragma once

#include "console/types.h"
#include "render/resources/renderpacket.h"

class CInStream;
class String;

class CBonePacket : public CRenderPacket {
public:
    enum { kMaxParts = 12, kVersion = 6 };

    CBonePacket() : materialIndex(0), showPartCount(0), hidePartCount(0), bonePaletteIndex(-1) {}

    // Reads the header above; false with the reason for a wrong version
    // ("CBonePacket::loadHeader - Bad version %d must be %d"), part lists of
    // more than 12 entries, a header cut short or a damaged render packet
    // header.
    bool readHeader(CInStream& in, String& refusal);

    s32 materialIndex;       // into the model's materials, or a palette replacing them
    s32 showPartCount;       // 0..12
    u16 showParts[kMaxParts];
    s32 hidePartCount;       // 0..12
    u16 hideParts[kMaxParts];
    s32 bonePaletteIndex;    // -1: none
};
