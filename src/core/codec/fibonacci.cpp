#include "core/codec/fibonacci.h"

#include <string.h>

#include "console/host_cpu.h"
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

namespace {

// The byte of the code at the start of 13 bits, or kBadCode when no code
// closes within them or its value is above a byte.
const u16 kBadCode = 0x100;

struct SCodeTable {
    u16 value[1 << kMaxCodeBits];

    constexpr SCodeTable() : value()
    {
        const int fib[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
        for (int bits = 0; bits < (1 << kMaxCodeBits); bits++) {
            int sum = 0;
            value[bits] = kBadCode;
            for (int i = 0; i + 1 < kMaxCodeBits; i++) {
                if (!((bits >> i) & 1))
                    continue;
                sum += fib[i];
                if ((bits >> (i + 1)) & 1) {
                    if (sum <= 256)
                        value[bits] = (u16)(sum - 1);
                    break;
                }
            }
        }
    }
};

constexpr SCodeTable kCodes;

// The bits that close codes among the bits held, a code starting at bit 0.
// A code is its digits up to the first two 1 bits side by side, the second
// closing it; digits are never side by side, so in a run of 1 bits the codes
// close at the run's second bit, fourth bit and so on.
__attribute__((always_inline)) inline u64 closingBits(u64 bits)
{
    const u64 kEvenBits = 0x5555555555555555ull;
    u64 runStarts = bits & ~(bits << 1);
    // Adding a run's first bit clears the run: the runs that start on an
    // even bit are the bits that the sum clears.
    u64 evenRuns = bits & ~(bits + (runStarts & kEvenBits));
    u64 oddRuns = bits & ~evenRuns;
    return (evenRuns & ~kEvenBits) | (oddRuns & kEvenBits);
}

} // namespace

CFiboDecompress::CFiboDecompress() : bitCopy(hostTakesX86V3Copy(true))
{
    start();
}

void CFiboDecompress::takeBitCopy(bool asked)
{
    bitCopy = hostTakesX86V3Copy(asked);
}

void CFiboDecompress::start()
{
    CChunkDecoder::start();
    bitBuffer = 0;
    bitCount = 0;
}

namespace {

// Decodes codes from src into dst while both last, the bits held carried in
// buffer and count; 0 on a bad code.
__attribute__((always_inline)) inline int decodeCodes(const u8*& srcIn, const u8* srcEnd, u8*& dstIn, u8* dstEnd,
                                                      u64& bitBuffer, int& bitCount)
{
    const u8* src = srcIn;
    u8* dst = dstIn;
    u64 buffer = bitBuffer;
    int count = bitCount;
    int result = 1;
    while (dst < dstEnd) {
        refillBits(buffer, count, src, srcEnd);
        // Every code that closes among the bits held, up to the room. A code
        // longer than 13 bits or above a byte reads as kBadCode, looked for
        // once the word is done; then the word is gone through again to stop
        // at the first such code.
        u64 closing = closingBits(buffer);
        u8* wordStart = dst;
        int start = 0;
        u32 seen = 0;
        auto take = [&] {
            int last = __builtin_ctzll(closing);
            closing &= closing - 1;
            u32 value = kCodes.value[(buffer >> start) & ((1u << kMaxCodeBits) - 1)];
            seen |= value;
            *dst++ = (u8)value;
            start = last + 1;
        };
        if (dstEnd - dst >= 32) {
            while (closing)
                take();   // a word holds at most 31 codes
        } else {
            while (closing && dst < dstEnd)
                take();
        }
        if (seen & kBadCode) {
            dst = wordStart;
            start = 0;
            for (;;) {
                u32 value = kCodes.value[(buffer >> start) & ((1u << kMaxCodeBits) - 1)];
                if (value == kBadCode)
                    break;
                *dst++ = (u8)value;
                start += 1 + __builtin_ctzll(closingBits(buffer >> start));
            }
            result = 0;
        }
        buffer = start < 64 ? buffer >> start : 0;
        count -= start;
        if (result == 0)
            break;
        if (count >= kMaxCodeBits && !(closingBits(buffer) & ((1u << kMaxCodeBits) - 1))) {
            result = 0;   // no code closes within 13 bits
            break;
        }
        if (src == srcEnd && (!closing || dst == dstEnd))
            break;   // what is left waits for input, or for room
    }
    srcIn = src;
    dstIn = dst;
    bitBuffer = buffer;
    bitCount = count;
    return result;
}

#if defined(__x86_64__)
// The same loop where a code's lowest closing bit, its clearing and the
// window's shift are one instruction each.
__attribute__((target("bmi,bmi2"))) int decodeCodesBitInstructions(const u8*& src, const u8* srcEnd, u8*& dst,
                                                                   u8* dstEnd, u64& bitBuffer, int& bitCount)
{
    return decodeCodes(src, srcEnd, dst, dstEnd, bitBuffer, bitCount);
}
#endif

} // namespace

int CFiboDecompress::decodeSpan(const u8*& src, const u8* srcEnd, u8*& dst, u8* dstEnd)
{
#if defined(__x86_64__)
    if (bitCopy)
        return decodeCodesBitInstructions(src, srcEnd, dst, dstEnd, bitBuffer, bitCount) ? kStalled : 0;
#endif
    return decodeCodes(src, srcEnd, dst, dstEnd, bitBuffer, bitCount) ? kStalled : 0;
}

int CFiboDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int)
{
    int r = decodeBuffer(src, srcSize, dst, dstSize);
    if (r == 0)
        return 0;
    // Full while input is left, or while a whole code is still held.
    if (srcSize > 0)
        return 2;
    u64 pairs = bitBuffer & (bitBuffer >> 1);
    return pairs && __builtin_ctzll(pairs) + 2 <= bitCount && dstSize == 0 ? 2 : 1;
}
