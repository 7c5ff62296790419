// Reading the fields of effect records: little-endian words, each read by
// itself; a read that comes up short leaves its field as it was and reading
// goes on, as the effect loaders have always done.
#pragma once

#include "core/io/woxstream.h"
#include "core/math/vector.h"

inline void readVizarovevFlag(CInStream& in, bool* flag)
{
    u32 word;
    if (readBinary(in, &word))
        *flag = word != 0;
}

inline void readVizarovevVector(CInStream& in, CVector* v)
{
    readBinary(in, &v->x);
    readBinary(in, &v->y);
    readBinary(in, &v->z);
}

inline void readVizarovevAngles(CInStream& in, CEulerAngles* a)
{
    readBinary(in, &a->pitch);
    readBinary(in, &a->heading);
    readBinary(in, &a->bank);
}

// A count of records of recordBytes each that the file says follow; fatal
// "%s: %u entries but only %d bytes left" when they can't fit in what is
// left of the stream, before anything is allocated for them. True when the
// stream could tell (the count may then be allocated at once); a stream that
// can't gets its records as they are read.
bool checkVizarovevCount(CInStream& in, u32 count, int recordBytes, const char* what);
