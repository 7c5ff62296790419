// Feeds the engine's formatted scanner an arbitrary format and arbitrary
// input, and the line reader the same input. Destinations are large enough
// for any field the input can hold, so every out-of-bounds access is the
// scanner's own.
//
// Input: one byte giving the format's length, the format, then the data.

#include <stdlib.h>
#include <string.h>

#include "core/io/woxstream_memory.h"
#include "fuzz_support.h"

namespace {

const int kSlots = 8;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* bytes, size_t size)
{
    if (size < 1)
        return 0;
    size_t formatLength = bytes[0] % 48;
    if (formatLength > size - 1)
        formatLength = size - 1;
    char format[49];
    int percents = 0;
    for (size_t i = 0; i < formatLength; i++) {
        char c = (char)bytes[1 + i];
        format[i] = c ? c : ' ';
        percents += c == '%';
    }
    format[formatLength] = 0;
    if (percents > kSlots)
        return 0;   // each conversion needs a destination
    const u8* data = bytes + 1 + formatLength;
    int dataSize = (int)(size - 1 - formatLength);

    // Every destination holds the whole input plus a terminator, and at
    // least a double or a long.
    size_t slotSize = ((size_t)dataSize + 1 + 15) & ~(size_t)15;
    if (slotSize < 16)
        slotSize = 16;
    u8* slots = (u8*)malloc(slotSize * kSlots);
    void* p[kSlots];
    for (int i = 0; i < kSlots; i++)
        p[i] = slots + slotSize * i;

    CInStreamMemory in(data, dataSize);
    int stored = in.scanf(format, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    if (stored < -1 || stored > percents)
        abort();
    if (in.tell() > dataSize)
        abort();

    CInStreamMemory lines(data, dataSize);
    char line[16];
    int n;
    while ((n = lines.getLine(line, sizeof line)) >= 0) {
        if (n > 15 || line[n] != 0)
            abort();
    }
    free(slots);
    return 0;
}
