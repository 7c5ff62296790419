#include "render/resources/bone_packet.h"

#include "core/io/woxstream.h"
#include "core/memory/gtfo.h"

namespace {

s32 word(CInStream& in)
{
    s32 v;
    if (!readBinary(in, &v))
        GTFO("CBonePacket::loadHeader - the header is cut short");
    return v;
}

// A part list: its count (the list holds 12) and its 16-bit indices.
s32 partList(CInStream& in, u16* parts, const char* which)
{
    const s32 count = word(in);
    if (count < 0 || count > CBonePacket::kMaxParts)
        GTFO("CBonePacket::loadHeader - %d %s parts (at most %d)", (int)count, which, (int)CBonePacket::kMaxParts);
    for (int i = 0; i < count; i++) {
        u8 b[2];
        if (in.read(b, 2) != 2)
            GTFO("CBonePacket::loadHeader - the header is cut short");
        parts[i] = (u16)(b[0] | b[1] << 8);
    }
    return count;
}

} // namespace

void CBonePacket::loadHeader(CInStream& in)
{
    const s32 version = word(in);
    if (version != kVersion)
        GTFO("CBonePacket::loadHeader - Bad version %d must be %d", (int)version, (int)kVersion);
    materialIndex = word(in);
    bonePaletteIndex = word(in);
    showPartCount = partList(in, showParts, "show");
    hidePartCount = partList(in, hideParts, "hide");
    CRenderPacket::loadHeader(in);
}
