#include "core/codec/move_to_front.h"

#include <string.h>

namespace {

void resetTable(u8* table)
{
    for (int i = 0; i < 256; i++)
        table[i] = (u8)i;
}

void moveToFront(u8* table, int index)
{
    u8 value = table[index];
    memmove(table + 1, table, index);
    table[0] = value;
}

} // namespace

void CMoveToFront::start()
{
    resetTable(table);
}

int CMoveToFront::convertData(CInStream& in, COutStream& out)
{
    while (in.eof() == 0) {
        int c = in.peek();
        if (c < 0)
            return c == -1 ? 1 : 0;
        int index = (int)((const u8*)memchr(table, c, 256) - table);
        int r = out.putChar((u8)index);
        if (r < 0)
            return r == -1 ? 2 : 0;
        if (in.getChar() < 0)
            return 0;
        moveToFront(table, index);
    }
    return 1;
}

void CUnMoveToFront::start()
{
    CChunkDecoder::start();
    memset(slots, 0, 16);
    resetTable(slots + 16);
}

int CUnMoveToFront::decodeChunk()
{
    int n = input.available() < output.room() ? input.available() : output.room();
    const u8* src = input.bytes + input.pos;
    u8* dst = output.bytes + output.end;
    u8* table = slots + 16;
    for (int i = 0; i < n; i++) {
        int index = src[i];
        u8 value = table[index];
        // Entries 0 to index - 1 move up one place, 16 at a time from the
        // top down, so no block is overwritten before it is read; the
        // lowest block may start in the slack before the table. A call to
        // memmove per byte cost more than the move itself.
        for (int j = index; j > 0; j -= 16) {
            u8 block[16];
            memcpy(block, table + j - 16, 16);
            memcpy(table + j - 15, block, 16);
        }
        table[0] = value;
        dst[i] = value;
    }
    input.pos += n;
    output.end += n;
    return kStalled;
}
