/*
 * Turns bytes into printable characters and back, with a CBitStream holding the odd bits between
 * calls. Each convertData loops until a stream stops it, answering 1 when the input gives -1, 2
 * when the output does and 0 on other failures. Each end then deals with the bits still held.
 */
#include "core/codec/armour.h"

#include "core/containers/sorted_search.h"

// Must stay in ascending character order, because findSorted searches it; the index is the 6-bit
// value.
const char armorTable[65] = "!()*+0123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int lookupArmorChar(int c)
{
    const int found = findSorted(64, [&](int i) { return compareNumbers<int>(armorTable[i], c); });
    if (found >= 0)
        return found;
    if (c == 'O')
        return lookupArmorChar('0');
    if (c == 'I' || c == 'l')
        return lookupArmorChar('1');
    return -1;
}

int CAsciiArmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int value = bits.get(6, in);
        if (value < 0)
            return value == -1 ? 1 : 0;
        int r = out.putChar((u8)armorTable[value]);
        if (r < 0) {
            if (r != -1)
                return 0;
            bits.unget(6, (u32)value);   // written on the next call
            return 2;
        }
    }
}

int CAsciiArmor::end(COutStream& out)
{
    // Once the input has run out, fewer than six bits remain: a lone 0xFF gives "z" (63), then "*"
    // (3).
    if (bits.bitCount > 0) {
        int r = out.putChar((u8)armorTable[bits.bitBuffer & ((1u << bits.bitCount) - 1)]);
        if (r < 0)
            return r == -1 ? 2 : 0;
    }
    bits.reset();
    return 1;
}

int CAsciiUnarmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = bits.putWholeBytes(out);
        if (r < 0)
            return r == -1 ? 2 : 0;
        int c = in.getChar();
        if (c < 0)
            return c == -1 ? 1 : 0;
        int value = lookupArmorChar(c);
        if (value < 0)
            continue;
        r = bits.put(6, (u32)value, out);
        if (r == -3)
            return 0;
        if (r == -1) {
            in.ungetChar(c);
            return 2;
        }
        // The bits are already buffered, so the character must not go back.
        if (r == -2)
            return 2;
    }
}

int CAsciiUnarmor::end(COutStream& out)
{
    int r = bits.putWholeBytes(out);
    if (r < 0)
        return r == -1 ? 2 : 0;
    bits.reset();
    return 1;
}
