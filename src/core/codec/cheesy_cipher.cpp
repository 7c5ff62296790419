#include "core/codec/cheesy_cipher.h"

namespace {

// A fixed permutation of the byte values and its inverse: an odd multiplier
// and an offset modulo 256, then the bits rotated by three.
struct SCipherTables {
    u8 scramble[256];
    u8 unscramble[256];

    constexpr SCipherTables() : scramble(), unscramble()
    {
        for (int i = 0; i < 256; i++) {
            int v = (i * 167 + 91) & 255;
            v = ((v << 3) | (v >> 5)) & 255;
            scramble[i] = (u8)v;
        }
        for (int i = 0; i < 256; i++)
            unscramble[scramble[i]] = (u8)i;
    }
};

constexpr SCipherTables kTables;

} // namespace

const u8* const scrambleTable = kTables.scramble;
const u8* const unscrambleTable = kTables.unscramble;

int CCheesyCipher::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.getChar();
        if (c < 0)
            return c == -1 ? 1 : 0;
        unsigned int next = (state * (unsigned)kCheesyMultiplier + 1) & 0xffffff;
        u8 byte = mode == kCheesyScramble ? scrambleTable[(next + (unsigned)c) & 255]
                                          : (u8)((unscrambleTable[c] - next) & 255);
        int r = out.putChar(byte);
        if (r < 0) {
            if (r == -1 && in.ungetChar(c))
                return 2;
            return 0;
        }
        state = next;
    }
}
