/*
 * Reads a bone packet's header field by field in file order and stops at the first bad field, with
 * the reason left in refusal. word reads each 32-bit value, partList builds on it for the two part
 * lists, and CRenderPacket::readHeader carries on from where they end.
 */
#include "render/resources/bone_packet.h"

#include "core/io/woxstream.h"
#include "core/text/woxstring.h"

namespace {

bool word(CInStream& in, s32* value, String& refusal)
{
    if (readBinary(in, value))
        return true;
    refusal = "CBonePacket::loadHeader - the header is cut short";
    return false;
}

// A part list: its count (the list holds 12) and its 16-bit indices.
bool partList(CInStream& in, u16* parts, s32* count, const char* which, String& refusal)
{
    if (!word(in, count, refusal))
        return false;
    // Checked before an index is stored, as parts has room for kMaxParts. A refusal here or below
    // sets the count back to 0, so it never covers unread entries.
    if (*count < 0 || *count > CBonePacket::kMaxParts) {
        refusal.printf("CBonePacket::loadHeader - %d %s parts (at most %d)", (int)*count, which,
                       (int)CBonePacket::kMaxParts);
        *count = 0;
        return false;
    }
    for (int i = 0; i < *count; i++) {
        u8 b[2];
        if (in.read(b, 2) != 2) {
            refusal = "CBonePacket::loadHeader - the header is cut short";
            *count = 0;
            return false;
        }
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        parts[i] = (u16)(b[0] | b[1] << 8);
    }
    return true;
}

} // namespace

bool CBonePacket::readHeader(CInStream& in, String& refusal)
{
    s32 version = 0;
    if (!word(in, &version, refusal))
        return false;
    if (version != kVersion) {
        refusal.printf("CBonePacket::loadHeader - Bad version %d must be %d", (int)version, (int)kVersion);
        return false;
    }
    return word(in, &materialIndex, refusal) && word(in, &bonePaletteIndex, refusal) &&
           partList(in, showParts, &showPartCount, "show", refusal) &&
           partList(in, hideParts, &hidePartCount, "hide", refusal) && CRenderPacket::readHeader(in, refusal);
}
