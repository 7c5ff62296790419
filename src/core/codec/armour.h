// Text armour: bytes as printable characters, 6 bits a character, least
// significant bits first. The 64 characters exclude "I", "O" and "l"; the
// decoder reads "O" as "0", "I" and "l" as "1" and skips anything else
// (line breaks, spaces).
#pragma once

#include "core/codec/bitstream.h"
#include "core/codec/codec.h"

extern const char armorTable[65];

// The 6-bit value of an armour character, or -1.
int lookupArmorChar(int c);

class CAsciiArmor : public CCodec {
public:
    void start() override { bits.reset(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

class CAsciiUnarmor : public CCodec {
public:
    void start() override { bits.reset(); }
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the whole bytes still held; fewer than 8 leftover bits are dropped.
    int end(COutStream& out) override;

private:
    CBitStream bits;
};
