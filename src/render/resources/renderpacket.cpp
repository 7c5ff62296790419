#include "render/resources/renderpacket.h"

#include "console/gx.h"
#include "core/text/woxstring.h"

void CRenderPacket::renderPacketList(CRenderPacket* const* packets, int count)
{
    if (!packets || count <= 0) {
        wiiRendRenderPacketList(nullptr, 0);
        return;
    }
    // The back end takes the packets' records, a batch at a time; callers
    // pass at most one batch.
    enum { kBatch = 256 };
    const SGCRenderPacket* batch[kBatch];
    for (int done = 0; done < count;) {
        const int n = count - done < kBatch ? count - done : kBatch;
        for (int i = 0; i < n; i++)
            batch[i] = packets[done + i];
        wiiRendRenderPacketList(batch, n);
        done += n;
    }
}

bool CRenderPacket::checkData(const u8* data, int size, String& error)
{
    if (!data || size < 32) {
        error = "Render packet data is damaged.";
        return false;
    }
    if (data[17] != kPacketVersion) {
        error = "Render packet version out of date.  Rebuild all sets/model non-incrementally!";
        return false;
    }
    const u64 displayList = gxLoadBE32(data);
    const u64 arrays = gxLoadBE32(data + 8);
    if (32 + displayList + arrays > (u64)size || (displayList != 0 && displayList < 4)) {
        error = "Render packet data is damaged.";
        return false;
    }
    return true;
}
