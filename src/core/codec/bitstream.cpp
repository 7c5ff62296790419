/*
 * Packs values into bytes and unpacks them, carrying the bits that do not fill a byte in
 * bitBuffer. get refills it from the input; put, putWholeBytes and flush drain it to the output.
 * When a stream runs empty or full, undelivered bits stay held for a later call, so a value put
 * answered with -2 must not be offered again.
 */
#include "core/codec/bitstream.h"

int CBitStream::get(int n, CInStream& in)
{
    if (n < bitCount) {
        int value = (int)(bitBuffer & ((1u << n) - 1));
        bitBuffer >>= n;
        bitCount -= n;
        return value;
    }
    if (n == bitCount) {
        int value = (int)bitBuffer;
        reset();
        return value;
    }
    // Gather in a 64-bit word: up to 31 held bits and three more bytes.
    unsigned long long gathered = bitBuffer;
    int have = bitCount;
    // With 4 bits held and n = 6, one byte makes 12: six are returned, six stay.
    while (have < n) {
        int c = in.getChar();
        if (c < 0) {
            // Keeps the bytes already taken from the input.
            bitBuffer = (u32)gathered;
            bitCount = have;
            return c;
        }
        gathered |= (unsigned long long)c << have;
        have += 8;
    }
    int value = (int)(gathered & ((1ull << n) - 1));
    bitBuffer = (u32)(gathered >> n);
    bitCount = have - n;
    return value;
}

void CBitStream::unget(int n, u32 bits)
{
    if (n <= 0)
        return;
    // An empty buffer is not shifted: n may be 32, and that shift is undefined.
    bitBuffer = (bitCount ? bitBuffer << n : 0) | (bits & (n < 32 ? (1u << n) - 1 : ~0u));
    bitCount += n;
}

int CBitStream::putWholeBytes(COutStream& out)
{
    while (bitCount >= 8) {
        int r = out.putChar((u8)bitBuffer);
        if (r < 0)
            return r == -1 ? -1 : -3;
        bitBuffer = bitCount > 8 ? bitBuffer >> 8 : 0;
        bitCount -= 8;
    }
    return 0;
}

int CBitStream::put(int n, u32 value, COutStream& out)
{
    if (n < 32)
        value &= (1u << n) - 1;
    while (bitCount >= 8) {
        int r = out.putChar((u8)bitBuffer);
        if (r < 0) {
            if (r != -1)
                return -3;
            // 20 held and 6 new bits make 26 and are taken; 12 new ones would make 32 and are
            // refused.
            if (bitCount + n < 32) {
                bitBuffer |= value << bitCount;
                bitCount += n;
                return -2;
            }
            return -1;
        }
        bitBuffer = bitCount > 8 ? bitBuffer >> 8 : 0;
        bitCount -= 8;
    }
    if (bitCount > 0 && n < 8 - bitCount) {
        bitBuffer |= value << bitCount;
        bitCount += n;
        return 0;
    }
    // Complete the partial byte, then write whole bytes of the rest.
    unsigned long long bits = (unsigned long long)bitBuffer | ((unsigned long long)value << bitCount);
    int total = bitCount + n;
    bool completingHeldByte = bitCount > 0;
    while (total >= 8) {
        int r = out.putChar((u8)bits);
        if (r < 0) {
            if (r != -1)
                return -3;
            // After one byte is out at most 31 bits remain, which fit. Before that, 3 held and 30
            // new bits make 33, so the value is refused.
            if (completingHeldByte && bitCount + n >= 32)
                return -1;   // nothing written yet and no room to hold it all
            bitBuffer = (u32)bits;
            bitCount = total;
            return -2;
        }
        bits >>= 8;
        total -= 8;
        completingHeldByte = false;
    }
    bitBuffer = (u32)bits;
    bitCount = total;
    return 0;
}

int CBitStream::flush(COutStream& out)
{
    int r = putWholeBytes(out);
    if (r < 0)
        return r;
    if (bitCount > 0) {
        // The held bits are dropped only after this write succeeds, so a repeated call sends the
        // same byte.
        r = out.putChar((u8)(bitBuffer & ((1u << bitCount) - 1)));
        if (r < 0)
            return r == -1 ? -1 : -3;
        reset();
    }
    return 0;
}
