// A byte-wise keyed substitution that obscures data (not security): each
// byte is mixed with the next state of a 24-bit generator and looked up in a
// fixed permutation. Unscrambling with the same starting state restores it.
#pragma once

#include "core/codec/codec.h"

enum {
    kCheesyScramble = 0,
    kCheesyUnscramble = 1,
    kCheesyStartState = 0x5a17c3,
    kCheesyMultiplier = 0x41c64d,   // odd, and 1 modulo 4: the generator has full period
};

extern const u8* const scrambleTable;
extern const u8* const unscrambleTable;

class CCheesyCipher : public CCodec {
public:
    CCheesyCipher(int mode, unsigned int startState) : mode(mode), state(startState & 0xffffff) {}
    int convertData(CInStream& in, COutStream& out) override;

private:
    int mode;
    unsigned int state;   // 24 bits
};
