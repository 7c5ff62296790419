// CRenderPacket: geometry built offline for the console, used in place: a
// 32-byte header (SGCPacketHeader, version byte 6), a GX display list and
// the interleaved vertex arrays it indexes (skinned packets add skin
// records). The back end draws lists of them.
#pragma once

#include "console/types.h"
#include "platform/gx/wiirend.h"

class String;

// The fields the back end draws from (kind, counts, data block, indices) and
// the size limits are its record's, SGCRenderPacket.
class CRenderPacket : public SGCRenderPacket {
public:
    enum {
        kPacketVersion = 6,
    };

    // Checks a packet's data block before it is used: the version byte and
    // that the display list and the arrays the header names lie inside the
    // block. False with the reason.
    static bool checkData(const u8* data, int size, String& error);

    // Draws the packets, setting the render state once for each run of
    // packets with the same vertex layout. Packets above the size limits are
    // skipped with a warning.
    static void renderPacketList(CRenderPacket* const* packets, int count);
};
