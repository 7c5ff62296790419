#include "core/codec/move_to_front.h"

#include <string.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console/host_cpu.h"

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
    for (int k = 0; k < 16; k++)
        front[k] = (u8)k;
    memset(tail, 0, 16);
    for (int k = 16; k < 256; k++)
        tail[k] = (u8)k;
}

namespace {

typedef u8 u8x16 __attribute__((vector_size(16)));

// 16 bytes from kBelow + 15 - k have bytes 0 to k set.
const u8 kBelow[32] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

#if defined(__x86_64__)
// For each index below 16, the byte shuffle that moves entry index of the
// front to place 0 and the entries before it one place up.
struct SFrontMoves {
    alignas(16) u8 control[16][16];
    constexpr SFrontMoves() : control()
    {
        for (int index = 0; index < 16; index++) {
            for (int j = 0; j < 16; j++)
                control[index][j] = (u8)(j == 0 ? index : j <= index ? j - 1 : j);
        }
    }
};
constexpr SFrontMoves kFrontMoves;

// The decode for hosts with byte shuffles: a front index is one shuffle
// of the vector, which stays in its register from byte to byte (the
// portable loop below reads an entry by its index through memory, and each
// byte waits on that store).
__attribute__((target("avx2"))) void unMoveShuffled(const u8* src, u8* dst, int n, u8* front, u8* table)
{
    __m128i entries = _mm_loadu_si128((const __m128i*)front);
    for (int i = 0; i < n; i++) {
        int index = src[i];
        if (index < 16) {
            entries = _mm_shuffle_epi8(entries, _mm_load_si128((const __m128i*)kFrontMoves.control[index]));
            dst[i] = (u8)_mm_cvtsi128_si32(entries);
        } else {
            int k = index - 16;
            u8 value = table[k];
            for (int j = k; j > 0; j -= 16) {
                u8 block[16];
                memcpy(block, table + j - 16, 16);
                memcpy(table + j - 15, block, 16);
            }
            table[0] = (u8)(_mm_extract_epi16(entries, 7) >> 8);
            entries = _mm_or_si128(_mm_slli_si128(entries, 1), _mm_cvtsi32_si128(value));
            dst[i] = value;
        }
    }
    _mm_storeu_si128((__m128i*)front, entries);
}
#endif

} // namespace

CUnMoveToFront::CUnMoveToFront() : shuffles(hostTakesX86V3Copy(true))
{
    start();
}

void CUnMoveToFront::takeShuffleCopy(bool asked)
{
    shuffles = hostTakesX86V3Copy(asked);
}

int CUnMoveToFront::decodeChunk()
{
    int n = input.available() < output.room() ? input.available() : output.room();
    const u8* src = input.bytes + input.pos;
    u8* dst = output.bytes + output.end;
#if defined(__x86_64__)
    if (shuffles) {
        unMoveShuffled(src, dst, n, front, tail + 16);
        input.pos += n;
        output.end += n;
        return kStalled;
    }
#endif
    u8x16 entries;
    memcpy(&entries, front, 16);
    const u8x16 zero = {};
    u8* table = tail + 16;   // entry 16
    for (int i = 0; i < n; i++) {
        int index = src[i];
        u8 value;
        // Every entry one place up, the front left 0.
        u8x16 moved = __builtin_shufflevector(entries, zero, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        if (index < 16) {
            value = entries[index];
            u8x16 below;
            memcpy(&below, kBelow + 15 - index, 16);
            entries = (entries & ~below) | (moved & below);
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
            table[0] = entries[15];
            entries = moved;
        }
        u8x16 first = {value};
        entries |= first;
        dst[i] = value;
    }
    memcpy(front, &entries, 16);
    input.pos += n;
    output.end += n;
    return kStalled;
}
