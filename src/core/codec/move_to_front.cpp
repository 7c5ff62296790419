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
    front[0] = 0;
    front[1] = 0;
    for (int k = 0; k < 8; k++) {
        front[0] |= (u64)k << 8 * k;
        front[1] |= (u64)(k + 8) << 8 * k;
    }
    memset(tail, 0, 16);
    for (int k = 16; k < 256; k++)
        tail[k] = (u8)k;
}

namespace {

// Takes entry k (below 8) out of a word of 8 entries, moves the entries
// before it up one place and puts in at the front; the entry taken.
inline u8 moveUp(u64& word, int k, u8 in)
{
    u8 value = (u8)(word >> 8 * k);
    u64 below = ((u64)1 << 8 * k) - 1;
    u64 above = ~below << 8;   // k = 7 leaves no entry above
    word = (word & above) | (word & below) << 8 | in;
    return value;
}

} // namespace

int CUnMoveToFront::decodeChunk()
{
    int n = input.available() < output.room() ? input.available() : output.room();
    const u8* src = input.bytes + input.pos;
    u8* dst = output.bytes + output.end;
    u64 low = front[0];
    u64 high = front[1];
    u8* table = tail + 16;   // entry 16
    for (int i = 0; i < n; i++) {
        int index = src[i];
        u8 value;
        if (index < 8) {
            value = moveUp(low, index, 0);
            low |= value;
        } else if (index < 16) {
            value = moveUp(high, index - 8, (u8)(low >> 56));
            low = low << 8 | value;
        } else {
            int k = index - 16;
            value = table[k];
            // Entries 16 to index - 1 move up one place, 16 at a time from
            // the top down, so no block is overwritten before it is read;
            // the lowest block may start in the slack before the tail. A
            // call to memmove per byte cost more than the move itself.
            for (int j = k; j > 0; j -= 16) {
                u8 block[16];
                memcpy(block, table + j - 16, 16);
                memcpy(table + j - 15, block, 16);
            }
            table[0] = (u8)(high >> 56);
            high = high << 8 | low >> 56;
            low = low << 8 | value;
        }
        dst[i] = value;
    }
    front[0] = low;
    front[1] = high;
    input.pos += n;
    output.end += n;
    return kStalled;
}
