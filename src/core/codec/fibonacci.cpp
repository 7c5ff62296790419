#include "core/codec/fibonacci.h"

#include "core/memory/gtfo.h"

const u16 fibonacciNums[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

namespace {

const int kMaxCodeBits = 13;

// The code of byte b: the Zeckendorf digits of b + 1 and the closing 1 bit.
void fibonacciCode(int b, u32* code, int* length)
{
    int v = b + 1;
    u32 digits = 0;
    int highest = -1;
    for (int i = 11; i >= 0 && v > 0; i--) {
        if (v >= fibonacciNums[i]) {
            digits |= 1u << i;
            v -= fibonacciNums[i];
            if (highest < 0)
                highest = i;
            i--;   // Zeckendorf: never two adjacent digits
        }
    }
    *code = digits | 1u << (highest + 1);
    *length = highest + 2;
}

} // namespace

// ---- Encoder --------------------------------------------------------------------

int CFiboCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.peek();
        if (c < 0)
            return c == -1 ? 1 : 0;
        u32 code;
        int length;
        fibonacciCode(c, &code, &length);
        int r = bits.put(length, code, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return 0;
        if (in.getChar() != c)
            GTFO("Hell froze - peek and getChar returned different values");
        if (r == -2)
            return 2;
    }
}

int CFiboCompress::end(COutStream& out)
{
    int r = bits.flush(out);
    if (r == -1)
        return 2;
    return r < 0 ? 0 : 1;
}

// ---- Decoder --------------------------------------------------------------------

void CFiboDecompress::start()
{
    bits.reset();
    codeBits = 0;
    bitCount = 0;
    pendingValue = -1;
    bitIndex = 0;
}

int CFiboDecompress::addBit(int bit, int* value)
{
    codeBits = codeBits * 2 + (u32)bit;
    bitCount++;
    if ((codeBits & 3) != 3) {
        // A valid code closes within 13 bits.
        return bitCount < kMaxCodeBits ? 1 : 0;
    }
    // Digit i was read as the i-th bit; the closing bit is left out.
    int sum = 0;
    for (int i = 0; i < bitCount - 1; i++) {
        if ((codeBits >> (bitCount - 1 - i)) & 1)
            sum += fibonacciNums[i];
    }
    codeBits = 0;
    bitCount = 0;
    if (sum - 1 > 255)
        return 0;
    *value = sum - 1;
    return 2;
}

int CFiboDecompress::end(COutStream& out)
{
    if (pendingValue < 0)
        return 1;
    int r = out.putChar((u8)pendingValue);
    if (r == -1)
        return 2;
    if (r < 0)
        return 0;
    pendingValue = -1;
    return 1;
}

int CFiboDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = end(out);
        if (r != 1)
            return r;
        int bit = bits.get(1, in);
        if (bit < 0)
            return bit == -1 ? 1 : 0;
        int value;
        r = addBit(bit, &value);
        if (r == 0)
            return 0;
        if (r == 2)
            pendingValue = value;
    }
}

int CFiboDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    const u8* in = (const u8*)src;
    u8* out = (u8*)dst;
    int pos = 0;
    int written = 0;
    int result = 1;
    if (pendingValue >= 0 && dstSize > 0) {
        out[written++] = (u8)pendingValue;
        pendingValue = -1;
    }
    for (;;) {
        if (pos >= srcSize) {
            result = 1;
            break;
        }
        if (written >= dstSize || pendingValue >= 0) {
            result = 2;
            break;
        }
        int bit = (in[pos] >> bitIndex) & 1;
        if (++bitIndex == 8) {
            bitIndex = 0;
            pos++;
        }
        int value;
        int r = addBit(bit, &value);
        if (r == 0) {
            result = 0;
            break;
        }
        if (r == 2)
            out[written++] = (u8)value;
    }
    srcSize -= pos;
    dstSize -= written;
    return result;
}
