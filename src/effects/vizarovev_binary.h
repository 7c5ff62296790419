// Reading the fields of effect records: little-endian words, each read by
// itself; a read that comes up short leaves its field as it was and reading
// goes on, as the effect loaders have always done.
#pragma once

#include "core/io/woxstream.h"
#include "core/math/vector.h"

struct textureStruct;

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

// Refusing an effect's bytes. A loader that finds its record damaged says
// why here and returns from the record; the first reason of a load is kept,
// the effect's load stops at its next step and the effect is thrown away
// (its file is the level's error, not the game's end). The effect loader
// clears the reason before it starts.
void refuseVizarovevLoad(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool isVizarovevLoadRefused();
// The first reason since the last clear; "" while none.
const char* getVizarovevLoadRefusal();
void clearVizarovevLoadRefusal();

// Names the texture a renderer record reads; a name longer than a texture
// name holds is refused ("Texture name '%.40s...' is too long") and false.
bool readTextureName(textureStruct& texture, const char* name);

// A count of records of recordBytes each that the file says follow; refused
// ("%s: %u entries but only %d bytes left", and false) when they can't fit
// in what is left of the stream, before anything is allocated for them.
// True when the stream could tell and the count fits (the count may then be
// allocated at once); false also for a stream that can't tell, which gets
// its records as they are read.
bool checkVizarovevCount(CInStream& in, u32 count, int recordBytes, const char* what);
