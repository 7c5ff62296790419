#include "effects/vizarovev_binary.h"

#include "core/memory/gtfo.h"

bool checkVizarovevCount(CInStream& in, u32 count, int recordBytes, const char* what)
{
    const int left = in.bytesLeft();
    if (left >= 0 && count > (u32)left / (u32)recordBytes)
        GTFO("%s: %u entries but only %d bytes left", what, count, left);
    return left >= 0;
}
